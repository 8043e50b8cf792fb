/*
 * Checks whether a COPY can stand in for INSERTs into a table, and streams rows into it as one
 * COPY FROM STDIN. A stream turns cells into text lines in one buffer and hands that to libpq
 * whenever it reaches the piece size; finishing sends the remainder and reads the server's
 * verdict. The connection is borrowed, and from the first send until the finish it is in COPY
 * mode, so no other statement can run on it. An ended stream can be sent to again, which starts a
 * new COPY with the same statement.
 */
#include "db/postgres/copy_in.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>

#include "db/driver/sql_dialect.h"
#include "db/postgres/errors.h"
#include "db/postgres/query.h"
#include "db/postgres/value.h"
#include "db/sql/bulk_load_text.h"
#include "db/sql/quoting.h"

namespace velmo::db::postgres {

namespace {

// Data goes to libpq in pieces of about this size, so a batch is never copied whole twice.
constexpr std::size_t kSendPiece = 1 << 20;

// With no result to read, the error comes from the connection alone, and no row can be blamed.
CopyFailure connection_failure(pg_conn* connection) {
    return {map_error(nullptr, connection), std::nullopt};
}

// Gives no row when to_regclass finds no such table. Otherwise the LEFT JOIN gives one row for
// each GENERATED ALWAYS identity column, or a single row with a null attname when there is none;
// the first column is the same verdict in each.
constexpr std::string_view kCopyCheck = R"(SELECT
  c.relkind IN ('r', 'p') AND NOT row_security_active(c.oid)
  AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_rewrite r WHERE r.ev_class = c.oid AND r.ev_type = '3')
  AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_trigger t WHERE t.tgrelid = c.oid
                  AND NOT t.tgisinternal AND t.tgtype & 1 = 0 AND t.tgtype & 4 <> 0),
  a.attname
FROM pg_catalog.pg_class c
LEFT JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0
  AND NOT a.attisdropped AND a.attidentity = 'a'
WHERE c.oid = pg_catalog.to_regclass($1))";

}  // namespace

bool copy_acts_as_insert(pg_conn* connection, std::string_view schema, std::string_view table,
                         const std::vector<std::string>& columns) {
    // The name is bound as a value, but to_regclass parses it as an identifier, so it needs the
    // same quoting as in a statement.
    const driver::SqlWithParams check{std::string(kCopyCheck),
                                      {driver::CellValue::from_text(sql::qualified_name(
                                          driver::kDialectPostgres, schema, table))}};
    auto result = run_params(connection, check, false);
    if (!result) return false;
    const pg_result* rows = result->get();
    if (PQntuples(rows) == 0) return false;
    for (int r = 0; r < PQntuples(rows); ++r) {
        if (std::string_view(PQgetvalue(rows, r, 0)) != "t") return false;
        if (PQgetisnull(rows, r, 1)) continue;
        const std::string_view identity(PQgetvalue(rows, r, 1),
                                        static_cast<std::size_t>(PQgetlength(rows, r, 1)));
        // An identity column left out of the import is no obstacle: the server fills it under COPY
        // as under INSERT.
        if (std::ranges::find(columns, identity) != columns.end()) return false;
    }
    return true;
}

void append_copy_row(std::string& out, std::span<const driver::CellValue> row,
                     std::size_t columns) {
    for (std::size_t c = 0; c < columns; ++c) {
        if (c > 0) out.push_back('\t');
        if (c >= row.size() || row[c].is_null()) {
            out.append("\\N");
            continue;
        }
        // Texts go as they are, with no copy of their own; other kinds by their bound text.
        const driver::CellKind kind = row[c].kind();
        if (kind == driver::CellKind::Text || kind == driver::CellKind::DateTime ||
            kind == driver::CellKind::Bson) {
            sql::append_bulk_load_field(out, row[c].payload(), false);
        } else if (const auto text = value::param_text(row[c])) {
            sql::append_bulk_load_field(out, *text, false);
        } else {
            // A value with no bound text goes as NULL, so the line keeps its number of fields.
            out.append("\\N");
        }
    }
    out.push_back('\n');
}

std::optional<std::uint64_t> copy_error_line(std::string_view context, std::string_view table) {
    // The context may hold several lines (a trigger's own context first); COPY's is one of them.
    const std::string prefix = "COPY " + std::string(table) + ", line ";
    for (std::size_t at = context.find(prefix); at != std::string_view::npos;
         at = context.find(prefix, at + 1)) {
        // Only a match that begins a line of the context counts; the same words further along a
        // line may be quoted data.
        if (at > 0 && context[at - 1] != '\n') continue;
        const std::string_view digits = context.substr(at + prefix.size());
        std::uint64_t line = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), line);
        if (error == std::errc() && end != digits.data() && line > 0) return line;
    }
    return std::nullopt;
}

CopyStream::CopyStream(pg_conn* connection, std::string_view schema, std::string_view table,
                       const std::vector<std::string>& columns)
    : connection_(connection), table_(table), columns_(columns.size()) {
    statement_ = "COPY " + sql::qualified_name(driver::kDialectPostgres, schema, table) + " (";
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (c > 0) statement_ += ", ";
        statement_ += sql::quote_ident(driver::kDialectPostgres, columns[c]);
    }
    statement_ += ") FROM STDIN";
    // The piece size is tested only after a whole row is added, so the buffer runs past it; the
    // extra 4096 bytes spare a reallocation when the last row is no longer than that.
    data_.reserve(kSendPiece + 4096);
}

CopyStream::~CopyStream() {
    if (open_) abandon();
}

// The message given to PQputCopyEnd makes the server fail the COPY. Its results are then read up
// to the null one, without which the connection would take no further statement.
void CopyStream::abandon() {
    open_ = false;
    PQputCopyEnd(connection_, "the import ended before its rows were all sent");
    while (PGresult* rest = PQgetResult(connection_)) PQclear(rest);
}

std::expected<void, CopyFailure> CopyStream::send(
    std::span<const std::vector<driver::CellValue>> rows) {
    if (!open_) {
        OwnedResult started(PQexec(connection_, statement_.c_str()));
        if (PQresultStatus(started.get()) != PGRES_COPY_IN)
            return std::unexpected(
                CopyFailure{map_error(started.get(), connection_), std::nullopt});
        open_ = true;
        // The counts are reset when a COPY opens, not when it ends, so after finish() they still
        // tell of the COPY just ended.
        rows_ = 0;
        bytes_ = 0;
        data_.clear();
    }
    for (const auto& row : rows) {
        const std::size_t before = data_.size();
        append_copy_row(data_, row, columns_);
        // Counts the COPY text, with its escapes, tabs and line feeds, not the size of the cells.
        bytes_ += data_.size() - before;
        ++rows_;
        // Less than a piece stays in the buffer for the next send or finish(), so success here
        // doesn't mean that the rows have left the client.
        if (data_.size() < kSendPiece) continue;
        const bool sent =
            PQputCopyData(connection_, data_.data(), static_cast<int>(data_.size())) == 1;
        data_.clear();
        if (!sent) {
            // The cause is the connection's; the server keeps none of it.
            CopyFailure failure = connection_failure(connection_);
            // Only after the failure is built, since ending the COPY can replace the connection's
            // error message.
            abandon();
            return std::unexpected(std::move(failure));
        }
    }
    return {};
}

std::expected<std::uint64_t, CopyFailure> CopyStream::finish() {
    if (!open_) return 0;
    // Cleared before anything can fail, so that no return below leaves the destructor a COPY to
    // end a second time.
    open_ = false;
    if (!data_.empty()) {
        const bool sent =
            PQputCopyData(connection_, data_.data(), static_cast<int>(data_.size())) == 1;
        data_.clear();
        if (!sent) {
            CopyFailure failure = connection_failure(connection_);
            PQputCopyEnd(connection_, "the rows could not be sent");
            while (PGresult* rest = PQgetResult(connection_)) PQclear(rest);
            return std::unexpected(std::move(failure));
        }
    }
    // A null message ends the data normally and lets the server complete the COPY.
    if (PQputCopyEnd(connection_, nullptr) != 1)
        return std::unexpected(connection_failure(connection_));

    OwnedResult finished(PQgetResult(connection_));
    std::expected<std::uint64_t, CopyFailure> outcome;
    if (!finished) {
        outcome = std::unexpected(connection_failure(connection_));
    } else if (PQresultStatus(finished.get()) != PGRES_COMMAND_OK) {
        const char* context = PQresultErrorField(finished.get(), PG_DIAG_CONTEXT);
        outcome =
            std::unexpected(CopyFailure{map_error(finished.get(), connection_),
                                        context ? copy_error_line(context, table_) : std::nullopt});
    } else {
        // PQcmdTuples gives the count as text, "3" for the command tag "COPY 3"; text without a
        // number leaves 0.
        std::uint64_t written = 0;
        const char* text = PQcmdTuples(finished.get());
        std::from_chars(text, text + std::char_traits<char>::length(text), written);
        outcome = written;
    }
    // The copy's results end with a null one; the connection is then ready for the next statement.
    while (PGresult* rest = PQgetResult(connection_)) PQclear(rest);
    // The rows went in the encoding the copy began with; the statements after it would not.
    if (auto moved = encoding_moved(connection_); moved && outcome)
        outcome = std::unexpected(CopyFailure{std::move(*moved), std::nullopt});
    // A COPY that failed keeps its own error and line; a changed encoding replaces only a success.
    return outcome;
}

}  // namespace velmo::db::postgres
