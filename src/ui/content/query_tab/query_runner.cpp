#include "ui/content/query_tab/query_runner.h"

#include <QCoreApplication>
#include <QPointer>
#include <chrono>
#include <thread>

#include "db/driver/exit_turns.h"
#include "db/driver/keep_alive.h"
#include "db/explain/explain_statement.h"
#include "db/explain/parse_plan.h"
#include "db/sql_split/classifier.h"
#include "ui/content/query_tab/result_texts.h"
#include "ui/content/query_tab/statement_choice.h"
#include "ui/kit/background_task.h"

namespace velmo::ui::content::query_tab {

using db::driver::DbError;
using db::driver::QueryResult;

// The session behind its lock, its cancel handle and the ticket that says which statement job
// holds it now.
struct QueryRunner::SessionBox {
    SessionBox(std::unique_ptr<db::driver::QuerySession> opened, bool opened_read_only)
        : session(std::move(opened)),
          cancel(session->cancel_handle()),
          read_only(opened_read_only) {}

    std::mutex lock;
    std::unique_ptr<db::driver::QuerySession> session;
    std::shared_ptr<db::driver::CancelHandle> cancel;
    bool read_only = false;

    std::mutex ticket_lock;
    std::uint64_t ticket = 0;     // the statement job inside the session, 0 when none
    std::uint64_t requested = 0;  // the statement a cancel was last meant for

    // False when a cancel for this statement came before it entered: it does not run.
    bool enter(std::uint64_t id) {
        std::lock_guard guard(ticket_lock);
        if (requested == id) return false;
        ticket = id;
        return true;
    }
    void leave() {
        std::lock_guard guard(ticket_lock);
        ticket = 0;
    }
    // Cancels only while statement `id` is the one inside the session; true while it still is
    // and the cancel did not fail (`failure` then holds why). The ticket lock is held across the
    // cancel, so the next statement cannot enter until the request has gone out.
    bool cancel_statement(std::uint64_t id, std::optional<DbError>& failure) {
        std::lock_guard guard(ticket_lock);
        requested = id;
        if (ticket != id) return false;
        if (!cancel) return true;
        auto sent = cancel->cancel();
        if (!sent) failure = std::move(sent.error());
        return sent.has_value();
    }
};

// The session opened ahead of the first run: still opening (no box yet) or ready to be taken.
struct QueryRunner::SessionAhead {
    std::uint64_t serial = 0;
    bool read_only = false;
    std::shared_ptr<SessionBox> ready;
    // A run that arrived while it was opening goes on once it has opened.
    std::optional<std::uint64_t> waiting_run;
};

struct QueryRunner::StatementAnswer {
    std::expected<QueryResult, DbError> result = QueryResult{};
    Elapsed elapsed{};
    std::optional<PlanOutcome> plan;
    // What the server said of the transaction with its answer; a statement that never ran
    // changed nothing the tab can be sure of.
    db::driver::TransactionStatus transaction = db::driver::TransactionStatus::Unknown;
};

namespace {

// The plan of an explain statement's answer: its first result set, or for SQL Server's profile
// the last one, where the profile rows follow the statement's own rows.
std::optional<PlanOutcome> read_plan(db::explain::ExplainFormat format, const QueryResult& result) {
    const db::driver::ResultSet* rows = nullptr;
    for (const auto& statement : result.statements) {
        if (const auto* set = std::get_if<db::driver::ResultSet>(&statement)) {
            rows = set;
            if (format != db::explain::ExplainFormat::SqlServerProfile) break;
        }
    }
    if (rows == nullptr) return std::nullopt;
    return db::explain::parse_plan(format, *rows);
}

std::expected<QueryResult, DbError> bind_and_execute(
    db::driver::QuerySession& session, const std::string& sql, const SharedParams& params,
    db::driver::SqlDialect dialect, std::size_t count, std::size_t index, std::uint64_t row_limit,
    db::driver::StatementTicket ticket) {
    db::driver::RunOptions options;
    options.max_rows = row_limit;
    if (ticket != 0) options.ticket = ticket;
    if (!params || dialect == db::driver::kDialectNone) return session.execute(sql, options);
    auto bound = db::sql_params::bind_parameters(dialect, count, index, sql, *params);
    if (!bound) return std::unexpected(bound.error());
    const auto& query = *bound;
    if (!query) return session.execute(sql, options);
    std::vector<db::driver::CellValue> values;
    values.reserve(query->bindings.size());
    for (const auto& binding : query->bindings) {
        values.push_back(db::sql_params::typed_value(binding.value));
    }
    return session.execute_with_params(query->sql, values, options);
}

// The run time a history entry gets from a statement's first entry, in whole milliseconds.
quint64 elapsed_ms(const StatementResult& entry) {
    Elapsed elapsed{};
    if (const auto* rows = std::get_if<RowsOutcome>(&entry.outcome)) elapsed = rows->elapsed;
    if (const auto* count = std::get_if<AffectedOutcome>(&entry.outcome)) elapsed = count->elapsed;
    return static_cast<quint64>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace

QueryRunner::QueryRunner(QObject* parent) : QObject(parent) {
    timeout_timer_.setSingleShot(true);
    connect(&timeout_timer_, &QTimer::timeout, this, &QueryRunner::on_timeout);
    // An idle connection no one has used may have been closed by the server or the network since:
    // past the keep-alive interval a first run signs in anew rather than meet a lost session.
    ahead_timer_.setParent(this);  // found by its name
    ahead_timer_.setObjectName("session-ahead-timer");
    ahead_timer_.setSingleShot(true);
    ahead_timer_.setInterval(db::driver::keepalive::kDefaultInterval);
    connect(&ahead_timer_, &QTimer::timeout, this, [this] {
        if (ahead_ && ahead_->ready) ahead_.reset();
    });
}

QueryRunner::~QueryRunner() {
    // A statement still running when its tab goes is cancelled; its answer finds no runner.
    if (running_) cancel_running_statement();
}

db::driver::SqlDialect QueryRunner::dialect() const {
    return driver_ ? driver_->dialect() : db::driver::kDialectMySql;
}

void QueryRunner::set_target(std::shared_ptr<db::driver::Driver> driver,
                             std::optional<std::string> database) {
    if (driver == driver_ && database == database_) return;
    if (running_) {
        cancel_running_statement();
        ++run_seq_;
        running_ = false;
        timeout_timer_.stop();
    }
    driver_ = std::move(driver);
    database_ = std::move(database);
    drop_session();
    emit state_changed();
}

void QueryRunner::reset_session(std::optional<bool> read_only) {
    if (running_) return;
    if (ahead_ && !(read_only && ahead_->read_only == *read_only)) drop_session_ahead();
    if (!session_) return;
    // A session already under that protection keeps its open transaction.
    if (read_only && session_->read_only == *read_only) return;
    drop_session();
    emit state_changed();
}

void QueryRunner::drop_session() {
    session_.reset();
    ahead_.reset();
    ahead_timer_.stop();
    tx_ = TxState::fresh(driver_ ? driver_->dialect() : db::driver::kDialectMySql);
}

bool QueryRunner::start(RunRequest request) {
    if (running_ || request.statements.empty() || !driver_ || !has_database()) return false;
    running_ = true;
    run_state_ = RunState::Running;
    ++run_seq_;
    results_.clear();
    progress_total_ = request.statements.size();
    progress_index_ = 0;
    run_row_limit_ = row_limit_;
    schema_change_ = false;
    explain_entry_.reset();
    last_appended_ = 0;
    request_ = std::move(request);
    // A new session's connection is asked for before the tab shows the run as started, so the
    // sign-in goes on while the tab lays out.
    const bool kept = (session_ && session_->read_only == request_.read_only) ||
                      (!session_ && take_session_ahead());
    if (!kept) {
        drop_session();
        open_session_then_run();
    }
    emit results_changed(0);
    emit state_changed();
    if (kept && session_) run_statement(0);
    return true;
}

bool QueryRunner::has_session_ahead() const {
    return ahead_ && ahead_->ready;
}

void QueryRunner::drop_session_ahead() {
    // A run waiting on it has made it its own.
    if (!ahead_ || ahead_->waiting_run) return;
    ahead_.reset();
    ahead_timer_.stop();
}

bool QueryRunner::take_session_ahead() {
    if (!ahead_ || ahead_->read_only != request_.read_only) return false;
    ahead_timer_.stop();
    if (!ahead_->ready) {
        ahead_->waiting_run = run_seq_;
        return true;
    }
    session_ = std::move(ahead_->ready);
    ahead_.reset();
    return true;
}

db::driver::SessionOptions QueryRunner::session_options(bool read_only, bool keep_alive) const {
    db::driver::SessionOptions options;
    if (names_database()) options.database = database_;
    if (keep_alive) options.keep_alive = db::driver::keepalive::kDefaultInterval;
    options.read_only = read_only;
    return options;
}

void QueryRunner::open_session_ahead(bool read_only, bool keep_alive) {
    if (running_ || session_ || ahead_ || !driver_ || !names_database() || one_database()) return;
    auto driver = driver_;
    const auto options = session_options(read_only, keep_alive);
    const auto serial = ++ahead_serial_;
    ahead_ = std::make_unique<SessionAhead>();
    ahead_->serial = serial;
    ahead_->read_only = read_only;
    // On a thread the quit wakes rather than waits for: nobody asked for this sign-in, so a
    // server that never answers must not hold the quit for its connect timeout.
    const bool started = db::driver::run_detached_in_turn(
        [driver, options, guard = QPointer<QueryRunner>(this), serial, read_only] {
            auto opened = std::make_shared<OpenedSession>(driver->open_session(options));
            kit::post_while(guard, [guard, opened, serial, read_only] {
                guard->on_opened_ahead(serial, read_only, std::move(*opened));
            });
        });
    if (!started) ahead_.reset();
}

void QueryRunner::on_opened_ahead(std::uint64_t serial, bool read_only, OpenedSession opened) {
    // Dropped meanwhile (hidden, another target, another protection): it closes unused.
    if (!ahead_ || ahead_->serial != serial) return;
    if (const auto run = ahead_->waiting_run) {
        ahead_.reset();
        if (*run == run_seq_ && running_) begin_on_opened(std::move(opened), read_only);
        return;
    }
    if (!opened) {
        // The run opens its own and shows why that failed.
        ahead_.reset();
        return;
    }
    ahead_->ready = std::make_shared<SessionBox>(std::move(*opened), read_only);
    ahead_timer_.start();
}

void QueryRunner::show_failure(std::string sql, std::string message) {
    results_.clear();
    results_.push_back({std::move(sql), {}, FailedOutcome{std::move(message)}, Interrupt::None});
    emit results_changed(0);
}

void QueryRunner::open_session_then_run() {
    const auto options = session_options(request_.read_only, request_.keep_alive);
    auto driver = driver_;
    const auto seq = run_seq_;
    kit::run_in_background(
        this, [driver, options] { return driver->open_session(options); },
        [this, seq, read_only = options.read_only](OpenedSession opened) mutable {
            if (seq != run_seq_) return;
            begin_on_opened(std::move(opened), read_only);
        });
}

void QueryRunner::begin_on_opened(OpenedSession opened, bool read_only) {
    if (!opened) {
        append(statement_outcomes(request_.statements.front(), std::unexpected(opened.error()), {},
                                  static_cast<Interrupt>(run_state_)));
        finish();
        return;
    }
    session_ = std::make_shared<SessionBox>(std::move(*opened), read_only);
    run_statement(0);
}

void QueryRunner::run_statement(std::size_t index) {
    if (run_state_ != RunState::Running) {
        if (results_.empty() && index < request_.statements.size()) {
            results_.push_back({request_.statements[index],
                                {},
                                InterruptedOutcome{run_state_ == RunState::TimedOut},
                                Interrupt::None});
            emit results_changed(0);
        }
        finish();
        return;
    }
    if (index >= request_.statements.size() || !session_) {
        finish();
        return;
    }
    timeout_timer_.stop();
    if (statement_timeout_) timeout_timer_.start(std::chrono::seconds(*statement_timeout_));
    progress_index_ = index;
    emit state_changed();

    const auto id = ++statement_serial_;
    running_statement_ = id;
    auto box = session_;
    // Taken before the job starts, so that a Stop at once names this statement.
    const auto ticket = box->session->take_ticket();
    running_ticket_ = ticket;
    auto sql = request_.statements[index];
    auto params = request_.params;
    const auto dialect = this->dialect();
    const auto count = request_.statements.size();
    const auto limit = run_row_limit_;
    const auto seq = run_seq_;
    const auto explain = index == explain_index() ? request_.explain_format : std::nullopt;
    kit::run_in_background(
        this,
        [box, sql, params, dialect, count, index, limit, id, ticket, explain] {
            std::lock_guard guard(box->lock);
            StatementAnswer answer;
            if (!box->enter(id)) {
                answer.result = std::unexpected(DbError::cancelled());
                return answer;
            }
            const auto started = std::chrono::steady_clock::now();
            answer.result =
                bind_and_execute(*box->session, sql, params, dialect, count, index, limit, ticket);
            answer.elapsed = std::chrono::steady_clock::now() - started;
            answer.transaction = box->session->transaction_status();
            box->leave();
            if (explain && answer.result) answer.plan = read_plan(*explain, *answer.result);
            return answer;
        },
        [this, seq, index](StatementAnswer answer) {
            after_statement(seq, index, std::move(answer));
        });
}

void QueryRunner::after_statement(std::uint64_t seq, std::size_t index, StatementAnswer answer) {
    if (seq != run_seq_) return;
    timeout_timer_.stop();
    running_statement_ = 0;
    running_ticket_ = 0;
    const std::string& sql = request_.statements[index];
    const auto pending = static_cast<Interrupt>(run_state_);
    const bool explained = request_.explain_format && index == explain_index();
    if (explained) explain_entry_ = results_.size();
    const ClassifiedStatement* known =
        index < request_.classes.size() ? &request_.classes[index] : nullptr;
    if (answer.result) {
        if (!is_mongo()) follow_statement(tx_, sql, true, answer.transaction, known);
        const auto kind = known ? known->of(dialect(), sql) : classify_statement(dialect(), sql);
        if (kind == db::sql_split::StatementClass::Schema) schema_change_ = true;
        // A statement that gave no result at all leaves nothing in the history.
        const bool answered = !answer.result->statements.empty();
        auto entries = statement_outcomes(sql, std::move(answer.result), answer.elapsed, pending);
        // An explain run's helper statements are history only when they fail.
        if (answered && (!request_.explain_format || explained))
            emit statement_ran(QString::fromStdString(sql), true, elapsed_ms(entries.front()));
        if (answer.plan) entries.front().plan = std::move(answer.plan);
        append(std::move(entries));
        progress_index_ = index + 1;
        run_statement(index + 1);
        return;
    }
    const DbError& error = answer.result.error();
    if (!is_mongo() && !error.is_session_lost())
        follow_statement(tx_, sql, false, answer.transaction);
    // A cancelled statement has no history entry; every other failure is recorded.
    if (!error.is_cancelled()) emit statement_ran(QString::fromStdString(sql), false, 0);
    if (error.is_cancelled()) {
        // What the session did after it (closed its connection) shows among the messages.
        std::vector<std::string> notes;
        if (!error.note.empty()) notes.push_back(error.note);
        append({{sql, std::move(notes), InterruptedOutcome{run_state_ == RunState::TimedOut},
                 Interrupt::None}});
    } else if (error.is_session_lost()) {
        const bool was_in_transaction = tx_.in_transaction;
        drop_session();
        std::string message = error.display();
        if (was_in_transaction) message += "\n" + transaction_lost_hint();
        // The session died under the statement: a Stop or time-out asked meanwhile is no part
        // of what happened.
        append({{sql, {}, FailedOutcome{std::move(message)}, Interrupt::None}});
    } else {
        const std::size_t first_line =
            index < request_.first_lines.size() ? request_.first_lines[index] : 0;
        append(
            statement_outcomes(sql, std::move(answer.result), answer.elapsed, pending, first_line));
    }
    finish();
}

bool QueryRunner::running_write() const {
    if (!running_ || request_.read_only) return false;
    for (std::size_t i = progress_index_; i < request_.statements.size(); ++i) {
        const std::string& sql = request_.statements[i];
        const auto kind = i < request_.classes.size() ? request_.classes[i].of(dialect(), sql)
                                                      : classify_statement(dialect(), sql);
        if (is_write(kind)) return true;
    }
    return false;
}

void QueryRunner::append(std::vector<StatementResult> entries) {
    const std::size_t first = results_.size();
    for (auto& entry : entries) results_.push_back(std::move(entry));
    last_appended_ = first;
    emit results_changed(first);
}

void QueryRunner::finish() {
    if (!running_) return;
    running_ = false;
    timeout_timer_.stop();
    running_statement_ = 0;
    running_ticket_ = 0;
    // A large script's classes would otherwise stay until the next run.
    request_.classes = std::vector<ClassifiedStatement>();
    // An explain run ends on the explained statement's plan, not on its helper statements; when
    // none came after it, its plan is the one already shown.
    if (explain_entry_ && *explain_entry_ < results_.size() && last_appended_ != *explain_entry_)
        emit results_changed(*explain_entry_);
    emit state_changed();
    if (schema_change_ && database_) emit schema_changed(QString::fromStdString(*database_));
}

std::size_t QueryRunner::explain_index() const {
    return request_.explain_format ? db::explain::explained_index(*request_.explain_format) : 0;
}

void QueryRunner::stop() {
    if (!running_ || run_state_ != RunState::Running) return;
    run_state_ = RunState::Cancelled;
    timeout_timer_.stop();
    cancel_running_statement();
    emit state_changed();
}

void QueryRunner::on_timeout() {
    if (!running_ || run_state_ != RunState::Running) return;
    run_state_ = RunState::TimedOut;
    cancel_running_statement();
    emit state_changed();
}

void QueryRunner::cancel_running_statement() {
    if (!session_ || running_statement_ == 0) return;
    auto box = session_;
    const auto id = running_statement_;
    const auto ticket = running_ticket_;
    // A cancel that fails is told: the statement then runs on until it ends by itself.
    QPointer<QueryRunner> runner(this);
    kit::run_cancel([box, id, ticket, runner] {
        std::optional<DbError> failure;
        if (ticket != 0) {
            // The session keeps a statement it has not sent yet from being sent.
            if (auto done = box->cancel->cancel_statement(ticket); !done)
                failure = std::move(done.error());
        } else {
            // A cancel sent before the engine registered the statement reaches nothing, so it
            // is sent again while the same statement is still inside, a few times at most.
            for (int attempt = 0; attempt < 20 && box->cancel_statement(id, failure); ++attempt)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!failure) return;
        kit::post_while(runner, [runner, message = QString::fromStdString(failure->display())] {
            emit runner->cancel_failed(message);
        });
    });
}

}  // namespace velmo::ui::content::query_tab
