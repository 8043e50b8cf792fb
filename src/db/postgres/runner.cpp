#include "db/postgres/runner.h"

#include <fmt/format.h>
#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <limits>
#include <string>
#include <string_view>

#include "db/driver/query_session.h"
#include "db/driver/sql_dialect.h"
#include "db/postgres/cursor_text.h"
#include "db/postgres/errors.h"
#include "db/postgres/pipeline_answers.h"
#include "db/postgres/unasked_copy.h"
#include "db/postgres/value_oids.h"
#include "db/sql_split/keyword_match.h"
#include "db/sql_split/lexer.h"

namespace velmo::db::postgres {

namespace {

constexpr value::Oid kTextOid = 25;
constexpr std::uint64_t kFetchChunk = 16384;
constexpr const char* kCursor = "velmo_rows";

// The driver's own step inside the user's transaction: rolled back to the savepoint on failure.
// A savepoint left behind in a transaction the user's statement aborted must not stand in for
// one of the user's, so each is named once, quoted with a space no user's name is likely to hold.
class Savepoint {
  public:
    Savepoint(PGconn* connection, bool enabled, std::string_view step)
        : connection_(connection), enabled_(enabled) {
        if (enabled_) name_ = fresh_name(step);
        start();
    }
    // Named only: the caller sends the SAVEPOINT, in a pipeline, and says when it was taken.
    struct Queued {};
    Savepoint(PGconn* connection, std::string_view step, Queued)
        : connection_(connection), name_(fresh_name(step)), enabled_(true) {}
    const std::string& name() const { return name_; }
    void taken() { active_ = true; }
    void released() { active_ = false; }
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;
    void start() {
        if (enabled_ && !active_)
            active_ = run_simple(connection_, fmt::format("SAVEPOINT {}", name_)).has_value();
    }
    void release() {
        if (!active_) return;
        (void)run_simple(connection_, fmt::format("RELEASE SAVEPOINT {}", name_));
        active_ = false;
    }
    // The user's own statement failed inside the step: the transaction stays as the server
    // left it (aborted), as it would be without the driver's savepoint.
    void keep_failure() { active_ = false; }
    void rollback() {
        if (!active_) return;
        (void)run_simple(connection_, fmt::format("ROLLBACK TO SAVEPOINT {}", name_));
        release();
    }
    ~Savepoint() { rollback(); }
    // Ends the step: back to the savepoint when the step failed the transaction, else released.
    // False when the user's transaction is left aborted all the same.
    bool finish() {
        if (!enabled_) return true;
        if (PQtransactionStatus(connection_) == PQTRANS_INERROR) {
            rollback();
        } else {
            release();
        }
        return PQtransactionStatus(connection_) == PQTRANS_INTRANS;
    }

  private:
    static std::string fresh_name(std::string_view step) {
        static std::atomic<std::uint64_t> taken{0};
        return fmt::format("\"velmo {} {}\"", step, ++taken);
    }
    PGconn* connection_;
    std::string name_;
    bool enabled_;
    bool active_ = false;
};

bool succeeded(const PGresult* result, ExecStatusType expected) {
    return result != nullptr && PQresultStatus(result) == expected;
}

// The parameter a 42P18 message names ("... of parameter $2"), from 0; none when the message
// names none in range.
std::optional<std::size_t> untyped_parameter(const char* message, int params) {
    if (message == nullptr) return std::nullopt;
    const std::string_view text(message);
    const std::size_t dollar = text.rfind('$');
    if (dollar == std::string_view::npos) return std::nullopt;
    int number = 0;
    const char* begin = text.data() + dollar + 1;
    const auto [end, error] = std::from_chars(begin, text.data() + text.size(), number);
    if (error != std::errc{} || end == begin || number < 1 || number > params) return std::nullopt;
    return static_cast<std::size_t>(number - 1);
}

PgResult<OwnedResult> prepare(PGconn* connection, std::string_view sql, int params,
                              bool in_transaction) {
    const std::string text(sql);
    Savepoint guard(connection, in_transaction, "prepare");
    std::vector<Oid> types;
    OwnedResult prepared(PQprepare(connection, "", text.c_str(), params, nullptr));
    // Each parameter the server could not type is read as text, one at a time: the others keep
    // the types the statement gives them.
    for (int tries = 0; tries < params && !succeeded(prepared.get(), PGRES_COMMAND_OK); ++tries) {
        const char* state = PQresultErrorField(prepared.get(), PG_DIAG_SQLSTATE);
        if (state == nullptr || std::string_view(state) != "42P18") break;
        types.resize(static_cast<std::size_t>(params), 0);
        const auto untyped =
            untyped_parameter(PQresultErrorField(prepared.get(), PG_DIAG_MESSAGE_PRIMARY), params);
        if (untyped) {
            if (types[*untyped] != 0) break;
            types[*untyped] = kTextOid;
        } else {
            for (Oid& type : types)
                if (type == 0) type = kTextOid;
        }
        guard.rollback();
        guard.start();
        prepared.reset(PQprepare(connection, "", text.c_str(), params, types.data()));
    }
    if (!succeeded(prepared.get(), PGRES_COMMAND_OK)) {
        auto error = map_error(prepared.get(), connection);
        guard.rollback();
        return std::unexpected(std::move(error));
    }
    if (in_transaction) {
        // RELEASE is a simple query, which drops the unnamed statement: prepare it once more,
        // now known to succeed.
        guard.release();
        prepared.reset(PQprepare(connection, "", text.c_str(), params,
                                 types.empty() ? nullptr : types.data()));
        if (!succeeded(prepared.get(), PGRES_COMMAND_OK))
            return std::unexpected(map_error(prepared.get(), connection));
    }
    OwnedResult described(PQdescribePrepared(connection, ""));
    if (!succeeded(described.get(), PGRES_COMMAND_OK))
        return std::unexpected(map_error(described.get(), connection));
    return described;
}

// The user types among `oids` looked up; in the user's transaction under a savepoint.
PgResult<void> look_up_types(PGconn* connection, bool guarded, value::TypeMap& types,
                             const std::vector<value::Oid>& oids) {
    if (types.unknown(oids).empty()) return {};
    Savepoint guard(connection, guarded, "lookup");
    resolve_types(connection, types, oids);
    if (!guard.finish()) return std::unexpected(map_error(nullptr, connection));
    return {};
}

PgResult<void> look_up_origins(PGconn* connection, bool guarded, driver::ResultSet& rows,
                               const std::vector<SourceColumn>& sources) {
    Savepoint guard(connection, guarded, "velmo_lookup");
    rows.origins = result_column_origins(connection, sources);
    if (!guard.finish()) return std::unexpected(map_error(nullptr, connection));
    return {};
}

struct Fetcher {
    const value::TypeMap& types;
    const std::vector<value::Oid>& oids;
    driver::ResultSet& rows;
    std::uint64_t wanted;  // row limit + 1, or no limit
    std::uint64_t fetched = 0;
    ReadMemo memo{};

    // Keeps the first `row_limit` rows, counts every fetched row.
    PgResult<void> take(const PGresult* result, std::uint64_t row_limit) {
        const auto count = static_cast<std::uint64_t>(PQntuples(result));
        const std::uint64_t keep =
            fetched >= row_limit ? 0 : std::min<std::uint64_t>(count, row_limit - fetched);
        fetched += count;
        return append_rows(result, types, oids, rows, keep, memo);
    }
};

// A statement's rows, all in its answer: the first `row_limit` kept, and where each column comes
// from looked up.
PgResult<driver::QueryResult> all_rows(PGconn* connection, const PGresult* answer,
                                       const value::TypeMap& types,
                                       const std::vector<value::Oid>& oids,
                                       const std::vector<SourceColumn>& sources,
                                       std::uint64_t row_limit, bool guarded) {
    driver::ResultSet rows(result_columns(answer, types));
    const std::uint64_t wanted =
        row_limit == driver::RunOptions::kNoRowLimit ? row_limit : row_limit + 1;
    Fetcher fetcher{types, oids, rows, wanted};
    if (auto taken = fetcher.take(answer, row_limit); !taken)
        return std::unexpected(std::move(taken.error()));
    rows.truncated = fetcher.fetched > row_limit;
    if (auto looked_up = look_up_origins(connection, guarded, rows, sources); !looked_up)
        return std::unexpected(std::move(looked_up.error()));
    return driver::QueryResult::of_rows(std::move(rows));
}

// Reads through the cursor; false in `declared` when the server would not declare it.
PgResult<void> fetch_with_cursor(PGconn* connection, std::string_view sql, const BoundParams& bound,
                                 const PGresult* described, Fetcher& fetcher,
                                 std::uint64_t row_limit, bool* declared) {
    std::vector<Oid> types;
    types.reserve(static_cast<std::size_t>(PQnparams(described)));
    for (int i = 0; i < PQnparams(described); ++i) types.push_back(PQparamtype(described, i));
    const std::string declare =
        fmt::format("DECLARE {} NO SCROLL CURSOR FOR {}", kCursor, statement_body(sql));
    OwnedResult opened(PQexecParams(connection, declare.c_str(), bound.count(), types.data(),
                                    bound.values(), bound.lengths(), bound.formats(), 0));
    if (!succeeded(opened.get(), PGRES_COMMAND_OK)) {
        *declared = false;
        return std::unexpected(map_error(opened.get(), connection));
    }
    *declared = true;
    // Small FETCHes, the next one sent before the rows of the current one are decoded: a batch
    // fits the socket's buffer, so the server produces the next one while the client converts,
    // and libpq's copy of a batch stays in the cache.
    auto send_fetch = [&](std::uint64_t chunk) {
        const std::string fetch = fmt::format("FETCH FORWARD {} FROM {}", chunk, kCursor);
        return PQsendQueryParams(connection, fetch.c_str(), 0, nullptr, nullptr, nullptr, nullptr,
                                 1) == 1;
    };
    auto receive = [&]() {
        OwnedResult last;
        while (PGresult* next = PQgetResult(connection)) last.reset(next);
        return last;
    };
    std::uint64_t chunk = std::min(kFetchChunk, fetcher.wanted);
    if (!send_fetch(chunk)) return std::unexpected(map_error(nullptr, connection));
    while (true) {
        OwnedResult batch = receive();
        if (!succeeded(batch.get(), PGRES_TUPLES_OK))
            return std::unexpected(map_error(batch.get(), connection));
        const auto count = static_cast<std::uint64_t>(PQntuples(batch.get()));
        const std::uint64_t after = fetcher.fetched + count;
        const bool more = count == chunk && after < fetcher.wanted;
        std::uint64_t next_chunk = 0;
        if (more) {
            next_chunk = std::min(kFetchChunk, fetcher.wanted - after);
            if (!send_fetch(next_chunk)) return std::unexpected(map_error(nullptr, connection));
        }
        auto taken = fetcher.take(batch.get(), row_limit);
        if (!taken) {
            if (more) (void)receive();
            return taken;
        }
        if (!more) break;
        chunk = next_chunk;
    }
    return run_simple(connection, fmt::format("CLOSE {}", kCursor));
}

// A COMMIT (or END, or PREPARE TRANSACTION) of a failed transaction: the server answers
// "ROLLBACK" and nothing is committed or prepared. With no transaction open a PREPARE is answered
// "ROLLBACK" too, with the server's warning, and nothing had failed: that stays a success.
std::optional<driver::DbError> ended_by_rollback(std::string_view sql, const PGresult* result,
                                                 bool had_failed) {
    if (!had_failed || std::string_view(PQcmdStatus(const_cast<PGresult*>(result))) != "ROLLBACK")
        return std::nullopt;
    const auto words = sql_split::leading_words(driver::kDialectPostgres, sql, 2);
    if (words.empty()) return std::nullopt;
    std::string text;
    if (sql_split::is_any_keyword(words.front().text, {"COMMIT", "END"}))
        text = "the transaction had failed, so COMMIT rolled it back: nothing was committed";
    else if (words.size() > 1 && sql_split::is_keyword(words[0].text, "PREPARE") &&
             sql_split::is_keyword(words[1].text, "TRANSACTION"))
        text =
            "the transaction had failed, so PREPARE TRANSACTION rolled it back: nothing was "
            "prepared";
    else
        return std::nullopt;
    driver::PostgresError error;
    error.report =
        driver::PostgresError::ServerReport{"25P02", std::move(text), std::nullopt, std::nullopt};
    return driver::DbError::postgres(std::move(error));
}

// Ends the copy exchange a user's COPY opened. Its rows sent, the COPY is done and its work
// stays (a COPY of a data-modifying query has committed it outside a transaction); our refusal
// to send rows is undone by the savepoint; the server's own failure leaves the transaction as
// the server left it.
PgResult<driver::QueryResult> end_copy(PGconn* connection, const PGresult* opened,
                                       std::optional<Savepoint>& guard) {
    auto ended = end_unasked_copy(connection, opened);
    if (guard) {
        if (ended)
            guard->release();
        else if (!ended.error().is_unsupported() &&
                 PQtransactionStatus(connection) == PQTRANS_INERROR)
            guard->keep_failure();
    }
    return ended;
}

// An EXPLAIN goes as one simple query: through the extended protocol PostgreSQL takes a quarter
// more time over a plan of a thousand nodes (measured; most likely its plan cache's copies of the
// analysed tree). Text with no ';' is one statement to the server in any client encoding, so no
// more runs than a prepare would take. Outside a transaction only: inside one, the prepare's
// savepoint keeps a statement the server cannot read from aborting the user's. Not on CockroachDB,
// whose plan columns are not known to be text alone: a refusal after an EXPLAIN ANALYZE had run
// would report as failed a write that was committed.
bool simple_explain(pg_conn* connection, std::string_view sql, std::size_t params) {
    if (params != 0 || PQtransactionStatus(connection) != PQTRANS_IDLE ||
        PQparameterStatus(connection, "crdb_version") != nullptr ||
        sql.find(';') != std::string_view::npos)
        return false;
    const auto words = sql_split::leading_words(driver::kDialectPostgres, sql, 1);
    return !words.empty() && sql_split::is_keyword(words.front().text, "EXPLAIN");
}

// A plan's columns are text, json or xml, whose text form is the bytes the binary one holds.
PgResult<driver::QueryResult> run_simple_explain(pg_conn* connection, std::string_view sql,
                                                 std::uint64_t row_limit) {
    OwnedResult ran(PQexec(connection, std::string(sql).c_str()));
    if (succeeded(ran.get(), PGRES_COMMAND_OK) && PQnfields(ran.get()) == 0)
        return driver::QueryResult::of_affected(affected_count(ran.get()));
    if (!succeeded(ran.get(), PGRES_TUPLES_OK))
        return std::unexpected(map_error(ran.get(), connection));
    value::TypeMap types;
    std::vector<value::Oid> oids;
    std::vector<SourceColumn> sources;
    for (int c = 0; c < PQnfields(ran.get()); ++c) {
        const value::Oid oid = PQftype(ran.get(), c);
        if (oid != value::kText && oid != value::kJson && oid != value::kXml)
            return std::unexpected(driver::DbError::query(
                fmt::format("The plan's column {} came in a type Velmo cannot read as text "
                            "(OID {})",
                            PQfname(ran.get(), c), oid)));
        oids.push_back(oid);
        sources.push_back({PQftable(ran.get(), c), PQftablecol(ran.get(), c)});
    }
    return all_rows(connection, ran.get(), types, oids, sources, row_limit, false);
}

// Nothing of the statement needs to be known before it runs: no parameter to type, no cursor
// to read its rows through (all are read), no copy exchange to end. It goes out in one exchange.
bool one_exchange(std::string_view sql, std::size_t params) {
    return params == 0 && !copy_statement(sql) && !cursor_statement(sql);
}

// In the user's transaction: the driver's savepoint, the statement parsed under it, the savepoint
// released and the statement run, as one pipeline. The server skips what follows a failure up to
// the sync, so a statement it cannot read never runs and the transaction goes back to the
// savepoint; one it can runs after the release, as the user's own (its SAVEPOINT nests nowhere).
PgResult<OwnedResult> run_checked(PGconn* connection, const std::string& text) {
    Savepoint guard(connection, "prepare", Savepoint::Queued{});
    const std::string take = fmt::format("SAVEPOINT {}", guard.name());
    const std::string release = fmt::format("RELEASE SAVEPOINT {}", guard.name());
    if (PQenterPipelineMode(connection) != 1)
        return std::unexpected(map_error(nullptr, connection));
    const bool sent = send(connection, take, 0) &&
                      PQsendPrepare(connection, "", text.c_str(), 0, nullptr) == 1 &&
                      send(connection, release, 0) && send(connection, text, 1) &&
                      PQpipelineSync(connection) == 1;
    Answers answers{std::vector<OwnedResult>(4)};
    const bool read = sent && receive(connection, 0, answers.results.size(), answers);
    if (PQexitPipelineMode(connection) != 1 || !read)
        return std::unexpected(map_error(nullptr, connection));
    if (failed(answers.results[0]))
        return std::unexpected(map_error(answers.results[0].get(), connection));
    guard.taken();
    for (std::size_t step : {1, 2}) {
        if (failed(answers.results[step])) {
            auto error = map_error(answers.results[step].get(), connection);
            guard.rollback();
            return std::unexpected(std::move(error));
        }
    }
    guard.released();
    return std::move(answers.results[3]);
}

PgResult<driver::QueryResult> run_in_one_exchange(PGconn* connection, std::string_view sql,
                                                  bool guarded, bool had_failed,
                                                  std::uint64_t row_limit) {
    const std::string text(sql);
    OwnedResult ran;
    if (guarded) {
        auto checked = run_checked(connection, text);
        if (!checked) return std::unexpected(std::move(checked.error()));
        ran = std::move(*checked);
    } else {
        ran.reset(PQexecParams(connection, text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1));
    }
    // Should a statement open a copy exchange all the same, it is ended as on the prepared path.
    if (opens_copy(ran.get())) {
        std::optional<Savepoint> no_guard;
        return end_copy(connection, ran.get(), no_guard);
    }
    const ExecStatusType status = ran ? PQresultStatus(ran.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_EMPTY_QUERY)
        return std::unexpected(map_error(ran.get(), connection));
    if (PQnfields(ran.get()) == 0) {
        if (auto rolled_back = ended_by_rollback(sql, ran.get(), had_failed))
            return std::unexpected(std::move(*rolled_back));
        return driver::QueryResult::of_affected(affected_count(ran.get()));
    }
    value::TypeMap types;
    const std::vector<value::Oid> oids = result_oids(ran.get());
    std::vector<SourceColumn> sources;
    sources.reserve(oids.size());
    for (int c = 0; c < PQnfields(ran.get()); ++c)
        sources.push_back({PQftable(ran.get(), c), PQftablecol(ran.get(), c)});
    if (auto looked_up = look_up_types(connection, guarded, types, oids); !looked_up)
        return std::unexpected(std::move(looked_up.error()));
    return all_rows(connection, ran.get(), types, oids, sources, row_limit, guarded);
}

}  // namespace

bool transaction_open(const pg_conn* connection) {
    const PGTransactionStatusType status = PQtransactionStatus(connection);
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

bool copy_statement(std::string_view sql) {
    const auto words = sql_split::leading_words(driver::kDialectPostgres, sql, 1);
    return !words.empty() && sql_split::is_keyword(words.front().text, "COPY");
}

bool cursor_statement(std::string_view sql) {
    const auto words = sql_split::leading_words(driver::kDialectPostgres, sql, 1);
    if (words.empty()) return false;
    return sql_split::is_any_keyword(words.front().text, {"SELECT", "VALUES", "TABLE", "WITH"});
}

PgResult<driver::QueryResult> run_statement(pg_conn* connection, std::string_view sql,
                                            const std::vector<driver::CellValue>& params,
                                            std::uint64_t row_limit) {
    if (simple_explain(connection, sql, params.size()))
        return run_simple_explain(connection, sql, row_limit);
    const bool in_transaction = transaction_open(connection);
    const bool had_failed = PQtransactionStatus(connection) == PQTRANS_INERROR;
    // In a failed transaction every statement fails with the server's own error; no savepoints.
    const bool guarded = PQtransactionStatus(connection) == PQTRANS_INTRANS;
    if (one_exchange(sql, params.size()))
        return run_in_one_exchange(connection, sql, guarded, had_failed, row_limit);
    // A COPY that wants data from the client is ended with an error, which would abort the
    // user's transaction for a refusal of ours: the savepoint takes the transaction back. A COPY
    // whose rows were sent has run, and the savepoint is released.
    // Taken before the prepare, since a SAVEPOINT drops the unnamed prepared statement.
    std::optional<Savepoint> copy_guard;
    if (guarded && copy_statement(sql)) copy_guard.emplace(connection, true, "copy");
    auto described = prepare(connection, sql, static_cast<int>(params.size()), guarded);
    if (!described) return std::unexpected(std::move(described.error()));
    const PGresult* description = described->get();
    const BoundParams bound(params);
    if (bound.holds_nul()) return std::unexpected(nul_parameter_refused());

    if (PQnfields(description) == 0) {
        OwnedResult ran(PQexecPrepared(connection, "", bound.count(), bound.values(),
                                       bound.lengths(), bound.formats(), 1));
        if (opens_copy(ran.get())) return end_copy(connection, ran.get(), copy_guard);
        const ExecStatusType status = ran ? PQresultStatus(ran.get()) : PGRES_FATAL_ERROR;
        if (copy_guard) {
            if (PQtransactionStatus(connection) == PQTRANS_INERROR) {
                copy_guard->keep_failure();
            } else {
                copy_guard->release();
            }
        }
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_EMPTY_QUERY)
            return std::unexpected(map_error(ran.get(), connection));
        if (auto rolled_back = ended_by_rollback(sql, ran.get(), had_failed))
            return std::unexpected(std::move(*rolled_back));
        return driver::QueryResult::of_affected(affected_count(ran.get()));
    }

    value::TypeMap types;
    std::vector<value::Oid> oids;
    std::vector<SourceColumn> sources;
    for (int c = 0; c < PQnfields(description); ++c) {
        oids.push_back(PQftype(description, c));
        sources.push_back({PQftable(description, c), PQftablecol(description, c)});
    }
    // The unnamed statement stays prepared until another statement is sent.
    bool still_prepared = types.unknown(oids).empty();
    if (auto looked_up = look_up_types(connection, guarded, types, oids); !looked_up)
        return std::unexpected(std::move(looked_up.error()));

    driver::ResultSet rows(result_columns(description, types));
    const std::uint64_t wanted =
        row_limit == driver::RunOptions::kNoRowLimit ? row_limit : row_limit + 1;
    Fetcher fetcher{types, oids, rows, wanted};

    bool read = false;
    if (cursor_statement(sql)) {
        still_prepared = false;
        const bool own_transaction = !in_transaction;
        if (own_transaction) {
            if (auto begun = run_simple(connection, "BEGIN"); !begun)
                return std::unexpected(std::move(begun.error()));
        }
        Savepoint guard(connection, guarded, "cursor");
        bool declared = false;
        auto fetched =
            fetch_with_cursor(connection, sql, bound, description, fetcher, row_limit, &declared);
        if (!fetched && declared) {
            // The statement itself failed: that is the user's error, in the user's transaction,
            // which the server has aborted. A failure of our own (decoding rows) undoes only
            // the cursor.
            if (PQtransactionStatus(connection) == PQTRANS_INERROR) guard.keep_failure();
            if (own_transaction) (void)run_simple(connection, "ROLLBACK");
            return std::unexpected(std::move(fetched.error()));
        }
        if (fetched) {
            guard.release();
            if (own_transaction) {
                if (auto committed = run_simple(connection, "COMMIT"); !committed)
                    return std::unexpected(std::move(committed.error()));
            }
            read = true;
        } else {
            guard.rollback();
            if (own_transaction) (void)run_simple(connection, "ROLLBACK");
        }
    }
    if (!read) {
        OwnedResult ran;
        if (still_prepared) {
            // Run as prepared: the server parses a long statement once.
            ran.reset(PQexecPrepared(connection, "", bound.count(), bound.values(), bound.lengths(),
                                     bound.formats(), 1));
        } else {
            // Other statements replaced the unnamed prepared statement: run the text again
            // with the parameter types the prepare settled on.
            std::vector<Oid> param_types;
            param_types.reserve(static_cast<std::size_t>(PQnparams(description)));
            for (int i = 0; i < PQnparams(description); ++i)
                param_types.push_back(PQparamtype(description, i));
            const std::string text(sql);
            ran.reset(PQexecParams(connection, text.c_str(), bound.count(), param_types.data(),
                                   bound.values(), bound.lengths(), bound.formats(), 1));
        }
        if (opens_copy(ran.get())) return end_copy(connection, ran.get(), copy_guard);
        if (!succeeded(ran.get(), PGRES_TUPLES_OK) && !succeeded(ran.get(), PGRES_COMMAND_OK))
            return std::unexpected(map_error(ran.get(), connection));
        if (auto taken = fetcher.take(ran.get(), row_limit); !taken)
            return std::unexpected(std::move(taken.error()));
    }
    rows.truncated = fetcher.fetched > row_limit;
    if (auto looked_up = look_up_origins(connection, guarded, rows, sources); !looked_up)
        return std::unexpected(std::move(looked_up.error()));
    return driver::QueryResult::of_rows(std::move(rows));
}

PgResult<driver::QueryResult> run_keeping_no_rows(pg_conn* connection, std::string_view sql) {
    const bool had_failed = PQtransactionStatus(connection) == PQTRANS_INERROR;
    const std::string text(sql);
    if (PQsendQueryParams(connection, text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) != 1)
        return std::unexpected(map_error(nullptr, connection));
    // Rows come one by one and are dropped: none is held, however many the statement gives.
    PQsetSingleRowMode(connection);
    std::optional<driver::DbError> error;
    std::optional<driver::QueryResult> done;
    OwnedResult described;
    std::uint64_t rows = 0;
    while (PGresult* next = PQgetResult(connection)) {
        OwnedResult result(next);
        if (opens_copy(next)) {
            // Reads the query's answers to their end, so the loop ends here.
            auto ended = end_unasked_copy(connection, next);
            if (ended)
                done = std::move(*ended);
            else
                error = std::move(ended.error());
            break;
        }
        switch (PQresultStatus(next)) {
            case PGRES_SINGLE_TUPLE:
                ++rows;
                [[fallthrough]];
            case PGRES_TUPLES_OK:
                if (!described) described = std::move(result);
                break;
            case PGRES_COMMAND_OK:
            case PGRES_EMPTY_QUERY:
                if (auto rolled_back = ended_by_rollback(sql, next, had_failed))
                    error = std::move(rolled_back);
                else
                    done = driver::QueryResult::of_affected(affected_count(next));
                break;
            default:
                if (!error) error = map_error(next, connection);
                break;
        }
    }
    if (error) return std::unexpected(std::move(*error));
    if (!described) {
        if (done) return std::move(*done);
        return std::unexpected(map_error(nullptr, connection));
    }
    value::TypeMap types;
    std::vector<value::Oid> oids;
    oids.reserve(static_cast<std::size_t>(PQnfields(described.get())));
    for (int c = 0; c < PQnfields(described.get()); ++c)
        oids.push_back(PQftype(described.get(), c));
    if (!types.unknown(oids).empty()) resolve_types(connection, types, oids);
    driver::ResultSet columns(result_columns(described.get(), types));
    columns.truncated = rows > 0;
    return driver::QueryResult::of_rows(std::move(columns));
}

}  // namespace velmo::db::postgres
