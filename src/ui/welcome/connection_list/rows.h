#pragma once

// The rows of the welcome list, computed from the records: the All view with groups, Starred and
// Recent, narrowed by the search text and the kind filter; and where keyboard moves and drops land.
// Pure functions of their arguments.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "storage/connection_record.h"
#include "storage/export_import/move_connection.h"

namespace velmo::ui::welcome::connection_list {

using storage::export_import::MoveAnchor;

enum class ListView : std::uint8_t { All = 0, Starred = 1, Recent = 2 };

struct ConnectionListFilter {
    std::string search_text;
    std::optional<storage::DbKind> kind;
    ListView view = ListView::All;
};

struct GroupRow {
    std::string name;
    std::size_t count = 0;
    bool collapsed = false;
    bool operator==(const GroupRow&) const = default;
};
struct ConnectionRow {
    std::string id;
    bool operator==(const ConnectionRow&) const = default;
};
using ConnectionListRow = std::variant<GroupRow, ConnectionRow>;

// The id of a connection row, null for a group header.
const std::string* connection_id(const ConnectionListRow& row);

using LastOpened = std::map<std::string, std::int64_t>;

// The search text trimmed and lower-cased; empty means no search.
std::string search_key(const std::string& search_text);

bool matches_filter(const ConnectionListFilter& filter,
                    const storage::StoredConnectionConfig& record);

std::vector<ConnectionListRow> build_rows(
    const std::vector<storage::StoredConnectionConfig>& records,
    const std::set<std::string>& collapsed, const LastOpened& last_opened,
    const ConnectionListFilter& filter);

// Distinct groups, by their lower-cased names; equal lower-cased names in order of first use.
std::vector<std::string> group_names(const std::vector<storage::StoredConnectionConfig>& records);

struct DropTarget {
    std::optional<std::string> group;
    MoveAnchor anchor;
    bool operator==(const DropTarget&) const = default;
};

// One row up (-1) or down (+1) within the connection's group, or none.
std::optional<DropTarget> step_target(const std::vector<storage::StoredConnectionConfig>& records,
                                      const std::vector<ConnectionListRow>& rows,
                                      const std::string& id, int step);

// The rows with the connection's row moved to `position` (clamped to the last row).
std::vector<ConnectionListRow> rows_with_moved_connection(std::vector<ConnectionListRow> rows,
                                                          const std::string& id,
                                                          std::size_t position);

// The group and anchor of where the connection's row stands in `rows`.
std::optional<DropTarget> drop_target_at(const std::vector<ConnectionListRow>& rows,
                                         const std::string& id);

// The address line of a card: the file name for file kinds, else [user@]host:port.
std::string connection_address_text(const storage::StoredConnectionConfig& record);
// The database part of the address line: the database when set and not empty.
std::optional<std::string> connection_database_text(const storage::StoredConnectionConfig& record);
// Where the connection points, on one line, for the prompts and the rail: the file path for file
// kinds, else [user@]host:port and " · database" when one is set.
std::string summary_line(const storage::StoredConnectionConfig& record);

}  // namespace velmo::ui::welcome::connection_list
