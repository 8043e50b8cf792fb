/*
 * Reads a statement through a server-side cursor: DECLARE with the bound parameters, then FETCH in
 * a loop until a batch comes back short. Each libpq result is turned into a ResultSet by batch_of
 * and released before the callback sees the rows. Column names and types are worked out once, from
 * the first fetch, and reused for later batches. Any libpq failure ends the stream with an error
 * built from the result and the connection.
 */
#include "db/driver/postgres_row_stream.h"

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/driver/postgres_text_values.h"

namespace velmo::db::driver {

namespace {

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

constexpr PostgresOid kByteaOid = 17;

// Shared by all streams of the process and incremented atomically, so two streams never get the
// same cursor name, even on one connection.
std::atomic<std::uint64_t> cursor_counter{0};

// Parameters in libpq's arrays: bytes travel in binary as bytea, the rest as text for the
// server to read by context.
struct BoundParams {
    // Owns the characters that `values` points into, so this object must outlive the PQexecParams
    // call.
    std::vector<std::optional<std::string>> texts;
    std::vector<PostgresOid> types;
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;

    explicit BoundParams(const std::vector<CellValue>& params) {
        texts.reserve(params.size());
        for (const CellValue& param : params) {
            if (param.kind() == CellKind::Bytes) {
                texts.emplace_back(std::string(param.payload()));
                types.push_back(kByteaOid);
                formats.push_back(1);
            } else {
                texts.push_back(postgres_param_text(param));
                // Type 0 leaves the parameter's type for the server to infer.
                types.push_back(0);
                formats.push_back(0);
            }
        }
        // Pointers are taken only after `texts` is complete: if the vector grew, its strings would
        // move, and short ones keep their characters inside the string object. A null pointer is
        // how libpq is told of an SQL NULL; an empty string still gives a non-null one.
        for (const auto& text : texts) {
            values.push_back(text ? text->data() : nullptr);
            lengths.push_back(text ? static_cast<int>(text->size()) : 0);
        }
    }
};

// A null result counts as a failure, since libpq returns one when it could not even build a
// result. Success is COMMAND_OK for DECLARE and TUPLES_OK for FETCH and the type lookup.
bool failed(const PGresult* result) {
    if (result == nullptr) return true;
    const ExecStatusType status = PQresultStatus(result);
    return status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
}

// The cursor takes the statement as its query, which must not end in a semicolon.
std::string_view statement_body(std::string_view sql) {
    // Strips semicolons and blanks in any mix: "SELECT 1 ;\n" becomes "SELECT 1".
    while (!sql.empty() && (sql.back() == ';' || sql.back() == ' ' || sql.back() == '\n' ||
                            sql.back() == '\t' || sql.back() == '\r')) {
        sql.remove_suffix(1);
    }
    return sql;
}

std::string quoted_cursor_name(std::uint64_t number) {
    return fmt::format("\"velmo_stream_{}\"", number);
}

// Type names of the result columns as pg_type names them: built-in ones from the table, others
// looked up once per type.
std::vector<ResultColumn> describe_columns(PGconn* connection, const PGresult* result) {
    const int count = PQnfields(result);
    std::vector<ResultColumn> columns;
    columns.reserve(static_cast<std::size_t>(count));
    // Remembers lookups that found nothing too, so ten columns of one unknown type still cost a
    // single query.
    std::map<PostgresOid, std::optional<std::string>> looked_up;
    for (int i = 0; i < count; ++i) {
        const PostgresOid oid = PQftype(result, i);
        std::optional<std::string> type = postgres_builtin_type_name(oid);
        if (!type) {
            auto found = looked_up.find(oid);
            if (found == looked_up.end()) {
                const std::string oid_text = std::to_string(oid);
                const char* values[] = {oid_text.c_str()};
                // This query can run on the same connection because PQexec has already received
                // the whole FETCH result.
                Result name(PQexecParams(
                    connection, "SELECT typname::text FROM pg_catalog.pg_type WHERE oid = $1::oid",
                    1, nullptr, values, nullptr, nullptr, 0));
                std::optional<std::string> text;
                if (!failed(name.get()) && PQntuples(name.get()) == 1 &&
                    !PQgetisnull(name.get(), 0, 0)) {
                    text = PQgetvalue(name.get(), 0, 0);
                }
                found = looked_up.emplace(oid, std::move(text)).first;
            }
            type = found->second;
        }
        columns.push_back(ResultColumn{PQfname(result, i), std::move(type)});
    }
    return columns;
}

ResultSet batch_of(const std::vector<ResultColumn>& columns, const PGresult* result) {
    ResultSet batch(columns);
    const int rows = PQntuples(result);
    // Bounds the column index by both sides, so neither the libpq result nor the row is read past
    // its end.
    const int width = std::min(PQnfields(result), static_cast<int>(columns.size()));
    batch.reserve_rows(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        std::span<CellValue> row = batch.append_empty_row();
        for (int c = 0; c < width; ++c) {
            // The appended row starts out as nulls, so a null field needs no write.
            if (PQgetisnull(result, r, c)) continue;
            row[static_cast<std::size_t>(c)] = postgres_text_cell(
                PQftype(result, c),
                std::string_view(PQgetvalue(result, r, c),
                                 static_cast<std::size_t>(PQgetlength(result, r, c))));
        }
    }
    return batch;
}

}  // namespace

std::expected<std::uint64_t, DbError> stream_query_batches(pg_conn* connection,
                                                           const SqlWithParams& statement,
                                                           std::uint64_t batch_size,
                                                           const RowBatchCallback& callback) {
    // A size of 0 becomes 1; otherwise FETCH FORWARD 0 would re-read the current row instead of
    // advancing.
    const std::uint64_t effective = std::clamp<std::uint64_t>(batch_size, 1, kMaxStreamBatch);
    const std::string cursor = quoted_cursor_name(++cursor_counter);

    const BoundParams params(statement.params);
    const std::string declare =
        fmt::format("DECLARE {} NO SCROLL CURSOR FOR {}", cursor, statement_body(statement.sql));
    Result declared(PQexecParams(
        connection, declare.c_str(), static_cast<int>(params.values.size()), params.types.data(),
        params.values.data(), params.lengths.data(), params.formats.data(), 0));
    if (failed(declared.get()))
        return std::unexpected(DbError::from_postgres(declared.get(), connection));

    // The cursor is closed on every way out; in a transaction that already failed the CLOSE
    // fails too and the caller's ROLLBACK releases it.
    struct CursorCloser {
        PGconn* connection;
        const std::string& cursor;
        ~CursorCloser() { PQclear(PQexec(connection, ("CLOSE " + cursor).c_str())); }
    } closer{connection, cursor};

    const std::string fetch = fmt::format("FETCH FORWARD {} FROM {}", effective, cursor);
    std::vector<ResultColumn> columns;
    std::uint64_t total = 0;
    for (bool first = true;; first = false) {
        Result fetched(PQexec(connection, fetch.c_str()));
        if (failed(fetched.get()))
            return std::unexpected(DbError::from_postgres(fetched.get(), connection));
        const auto rows = static_cast<std::uint64_t>(PQntuples(fetched.get()));
        // Reached when the row count is a multiple of the batch size: 200 rows in batches of 100
        // need a third, empty fetch, which is not delivered. An empty first fetch goes on to the
        // callback.
        if (!first && rows == 0) return total;
        if (first) columns = describe_columns(connection, fetched.get());
        const ResultSet batch = batch_of(columns, fetched.get());
        // Frees libpq's copy before the callback runs, so the rows are not held twice. The cells
        // must therefore not point into the result.
        fetched.reset();
        // The batch on which the callback stops is not added to `total`, and the caller gets
        // Cancelled in place of a count.
        if (callback(batch)) return std::unexpected(DbError::cancelled());
        total += rows;
        // A short batch means the cursor is exhausted: 250 rows in batches of 100 arrive as 100,
        // 100 and 50, and the last saves a further fetch.
        if (rows < effective) return total;
    }
}

}  // namespace velmo::db::driver
