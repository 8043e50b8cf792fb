/*
 * Runs a proposed change, a list of SQL statements, Redis commands or MongoDB commands, and words
 * an outcome that says what was applied. run_in_transaction reads the stored connection again,
 * checks its AI access and engine, opens a fresh session and wraps it in a runner for its kind.
 * watched_run starts a Watchdog thread and hands the runner to run_statements, which goes through
 * the statements in order and then commits, rolls back or stops. The two threads share a RunState,
 * which says why a run was ended, and, for SQL and Redis, a ChangeStop, which ties a cancel to a
 * ticket.
 */
#include "mcp/proposals/change_run.h"

#include <fmt/format.h>

#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <variant>

#include "db/redis/commands.h"
#include "db/redis/kv_driver.h"
#include "db/sql/quoting.h"
#include "db/sql_split/classifier.h"
#include "db/sql_split/guard_tokenizer.h"
#include "db/sql_split/keyword_match.h"
#include "lib/white_space.h"
#include "mcp/commands/mongo_guard.h"
#include "mcp/kv/kv_reply.h"
#include "mcp/kv/redis_guard.h"
#include "mcp/limits/query_output.h"
#include "mcp/read_tools/capability.h"
#include "mcp/server/statement_runner.h"
#include "storage/connection_file.h"
#include "storage/kind_dialect.h"

namespace velmo::mcp::proposals {
namespace {

using db::driver::kDialectClickHouse;
using db::driver::kDialectMySql;
using db::driver::kDialectSqlServer;

ChangeOutcome failed(std::string message) {
    return ChangeOutcome{StatusWord::Failed, std::move(message), {}};
}

std::string coded(const ToolError& error) {
    return fmt::format("{}: {}", error.code, error.message);
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    // A negative count would wrap to a huge number in the unsigned cast, so it becomes 0.
    return ms.count() < 0 ? 0 : static_cast<std::uint64_t>(ms.count());
}

// The ticket of the statement (or Redis command) a change runs, so that the watchdog's stop names
// it; a stop between two keeps the next one from starting.
struct ChangeStop {
    // Guards the other fields: the thread that runs the statements and the watchdog's thread both
    // use them.
    std::mutex mutex;
    // The last ticket handed out. It stays after its statement has ended, so a late stop may name
    // a finished one.
    std::optional<db::driver::StatementTicket> ticket;
    bool stopped = false;

    // The ticket `take` gives the next statement; none once stopped.
    template <class Take>
    std::optional<db::driver::StatementTicket> next(Take&& take) {
        // The ticket is taken and stored under one lock. A stop therefore falls either before it,
        // and the statement does not start, or after it, and finds the ticket to cancel.
        std::lock_guard lock(mutex);
        if (stopped) return std::nullopt;
        ticket = take();
        return ticket;
    }
    // Stops the runs to come; the ticket of the one that may be under way.
    std::optional<db::driver::StatementTicket> stop() {
        // The lock is released on return, so the caller cancels outside it; no ticket means that
        // no statement has been given one yet.
        std::lock_guard lock(mutex);
        stopped = true;
        return ticket;
    }
    // Stops the runs to come and cancels the one under way, keeping what the cancel did; under
    // the lock, so that a run it ended reads the outcome.
    template <class Cancel>
    void stop_with(Cancel&& cancel) {
        std::lock_guard lock(mutex);
        stopped = true;
        // Without a ticket there is nothing to cancel, and `outcome` stays empty.
        if (ticket) outcome = cancel(*ticket);
    }
    // Waits for the lock, so a runner whose command was just cancelled cannot read the outcome
    // before stop_with has stored it.
    std::optional<db::driver::CancelOutcome> outcome_of_stop() {
        std::lock_guard lock(mutex);
        return outcome;
    }

  private:
    std::optional<db::driver::CancelOutcome> outcome;  // what `stop_with` did to `ticket`
};

// The failure of a statement that was given no ticket. It carries the text of a cancelled one,
// leaves the session as not lost and is marked NotSent, so that run_statements can tell it from a
// statement that failed while running.
StatementFailed not_started() {
    StatementFailed failure{db_error(db::driver::DbError::cancelled()).message, false};
    failure.stopped = StatementFailed::Stopped::NotSent;
    return failure;
}

// Runs SQL texts on one session. The transaction words, the statements and the query for written
// rows must all share it, because the transaction and its totals belong to that session.
class SqlChangeRunner final : public ChangeRunner {
  public:
    SqlChangeRunner(std::vector<std::string> statements,
                    std::unique_ptr<db::driver::QuerySession> session, bool atomic_statements,
                    std::optional<std::string> written_query, std::shared_ptr<ChangeStop> stop)
        : statements_(std::move(statements)),
          session_(std::move(session)),
          atomic_statements_(atomic_statements),
          written_query_(std::move(written_query)),
          stop_(std::move(stop)) {}

    // Says only that there is a query for the total; a reading may still fail, and rows_written
    // then gives none.
    bool counts_all_writes() const override { return written_query_.has_value(); }
    // Gives a running total, not one statement's share; run_statements subtracts two readings.
    std::optional<std::uint64_t> rows_written() override {
        if (!written_query_) return std::nullopt;
        return first_uint(session_->execute(*written_query_, {}));
    }

    // The session pinned its lexing settings as it opened and reads them again.
    std::optional<std::string> lexing_changed() override { return session_->lexing_changed(); }

    std::size_t statement_count() const override { return statements_.size(); }
    std::string statement_text(std::size_t index) const override { return statements_[index]; }

    std::expected<StatementDone, StatementFailed> run_statement(std::size_t index) override {
        // Without transactions a statement stopped part-way keeps what it wrote: the rows of
        // its table are counted before and after, so that the outcome can say how many.
        std::optional<std::string> target;
        std::optional<std::uint64_t> before;
        if (!atomic_statements_) {
            target = insert_target(statements_[index]);
            if (target) before = row_count(*target);
        }
        // Taken after the first row count, so that the ticket belongs to the change's own
        // statement. A stop that came during the count leaves no ticket here, and the statement is
        // not sent.
        const auto ticket = stop_->next([this] { return session_->take_ticket(); });
        if (!ticket) return std::unexpected(not_started());
        db::driver::RunOptions options;
        // A ticket of 0 names no statement and is left out of the options.
        if (*ticket != 0) options.ticket = ticket;
        auto result = session_->execute(statements_[index], options);
        if (!result) {
            StatementFailed failure{db_error(result.error()).message,
                                    result.error().is_session_lost(), !atomic_statements_};
            // Counts again only if the first count worked. With 100 rows before and 140 after, the
            // failure reports 40; if the count fell because other clients deleted rows, it reports
            // 0 rather than wrap around.
            if (before && target) {
                if (const auto after = row_count(*target)) {
                    failure.written =
                        PartialWrite{*target, *after >= *before ? *after - *before : 0};
                }
            }
            return std::unexpected(std::move(failure));
        }
        StatementDone done;
        // Only the last result is looked at. If it is a set of rows, or there is no result,
        // affected_rows stays unset, and run_statements takes that as an unknown count, not as 0.
        if (!result->statements.empty()) {
            if (const auto* affected =
                    std::get_if<db::driver::AffectedRows>(&result->statements.back()))
                done.affected_rows = affected->count;
        }
        return done;
    }

    // Runs the transaction words. The earlier warning is cleared first, so that
    // rollback_incomplete speaks of the latest call alone.
    std::expected<void, std::string> run_sql(const std::string& text) override {
        rollback_incomplete_.reset();
        auto result = session_->execute(text, {});
        if (!result) return std::unexpected(db_error(result.error()).message);
        // MySQL's warning that some non-transactional changed tables could not be rolled back.
        for (const auto& message : result->messages)
            if (message.starts_with("Warning 1196:")) rollback_incomplete_ = message;
        return {};
    }
    std::optional<std::string> rollback_incomplete() override { return rollback_incomplete_; }

  private:
    // The table an INSERT INTO names, quoted for ClickHouse; none for other statements and
    // INSERT INTO FUNCTION.
    static std::optional<std::string> insert_target(const std::string& text) {
        const auto tokens = db::guard::tokenize(kDialectClickHouse, text);
        // A text that cannot be read gives no table; the statement still runs, only without its
        // rows being counted.
        if (db::guard::unreadable_reason(tokens)) return std::nullopt;
        const auto word = [&](std::size_t i, std::string_view want) {
            return i < tokens.size() && tokens[i].kind == db::guard::GuardTokenKind::Word &&
                   db::sql_split::is_keyword(tokens[i].text, want);
        };
        const auto name = [&](std::size_t i) -> std::optional<std::string> {
            if (i >= tokens.size()) return std::nullopt;
            if (tokens[i].kind == db::guard::GuardTokenKind::QuotedIdent) return tokens[i].name;
            if (tokens[i].kind == db::guard::GuardTokenKind::Word)
                return std::string(tokens[i].text);
            return std::nullopt;
        };
        if (!word(0, "INSERT") || !word(1, "INTO")) return std::nullopt;
        // The word TABLE is optional: in `INSERT INTO TABLE a.b` the name starts at token 3 and
        // gives a and b, while in `INSERT INTO a` it starts at token 2.
        std::size_t at = word(2, "TABLE") ? 3 : 2;
        if (word(at, "FUNCTION")) return std::nullopt;
        const auto first = name(at);
        if (!first) return std::nullopt;
        // After a dot a second name is required. Without one there is no target, as the first name
        // would then be a database and not a table.
        if (at + 1 < tokens.size() && tokens[at + 1].kind == db::guard::GuardTokenKind::Other &&
            tokens[at + 1].text == ".") {
            const auto second = name(at + 2);
            if (!second) return std::nullopt;
            return db::sql::qualified_name(kDialectClickHouse, *first, *second);
        }
        return db::sql::quote_ident(kDialectClickHouse, *first);
    }

    // `table` goes into the query as it stands, so it must already be quoted, as insert_target
    // returns it.
    std::optional<std::uint64_t> row_count(const std::string& table) {
        return first_uint(session_->execute("SELECT count() FROM " + table, {}));
    }

    // Reads a count from the first cell, whether it comes signed or unsigned. A failed query, an
    // empty result, NULL or a negative number gives none, which the callers treat as unknown.
    static std::optional<std::uint64_t> first_uint(
        const db::driver::DbResult<db::driver::QueryResult>& result) {
        if (!result || !result->first_cell()) return std::nullopt;
        const auto& cell = *result->first_cell();
        if (cell.kind() == db::driver::CellKind::UInt) return cell.as_uint();
        if (cell.kind() == db::driver::CellKind::Int && cell.as_int() >= 0)
            return static_cast<std::uint64_t>(cell.as_int());
        return std::nullopt;
    }

    std::vector<std::string> statements_;
    std::unique_ptr<db::driver::QuerySession> session_;
    bool atomic_statements_;
    std::optional<std::string> written_query_;
    std::optional<std::string> rollback_incomplete_;
    std::shared_ptr<ChangeStop> stop_;
};

// Runs Redis commands one by one, each under its own ticket and without a transaction, so the
// commands before a failed one stay applied.
class RedisChangeRunner final : public ChangeRunner {
  public:
    RedisChangeRunner(std::vector<RedisCommand> commands, limits::McpLimits limits,
                      std::unique_ptr<db::redis::KvSession> session,
                      std::shared_ptr<ChangeStop> stop)
        : commands_(std::move(commands)),
          limits_(limits),
          session_(std::move(session)),
          stop_(std::move(stop)) {}

    std::size_t statement_count() const override { return commands_.size(); }
    // Puts the one command into a change of its own, so that the shared statement_text function
    // can word it as index 0 of that change.
    std::string statement_text(std::size_t index) const override {
        ChangeStatements change;
        change.kind = ProposalKind::Redis;
        change.redis = {commands_[index]};
        return proposals::statement_text(change, 0);
    }
    std::expected<StatementDone, StatementFailed> run_statement(std::size_t index) override {
        using Stopped = StatementFailed::Stopped;
        // No ticket means that the watchdog has already stopped the change.
        const auto ticket = stop_->next([this] { return session_->take_ticket(); });
        if (!ticket) return std::unexpected(not_started());
        auto output = session_->run(commands_[index], limits_.max_rows, *ticket);
        if (!output) {
            StatementFailed failure{db_error(output.error()).message,
                                    output.error().is_session_lost()};
            // A cancelled command is NotSent if the cancel caught it before it started. With
            // another outcome, or none recorded, it is NotRun: stopped before it took effect.
            if (output.error().is_cancelled()) {
                failure.stopped =
                    stop_->outcome_of_stop() == db::driver::CancelOutcome::WillNotStart
                        ? Stopped::NotSent
                        : Stopped::NotRun;
            } else if (const auto* lost = output.error().as<db::driver::DbError::SessionLost>();
                       lost && lost->message == db::redis::kMayHaveRunMessage) {
                // Only this message says that the server may have run the command. Other lost
                // sessions keep Stopped::No and are judged by the session_lost flag.
                failure.stopped = Stopped::MayHaveRun;
            }
            return std::unexpected(std::move(failure));
        }
        // An error reply ends the change as a failed statement would: a command it answers did
        // not run, but a script keeps the writes it made before its error.
        if (const auto* refused = std::get_if<db::redis::RedisReply::Error>(&output->reply.value)) {
            const auto name = db::redis::command_name(commands_[index]);
            const bool script = name == "EVAL" || name == "EVALSHA" || name == "FCALL";
            return std::unexpected(StatementFailed{refused->text, false, script});
        }
        // The reply is cut to the row and byte limits before it is kept in the outcome; if the
        // capped form has no `reply` member, a JSON null is kept.
        auto capped = kv::cap_reply(output->reply, output->truncated,
                                    kv::ReplyLimits{limits_.max_rows, limits_.max_bytes});
        StatementDone done;
        done.reply = capped.contains("reply") ? capped["reply"] : Json(nullptr);
        return done;
    }
    // run_redis passes no transaction words, and run_statements calls this only for those words,
    // so there is nothing to send.
    std::expected<void, std::string> run_sql(const std::string&) override { return {}; }

  private:
    std::vector<RedisCommand> commands_;
    limits::McpLimits limits_;
    std::unique_ptr<db::redis::KvSession> session_;
    std::shared_ptr<ChangeStop> stop_;
};

// Runs MongoDB commands in order without tickets: the watchdog cancels whatever the session is
// running, and the RunState alone keeps the next command from starting.
class MongoChangeRunner final : public ChangeRunner {
  public:
    MongoChangeRunner(std::vector<std::string> statements, limits::McpLimits limits,
                      std::unique_ptr<db::driver::QuerySession> session)
        : statements_(std::move(statements)), limits_(limits), session_(std::move(session)) {}

    std::size_t statement_count() const override { return statements_.size(); }
    std::string statement_text(std::size_t index) const override { return statements_[index]; }
    std::expected<StatementDone, StatementFailed> run_statement(std::size_t index) override {
        db::driver::RunOptions options;
        options.max_rows = limits_.max_rows;
        auto result = session_->execute(statements_[index], options);
        if (!result)
            return std::unexpected(StatementFailed{db_error(result.error()).message,
                                                   result.error().is_session_lost()});
        // A command that returns rows keeps them as a shaped answer under the limits, one that
        // only writes keeps its count, and one that gives neither leaves both unset.
        StatementDone done;
        if (result->first_rows())
            done.reply = limits::query_output_json(limits::shape_query_output(*result, limits_));
        else if (!result->statements.empty())
            if (const auto* affected =
                    std::get_if<db::driver::AffectedRows>(&result->statements.back()))
                done.affected_rows = affected->count;
        return done;
    }
    std::expected<void, std::string> run_sql(const std::string&) override { return {}; }

  private:
    std::vector<std::string> statements_;
    limits::McpLimits limits_;
    std::unique_ptr<db::driver::QuerySession> session_;
};

// A fresh session of the connection's shared driver, in the change's database; the failure is
// the outcome's message.
std::expected<std::unique_ptr<db::driver::QuerySession>, std::string> open_write_session(
    storage::ConnectionManager& manager, const storage::StoredConnectionConfig& record,
    const std::optional<std::string>& database) {
    auto driver = capability::open_driver(manager, record);
    if (!driver) return std::unexpected(coded(driver.error()));
    db::driver::SessionOptions options;
    options.database = database;
    // Each text was checked as one statement; an engine that reads more in it runs none.
    options.single_statement = true;
    auto session = (*driver)->open_session(options);
    if (!session) return std::unexpected(coded(db_error(session.error())));
    return std::move(*session);
}

// Runs the statements under a watchdog; a thread that cannot start runs nothing.
ChangeOutcome watched_run(ChangeRunner& runner, const std::optional<TransactionWords>& words,
                          std::function<void()> stop_statement, const ChangeRequest& request,
                          const RunContext& run) {
    // One limit covers the whole change and not each statement, since a single watchdog waits
    // through the entire run.
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(run.limits.time_limit);
    std::optional<Watchdog> watchdog;
    try {
        watchdog.emplace(std::move(stop_statement), limit, run.cancel);
    } catch (const std::system_error&) {
        return failed("The change could not be watched for its time limit, so it was not run.");
    }
    // The watchdog is destroyed after run_statements has returned, and its destructor joins the
    // thread. The control therefore outlives its reader, and no stop callback is still running
    // when the caller's runner and session are destroyed.
    return run_statements(runner, words, *watchdog->control(), limit, request.connection_id,
                          request.database, run);
}

ChangeOutcome run_redis(storage::ConnectionManager& manager,
                        const storage::StoredConnectionConfig& record, const ChangeRequest& request,
                        const RunContext& run) {
    std::uint32_t database = 0;
    // A missing or blank database means database 0. Text that is not a database number ends the
    // change before a session is opened.
    if (request.database && !lib::is_blank(*request.database)) {
        auto number = kv::parse_database_number(*request.database);
        if (!number) return failed(coded(number.error()));
        database = *number;
    }
    auto driver = manager.get_kv_driver(record);
    if (!driver) return failed(coded(capability::ensure_unlocked(driver.error())));
    db::redis::SessionOptions options;
    options.database = database;
    auto session = (*driver)->open_session(options);
    if (!session) return failed(coded(db_error(session.error())));
    // Taken before the session moves into the runner; the watchdog's thread cancels through it
    // while the runner is busy with the session.
    auto handle = (*session)->cancel_handle();
    auto stop = std::make_shared<ChangeStop>();
    RedisChangeRunner runner(request.change.redis, run.limits, std::move(*session), stop);
    return watched_run(
        runner, std::nullopt,
        [handle, stop] {
            // The cancel runs inside stop_with, under its lock, because the runner needs the
            // result to choose between NotSent and NotRun.
            stop->stop_with([&handle](db::driver::StatementTicket ticket)
                                -> std::optional<db::driver::CancelOutcome> {
                // Without a handle, or when the cancel itself fails, no outcome is recorded, and a
                // command that still ends as cancelled is reported as NotRun.
                if (!handle) return std::nullopt;
                auto done = handle->cancel(ticket);
                if (!done) return std::nullopt;
                return *done;
            });
        },
        request, run);
}

ChangeOutcome run_mongo(storage::ConnectionManager& manager,
                        const storage::StoredConnectionConfig& record, const ChangeRequest& request,
                        const RunContext& run) {
    // Every text passes the guard before a session is opened, so one refused text means that none
    // of them runs. The statement the guard gives back is what is sent.
    std::vector<std::string> statements;
    for (const auto& text : request.change.texts) {
        auto guarded = commands::guard_command_text(text);
        if (!guarded) return failed(coded(guarded.error()));
        statements.push_back(guarded->statement);
    }
    auto session = open_write_session(manager, record, request.database);
    if (!session) return failed(std::move(session.error()));
    auto handle = (*session)->cancel_handle();
    MongoChangeRunner runner(std::move(statements), run.limits, std::move(*session));
    return watched_run(
        runner, std::nullopt,
        [handle] {
            // The cancel's result is dropped: run_statements words the outcome from the
            // statement's own failure and the RunState.
            if (handle) (void)handle->cancel();
        },
        request, run);
}

// Whether statements checked for one kind of database are read alike by the other: the same SQL
// dialect, or both Redis-like, or both MongoDB.
bool reads_alike(storage::DbKind checked_for, storage::DbKind now) {
    // If either kind has a SQL dialect, both must have the same one, so a SQL kind never matches
    // one without a dialect. Two kinds without a dialect match when both or neither are MongoDB.
    const auto checked_dialect = storage::dialect_of_kind(checked_for);
    const auto dialect = storage::dialect_of_kind(now);
    if (checked_dialect || dialect) return checked_dialect == dialect;
    return (checked_for == storage::DbKind::MongoDb) == (now == storage::DbKind::MongoDb);
}

}  // namespace

ChangeRequest change_request(const Proposal& proposal) {
    return ChangeRequest{proposal.change,   proposal.connection_id, proposal.reason,
                         proposal.database, proposal.needs_review,  proposal.engine};
}

RunControl RunState::read() const {
    // The watchdog's thread may be writing the value while the statement loop reads it.
    std::lock_guard lock(mutex_);
    return value_;
}

void RunState::set(RunControl value) {
    std::lock_guard lock(mutex_);
    value_ = value;
}

// Held by the Watchdog and by its thread's closure. The one mutex and condition variable serve
// both ways of waking the thread early, the end of the run and the cancellation.
struct Watchdog::Shared {
    std::mutex mutex;
    std::condition_variable stop_signal;
    // Says that the run is over, not that it was cancelled.
    bool stopped = false;
    std::thread thread;
};

// Starts a thread that waits for the first of three events. If the thread cannot be created,
// std::thread throws std::system_error, which watched_run turns into a change that was not run.
Watchdog::Watchdog(std::function<void()> stop_statement, std::chrono::milliseconds time_limit,
                   CancelSignal cancel)
    : control_(std::make_shared<RunState>()), shared_(std::make_shared<Shared>()) {
    shared_->thread =
        std::thread([shared = shared_, control = control_, stop = std::move(stop_statement),
                     time_limit, cancel = std::move(cancel)] {
            // Asleep until the run ends, the cancellation or the time limit.
            std::optional<server::detail::CancelWatch> watch;
            if (cancel) watch.emplace(cancel, shared->mutex, shared->stop_signal);
            // Tested again at every wake-up, so a spurious one has no effect. Without a cancel
            // signal only the end of the run counts.
            const auto ended = [&] { return shared->stopped || (cancel && cancel->load()); };
            std::unique_lock lock(shared->mutex);
            // wait_until returns the predicate's value, so false means that the time ran out
            // first. A limit of a year or more is waited for without a deadline, since adding a
            // huge duration to the clock could overflow; `woken` then stays true.
            bool woken = true;
            if (time_limit < std::chrono::hours(24 * 365))
                woken = shared->stop_signal.wait_until(
                    lock, std::chrono::steady_clock::now() + time_limit, ended);
            else
                shared->stop_signal.wait(lock, ended);
            // The end of the run comes first: a cancellation that arrives together with it is
            // ignored, and nothing is stopped.
            if (shared->stopped) return;
            // Set before the stop, so that when the stopped statement returns its failure,
            // run_statements already finds the reason.
            control->set(woken ? RunControl::Cancelled : RunControl::TimedOut);
            // The callback may take a while. With the lock released, the destructor can set
            // `stopped` meanwhile and then waits in join until the callback is done.
            lock.unlock();
            if (stop) stop();
        });
}

Watchdog::~Watchdog() {
    {
        // Set under the mutex, so that it cannot slip in between the thread's test and its sleep;
        // the wake-up would then be missed and the join would last until the time limit.
        std::lock_guard lock(shared_->mutex);
        shared_->stopped = true;
    }
    shared_->stop_signal.notify_all();
    if (shared_->thread.joinable()) shared_->thread.join();
}

// Runs the statements in order until one fails, a stop comes, the row limit is passed or the
// server's lexing changes; then it ends the transaction, if `words` gives one, and composes the
// outcome. Without `words` the statements before the stop stay applied, so the message has to say
// how many there were.
ChangeOutcome run_statements(ChangeRunner& runner, const std::optional<TransactionWords>& words,
                             const RunState& control, std::chrono::milliseconds time_limit,
                             const std::string& connection_id,
                             const std::optional<std::string>& database, const RunContext& run) {
    const auto n = runner.statement_count();
    if (words) {
        if (auto begun = runner.run_sql(words->begin); !begun)
            return failed(fmt::format(
                "0 of {} statements were applied; the transaction could not be started: {}", n,
                begun.error()));
    }
    ChangeOutcome outcome;
    // The number of statements that completed. If the second of three fails, it is 1, `label` says
    // "statement 2" and `rest` is true.
    std::size_t stopped_at = n;
    auto stopped = StatementFailed::Stopped::No;
    bool session_lost = false;
    bool may_have_written = false;
    std::optional<PartialWrite> written;
    std::optional<std::string> lexing;
    // The outer value says that the limit ended the run; an empty inner value means that the
    // number of rows is unknown.
    std::optional<std::optional<std::uint64_t>> over_limit;  // the rows a counted statement changed
    // Where the engine totals every row the transaction wrote, an automatic change is held to
    // that: a counted statement by all it wrote, a plain insert by what it wrote past its own rows.
    const bool measured = words && run.unasked && runner.counts_all_writes();
    std::uint64_t written_before = 0;
    bool before_known = false;
    if (measured) {
        // Read after the transaction has begun and before the first statement, so that each
        // statement's share is the difference from the reading before it.
        const auto total = runner.rows_written();
        before_known = total.has_value();
        written_before = total.value_or(0);
    }
    for (std::size_t i = 0; i < n; ++i) {
        // A stop that falls between two statements may find nothing to cancel, so the control is
        // read before each one is sent.
        if (control.read() != RunControl::Running) {
            stopped_at = i;
            stopped = StatementFailed::Stopped::NotSent;
            break;
        }
        const auto text = runner.statement_text(i);
        const auto start = std::chrono::steady_clock::now();
        auto ran = runner.run_statement(i);
        if (run.history)
            run.history(ai_history_entry(connection_id, database, text, run.client,
                                         elapsed_ms(start), ran.has_value(), run.approval));
        if (ran) {
            const auto changed = ran->affected_rows;
            outcome.results.push_back(
                StatementResult{text, changed, std::nullopt, std::move(ran->reply)});
            // Rows the server does not count cannot be shown to be within the limit.
            const bool counted =
                words && run.unasked && i < run.unasked->counted.size() && run.unasked->counted[i];
            if (measured) {
                const auto written_after = runner.rows_written();
                std::optional<std::uint64_t> written;
                // A total below the previous one gives no usable difference, so the share counts
                // as unknown.
                if (before_known && written_after && *written_after >= written_before)
                    written = *written_after - written_before;
                before_known = written_after.has_value();
                written_before = written_after.value_or(0);
                // With most_rows 10, an insert of 50 rows whose trigger writes 12 more raises the
                // total by 62. As a plain insert it is held to the 12 past its own rows, as a
                // counted statement to all 62; either way the run ends.
                const auto past_own = written && changed && *written >= *changed
                                          ? std::optional(*written - *changed)
                                          : std::nullopt;
                // An unknown share, or a statement without an affected count, ends the run just as
                // too many rows do.
                if (!written || !past_own ||
                    (counted ? *written : *past_own) > run.unasked->most_rows) {
                    over_limit = written;
                    // The statement did complete, so it is counted in; a failed one leaves
                    // `stopped_at` at its own index.
                    stopped_at = i + 1;
                    break;
                }
            } else if (counted && (!changed || *changed > run.unasked->most_rows)) {
                // Without an engine total the statement's own affected rows are judged. Exactly
                // most_rows is still allowed.
                over_limit = changed;
                stopped_at = i + 1;
                break;
            }
            if (i + 1 < n) {
                // Asked only when another statement follows, because a change in lexing matters
                // for the texts still to be sent.
                lexing = runner.lexing_changed();
                if (lexing) {
                    stopped_at = i + 1;
                    break;
                }
            }
            continue;
        }
        outcome.results.push_back(
            StatementResult{text, std::nullopt, ran.error().error, std::nullopt});
        session_lost = ran.error().session_lost;
        stopped = ran.error().stopped;
        may_have_written = ran.error().may_have_written;
        written = ran.error().written;
        stopped_at = i;
        break;
    }
    // When the last statement passes the limit, `stopped_at` is n as well, so `over_limit` must be
    // tested too, or the change would be committed.
    if (stopped_at == n && !over_limit) {
        if (words) {
            // A failed commit leaves open whether the server applied it, for instance if only the
            // answer was lost, so the status is Unknown and not Failed.
            if (auto committed = runner.run_sql(words->commit); !committed) {
                outcome.status = StatusWord::Unknown;
                outcome.message = fmt::format(
                    "The commit failed, so it is unknown whether the {} statements were applied.",
                    n);
                return outcome;
            }
        }
        outcome.status = StatusWord::Succeeded;
        outcome.message = fmt::format("{} of {} statements were applied.", n, n);
        return outcome;
    }
    // The time limit or the cancellation that stopped the run, said before what it left.
    const auto say_control = [&] {
        // The reason goes in front of the message already composed, so that must be set first. The
        // outcome is moved out at the end, which is why this is called only as a return value.
        switch (control.read()) {
            case RunControl::TimedOut:
                outcome.message = fmt::format(
                    "The change did not finish within {} seconds and was cancelled. {}",
                    std::chrono::duration_cast<std::chrono::seconds>(time_limit).count(),
                    outcome.message);
                break;
            case RunControl::Cancelled:
                outcome.message = "The change was cancelled. " + outcome.message;
                break;
            case RunControl::Running:
                break;
        }
        return std::move(outcome);
    };
    // Call it only while `over_limit` is set. The statement it names is number `stopped_at`
    // itself, since that one was counted as completed.
    const auto over_limit_text = [&] {
        return fmt::format(
            "statement {} changed {} rows, more than a change may change without approval",
            stopped_at,
            *over_limit ? std::to_string(**over_limit) : std::string("an unknown number of"));
    };
    const auto label = fmt::format("statement {}", stopped_at + 1);
    const bool rest = stopped_at + 1 < n;
    // What the stop left of the statement it ended, and of the ones after it.
    const auto stopped_text = [&]() -> std::string {
        // Words the end of a change without a transaction, where the reader must know whether the
        // server got the statement that was stopped.
        switch (stopped) {
            case StatementFailed::Stopped::NotSent:
                return label + (rest ? " and the rest were not sent" : " was not sent");
            case StatementFailed::Stopped::NotRun:
                return label + " was stopped before it took effect" +
                       (rest ? ", and the rest were not sent" : "");
            case StatementFailed::Stopped::MayHaveRun:
                return label + " was stopped after the server took it and may have run" +
                       (rest ? ", and the rest were not sent" : "");
            case StatementFailed::Stopped::No:
                break;
        }
        return label + " did not complete";
    };
    if (words) {
        (void)runner.run_sql(words->rollback);
        // A table without transactions (MySQL's MyISAM) keeps what a statement changed: then
        // nothing can be said to be undone. `stopped_at` statements completed.
        if (auto kept = runner.rollback_incomplete()) {
            // The row limit and the lexing change come after a completed statement, so they name
            // number `stopped_at`; the other two reasons concern the next one, which `label`
            // names.
            const auto why =
                over_limit ? over_limit_text()
                : lexing   ? fmt::format("statement {} changed how the server reads text ({})",
                                         stopped_at, *lexing)
                : stopped == StatementFailed::Stopped::NotSent ? label + " was not sent"
                                                               : label + " did not complete";
            outcome.status = StatusWord::Unknown;
            outcome.message = fmt::format(
                "{} of {} statements ran; {}, and the rollback did not undo them all ({}): what "
                "they changed in tables without transactions remains.",
                stopped_at, n, why, *kept);
            return say_control();
        }
    }
    // Set only in runs with `words`, so there is a transaction to speak of. over_row_limit lets
    // the caller tell this end from a statement's failure.
    if (over_limit) {
        outcome.status = StatusWord::Failed;
        outcome.over_row_limit = true;
        outcome.message =
            fmt::format("0 of {} statements were applied; {}, so the transaction was rolled back.",
                        n, over_limit_text());
        return outcome;
    }
    if (lexing) {
        // The later statements would be lexed otherwise than they were checked and approved.
        const auto why = fmt::format(
            "statement {} changed how the server reads text ({}), so the statements after it, "
            "checked as the server read them before, did not run",
            stopped_at, *lexing);
        // Without a transaction the completed statements stay in effect, so the status is Unknown,
        // even though their number is known.
        outcome.status = words ? StatusWord::Failed : StatusWord::Unknown;
        outcome.message =
            words ? fmt::format(
                        "0 of {} statements were applied; {}, and the transaction was "
                        "rolled back.",
                        n, why)
                  : fmt::format("{} of {} statements were applied; {}.", stopped_at, n, why);
        return outcome;
    }
    if (words) {
        outcome.status = StatusWord::Failed;
        outcome.message = fmt::format(
            "0 of {} statements were applied; {} {}, so the transaction was rolled back.", n, label,
            stopped == StatementFailed::Stopped::NotSent ? "was not sent" : "did not complete");
    } else if (stopped != StatementFailed::Stopped::No) {
        // Only a statement the server took may have run; before it, the count is exact.
        outcome.status = stopped_at == 0 && stopped != StatementFailed::Stopped::MayHaveRun
                             ? StatusWord::Failed
                             : StatusWord::Unknown;
        // For three commands, a stop before the first gives Failed with 0 of 3, and a stop before
        // the second gives Unknown with 1 of 3, because the first stays applied.
        outcome.message =
            fmt::format("{} of {} statements were applied; {}.", stopped_at, n, stopped_text());
    } else if (written) {
        // Tested before `may_have_written`, which is set as well whenever rows were counted; the
        // message with the number says more.
        outcome.status = StatusWord::Unknown;
        outcome.message = fmt::format(
            "{} of {} statements were applied; {} did not complete, and {} now holds {} more "
            "rows than before it began (other clients' rows included; the server cannot undo "
            "them){}.",
            stopped_at, n, label, written->table, written->rows,
            stopped_at + 1 < n ? ", and the rest did not run" : "");
    } else if (may_have_written) {
        // Reached when no count is at hand, as for a Redis script that ended in an error or a
        // statement whose target table could not be named.
        outcome.status = StatusWord::Unknown;
        outcome.message = fmt::format(
            "{} of {} statements were applied; {} did not complete and may have written part of "
            "its rows (the server cannot undo them){}.",
            stopped_at, n, label, stopped_at + 1 < n ? ", and the rest did not run" : "");
    } else if (stopped_at == 0 && !session_lost) {
        // Failed is kept for the case where no statement completed and the session is still there.
        // After a lost session the statement may have run unseen, so that falls to Unknown below.
        outcome.status = StatusWord::Failed;
        outcome.message =
            fmt::format("0 of {} statements were applied; {} did not complete.", n, label);
    } else {
        outcome.status = StatusWord::Unknown;
        outcome.message = fmt::format(
            "{} of {} statements were applied; {} did not complete and the rest did not run.",
            stopped_at, n, label);
    }
    return say_control();
}

std::optional<TransactionWords> transaction_words(storage::DbKind kind,
                                                  const std::vector<std::string>& statements,
                                                  bool even_one) {
    // A lone statement gets a transaction only if `even_one` asks for it. Automatic changes do, so
    // that even a single statement that passes the row limit can be rolled back.
    if (statements.size() < (even_one ? 1u : 2u)) return std::nullopt;
    const auto dialect = storage::dialect_of_kind(kind);
    // Kinds without a SQL dialect and ClickHouse get no transaction; run_statements then reports
    // how many statements were applied.
    if (!dialect || *dialect == kDialectClickHouse) return std::nullopt;
    if (*dialect == kDialectMySql) {
        // Schema changes commit implicitly, and so may a procedure's (CALL is a reserved word):
        // such a batch runs without a transaction, so that no outcome claims to have rolled
        // back what the server kept.
        const auto calls = [](const std::string& s) {
            for (const auto& token : db::guard::tokenize(kDialectMySql, s))
                if (token.kind == db::guard::GuardTokenKind::Word &&
                    db::sql_split::is_keyword(token.text, "CALL"))
                    return true;
            return false;
        };
        // One schema statement, or the word CALL anywhere in one text, takes the transaction from
        // the whole batch.
        for (const auto& s : statements)
            if (db::sql_split::classify_statement(kDialectMySql, s) ==
                    db::sql_split::StatementClass::Schema ||
                calls(s))
                return std::nullopt;
        return TransactionWords{"START TRANSACTION", "COMMIT", "ROLLBACK"};
    }
    if (*dialect == kDialectSqlServer)
        return TransactionWords{"BEGIN TRANSACTION", "COMMIT TRANSACTION", "ROLLBACK TRANSACTION"};
    return TransactionWords{"BEGIN", "COMMIT", "ROLLBACK"};
}

// The query giving the engine's total of the rows its session's transaction has written, by
// statements, triggers, rules and cascades alike; none where the engine keeps no such total.
// PostgreSQL's is the transaction's own table statistics (none while track_counts is off).
std::optional<std::string> written_total_query(storage::DbKind kind) {
    switch (kind) {
        case storage::DbKind::Sqlite:
            return "SELECT total_changes()";
        // SQLite counts from the opening of the connection, so only the difference between two
        // readings means anything. In the PostgreSQL query the CASE has no ELSE and gives NULL
        // when track_counts is off, which first_uint returns as none.
        case storage::DbKind::Postgres:
            return "SELECT CASE WHEN current_setting('track_counts') = 'on' THEN "
                   "COALESCE(sum(n_tup_ins + n_tup_upd + n_tup_del), 0)::bigint END FROM "
                   "pg_stat_xact_user_tables";
        default:
            return std::nullopt;
    }
}

// Checks what may have changed since the proposal before any session is opened. Redis and MongoDB
// changes run without a transaction, and so do SQL changes for which transaction_words gives none.
ChangeOutcome run_in_transaction(storage::ConnectionManager& manager, const ChangeRequest& request,
                                 const RunContext& run) {
    constexpr std::string_view kTurnedOff = "AI access to this connection was turned off.";
    // The connections are loaded anew, so that access lowered after the proposal counts. A failed
    // load and a missing connection get the same answer as access turned off.
    auto stored = storage::load_connections(manager.path());
    if (!stored) return failed(std::string(kTurnedOff));
    const storage::StoredConnectionConfig* record = nullptr;
    for (const auto& r : *stored)
        if (r.id == request.connection_id) record = &r;
    if (!record) return failed(std::string(kTurnedOff));
    const auto level = storage::effective_ai_access(*record);
    if (level == storage::AiAccess::Off || level == storage::AiAccess::ReadOnly)
        return failed(std::string(kTurnedOff));
    // The checks read the statements as the engine they were proposed for reads them.
    if (request.engine && !reads_alike(*request.engine, record->kind))
        return failed(
            "The connection was changed to another kind of database since the change was "
            "proposed, so the change, checked for the one it was proposed on, was not run.");

    if (request.change.kind == ProposalKind::Redis)
        return run_redis(manager, *record, request, run);
    if (request.change.kind == ProposalKind::Mongo)
        return run_mongo(manager, *record, request, run);
    if (!storage::dialect_of_kind(record->kind))
        return failed("This connection has no SQL dialect.");
    auto session = open_write_session(manager, *record, request.database);
    if (!session) return failed(std::move(session.error()));
    // Taken while `session` still owns the session; it is moved into the runner below.
    auto handle = (*session)->cancel_handle();
    const auto words =
        transaction_words(record->kind, request.change.texts, run.unasked.has_value());
    auto stop = std::make_shared<ChangeStop>();
    // Only ClickHouse is treated as able to keep part of a failed statement's rows, so only there
    // does the runner count rows around an insert.
    SqlChangeRunner runner(request.change.texts, std::move(*session),
                           storage::dialect_of_kind(record->kind) != kDialectClickHouse,
                           written_total_query(record->kind), stop);
    return watched_run(
        runner, words,
        [handle, stop] {
            // Marks the change as stopped first, so that no further statement gets a ticket while
            // the cancel is on its way.
            const auto ticket = stop->stop();
            if (!handle || !ticket) return;
            // An engine that tells statements apart gives tickets; elsewhere what runs now.
            (void)handle->cancel_statement(*ticket);
        },
        request, run);
}

}  // namespace velmo::mcp::proposals
