#pragma once

// The log file: one process-wide file under one lock, written from any thread, plus the panic
// record added by the crash hook. Lines before `init` (and in a process that never calls it) go to
// standard error in the same format.

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace velmo::lib::log {

enum class LogLevel : std::uint8_t { Info = 0, Warn = 1, Error = 2 };

// "INFO", "WARN", "ERROR".
std::string_view level_text(LogLevel level);

// The size past which the current file is rotated before the next line.
inline constexpr std::uint64_t kRotationLimit = 5 * 1024 * 1024;

// The open "velmo.log" with its generations velmo.1.log and velmo.2.log in `folder`.
class LogFile {
  public:
    // Creates the folder with its parents and opens "velmo.log" for appending.
    static std::expected<LogFile, std::error_code> open(const std::filesystem::path& folder,
                                                        std::uint64_t limit = kRotationLimit);

    LogFile(LogFile&& other) noexcept;
    LogFile& operator=(LogFile&& other) noexcept;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile();

    // Appends one formatted line in a single write, rotating first when the file is not empty and
    // the line would take it past the limit. A failed rotation leaves every file in place and the
    // line is appended to the current file all the same; the next line over the limit tries again.
    std::expected<void, std::error_code> append_line(std::string_view line);

    const std::filesystem::path& folder() const { return folder_; }
    std::uint64_t written() const { return written_; }
    int descriptor() const { return fd_; }

  private:
    LogFile(std::filesystem::path folder, int fd, std::uint64_t written, std::uint64_t limit);
    std::expected<void, std::error_code> rotate();

    std::filesystem::path folder_;
    int fd_ = -1;
    std::uint64_t written_ = 0;
    std::uint64_t limit_ = kRotationLimit;
    bool rotation_failing_ = false;  // reported once per run of failures
};

// Opens the log in the folder "logs" of "Velmo" in the local application-data folder (the folder
// "Velmo" of the temporary folder when the per-user folders are unknown). Returns the folder, or
// nothing after reporting the failure on standard error.
std::optional<std::filesystem::path> init();

// Same as `init` with the log folder given; used by `init` and by tests.
std::optional<std::filesystem::path> init_in(const std::filesystem::path& folder);

// Where `init` puts the log, without creating anything.
std::filesystem::path default_log_folder();

// Formats and appends one line; never fails towards the caller. Any thread, any time.
void write(LogLevel level, std::string_view message);
// Level by number: 0 info, 1 warn, 2 error (anything else counts as error).
void write(int level, std::string_view message);

inline void info(std::string_view message) {
    write(LogLevel::Info, message);
}
inline void warn(std::string_view message) {
    write(LogLevel::Warn, message);
}
inline void error(std::string_view message) {
    write(LogLevel::Error, message);
}

// Detail of every single operation (each AI tool call): the program installs no receiver for it,
// so such a line costs neither formatting nor a write.
template <typename... Args>
void debug(fmt::format_string<Args...> /*format*/, Args&&... /*args*/) {}

template <typename... Args>
requires(sizeof...(Args) > 0) void info(fmt::format_string<Args...> format, Args&&... args) {
    write(LogLevel::Info, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args>
requires(sizeof...(Args) > 0) void warn(fmt::format_string<Args...> format, Args&&... args) {
    write(LogLevel::Warn, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args>
requires(sizeof...(Args) > 0) void error(fmt::format_string<Args...> format, Args&&... args) {
    write(LogLevel::Error, fmt::format(format, std::forward<Args>(args)...));
}

// The folder of the open log file; nothing while lines go to standard error only.
std::optional<std::filesystem::path> log_dir();

// Every CR LF pair, then every remaining LF, becomes " ⏎ "; a lone CR stays.
std::string replace_line_breaks(std::string_view message);

// "YYYY-MM-DD HH:MM:SS.mmmZ LEVEL message\n" in UTC; a time before 1970 counts as 1970. The message
// is taken as it is (no line-break replacement).
std::string format_line(std::chrono::system_clock::time_point time, LogLevel level,
                        std::string_view message);

// Installs the crash hook: an uncaught exception (std::terminate) or a fatal signal (SIGSEGV,
// SIGABRT, SIGBUS, SIGFPE, SIGILL) writes one record with a backtrace to the log, then the handling
// that was installed before runs. Call once, right after `init`.
void install_panic_hook();

// The first line of a panic record, without time stamp and level:
// "panic in thread <name> (<location>): <message with line breaks replaced>".
std::string panic_headline(std::string_view thread_name, std::string_view location,
                           std::string_view message);

// The whole record: the headline, then every backtrace line on its own line indented by four
// blanks (a CR before an LF is dropped), formatted as an ERROR line.
std::string format_panic_record(std::chrono::system_clock::time_point time,
                                std::string_view thread_name, std::string_view location,
                                std::string_view message, std::string_view backtrace_text);

}  // namespace velmo::lib::log
