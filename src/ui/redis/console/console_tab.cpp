/*
 * Runs typed commands one at a time in background tasks and draws their replies as a list. run()
 * parses the text and looks up the commands, classify_batch() plans the batch, confirm_or_start()
 * asks where needed, then next_command() and command_finished() alternate until the batch is
 * empty, fails or is stopped. A set `run_` marks a run in progress, and late callbacks compare its
 * id before touching it. The session has one holder at a time: it leaves `session_` for the task
 * and comes back inside the result, so stop() works through a separate cancel handle.
 */
#include "ui/redis/console/console_tab.h"

#include <fmt/format.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "db/redis/console_assess.h"
#include "db/redis/console_secrets.h"
#include "db/redis/reply_format.h"
#include "lib/white_space.h"
#include "library/records.h"
#include "ui/actions/action.h"
#include "ui/app_state/app_state.h"
#include "ui/kit/background_task.h"
#include "ui/kit/button.h"
#include "ui/kit/copy.h"
#include "ui/kit/dialog.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/mono_font.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/query_library/query_library.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::redis::console {

using db::redis::KvSession;
namespace rc = db::redis::console;

namespace {

constexpr auto kKeepAlive = std::chrono::seconds(30);
// About one frame at 60 Hz, so replies arriving close together share a layout pass.
constexpr int kRenderDelayMs = 16;
// While a batch runs the list is drawn less often: laying out 200 blocks costs more than a frame.
constexpr int kRunningRenderDelayMs = 250;
// A full list of 200 entries therefore gets its widgets in eight passes, with the event loop
// running between them.
constexpr int kBlocksPerPass = 25;

// Looks at the outermost value only: an array reply with an error among its elements still counts
// as a normal reply, in its colour and in the history.
bool is_error_reply(const db::redis::ConsoleReply& reply) {
    return std::holds_alternative<db::redis::RedisReply::Error>(reply.value);
}

}  // namespace

// What the lookup task hands back. The session travels with the outcome, so a failed lookup still
// returns the open connection for the next run.
struct ConsoleTab::MetadataResult {
    std::shared_ptr<KvSession> session;
    db::redis::KvResult<std::vector<std::optional<db::redis::CommandInfo>>> infos;
};

// The session comes back beside the outcome, whether the command succeeded, failed or was
// cancelled; command_finished() puts it back into `session_`.
struct ConsoleTab::CommandResult {
    std::shared_ptr<KvSession> session;
    db::redis::KvResult<db::redis::ConsoleOutput> outcome;
};

ConsoleTab::ConsoleTab(QString title, const tabs::TabArgs& args, QWidget* parent)
    : QWidget(parent),
      title_(std::move(title)),
      args_(args),
      database_(args.database),
      cluster_(args.cluster) {
    setObjectName("redis-console");
    // Must come before the render calls below, which use the widgets and the render timer made
    // here.
    build();
    shortcuts::set_key_context(this, "RedisConsole");
    // Key actions and toolbar buttons lead to the same methods, so the guards against a second run
    // or a second Stop sit in run() and stop(), not in the widgets.
    actions::on_action(this, "sql_editor::ExecuteSql",
                       [this](const actions::Action&) { run(false); });
    actions::on_action(this, "sql_editor::ExecuteAllSql",
                       [this](const actions::Action&) { run(true); });
    actions::on_action(this, "sql_editor::CancelQuery",
                       [this](const actions::Action&) { stop(StopReason::User); });
    actions::on_action(this, "redis_console::PrevCommand",
                       [this](const actions::Action&) { step_history(true); });
    actions::on_action(this, "redis_console::NextCommand",
                       [this](const actions::Action&) { step_history(false); });
    render_toolbar();
    render_results();
}

ConsoleTab::~ConsoleTab() = default;

void ConsoleTab::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* toolbar = new QWidget(this);
    toolbar->setObjectName("redis-console-toolbar");
    toolbar->setFixedHeight(36);
    toolbar->setStyleSheet(QStringLiteral("#redis-console-toolbar { border-bottom: 1px solid %1; }")
                               .arg(kit::theme_css("border")));
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(4);
    const auto button = [toolbar](kit::ButtonStyle style, const char* id, const QString& label,
                                  const QString& icon) {
        auto* b = new kit::Button(style, label, toolbar);
        b->setObjectName(id);
        b->set_size(kit::ButtonSize::Small);
        if (!icon.isEmpty()) b->set_icon_path(icon);
        return b;
    };
    run_button_ = button(kit::ButtonStyle::Primary, "redis-console-run", {}, "icons/play.svg");
    stop_button_ = button(kit::ButtonStyle::Danger, "redis-console-stop", {}, "icons/circle-x.svg");
    run_all_button_ = button(kit::ButtonStyle::Ghost, "redis-console-run-all", {}, {});
    prompt_ = new QLabel(toolbar);
    prompt_->setObjectName("redis-console-prompt");
    kit::use_text_color(prompt_, "muted.foreground");
    prompt_->setFont(kit::scaled_font(prompt_->font(), 0.875));
    raw_button_ = button(kit::ButtonStyle::Ghost, "redis-console-raw", {}, {});
    raw_button_->setCheckable(true);
    clear_button_ = button(kit::ButtonStyle::Ghost, "redis-console-clear", {}, "icons/delete.svg");
    // The buttons are created with empty labels and get their texts in this callback, so the text
    // of a new button belongs here too.
    shortcuts::follow_keymap(toolbar, [this] {
        run_button_->setText(kit::tr("redis.console_tab.run"));
        run_button_->setToolTip(
            shortcuts::text_naming_key("redis.console_tab.run_line_tip", "query.execute"));
        stop_button_->setText(kit::tr("common.stop"));
        stop_button_->setToolTip(
            shortcuts::text_naming_key("redis.console_tab.interrupt_cmd_tip", "query.cancel"));
        run_all_button_->setText(kit::tr("redis.console_tab.run_all"));
        run_all_button_->setToolTip(
            shortcuts::text_naming_key("redis.console_tab.run_all_tip", "query.execute_all"));
        raw_button_->setText(kit::tr("redis.console_tab.raw"));
        raw_button_->setToolTip(kit::tr("redis.console_tab.raw_tip"));
        clear_button_->setToolTip(kit::tr("redis.console_tab.clear_results_tip"));
    });
    row->addWidget(run_button_);
    row->addWidget(stop_button_);
    row->addWidget(run_all_button_);
    row->addSpacing(8);
    row->addWidget(prompt_);
    row->addWidget(raw_button_);
    row->addWidget(clear_button_);
    row->addStretch(1);
    column->addWidget(toolbar);

    connect(run_button_, &QPushButton::clicked, this, [this] { run(false); });
    connect(stop_button_, &QPushButton::clicked, this, [this] { stop(StopReason::User); });
    connect(run_all_button_, &QPushButton::clicked, this, [this] { run(true); });
    connect(raw_button_, &QPushButton::clicked, this, [this] { toggle_raw(); });
    connect(clear_button_, &QPushButton::clicked, this, [this] { clear_entries(); });

    auto* split = new QSplitter(Qt::Vertical, this);
    split->setObjectName("redis-console-split");
    split->setChildrenCollapsible(false);
    auto* upper = new QWidget(split);
    // The splitter cannot drag the editor pane below 120 or above 600 pixels; the results pane
    // takes what is left.
    upper->setMinimumHeight(120);
    upper->setMaximumHeight(600);
    auto* upper_column = new QVBoxLayout(upper);
    upper_column->setContentsMargins(0, 0, 0, 0);
    upper_column->setSpacing(0);
    editor_ = new QPlainTextEdit(upper);
    editor_->setObjectName("redis-console-editor");
    editor_->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono(kit::Theme::global().mono_font_family());
    mono.setStyleHint(QFont::Monospace);
    editor_->setFont(mono);
    upper_column->addWidget(editor_, 1);
    parse_error_label_ = new QLabel(upper);
    parse_error_label_->setObjectName("redis-console-parse-error");
    parse_error_label_->setTextFormat(Qt::PlainText);
    parse_error_label_->setContentsMargins(8, 4, 8, 4);
    kit::use_text_color(parse_error_label_, "danger.background");
    parse_error_label_->setFont(kit::scaled_font(parse_error_label_->font(), 0.875));
    parse_error_label_->hide();
    upper_column->addWidget(parse_error_label_);
    connect(editor_, &QPlainTextEdit::textChanged, this, &ConsoleTab::on_text_changed);
    // Focus given to the tab lands in the command editor.
    setFocusProxy(editor_);

    auto* lower = new QWidget(split);
    auto* lower_column = new QVBoxLayout(lower);
    lower_column->setContentsMargins(0, 0, 0, 0);
    results_scroll_ = new QScrollArea(lower);
    results_scroll_->setObjectName("redis-console-results");
    results_scroll_->setWidgetResizable(true);
    results_scroll_->setFrameShape(QFrame::NoFrame);
    results_ = new QWidget(results_scroll_);
    results_column_ = new QVBoxLayout(results_);
    results_column_->setContentsMargins(12, 8, 12, 8);
    results_column_->setSpacing(12);
    // This stretch has to stay the last item of the column: render_results() inserts new blocks
    // just before it, which keeps a short list packed at the top.
    results_column_->addStretch(1);
    results_scroll_->setWidget(results_);
    lower_column->addWidget(results_scroll_, 1);
    // Shares the lower pane with the scroll area; render_results() shows the hint when there are
    // no entries and the scroll area otherwise.
    empty_hint_ = new QLabel(lower);
    shortcuts::follow_keymap(empty_hint_, [hint = empty_hint_] {
        hint->setText(
            shortcuts::text_naming_key("redis.console_tab.console_empty_hint", "query.execute"));
    });
    empty_hint_->setObjectName("redis-console-empty-hint");
    empty_hint_->setAlignment(Qt::AlignCenter);
    kit::use_text_color(empty_hint_, "muted.foreground");
    empty_hint_->setFont(kit::scaled_font(empty_hint_->font(), 0.875));
    lower_column->addWidget(empty_hint_, 1);
    split->addWidget(upper);
    split->addWidget(lower);
    split->setSizes({220, 400});
    column->addWidget(split, 1);

    // The time-out of the command running now: it stops only the command it was started for.
    command_timer_ = new QTimer(this);
    command_timer_->setSingleShot(true);
    connect(command_timer_, &QTimer::timeout, this, [this] {
        if (run_ && run_->id == timer_run_ && run_->command_seq == timer_seq_)
            stop(StopReason::TimedOut);
    });
    // One timer serves three delays, each given when it is started: a frame when idle, a longer
    // wait during a run, and zero when more blocks are still to be made.
    render_timer_ = new QTimer(this);
    render_timer_->setSingleShot(true);
    render_timer_->setInterval(kRenderDelayMs);
    connect(render_timer_, &QTimer::timeout, this, &ConsoleTab::render_results);
}

std::string ConsoleTab::session_text() const {
    return kit::to_utf8(editor_->toPlainText());
}

QString ConsoleTab::saved_text() const {
    return editor_->toPlainText();
}

// Leaves the editor's signals on, so on_text_changed() runs as it does for typing: it schedules a
// session save and emits session_changed().
void ConsoleTab::set_editor_text(const QString& text) {
    editor_->setPlainText(text);
}

// Any edit clears the parse error, because its line number and selection belong to the text as it
// was when Run was pressed.
void ConsoleTab::on_text_changed() {
    if (parse_error_) {
        parse_error_.reset();
        parse_error_label_->hide();
    }
    app_state::schedule_session_save();
    emit session_changed();
}

QString ConsoleTab::prompt_label() const {
    return QString::fromStdString(console::prompt_label(cluster_, database_));
}

std::string ConsoleTab::label_now() const {
    return kit::to_utf8(prompt_label());
}

// --- Starting a run ---------------------------------------------------------------------------

void ConsoleTab::run(bool all) {
    // One run at a time. `run_` stays set through the lookup, an open confirmation and all
    // commands of the batch, so presses in between do nothing.
    if (run_) return;
    const std::string text = session_text();
    // The editor counts UTF-16 units while planned_lines() wants a byte offset, so the text left
    // of the caret is encoded and measured: with the caret just after "é", position 1 becomes byte
    // 2.
    const auto caret = static_cast<std::size_t>(
        editor_->toPlainText().left(editor_->textCursor().position()).toUtf8().size());
    // Parsing comes before `run_` is set, so a line that does not parse leaves no run behind to be
    // ended.
    auto planned = planned_lines(text, all, caret);
    if (!planned) return report_parse_error(text, planned.error());
    auto lines = std::move(*planned);
    if (lines.empty()) return;
    parse_error_.reset();
    parse_error_label_->hide();

    const auto prefs = app_state::preferences();
    RunState state;
    // The limit holds for one command, not for the batch: next_command() restarts the timer each
    // time, so three commands under a limit of 30 s may take up to about 90 s. The lookup before
    // them is not timed.
    if (prefs.query_timeout_secs) state.timeout = std::chrono::seconds(*prefs.query_timeout_secs);
    // A fresh id for each run lets an old dialog, timer or failed cancel see that the run it
    // belonged to is over.
    state.id = ++next_run_id_;
    run_ = state;
    render_toolbar();

    std::vector<rc::Arguments> commands;
    commands.reserve(lines.size());
    // Copies the words in line order for the lookup; the lines themselves go to classify_batch(),
    // which pairs them with the answers by position.
    for (const auto& line : lines) commands.push_back(line.arguments);
    // Empties `session_` while the task holds the session. On a first run it is already null, and
    // the task opens a new one.
    auto session = std::exchange(session_, nullptr);
    const auto driver = args_.driver;
    // Used only when a session has to be opened: a changed keep-alive preference does not touch a
    // session already open. `database_` makes the new session start in the database the prompt
    // shows.
    const db::redis::SessionOptions options{
        prefs.keep_alive ? std::optional<std::chrono::milliseconds>(kKeepAlive) : std::nullopt,
        database_};
    // Held by both this tab and the task, so Stop can reach a lookup under way. While it is set,
    // stop() uses it instead of the command's cancel handle.
    lookup_stop_ = std::make_shared<db::redis::LookupStop>();
    kit::run_in_background(
        this,
        [session = std::move(session), driver, options, commands = std::move(commands),
         stop = lookup_stop_]() mutable {
            MetadataResult result;
            if (!session) {
                if (!driver) {
                    result.infos =
                        std::unexpected(db::driver::DbError::connection("Not connected"));
                    return result;
                }
                auto opened = driver->open_session(options);
                if (!opened) {
                    result.infos = std::unexpected(std::move(opened.error()));
                    return result;
                }
                session = std::shared_ptr<KvSession>(std::move(*opened));
            }
            std::vector<std::optional<db::redis::CommandInfo>> infos;
            // One answer per command, in order, so `infos[i]` describes `lines[i]`; plan_batch()
            // relies on that. The first failed lookup ends the whole run before any of the typed
            // commands is sent.
            for (const auto& words : commands) {
                auto info = stop->look_up(*session, words);
                if (!info) {
                    // Hands the session back on failure as well; otherwise it would be closed here
                    // and the next run would have to connect again.
                    result.session = std::move(session);
                    result.infos = std::unexpected(std::move(info.error()));
                    return result;
                }
                infos.push_back(std::move(*info));
            }
            result.session = std::move(session);
            result.infos = std::move(infos);
            return result;
        },
        [this, lines = std::move(lines)](MetadataResult result) mutable {
            classify_batch(std::move(result), std::move(lines));
        });
}

void ConsoleTab::report_parse_error(const std::string& text, const rc::LineError& error) {
    parse_error_ = QString::fromStdString(parse_error_text(text, error));
    // Select the failing line (offsets are bytes of the UTF-8 text).
    const auto start = QString::fromUtf8(text.data(), static_cast<qsizetype>(error.start)).size();
    // An offset becomes a caret position by decoding the bytes before it and counting UTF-16
    // units: in a text starting "é\n", the second line begins at byte 3 and at position 2.
    const auto end = QString::fromUtf8(text.data(), static_cast<qsizetype>(error.end)).size();
    auto cursor = editor_->textCursor();
    cursor.setPosition(static_cast<int>(start));
    // The caret ends up at the end of the failing line with its start as the anchor, so the whole
    // range is selected and typing replaces it.
    cursor.setPosition(static_cast<int>(end), QTextCursor::KeepAnchor);
    const QSignalBlocker quiet(editor_);
    editor_->setTextCursor(cursor);
    parse_error_label_->setText(*parse_error_);
    parse_error_label_->show();
}

// --- Classification and confirmations ---------------------------------------------------------

void ConsoleTab::classify_batch(MetadataResult result, std::vector<PlannedCommand> lines) {
    if (!run_) return;
    // The lookup is over, so from here a Stop has to go to a command's ticket, or, with none
    // handed on, wait for next_command() to notice it.
    lookup_stop_.reset();
    // Done before the outcome is looked at, so that a failed or stopped lookup still leaves the
    // session for the next run. The cancel handle is kept apart because `session_` is null while a
    // command runs.
    if (result.session) {
        session_ = std::move(result.session);
        interrupt_ = session_->cancel_handle();
    }
    // Stopped while the command table was read: no line was sent.
    if (run_->stop_reason && (result.infos || result.infos.error().is_cancelled())) {
        // The lines become one unsent batch, so the report names the first and counts the rest. A
        // lookup that failed for a reason other than being cancelled skips this and shows its own
        // error, even after a Stop.
        Batch unsent;
        unsent.commands.assign(std::make_move_iterator(lines.begin()),
                               std::make_move_iterator(lines.end()));
        report_not_sent(unsent);
        return batch_finished();
    }
    // The error carries no echo, since it concerns the lookup as a whole and not one command.
    if (!result.infos) {
        push_entry(
            ConsoleEntry::message(std::nullopt, result.infos.error().display(), EntryKind::Error));
        return batch_finished();
    }
    confirm_or_start(plan_batch(std::move(lines), *result.infos, args_.read_only), false, false);
}

// Entered again after each Run answer with the flags that answer carries, until confirmation() has
// nothing more to ask; only then does the first command start.
void ConsoleTab::confirm_or_start(Batch batch, bool danger_confirmed, bool writes_confirmed) {
    if (!run_) return;
    if (auto question = confirmation(batch, danger_confirmed, writes_confirmed,
                                     args_.confirm_writes, args_.connection_name)) {
        return confirm_dialog(QString::fromStdString(question->title),
                              QString::fromStdString(question->body), std::move(batch),
                              question->danger_confirmed, question->writes_confirmed);
    }
    next_command(std::move(batch));
}

void ConsoleTab::confirm_dialog(const QString& title, const QString& message, Batch batch,
                                bool danger_confirmed, bool writes_confirmed) {
    // `run_` stays set while the question is open, so the editor and the Run buttons cannot start
    // a second batch behind it.
    auto* dialog = new kit::Dialog(args_.window ? args_.window : window());
    dialog->setObjectName("redis-console-confirm");
    dialog->set_title(title);
    dialog->set_description(message);
    dialog->set_confirm_text(kit::tr("redis.console_tab.run"));
    dialog->set_confirm_style(kit::ButtonStyle::Danger);
    dialog->set_cancel_text(kit::tr("common.cancel"));
    // The batch waits in a cell the Run handler takes it from, so a second press runs nothing.
    auto cell = std::make_shared<std::optional<Batch>>(std::move(batch));
    QPointer<ConsoleTab> self(this);
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): only confirm_or_start asks, inside a run
    const auto run_id = run_->id;
    dialog->set_confirm_handler([self, cell, run_id, danger_confirmed, writes_confirmed] {
        // An empty cell means one of the two handlers has already answered, so whichever comes
        // second does nothing.
        if (!*cell) return true;
        auto taken = std::move(**cell);
        cell->reset();
        // The dialog may outlive the tab or its run: the pointer covers a destroyed tab, and the
        // id a run that ended while another began.
        if (self && self->run_ && self->run_->id == run_id)
            self->confirm_or_start(std::move(taken), danger_confirmed, writes_confirmed);
        return true;
    });
    dialog->set_cancel_handler([self, cell, run_id] {
        if (!*cell) return true;
        // Emptied before cancel_batch(), so a later press of Run finds no batch to start.
        cell->reset();
        if (self && self->run_ && self->run_->id == run_id) self->cancel_batch();
        return true;
    });
    dialog->open();
}

// Ends the run with a single notice for the batch as a whole, unlike report_not_sent(), which
// names its first command.
void ConsoleTab::cancel_batch() {
    push_entry(ConsoleEntry::message(
        std::nullopt, kit::to_utf8(kit::tr("redis.console_tab.command_canceled_unexecuted")),
        EntryKind::Notice));
    batch_finished();
}

// --- The execution loop -----------------------------------------------------------------------

void ConsoleTab::next_command(Batch batch) {
    if (!run_) return;
    // Tested before the Stop, so the refusal appears only after the commands ahead of it have run.
    // If the third of five lines is refused, the first two run and then its reason is shown.
    if (batch.commands.empty()) {
        if (batch.refused)
            push_entry(ConsoleEntry::message(std::nullopt, *batch.refused, EntryKind::Error));
        return batch_finished();
    }
    // Catches a Stop that had no command to interrupt, such as one pressed during a confirmation,
    // and one whose command finished before the cancel reached it.
    if (run_->stop_reason) {
        report_not_sent(batch);
        return batch_finished();
    }
    auto command = std::move(batch.commands.front());
    batch.commands.pop_front();
    // Read before the command runs, so the echo shows the database it was typed in: "db0> SELECT
    // 3", although the prompt reads db3 afterwards.
    const auto label = label_now();
    // Without a session the batch ends at this command; its echo shows how far the run came.
    if (!session_) {
        push_entry(ConsoleEntry::message(
            echo_of(command, label),
            kit::to_utf8(kit::tr("redis.console_tab.redis_session_unavailable")),
            EntryKind::Error));
        return batch_finished();
    }
    auto session = std::exchange(session_, nullptr);
    // The number tells the time-out of this command from that of the one before it in the same
    // run.
    const auto seq = ++run_->command_seq;
    // Taken here, in the turn a Stop is pressed in: its cancel names this command, sent or not.
    const auto ticket = session->take_ticket();
    run_->ticket = ticket;
    drop_timer();
    if (run_->timeout) {
        // Both values are set before the timer starts, because its handler compares them with the
        // current run. The time counts from here, so any wait before the task begins is part of
        // the limit.
        timer_seq_ = seq;
        timer_run_ = run_->id;
        command_timer_->start(std::chrono::milliseconds(*run_->timeout));
    }
    // The task gets its own copy, since `command` moves into the callback, which still needs it
    // for the echo and the history.
    auto words = command.arguments;
    kit::run_in_background(
        this,
        [session = std::move(session), words = std::move(words), ticket]() mutable {
            CommandResult result;
            result.outcome = session->run(words, kReplyBudget, ticket);
            result.session = std::move(session);
            return result;
        },
        [this, batch = std::move(batch), command = std::move(command),
         label](CommandResult result) mutable {
            command_finished(std::move(batch), command, label, std::move(result));
        });
}

void ConsoleTab::command_finished(Batch batch, const PlannedCommand& command,
                                  const std::string& label, CommandResult result) {
    drop_timer();
    // Kept before the session reports its database, so a command that switches is filed under the
    // one it ran in: SELECT 3 typed at db0 goes into the history as db0.
    const auto ran_on = database_;
    session_ = std::move(result.session);
    // Comes before the test of `run_`, so the session and the prompt are brought up to date even
    // when no run is left to continue.
    if (session_) {
        database_ = session_->database();
        prompt_->setText(prompt_label());
    }
    if (!run_) return;
    // The command has ended, so its ticket must go: a Stop pressed between two commands would
    // otherwise try to cancel this one.
    run_->ticket.reset();
    const auto echo = echo_of(command, label);
    if (result.outcome) {
        const auto& output = *result.outcome;
        // An error sent by the server is still an answer: it is shown as an error and recorded as
        // failed, but the batch goes on. Only a failed call, handled further down, ends it.
        const bool error = is_error_reply(output.reply);
        record_command(command, ran_on, !error, output.elapsed);
        ConsoleEntry entry;
        entry.echo = echo;
        // Both forms are made on arrival, so switching to raw and back needs neither the reply nor
        // the server again.
        entry.text = db::redis::format_reply(output.reply, output.truncated, false);
        entry.raw_text = db::redis::format_reply(output.reply, output.truncated, true);
        entry.elapsed = output.elapsed;
        entry.kind = error ? EntryKind::Error : EntryKind::Reply;
        push_entry(std::move(entry));
        return next_command(std::move(batch));
    }
    // A cancelled command gets a notice instead of an error and goes into neither history; other
    // failures are recorded without a time.
    if (result.outcome.error().as<db::driver::DbError::Cancelled>()) {
        push_entry(
            ConsoleEntry::message(echo, stop_reason_text(run_->stop_reason), EntryKind::Notice));
    } else {
        record_command(command, ran_on, false, std::nullopt);
        push_entry(ConsoleEntry::message(echo, result.outcome.error().display(), EntryKind::Error));
    }
    // The cancelled or failed command has its own entry by now, so this one is about those behind
    // it. Stopped at the second of five, it names the third and counts two more.
    if (run_->stop_reason) report_not_sent(batch);
    batch_finished();
}

// Adds nothing when no command is left, so a Stop during the last one gives no extra notice. The
// count passed on leaves out the command named in the echo: three left give 2.
void ConsoleTab::report_not_sent(const Batch& batch) {
    if (batch.commands.empty() || !run_) return;
    push_entry(ConsoleEntry::message(echo_of(batch.commands.front(), label_now()),
                                     not_sent_text(run_->stop_reason, batch.commands.size() - 1),
                                     EntryKind::Notice));
}

void ConsoleTab::drop_timer() {
    command_timer_->stop();
}

// Each way a started run can end comes through here. Clearing `run_` also makes later callbacks of
// this run give up, so entries whose text depends on the stop reason must be pushed before this
// call.
void ConsoleTab::batch_finished() {
    drop_timer();
    run_.reset();
    render_toolbar();
    // A pending draw may still be waiting out the longer delay used during a run; restarting it
    // shortly shows the last replies without that wait.
    if (render_timer_->isActive()) render_timer_->start(kRenderDelayMs);
}

// --- Stop ------------------------------------------------------------------------------------

void ConsoleTab::stop(StopReason reason) {
    // Ignores a second Stop while the first is under way. A time-out arriving after the user's
    // Stop thus leaves the reason as it was, unless the interrupt had failed.
    if (!run_ || !stop_allowed(run_)) return;
    // Set before the cancel is sent, so command_finished() finds the reason however soon the
    // command ends.
    run_->stop_reason = reason;
    run_->stop_failed = false;
    render_toolbar();
    std::function<db::redis::KvResult<db::redis::CancelOutcome>()> cancel;
    // Picks the target by stage: the lookup if it is still going, else the command whose ticket is
    // out. The closures hold copies of what they need and do not depend on this tab staying alive.
    if (lookup_stop_) {
        cancel = [lookup = lookup_stop_] { return lookup->stop(); };
    } else if (interrupt_ && run_->ticket) {
        cancel = [handle = interrupt_, ticket = *run_->ticket] { return handle->cancel(ticket); };
    } else {
        return;  // with no command handed on, the stop takes effect before the next one
    }
    QPointer<ConsoleTab> self(this);
    const auto run_id = run_->id;
    kit::run_cancel([self, cancel = std::move(cancel), run_id] {
        // Killed or kept from starting, the command ends as cancelled; one already ended shows
        // its answer, and the batch stops before the next command.
        auto sent = cancel();
        if (sent) return;
        // The stop did not reach the server: say so and let Stop be pressed again.
        kit::post_while(self, [self, run_id, text = sent.error().display()] {
            // The failure can arrive after the run has ended and another has begun; the id keeps
            // it from marking the wrong one.
            if (!self || !self->run_ || self->run_->id != run_id) return;
            // Only the button is released. The stop reason stays set, so the batch still ends
            // before its next command even if Stop is not pressed again.
            self->run_->stop_failed = true;
            self->push_entry(ConsoleEntry::message(
                std::nullopt,
                kit::to_utf8(kit::tr("redis.console_tab.stop_failed", {{"err", text}})),
                EntryKind::Error));
            self->render_toolbar();
        });
    });
}

// --- History ---------------------------------------------------------------------------------

void ConsoleTab::record_command(const PlannedCommand& command, std::uint32_t database, bool ok,
                                std::optional<std::chrono::nanoseconds> elapsed) {
    // The list behind the arrow keys lives in this tab; the library entry below is the one filed
    // under the connection.
    history_.record(command);
    // A password typed into the console is kept in neither history.
    if (rc::carries_secret(command.arguments)) return;
    auto* library = query_library::QueryLibrary::global();
    // A connection without an id has nothing to be filed under, so its commands stay in the tab's
    // own list.
    if (!library || args_.connection_id.empty()) return;
    query_library::HistoryEntry entry;
    entry.connection_id = args_.connection_id;
    entry.database = "db" + std::to_string(database);
    entry.sql = command.line;
    entry.executed_at = velmo::library::now_seconds();
    // Whole milliseconds, cut and not rounded: 1.9 ms is stored as 1 and 0.4 ms as 0, the same
    // value as for a command that failed without a time.
    entry.elapsed_ms =
        elapsed ? static_cast<std::uint64_t>(
                      std::chrono::duration_cast<std::chrono::milliseconds>(*elapsed).count())
                : 0;
    entry.ok = ok;
    library->record_history(std::move(entry));
}

void ConsoleTab::step_history(bool older) {
    const auto chosen = history_.step(older);
    if (!chosen) return;
    const auto swap = replace_caret_line(editor_->toPlainText(), editor_->textCursor().position(),
                                         QString::fromStdString(*chosen));
    {
        // With the signal held back, the change is announced exactly once, by the direct call to
        // on_text_changed() below.
        const QSignalBlocker quiet(editor_);
        editor_->setPlainText(swap.text);
    }
    on_text_changed();
    // setPlainText() puts the caret at the start, so it is placed only now, at the end of the
    // inserted line. textCursor() returns a copy, which has no effect until it is set back.
    auto cursor = editor_->textCursor();
    cursor.setPosition(swap.caret);
    editor_->setTextCursor(cursor);
}

// --- Results ---------------------------------------------------------------------------------

void ConsoleTab::push_entry(ConsoleEntry entry) {
    entries_.push(std::move(entry));
    schedule_results_render();
}

// Drawn at once, without the timer. A run in progress is not stopped, and its later replies fill
// the emptied list.
void ConsoleTab::clear_entries() {
    entries_.clear();
    render_results();
}

// Forgetting the ids is what forces the refill: render_results() skips a block whose id already
// matches its entry.
void ConsoleTab::toggle_raw() {
    raw_ = !raw_;
    for (auto& block : blocks_) block.id.reset();  // every block shows the other form
    render_toolbar();
    render_results();
}

void ConsoleTab::copy_reply(std::uint64_t id) {
    // The entry may have left the list since its block was drawn, as the oldest go once the limit
    // is reached; then there is nothing to copy.
    const ConsoleEntry* entry = entries_.find(id);
    if (!entry) return;
    kit::copy_with_notice_in_window(QString::fromStdString(raw_ ? entry->raw_text : entry->text),
                                    kit::tr("redis.console_tab.reply_noun"), this);
}

// A timer already counting is left alone. Restarting it on each reply would put the drawing off
// for as long as replies keep coming faster than the delay.
void ConsoleTab::schedule_results_render() {
    // Replies of a long Run All are drawn together: one layout pass per frame, not per reply.
    if (!render_timer_->isActive())
        render_timer_->start(run_ ? kRunningRenderDelayMs : kRenderDelayMs);
}

ConsoleTab::Block ConsoleTab::make_block() {
    Block block;
    // The whole entry, its echo and time included, is in the monospace face.
    const QFont mono = kit::mono_font();
    block.widget = new QWidget(results_);
    auto* column = new QVBoxLayout(block.widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    block.echo = new QLabel(block.widget);
    block.echo->setObjectName("redis-console-echo");
    block.echo->setTextFormat(Qt::PlainText);
    block.echo->setFont(mono);
    kit::use_text_color(block.echo, "muted.foreground");
    header->addWidget(block.echo, 1);
    block.elapsed = new QLabel(block.widget);
    block.elapsed->setObjectName("redis-console-elapsed");
    kit::use_text_color(block.elapsed, "muted.foreground");
    block.elapsed->setFont(kit::scaled_font(mono, 0.75));
    header->addWidget(block.elapsed);
    block.copy = new kit::Button(kit::ButtonStyle::Ghost, {}, block.widget);
    block.copy->setObjectName("redis-console-copy");
    block.copy->set_size(kit::ButtonSize::Small);
    block.copy->set_compact(true);
    block.copy->set_icon_path("icons/copy.svg");
    auto* button = block.copy;
    kit::follow_language(button,
                         [button] { button->setToolTip(kit::tr("redis.console_tab.copy_reply")); });
    connect(button, &QPushButton::clicked, this, [this, button] {
        // The id is read at the click, not captured when the block is made, because refilling
        // gives the same button to another entry. A block not filled yet has no id and copies
        // nothing.
        const auto id = button->property("entry_id");
        if (id.isValid()) copy_reply(id.toULongLong());
    });
    header->addWidget(block.copy);
    column->addLayout(header);
    block.reply = new QLabel(block.widget);
    block.reply->setObjectName("redis-console-reply");
    // By default a label may take text for rich text; as plain text a stored value such as
    // "<b>x</b>" appears exactly as it is.
    block.reply->setTextFormat(Qt::PlainText);
    block.reply->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Its own: the colour's style sheet keeps the label from taking the block's font.
    block.reply->setFont(mono);
    column->addWidget(block.reply);
    block.widget->setFont(mono);
    return block;
}

// Puts an entry into an existing block. Whatever the previous entry set has to be overwritten or
// hidden here, or it would show through.
void ConsoleTab::fill_block(Block& block, const ConsoleEntry& entry) {
    block.id = entry.id;
    block.widget->setObjectName(QStringLiteral("redis-console-entry-%1").arg(entry.id));
    block.copy->setProperty("entry_id", QVariant::fromValue<qulonglong>(entry.id));
    // A message without an echo empties the label, so that it does not keep the command of the
    // entry shown here before.
    block.echo->setText(QString::fromStdString(entry.echo.value_or("")));
    block.elapsed->setVisible(entry.elapsed.has_value());
    if (entry.elapsed) block.elapsed->setText(QString::fromStdString(elapsed_text(*entry.elapsed)));
    block.reply->setText(QString::fromStdString(raw_ ? entry.raw_text : entry.text));
    // The kind stays with the block between refills, so the colour is set again only when a reply
    // gives way to an error or a notice, or the other way round.
    if (!block.kind || *block.kind != entry.kind) {
        kit::use_text_color(block.reply, reply_color(entry.kind));
        block.kind = entry.kind;
    }
}

void ConsoleTab::render_results() {
    // Direct calls come here too, so a pending draw is dropped instead of repeating this one.
    render_timer_->stop();
    const auto& entries = entries_.entries();
    // The blocks are kept and refilled: a long Run All replaces every shown entry, and building
    // 200 blocks anew each time would stall the window.
    // Few blocks are made per pass; until there are enough the newest entries are shown.
    for (int made = 0; blocks_.size() < entries.size() && made < kBlocksPerPass; ++made) {
        blocks_.push_back(make_block());
        // The last index belongs to the stretch, so the new block goes between the existing blocks
        // and it.
        results_column_->insertWidget(results_column_->count() - 1, blocks_.back().widget);
    }
    const auto shown = std::min(blocks_.size(), entries.size());
    // With 60 entries and no blocks, the first pass makes 25 and shows entries 35 to 59, the
    // second shows 10 to 59, and the third all 60.
    const auto first = entries.size() - shown;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        auto& block = blocks_[i];
        const bool used = i < shown;
        block.widget->setVisible(used);
        // Only blocks whose entry changed are refilled. Once the list is full, one new reply
        // shifts the entries by one place, so all blocks are filled again.
        if (used && block.id != entries[first + i].id) fill_block(block, entries[first + i]);
        if (!used) block.id.reset();
    }
    // A zero delay continues as soon as the event loop is reached, so input and painting get their
    // turn between passes.
    if (blocks_.size() < entries.size()) render_timer_->start(0);
    results_scroll_->setVisible(!entries.empty());
    empty_hint_->setVisible(entries.empty());
    if (!entries.empty()) {
        // The scroll range is updated only after the new layout has been worked out, so the jump
        // to the end waits for the event loop. It follows each draw that has entries, a switch to
        // raw included.
        QTimer::singleShot(0, results_scroll_, [scroll = QPointer<QScrollArea>(results_scroll_)] {
            if (scroll)
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        });
    }
}

// Derives the buttons from `run_` alone, so it has to be called after each change to the run, its
// stop reason or a failed stop.
void ConsoleTab::render_toolbar() {
    const ToolbarState state = toolbar_state(run_);
    run_button_->setVisible(state.run);
    stop_button_->setVisible(state.stop);
    stop_button_->setEnabled(state.stop_enabled);
    run_all_button_->setEnabled(state.run_all_enabled);
    // `raw_` decides and the button follows. setChecked() does not emit clicked, so this cannot
    // call toggle_raw() again.
    raw_button_->setChecked(raw_);
    prompt_->setText(prompt_label());
}

// Registers how a console tab is made, so it has to run before the first such tab is opened. The
// tab is created without a parent, which leaves placing it to the caller.
void install_console_view() {
    tabs::tab_views().console = [](const tabs::TabArgs& args) -> QWidget* {
        auto* tab = new ConsoleTab(args.title, args);
        // Set after construction, when the editor exists and its signal is connected, so restoring
        // text also schedules a session save.
        if (!args.saved_input.empty())
            tab->set_editor_text(QString::fromStdString(args.saved_input));
        return tab;
    };
}

}  // namespace velmo::ui::redis::console
