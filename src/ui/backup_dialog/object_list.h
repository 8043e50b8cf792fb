#pragma once

// The backup dialog's object list as data: the schema groups with their tables and views, the
// search over object names, the selection and what it counts, the table figures, and the DuckDB
// folder name. The view draws from these and a headless test reaches every rule.

#include <QString>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "transfer/backup/backup_records.h"

namespace velmo::ui::backup_dialog {

struct ObjectEntry {
    std::string name;
    bool is_view = false;
    bool selected = true;
};

struct SchemaGroup {
    std::string schema;
    std::vector<ObjectEntry> objects;  // tables, then views
};

struct TableFigures {
    std::optional<std::uint64_t> rows;   // the engine's estimate
    std::optional<std::uint64_t> bytes;  // its size on disk
};
// Keyed by (schema, table).
using TableSizes = std::map<std::pair<std::string, std::string>, TableFigures>;

// The search text trimmed and lower-cased.
QString search_query(const QString& text);
// Whether the object's lower-cased name holds `query` (every object holds the empty one).
bool matches(const ObjectEntry& object, const QString& query);
// Views are no part of a data-only backup.
bool eligible(const ObjectEntry& object, transfer::backup::BackupContent content);

// The table names that are not also view names (some engines list a view among the tables too).
std::vector<std::string> drop_view_names(const std::vector<std::string>& tables,
                                         const std::vector<std::string>& views);

// Sets `selected` of every object of the schema (every schema when none) that matches `query`;
// views keep theirs in a data-only backup.
void set_selected(std::vector<SchemaGroup>& groups, transfer::backup::BackupContent content,
                  const std::optional<std::string>& schema, const QString& query, bool value);
// Only that schema's objects start chosen, when the schema has any.
void prefer_schema(std::vector<SchemaGroup>& groups, const std::string& schema);

// What a start would back up: per group the selected tables and (unless data only) views, in
// list order; a group with nothing chosen is left out.
std::vector<transfer::backup::SchemaSelection> selections(const std::vector<SchemaGroup>& groups,
                                                          transfer::backup::BackupContent content);

enum class CheckState : std::uint8_t { Unchecked, Partial, Checked };

// A group header: its checkbox over the visible objects, and the selected of all eligible ones.
struct GroupHeader {
    CheckState check = CheckState::Unchecked;
    std::size_t selected = 0;
    std::size_t total = 0;
};
GroupHeader group_header(const SchemaGroup& group, transfer::backup::BackupContent content,
                         const QString& query);
// The groups with an object matching the query, views counted whatever the content.
std::vector<std::size_t> shown_groups(const std::vector<SchemaGroup>& groups, const QString& query);
// Objects that match the query and are eligible, over every group.
std::size_t eligible_matches(const std::vector<SchemaGroup>& groups,
                             transfer::backup::BackupContent content, const QString& query);

// The footer's line: "3 tables and 1 views selected[ in 2 schemas][ · about 1,200 rows · 4 MB]".
QString summary_line(const std::vector<transfer::backup::SchemaSelection>& chosen, bool by_schema,
                     const std::optional<TableSizes>& sizes);

// The validated DuckDB folder name: trimmed; none when empty, "." or "..", or holding "/", ":" or
// a backslash.
std::optional<std::string> valid_folder_name(std::string_view text);
// "<database>-backup-YYYYMMDD-HHMMSS" in UTC; a clock before 1970 counts as 1970.
std::string default_folder_name(const std::string& database,
                                std::chrono::system_clock::time_point now);

}  // namespace velmo::ui::backup_dialog
