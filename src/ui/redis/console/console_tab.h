#pragma once

// The command console of a Redis or Valkey window: a command editor (one command per line), the
// replies of the commands run so far (the newest 200), the lines run (the newest 100) and a
// connection of its own, kept between runs so SELECT and other connection state last. Run takes
// the caret's line, Run All every line; each command is read against the server's COMMAND INFO,
// refused on a read-only connection unless it only reads, confirmed when it is dangerous and, where
// the connection asks for it, when it writes. Stop and the statement time-out interrupt the
// running command from a second connection. Passwords never reach the histories or the echoes.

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

#include "db/redis/command_line.h"
#include "db/redis/kv_driver.h"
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

// How many replies the results list keeps, and how many lines the history.
inline constexpr std::size_t kEntryLimit = 200;
inline constexpr std::size_t kHistoryLimit = 100;
// The elements one reply keeps.
inline constexpr std::size_t kReplyBudget = 10000;

enum class EntryKind : std::uint8_t { Reply, Error, Notice };

struct ConsoleEntry {
    std::optional<std::string> echo;  // "db0> GET a"; none for a message of no single command
    std::string text;
    std::string raw_text;
    std::optional<std::chrono::nanoseconds> elapsed;
    EntryKind kind = EntryKind::Reply;
    std::uint64_t id = 0;

    static ConsoleEntry message(std::optional<std::string> echo, std::string text, EntryKind kind);
};

enum class StopReason : std::uint8_t { User, TimedOut };

// One command of a batch, in line order.
struct PlannedCommand {
    std::string line;  // as typed, without leading white space
    db::redis::console::Arguments arguments;
    std::optional<std::string> danger;
    bool writes = false;
};

// A batch that may run: its commands, then the refusal of the first one it may not run.
struct Batch {
    std::deque<PlannedCommand> commands;
    std::optional<std::string> refused;
};

// "1.25 s" from a second on, else "12.5 ms".
std::string elapsed_text(std::chrono::nanoseconds elapsed);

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
    const std::deque<ConsoleEntry>& entries() const { return entries_; }
    const std::vector<std::string>& history() const { return history_; }
    std::optional<QString> parse_error() const { return parse_error_; }
    bool running() const { return run_.has_value(); }
    bool stop_requested() const { return run_ && run_->stop_reason && !run_->stop_failed; }
    std::uint32_t database() const { return database_; }
    bool raw() const { return raw_; }
    QPlainTextEdit* editor() const { return editor_; }
    QString prompt_label() const;

  signals:
    // After each change the tab strip saves.
    void session_changed();

  private:
    struct Run {
        std::optional<std::chrono::seconds> timeout;
        std::uint64_t command_seq = 0;
        std::optional<StopReason> stop_reason;
        bool stop_failed = false;  // the interrupt could not be sent: Stop may be pressed again
        std::uint64_t id = 0;
    };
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
    void drop_timer();
    void record_command(const PlannedCommand& command, std::uint32_t database, bool ok,
                        std::optional<std::chrono::nanoseconds> elapsed);
    static std::string shown_line(const PlannedCommand& command);
    std::string echo_of(const PlannedCommand& command, const std::string& label) const;
    std::string label_now() const;
    QString stop_reason_text(std::optional<StopReason> reason) const;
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
    std::vector<std::string> history_;
    std::optional<std::size_t> history_cursor_;
    std::deque<ConsoleEntry> entries_;
    std::uint64_t next_entry_id_ = 0;
    bool raw_ = false;
    std::shared_ptr<db::redis::KvSession> session_;
    std::shared_ptr<db::redis::KvCancelHandle> interrupt_;
    std::optional<Run> run_;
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
