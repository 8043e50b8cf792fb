#pragma once

// The new table of a CSV import: the proposed column types and the checked table definition; the
// dialect's CREATE TABLE builder turns it into statements (create_table/dispatch).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/db_error.h"
#include "db/driver/table_definition.h"

namespace velmo::db::sql {

// The type class that the import's inference found for a CSV column.
enum class ImportTypeClass : std::uint8_t {
    Integer = 0,
    Decimal = 1,
    Boolean = 2,
    Date = 3,
    DateTime = 4,
    Text = 5,
};

// One column of a new table as the import's mapping gives it.
struct ImportColumn {
    std::string name;
    std::string data_type;
    bool nullable = true;
};

// The proposed type name per dialect; `longest_text` is in characters. Never fails. The server's
// version, where given, keeps out types it does not know: ClickHouse before 21.9 has no Date32,
// and gets a Date, whose days out of its range the import refuses; before 21.12 it has no Bool,
// and gets a String.
std::string import_column_type(std::uint8_t dialect, ImportTypeClass type_class,
                               std::size_t longest_text, std::string_view server_version = {});

// The new table's definition after the mapping's checks: columns, the primary-key index (if any)
// and the table options.
struct ImportTableDefinition {
    std::vector<driver::ColumnDef> columns;
    std::vector<driver::IndexDef> indexes;
    driver::TableOptions options;
};

std::expected<ImportTableDefinition, driver::DbError> import_table_definition(
    std::uint8_t dialect, std::string_view table, const std::vector<ImportColumn>& columns,
    const std::vector<std::string>& primary_key);

}  // namespace velmo::db::sql
