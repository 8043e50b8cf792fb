/*
 * Imports a text file of Redis commands. The text is first split into commands that remember their
 * line number, and a line that cannot be split rejects the whole text before anything is sent. The
 * import then works in batches: commands that would disturb the shared connection are held back as
 * failures, the rest go out as one pipeline, and replies are matched to commands by position. A
 * command's own error is counted and the run goes on, while a failed pipeline call ends it.
 */
#include "transfer/redis/command_import.h"

#include <algorithm>
#include <array>

#include "db/redis/command_line.h"
#include "db/redis/console_reply.h"
#include "lib/ascii_case.h"
#include "lib/i18n.h"
#include "lib/utf8.h"
#include "lib/white_space.h"
#include "transfer/redis/export_keys.h"

namespace velmo::transfer::redis {

namespace {

// The leading `limit` characters of valid UTF-8 text.
std::string first_characters(const std::string& text, std::size_t limit) {
    std::size_t pos = 0;
    for (std::size_t count = 0; count < limit && pos < text.size(); ++count) {
        const std::size_t length = lib::utf8_character_length(std::string_view(text).substr(pos));
        // A length of 0 still moves one byte on, so the loop gets past any byte it cannot measure.
        pos += length == 0 ? 1 : length;
    }
    return text.substr(0, pos);
}

}  // namespace

std::expected<std::vector<ParsedCommand>, std::string> parse_command_file(std::string_view text) {
    std::vector<ParsedCommand> out;
    std::uint64_t number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Moved on before the checks below, so that their continue statements cannot leave the
        // loop on the same line. Blank and comment lines still raise the number.
        start = next;
        ++number;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        std::size_t lead = 0;
        while (const std::size_t blank = lib::white_space_length_at(line, lead)) lead += blank;
        if (lead == line.size() || line[lead] == '#') continue;
        auto args = db::redis::console::split_command_line(line);
        if (!args)
            return std::unexpected(
                lib::i18n::t("transfer.redis.parse_error_line",
                             {{"line", std::to_string(number)}, {"err", args.error()}}));
        if (args->empty()) continue;
        out.push_back({number, std::move(*args)});
    }
    return out;
}

std::optional<std::string> refused_import_command(const std::vector<std::string>& args) {
    if (args.empty()) return std::nullopt;
    const std::string name = db::redis::console_command_name(args);
    // Compared exactly, so the name has to arrive in upper case. These commands change the
    // connection for whatever runs after them, or, like SUBSCRIBE and MONITOR, break the rule of
    // one reply per command that import_commands counts on.
    static constexpr std::array<std::string_view, 18> kConnectionState{
        "SELECT",     "MULTI",   "EXEC",  "DISCARD", "WATCH",     "UNWATCH",
        "AUTH",       "HELLO",   "RESET", "QUIT",    "SUBSCRIBE", "PSUBSCRIBE",
        "SSUBSCRIBE", "MONITOR", "SYNC",  "PSYNC",   "READONLY",  "READWRITE"};
    bool refused =
        std::find(kConnectionState.begin(), kConnectionState.end(), name) != kConnectionState.end();
    // CLIENT REPLY can switch replies off, which would shift each later reply to the wrong
    // command. Other CLIENT subcommands go through.
    if (!refused && name == "CLIENT" && args.size() > 1) {
        refused = lib::ascii_upper(args[1]) == "REPLY";
    }
    if (!refused) return std::nullopt;
    return lib::i18n::t("transfer.redis.import_refused", {{"command", name}});
}

RunResult<ImportSummary> import_commands(db::redis::KvDriver& driver, std::uint32_t db,
                                         const std::vector<ParsedCommand>& commands,
                                         RunCounters progress, const std::atomic<bool>& cancel) {
    progress.total.store(commands.size());
    ImportSummary summary;
    const auto fail = [&summary](const ParsedCommand& command, std::string error) {
        ++summary.failed;
        // Every failure is counted, but only the first kKeptFailures are kept with their text,
        // which bounds the memory for a file full of errors.
        if (summary.failures.size() < kKeptFailures)
            summary.failures.push_back(
                {first_characters(command_text(command.args), kFailureCommandChars),
                 std::move(error), command.line});
    };
    std::vector<CommandWords> batch;
    for (std::size_t first = 0; first < commands.size(); first += kBatchSize) {
        if (cancel.load()) return std::unexpected(TransferRunError::cancelled());
        const std::size_t end = std::min(commands.size(), first + kBatchSize);
        batch.clear();
        // One slot per command of this part of the list, sent or not, so the second loop can tell
        // which commands have a reply.
        std::vector<std::optional<std::string>> refusals(end - first);
        for (std::size_t i = first; i < end; ++i) {
            refusals[i - first] = refused_import_command(commands[i].args);
            if (refusals[i - first]) continue;
            batch.push_back(commands[i].args);
        }
        std::vector<db::redis::ConsoleReply> replies;
        if (!batch.empty()) {
            auto ran = driver.run_pipeline(db, batch);
            // The summary is lost here, but commands of earlier batches have already run and stay
            // in effect.
            if (!ran) return std::unexpected(TransferRunError::failed(ran.error().display()));
            replies = std::move(*ran);
        }
        std::size_t reply = 0;
        for (std::size_t i = first; i < end; ++i) {
            if (auto& refusal = refusals[i - first]) {
                fail(commands[i], std::move(*refusal));
                continue;
            }
            const auto* error =
                reply < replies.size()
                    ? std::get_if<db::redis::RedisReply::Error>(&replies[reply].value)
                    : nullptr;
            // Moves on only for commands that were sent. If the second of four is refused, replies
            // 0, 1 and 2 belong to the first, third and fourth.
            ++reply;
            if (error)
                fail(commands[i], error->text);
            else
                ++summary.succeeded;
        }
        // Refused commands count as done too, so the progress reaches the total.
        progress.done.fetch_add(end - first);
    }
    return summary;
}

}  // namespace velmo::transfer::redis
