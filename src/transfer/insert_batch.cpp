/*
 * Builds INSERT scripts from rows, either in one call from a complete set or row by row through a
 * batch. The batch writes each row's literals into the pending statement at once, and add()
 * answers true when the caller should call flush_to(), which ends the statement and hands it over.
 * Column positions and names are fixed at construction; types, schema and limits are set
 * afterwards and shape the statement from its opening on, so they belong before the first row. A
 * row past the byte limit is moved to a new statement or refused, and a refusal lasts for the
 * batch's life.
 */
#include "transfer/insert_batch.h"

#include <algorithm>

#include "db/sql/clickhouse_float_literal.h"
#include "db/sql/quoting.h"
#include "db/sql/sql_literal.h"
#include "db/sql/table_copy.h"
#include "lib/i18n.h"

namespace velmo::transfer {

using db::driver::CellValue;
using db::driver::kDialectPostgres;
using db::driver::kDialectSqlServer;

namespace {

// Ends in "VALUES" and one line feed in both forms; open_statement() relies on that last character
// and on the length of that ending.
std::string statement_head(std::uint8_t dialect, const std::optional<std::string>& schema,
                           std::string_view table, const std::vector<std::string>& names,
                           bool overriding_system_value) {
    std::string out = "INSERT INTO ";
    out += script_table_name(dialect, schema, table);
    out += " (";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += db::sql::quote_ident(dialect, names[i]);
    }
    out += dialect == kDialectPostgres && overriding_system_value
               ? ") OVERRIDING SYSTEM VALUE VALUES\n"
               : ") VALUES\n";
    return out;
}

void append_values(std::uint8_t dialect, std::span<const CellValue> values, std::size_t count,
                   bool first, std::string& out) {
    out += first ? "(" : ",\n(";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out += ", ";
        // The names set the width: a row shorter than them is filled up with NULL, and cells past
        // them are not written.
        db::sql::sql_literal(dialect, i < values.size() ? values[i] : CellValue::null(), out);
    }
    out += ')';
}

std::string whole_statement(std::uint8_t dialect, const std::optional<std::string>& schema,
                            std::string_view table, const std::vector<std::string>& names,
                            const std::vector<std::vector<CellValue>>& rows,
                            bool overriding_system_value) {
    // With no rows or no columns there is no valid INSERT to write, so the result is empty text
    // rather than a head without values.
    if (rows.empty() || names.empty()) return {};
    std::string out = statement_head(dialect, schema, table, names, overriding_system_value);
    for (std::size_t r = 0; r < rows.size(); ++r)
        append_values(dialect, rows[r], names.size(), r == 0, out);
    out += ";\n";
    return out;
}

}  // namespace

std::string script_table_name(std::uint8_t dialect, const std::optional<std::string>& schema,
                              std::string_view table) {
    return dialect == kDialectSqlServer && schema ? db::sql::qualified_name(dialect, *schema, table)
                                                  : db::sql::quote_ident(dialect, table);
}

std::vector<std::size_t> included_column_indexes(const std::vector<std::string>& columns,
                                                 const std::vector<std::string>& generated) {
    std::vector<std::size_t> positions;
    for (std::size_t c = 0; c < columns.size(); ++c)
        if (std::ranges::find(generated, columns[c]) == generated.end()) positions.push_back(c);
    return positions;
}

std::vector<std::string> included_column_names(const std::vector<std::string>& columns,
                                               const std::vector<std::size_t>& positions) {
    std::vector<std::string> names;
    names.reserve(positions.size());
    for (const std::size_t p : positions) names.push_back(columns[p]);
    return names;
}

std::vector<std::string> identity_column_names(
    const std::vector<db::driver::ColumnDescription>& columns) {
    std::vector<std::string> names;
    for (const auto& column : columns)
        if (column.extra == "IDENTITY") names.push_back(column.name);
    return names;
}

InsertBatch::InsertBatch(std::uint8_t dialect, std::string table,
                         const std::vector<std::string>& columns,
                         const std::vector<std::string>& generated,
                         std::uint64_t rows_per_statement)
    : dialect_(dialect),
      table_(std::move(table)),
      positions_(included_column_indexes(columns, generated)),
      rows_per_statement_(rows_per_statement == 0 ? 1 : rows_per_statement) {
    // Taken from positions_, so names_[i] and positions_[i] speak of the same column; add() writes
    // values in that order under the names of the head.
    names_ = included_column_names(columns, positions_);
    if (dialect_ == kDialectSqlServer)
        rows_per_statement_ = std::min(rows_per_statement_, kSqlServerMaxRowsPerInsert);
}

InsertBatch& InsertBatch::with_schema(std::optional<std::string> schema,
                                      const std::vector<std::string>& identity_columns) {
    // Looks in names_, the included columns, so an identity column left out as generated does not
    // turn this on. The schema is tested here before it is moved from below.
    identity_insert_ =
        schema && dialect_ == kDialectSqlServer &&
        std::ranges::any_of(names_, [&](const std::string& name) {
            return std::ranges::find(identity_columns, name) != identity_columns.end();
        });
    schema_ = std::move(schema);
    return *this;
}

void InsertBatch::open_statement() {
    statement_ = statement_head(dialect_, schema_, table_, names_, overriding_system_value_);
    // Puts a space in place of the head's final line feed, so the first row follows on the same
    // line.
    if (one_line()) statement_.back() = ' ';
    if (as_select()) {
        // Cuts the eight characters of the ending: "INSERT INTO t (a) VALUES " becomes "INSERT
        // INTO t (a)", and the SELECT head follows.
        statement_.resize(statement_.size() - std::string_view(" VALUES ").size());
        statement_ += db::sql::clickhouse_union_rows_head(positions_.size());
    }
}

bool InsertBatch::as_select() const {
    // The server that needs floats as bytes stores a LowCardinality Float32 exactly only from a
    // SELECT: the rows go as one SELECT of them in their order.
    if (select_) return *select_;
    // The answer is kept because add() and flush_to() ask for it with every row. Both setters it
    // depends on reset it; a change between the first row and the flush would give a statement the
    // wrong ending.
    select_ = floats_as_bytes_ && std::ranges::any_of(positions_, [&](std::size_t c) {
                  return c < types_.size() &&
                         db::sql::clickhouse_holds_low_cardinality_float32(types_[c]);
              });
    return *select_;
}

bool InsertBatch::one_line() const {
    // clickhouse-client sends an INSERT's rows only up to the end of their line and reads the
    // next line as a statement of its own, so every ClickHouse file (backup, table or grid export)
    // keeps an INSERT's rows on one line; text values never hold a raw line feed there.
    return dialect_ == db::driver::kDialectClickHouse;
}

std::vector<std::string> column_types(const db::driver::ResultSet& rows) {
    std::vector<std::string> types;
    types.reserve(rows.column_count());
    for (const auto& column : rows.columns()) types.push_back(column.type_name.value_or(""));
    return types;
}

bool InsertBatch::add(std::span<const CellValue> row) {
    static const CellValue kNull;
    // Counted before anything can refuse the row, so the refusal message names the row by its
    // place in the export, starting at 1.
    ++rows_seen_;
    if (refusal_) return false;
    // With every column generated no text is written, but the row still counts as pending, so
    // add() reports a full batch as usual.
    if (!names_.empty()) {
        if (pending_ == 0) open_statement();
        const bool select = as_select();
        const std::size_t row_start = statement_.size();
        if (select) {
            if (pending_ > 0) statement_ += db::sql::kClickHouseUnionJoin;
            statement_ += db::sql::clickhouse_union_row_start(pending_);
        } else
            statement_ += pending_ == 0 ? "(" : one_line() ? ", (" : ",\n(";
        // Marks where the values begin, behind the separator and the opening, so they can be
        // written again or moved without either.
        const std::size_t start = statement_.size();
        const auto write_row = [&](bool floats_as_bytes) {
            for (std::size_t i = 0; i < positions_.size(); ++i) {
                if (i > 0) statement_ += ", ";
                const std::size_t c = positions_[i];
                const CellValue& value = c < row.size() ? row[c] : kNull;
                const std::string type =
                    c >= types_.size() ? ""
                    : select           ? db::sql::clickhouse_without_low_cardinality(types_[c])
                                       : types_[c];
                // A composite's text that is not one is sent quoted: the server refuses it.
                if (!db::sql::sql_literal_of_type(dialect_, value, type, statement_,
                                                  floats_as_bytes))
                    db::sql::sql_literal(dialect_, value, statement_);
                // Only the first row of the SELECT form names its values; later rows are joined to
                // it by position.
                if (select && pending_ == 0) statement_ += db::sql::clickhouse_union_value_name(i);
            }
        };
        const std::size_t most =
            select ? db::sql::kMaxFloatBytesSelectRow : db::sql::kMaxFloatBytesRow;
        write_row(floats_as_bytes_);
        // Measures this row's values alone, not the whole statement. They are cut back to `start`,
        // which keeps the row's opening, and written again as text.
        if (floats_as_bytes_ && statement_.size() - start > most) {
            // Expressions the server could not read within one buffer: the text.
            statement_.resize(start);
            write_row(false);
        }
        if (!select) statement_ += ')';
        if (most_bytes_ > 0 && !select) {
            keep_within_limit(row_start, start);
            if (refusal_) return false;
        }
    }
    ++pending_;
    // Also due when ready_ holds statements split off by the byte limit, so they leave at the next
    // flush instead of piling up. The float limit is tested after the row is in, so a statement
    // may pass it by part of its last row.
    return pending_ >= rows_per_statement_ || !ready_.empty() ||
           (floats_as_bytes_ && statement_.size() >= (as_select() ? db::sql::kMaxFloatBytesSelectRow
                                                                  : db::sql::kMaxFloatBytesRow));
}

// The two bytes of the closing ";\n" count as well: under a limit of 1000, a statement of 998
// bytes fits and one of 999 does not.
void InsertBatch::keep_within_limit(std::size_t row_start, std::size_t values_start) {
    constexpr std::size_t kEnd = std::string_view(";\n").size();
    if (statement_.size() + kEnd <= most_bytes_) return;
    if (pending_ > 0) {
        // The values are copied before the cut at row_start, which drops them together with their
        // separator. What remains is the earlier rows, complete once ";\n" is added.
        std::string values = statement_.substr(values_start);
        statement_.resize(row_start);
        ready_ += statement_;
        ready_ += ";\n";
        // Reset so that the moved row counts as the first of the new statement; add() then raises
        // it to 1.
        pending_ = 0;
        open_statement();
        statement_ += '(';
        statement_ += values;
        if (statement_.size() + kEnd <= most_bytes_) return;
    }
    refusal_ = lib::i18n::t("transfer.sql_export.row_past_statement_limit",
                            {{"row", std::to_string(rows_seen_)},
                             {"table", table_},
                             {"bytes", std::to_string(statement_.size() + kEnd)},
                             {"most", std::to_string(most_bytes_)}});
    // No row is pending at this point, so a later flush_to() writes just the statements already in
    // ready_ and nothing of the refused row.
    statement_.clear();
}

void InsertBatch::flush_to(std::string& out) {
    // Split-off statements go first because their rows came before the pending ones; this keeps
    // the export's row order.
    out += ready_;
    ready_.clear();
    if (pending_ == 0) return;
    pending_ = 0;
    if (names_.empty()) return;
    if (as_select()) statement_ += db::sql::kClickHouseUnionRowsTail;
    statement_ += ";\n";
    out += statement_;
    statement_.clear();
}

std::optional<std::string> InsertBatch::identity_line(bool on) const {
    if (!schema_ || !identity_insert_) return std::nullopt;
    return db::sql::sqlserver_identity_insert(*schema_, table_, on) + ";\n";
}

std::optional<std::string> InsertBatch::time_zone_line(bool on) const {
    if (!rows_for_script_ || dialect_ != db::driver::kDialectMySql) return std::nullopt;
    // The old zone is held in a session variable, so both lines must run in the same session, the
    // "on" line first.
    return on ? "SET @OLD_TIME_ZONE=@@TIME_ZONE, TIME_ZONE='+00:00';\n"
              : "SET TIME_ZONE=@OLD_TIME_ZONE;\n";
}

std::string insert_statement(std::uint8_t dialect, std::string_view table,
                             const std::vector<std::string>& names,
                             const std::vector<std::vector<CellValue>>& rows,
                             bool overriding_system_value) {
    // Passes no schema, so the table is named by its quoted name alone.
    return whole_statement(dialect, std::nullopt, table, names, rows, overriding_system_value);
}

std::string insert_statement_sqlserver(const std::optional<std::string>& schema,
                                       std::string_view table,
                                       const std::vector<std::string>& names,
                                       const std::vector<std::vector<CellValue>>& rows) {
    return whole_statement(kDialectSqlServer, schema, table, names, rows, false);
}

}  // namespace velmo::transfer
