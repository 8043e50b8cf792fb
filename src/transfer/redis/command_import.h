#pragma once

// Replaying a command file: parsed whole first, so a syntax error names its line before anything
// runs, then sent in pipelines of 500 commands (no transaction) with the failures counted and the
// first 20 kept for the summary.

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/redis/kv_driver.h"
#include "transfer/redis/run.h"

namespace velmo::transfer::redis {

struct ParsedCommand {
    std::uint64_t line = 0;         // 1-based
    std::vector<std::string> args;  // at least one
    bool operator==(const ParsedCommand&) const = default;
};

struct ImportFailure {
    std::string command;  // the first 120 characters of its text line
    std::string error;
    std::uint64_t line = 0;
    bool operator==(const ImportFailure&) const = default;
};

struct ImportSummary {
    std::vector<ImportFailure> failures;  // the first 20
    std::uint64_t succeeded = 0;
    std::uint64_t failed = 0;
};

inline constexpr std::size_t kKeptFailures = 20;
inline constexpr std::size_t kFailureCommandChars = 120;

// The commands of the text in file order; blank lines and lines starting with "#" are skipped.
// A quoting error reads "Line <n>: <reason>".
std::expected<std::vector<ParsedCommand>, std::string> parse_command_file(std::string_view text);

// The reason the import does not send a command that would change the state of the shared
// connection (its database, transaction, user, protocol or reply mode); none for the others.
std::optional<std::string> refused_import_command(const std::vector<std::string>& args);

RunResult<ImportSummary> import_commands(db::redis::KvDriver& driver, std::uint32_t db,
                                         const std::vector<ParsedCommand>& commands,
                                         RunCounters progress, const std::atomic<bool>& cancel);

}  // namespace velmo::transfer::redis
