#pragma once

// The restored tab layout of "session.json": which workspaces were open, in which window, on which
// database, with which tabs.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velmo::session_state {

// A further pane of a query tab (the first pane lives in the tab itself).
struct QueryPaneSession {
    std::optional<std::string> database;
    std::string sql;

    bool operator==(const QueryPaneSession&) const = default;
};

namespace tab {

struct Table {
    std::string database;
    std::string table;
    bool pinned = false;
    bool structure = false;  // showing the structure view rather than the rows
    // The table's schema where the engine has them ("public", "dbo"); `database` is its database.
    // Stored under "catalog"; one version wrote "schema", still read from the object form.
    std::optional<std::string> schema;

    bool operator==(const Table&) const = default;
};

struct Query {
    std::string title;
    std::optional<std::string> database;  // of the first pane
    std::string sql;                      // of the first pane
    std::vector<QueryPaneSession> panes;  // the further panes, in order

    bool operator==(const Query&) const = default;
};

struct Processes {
    std::string database;
    bool operator==(const Processes&) const = default;
};

struct Users {
    std::string database;
    bool operator==(const Users&) const = default;
};

struct Er {
    std::string database;
    // The schema the diagram draws. Files of earlier versions wrote it as "database" and had no
    // database; they read back with an empty one, which means the workspace's.
    std::string schema;
    bool operator==(const Er&) const = default;
};

struct RedisKey {
    std::string key_hex;  // lower-case hexadecimal, two digits per byte; empty for an empty key
    bool pinned = false;

    bool operator==(const RedisKey&) const = default;
};

struct RedisConsole {
    std::string title;
    std::string text;

    bool operator==(const RedisConsole&) const = default;
};

struct RedisServer {
    std::string page;  // "overview", "clients", "slowlog" or "config"; anything else means overview
    bool operator==(const RedisServer&) const = default;
};

struct RedisAcl {
    bool operator==(const RedisAcl&) const = default;
};

struct RedisPubSub {
    std::string title;
    std::string input;

    bool operator==(const RedisPubSub&) const = default;
};

}  // namespace tab

// Alternatives in the order of their tags, which is also the order an unknown tag's error lists.
using TabSession =
    std::variant<tab::Table, tab::Query, tab::Processes, tab::Users, tab::Er, tab::RedisKey,
                 tab::RedisConsole, tab::RedisServer, tab::RedisAcl, tab::RedisPubSub>;

struct WorkspaceSession {
    std::string connection_id;
    std::optional<std::uint32_t> window =
        std::nullopt;  // workspaces with one number reopen in one window
    bool window_active = false;
    std::optional<std::string> database = std::nullopt;  // for Redis the database number in decimal
    std::optional<std::string> catalog = std::nullopt;
    std::vector<TabSession> tabs = {};
    std::optional<std::uint64_t> active = std::nullopt;  // position in `tabs`

    bool operator==(const WorkspaceSession&) const = default;
};

struct SessionState {
    std::vector<WorkspaceSession> workspaces;

    bool operator==(const SessionState&) const = default;
};

}  // namespace velmo::session_state
