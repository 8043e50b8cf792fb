#include "db/postgres/row_stream.h"

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "db/postgres/cursor_text.h"
#include "db/postgres/errors.h"

namespace velmo::db::postgres {

namespace {

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

std::atomic<std::uint64_t> cursor_counter{0};

// Parameters in libpq's arrays, every one in the text format for the server to read by context.
struct BoundParams {
    std::vector<std::optional<std::string>> texts;
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;

    BoundParams(const std::vector<CellValue>& params, const PostgresStreamCodec& codec) {
        texts.reserve(params.size());
        for (const CellValue& param : params) texts.push_back(codec.param_text(param));
        for (const auto& text : texts) {
            values.push_back(text ? text->data() : nullptr);
            lengths.push_back(text ? static_cast<int>(text->size()) : 0);
            formats.push_back(0);
        }
    }
};

bool failed(const PGresult* result) {
    if (result == nullptr) return true;
    const ExecStatusType status = PQresultStatus(result);
    return status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
}

std::string quoted_cursor_name(std::uint64_t number) {
    return fmt::format("\"velmo_stream_{}\"", number);
}

// Waits for the answer of the query in flight and the end of its results.
Result take_answer(PGconn* connection) {
    Result answer(PQgetResult(connection));
    while (PGresult* extra = PQgetResult(connection)) PQclear(extra);
    return answer;
}

}  // namespace

DbError decode_failure(int column, std::string message) {
    driver::PostgresError error;
    error.client_message = fmt::format("error deserializing column {}", column);
    error.sources.push_back(std::move(message));
    return DbError::postgres(std::move(error));
}

std::expected<std::uint64_t, DbError> stream_query_batches(pg_conn* connection,
                                                           const SqlWithParams& statement,
                                                           std::uint64_t batch_size,
                                                           const PostgresStreamCodec& codec,
                                                           const RowBatchCallback& callback) {
    const std::uint64_t effective = std::clamp<std::uint64_t>(batch_size, 1, kMaxStreamBatch);
    const std::string cursor = quoted_cursor_name(++cursor_counter);

    const BoundParams params(statement.params, codec);
    if (std::ranges::any_of(params.texts, holds_nul))
        return std::unexpected(nul_parameter_refused());
    const std::string declare =
        fmt::format("DECLARE {} NO SCROLL CURSOR FOR {}", cursor, statement_body(statement.sql));
    Result declared(
        PQexecParams(connection, declare.c_str(), static_cast<int>(params.values.size()), nullptr,
                     params.values.data(), params.lengths.data(), params.formats.data(), 0));
    if (failed(declared.get())) return std::unexpected(map_error(declared.get(), connection));

    // The cursor is closed on every way out; in a transaction that already failed the CLOSE
    // fails too and the caller's ROLLBACK releases it.
    struct CursorCloser {
        PGconn* connection;
        const std::string& cursor;
        ~CursorCloser() { PQclear(PQexec(connection, ("CLOSE " + cursor).c_str())); }
    } closer{connection, cursor};

    // A fetch still in flight on the way out is awaited, so the CLOSE finds the connection idle.
    bool in_flight = false;
    struct Drain {
        PGconn* connection;
        bool& in_flight;
        ~Drain() {
            if (in_flight) take_answer(connection);
        }
    } drain{connection, in_flight};
    const std::string fetch = fmt::format("FETCH FORWARD {} FROM {}", effective, cursor);
    const auto ask = [&] {
        in_flight = PQsendQueryParams(connection, fetch.c_str(), 0, nullptr, nullptr, nullptr,
                                      nullptr, 1) == 1;
        return in_flight;
    };
    if (!ask()) return std::unexpected(map_error(nullptr, connection));

    std::vector<ResultColumn> columns;
    std::uint64_t total = 0;
    for (bool first = true;; first = false) {
        Result fetched = take_answer(connection);
        in_flight = false;
        if (failed(fetched.get())) return std::unexpected(map_error(fetched.get(), connection));
        if (auto moved = encoding_moved(connection)) return std::unexpected(std::move(*moved));
        const auto rows = static_cast<std::uint64_t>(PQntuples(fetched.get()));
        if (!first && rows == 0) return total;
        // The columns may look types up on the connection, before the next fetch is sent.
        if (first) columns = codec.columns(fetched.get());
        // A full batch may have more behind it: the server reads it while this one is written.
        // The first is handed over before the next is asked for, so a stop at once asks no more.
        const bool full = rows == effective;
        if (full && !first && !ask()) return std::unexpected(map_error(nullptr, connection));
        ResultSet batch(columns);
        batch.reserve_rows(static_cast<std::size_t>(rows));
        auto appended = codec.append(fetched.get(), batch);
        fetched.reset();
        if (!appended) return std::unexpected(std::move(appended.error()));
        if (callback(batch)) return std::unexpected(DbError::cancelled());
        total += rows;
        if (!full) return total;
        if (first && !ask()) return std::unexpected(map_error(nullptr, connection));
    }
}

}  // namespace velmo::db::postgres
