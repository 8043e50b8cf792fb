#include "db/postgres/unasked_copy.h"

#include <fmt/format.h>
#include <libpq-fe.h>

#include <cstdint>
#include <optional>
#include <string>

#include "db/postgres/errors.h"
#include "db/postgres/query.h"

namespace velmo::db::postgres {

namespace {

constexpr const char* kNoCopyData =
    "COPY FROM STDIN waits for rows from the client, and a statement run here sends none: load a "
    "file into the table with Import";

// The rows of a COPY TO STDOUT, read and dropped one by one; false on a broken exchange.
bool drain_copy_rows(PGconn* connection) {
    for (;;) {
        char* line = nullptr;
        const int length = PQgetCopyData(connection, &line, 0);
        if (line != nullptr) PQfreemem(line);
        if (length == -1) return true;
        if (length < 0) return false;
    }
}

}  // namespace

bool opens_copy(const pg_result* result) {
    if (result == nullptr) return false;
    const ExecStatusType status = PQresultStatus(result);
    return status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH;
}

PgResult<driver::QueryResult> end_unasked_copy(pg_conn* connection, const pg_result* result) {
    bool wanted_data = false;
    std::optional<std::uint64_t> rows;
    OwnedResult failure;
    // A query of several statements may open one exchange after another: each is ended.
    ExecStatusType status = PQresultStatus(result);
    for (;;) {
        if (status == PGRES_COPY_IN || status == PGRES_COPY_BOTH) {
            wanted_data = true;
            if (PQputCopyEnd(connection, kNoCopyData) != 1) break;
        }
        if (status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
            if (!drain_copy_rows(connection)) break;
        }
        PGresult* next = PQgetResult(connection);
        if (next == nullptr) break;
        OwnedResult answer(next);
        status = PQresultStatus(next);
        // The refusal sent ends COPY IN with an error of its own; any other is the statement's.
        if (status == PGRES_FATAL_ERROR && !failure && !wanted_data) failure = std::move(answer);
        // The count of a COPY TO STDOUT's tag is of rows, where the stream may add a header.
        if (status == PGRES_COMMAND_OK && !rows) rows = affected_count(next);
        if (status == PGRES_PIPELINE_SYNC) break;
    }
    if (PQstatus(connection) != CONNECTION_OK)
        return std::unexpected(driver::DbError::session_lost("Connection to the server was lost"));
    if (wanted_data) return std::unexpected(driver::DbError::unsupported(kNoCopyData));
    if (failure) return std::unexpected(map_error(failure.get(), connection));
    if (!rows) return std::unexpected(map_error(nullptr, connection));
    // The stream is text in the format the COPY chose (text, CSV or binary), without column
    // types: shown as a grid it would misread values, where the same query as a SELECT is exact.
    auto done = driver::QueryResult::of_affected(rows);
    done.messages.push_back(fmt::format(
        "COPY TO STDOUT ran and sent its rows ({}), which Velmo does not show: run the query as a "
        "SELECT to see them, or write them to a file with Export",
        *rows));
    return done;
}

}  // namespace velmo::db::postgres
