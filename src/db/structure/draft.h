#pragma once

// The structure editor's staged changes of one table: changed, deleted and new rows of the
// columns, indexes and foreign keys, and pending table options, addressed by row ids (loaded rows
// 0 to n-1 in the description's order, then the new rows). Every edit reads a cell text by its
// section's rules and leaves the draft as it was when it refuses; the refusal is the text the
// user sees. The draft never holds the loaded table: every operation is given its description.
//
//   StructureDraft draft;
//   auto done = edit_cell(draft, StructureSection::Columns, description, "public",
//                         driver::kDialectPostgres, caps, 0, kColumnType, "bigint");

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/capabilities.h"
#include "db/driver/db_error.h"
#include "db/driver/sql_dialect.h"
#include "db/driver/table_catalog.h"
#include "db/driver/table_definition.h"
#include "db/sql/structure_text.h"

namespace velmo::db::structure {

enum class StructureSection : std::uint8_t {
    Columns = 0,
    Indexes = 1,
    ForeignKeys = 2,
    Triggers = 3,
    Ddl = 4
};

constexpr bool editable_section(StructureSection section) {
    return static_cast<std::uint8_t>(section) <= 2;
}

// Grid columns of the Columns section.
inline constexpr std::size_t kColumnName = 0, kColumnType = 1, kColumnNullable = 2,
                             kColumnDefault = 3, kColumnExtra = 4, kColumnKey = 5,
                             kColumnCollation = 6, kColumnComment = 7;
// Of the Indexes section.
inline constexpr std::size_t kIndexName = 0, kIndexColumns = 1, kIndexUnique = 2, kIndexType = 3,
                             kIndexComment = 4;
// Of the Foreign Keys section.
inline constexpr std::size_t kKeyName = 0, kKeyColumns = 1, kKeyTable = 2, kKeyRefColumns = 3,
                             kKeyOnUpdate = 4, kKeyOnDelete = 5;

struct StructureDraft {
    std::map<std::size_t, driver::ColumnDef> changed_columns;
    std::set<std::size_t> deleted_columns;
    std::vector<driver::ColumnDef> new_columns;
    std::map<std::size_t, driver::IndexDef> changed_indexes;
    std::set<std::size_t> deleted_indexes;
    std::vector<driver::IndexDef> new_indexes;
    std::map<std::size_t, driver::ForeignKeyDef> changed_foreign_keys;
    std::set<std::size_t> deleted_foreign_keys;
    std::vector<driver::ForeignKeyDef> new_foreign_keys;
    // Only comment, ttl and settings are ever set; absent when none is pending.
    std::optional<driver::TableOptions> table_options;

    friend bool operator==(const StructureDraft&, const StructureDraft&) = default;
};

// Draft entries staged, and each pending comment, TTL and SETTINGS value.
std::size_t change_count(const StructureDraft& draft);

// Success, or the text that refuses the edit.
using EditResult = std::expected<void, std::string>;

// One cell text into the draft: the ClickHouse refusals first, then the section's rules.
EditResult edit_cell(StructureDraft& draft, StructureSection section,
                     const driver::TableDescription& description, std::string_view schema,
                     driver::SqlDialect dialect, const driver::DriverCapabilities& capabilities,
                     std::size_t row, std::size_t column, std::string_view text);

// A loaded row is marked deleted (its edits dropped); a new row is removed, later ones move up.
void delete_row(StructureDraft& draft, StructureSection section,
                const driver::TableDescription& description, std::size_t row);
bool is_marked_deleted(const StructureDraft& draft, StructureSection section, std::size_t row);
// A restored row is unchanged: the edits it had before are gone.
void restore_row(StructureDraft& draft, StructureSection section, std::size_t row);
// Appends an empty row to an editable section; its id, or none.
std::optional<std::size_t> add_row(StructureDraft& draft, StructureSection section,
                                   const driver::TableDescription& description,
                                   std::string_view schema);

// The text a cell editor opens with (committing it unchanged reads back the same row), or why the
// cell cannot be edited.
std::expected<std::string, std::string> cell_edit_text(const StructureDraft& draft,
                                                       StructureSection section,
                                                       const driver::TableDescription& description,
                                                       std::string_view schema,
                                                       driver::SqlDialect dialect, std::size_t row,
                                                       std::size_t column);
std::string default_edit_text(const driver::ColumnDef& column);
std::string extra_edit_text(const driver::ColumnDef& column);

// Rows as they stand in the draft.
std::expected<driver::ColumnDef, driver::DbError> column_row(
    const StructureDraft& draft, driver::SqlDialect dialect,
    const std::vector<driver::ColumnDescription>& columns, std::size_t row);
using sql::index_draft_from_info;
std::optional<driver::IndexDef> index_row(const StructureDraft& draft,
                                          const std::vector<driver::IndexInfo>& indexes,
                                          std::size_t row);
std::optional<driver::ForeignKeyDef> foreign_key_row(
    const StructureDraft& draft, const std::vector<driver::ForeignKeyInfo>& keys, std::size_t row);
driver::ForeignKeyDef foreign_key_def(const driver::ForeignKeyInfo& key);

// The section rules.
EditResult edit_column_cell(StructureDraft& draft,
                            const std::vector<driver::ColumnDescription>& columns,
                            driver::SqlDialect dialect, std::size_t row, std::size_t column,
                            std::string_view text);
EditResult edit_index_cell(StructureDraft& draft, const std::vector<driver::IndexInfo>& indexes,
                           bool fulltext_spatial, bool expression_indexes,
                           driver::SqlDialect dialect, std::size_t row, std::size_t column,
                           std::string_view text);
EditResult edit_foreign_key_cell(StructureDraft& draft,
                                 const std::vector<driver::ForeignKeyInfo>& keys,
                                 std::string_view schema, std::size_t row, std::size_t column,
                                 std::string_view text);

// Readers shared with the grid and the create-table form.
std::expected<std::string, std::string> require_text(std::string_view label, std::string_view text);
std::expected<bool, std::string> parse_yes_no(std::string_view text);
driver::DefaultValue parse_default_text(std::string_view text);
std::expected<std::vector<driver::IndexColumnDef>, std::string> parse_index_columns(
    std::string_view text, bool expression_indexes);
std::expected<std::string, std::string> parse_foreign_key_rule(std::string_view text);
std::optional<std::string> clickhouse_cell_refusal(driver::SqlDialect dialect,
                                                   StructureSection section, std::size_t column);
bool engine_supports_foreign_keys(const std::optional<std::string>& engine);

// Table options: the form's three texts staged against the loaded options (only what differs is
// kept), and what the form shows when it opens.
EditResult stage_table_options(std::optional<driver::TableOptions>& pending,
                               const driver::TableOptions& loaded, const std::string& comment,
                               const std::string& ttl, const std::string& settings);
driver::TableOptions apply_option_overrides(const std::optional<driver::TableOptions>& pending,
                                            const driver::TableOptions& loaded);

}  // namespace velmo::db::structure
