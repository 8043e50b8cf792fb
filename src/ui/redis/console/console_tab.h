#pragma once

// The command console of a Redis or Valkey window: a command editor (one command per line), the
// replies of the commands run so far (the newest 200), the lines run (the newest 100) and a
// connection of its own, kept between runs so SELECT and other connection state last. Run takes
// the caret's line, Run All every line; each command is read against the server's COMMAND INFO,
// refused on a read-only connection unless it only reads, confirmed when it is dangerous and, where
// the connection asks for it, when it writes. Stop and the statement time-out interrupt the
// running command from a second connection. Passwords never reach the histories or the echoes.
// What each step decides is in `console_state`; the tab builds the widgets and runs the commands.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/redis/kv_driver.h"
#include "ui/redis/console/console_state.h"
#include "ui/redis/tab_views.h"

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace velmo::ui::kit {
class Button;
}

namespace velmo::ui::redis::console {

class ConsoleTab : public QWidget {
    Q_OBJECT

  public:
    ConsoleTab(QString title, const tabs::TabArgs& args, QWidget* parent = nullptr);
    ~ConsoleTab() override;

    QString title() const { return title_; }
    std::string session_text() const;
    // The editor text the tab strip saves in the layout.
    Q_INVOKABLE QString saved_text() const;
    void set_editor_text(const QString& text);

    void run(bool all);
    void stop(StopReason reason);
    void step_history(bool older);
    void push_entry(ConsoleEntry entry);
    void clear_entries();
    void toggle_raw();
    void copy_reply(std::uint64_t id);

    // What tests and the tab strip read.
    const std::deque<ConsoleEntry>& entries() const { return entries_.entries(); }
    const std::vector<std::string>& history() const { return history_.lines(); }
    std::optional<QString> parse_error() const { return parse_error_; }
    bool running() const { return run_.has_value(); }
    bool stop_requested() const { return run_ && !stop_allowed(run_); }
    std::uint32_t database() const { return database_; }
    bool raw() const { return raw_; }
    QPlainTextEdit* editor() const { return editor_; }
    QString prompt_label() const;

  signals:
    // After each change the tab strip saves.
    void session_changed();

  private:
    struct MetadataResult;
    struct CommandResult;

    void build();
    void on_text_changed();
    void report_parse_error(const std::string& text, const db::redis::console::LineError& error);
    void classify_batch(MetadataResult result, std::vector<PlannedCommand> lines);
    void confirm_or_start(Batch batch, bool danger_confirmed, bool writes_confirmed);
    void confirm_dialog(const QString& title, const QString& message, Batch batch,
                        bool danger_confirmed, bool writes_confirmed);
    void cancel_batch();
    void next_command(Batch batch);
    void command_finished(Batch batch, const PlannedCommand& command, const std::string& label,
                          CommandResult result);
    void batch_finished();
    void report_not_sent(const Batch& batch);
    void drop_timer();
    void record_command(const PlannedCommand& command, std::uint32_t database, bool ok,
                        std::optional<std::chrono::nanoseconds> elapsed);
    std::string label_now() const;
    void render_toolbar();
    void schedule_results_render();
    void render_results();
    // One shown entry of the results list, refilled as the list moves on.
    struct Block {
        QWidget* widget = nullptr;
        QLabel* echo = nullptr;
        QLabel* elapsed = nullptr;
        kit::Button* copy = nullptr;
        QLabel* reply = nullptr;
        std::optional<std::uint64_t> id;
        std::optional<EntryKind> kind;
    };
    Block make_block();
    void fill_block(Block& block, const ConsoleEntry& entry);

    QString title_;
    tabs::TabArgs args_;
    std::uint32_t database_ = 0;
    bool cluster_ = false;
    std::optional<QString> parse_error_;
    CommandHistory history_;
    EntryList entries_;
    bool raw_ = false;
    std::shared_ptr<db::redis::KvSession> session_;
    std::shared_ptr<db::redis::KvCancelHandle> interrupt_;
    std::shared_ptr<db::redis::LookupStop> lookup_stop_;  // while the run reads the command table
    std::optional<RunState> run_;
    std::uint64_t next_run_id_ = 0;

    QPlainTextEdit* editor_ = nullptr;
    QLabel* parse_error_label_ = nullptr;
    kit::Button* run_button_ = nullptr;
    kit::Button* stop_button_ = nullptr;
    kit::Button* run_all_button_ = nullptr;
    kit::Button* raw_button_ = nullptr;
    kit::Button* clear_button_ = nullptr;
    QLabel* prompt_ = nullptr;
    QScrollArea* results_scroll_ = nullptr;
    QWidget* results_ = nullptr;
    QVBoxLayout* results_column_ = nullptr;
    QLabel* empty_hint_ = nullptr;
    QTimer* render_timer_ = nullptr;
    QTimer* command_timer_ = nullptr;
    std::uint64_t timer_seq_ = 0;
    std::uint64_t timer_run_ = 0;
    std::vector<Block> blocks_;
};

// Installs the console maker into the Redis tab set.
void install_console_view();

}  // namespace velmo::ui::redis::console
