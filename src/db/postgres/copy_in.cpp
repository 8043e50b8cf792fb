#include "db/postgres/copy_in.h"

#include <libpq-fe.h>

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

CopyFailure connection_failure(pg_conn* connection) {
    return {map_error(nullptr, connection), std::nullopt};
}

}  // namespace

void append_copy_row(std::string& out, std::span<const driver::CellValue> row,
                     std::size_t columns) {
    for (std::size_t c = 0; c < columns; ++c) {
        if (c > 0) out.push_back('\t');
        const auto text = c < row.size() ? value::param_text(row[c]) : std::nullopt;
        if (text)
            sql::append_bulk_load_field(out, *text, false);
        else
            out.append("\\N");
    }
    out.push_back('\n');
}

std::optional<std::uint64_t> copy_error_line(std::string_view context, std::string_view table) {
    // The context may hold several lines (a trigger's own context first); COPY's is one of them.
    const std::string prefix = "COPY " + std::string(table) + ", line ";
    for (std::size_t at = context.find(prefix); at != std::string_view::npos;
         at = context.find(prefix, at + 1)) {
        if (at > 0 && context[at - 1] != '\n') continue;
        const std::string_view digits = context.substr(at + prefix.size());
        std::uint64_t line = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), line);
        if (error == std::errc() && end != digits.data() && line > 0) return line;
    }
    return std::nullopt;
}

std::expected<std::uint64_t, CopyFailure> copy_rows(
    pg_conn* connection, std::string_view schema, std::string_view table,
    const std::vector<std::string>& columns, std::span<const std::vector<driver::CellValue>> rows) {
    std::string sql = "COPY " + sql::qualified_name(driver::kDialectPostgres, schema, table) + " (";
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (c > 0) sql += ", ";
        sql += sql::quote_ident(driver::kDialectPostgres, columns[c]);
    }
    sql += ") FROM STDIN";
    OwnedResult started(PQexec(connection, sql.c_str()));
    if (PQresultStatus(started.get()) != PGRES_COPY_IN)
        return std::unexpected(CopyFailure{map_error(started.get(), connection), std::nullopt});

    std::string data;
    data.reserve(kSendPiece + 4096);
    bool sent = true;
    for (const auto& row : rows) {
        append_copy_row(data, row, columns.size());
        if (data.size() >= kSendPiece) {
            sent = PQputCopyData(connection, data.data(), static_cast<int>(data.size())) == 1;
            data.clear();
            if (!sent) break;
        }
    }
    if (sent && !data.empty())
        sent = PQputCopyData(connection, data.data(), static_cast<int>(data.size())) == 1;
    if (!sent) {
        // Ended with an error of our own, so the server keeps none of it; the cause is the
        // connection's.
        CopyFailure failure = connection_failure(connection);
        PQputCopyEnd(connection, "the rows could not be sent");
        while (PGresult* rest = PQgetResult(connection)) PQclear(rest);
        return std::unexpected(std::move(failure));
    }
    if (PQputCopyEnd(connection, nullptr) != 1)
        return std::unexpected(connection_failure(connection));

    OwnedResult finished(PQgetResult(connection));
    std::expected<std::uint64_t, CopyFailure> outcome;
    if (!finished) {
        outcome = std::unexpected(connection_failure(connection));
    } else if (PQresultStatus(finished.get()) != PGRES_COMMAND_OK) {
        const char* context = PQresultErrorField(finished.get(), PG_DIAG_CONTEXT);
        outcome =
            std::unexpected(CopyFailure{map_error(finished.get(), connection),
                                        context ? copy_error_line(context, table) : std::nullopt});
    } else {
        std::uint64_t written = 0;
        const char* text = PQcmdTuples(finished.get());
        std::from_chars(text, text + std::char_traits<char>::length(text), written);
        outcome = written;
    }
    // The copy's results end with a null one; the connection is then ready for the next statement.
    while (PGresult* rest = PQgetResult(connection)) PQclear(rest);
    return outcome;
}

}  // namespace velmo::db::postgres
