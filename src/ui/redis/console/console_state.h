#pragma once

// The console's decisions without a window: the commands a run takes from the editor, the echo
// and the masked line of each, which commands a read-only connection refuses and which ask to
// be confirmed first, the state of a run and of its Stop, the toolbar it gives, the replies kept,
// and the line history the arrow keys walk.

#include <QString>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/redis/command_line.h"
#include "db/redis/kv_driver.h"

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

// The replies shown, the newest `kEntryLimit`, each with an id of its own.
class EntryList {
  public:
    void push(ConsoleEntry entry);
    void clear() { entries_.clear(); }
    const std::deque<ConsoleEntry>& entries() const { return entries_; }
    const ConsoleEntry* find(std::uint64_t id) const;

  private:
    std::deque<ConsoleEntry> entries_;
    std::uint64_t next_id_ = 0;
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

// The commands Run (the line at byte offset `caret`) or Run All (`all`) takes from the text;
// empty when the caret's line is blank.
std::expected<std::vector<PlannedCommand>, db::redis::console::LineError> planned_lines(
    const std::string& text, bool all, std::size_t caret);
// "Line 3: …", counting the failing line from 1.
std::string parse_error_text(const std::string& text, const db::redis::console::LineError& error);

// The line as shown, a password masked.
std::string shown_line(const PlannedCommand& command);
// "db0> GET a".
std::string echo_of(const PlannedCommand& command, const std::string& label);
// "db3", or "cluster" on a cluster.
std::string prompt_label(bool cluster, std::uint32_t database);
// Why a command did not run: the user's Stop, the time-out, or a cancelled confirmation (none).
std::string stop_reason_text(std::optional<StopReason> reason);
// What a run that ended before `first` says of it and of the `after` commands behind it: none
// was sent, so none ran.
std::string not_sent_text(std::optional<StopReason> reason, std::size_t after);

// The lines with what the server says of each (`infos` in line order): on a read-only
// connection the batch ends before the first command that does more than read.
Batch plan_batch(std::vector<PlannedCommand> lines,
                 const std::vector<std::optional<db::redis::CommandInfo>>& infos, bool read_only);

// The question asked before a batch runs: its dangerous commands first, then (where the
// connection asks for it) its writes, the first ten listed. The flags are those the answer Run
// carries on.
struct Confirmation {
    std::string title;
    std::string body;
    bool danger_confirmed = false;
    bool writes_confirmed = false;
};
std::optional<Confirmation> confirmation(const Batch& batch, bool danger_confirmed,
                                         bool writes_confirmed, bool confirm_writes,
                                         const std::string& connection_name);

struct RunState {
    std::optional<std::chrono::seconds> timeout;
    std::uint64_t command_seq = 0;
    std::optional<db::redis::CommandTicket> ticket;  // of the command handed to the session
    std::optional<StopReason> stop_reason;
    bool stop_failed = false;  // the interrupt could not be sent: Stop may be pressed again
    std::uint64_t id = 0;
};
// A run is going and Stop was not pressed yet, or its interrupt failed.
bool stop_allowed(const std::optional<RunState>& run);

struct ToolbarState {
    bool run = false;
    bool stop = false;
    bool stop_enabled = false;
    bool run_all_enabled = false;
};
ToolbarState toolbar_state(const std::optional<RunState>& run);
// The theme colour of a reply's text.
std::string_view reply_color(EntryKind kind);

// The lines run, the newest `kHistoryLimit`, walked from the newest back; a line carrying a
// password is never kept.
class CommandHistory {
  public:
    // Any record ends the walk.
    void record(const PlannedCommand& command);
    // The line the editor takes: "" past the newest; none when nothing changes.
    std::optional<std::string> step(bool older);
    const std::vector<std::string>& lines() const { return lines_; }

  private:
    std::vector<std::string> lines_;
    std::optional<std::size_t> cursor_;
};

// `text` with the caret's line replaced by `line`, and the caret at the end of it.
struct LineSwap {
    QString text;
    int caret = 0;
};
LineSwap replace_caret_line(const QString& text, int caret, const QString& line);

}  // namespace velmo::ui::redis::console
