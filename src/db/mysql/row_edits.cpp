/*
 * Applies a batch of row edits to one table inside a single transaction on one pooled connection.
 * The table's columns are read first. For each edit, new values are then coerced to their column's
 * type, and key values are turned into the form the server compares with. An edit that has a key
 * must pass a check of its timestamp values and a count of the rows it matches before its
 * statement runs. The first failure ends the batch and is reported with the position of the edit
 * that caused it.
 */
#include <fmt/format.h>
#include <mysqld_error.h>

#include "db/driver/row_edit.h"
#include "db/mysql/cell_checks.h"
#include "db/mysql/driver.h"
#include "db/mysql/schema.h"
#include "db/sql/row_edit_statements.h"
#include "db/sql/sql_literal.h"

namespace velmo::db::mysql {

using driver::CellValue;
using driver::DbError;
using driver::RowEdit;

namespace {

constexpr driver::SqlDialect kMy = driver::kDialectMySql;

// Finds a column by exact, case-sensitive name, or returns null. The pointer refers to an element
// inside the given TableColumns, so that object must stay alive and unmodified while the pointer
// is in use.
const driver::ColumnDescription* column_named(const driver::TableColumns& columns,
                                              const std::string& name) {
    const driver::ColumnDescription* found = nullptr;
    for (const auto& candidate : columns.columns)
        if (candidate.name == name) found = &candidate;
    return found;
}

// A key value as the server compares it with its column: a FLOAT column as its value widened to a
// double, a BIT column as a number, which neither its text nor its bytes read as.
CellValue lookup_value(const CellValue& value, const driver::ColumnDescription* column) {
    // A key column missing from the description is not an error here: its value goes into the
    // lookup as it came. New values are treated more strictly in coerced_values, which refuses an
    // unknown column.
    if (column == nullptr) return value;
    return sql::compared_value(kMy, value, column->data_type);
}

std::vector<driver::ColumnValue> lookup_key(const std::vector<driver::ColumnValue>& key,
                                            const driver::TableColumns& columns) {
    std::vector<driver::ColumnValue> out;
    out.reserve(key.size());
    for (const auto& value : key)
        out.push_back(
            {value.column, lookup_value(value.value, column_named(columns, value.column))});
    return out;
}

// Converts new values to what their columns accept, keeping their order. It stops at the first
// unknown column or failed conversion, so a partly converted list is never returned and nothing
// has been sent for this edit yet.
DbResult<std::vector<driver::ColumnValue>> coerced_values(
    const std::vector<driver::ColumnValue>& values, const driver::TableColumns& columns,
    const std::string& table) {
    std::vector<driver::ColumnValue> out;
    out.reserve(values.size());
    for (const auto& value : values) {
        const driver::ColumnDescription* column = column_named(columns, value.column);
        if (column == nullptr)
            return std::unexpected(DbError::query(
                fmt::format("Column '{}' does not exist in table '{}'", value.column, table)));
        auto cell = coerce_cell(value.value, *column);
        if (!cell) return std::unexpected(std::move(cell.error()));
        out.push_back({value.column, std::move(*cell)});
    }
    return out;
}

// Gives a duplicate key its own error kind, so callers can tell it from other failures without
// knowing MySQL codes. The class is tested along with the code, so only a number reported by the
// server counts as ER_DUP_ENTRY. Other errors pass through unchanged.
DbError edit_error(DbError error) {
    if (const auto* mysql = error.as<DbError::MySql>();
        mysql && mysql->error.error_class == driver::MySqlError::Class::Server &&
        mysql->error.code == ER_DUP_ENTRY)
        return DbError::unique_violation(mysql->error.message);
    return error;
}

// Adds up the counts of the statements that report affected rows; result sets in the same reply
// add nothing.
std::uint64_t affected_of(const driver::QueryResult& result) {
    std::uint64_t total = 0;
    for (const auto& statement : result.statements)
        if (const auto* count = std::get_if<driver::AffectedRows>(&statement))
            total += count->count.value_or(0);  // the client library always tells it
    return total;
}

// Whether a TIMESTAMP key text names two instants in the session's zone (the hour repeated when
// daylight saving time ends): another instant within two hours shows the same text.
DbResult<bool> names_two_instants(Connection& c, const CellValue& text) {
    // The text is bound twice, once to be shifted and once to be compared. Where clocks go back
    // from 03:00 to 02:00, 02:30 moved by 3600 seconds in one direction reads 02:30 again, so the
    // count is 1 and the answer is true. At noon no shift gives the same text, and the count is 0.
    const std::vector<CellValue> params{text, text};
    auto found = query_rows(
        c,
        "SELECT COUNT(*) FROM (SELECT -7200 AS d UNION ALL SELECT -3600 UNION ALL SELECT -1800 "
        "UNION ALL SELECT 1800 UNION ALL SELECT 3600 UNION ALL SELECT 7200) AS shifts WHERE "
        "FROM_UNIXTIME(UNIX_TIMESTAMP(CAST(? AS DATETIME(6))) + d) = CAST(? AS DATETIME(6))",
        &params);
    if (!found) return std::unexpected(std::move(found.error()));
    const auto& rows = first_rows_or_empty(*found);
    if (rows.empty()) return false;
    const CellValue& cell = rows.cell(0, 0);
    return cell.kind() == driver::CellKind::UInt ? cell.as_uint() > 0
                                                 : sql::mysql_cell_integer(cell).value_or(0) > 0;
}

// A row keyed on such a text cannot be told from the other one: the edit is refused.
DbResult<void> check_timestamp_key(Connection& c, const std::vector<driver::ColumnValue>& key,
                                   const driver::TableColumns& columns) {
    for (const auto& value : key) {
        const driver::ColumnDescription* column = column_named(columns, value.column);
        // The comparison with lower-case "timestamp" relies on read_columns having lowered
        // data_type. Values that hold no payload are skipped because there is no text to test.
        if (column == nullptr || column->data_type != "timestamp" || !value.value.holds_payload())
            continue;
        auto repeated = names_two_instants(c, value.value);
        if (!repeated) return std::unexpected(std::move(repeated.error()));
        if (*repeated)
            return std::unexpected(DbError::other(fmt::format(
                "The row cannot be found by its column {} ({}): {} names two instants in the "
                "session's time zone (the hour repeated when daylight saving time ends)",
                value.column, column->column_type, value.value.payload())));
    }
    return {};
}

// Prepares, checks and runs one edit, returning its affected rows. It must be called inside the
// transaction opened by apply_row_edits, since it does not roll back anything itself.
DbResult<std::uint64_t> apply_one(Connection& c, const std::string& schema,
                                  const std::string& table, const RowEdit& edit,
                                  const driver::TableColumns& columns, bool no_primary_key) {
    // The caller's edit is const, so values and keys are rewritten in a copy. From here on only
    // the copy may be used, or the unconverted values would reach the server.
    RowEdit prepared = edit;
    if (auto* insert = std::get_if<RowEdit::Insert>(&prepared.value)) {
        auto values = coerced_values(insert->values, columns, table);
        if (!values) return std::unexpected(std::move(values.error()));
        insert->values = std::move(*values);
    } else if (auto* update = std::get_if<RowEdit::Update>(&prepared.value)) {
        auto values = coerced_values(update->changes, columns, table);
        if (!values) return std::unexpected(std::move(values.error()));
        update->changes = std::move(*values);
        update->key = lookup_key(update->key, columns);
    } else {
        auto& remove = std::get<RowEdit::Delete>(prepared.value);
        remove.key = lookup_key(remove.key, columns);
    }
    // The matching rows are counted before anything is written, with the same converted key the
    // edit itself will use. row_count_error then decides whether that count stops the edit.
    if (const auto* key = prepared.key()) {
        if (auto checked = check_timestamp_key(c, *key, columns); !checked)
            return std::unexpected(std::move(checked.error()));
        const auto lookup = sql::count_key_matches_statement(kMy, schema, table, *key);
        auto counted = query_rows(c, lookup.sql, &lookup.params);
        if (!counted) return std::unexpected(std::move(counted.error()));
        const auto& rows = first_rows_or_empty(*counted);
        std::uint64_t matches = 0;
        if (!rows.empty()) {
            const CellValue& cell = rows.cell(0, 0);
            matches = cell.kind() == driver::CellKind::UInt
                          ? cell.as_uint()
                          : static_cast<std::uint64_t>(sql::mysql_cell_integer(cell).value_or(0));
        }
        if (auto error = driver::row_count_error(table, matches)) return std::unexpected(*error);
    }
    // Without a primary key, nothing guarantees that the key values belong to one row, so the
    // statement is asked to limit itself to one. Edits that carry no key do not get the limit.
    const bool limit_one = no_primary_key && prepared.key() != nullptr;
    auto statement = sql::row_edit_statement(kMy, schema, table, prepared, limit_one, std::nullopt);
    if (!statement) return std::unexpected(std::move(statement.error()));
    auto result = query_rows(c, statement->sql, &statement->params);
    if (!result) return std::unexpected(edit_error(std::move(result.error())));
    return affected_of(*result);
}

}  // namespace

DbResult<std::uint64_t> MysqlDriver::apply_row_edits(const std::string& schema,
                                                     const std::string& table,
                                                     const std::vector<RowEdit>& edits,
                                                     const driver::TableKeyInfo& key) const {
    (void)key;  // the table's own primary key decides, read below
    auto flavor = detect_flavor();
    if (!flavor) return std::unexpected(std::move(flavor.error()));
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    Connection& c = **connection;
    auto columns = read_columns(c, schema, table, *flavor);
    if (!columns) return std::unexpected(std::move(columns.error()));
    const bool no_primary_key = columns->primary_key.empty();
    if (auto begun = run_discarding(c, "START TRANSACTION"); !begun)
        return std::unexpected(std::move(begun.error()));
    c.dirty = true;  // until COMMIT: a failure below leaves the reset to roll back
    std::uint64_t total = 0;
    // With three edits where the third fails, the loop rolls back and reports index 2; the counts
    // already added to total are dropped. The result of ROLLBACK is ignored so that the edit's own
    // error is the one returned, and dirty stays true on this path.
    for (std::size_t i = 0; i < edits.size(); ++i) {
        auto applied = apply_one(c, schema, table, edits[i], *columns, no_primary_key);
        if (!applied) {
            (void)run_discarding(c, "ROLLBACK");
            return std::unexpected(DbError::change(i, std::move(applied.error())));
        }
        total += *applied;
    }
    // A failed COMMIT is an error even though each edit succeeded, and dirty stays set. The flag
    // is cleared only after COMMIT has succeeded. An empty edit list also gets here and returns 0.
    if (auto committed = run_discarding(c, "COMMIT"); !committed) {
        (void)run_discarding(c, "ROLLBACK");
        return std::unexpected(std::move(committed.error()));
    }
    c.dirty = false;
    return total;
}

}  // namespace velmo::db::mysql
