#pragma once

// The one runner of a query tab. It owns the tab's query session (opened at the first run, or
// ahead of it while the tab is shown, and kept between runs), runs a request's statements in order
// in one background job (each statement under the session lock), and records one
// `StatementResult` per outcome. The job hands each answer over as it comes; the UI thread takes
// them at most once a frame, so a script of many small statements is not paced by redraws. Every
// answer carries its run, so answers of an older run change nothing. Stop and the statement
// timeout cancel through a ticket that names the statement they were meant for: a cancel that
// arrives after its statement ended reaches nothing, never the next statement, and the statements
// after it no longer start.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/driver.h"
#include "db/explain/explain_format.h"
#include "db/sql/param_binding.h"
#include "ui/content/query_tab/statement_choice.h"
#include "ui/content/query_tab/statement_result.h"
#include "ui/content/query_tab/tx_state.h"

namespace velmo::ui::content::query_tab {

// 2: running with no interrupt asked; 1: timed out; 0: cancelled.
enum class RunState : std::uint8_t { Cancelled = 0, TimedOut = 1, Running = 2 };

using SharedParams = std::shared_ptr<const db::sql_params::ParamValues>;

struct RunRequest {
    std::vector<std::string> statements;
    // The editor's line (from 0) each statement starts on; none: the statements' own lines.
    std::vector<std::size_t> first_lines;
    bool read_only = false;
    // What the guards read of each statement; a text not among them is read again.
    std::vector<ClassifiedStatement> classes;
    bool keep_alive = true;
    SharedParams params;  // none: run the statements as typed
    // Set by an explain run: each statement's rows are read as a plan of this form.
    std::optional<db::explain::ExplainFormat> explain_format;
};

class QueryRunner : public QObject {
    Q_OBJECT

  public:
    explicit QueryRunner(QObject* parent = nullptr);
    ~QueryRunner() override;

    // Points the runner at a driver and database; drops the session and resets `tx_state`.
    void set_target(std::shared_ptr<db::driver::Driver> driver,
                    std::optional<std::string> database);
    const std::shared_ptr<db::driver::Driver>& driver() const { return driver_; }
    // Forgets the open session and its transaction, so the next run opens a fresh one, unless
    // the session was opened read-only exactly as `read_only` says (none: always); a running
    // run keeps its session until it ends.
    void reset_session(std::optional<bool> read_only);
    // Opens the session the next run would open before any run asks, so its sign-in overlaps
    // what comes first (the tab's first paint, the typing). Nothing while a session is open or
    // opening, or for a file database. The run takes it only under the same protection; one that
    // failed to open, or is not taken within the keep-alive interval, is dropped, and the run
    // opens its own as without it.
    void open_session_ahead(bool read_only, bool keep_alive);
    // Lets go of the session opened ahead, signed in or still signing in, unless a run waits on
    // it: a tab no longer shown should hold no connection the server counts.
    void drop_session_ahead();
    const std::optional<std::string>& database() const { return database_; }
    // An empty name chooses no database (a pane restored without one keeps it so): nothing runs
    // until one is chosen. A file database (SQLite, DuckDB) is its connection's one database,
    // with nothing to choose.
    bool has_database() const { return names_database() || one_database(); }
    db::driver::SqlDialect dialect() const;
    bool is_mongo() const { return dialect() == db::driver::kDialectNone; }

    bool running() const { return running_; }
    // The run under way may still change data: the statement running or one still to come is
    // not a plain read. Closing the tab's connection would cancel it unasked.
    bool running_write() const;
    RunState run_state() const { return run_state_; }
    std::uint64_t run_seq() const { return run_seq_; }
    std::size_t progress_index() const { return progress_index_; }
    std::size_t progress_total() const { return progress_total_; }
    bool has_session() const { return session_ != nullptr; }
    // A session opened ahead is signed in and waits for its run.
    bool has_session_ahead() const;
    // A session is opened ahead, signed in or still signing in.
    bool opens_session_ahead() const { return ahead_ != nullptr; }
    const TxState& tx_state() const { return tx_; }

    std::optional<std::uint64_t> statement_timeout() const { return statement_timeout_; }
    void set_statement_timeout(std::optional<std::uint64_t> seconds) {
        statement_timeout_ = seconds;
    }
    std::uint64_t row_limit() const { return row_limit_; }
    void set_row_limit(std::uint64_t rows) { row_limit_ = rows; }
    std::uint64_t run_row_limit() const { return run_row_limit_; }
    // The plan form of the current or last run; none for an ordinary run.
    const std::optional<db::explain::ExplainFormat>& explain_format() const {
        return request_.explain_format;
    }

    std::vector<StatementResult>& results() { return results_; }
    const std::vector<StatementResult>& results() const { return results_; }

    // Starts a run whose guards have passed. False (nothing happens) while running, with no
    // statement, or without a driver and database.
    bool start(RunRequest request);
    // Replaces the results by one failure entry without running anything (the read-only block).
    void show_failure(std::string sql, std::string message);
    // The Stop action: only while running with no interrupt asked yet.
    void stop();

  signals:
    // Results were emptied (run start) or entries were appended; `first` is the first new one.
    // At the end of an explain run: `first` is the explained statement's first entry, to show.
    void results_changed(std::size_t first);
    // Any other change worth a redraw (progress, run state, transaction state).
    void state_changed();
    // A run that executed a schema-changing statement ended.
    void schema_changed(const QString& database);
    // One statement of a run finished: its text, whether it succeeded and its run time (0 for a
    // failure). The query history records these; cancelled statements, statements that gave no
    // result and an explain run's helper statements that succeeded are not told.
    void statement_ran(const QString& sql, bool ok, quint64 elapsed_ms);
    // Stop or a time-out could not stop the running statement: the cancel's error text.
    void cancel_failed(const QString& message);

  private:
    bool names_database() const { return database_ && !database_->empty(); }
    bool one_database() const {
        return driver_ && (driver_->dialect() == db::driver::kDialectSqlite ||
                           driver_->dialect() == db::driver::kDialectDuckDb);
    }

    struct SessionBox;
    struct StatementAnswer;
    struct Batch;

    struct SessionAhead;

    db::driver::SessionOptions session_options(bool read_only, bool keep_alive) const;
    void open_session_then_run();
    using OpenedSession =
        std::expected<std::unique_ptr<db::driver::QuerySession>, db::driver::DbError>;
    void begin_on_opened(OpenedSession opened, bool read_only);
    void on_opened_ahead(std::uint64_t serial, bool read_only, OpenedSession opened);
    // A run's use of the session opened ahead: true when it took it or waits for it.
    bool take_session_ahead();
    void run_statements();
    // The answers the job has handed over, taken now or at the next frame.
    void schedule_drain(const std::shared_ptr<Batch>& batch);
    void drain();
    void after_statement(std::size_t index, StatementAnswer answer);
    // The statement after `index` is the one under way now.
    void advance_past(std::size_t index);
    void append(std::vector<StatementResult> entries);
    // Tells the view of the entries appended since it was last told.
    void flush_results();
    void finish();
    void on_timeout();
    void cancel_running_statement();
    void drop_session();
    // The statement of an explain run whose rows are the plan.
    std::size_t explain_index() const;

    std::shared_ptr<db::driver::Driver> driver_;
    std::optional<std::string> database_;
    std::shared_ptr<SessionBox> session_;
    std::unique_ptr<SessionAhead> ahead_;
    std::uint64_t ahead_serial_ = 0;  // the open ahead started last
    QTimer ahead_timer_;
    TxState tx_;

    bool running_ = false;
    RunState run_state_ = RunState::Running;
    std::uint64_t run_seq_ = 0;
    std::size_t progress_index_ = 0;
    std::size_t progress_total_ = 0;
    std::optional<std::uint64_t> statement_timeout_ = 30;
    std::uint64_t row_limit_ = 1000;
    std::uint64_t run_row_limit_ = 1000;
    std::uint64_t statement_serial_ = 0;   // the id of the statement started last
    std::uint64_t first_statement_ = 0;    // the id of the run's first statement; then one each
    std::uint64_t running_statement_ = 0;  // 0: no statement running
    // The session's ticket for that statement; 0 where the engine tells none apart.
    db::driver::StatementTicket running_ticket_ = 0;
    bool schema_change_ = false;
    std::optional<std::size_t> explain_entry_;  // the explained statement's first entry
    std::size_t last_appended_ = 0;             // the first entry of the last append
    bool unannounced_ = false;                  // entries appended the view was not told of
    // The statement a cancel went to: the answers before it do not end the run.
    std::optional<std::size_t> cancelled_index_;
    std::vector<db::driver::StatementTicket> tickets_;  // the session's ticket per statement
    std::shared_ptr<Batch> batch_;
    QTimer drain_timer_;
    QElapsedTimer since_drain_;
    RunRequest request_;
    std::vector<StatementResult> results_;
    QTimer timeout_timer_;
};

}  // namespace velmo::ui::content::query_tab
