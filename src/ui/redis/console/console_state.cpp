/*
 * Holds the console's logic apart from its widgets: what to run, what to ask first, and what to
 * log and remember. Typed text passes through planned_lines, which parses it, then plan_batch,
 * which assesses each command, then confirmation, which yields the next question or nothing.
 * Command lines put into echoes, refusals and questions come from shown_line, so secrets are
 * masked in one place.
 */
#include "ui/redis/console/console_state.h"

#include <fmt/format.h>

#include <algorithm>

#include "db/redis/console_assess.h"
#include "db/redis/console_secrets.h"
#include "lib/i18n.h"
#include "lib/white_space.h"

namespace velmo::ui::redis::console {

namespace rc = db::redis::console;
using lib::i18n::t;

namespace {

constexpr std::size_t kListedWrites = 10;

// The text from `start` to `end` without its leading white space.
std::string line_text(const std::string& text, std::size_t start, std::size_t end) {
    auto line = std::string_view(text).substr(start, end - start);
    while (const auto blank = lib::white_space_length_at(line, 0)) line.remove_prefix(blank);
    return std::string(line);
}

}  // namespace

ConsoleEntry ConsoleEntry::message(std::optional<std::string> echo, std::string text,
                                   EntryKind kind) {
    ConsoleEntry entry;
    entry.echo = std::move(echo);
    // Copied before the move on the next line, which leaves text unspecified.
    entry.raw_text = text;
    entry.text = std::move(text);
    entry.kind = kind;
    return entry;
}

// Numbers the entry itself, overwriting any id it came with, and drops the oldest ones beyond the
// limit.
void EntryList::push(ConsoleEntry entry) {
    entry.id = next_id_++;
    entries_.push_back(std::move(entry));
    while (entries_.size() > kEntryLimit) entries_.pop_front();
}

// Returns null for an id whose entry was dropped. The pointer refers into the list, so it must not
// be kept across a push, which may remove that entry.
const ConsoleEntry* EntryList::find(std::uint64_t id) const {
    const auto it = std::ranges::find(entries_, id, &ConsoleEntry::id);
    return it == entries_.end() ? nullptr : &*it;
}

// 12,340,000 ns gives "12.3 ms"; 1,500,000,000 ns reaches the 1000 ms bound and gives "1.50 s".
std::string elapsed_text(std::chrono::nanoseconds elapsed) {
    const double ms = static_cast<double>(elapsed.count()) / 1e6;
    if (ms >= 1000.0) return fmt::format("{:.2f} s", ms / 1000.0);
    return fmt::format("{:.1f} ms", ms);
}

// With all set, a single bad line rejects the whole text, so nothing is run by halves. Otherwise
// only the command at the caret is taken, and the result is empty when there is none. Danger and
// writes stay unset until plan_batch.
std::expected<std::vector<PlannedCommand>, rc::LineError> planned_lines(const std::string& text,
                                                                        bool all,
                                                                        std::size_t caret) {
    std::vector<PlannedCommand> lines;
    if (all) {
        auto parsed = rc::parse_all_lines(text);
        if (!parsed) return std::unexpected(std::move(parsed.error()));
        for (auto& line : *parsed)
            lines.push_back(
                {line_text(text, line.start, line.end), std::move(line.arguments), {}, false});
        return lines;
    }
    auto parsed = rc::command_at_cursor(text, caret);
    if (auto* error = std::get_if<rc::LineError>(&parsed)) return std::unexpected(*error);
    if (auto* line = std::get_if<rc::CommandLine>(&parsed))
        lines.push_back(
            {line_text(text, line->start, line->end), std::move(line->arguments), {}, false});
    return lines;
}

std::string parse_error_text(const std::string& text, const rc::LineError& error) {
    const auto line_number =
        std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(error.start), '\n') + 1;
    return t("redis.console_tab.parse_error_line",
             {{"line", line_number}, {"message", error.text}});
}

std::string shown_line(const PlannedCommand& command) {
    // A masked line is rebuilt from the parsed arguments, so its spacing and quoting may differ
    // from what was typed.
    if (rc::carries_secret(command.arguments))
        return rc::arguments_text(rc::mask_secrets(command.arguments));
    return command.line;
}

std::string echo_of(const PlannedCommand& command, const std::string& label) {
    return label + "> " + shown_line(command);
}

std::string prompt_label(bool cluster, std::uint32_t database) {
    return cluster ? std::string("cluster") : fmt::format("db{}", database);
}

std::string stop_reason_text(std::optional<StopReason> reason) {
    if (!reason) return t("redis.console_tab.stopped_canceled");
    return *reason == StopReason::User ? t("redis.console_tab.stopped_user")
                                       : t("redis.console_tab.stopped_timeout");
}

std::string not_sent_text(std::optional<StopReason> reason, std::size_t after) {
    const auto why = stop_reason_text(reason);
    if (after == 0) return t("redis.console_tab.not_sent", {{"reason", why}});
    return t("redis.console_tab.not_sent_more", {{"reason", why}, {"count", after}});
}

// infos[i] must describe lines[i]. In read-only mode the first command not allowed sets refused
// and ends the planning: if the second of three is refused, commands holds just the first and the
// third is never assessed.
Batch plan_batch(std::vector<PlannedCommand> lines,
                 const std::vector<std::optional<db::redis::CommandInfo>>& infos, bool read_only) {
    Batch batch;
    for (std::size_t i = 0; i < lines.size() && i < infos.size(); ++i) {
        auto& line = lines[i];
        const auto assessed = rc::assess_command(line.arguments, infos[i]);
        if (read_only && !assessed.allowed_read) {
            batch.refused = t("redis.console_tab.readonly_refuse", {{"line", shown_line(line)}});
            break;
        }
        line.danger = assessed.reason;
        line.writes = assessed.writes;
        batch.commands.push_back(std::move(line));
    }
    return batch;
}

// Asks one question per call, danger before writes. The last two fields of the result are the two
// flags as they stand once that question is accepted, ready for the next call; nullopt means
// nothing is left to ask. A dangerous write can appear in both questions.
std::optional<Confirmation> confirmation(const Batch& batch, bool danger_confirmed,
                                         bool writes_confirmed, bool confirm_writes,
                                         const std::string& connection_name) {
    if (!danger_confirmed) {
        std::string body;
        for (const auto& command : batch.commands) {
            if (!command.danger) continue;
            if (!body.empty()) body += "\n\n";
            body += shown_line(command) + "\n" + *command.danger;
        }
        if (!body.empty())
            return Confirmation{t("redis.console_tab.danger_title"), std::move(body), true,
                                writes_confirmed};
    }
    if (writes_confirmed || !confirm_writes) return std::nullopt;
    std::string body;
    std::size_t count = 0;
    for (const auto& command : batch.commands) {
        if (!command.writes) continue;
        if (count < kListedWrites) {
            if (count > 0) body += "\n";
            body += shown_line(command);
        }
        // Counts past the listing limit too: 12 writes list ten lines, while the title and the
        // closing summary say 12.
        ++count;
    }
    if (count == 0) return std::nullopt;
    if (count > kListedWrites)
        body += t("redis.console_tab.console_items_total_summary", {{"p0", count}});
    return Confirmation{
        t("redis.console_tab.confirm_writes_title", {{"count", count}, {"name", connection_name}}),
        std::move(body), danger_confirmed, true};
}

// A stop can be requested once per run, and again only if the earlier attempt failed.
bool stop_allowed(const std::optional<RunState>& run) {
    return run && (!run->stop_reason || run->stop_failed);
}

ToolbarState toolbar_state(const std::optional<RunState>& run) {
    return {!run, run.has_value(), stop_allowed(run), !run};
}

std::string_view reply_color(EntryKind kind) {
    switch (kind) {
        case EntryKind::Reply:
            return "foreground";
        case EntryKind::Error:
            return "danger.background";
        case EntryKind::Notice:
            // Leaves the switch to share the muted colour below. Having no default lets compilers
            // warn when a new kind is not handled.
            break;
    }
    return "muted.foreground";
}

void CommandHistory::record(const PlannedCommand& command) {
    // Done before the early returns, so browsing restarts at the newest line even after a command
    // that isn't stored. It also keeps cursor_ from pointing at a shifted index after the erase
    // below.
    cursor_.reset();
    if (rc::carries_secret(command.arguments)) return;
    const auto trimmed = lib::trim_white_space(command.line);
    if (trimmed.empty() || (!lines_.empty() && lines_.back() == trimmed)) return;
    lines_.emplace_back(trimmed);
    if (lines_.size() > kHistoryLimit) lines_.erase(lines_.begin());
}

// With a, b, c stored, older gives c, b, a and then a again; newer from there gives b, c, then an
// empty string that leaves the history, and nullopt after that.
std::optional<std::string> CommandHistory::step(bool older) {
    if (lines_.empty()) return std::nullopt;
    if (older) {
        cursor_ = cursor_ ? (*cursor_ == 0 ? 0 : *cursor_ - 1) : lines_.size() - 1;
        return lines_[*cursor_];
    }
    if (!cursor_) return std::nullopt;
    if (*cursor_ + 1 < lines_.size()) {
        cursor_ = *cursor_ + 1;
        return lines_[*cursor_];
    }
    cursor_.reset();
    return std::string();
}

LineSwap replace_caret_line(const QString& text, int caret, const QString& line) {
    // Caret 0 is handled apart because lastIndexOf takes -1 as "from the end". In "GET a\nSET
    // b\nDEL c" with caret 8, start is 6 and end 11; putting in "PING" leaves the caret at 6 + 4 =
    // 10, right behind it.
    const int start = caret == 0 ? 0 : static_cast<int>(text.lastIndexOf('\n', caret - 1)) + 1;
    int end = static_cast<int>(text.indexOf('\n', caret));
    if (end < 0) end = static_cast<int>(text.size());
    return {text.left(start) + line + text.mid(end), start + static_cast<int>(line.size())};
}

}  // namespace velmo::ui::redis::console
