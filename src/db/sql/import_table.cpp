/*
 * Proposes a column type name for an inferred type class, and turns the import's column mapping
 * and primary key into a table definition. The two public functions do not call each other: a
 * proposed type reaches the definition only as the data_type of an ImportColumn, which is copied
 * as given. import_table_definition finishes all its checks before it builds anything, so the
 * building part can rely on non-blank, distinct column names and on keys that exist and do not
 * repeat.
 */
#include "db/sql/import_table.h"

#include <algorithm>
#include <optional>

#include "db/driver/driver.h"
#include "db/driver/sql_dialect.h"
#include "db/sql/quoting.h"
#include "db/sql/required_text.h"
#include "db/sql_split/white_space_trim.h"
#include "lib/ascii_case.h"

namespace velmo::db::sql {
namespace {

// The text for ClickHouse's ORDER BY. Without a key it is tuple(), the engine's way to say "no
// sort order"; a single column stands bare, and several are put in parentheses in key order, so
// keys a and b give (a, b) with each name quoted.
std::string clickhouse_order_by(const std::vector<std::string>& primary_key) {
    if (primary_key.empty()) return "tuple()";
    if (primary_key.size() == 1)
        return quote_ident(driver::kDialectClickHouse, primary_key.front());
    std::string joined = "(";
    for (std::size_t i = 0; i < primary_key.size(); ++i) {
        if (i > 0) joined += ", ";
        joined += quote_ident(driver::kDialectClickHouse, primary_key[i]);
    }
    return joined + ")";
}

}  // namespace

std::string import_column_type(std::uint8_t dialect, ImportTypeClass type_class,
                               std::size_t longest_text, std::string_view server_version) {
    // The bound matches the VARCHAR(255) and NVARCHAR(255) below and must change together with
    // them: a longest text of 255 characters still fits, one of 256 gets the unbounded type. The
    // other dialects ignore it.
    const bool short_text = longest_text <= 255;
    switch (type_class) {
        case ImportTypeClass::Integer:
            switch (dialect) {
                case driver::kDialectSqlite:
                    return "INTEGER";
                case driver::kDialectClickHouse:
                    return "Int64";
                default:
                    return "BIGINT";
            }
        case ImportTypeClass::Decimal:
            // Each of these is an eight-byte binary float, so decimals with more digits than a
            // double holds are rounded on import.
            switch (dialect) {
                case driver::kDialectPostgres:
                    return "DOUBLE PRECISION";
                case driver::kDialectSqlite:
                    return "REAL";
                case driver::kDialectClickHouse:
                    return "Float64";
                case driver::kDialectSqlServer:
                    return "FLOAT";
                default:
                    return "DOUBLE";
            }
        case ImportTypeClass::Boolean:
            switch (dialect) {
                case driver::kDialectMySql:
                    // Five characters are enough for "false", the longer of the two texts.
                    return "VARCHAR(5)";
                case driver::kDialectSqlite:
                    return "TEXT";
                case driver::kDialectClickHouse:
                    // Bool came in 21.12; before it the texts are kept, as MySQL's are.
                    return driver::version_before(server_version, 21, 12) ? "String" : "Bool";
                case driver::kDialectSqlServer:
                    return "BIT";
                default:
                    return "BOOLEAN";
            }
        case ImportTypeClass::Date:
            switch (dialect) {
                case driver::kDialectSqlite:
                    return "TEXT";
                case driver::kDialectClickHouse:
                    return driver::version_before(server_version, 21, 9) ? "Date" : "Date32";
                default:
                    return "DATE";
            }
        case ImportTypeClass::DateTime:
            switch (dialect) {
                case driver::kDialectMySql:
                    // Without a precision MySQL's DATETIME keeps no fractional seconds; six digits
                    // keep microseconds.
                    return "DATETIME(6)";
                case driver::kDialectSqlite:
                    return "TEXT";
                case driver::kDialectClickHouse:
                    return "DateTime64(6)";
                case driver::kDialectSqlServer:
                    return "DATETIME2";
                default:
                    return "TIMESTAMP";
            }
        // Text leaves the switch for the one below, which picks by dialect and length. A value
        // outside the enum gets there as well, so the function always returns some type.
        case ImportTypeClass::Text:
            break;
    }
    switch (dialect) {
        case driver::kDialectMySql:
            return short_text ? "VARCHAR(255)" : "LONGTEXT";
        case driver::kDialectDuckDb:
            return "VARCHAR";
        case driver::kDialectClickHouse:
            return "String";
        case driver::kDialectSqlServer:
            return short_text ? "NVARCHAR(255)" : "NVARCHAR(MAX)";
        default:
            return "TEXT";
    }
}

std::expected<ImportTableDefinition, driver::DbError> import_table_definition(
    std::uint8_t dialect, std::string_view table, const std::vector<ImportColumn>& columns,
    const std::vector<std::string>& primary_key) {
    // Trimming serves the test alone; names go into the definition with their surrounding spaces.
    if (sql_split::trim_white_space(table).empty())
        return refuse_invalid("Table name cannot be empty");
    if (columns.empty()) return refuse_invalid("New table requires at least one column");
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (sql_split::trim_white_space(columns[i].name).empty())
            return refuse_invalid("Column name cannot be empty");
        // Each name is compared with the ones before it, ignoring ASCII case on every dialect:
        // "id" after "ID" is refused, and the message names the later one.
        for (std::size_t j = 0; j < i; ++j)
            if (lib::ascii_iequal(columns[j].name, columns[i].name))
                return refuse_invalid("Duplicate column name: " + columns[i].name);
    }
    for (std::size_t i = 0; i < primary_key.size(); ++i) {
        const std::string& key = primary_key[i];
        // Unlike the duplicate check, this match is exact, so key "id" does not find column "Id".
        // The in_key test further down compares the same way, so each key accepted here also makes
        // its column NOT NULL.
        if (std::none_of(columns.begin(), columns.end(),
                         [&](const ImportColumn& c) { return c.name == key; }))
            return refuse_invalid("Primary key column not found: " + key);
        // Only the entries before position i are searched. For a, b, a the third entry finds the
        // first and is refused.
        if (std::find(primary_key.begin(), primary_key.begin() + static_cast<std::ptrdiff_t>(i),
                      key) != primary_key.begin() + static_cast<std::ptrdiff_t>(i))
            return refuse_invalid("Primary key column repeated: " + key);
    }

    ImportTableDefinition definition;
    for (const auto& column : columns) {
        const bool in_key =
            std::find(primary_key.begin(), primary_key.end(), column.name) != primary_key.end();
        driver::ColumnDef def;
        def.name = column.name;
        def.data_type = column.data_type;
        def.nullable = column.nullable && !in_key;  // key columns are always NOT NULL
        definition.columns.push_back(std::move(def));
    }
    if (!primary_key.empty()) {
        driver::IndexDef key;
        key.kind = driver::IndexKind::Primary;
        // The index takes the order of primary_key, which may differ from the order of the table's
        // columns.
        for (const auto& name : primary_key)
            key.columns.push_back({name, std::nullopt, std::nullopt, false});
        definition.indexes.push_back(std::move(key));
    }
    // This is set even without a key, since clickhouse_order_by has a text for that case too.
    if (dialect == driver::kDialectClickHouse)
        definition.options.order_by = clickhouse_order_by(primary_key);
    return definition;
}

}  // namespace velmo::db::sql
