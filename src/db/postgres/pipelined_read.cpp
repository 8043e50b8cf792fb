#include "db/postgres/pipelined_read.h"

#include <fmt/format.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "db/driver/query_session.h"
#include "db/postgres/cursor_text.h"
#include "db/postgres/errors.h"
#include "db/postgres/pipeline_answers.h"
#include "db/postgres/row_stream.h"
#include "db/postgres/runner.h"
#include "db/postgres/written_rows.h"
#include "db/sql_split/code_reach.h"

namespace velmo::db::postgres {

namespace {

constexpr const char* kCursor = "velmo_read";

// Holds what libpq writes to a TCP connection until the whole pipeline is written, so that it
// leaves in one transmission: each sync flushes, and a server woken by the part before the
// ROLLBACK's sync answers that part before the ROLLBACK arrives, a round trip more. Let go
// before any answer is awaited, and on every way out; a socket of another kind sends as before.
class HeldSends {
  public:
    explicit HeldSends(int fd) : fd_(fd), held_(fd >= 0 && set(1)) {}
    ~HeldSends() {
        if (held_) set(0);
    }
    HeldSends(const HeldSends&) = delete;
    HeldSends& operator=(const HeldSends&) = delete;

  private:
    bool set(int on) const { return ::setsockopt(fd_, IPPROTO_TCP, TCP_CORK, &on, sizeof on) == 0; }
    int fd_;
    bool held_;
};

bool status_is(const OwnedResult& result, ExecStatusType status) {
    return result && PQresultStatus(result.get()) == status;
}

// The rows of `result`; nothing where reading them needs a look-up of their types and the
// connection, still in its pipeline, cannot ask (`in_pipeline`).
std::optional<PgResult<driver::QueryResult>> rows_of(PGconn* connection, const PGresult* result,
                                                     std::uint64_t row_limit,
                                                     driver::RowWriter* writer, bool in_pipeline) {
    value::TypeMap types;
    const std::vector<value::Oid> oids = result_oids(result);
    // Only user types (enums, domains, composites) cost a lookup, after the transaction.
    if (!types.unknown(oids).empty()) {
        if (in_pipeline) return std::nullopt;
        resolve_types(connection, types, oids);
    }
    driver::ResultSet rows(result_columns(result, types));
    const auto count = static_cast<std::uint64_t>(PQntuples(result));
    rows.truncated = count > row_limit;
    if (writer) {
        writer->start(rows.columns());
        if (auto written = write_rows(result, types, oids, std::min(count, row_limit), *writer);
            !written)
            return std::unexpected(std::move(written.error()));
        writer->end(rows.truncated);
        return driver::QueryResult::of_rows(std::move(rows));
    }
    ReadMemo memo;
    if (auto appended = append_rows(result, types, oids, rows, std::min(count, row_limit), memo);
        !appended)
        return std::unexpected(std::move(appended.error()));
    return driver::QueryResult::of_rows(std::move(rows));
}

}  // namespace

PipelinedRead run_pipelined_read(pg_conn* connection, std::string_view sql, std::uint64_t row_limit,
                                 driver::RowWriter* writer, bool catalogue_lookup,
                                 driver::RunOptions::LeadingCheck* check, CheckMemo* memo) {
    const bool cursor = cursor_statement(sql);
    const std::string statement =
        cursor ? fmt::format("DECLARE {} NO SCROLL CURSOR FOR {}", kCursor, statement_body(sql))
               : std::string(sql);
    const std::string fetch = row_limit == driver::RunOptions::kNoRowLimit
                                  ? fmt::format("FETCH ALL FROM {}", kCursor)
                                  : fmt::format("FETCH FORWARD {} FROM {}", row_limit + 1, kCursor);

    if (PQenterPipelineMode(connection) != 1)
        return {std::unexpected(map_error(nullptr, connection))};
    // What each queued item sends.
    enum class Item : std::uint8_t { Query, Rows, Prepare, Check, Unnamed };
    std::vector<std::pair<const std::string*, Item>> queue;
    const std::string begin = "BEGIN READ ONLY";
    // The look-up's many joins are estimated dear enough to be compiled, which takes the server
    // far longer than running them.
    const std::string no_compiling = "SET LOCAL jit = off";
    // The check's plan is made once: its names come as parameters, which do not change it.
    const std::string one_plan = "SET LOCAL plan_cache_mode = force_generic_plan";
    const std::string compiling = "RESET jit";
    const std::string planning = "RESET plan_cache_mode";
    const std::string rollback = "ROLLBACK";
    // The check passed on this connection with the same names under a snapshot: while it is
    // still the snapshot, no transaction has ended that could have changed what the check read,
    // and the answer stands. Where it moved, this fails and the check runs in full.
    const bool standing = check && (memo->prepared || memo->unnamed) &&
                          !memo->passed_mark.empty() && memo->passed_params == check->params;
    queue.emplace_back(&begin, Item::Query);
    if (catalogue_lookup || (check && !standing)) queue.emplace_back(&no_compiling, Item::Query);
    // Before the check is parsed: a path that puts a schema before pg_catalog would run that
    // schema's code in place of the check's. The standing ask needs none, its names qualified.
    std::size_t path_at = 0;
    if (check && !standing) {
        path_at = queue.size();
        queue.emplace_back(&sql_split::postgres_read_check_path(), Item::Query);
    }
    std::size_t check_at = 0;
    std::size_t prepare_at = 0;
    // What the check's step sends, and whether and under which name the server holds it.
    const std::string* asked = standing ? &sql_split::postgres_read_check_standing()
                               : check  ? check->text.get()
                                        : nullptr;
    bool* prepared = standing ? &memo->standing_prepared : check ? &memo->prepared : nullptr;
    std::string* name = standing ? &memo->standing_statement : check ? &memo->statement : nullptr;
    const auto ask = [&] {
        if (!*prepared && !memo->unnamed) {
            if (memo->statement.empty()) {
                std::random_device random;
                memo->statement = fmt::format("{}_{:08x}{:08x}", check->name, random(), random());
                memo->standing_statement = memo->statement + "_standing";
            }
            prepare_at = queue.size();
            queue.emplace_back(asked, Item::Prepare);
        }
        check_at = queue.size();
        if (memo->unnamed)
            queue.emplace_back(asked, Item::Unnamed);
        else
            queue.emplace_back(name, Item::Check);
        check->parses += static_cast<int>(prepare_at != 0 || memo->unnamed);
    };
    if (standing) {
        ask();
    } else if (check) {
        queue.emplace_back(&one_plan, Item::Query);
        ask();
        queue.emplace_back(&planning, Item::Query);
        if (!catalogue_lookup) queue.emplace_back(&compiling, Item::Query);
    }
    queue.emplace_back(&statement, Item::Rows);
    if (cursor) queue.emplace_back(&fetch, Item::Rows);
    const std::size_t rows_at = queue.size() - 1;
    queue.emplace_back(&rollback, Item::Query);
    std::vector<const char*> values;
    if (standing)
        values.push_back(memo->passed_mark.c_str());
    else if (check)
        for (const auto& param : check->params) values.push_back(param.c_str());
    const auto send_item = [&](const std::string& text, Item item) {
        switch (item) {
            case Item::Query:
            case Item::Rows:
                return send(connection, text, item == Item::Rows ? 1 : 0);
            case Item::Prepare:
                return PQsendPrepare(connection, name->c_str(), text.c_str(), 0, nullptr) == 1;
            case Item::Check:
                return PQsendQueryPrepared(connection, text.c_str(),
                                           static_cast<int>(values.size()), values.data(), nullptr,
                                           nullptr, 0) == 1;
            case Item::Unnamed:
                return PQsendQueryParams(connection, text.c_str(), static_cast<int>(values.size()),
                                         nullptr, values.data(), nullptr, nullptr, 0) == 1;
        }
        return false;
    };
    // A sync before the ROLLBACK: the server reports a client encoding the statement's function
    // moved only there, and the rollback would put it back unreported. None between the check and
    // the statement: the server skips what follows a failure up to the next sync.
    bool sent = true;
    {
        HeldSends held(PQsocket(connection));
        for (const auto& [text, item] : queue) {
            if (text == &rollback) sent = sent && PQpipelineSync(connection) == 1;
            sent = sent && send_item(*text, item);
        }
        sent = sent && PQpipelineSync(connection) == 1;
    }

    Answers answers{std::vector<OwnedResult>(queue.size())};
    std::optional<std::string> moved;
    const auto rows_came_clean = [&] {
        const PGresult* rows = answers.results[rows_at].get();
        return !moved && PQnfields(rows) > 0 &&
               std::none_of(answers.results.begin(),
                            answers.results.begin() + static_cast<std::ptrdiff_t>(rows_at) + 1,
                            failed);
    };
    // Read while the ROLLBACK's answer is on its way, rather than after waiting for it. Whatever
    // that answer is, the rows stand or the whole read fails as before; a writer starts afresh.
    std::optional<PgResult<driver::QueryResult>> read_rows;
    if (sent && receive(connection, 0, queue.size() - 1, answers)) {
        moved = moved_encoding(connection);
        if (rows_came_clean())
            read_rows =
                rows_of(connection, answers.results[rows_at].get(), row_limit, writer, true);
        receive(connection, queue.size() - 1, queue.size(), answers);
    }
    // A pipeline that could not be closed leaves the connection unusable for anything else. One
    // whose connection broke while it was written holds nothing open: the server ends the
    // transaction with the connection, and the session is lost as on any other broken read.
    const bool closed = PQexitPipelineMode(connection) == 1;
    if (!sent || !closed || answers.count < queue.size())
        return {std::unexpected(map_error(nullptr, connection)),
                !closed && PQstatus(connection) == CONNECTION_OK};

    if (prepare_at != 0 && !failed(answers.results[prepare_at])) *prepared = true;
    if (!standing && check_at != 0 && status_is(answers.results[check_at], PGRES_TUPLES_OK) &&
        PQntuples(answers.results[check_at].get()) == 1) {
        memo->passed_params = check->params;
        memo->passed_mark = PQgetvalue(answers.results[check_at].get(), 0, 0);
    }
    // The first failure is the answer; the queries after it were skipped by the server.
    const OwnedResult& rows = answers.results[rows_at];
    std::optional<driver::DbError> failure;
    bool stale = false;
    for (std::size_t step = 0; step <= rows_at; ++step) {
        if (failed(answers.results[step])) {
            const PGresult* result = answers.results[step].get();
            failure = map_error(result, connection);
            const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
            const std::string_view code = state ? state : "";
            if (step == check_at && standing && code == "22P02") {
                memo->passed_mark.clear();
                stale = true;
            } else if ((step == prepare_at && prepare_at != 0 && code == "42P05") ||
                       (step == check_at && check_at != 0 && code == "26000")) {
                // The server session holds a statement of that name we did not prepare, or lost
                // ours (a pooler between): no named statement is trusted on it again.
                memo->prepared = false;
                memo->standing_prepared = false;
                memo->unnamed = true;
                memo->passed_mark.clear();
                stale = true;
            } else if ((step == check_at && check_at != 0 && code == "22P02") ||
                       (step == path_at && path_at != 0 && code == "22P02")) {
                // Any other failure of the check is its own error: the statement did not run.
                const char* message = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
                if (auto found = sql_split::postgres_read_check_found(message ? message : "")) {
                    check->refused = true;
                    check->found = std::move(*found);
                }
            }
            break;
        }
    }
    // A failure aborted the transaction before its ROLLBACK: end it now.
    const bool left_open =
        transaction_open(connection) && !run_simple(connection, "ROLLBACK").has_value();
    if (failure) return {std::unexpected(std::move(*failure)), left_open, stale};
    if (moved) return {std::unexpected(encoding_refusal(*moved, kRowsRefused)), left_open};
    if (PQnfields(rows.get()) == 0) return {driver::QueryResult::of_affected(0), left_open};
    if (!read_rows) read_rows = rows_of(connection, rows.get(), row_limit, writer, false);
    // Out of the pipeline the types can always be looked up, so there are rows.
    if (!read_rows)
        return {std::unexpected(driver::DbError::query("the rows could not be read")), left_open};
    return {std::move(*read_rows), left_open};
}

}  // namespace velmo::db::postgres
