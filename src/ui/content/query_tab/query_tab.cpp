/*
 * Joins a query editor, a toolbar and a result area to one QueryRunner and decides when a run may
 * start. Text goes from the editor through choose_statements() and execute_statements(), past an
 * optional parameter form, into start_run(), which asks decide_run() and either opens a dialog,
 * shows a failure or hands a RunRequest to the runner. Results come back by signal to
 * on_results_changed(), and install_result() moves the active entry's rows into the grid. Dialogs,
 * forms and the version probe answer later, so their callbacks hold a QPointer and check the tab
 * again before going on. set_connection() points editor, completion, runner and grid at the same
 * target.
 */
#include "ui/content/query_tab/query_tab.h"

#include <Qsci/qscilexerjson.h>
#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>

#include <QDir>
#include <QFileDialog>
#include <QHideEvent>
#include <QKeyEvent>
#include <QShowEvent>
#include <QSplitter>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "db/driver/default_schema.h"
#include "db/explain/explain_format.h"
#include "db/explain/explain_statement.h"
#include "db/sql/clickhouse_float_literal.h"
#include "library/favorite_draft.h"
#include "library/keyword_expansion.h"
#include "ui/actions/action.h"
#include "ui/actions/catalogue.h"
#include "ui/app_state/app_state.h"
#include "ui/content/chart/chart_pane.h"
#include "ui/content/chart_model/result_rows.h"
#include "ui/content/query_tab/editor_look.h"
#include "ui/content/query_tab/explain_entry.h"
#include "ui/content/query_tab/keyword_snippets.h"
#include "ui/content/query_tab/param_form.h"
#include "ui/content/query_tab/result_section.h"
#include "ui/content/query_tab/result_texts.h"
#include "ui/content/query_tab/statement_choice.h"
#include "ui/content/query_tab/toolbar.h"
#include "ui/danger_dialog/statement_confirmation.h"
#include "ui/discard_dialog/discard_dialog.h"
#include "ui/export_dialog/export_dialog.h"
#include "ui/kit/tab_out.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/query_library/query_library.h"
#include "ui/shortcuts/editor_keys.h"
#include "ui/shortcuts/shortcuts.h"
#include "ui/sql_editor/completion_controller.h"
#include "ui/sql_editor/editor_highlighter.h"
#include "ui/sql_editor/format_action.h"
#include "ui/sql_editor/language_registry.h"
#include "ui/sql_editor/pasted_returns.h"

namespace velmo::ui::content::query_tab {

// build() comes before register_actions() and the connections because it sets grid_, toolbar_,
// section_ and completion_, which the action handlers and slots use without a null check. The
// closing render() brings toolbar and result area in line with a runner that has no results yet.
QueryTab::QueryTab(ProfileSource profiles, QWidget* parent, const ColumnCacheMaker& columns)
    : QWidget(parent), profiles_(std::move(profiles)) {
    setObjectName("query-tab");
    runner_ = new QueryRunner(this);
    // The row limit and timeout are copied into the runner here, whereas keep_alive and
    // query_parameters are read from the preferences again at each use.
    const auto prefs = app_state::preferences();
    runner_->set_row_limit(prefs.query_row_limit);
    runner_->set_statement_timeout(prefs.query_timeout_secs);
    build(columns);
    register_actions();
    connect(runner_, &QueryRunner::results_changed, this, &QueryTab::on_results_changed);
    connect(runner_, &QueryRunner::state_changed, this, &QueryTab::render);
    connect(runner_, &QueryRunner::schema_changed, this, &QueryTab::schema_changed);
    // A run that created, dropped or renamed objects makes the cached names of completion stale.
    connect(runner_, &QueryRunner::schema_changed, this, [this] { completion_->invalidate(); });
    connect(runner_, &QueryRunner::statement_ran, this, &QueryTab::record_run);
    connect(runner_, &QueryRunner::cancel_failed, this, &QueryTab::warn);
    // Saved queries with a keyword are offered as snippets; the list follows the library.
    if (auto* library = query_library::QueryLibrary::global())
        connect(library, &query_library::QueryLibrary::changed, this, &QueryTab::refresh_snippets);
    refresh_snippets();
    render();
}

// The list depends on connection_id_ as well as on the library, so set_connection() calls this
// too. Without a library an empty list replaces whatever was offered before.
void QueryTab::refresh_snippets() {
    auto* library = query_library::QueryLibrary::global();
    completion_->set_snippets(library ? keyword_snippets(library->favorites(), connection_id_)
                                      : std::vector<db::sql::completion::Snippet>{});
}

void QueryTab::on_text_changed() {
    app_state::schedule_session_save();
    emit changed();
}

void QueryTab::record_run(const QString& sql, bool ok, quint64 elapsed_ms) {
    auto* library = query_library::QueryLibrary::global();
    // A statement is recorded only when it can be filed under a connection and a database;
    // otherwise it leaves no history entry.
    if (!library || connection_id_.empty() || !database()) return;
    query_library::HistoryEntry entry;
    entry.connection_id = connection_id_;
    entry.database = database().value_or("");
    entry.sql = kit::to_utf8(sql);
    // Taken when the runner reports the statement's end, so the entry carries the time it
    // finished, not the time it started.
    entry.executed_at = velmo::library::now_seconds();
    entry.elapsed_ms = elapsed_ms;
    entry.ok = ok;
    library->record_history(std::move(entry));
}

// Sees the editor's key presses before the editor does and never consumes one: the event goes on
// to the base class, so Enter still inserts its line break.
bool QueryTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_ && event->type() == QEvent::KeyPress) {
        const auto key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // After the editor has taken the Enter and the cursor stands on the new line.
            QTimer::singleShot(0, this, [this] { expand_keyword(); });
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Runs one event loop turn after Enter, asks the library whether the text at the cursor holds a
// favorite's keyword, and replaces the range it names with the favorite's SQL. Without a match the
// text stays as typed.
void QueryTab::expand_keyword() {
    auto* library = query_library::QueryLibrary::global();
    if (!library) return;
    // Scintilla positions are byte offsets into the UTF-8 text, not QString indexes, so the text
    // is converted before it is paired with the cursor. After "é" and a line break the cursor
    // stands at 3, though the QString has only 2 characters. The range in the answer goes back to
    // SCI_SETSEL in the same unit.
    const QByteArray text = editor_->text().toUtf8();
    const auto cursor =
        static_cast<std::size_t>(editor_->SendScintilla(QsciScintilla::SCI_GETCURRENTPOS));
    const auto expansion = velmo::library::keyword_expansion(
        std::string_view(text.constData(), static_cast<std::size_t>(text.size())), cursor,
        library->favorites(),
        connection_id_.empty() ? std::nullopt : std::optional(connection_id_));
    if (!expansion) return;
    editor_->SendScintilla(QsciScintilla::SCI_SETSEL, static_cast<unsigned long>(expansion->from),
                           static_cast<long>(expansion->to));
    editor_->replaceSelectedText(QString::fromStdString(expansion->sql));
}

void QueryTab::save_as_favorite() {
    const auto& open_form = query_library::favorite_form_opener();
    if (!open_form || !query_library::QueryLibrary::global()) return;
    // A selection wins over the whole text. If no draft can be made of it, the form does not open.
    const QString selected = editor_->selectedText();
    const QString text = selected.isEmpty() ? editor_->text() : selected;
    auto draft = velmo::library::draft_from_editor_text(
        kit::to_utf8(text), connection_id_.empty() ? std::nullopt : std::optional(connection_id_));
    if (!draft) return;
    open_form(std::move(*draft), window());
}

QueryTab::~QueryTab() = default;

void QueryTab::build(const ColumnCacheMaker& columns) {
    // The SQL highlight query compiles on a worker while the rest of the tab is built.
    sql_editor::LanguageRegistry::global().prepare("sql");
    shortcuts::set_key_context(this, "QueryTab");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    split_ = new QSplitter(Qt::Vertical, this);
    split_->setObjectName("query-vertical-split");
    split_->setChildrenCollapsible(false);
    column->addWidget(split_);

    auto* upper = new QWidget(split_);
    // The editor part stays between 120 and 600 pixels high whatever the splitter is dragged to;
    // beyond that, height goes to the results.
    upper->setMinimumHeight(120);
    upper->setMaximumHeight(600);
    auto* upper_column = new QVBoxLayout(upper);
    upper_column->setContentsMargins(0, 0, 0, 0);
    upper_column->setSpacing(0);
    editor_ = new QsciScintilla(upper);
    editor_->setObjectName("query-editor");
    editor_->setUtf8(true);
    editor_->installEventFilter(this);
    shortcuts::keep_program_keys(*editor_);
    kit::leave_by_ctrl_tab(editor_);
    apply_editor_look(*editor_, *new QsciLexerSQL(editor_));
    sql_editor::keep_pasted_returns(*editor_);
    // Completion and Format follow the target.
    std::shared_ptr<db::sql::completion::ColumnCache> cache =
        columns ? columns(cache_database_) : nullptr;
    // The cache was made with cache_database_, whose name set_connection() fills in later, so a
    // new target needs no new cache. Without a maker, or when it gives none, columns are kept in
    // memory.
    if (!cache) cache = std::make_shared<db::sql::completion::MemoryColumnCache>();
    completion_ = std::make_shared<db::sql::completion::CompletionEngine>(std::move(cache));
    completion_popup_ = sql_editor::attach_completion(editor_, completion_);
    sql_editor::attach_format_action(
        this, editor_,
        [this] {
            // Read at the time of formatting, so it follows the current target. dialect_ is 0
            // while there is no driver, which is why has_driver_ goes along with it.
            return sql_editor::FormatTarget{has_driver_, dialect_};
        },
        [this](const std::string& warning) {
            kit::push_notification(window(),
                                   kit::make_notification(kit::ToastKind::Warning, warning));
        });
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->setAutoIndent(true);
    editor_->setTabWidth(4);
    editor_->setIndentationsUseTabs(false);
    // These two connections are looked up by text at run time. Renaming on_text_changed() or
    // on_cursor_moved(), changing their parameters or no longer declaring them as slots still
    // compiles, but the connection then fails with just a warning.
    connect(editor_, SIGNAL(textChanged()), this, SLOT(on_text_changed()));
    connect(editor_, SIGNAL(cursorPositionChanged(int, int)), this,
            SLOT(on_cursor_moved(int, int)));
    upper_column->addWidget(editor_, 1);
    toolbar_ = new QueryToolbar(this, upper);
    upper_column->addWidget(toolbar_);

    // The callback sets grid_ and chart_pane_ as a side effect and must have run by the time the
    // ResultSection constructor returns, since the next statement already uses grid_.
    section_ = new ResultSection(this, split_, [this](QWidget* body) {
        grid_ = result_grid_factory()(body);
        grid_->set_commit_gate([this] { return result_commit_gate(); });
        // Built when first shown: most results are never charted.
        chart_pane_ = new chart::ChartPane(body, true);
        return std::pair<QWidget*, chart::ChartPane*>(grid_->widget(), chart_pane_);
    });
    // Set only after section_ has been assigned, because both listeners reach through it.
    grid_->set_listeners(
        [this] { section_->apply(); },
        [this](const QString& summary) { section_->set_selection_summary(summary); });
    // Both widgets already have the splitter as parent; adding them in this order fixes the editor
    // as index 0 and the results as index 1. The stretch factor and sizes below go by those
    // indexes, so the results take the extra height when the tab grows.
    split_->addWidget(upper);
    split_->addWidget(section_);
    split_->setStretchFactor(1, 1);
    split_->setSizes({260, 400});
    // Tree-sitter colours replace the QScintilla lexer; the tab shows while the SQL query still
    // compiles, and its first paint waits for what is left.
    sql_editor::attach_highlighter_later(editor_, "sql");
}

// Actions registered on the tab itself work from the editor as well as from the results; those on
// the grid's widget are limited to the grid. It therefore needs the grid that build() creates.
void QueryTab::register_actions() {
    actions::on_action(this, "sql_editor::ExecuteSql",
                       [this](const actions::Action&) { execute(false); });
    actions::on_action(this, "sql_editor::ExecuteAllSql",
                       [this](const actions::Action&) { execute(true); });
    actions::on_action(this, "sql_editor::CancelQuery", [this](const actions::Action&) { stop(); });
    actions::on_action(this, "sql_editor::ExplainSql",
                       [this](const actions::Action&) { explain(false); });
    actions::on_action(this, "sql_editor::ExplainAnalyzeSql",
                       [this](const actions::Action&) { explain(true); });
    // The staged edits of an editable result commit and discard with the data keys.
    actions::on_action(this, std::string(actions::table_tab::CommitChanges),
                       [this](const actions::Action&) { grid_->commit_staged(); });
    actions::on_action(this, std::string(actions::table_tab::DiscardChanges),
                       [this](const actions::Action&) { grid_->discard_staged(true); });
    // Row deletion and Set to NULL act on the grid they are pressed in, so the editor keeps its
    // own Ctrl+Backspace.
    actions::on_action(grid_->widget(), std::string(actions::table_tab::DeleteRow),
                       [this](const actions::Action&) {
                           // While a run is under way the key does nothing, since the rows shown
                           // may be replaced at any moment.
                           if (!runner_->running()) grid_->delete_selected_rows();
                       });
    actions::on_action(grid_->widget(), std::string(actions::sql_editor::SetNull),
                       [this](const actions::Action&) { grid_->set_open_editor_null(); });
}

// Retargets the tab. The connection id is stored first because the snippet list and the session
// opened ahead at the end both read it. A null driver is allowed: the tab then has no target for
// completion, and dialect_ falls back to 0.
void QueryTab::set_connection(std::string connection_id, std::shared_ptr<db::driver::Driver> driver,
                              std::optional<std::string> database) {
    connection_id_ = std::move(connection_id);
    const bool mongo = driver && driver->dialect() == db::driver::kDialectNone;
    // A driver without an SQL dialect gets JSON colours; for the others the highlighter attached
    // in build() stays and is only told the dialect.
    if (mongo) sql_editor::attach_highlighter(editor_, "json");
    if (driver && !mongo) sql_editor::set_highlight_dialect(editor_, driver->dialect());
    has_driver_ = driver != nullptr;
    dialect_ = driver ? driver->dialect() : 0;
    cache_database_->set(database.value_or(""));
    if (driver)
        completion_->set_target(driver, connection_id_,
                                default_schema(*driver, database.value_or("")));
    // The last use of driver and database as parameters: both are moved away here, so whatever
    // needs them must stand above, and the code below asks the runner instead. The runner also
    // drops the old session and its transaction state.
    runner_->set_target(std::move(driver), std::move(database));
    // The second argument is false without a driver; the test comes first so that a null driver is
    // not dereferenced.
    grid_->set_dialect(runner_->dialect(), runner_->driver() && db::sql::clickhouse_floats_as_bytes(
                                                                    *runner_->driver()));
    refresh_snippets();
    render();
    // A tab already on screen gets no show event for a new target, so its session is opened ahead
    // here. A hidden tab waits for showEvent().
    if (isVisible()) open_session_ahead();
}

void QueryTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    open_session_ahead();
}

void QueryTab::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Only the shown tab is likely to run soon; the others hold no connection for it.
    runner_->drop_session_ahead();
}

void QueryTab::open_session_ahead() {
    // Under the protection the run's guard will give it.
    const bool has_connection = !connection_id_.empty();
    // The profile is looked up as start_run() does it. If the read-only answer differed from the
    // one the guard gives the run, the runner would not take this session and would have to open
    // another.
    std::optional<GuardProfile> profile;
    if (has_connection && profiles_) profile = profiles_(connection_id_);
    runner_->open_session_ahead(session_read_only(has_connection, profile),
                                app_state::preferences().keep_alive);
}

QString QueryTab::sql() const {
    return editor_->text();
}

void QueryTab::set_sql(const QString& sql) {
    editor_->setText(sql);
}

// Either replaces the whole text or inserts near the cursor without breaking a line in two. A
// blank line is overwritten, spaces included; after any other line the text goes on a new line
// below it. In both cases the editor gets the focus.
void QueryTab::insert_sql(const QString& text, bool replace) {
    if (replace) {
        editor_->setText(text);
    } else {
        const QByteArray bytes = editor_->text().toUtf8();
        const auto cursor = static_cast<qsizetype>(
            std::clamp<long>(editor_->SendScintilla(QsciScintilla::SCI_GETCURRENTPOS), 0,
                             static_cast<long>(bytes.size())));
        // Finds the start of the cursor's line. Position 0 is handled apart because a search from
        // -1 would begin at the end of the text. With the bytes "a", two line breaks and "b", and
        // the cursor at 2, the search finds the break at 1, so start is 2; the next break is at 2,
        // so end is 2 and the line counts as blank. With the cursor at 1, start is 0 and end is 1,
        // and the line holds "a".
        const qsizetype start = cursor == 0 ? 0 : bytes.lastIndexOf('\n', cursor - 1) + 1;
        qsizetype end = bytes.indexOf('\n', cursor);
        if (end < 0) end = bytes.size();
        const QString line = QString::fromUtf8(bytes.mid(start, end - start));
        const bool blank =
            std::all_of(line.begin(), line.end(), [](QChar c) { return c.isSpace(); });
        // For a blank line the selection covers it; otherwise it is empty and sits at the line's
        // end, so the replacement below inserts without removing anything.
        editor_->SendScintilla(QsciScintilla::SCI_SETSEL,
                               static_cast<unsigned long>(blank ? start : end),
                               static_cast<long>(end));
        editor_->replaceSelectedText(blank ? text : QStringLiteral("\n") + text);
        editor_->ensureCursorVisible();
    }
    editor_->setFocus(Qt::OtherFocusReason);
}

namespace {

EditorText editor_text(QsciScintilla& editor) {
    EditorText text;
    const QByteArray bytes = editor.text().toUtf8();
    text.text.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    const auto anchor = editor.SendScintilla(QsciScintilla::SCI_GETANCHOR);
    const auto caret = editor.SendScintilla(QsciScintilla::SCI_GETCURRENTPOS);
    // A negative answer becomes 0 before the cast, which would otherwise turn it into a huge size.
    text.selection_start = static_cast<std::size_t>(std::max<long>(0, anchor));
    text.selection_end = static_cast<std::size_t>(std::max<long>(0, caret));
    text.cursor = text.selection_end;
    return text;
}

}  // namespace

void QueryTab::execute(bool all) {
    auto chosen = choose_statements(runner_->dialect(), editor_text(*editor_), all);
    execute_statements(std::move(chosen.statements), std::nullopt, std::move(chosen.first_lines));
}

// The common way in for typed statements, explain runs and COMMIT or ROLLBACK. first_lines may be
// left empty, in which case error lines count from each statement's own start.
void QueryTab::execute_statements(std::vector<std::string> statements,
                                  std::optional<db::explain::ExplainFormat> explain,
                                  std::vector<std::size_t> first_lines) {
    // The words offered for the text before the run mean nothing once it runs.
    if (completion_popup_) completion_popup_->dismiss();
    // True from ask_parameters() means it has taken the run over, and its form will call
    // start_run() itself, so starting here as well would run the statements twice. Targets without
    // an SQL dialect are not searched for parameters.
    if (!runner_->is_mongo() && app_state::preferences().query_parameters &&
        ask_parameters(statements, explain, first_lines))
        return;
    start_run(std::move(statements), false, nullptr, explain, std::move(first_lines));
}

void QueryTab::warn(const QString& text) {
    kit::push_notification(window(), kit::make_notification(kit::ToastKind::Warning, text));
}

// Gives the plan form for the current target from what is known now, without asking the server. An
// unread version is passed as none, and a missing driver or one without an SQL dialect as dialect
// 0.
db::explain::ExplainFormat QueryTab::explain_form() const {
    const auto found = server_versions_.find(connection_id_);
    std::optional<std::string> version;
    if (found != server_versions_.end()) version = found->second;
    const std::uint8_t dialect = has_driver_ && dialect_ != db::driver::kDialectNone ? dialect_ : 0;
    return db::explain::explain_form(dialect, version);
}

void QueryTab::explain(bool analyze) {
    if (runner_->running()) return;
    auto chosen = choose_statements(runner_->dialect(), editor_text(*editor_), false);
    if (chosen.statements.empty()) return;
    // Only the first chosen statement is explained. Taking front() of both lists relies on
    // choose_statements() giving a first line for each statement.
    explain_with_version(chosen.statements.front(), chosen.first_lines.front(), analyze, false);
}

// Decides how to explain one statement, in up to two passes. The first uses a version already
// cached or known to the driver; if decide_explain() still needs it, a background probe fetches it
// and calls this again with version_asked set. That flag marks the probe as done, so the second
// pass is not taken for a first one that may ask.
void QueryTab::explain_with_version(const std::string& statement, std::size_t first_line,
                                    bool analyze, bool version_asked) {
    ExplainInput input;
    input.statement = statement;
    input.analyze = analyze;
    input.has_driver = has_driver_;
    input.dialect = dialect_;
    input.has_connection_id = !connection_id_.empty();
    // A driver that read the version while connecting answers without a probe.
    if (input.has_connection_id && !server_versions_.contains(connection_id_) && runner_->driver())
        if (auto known = db::explain::known_server_version(*runner_->driver()))
            server_versions_[connection_id_] = std::move(*known);
    if (auto found = server_versions_.find(connection_id_); found != server_versions_.end())
        input.version = found->second;
    input.version_asked = version_asked;
    const ExplainStep step = decide_explain(input);
    if (const auto* refuse = std::get_if<explain_step::Refuse>(&step)) {
        warn(kit::q(lib::i18n::translate(refuse->text_key, refuse->args)));
    } else if (const auto* as_is = std::get_if<explain_step::RunAsIs>(&step)) {
        // The editor's own text runs: its error lines are the editor's.
        std::vector<std::size_t> lines;
        // The editor's line is only right if the text is unchanged. For a rewritten statement the
        // list stays empty, and errors are counted from the statement's own first line.
        if (as_is->statement == statement) lines.push_back(first_line);
        execute_statements({as_is->statement}, std::nullopt, std::move(lines));
    } else if (const auto* run = std::get_if<explain_step::RunExplain>(&step)) {
        std::vector<std::size_t> lines(run->statements.size(), 0);
        lines[db::explain::explained_index(run->format)] = first_line;
        execute_statements(run->statements, run->format, std::move(lines));
    } else {
        // The form depends on the server's version: read it once per connection, then go on.
        auto driver = runner_->driver();
        // The worker gets its own copies: the shared driver pointer keeps the driver alive, and
        // dialect and id stay those of the probed connection even if the tab is retargeted
        // meanwhile.
        const std::string probed = connection_id_;
        const std::uint8_t dialect = dialect_;
        QPointer<QueryTab> self(this);
        version_probe_.run(
            this, [driver, dialect] { return db::explain::fetch_server_version(*driver, dialect); },
            [self, probed, statement, first_line, analyze](const std::string& version) {
                // An answer for a connection the tab has left is dropped, and so is the explain
                // that waited for it.
                if (!self || self->connection_id_ != probed) return;
                // An empty answer is not cached, so a later explain may probe again, but this one
                // still goes on without a version.
                if (!version.empty()) self->server_versions_[probed] = version;
                self->explain_with_version(statement, first_line, analyze, true);
            });
    }
}

// Returns false when there is nothing to ask and the caller should start the run, and true when
// the caller must not. True covers both the opened form and a run already under way, where the
// request is dropped before the user fills in a form for nothing.
bool QueryTab::ask_parameters(const std::vector<std::string>& statements,
                              std::optional<db::explain::ExplainFormat> explain,
                              const std::vector<std::size_t>& first_lines) {
    auto prompts = db::sql_params::collect_prompts(runner_->dialect(), statements);
    if (prompts.empty()) return false;
    if (runner_->running()) return true;
    QPointer<QueryTab> self(this);
    // The form is prefilled from last_params_. Its answer goes straight to start_run() and not
    // through execute_statements(), which would find the same parameters and ask again.
    open_param_form(this, std::move(prompts), last_params_,
                    [self, statements, explain, first_lines](db::sql_params::ParamValues values) {
                        if (!self) return;
                        // Copied before the move two lines below, so the next form can offer these
                        // values.
                        self->last_params_ = values;
                        self->start_run(
                            statements, false,
                            std::make_shared<const db::sql_params::ParamValues>(std::move(values)),
                            explain, first_lines);
                    });
    return true;
}

// The gate before the runner. A dialog's answer calls this again from the top, so the guards judge
// the state at that moment and not the one before the dialog. If decide_run() first answers
// DiscardFirst and then Confirm, it is entered three times: the second time with nothing staged,
// the third with confirmed set, which can reach Go. A decision that matches no branch starts
// nothing.
void QueryTab::start_run(std::vector<std::string> statements, bool confirmed, SharedParams params,
                         std::optional<db::explain::ExplainFormat> explain,
                         std::vector<std::size_t> first_lines) {
    // A late commit answer must never meet another result's staged edits.
    if (grid_->committing()) return;
    // A value typed into a cell counts as the staged change the bar already shows.
    grid_->take_open_editor();
    GuardInput input;
    input.running = runner_->running();
    // Counted after take_open_editor(), so a value still being typed is included and cannot be
    // lost without the question.
    input.staged_changes = grid_->staged_change_count();
    input.has_connection = !connection_id_.empty();
    if (input.has_connection && profiles_) input.profile = profiles_(connection_id_);
    input.dialect = runner_->dialect();
    // The guard reads the caller's vector through this pointer, so statements may be moved only
    // once decide_run() has returned.
    input.statements = &statements;
    input.confirmed = confirmed;
    GuardDecision decision = decide_run(input);
    QPointer<QueryTab> self(this);
    if (const auto* discard = std::get_if<guard::DiscardFirst>(&decision)) {
        discard_dialog::confirm_discard(
            window(), discard_dialog::title(discard->count),
            kit::tr("query.editing.uncommitted_discard"), std::nullopt,
            [self, statements, confirmed, params, explain, first_lines](QWidget*) {
                if (!self) return;
                // Must come before the second call: with the edits still staged, the guard would
                // see the same count and ask again.
                self->grid_->discard_staged(false);
                self->start_run(statements, confirmed, params, explain, first_lines);
            });
    } else if (const auto* blocked = std::get_if<guard::Blocked>(&decision)) {
        runner_->show_failure(blocked->first_sql, blocked_text(blocked->count, blocked->first_sql,
                                                               blocked->profile_pending));
    } else if (const auto* confirm = std::get_if<guard::Confirm>(&decision)) {
        open_write_confirm(std::move(statements), *confirm, params, explain,
                           std::move(first_lines));
    } else if (auto* go = std::get_if<guard::Go>(&decision)) {
        // Without a driver or a chosen database the run ends here, with the earlier results left
        // in place.
        if (!runner_->driver() || !runner_->has_database()) return;
        RunRequest request;
        request.statements = std::move(statements);
        request.first_lines = std::move(first_lines);
        // The protection comes from the guard's decision; a session opened ahead is used only if
        // it was opened with the same value.
        request.read_only = go->read_only;
        // Passes on what the guard already read of each statement, which spares the runner a
        // second reading.
        request.classes = std::move(go->classes);
        request.keep_alive = app_state::preferences().keep_alive;
        request.params = std::move(params);
        request.explain_format = explain;
        runner_->start(std::move(request));
    }
}

// Shows the statements that need consent and starts the run only from the confirm button. Closing
// the dialog otherwise leaves the earlier results and the editor as they are.
void QueryTab::open_write_confirm(std::vector<std::string> statements,
                                  const guard::Confirm& confirm, const SharedParams& params,
                                  std::optional<db::explain::ExplainFormat> explain,
                                  std::vector<std::size_t> first_lines) {
    danger_dialog::DangerDialogRequest request;
    for (const auto& statement : confirm.preview)
        request.statements << QString::fromStdString(statement);
    const std::string count = std::to_string(confirm.count);
    request.title = kit::tr(confirm.dangerous ? "query.query_tab.confirm_execute_dangerous"
                                              : "query.query_tab.confirm_execute_writes",
                            {{"count", count}, {"p0", confirm.connection_name}});
    // The preview may hold fewer statements than were counted. With 12 counted and 5 shown, the
    // notice gives the 12, so the user knows the list is not complete.
    if (confirm.count > confirm.preview.size()) {
        request.notices_after.push_back(
            {kit::tr("query.query_tab.statements_count_summary", {{"count", count}}),
             statement_dialog::NoticeKind::Muted});
    }
    request.confirm_label = kit::tr("query.query_tab.run");
    request.preview_id = "write-confirm-preview";
    if (const auto& driver = runner_->driver();
        driver && driver->dialect() != db::driver::kDialectNone)
        request.dialect = driver->dialect();
    request.confirm_style = kit::ButtonStyle::Danger;
    // The statements sit in a shared optional that the first confirm empties. Copies of the
    // callback share it, so a second call finds nothing and cannot run the writes twice.
    auto holder = std::make_shared<std::optional<std::vector<std::string>>>(std::move(statements));
    QPointer<QueryTab> self(this);
    request.on_confirm = [self, holder, params, explain,
                          first_lines = std::move(first_lines)](QWidget*) {
        if (!self || !*holder) return;
        auto taken = std::move(**holder);
        holder->reset();
        self->start_run(std::move(taken), true, params, explain, first_lines);
    };
    danger_dialog::build_danger_dialog(std::move(request), window());
}

void QueryTab::stop() {
    runner_->stop();
}

// Sends COMMIT or ROLLBACK down the same path as typed statements, so staged edits are asked about
// first and the outcome appears among the results. It does nothing unless the runner's session is
// in a transaction.
void QueryTab::end_transaction(bool commit) {
    if (runner_->driver() && runner_->is_mongo()) return;
    if (!runner_->has_session() || !runner_->tx_state().in_transaction) return;
    execute_statements({commit ? "COMMIT" : "ROLLBACK"});
}

void QueryTab::format_sql() {
    actions::dispatch(actions::sql_editor::FormatSql, editor_);
}

bool QueryTab::has_query_library() const {
    return query_library::QueryLibrary::global() != nullptr;
}

void QueryTab::on_cursor_moved(int line, int index) {
    toolbar_->show_position(line + 1, index + 1);
}

// Moves the view to the first new entry, so during a script the shown result follows the run. An
// empty list means a run has just started.
void QueryTab::on_results_changed(std::size_t first) {
    const auto& results = runner_->results();
    if (results.empty()) {
        active_result_ = 0;
        plan_marks_.clear();
    } else {
        // An index past the end falls back to the last entry: with 3 results and first at 3, entry
        // 2 is shown.
        active_result_ = first < results.size() ? first : results.size() - 1;
        // An explained statement opens on its plan, or on its raw rows when they could not be read.
        if (first < results.size() && results[first].plan)
            pane_ = results[first].has_plan() ? ResultPane::Plan : ResultPane::Data;
    }
    // Comes before render(), which tests grid_result_ to decide whether the grid shows itself as
    // waiting.
    install_result();
    render();
}

// Switches at once when nothing is staged, otherwise only after the user agrees to discard.
// Nothing happens while a commit is under way, because its answer belongs to the rows now in the
// grid.
void QueryTab::select_result(std::size_t index) {
    if (index >= runner_->results().size() || index == active_result_ || grid_->committing())
        return;
    // Showing another result drops the staged edits of this one: a typed value is staged first,
    // and what is staged goes only when the user agrees.
    grid_->take_open_editor();
    const std::size_t staged = grid_->staged_change_count();
    if (staged == 0) {
        show_result_at(index);
        return;
    }
    QPointer<QueryTab> self(this);
    // Indexes are reused by the next run, so the run number is kept to tell whether index still
    // means the same result when the dialog is answered.
    const std::uint64_t run = runner_->run_seq();
    discard_dialog::confirm_discard(
        window(), discard_dialog::title(staged), kit::tr("query.editing.uncommitted_discard"),
        std::nullopt, [self, index, run](QWidget*) {
            // A run in between has replaced the results asked about.
            if (!self || self->runner_->run_seq() != run || self->grid_->committing() ||
                index >= self->runner_->results().size() || index == self->active_result_)
                return;
            self->grid_->discard_staged(false);
            self->show_result_at(index);
        });
    // Until the answer, the result tabs go on marking the result still shown.
    render();
}

void QueryTab::show_result_at(std::size_t index) {
    active_result_ = index;
    install_result();
    render();
}

void QueryTab::set_result_pane(ResultPane pane) {
    pane_ = pane;
    // Rendered first because the graph may only become visible through it, and the focus is given
    // only to a visible graph.
    render();
    if (pane == ResultPane::Graph && section_->plan_graph()->isVisible())
        section_->plan_graph()->setFocus(Qt::OtherFocusReason);
}

// Gathers what the choice of view depends on. pane_ is the user's wish, and shown_view() settles
// what is really shown. The entry pointer leads into the runner's results and must not be kept
// past a change to them.
ViewInput QueryTab::view_input() const {
    const auto& results = runner_->results();
    ViewInput input;
    input.picked = pane_;
    input.entry = active_result_ < results.size() ? &results[active_result_] : nullptr;
    const auto& chart = chart_pane_->chart();
    input.chart_for_active = chart && chart->result_index == active_result_;
    return input;
}

ResultPane QueryTab::shown_view() const {
    return query_tab::shown_view(view_input());
}

void QueryTab::export_result() {
    const auto& results = runner_->results();
    if (active_result_ >= results.size() || !results[active_result_].is_rows() ||
        !runner_->driver())
        return;
    // Taken from the grid because install_result() has moved the rows out of the entry, which
    // holds only an empty set while it is shown.
    auto rows = grid_->shown_rows();
    if (!rows) return;
    export_dialog::RowsSource source;
    source.rows = std::move(rows);
    if (const auto* outcome = std::get_if<RowsOutcome>(&results[active_result_].outcome))
        source.truncated = outcome->truncated;
    source.dialect = runner_->driver()->dialect();
    source.driver = runner_->driver();
    source.overriding_system_value = runner_->driver()->capabilities().overriding_system_value();
    export_dialog::open_for_rows(std::move(source), window());
}

// The rows of the shown result live in the grid; the entry keeps an empty set. Showing another
// entry hands them back first, so nothing is ever copied or lost.
void QueryTab::install_result() {
    auto& results = runner_->results();
    // A new result's plan starts unfolded, unselected and waiting for its first fit.
    plan_marks_.clear();
    graph_state_.reset();
    // The chart reads the grid's rows in place: it lets go first, so they move out whole.
    chart_pane_->set_on_hold(true);
    chart_pane_->clear();
    // Taken out before anything else is installed, so the old entry can have its rows back. Going
    // from entry 0 to entry 2, the rows return to 0 first, then those of 2 move into the grid.
    db::driver::ResultSet taken = grid_->take_rows();
    if (grid_result_) {
        // When a run has emptied the results there is no entry to return to, and the old rows are
        // released with taken. Resetting grid_result_ at that point also keeps them from landing
        // in the new run's entry of the same index.
        if (*grid_result_ < results.size()) {
            if (auto* rows = std::get_if<RowsOutcome>(&results[*grid_result_].outcome))
                rows->rows = std::move(taken);
        }
        grid_result_.reset();
    }
    if (active_result_ < results.size()) {
        if (auto* rows = std::get_if<RowsOutcome>(&results[active_result_].outcome)) {
            grid_result_ = active_result_;
            grid_->set_source(runner_->driver(), results[active_result_].sql,
                              read_only_connection(),
                              {structures_, connection_id_, runner_->database().value_or("")});
            grid_->install(rows->columns, std::move(rows->rows));
            // A moved-from set has no promised content, so the entry is given a definitely empty
            // one.
            rows->rows = db::driver::ResultSet{};
            chart::ChartPane::Result chart;
            chart.statement_index = active_result_;
            chart.sql = results[active_result_].sql;
            for (const auto& column : rows->columns) {
                chart.names.push_back(column.name);
                chart.types.push_back(column.type_name);
            }
            // Made only after grid_->install(), since it wraps the rows the grid now holds.
            chart.rows = std::make_shared<chart_model::ResultRows>(grid_->shown_rows());
            // A chart comment in the statement opens the chart while the run installs it.
            if (chart_pane_->show_result(std::move(chart)) && runner_->running()) {
                const auto& shown = chart_pane_->chart();
                // Limited to a running run, so that coming back to such a result later does not
                // override the pane the user has picked since.
                if (shown && shown->from_directive) pane_ = ResultPane::Chart;
            }
            return;
        }
    }
    grid_->install({}, {});
}

void QueryTab::render() {
    // Waiting is shown only until the run has given a result with rows to the grid; from then on
    // the grid keeps showing those rows while the run goes on.
    grid_->show_waiting(runner_->running() && !grid_result_);
    toolbar_->apply();
    section_->apply();
    emit changed();
}

// An unknown profile counts as not read-only here, unlike in result_commit_gate(), which then asks
// for confirmation.
bool QueryTab::read_only_connection() const {
    const auto profile = profiles_ && !connection_id_.empty() ? profiles_(connection_id_)
                                                              : std::optional<GuardProfile>();
    return profile && profile->write_protection == storage::WriteProtection::ReadOnly;
}

// Asked by the grid before staged edits are written. Read-only protection is tested first, then an
// open transaction, and both refuse with a warning. After that, an unknown profile or confirm
// protection gives Confirm, and other known profiles give Go.
ResultGrid::CommitAnswer QueryTab::result_commit_gate() {
    using Answer = ResultGrid::CommitAnswer;
    const auto profile = profiles_ && !connection_id_.empty() ? profiles_(connection_id_)
                                                              : std::optional<GuardProfile>();
    if (profile && profile->write_protection == storage::WriteProtection::ReadOnly) {
        warn(kit::tr("query.editing.readonly_cannot_edit_data"));
        return Answer::Refuse;
    }
    // The edits are written on a connection of their own, beside the session's open
    // transaction: they would wait for its locks or land outside what it rolls back.
    if (transaction_open()) {
        warn(kit::tr("query.editing.active_tx_save_blocked"));
        return Answer::Refuse;
    }
    // An unknown profile or "confirm writes": the statements are shown before they run.
    if (!profile || profile->write_protection == storage::WriteProtection::Confirm)
        return Answer::Confirm;
    return Answer::Go;
}

bool QueryTab::transaction_open() const {
    return !runner_->is_mongo() && runner_->has_session() && runner_->tx_state().in_transaction;
}

// Only looks: a value still in an open cell editor counts without being staged, whereas
// confirm_close() stages it.
bool QueryTab::has_pending_work() const {
    return grid_->staged_change_count() > 0 || grid_->editor_holds_value() || transaction_open();
}

std::size_t QueryTab::staged_change_count() const {
    return grid_->staged_change_count();
}

void QueryTab::clear_completion_caches() {
    completion_->invalidate();
}

// True means the caller may close now. False means a dialog is open and close will be called later
// if the user agrees, so the caller must not close on false.
bool QueryTab::confirm_close(const std::function<void()>& close) {
    QPointer<QueryTab> self(this);
    grid_->take_open_editor();
    if (grid_->staged_change_count() > 0) {
        discard_dialog::confirm_discard(
            window(), discard_dialog::title(grid_->staged_change_count()),
            kit::tr("query.editing.uncommitted_discard"), std::nullopt, [self, close](QWidget*) {
                if (!self) return;
                self->grid_->discard_staged(false);
                // Asks again after the discard, since a transaction may be open too. With both
                // pending, the first call returns false, the second opens the transaction question
                // and returns false as well, and close runs from that dialog. With only staged
                // edits the second call returns true and close runs here.
                if (self->confirm_close(close)) close();
            });
        return false;
    }
    if (!transaction_open()) return true;
    discard_dialog::confirm_discard(window(), kit::tr("query.query_tab.close_open_txn_title"),
                                    kit::tr("query.query_tab.close_open_txn_desc"),
                                    kit::tr("query.query_tab.roll_back_close"),
                                    [self, close](QWidget*) {
                                        if (self) close();
                                    });
    return false;
}

// Prefers the dialect's own default schema and otherwise uses the database name, which
// set_connection() passes as an empty string when none is chosen.
std::string default_schema(const db::driver::Driver& driver, const std::string& database) {
    return std::string(db::driver::default_schema(driver.dialect()).value_or(database));
}

}  // namespace velmo::ui::content::query_tab
