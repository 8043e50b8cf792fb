#pragma once

// One query pane: the SQL editor with its toolbar over the result section. The run entry picks the
// statements, passes them through the guards (asking where the connection wants it) and hands them
// to the tab's runner; the result section shows the active entry of the runner's results.

#include <QPointer>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/sql/completion/engine.h"
#include "ui/content/plan_model/plan_rows.h"
#include "ui/content/plan_view/plan_graph.h"
#include "ui/content/query_tab/query_runner.h"
#include "ui/content/query_tab/result_grid.h"
#include "ui/content/query_tab/result_views.h"
#include "ui/content/query_tab/run_guard.h"
#include "ui/kit/background_task.h"

class QsciScintilla;
class QSplitter;

namespace velmo::ui::sql_editor {
class CompletionController;
}

namespace velmo::ui::content::chart {
class ChartPane;
}

namespace velmo::ui::content::query_tab {

class QueryToolbar;
class ResultSection;

// The schema unqualified names mean on a connection: PostgreSQL's public, SQLite's and DuckDB's
// main, SQL Server's dbo, elsewhere the database itself.
std::string default_schema(const db::driver::Driver& driver, const std::string& database);

// The connection's display name and write protection, or none while it has not arrived.
using ProfileSource = std::function<std::optional<GuardProfile>(const std::string& connection_id)>;

// The database a tab works in, as its completion reads it from background work.
class TabDatabase {
  public:
    std::string get() const {
        std::lock_guard guard(lock_);
        return name_;
    }
    void set(std::string name) {
        std::lock_guard guard(lock_);
        name_ = std::move(name);
    }

  private:
    mutable std::mutex lock_;
    std::string name_;
};

// The column lists a tab's completion reads through: the workspace's shared cache, keyed with the
// tab's database. None: the tab keeps its own.
using ColumnCacheMaker = std::function<std::shared_ptr<db::sql::completion::ColumnCache>(
    std::shared_ptr<const TabDatabase> database)>;

class QueryTab : public QWidget {
    Q_OBJECT

  public:
    QueryTab(ProfileSource profiles, QWidget* parent = nullptr,
             const ColumnCacheMaker& columns = {});
    ~QueryTab() override;

    // Points the tab at a connection and database; drops the session when either changes.
    void set_connection(std::string connection_id, std::shared_ptr<db::driver::Driver> driver,
                        std::optional<std::string> database);
    const std::string& connection_id() const { return connection_id_; }
    std::optional<std::string> database() const { return runner_->database(); }

    QString sql() const;
    void set_sql(const QString& sql);
    // Puts text into the editor and focuses it. replace: the whole text becomes `text`; otherwise
    // it replaces a blank cursor line, or goes on a new line below the cursor's line.
    void insert_sql(const QString& text, bool replace);
    QsciScintilla* editor() const { return editor_; }
    QueryRunner& runner() const { return *runner_; }
    ResultGrid& grid() const { return *grid_; }
    // The workspace's table structures, which decide whether a result can be edited in place.
    void set_structure_cache(std::shared_ptr<SchemaCache> cache) { structures_ = std::move(cache); }
    const std::shared_ptr<db::sql::completion::CompletionEngine>& completion() const {
        return completion_;
    }
    QueryToolbar* toolbar() const { return toolbar_; }
    ResultSection* result_section() const { return section_; }

    // Run (all = false) or Run All over the editor's text.
    void execute(bool all);
    // The run entry for a list of statements (the transaction badge sends COMMIT or ROLLBACK);
    // an explain run reads each statement's rows as a plan of `explain`. `first_lines`: the
    // editor's line each statement starts on, where they come from the editor.
    void execute_statements(std::vector<std::string> statements,
                            std::optional<db::explain::ExplainFormat> explain = std::nullopt,
                            std::vector<std::size_t> first_lines = {});
    // The guards, then the run; dialogs re-enter here.
    void start_run(std::vector<std::string> statements, bool confirmed, SharedParams params,
                   std::optional<db::explain::ExplainFormat> explain = std::nullopt,
                   std::vector<std::size_t> first_lines = {});
    void stop();
    // Commit or Roll Back: an ordinary one-statement run, only while a transaction is believed open
    // in this tab's session (never on a document database).
    void end_transaction(bool commit);
    // The Format action on the editor (refusals come back as a warning).
    void format_sql();
    bool has_query_library() const;
    // Explain (or Explain Analyze) of the statement a plain Run would take.
    void explain(bool analyze);
    // The explain form of this connection, as far as the tab knows the server's version.
    db::explain::ExplainFormat explain_form() const;
    const std::map<std::string, std::string>& server_versions() const { return server_versions_; }

    const std::vector<StatementResult>& results() const { return runner_->results(); }
    std::size_t active_result() const { return active_result_; }
    std::optional<std::size_t> grid_result() const { return grid_result_; }
    // Shows another result; staged edits of the shown one are dropped only after the user agrees.
    void select_result(std::size_t index);
    ResultPane result_pane() const { return pane_; }
    void set_result_pane(ResultPane pane);
    // The view drawn for the picked one and the active result.
    ResultPane shown_view() const;
    ViewInput view_input() const;
    chart::ChartPane* chart_pane() const { return chart_pane_; }
    // The folded subtrees of the shown plan.
    plan_model::NodeMarks& plan_marks() { return plan_marks_; }
    plan_view::GraphState& graph_state() { return graph_state_; }
    // Hands the shown rows to the export (a save dialog and a background write).
    void export_result();

    // Opens the favourite form on the selection, or the whole text; nothing for blank text.
    void save_as_favorite();

    // Asks before closing over staged edits or an open transaction; true: close now. Otherwise a
    // dialog is open and `close` runs when the user agrees.
    bool confirm_close(const std::function<void()>& close);
    // Staged edits or an open transaction that a close would lose.
    bool has_pending_work() const;
    // Staged result edits only: what the tab strip marks as unsaved.
    std::size_t staged_change_count() const;
    // The catalogue the completion read is read again at the next completion.
    void clear_completion_caches();

  signals:
    void changed();
    void schema_changed(const QString& database);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private slots:
    // Connected by the signal's name, as QScintilla loads at the first editor.
    void on_text_changed();
    void on_cursor_moved(int line, int index);

  private:
    // A line holding only a favourite's keyword, followed by Enter, becomes the favourite's SQL.
    void expand_keyword();
    void record_run(const QString& sql, bool ok, quint64 elapsed_ms);
    // A shown tab signs its session in before its first run asks.
    void open_session_ahead();
    void refresh_snippets();
    void build(const ColumnCacheMaker& columns);
    void register_actions();
    void on_results_changed(std::size_t first);
    void install_result();
    void show_result_at(std::size_t index);
    void render();
    void open_write_confirm(std::vector<std::string> statements, const guard::Confirm& confirm,
                            const SharedParams& params,
                            std::optional<db::explain::ExplainFormat> explain,
                            std::vector<std::size_t> first_lines);
    bool ask_parameters(const std::vector<std::string>& statements,
                        std::optional<db::explain::ExplainFormat> explain,
                        const std::vector<std::size_t>& first_lines);
    // `first_line`: the editor's line the statement starts on.
    void explain_with_version(const std::string& statement, std::size_t first_line, bool analyze,
                              bool version_asked);
    void warn(const QString& text);
    bool transaction_open() const;
    // The connection's profile says read-only: no result of the tab is editable.
    bool read_only_connection() const;
    // The checks before staged result edits are written.
    ResultGrid::CommitAnswer result_commit_gate();

    ProfileSource profiles_;
    std::shared_ptr<SchemaCache> structures_;
    std::shared_ptr<TabDatabase> cache_database_ = std::make_shared<TabDatabase>();
    std::string connection_id_;
    QueryRunner* runner_ = nullptr;
    std::unique_ptr<ResultGrid> grid_;
    QsciScintilla* editor_ = nullptr;
    std::shared_ptr<db::sql::completion::CompletionEngine> completion_;
    QPointer<sql_editor::CompletionController> completion_popup_;
    db::driver::SqlDialect dialect_ = 0;
    bool has_driver_ = false;
    QueryToolbar* toolbar_ = nullptr;
    ResultSection* section_ = nullptr;
    QSplitter* split_ = nullptr;

    std::size_t active_result_ = 0;
    std::optional<std::size_t> grid_result_;
    ResultPane pane_ = ResultPane::Data;
    db::sql_params::ParamValues last_params_;
    chart::ChartPane* chart_pane_ = nullptr;
    plan_model::NodeMarks plan_marks_;
    plan_view::GraphState graph_state_;
    std::map<std::string, std::string> server_versions_;
    kit::TaskSlot version_probe_;
};

}  // namespace velmo::ui::content::query_tab
