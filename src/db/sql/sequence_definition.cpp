/*
 * Builds the script that recreates a sequence: the server's own CREATE text, then, when a current
 * position can be read, a statement that sets it. TiDB and MariaDB report that position
 * differently, so each has its own reader, and both return an error, a number or nothing. A failed
 * query ends the whole call, while an absent position only leaves out the second statement.
 */
#include "db/sql/sequence_definition.h"

#include <optional>

#include "db/driver/sql_dialect.h"
#include "db/sql/object_definition_scripts.h"
#include "db/sql/quoting.h"

namespace velmo::db::mysql {
namespace {

using driver::DbError;
using driver::ResultSet;

// The match is exact, letter case included; callers look columns up by name so that their order in
// the result does not matter.
std::optional<std::size_t> column_index(const ResultSet& rows, std::string_view name) {
    for (std::size_t i = 0; i < rows.column_count(); ++i)
        if (rows.columns()[i].name == name) return i;
    return std::nullopt;
}

std::expected<std::optional<std::int64_t>, DbError> tidb_next_value(
    const sql::MySqlConnection& connection, const std::string& qualified) {
    auto result = connection("SHOW TABLE " + qualified + " NEXT_ROW_ID");
    if (!result) return std::unexpected(result.error());
    const ResultSet* rows = result->first_rows();
    if (rows == nullptr) return std::nullopt;
    const auto id_type = column_index(*rows, "ID_TYPE");
    const auto next_id = column_index(*rows, "NEXT_GLOBAL_ROW_ID");
    if (!id_type || !next_id) return std::nullopt;
    for (std::size_t r = 0; r < rows->row_count(); ++r) {
        // The result can list several kinds of row identifier; only the row marked SEQUENCE holds
        // the sequence's position.
        if (sql::mysql_cell_text(rows->cell(r, *id_type)) != "SEQUENCE") continue;
        const auto value = sql::mysql_cell_integer(rows->cell(r, *next_id));
        // Zero is accepted as a position; a negative or unreadable number gives none.
        if (value && *value >= 0) return value;
        return std::nullopt;
    }
    return std::nullopt;
}

std::expected<std::optional<std::int64_t>, DbError> next_not_cached_value(
    const sql::MySqlConnection& connection, std::string_view schema, std::string_view sequence) {
    auto result = connection(sql::mysql_statement_text(
        sql::sequence_status_statement(driver::kDialectMySql, schema, sequence)));
    if (!result) return std::unexpected(result.error());
    const ResultSet* rows = result->first_rows();
    // The first cell is read next, so a result without rows or columns has to leave here.
    if (rows == nullptr || rows->empty() || rows->column_count() == 0) return std::nullopt;
    return sql::mysql_cell_integer(rows->cell(0, 0));
}

}  // namespace

std::expected<std::string, DbError> sequence_definition(const sql::MySqlConnection& connection,
                                                        sql::MySqlFlavor flavor,
                                                        std::string_view schema,
                                                        std::string_view sequence) {
    const std::string qualified = sql::qualified_name(driver::kDialectMySql, schema, sequence);
    auto shown = connection(sql::mysql_statement_text(
        sql::show_create_sequence_statement(driver::kDialectMySql, schema, sequence)));
    if (!shown) return std::unexpected(shown.error());
    const ResultSet* rows = shown->first_rows();
    if (rows == nullptr || rows->empty())
        return std::unexpected(
            DbError::query("Sequence " + std::string(sequence) + " does not exist"));
    // The CREATE text is in the second column; the first holds the name.
    std::string definition =
        (rows->column_count() > 1 ? sql::mysql_cell_text(rows->cell(0, 1)) : std::string()) + ";";

    const bool tidb = flavor == sql::MySqlFlavor::TiDb;
    auto next = tidb ? tidb_next_value(connection, qualified)
                     : next_not_cached_value(connection, schema, sequence);
    if (!next) return std::unexpected(next.error());
    // This tests whether a position is present, not its size, so a position of 0 still adds its
    // statement.
    if (const auto& value = *next) {
        definition += "\n";
        definition += tidb ? sql::tidb_setval_statement(schema, sequence, *value)
                           : sql::mariadb_setval_statement(schema, sequence, *value);
    }
    return definition;
}

}  // namespace velmo::db::mysql
