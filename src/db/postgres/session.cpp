#include "db/postgres/session.h"

#include <fmt/format.h>
#include <libpq-fe.h>

#include <condition_variable>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "db/driver/exit_turns.h"
#include "db/driver/sql_dialect.h"
#include "db/postgres/driver.h"
#include "db/postgres/errors.h"
#include "db/postgres/pipelined_read.h"
#include "db/postgres/pipelined_writes.h"
#include "db/postgres/query.h"
#include "db/postgres/runner.h"
#include "db/postgres/validity_check.h"
#include "db/sql/object_statements.h"
#include "db/sql/quoting.h"
#include "db/sql_split/read_only_session.h"
#include "db/tls/closing_threads.h"

namespace velmo::db::postgres {

void CancelState::Freer::operator()(pg_cancel* cancel) const {
    PQfreeCancel(cancel);
}

bool CancelState::resend(driver::StatementTicket ticket, int sent) {
    std::unique_lock lock(mutex);
    const auto running = [&] { return tickets.under_way(ticket) && phase == Phase::OnServer; };
    settled.wait_for(lock, kResendGap, [&] { return !running(); });
    if (!running()) return false;
    if (sent >= kSendsAtMost) {
        // Under the lock, while the statement runs. libpq may have closed the socket on a drop;
        // the shut checks the number still names the session's socket, as the exit's wake does.
        if (give_up) give_up();
        return false;
    }
    ++in_flight;
    return true;
}

namespace {

// A cancel request sent on a thread of its own.
struct SentCancel {
    std::mutex mutex;
    std::condition_variable changed;
    bool sent = false;
    bool woken = false;
    std::optional<std::string> failure;
};

}  // namespace

std::expected<void, driver::DbError> PostgresCancelHandle::cancel() {
    const auto newest = state_->tickets.newest_taken();
    if (newest == 0) return {};
    auto done = cancel_statement(newest);
    if (!done) return std::unexpected(std::move(done.error()));
    return {};
}

std::expected<driver::CancelOutcome, driver::DbError> PostgresCancelHandle::cancel_statement(
    driver::StatementTicket ticket) {
    using Phase = CancelState::Phase;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->tickets.under_way(ticket)) return state_->tickets.cancel_other(ticket);
        if (state_->phase == Phase::Ended) return driver::CancelOutcome::NotRunning;
        state_->requested = true;
        if (state_->phase == Phase::Waiting) return driver::CancelOutcome::WillNotStart;
        if (!state_->token) return driver::CancelOutcome::Killed;
        ++state_->in_flight;
    }
    auto sent = send_request(ticket);
    if (!sent) return std::unexpected(std::move(sent.error()));
    return driver::CancelOutcome::Killed;
}

std::expected<void, driver::DbError> PostgresCancelHandle::send_request(
    driver::StatementTicket ticket) {
    const auto landed = [state = state_] {
        {
            std::lock_guard lock(state->mutex);
            --state->in_flight;
        }
        state->settled.notify_all();
    };
    // libpq opens a connection of its own for the request and never hands out its socket, so the
    // exit's wake cannot shut it (the libpq headers built against have no cancel call that polls),
    // and it waits for the server's end of that connection without a bound. PQcancel sends the
    // request in plain text, so it needs no exit turn: it runs on a thread of its own, which may
    // outlive the caller holding only shared state, and the caller waits for it until it has been
    // sent, the connect timeout has passed or the exit wakes the caller. The same thread sends it
    // again while the statement runs; the caller hears of the first only.
    auto outcome = std::make_shared<SentCancel>();
    try {
        std::thread([state = state_, outcome, landed, ticket] {
            for (int sends = 1;; ++sends) {
                char message[256] = {};
                const bool sent = PQcancel(state->token.get(), message, sizeof message) != 0;
                // PQcancel returns once the server has closed the request's connection, having
                // passed the request on.
                landed();
                if (sends == 1) {
                    {
                        std::lock_guard lock(outcome->mutex);
                        outcome->sent = true;
                        if (!sent) outcome->failure = message;
                    }
                    outcome->changed.notify_all();
                }
                if (!sent || !state->resend(ticket, sends)) return;
            }
        }).detach();
    } catch (const std::system_error& error) {
        landed();
        return std::unexpected(
            client_error(fmt::format("The cancel request could not start: {}", error.what())));
    }
    const driver::ExitWake wake([&outcome] {
        {
            std::lock_guard lock(outcome->mutex);
            outcome->woken = true;
        }
        outcome->changed.notify_all();
    });
    std::unique_lock lock(outcome->mutex);
    const auto answered = [&] { return outcome->sent || outcome->woken; };
    // None set: as long as the connection's own connect would wait.
    bool ended = true;
    if (state_->timeout.count() > 0)
        ended = outcome->changed.wait_for(lock, state_->timeout, answered);
    else
        outcome->changed.wait(lock, answered);
    if (!outcome->sent && outcome->woken) return std::unexpected(driver::DbError::cancelled());
    if (!ended)
        return std::unexpected(client_error(fmt::format(
            "The cancel request was not confirmed: the server did not answer within {}s",
            state_->timeout.count())));
    if (const auto& failure = outcome->failure) return std::unexpected(client_error(*failure));
    return {};
}

namespace {

// One statement's hold on the cancel state, from taking up its ticket to its end.
class StatementTurn {
  public:
    StatementTurn(CancelState& state, driver::StatementTicket ticket) : state_(state) {
        std::lock_guard lock(state_.mutex);
        state_.phase = CancelState::Phase::Waiting;
        state_.requested = state_.tickets.take_up(ticket);
    }
    StatementTurn(const StatementTurn&) = delete;
    StatementTurn& operator=(const StatementTurn&) = delete;
    ~StatementTurn() {
        std::lock_guard lock(state_.mutex);
        state_.tickets.put_down();
        state_.requested = false;
    }

    bool cancelled() {
        std::lock_guard lock(state_.mutex);
        return state_.requested;
    }
    // Its first bytes are about to go out; false when a cancel came first.
    bool send() {
        std::lock_guard lock(state_.mutex);
        if (state_.requested) return false;
        state_.phase = CancelState::Phase::OnServer;
        return true;
    }
    // Its own exchange is over, so no request is sent from now on. Waits for those on their
    // way, as long as one may take to be sent; false when one still is then (or the exit woke).
    bool end() {
        bool woken = false;
        const driver::ExitWake wake([this, &woken] {
            {
                std::lock_guard lock(state_.mutex);
                woken = true;
            }
            state_.settled.notify_all();
        });
        std::unique_lock lock(state_.mutex);
        state_.phase = CancelState::Phase::Ended;
        // A request waiting to be sent again need not be.
        state_.settled.notify_all();
        const auto settled = [&] { return state_.in_flight == 0 || woken; };
        state_.settled.wait_for(lock, state_.settle_bound(), settled);
        return state_.in_flight == 0;
    }

  private:
    CancelState& state_;
};

// Told with whatever the statement's outcome is.
void add_note(PgResult<driver::QueryResult>& outcome, std::string text) {
    if (outcome)
        outcome->note = std::move(text);
    else
        outcome.error().note = std::move(text);
}

// Ends the read-only transaction; a ROLLBACK that failed (another client's cancel, a statement
// timeout) is sent once more. The failure when the transaction is still not over.
std::optional<std::string> roll_back(PGconn* client) {
    std::string failure;
    for (int attempt = 0; attempt < 2 && transaction_open(client); ++attempt) {
        if (auto done = run_simple(client, "ROLLBACK"); !done) failure = done.error().display();
    }
    if (!transaction_open(client)) return std::nullopt;
    return failure.empty() ? "the transaction is still open" : failure;
}

}  // namespace

PostgresSession::PostgresSession(std::shared_ptr<Guarded> connection,
                                 std::shared_ptr<CancelState> cancel,
                                 std::shared_ptr<NoticeList> notices,
                                 driver::KeepAliveTask keep_alive, bool read_only, bool rows_only,
                                 std::optional<std::string> lexing_pin, bool follows_script,
                                 bool pipelines_writes)
    : connection_(std::move(connection)),
      cancel_(std::move(cancel)),
      notices_(std::move(notices)),
      keep_alive_(std::move(keep_alive)),
      read_only_(read_only),
      rows_only_(read_only && rows_only),
      lexing_pin_(std::move(lexing_pin)),
      follows_script_(follows_script),
      pipelines_writes_(pipelines_writes && follows_script && !read_only) {}

PostgresSession::~PostgresSession() {
    keep_alive_.stop();
    tls::close_in_background([connection = std::move(connection_)] {
        std::lock_guard lock(connection->mutex);
        tls::close_counted(connection->connection);
    });
}

std::expected<driver::QueryResult, driver::DbError> PostgresSession::execute(
    const std::string& sql, const driver::RunOptions& options) {
    return execute_with_params(sql, {}, options);
}

std::expected<driver::QueryResult, driver::DbError> PostgresSession::execute_with_params(
    const std::string& sql, const std::vector<driver::CellValue>& params,
    const driver::RunOptions& options) {
    {
        std::lock_guard lock(notices_->mutex);
        notices_->texts.clear();
    }
    std::lock_guard lock(connection_->mutex);
    StatementTurn turn(*cancel_, options.ticket ? *options.ticket : take_ticket());
    if (!connection_->connection || client_is_closed(connection_->connection->client.get()))
        return std::unexpected(driver::DbError::session_lost("Connection to the server was lost"));
    PGconn* client = connection_->connection->client.get();
    if (read_only_) {
        if (auto refused = sql_split::read_only_session_refusal(driver::kDialectPostgres, sql))
            return std::unexpected(driver::DbError::query(std::move(*refused)));
    }
    if (auto refused = nul_in_statement(sql)) return std::unexpected(std::move(*refused));
    if (!turn.send()) return std::unexpected(driver::DbError::cancelled());
    PgResult<driver::QueryResult> outcome = std::unexpected(driver::DbError::cancelled());
    bool left_open = false;
    std::optional<std::string> moved;
    // A COPY that opens a copy exchange amid a pipeline would take the queries queued after it
    // for copy data: it runs alone, where the exchange can be ended.
    if (rows_only_ && params.empty() && !copy_statement(sql)) {
        outcome = driver::timed_run([&] {
            CheckMemo* memo =
                options.check ? &connection_->connection->checks[options.check->name] : nullptr;
            PipelinedRead read{std::unexpected(driver::DbError::cancelled())};
            // A check whose last pass no longer stands runs in full, and one whose name the
            // server session does not hold as ours goes unnamed: the statement did not run before
            // either.
            for (int attempt = 0; attempt < 3; ++attempt) {
                read = run_pipelined_read(client, sql, options.max_rows, options.rows_to,
                                          options.catalogue_lookup, options.check, memo);
                if (options.check) options.check->exchanges = attempt + 1;
                if (read.outcome || !read.check_stale || read.left_open || options.check->refused ||
                    turn.cancelled())
                    break;
            }
            left_open = read.left_open;
            return std::move(read.outcome);
        });
    } else if (options.check) {
        // Only the pipelined read runs the check before the statement in one exchange.
        outcome = std::unexpected(
            driver::DbError::query("This statement cannot be checked before it runs."));
    } else if (auto begun = read_only_ ? run_simple(client, "BEGIN READ ONLY") : PgResult<void>{};
               !begun) {
        // Large objects and session settings change even in a read-only transaction: rolling
        // it back undoes them. Its BEGIN fails as the statement would.
        outcome = std::unexpected(std::move(begun.error()));
    } else {
        // Outside a transaction nothing needs the prepared path's savepoints.
        const bool keep_no_rows = options.max_rows == 0 && params.empty() && !read_only_ &&
                                  !options.rows_to && !transaction_open(client);
        outcome = driver::timed_run([&] {
            return keep_no_rows ? run_keeping_no_rows(client, sql)
                                : run_statement(client, sql, params, options.max_rows);
        });
        // Seen before the read-only rollback puts it back: the rows came in that encoding.
        if (!follows_script_) moved = moved_encoding(client);
    }
    const bool cancelled = turn.cancelled();
    // Why the connection is closed after the statement, if it is.
    std::optional<std::string> closing;
    // A request still on its way could stop what the session sends next (a BEGIN stopped after
    // it began leaves the transaction open too): the connection is closed instead.
    if (!turn.end()) {
        left_open = true;
        closing = fmt::format("The Stop's cancel request had not reached the server within {}s",
                              cancel_->settle_bound().count());
    } else if (const auto failed = read_only_ && !left_open ? roll_back(client) : std::nullopt) {
        left_open = true;
        closing = fmt::format("The read-only transaction could not be rolled back ({})", *failed);
    }
    // One whose transaction was left open is never a lost session: that would send it again.
    settle_outcome(outcome, client, cancelled, !left_open);
    // What the statement did stands (committed, or in the open transaction): only its rows, which
    // came in the other encoding, are not shown. A read did nothing that stands: it fails, so an
    // AI never takes the rows it lost for an empty answer.
    const auto judge_rows = [&](bool closing_connection) {
        if (outcome && moved && read_only_) {
            outcome = std::unexpected(encoding_refusal(*moved, kRowsRefused));
        } else if (outcome && moved) {
            outcome->drop_rows();
            outcome->messages.push_back(encoding_put_back_notice(*moved, closing_connection));
        }
    };
    // A read-only transaction that would not end: the next statement gets a new session
    // rather than run inside it. This statement's own answer stands, so it is never sent again.
    if (left_open) {
        // The connection closes, so its encoding needs no setting back; the rows are judged still.
        if (!follows_script_ && !moved) moved = moved_encoding(client);
        judge_rows(true);
        // The server rolls back what the user's transaction did once the connection closes.
        const bool dropped = !read_only_ && transaction_open(client);
        add_note(outcome,
                 fmt::format("{}, so the session's connection was closed{}; the next statement "
                             "opens a new one",
                             closing.value_or("The read-only transaction could not be rolled back"),
                             dropped ? " and its open transaction rolled back" : ""));
        connection_->connection.reset();
        closed_ = true;
        return outcome;
    }
    // Whoever moved it, nothing more goes out or is read in another encoding: the session's is
    // put back, or the session is closed where it cannot be (a failed transaction).
    const auto moved_now = follows_script_ ? std::nullopt : moved_encoding(client);
    if (moved_now && !put_back_encoding(client)) {
        connection_->connection.reset();
        closed_ = true;
        return std::unexpected(encoding_refusal(*moved_now, kSessionClosed));
    }
    if (moved_now) moved = moved_now;
    judge_rows(false);
    return outcome;
}

bool PostgresSession::runs_joined_statements() {
    if (!pipelines_writes_) return false;
    std::lock_guard lock(connection_->mutex);
    return connection_->connection && takes_pipelined_writes(connection_->connection->client.get());
}

std::expected<driver::QueryResult, driver::DbError> PostgresSession::execute_joined(
    const std::vector<std::string_view>& statements, const driver::RunOptions& options,
    std::size_t& completed) {
    completed = 0;
    const auto one_at_a_time = [&] {
        return QuerySession::execute_joined(statements, options, completed);
    };
    if (!pipelines_writes_ || statements.size() < 2 || options.max_rows != 0 || options.rows_to ||
        options.check)
        return one_at_a_time();
    {
        std::lock_guard lock(notices_->mutex);
        notices_->texts.clear();
    }
    std::unique_lock lock(connection_->mutex);
    if (!connection_->connection || client_is_closed(connection_->connection->client.get()))
        return std::unexpected(driver::DbError::session_lost("Connection to the server was lost"));
    PGconn* client = connection_->connection->client.get();
    // The script's own transaction runs as the script has it, one statement after another.
    if (!takes_pipelined_writes(client)) {
        lock.unlock();
        return one_at_a_time();
    }
    StatementTurn turn(*cancel_, options.ticket ? *options.ticket : take_ticket());
    if (!turn.send()) return std::unexpected(driver::DbError::cancelled());
    auto run = run_pipelined_writes(client, statements);
    completed = run.ran;
    const bool cancelled = turn.cancelled();
    PgResult<driver::QueryResult> outcome =
        run.failure ? PgResult<driver::QueryResult>(std::unexpected(std::move(*run.failure)))
                    : driver::QueryResult::of_affected(run.last_affected);
    std::optional<std::string> closing;
    if (!turn.end())
        closing = fmt::format("The Stop's cancel request had not reached the server within {}s",
                              cancel_->settle_bound().count());
    else if (run.left_open)
        closing = "The failed statement's transaction could not be rolled back";
    if (closing) {
        add_note(outcome, *closing +
                              ", so the session's connection was closed; the next statement "
                              "opens a new one");
        connection_->connection.reset();
        closed_ = true;
        return outcome;
    }
    settle_outcome(outcome, client, cancelled, true);
    // Those sent after the last answered may have run before the connection broke.
    if (!outcome && !run.placed && outcome.error().is_session_lost() &&
        completed + 1 < statements.size())
        add_note(outcome, fmt::format("The {} statements sent after it may have run before the "
                                      "connection was lost",
                                      statements.size() - completed - 1));
    return outcome;
}

void PostgresSession::settle_outcome(PgResult<driver::QueryResult>& outcome, PGconn* client,
                                     bool cancelled, bool may_be_lost) {
    // A failure reads as a lost connection, else as the session's own cancel.
    if (!outcome && may_be_lost && client_is_closed(client))
        outcome =
            std::unexpected(driver::DbError::session_lost("Connection to the server was lost"));
    else if (!outcome && cancelled)
        outcome = std::unexpected(driver::DbError::cancelled());
    if (outcome) {
        // The server's notices came first; the driver's own words on the statement follow, and a
        // closed connection's note after them.
        std::lock_guard notice_lock(notices_->mutex);
        auto& texts = notices_->texts;
        outcome->messages.insert(outcome->messages.begin(), std::make_move_iterator(texts.begin()),
                                 std::make_move_iterator(texts.end()));
        texts.clear();
    }
}

std::shared_ptr<driver::CancelHandle> PostgresSession::cancel_handle() {
    return std::make_shared<PostgresCancelHandle>(cancel_);
}

driver::StatementTicket PostgresSession::take_ticket() {
    return cancel_->tickets.take();
}

driver::DbResult<std::string> read_lexing_pin(pg_conn* connection) {
    // PostgreSQL reports both on every change, so reading them again asks the server nothing.
    // CockroachDB is asked.
    const char* strings = PQparameterStatus(connection, "standard_conforming_strings");
    const char* encoding = PQparameterStatus(connection, "client_encoding");
    if (strings && encoding && !PQparameterStatus(connection, "crdb_version"))
        return fmt::format("{} {}", strings, encoding);
    auto read =
        run_statement(connection,
                      "SELECT concat_ws(' ', current_setting('standard_conforming_strings'), "
                      "current_setting('client_encoding'))",
                      {}, 1);
    if (!read) return std::unexpected(std::move(read.error()));
    const auto* cell = read->first_cell();
    if (!cell || !cell->holds_text())
        return std::unexpected(driver::DbError::query("the server did not give its settings"));
    return std::string(cell->payload());
}

std::optional<std::string> PostgresSession::lexing_changed() {
    if (!lexing_pin_) return std::nullopt;
    std::lock_guard lock(connection_->mutex);
    if (!connection_->connection) return "the session's connection is closed";
    auto now = read_lexing_pin(connection_->connection->client.get());
    if (!now)
        return fmt::format(
            "standard_conforming_strings and client_encoding could not be read "
            "again: {}",
            now.error().display());
    if (*now == *lexing_pin_) return std::nullopt;
    return fmt::format("standard_conforming_strings and client_encoding went from '{}' to '{}'",
                       *lexing_pin_, *now);
}

driver::TransactionStatus PostgresSession::transaction_status() {
    std::lock_guard lock(connection_->mutex);
    // Closing it ended whatever transaction it had.
    if (!connection_->connection)
        return closed_ ? driver::TransactionStatus::Idle : driver::TransactionStatus::Unknown;
    // libpq keeps the status of the server's last ReadyForQuery, which ends every answer.
    switch (PQtransactionStatus(connection_->connection->client.get())) {
        case PQTRANS_IDLE:
            return driver::TransactionStatus::Idle;
        case PQTRANS_INTRANS:
            return driver::TransactionStatus::Open;
        case PQTRANS_INERROR:
            return driver::TransactionStatus::Failed;
        default:
            return driver::TransactionStatus::Unknown;
    }
}

namespace {

// An idle client of the driver's, reset as for any next user, spares a sign-in: the one made to
// read the version at connect sits idle until the first tab runs.
std::expected<Client, driver::DbError> session_client(const PostgresDriver& driver,
                                                      NoticeSink notices) {
    if (auto idle = driver.pool()->take_idle()) {
        receive_notices(*idle, std::move(notices));
        return std::move(*idle);
    }
    return connect_client(driver.pool()->settings(), std::move(notices));
}

}  // namespace

driver::DbResult<std::unique_ptr<PostgresSession>> open_session(
    const PostgresDriver& driver, const driver::SessionOptions& options) {
    auto notices = std::make_shared<NoticeList>();
    auto client = session_client(driver, [notices](std::string text) {
        std::lock_guard lock(notices->mutex);
        notices->texts.push_back(std::move(text));
    });
    if (!client) return std::unexpected(std::move(client.error()));
    PGconn* raw = client->get();
    if (options.database) {
        const std::string_view schema = options.database.value();
        const auto first = schema.find_first_not_of(" \t\r\n\f\v");
        if (first != std::string_view::npos) {
            const auto set = sql::switch_database_sql(driver::kDialectPostgres, schema);
            if (!set) return std::unexpected(set.error());
            if (auto done = run_simple(raw, set->sql); !done) return std::unexpected(done.error());
        }
    }
    if (driver.is_cockroach()) {
        if (auto done = run_simple(raw, "SET experimental_enable_temp_tables = 'on'"); !done)
            return std::unexpected(done.error());
    }
    if (options.read_only) {
        if (auto done = run_simple(raw, "SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY");
            !done)
            return std::unexpected(done.error());
    }
    // The read and change checks lex backslashes as plain characters; so must the server.
    if (options.read_only || options.single_statement || options.pinned_lexing) {
        if (auto done = run_simple(raw, "SET standard_conforming_strings = on"); !done)
            return std::unexpected(done.error());
    }
    std::optional<std::string> lexing_pin;
    if (options.single_statement || options.pinned_lexing) {
        auto read = read_lexing_pin(raw);
        if (!read) return std::unexpected(std::move(read.error()));
        lexing_pin = std::move(*read);
    }
    auto cancel = std::make_shared<CancelState>();
    cancel->token.reset(PQgetCancel(raw));
    cancel->timeout = driver.pool()->settings().connect_timeout;
    if (options.read_only && options.rows_only)
        cancel->give_up = driver::reading_shut(PQsocket(raw));

    // A server that stopped answering holds the session's lock for 5 seconds at most; its
    // connection, left mid-exchange, is then dropped and the next statement says it was lost.
    auto guarded = std::make_shared<PostgresSession::Guarded>(
        [](SessionClient& session) { return check_valid(session.client.get()); },
        [](std::unique_ptr<SessionClient>& session) { session.reset(); });
    guarded->connection = std::make_unique<SessionClient>(SessionClient{std::move(*client)});
    driver::KeepAliveTask keep_alive = driver::keepalive::start_if_asked(
        std::weak_ptr<driver::KeepAliveTarget>(guarded), options.keep_alive);
    return std::make_unique<PostgresSession>(
        std::move(guarded), std::move(cancel), std::move(notices), std::move(keep_alive),
        options.read_only, options.rows_only, std::move(lexing_pin),
        options.pinned_lexing && !options.single_statement, !driver.is_cockroach());
}

}  // namespace velmo::db::postgres
