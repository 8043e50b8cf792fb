/*
 * Turns session text into records, refusing the whole text at the first fault. parse_session opens
 * the root and descends through read_workspace and read_tab to the reader of each tab kind;
 * read_query goes one level further, to the panes. Each level opens its value against a shape,
 * reads its members and then calls finish, and an error string from any depth is passed up
 * unchanged. A tab's kind is looked up in kTabKinds, and the index found there picks the row of
 * kVariantReaders.
 */
#include <fmt/format.h>

#include <utility>
#include <variant>

#include "session_state/session_json.h"
#include "session_state/tab_kinds.h"
#include "storage/record_reader.h"

namespace velmo::session_state {
namespace {

using storage::Json;
using storage::RecordFields;
using storage::RecordShape;

// Either the value read or the text of the first fault.
template <class T>
using Read = std::expected<T, std::string>;

// The readers below ask for the keys listed in these shapes, in the same order, so a new member
// has to be added both to its shape and to its reader.
const RecordShape kPaneShape{"QueryPaneSession", {"database", "sql"}, {}};
const RecordShape kWorkspaceShape{
    "WorkspaceSession",
    {"connection_id", "window", "window_active", "database", "catalog", "tabs", "active"},
    {"connection_id"}};
const RecordShape kSessionShape{"SessionState", {"workspaces"}, {}};

const RecordShape kTableShape{"variant TabSession::Table",
                              {"database", "table", "pinned", "structure", "catalog"},
                              {"database", "table"}};
// A version wrote the table tab's catalog as "schema"; only its object form carries that name.
const RecordShape kOlderTableShape{"variant TabSession::Table", {"schema"}, {}};
const RecordShape kQueryShape{
    "variant TabSession::Query", {"title", "database", "sql", "panes"}, {"title"}};
const RecordShape kProcessesShape{"variant TabSession::Processes", {"database"}, {"database"}};
const RecordShape kUsersShape{"variant TabSession::Users", {"database"}, {"database"}};
const RecordShape kErShape{"variant TabSession::Er", {"database", "schema"}, {"database"}};
const RecordShape kRedisKeyShape{
    "variant TabSession::RedisKey", {"key_hex", "pinned"}, {"key_hex"}};
const RecordShape kRedisConsoleShape{
    "variant TabSession::RedisConsole", {"title", "text"}, {"title"}};
const RecordShape kRedisServerShape{"variant TabSession::RedisServer", {"page"}, {}};
const RecordShape kRedisPubSubShape{
    "variant TabSession::RedisPubSub", {"title", "input"}, {"title"}};

// Reads the member or returns its error from the enclosing function. `target` names the
// variable it declares, which cannot stand in parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define VELMO_READ(target, expression)                                 \
    auto target##_read = (expression);                                 \
    if (!target##_read) return std::unexpected(target##_read.error()); \
    auto target = std::move(*target##_read)
// NOLINTEND(bugprone-macro-parentheses)

Read<QueryPaneSession> read_pane(const Json& value) {
    auto fields = RecordFields::open(value, kPaneShape);
    if (!fields) return std::unexpected(fields.error());
    // The macro declares two names, here database_read and database, and expands to several
    // statements, so it cannot be the body of an if without braces.
    VELMO_READ(database, fields->get_optional("database", storage::read_string));
    VELMO_READ(sql, fields->get("sql", storage::read_string, std::string()));
    if (auto done = fields->finish(); !done) return std::unexpected(done.error());
    return QueryPaneSession{std::move(database), std::move(sql)};
}

template <class T, class ReadOne>
Read<std::vector<T>> read_list(const Json& value, ReadOne&& read_one) {
    // An empty array passes and gives an empty vector.
    if (!value.is_array()) return std::unexpected(storage::invalid_type(value, "a sequence"));
    std::vector<T> out;
    out.reserve(value.size());
    for (const auto& element : value) {
        auto item = read_one(element);
        // One bad element drops the whole list; the items read before it are not returned.
        if (!item) return std::unexpected(item.error());
        out.push_back(std::move(*item));
    }
    return out;
}

Read<TabSession> read_table(const RecordFields& f) {
    VELMO_READ(database, f.get("database", storage::read_string, std::string()));
    VELMO_READ(table, f.get("table", storage::read_string, std::string()));
    VELMO_READ(pinned, f.get("pinned", storage::read_bool, false));
    VELMO_READ(structure, f.get("structure", storage::read_bool, false));
    VELMO_READ(catalog, f.get_optional("catalog", storage::read_string));
    // The values are matched by position. The two strings and the two flags stand side by side, so
    // swapping a pair would still compile.
    return tab::Table{std::move(database), std::move(table), pinned, structure, std::move(catalog)};
}

// "catalog" wins over the older name when a file carries both.
Read<void> read_older_schema(const Json& body, tab::Table& table) {
    // The array form has no member names, so it is left alone. When "catalog" was read,
    // table.schema is already set: {"catalog": "a", "schema": "b"} keeps "a".
    if (!body.is_object() || table.schema) return {};
    // A second view of the same body that asks for one key only. finish is not called on it; that
    // stays with the fields opened in read_tab.
    auto fields = RecordFields::open(body, kOlderTableShape);
    if (!fields) return std::unexpected(fields.error());
    VELMO_READ(schema, fields->get_optional("schema", storage::read_string));
    table.schema = std::move(schema);
    return {};
}

Read<TabSession> read_query(const RecordFields& f) {
    VELMO_READ(title, f.get("title", storage::read_string, std::string()));
    VELMO_READ(database, f.get_optional("database", storage::read_string));
    VELMO_READ(sql, f.get("sql", storage::read_string, std::string()));
    VELMO_READ(panes,
               f.get(
                   "panes", [](const Json& v) { return read_list<QueryPaneSession>(v, read_pane); },
                   std::vector<QueryPaneSession>{}));
    return tab::Query{std::move(title), std::move(database), std::move(sql), std::move(panes)};
}

// Serves the tab types that hold nothing but a database. Each instantiation is a plain function,
// as the pointer in VariantReader needs.
template <class Tab>
Read<TabSession> read_database_tab(const RecordFields& f) {
    VELMO_READ(database, f.get("database", storage::read_string, std::string()));
    return Tab{std::move(database)};
}

Read<TabSession> read_er(const RecordFields& f) {
    VELMO_READ(database, f.get("database", storage::read_string, std::string()));
    // Read as optional to tell a missing schema from an empty one: "database": "public" alone
    // gives an empty database and schema "public", while "database": "shop" with "schema": ""
    // keeps "shop" as the database.
    VELMO_READ(schema, f.get_optional("schema", storage::read_string));
    // An earlier version wrote only the schema, as "database".
    if (!schema) return tab::Er{std::string(), std::move(database)};
    return tab::Er{std::move(database), std::move(*schema)};
}

Read<TabSession> read_redis_key(const RecordFields& f) {
    // The text is kept as it stands; nothing here checks or decodes the hex digits.
    VELMO_READ(key_hex, f.get("key_hex", storage::read_string, std::string()));
    VELMO_READ(pinned, f.get("pinned", storage::read_bool, false));
    return tab::RedisKey{std::move(key_hex), pinned};
}

Read<TabSession> read_redis_console(const RecordFields& f) {
    VELMO_READ(title, f.get("title", storage::read_string, std::string()));
    VELMO_READ(text, f.get("text", storage::read_string, std::string()));
    return tab::RedisConsole{std::move(title), std::move(text)};
}

Read<TabSession> read_redis_server(const RecordFields& f) {
    VELMO_READ(page, f.get("page", storage::read_string, std::string()));
    return tab::RedisServer{std::move(page)};
}

Read<TabSession> read_redis_pub_sub(const RecordFields& f) {
    VELMO_READ(title, f.get("title", storage::read_string, std::string()));
    VELMO_READ(input, f.get("input", storage::read_string, std::string()));
    return tab::RedisPubSub{std::move(title), std::move(input)};
}

// One row per tab kind. The read function only gets fields that are already open; opening and
// finishing them is the work of read_tab.
struct VariantReader {
    const RecordShape* shape;  // none for the unit variant
    Read<TabSession> (*read)(const RecordFields&);
};

constexpr auto kVariantCount = kTabKinds.size();
// Rows must stand in the order of kTabKinds, since one index serves both. A kind added there
// without a row here would get null pointers from the array's zero fill and be read as RedisAcl,
// the kind that the null row at index 8 stands for.
const VariantReader kVariantReaders[kVariantCount] = {
    {&kTableShape, read_table},
    {&kQueryShape, read_query},
    {&kProcessesShape, read_database_tab<tab::Processes>},
    {&kUsersShape, read_database_tab<tab::Users>},
    {&kErShape, read_er},
    {&kRedisKeyShape, read_redis_key},
    {&kRedisConsoleShape, read_redis_console},
    {&kRedisServerShape, read_redis_server},
    {nullptr, nullptr},
    {&kRedisPubSubShape, read_redis_pub_sub},
};

Read<std::size_t> read_kind(const Json& tag) {
    if (!tag.is_string()) return std::unexpected(storage::invalid_type(tag, "variant identifier"));
    // Needs the string test above, because get_ref hands out a reference to a string the value
    // must already hold.
    const auto& name = tag.get_ref<const std::string&>();
    for (std::size_t i = 0; i < kVariantCount; ++i) {
        // The match is exact, including case.
        if (kTabKinds[i] == name) return i;
    }
    std::string expected;
    for (std::size_t i = 0; i < kVariantCount; ++i) {
        // Only the first name goes without a leading comma, giving a list such as `a`, `b`, `c`.
        expected += fmt::format("{}`{}`", i == 0 ? "" : ", ", kTabKinds[i]);
    }
    return std::unexpected(fmt::format("unknown variant `{}`, expected one of {}", name, expected));
}

// The tag may stand anywhere in the object form and first in the array form.
Read<TabSession> read_tab(const Json& value) {
    const Json* tag = nullptr;
    // Declared out here because body may point to it after the branch that fills it has ended.
    Json body_elements;
    const Json* body = &value;
    if (value.is_object()) {
        // Walks the members instead of looking up the key, and does not stop at the first match,
        // so that a second `kind` is noticed.
        for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
            if (key != "kind") continue;
            if (tag != nullptr) return std::unexpected(std::string("duplicate field `kind`"));
            tag = &member;
        }
        if (tag == nullptr) return std::unexpected(std::string("missing field `kind`"));
    } else if (value.is_array()) {
        if (value.empty()) {
            return std::unexpected(
                std::string("invalid length 0, expected tuple variant with at least a tag"));
        }
        tag = &value.front();
        body_elements = Json::array();
        // The tag is dropped from the copy so that the members start at position 0: [tag, "shop",
        // "users"] becomes ["shop", "users"].
        for (std::size_t i = 1; i < value.size(); ++i) body_elements.push_back(value[i]);
        body = &body_elements;
    } else {
        return std::unexpected(storage::invalid_type(value, "internally tagged enum TabSession"));
    }

    // The kind is settled before the body is opened, so an unknown kind is reported ahead of any
    // fault in the members.
    auto kind = read_kind(*tag);
    if (!kind) return std::unexpected(kind.error());
    const auto& reader = kVariantReaders[*kind];
    // This kind has no members, so the body is not opened and reader.read, which is null here, is
    // not called.
    if (reader.shape == nullptr) return tab::RedisAcl{};

    auto fields = RecordFields::open(*body, *reader.shape);
    if (!fields) return std::unexpected(fields.error());
    auto tab = reader.read(*fields);
    if (!tab) return tab;
    // Only table tabs have the older key. It is read after the normal members, because the value
    // of "catalog" decides whether it is needed.
    if (auto* table = std::get_if<tab::Table>(&*tab)) {
        if (auto older = read_older_schema(*body, *table); !older)
            return std::unexpected(older.error());
    }
    // Comes after the last read of the tab; an error here still discards the tab already built.
    if (auto done = fields->finish(); !done) return std::unexpected(done.error());
    return tab;
}

Read<WorkspaceSession> read_workspace(const Json& value) {
    auto fields = RecordFields::open(value, kWorkspaceShape);
    if (!fields) return std::unexpected(fields.error());
    const auto& f = *fields;
    WorkspaceSession w;
    VELMO_READ(connection_id, f.get("connection_id", storage::read_string, std::string()));
    // The template argument sets the type to read: 32 bits for window, 64 bits for active further
    // down.
    VELMO_READ(window, f.get_optional("window", storage::read_integer<std::uint32_t>));
    VELMO_READ(window_active, f.get("window_active", storage::read_bool, false));
    VELMO_READ(database, f.get_optional("database", storage::read_string));
    VELMO_READ(catalog, f.get_optional("catalog", storage::read_string));
    VELMO_READ(tabs, f.get(
                         "tabs", [](const Json& v) { return read_list<TabSession>(v, read_tab); },
                         std::vector<TabSession>{}));
    // Taken as a plain number; nothing in this function compares it with the size of tabs.
    VELMO_READ(active, f.get_optional("active", storage::read_integer<std::uint64_t>));
    if (auto done = f.finish(); !done) return std::unexpected(done.error());
    // The record is filled only once finish has succeeded, with the strings and the list moved out
    // of their locals.
    w.connection_id = std::move(connection_id);
    w.window = window;
    w.window_active = window_active;
    w.database = std::move(database);
    w.catalog = std::move(catalog);
    w.tabs = std::move(tabs);
    w.active = active;
    return w;
}

#undef VELMO_READ

}  // namespace

std::expected<SessionState, std::string> parse_session(std::string_view text) {
    // Duplicates have to survive parsing, or read_tab could not refuse a repeated `kind`.
    auto document = storage::parse_json_keeping_duplicates(text);
    if (!document) return std::unexpected(document.error());
    auto fields = RecordFields::open(*document, kSessionShape);
    if (!fields) return std::unexpected(fields.error());
    // The same steps as VELMO_READ, written out because the macro ends with the unnamed namespace.
    // The empty list is the default handed to get.
    auto workspaces = fields->get(
        "workspaces", [](const Json& v) { return read_list<WorkspaceSession>(v, read_workspace); },
        std::vector<WorkspaceSession>{});
    // A fault in a single pane arrives here through its tab and workspace and refuses the whole
    // session.
    if (!workspaces) return std::unexpected(workspaces.error());
    if (auto done = fields->finish(); !done) return std::unexpected(done.error());
    return SessionState{std::move(*workspaces)};
}

}  // namespace velmo::session_state
