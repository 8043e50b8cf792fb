#include "ui/content/query_tab/query_runner.h"

#include <QCoreApplication>
#include <QPointer>
#include <chrono>
#include <deque>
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
    // The statements of a stopped run, which no longer start.
    std::uint64_t halted_first = 0;
    std::uint64_t halted_last = 0;

    // False when a cancel for this statement, or for its run, came before it entered: it does
    // not run.
    bool enter(std::uint64_t id) {
        std::lock_guard guard(ticket_lock);
        if (requested == id || (halted_first <= id && id <= halted_last)) return false;
        ticket = id;
        return true;
    }
    void halt(std::uint64_t first, std::uint64_t last) {
        std::lock_guard guard(ticket_lock);
        halted_first = first;
        halted_last = last;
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
    // False for a statement a Stop or time-out kept from starting.
    bool entered = true;
};

// The answers a run's job has handed over and the UI thread has not taken yet.
struct QueryRunner::Batch {
    std::mutex lock;
    std::vector<std::pair<std::size_t, StatementAnswer>> answers;
    std::size_t answered = 0;  // statements answered so far: the next one is under way
    bool posted = false;       // a call to take them is on its way
    // Taken from `answers` but not yet shown; the UI thread's own.
    std::deque<std::pair<std::size_t, StatementAnswer>> taken;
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

// The answers are taken at most this often while a run goes on: once a frame.
constexpr int kDrainIntervalMs = 16;
// How long the window spends on taken answers before it lets other events in.
constexpr int kDrainBudgetMs = 8;

QueryRunner::QueryRunner(QObject* parent) : QObject(parent) {
    drain_timer_.setSingleShot(true);
    connect(&drain_timer_, &QTimer::timeout, this, &QueryRunner::drain);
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
        drain_timer_.stop();
        batch_.reset();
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
    unannounced_ = false;
    cancelled_index_.reset();
    batch_.reset();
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
    if (kept && session_) run_statements();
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
    run_statements();
}

void QueryRunner::run_statements() {
    if (run_state_ != RunState::Running) {
        if (results_.empty() && !request_.statements.empty()) {
            results_.push_back({request_.statements.front(),
                                {},
                                InterruptedOutcome{run_state_ == RunState::TimedOut},
                                Interrupt::None});
            emit results_changed(0);
        }
        finish();
        return;
    }
    if (!session_) {
        finish();
        return;
    }
    const std::size_t count = request_.statements.size();
    auto box = session_;
    // Taken before the job starts, so that a Stop at once names the statement under way; the
    // session runs tickets in the order they were taken.
    tickets_.clear();
    tickets_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) tickets_.push_back(box->session->take_ticket());
    first_statement_ = statement_serial_ + 1;
    statement_serial_ += count;
    progress_index_ = 0;
    running_statement_ = first_statement_;
    running_ticket_ = tickets_.front();
    timeout_timer_.stop();
    if (statement_timeout_) timeout_timer_.start(std::chrono::seconds(*statement_timeout_));
    emit state_changed();

    auto batch = std::make_shared<Batch>();
    batch_ = batch;
    since_drain_.start();
    auto statements = request_.statements;
    auto tickets = tickets_;
    auto params = request_.params;
    const auto dialect = this->dialect();
    const auto limit = run_row_limit_;
    const auto first_id = first_statement_;
    const auto explain =
        request_.explain_format ? std::optional(explain_index()) : std::optional<std::size_t>();
    const auto format = request_.explain_format;
    QPointer<QueryRunner> guard(this);
    kit::run_in_background(
        this,
        [box, batch, guard, statements = std::move(statements), tickets = std::move(tickets),
         params, dialect, limit, first_id, explain, format] {
            const std::size_t count = statements.size();
            for (std::size_t index = 0; index < count; ++index) {
                StatementAnswer answer;
                {
                    std::lock_guard lock(box->lock);
                    const auto id = first_id + index;
                    if (!box->enter(id)) {
                        answer.result = std::unexpected(DbError::cancelled());
                        answer.entered = false;
                    } else {
                        const auto started = std::chrono::steady_clock::now();
                        answer.result =
                            bind_and_execute(*box->session, statements[index], params, dialect,
                                             count, index, limit, tickets[index]);
                        answer.elapsed = std::chrono::steady_clock::now() - started;
                        answer.transaction = box->session->transaction_status();
                        box->leave();
                    }
                }
                if (explain && index == *explain && answer.result)
                    answer.plan = read_plan(*format, *answer.result);
                const bool go_on = answer.entered && answer.result.has_value();
                {
                    std::lock_guard lock(batch->lock);
                    batch->answers.emplace_back(index, std::move(answer));
                    batch->answered = index + 1;
                    if (!batch->posted) {
                        batch->posted = true;
                        kit::post_while(guard, [guard, batch] { guard->schedule_drain(batch); });
                    }
                }
                // An application on its way out runs no more of the script.
                if (!go_on || !kit::application_running()) break;
            }
        },
        [this, batch] {
            if (batch == batch_) drain();
        });
}

void QueryRunner::schedule_drain(const std::shared_ptr<Batch>& batch) {
    if (batch != batch_ || drain_timer_.isActive()) return;
    const auto since = since_drain_.elapsed();
    if (since >= kDrainIntervalMs) {
        drain();
        return;
    }
    drain_timer_.start(static_cast<int>(kDrainIntervalMs - since));
}

void QueryRunner::drain() {
    drain_timer_.stop();
    auto batch = batch_;
    if (!batch) return;
    since_drain_.start();
    {
        std::lock_guard lock(batch->lock);
        for (auto& answer : batch->answers) batch->taken.push_back(std::move(answer));
        batch->answers.clear();
        batch->posted = false;
    }
    // Each answer costs the window its entry and its history: past a share of a frame the rest
    // waits for the next turn, so input, paints and Stop are not held up behind a long script.
    QElapsedTimer spent;
    spent.start();
    // A finished run (the end, an error, a Stop) takes no more answers.
    while (!batch->taken.empty() && running_ && batch == batch_) {
        auto [index, answer] = std::move(batch->taken.front());
        batch->taken.pop_front();
        after_statement(index, std::move(answer));
        if (spent.elapsed() >= kDrainBudgetMs) break;
    }
    flush_results();
    if (!running_ || batch != batch_) return;
    emit state_changed();
    if (!batch->taken.empty()) drain_timer_.start(0);
}

void QueryRunner::advance_past(std::size_t index) {
    progress_index_ = index + 1;
    running_statement_ = first_statement_ + progress_index_;
    running_ticket_ = progress_index_ < tickets_.size() ? tickets_[progress_index_] : 0;
    timeout_timer_.stop();
    if (statement_timeout_ && run_state_ == RunState::Running)
        timeout_timer_.start(std::chrono::seconds(*statement_timeout_));
}

void QueryRunner::after_statement(std::size_t index, StatementAnswer answer) {
    const std::string& sql = request_.statements[index];
    if (!answer.entered) {
        // A Stop or time-out kept it from starting: the run ends with the statements before it.
        if (results_.empty())
            append(
                {{sql, {}, InterruptedOutcome{run_state_ == RunState::TimedOut}, Interrupt::None}});
        finish();
        return;
    }
    timeout_timer_.stop();
    running_statement_ = 0;
    running_ticket_ = 0;
    // A statement answered before the Stop or time-out, but taken only now, did not outlive it.
    const auto pending = cancelled_index_ && index < *cancelled_index_
                             ? Interrupt::None
                             : static_cast<Interrupt>(run_state_);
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
        const bool last = index + 1 >= request_.statements.size();
        // After a Stop or time-out the run ends here, unless the cancel went to a later
        // statement that had already started.
        const bool stopped =
            run_state_ != RunState::Running && !(cancelled_index_ && *cancelled_index_ > index);
        if (last || stopped) {
            progress_index_ = index + 1;
            finish();
            return;
        }
        advance_past(index);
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
    unannounced_ = true;
}

void QueryRunner::flush_results() {
    if (!unannounced_) return;
    unannounced_ = false;
    emit results_changed(last_appended_);
}

void QueryRunner::finish() {
    if (!running_) return;
    flush_results();
    running_ = false;
    timeout_timer_.stop();
    drain_timer_.stop();
    batch_.reset();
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
    // The statement the time was kept for may have ended already: the next one gets its own.
    const auto timed = running_statement_;
    drain();
    if (!running_ || running_statement_ != timed) return;
    run_state_ = RunState::TimedOut;
    cancel_running_statement();
    emit state_changed();
}

void QueryRunner::cancel_running_statement() {
    if (!session_ || running_statement_ == 0) return;
    auto box = session_;
    // None of the run's statements starts from now on; the one under way is the one after the
    // last answer the job has handed over, which the UI thread may not have taken yet.
    box->halt(first_statement_, first_statement_ + request_.statements.size() - 1);
    std::size_t under_way = progress_index_;
    if (batch_) {
        std::lock_guard lock(batch_->lock);
        under_way = std::max(under_way, batch_->answered);
    }
    // Set even past the last statement: the answers still to be taken ran before the Stop.
    cancelled_index_ = under_way;
    if (under_way >= request_.statements.size()) return;
    const auto id = first_statement_ + under_way;
    const auto ticket = under_way < tickets_.size() ? tickets_[under_way] : 0;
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
