/*
 * Turns a message into one line stamped in UTC and appends it to velmo.log, or sends it to
 * standard error when no file is open or the append fails. A line passes from write through
 * replace_line_breaks and format_line to LogFile::append_line, which shifts the older generations
 * first when the limit would be passed. The open file sits in one process-wide state whose mutex
 * write, init_in and log_dir take. LogFile does no locking itself, so append_line on the shared
 * file needs that mutex held.
 */
#include "lib/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "lib/calendar.h"
#include "lib/log_state.h"
#include "platform/known_folders.h"

namespace velmo::lib::log {

namespace fs = std::filesystem;

namespace detail {

// Built on first use, so a line logged while other statics are still being set up finds the state
// ready.
LogState& log_state() {
    static LogState state;
    return state;
}

// One flag per thread: true while that thread is inside write(), including the time it waits for
// the mutex.
bool& in_log_write() {
    thread_local bool flag = false;
    return flag;
}

namespace {

// Fills from the right, padding with zeros and dropping digits that do not fit: 7 at width 3 gives
// "007", 1234 at width 2 gives "34".
void put_digits(char* out, unsigned long long value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

}  // namespace

// Writes exactly 24 characters and no terminating zero, so the caller must pass the length along.
// 90061 seconds and 5000000 nanoseconds give "1970-01-02 01:01:01.005Z"; milliseconds are cut off,
// not rounded.
void format_timestamp(char* out, long long seconds, long nanoseconds) {
    if (seconds < 0) {
        seconds = 0;
        nanoseconds = 0;
    }
    const auto [year, month, day] = civil_from_days(seconds / 86400);
    const long long of_day = seconds % 86400;
    // Years past 9999 would need a fifth digit; such clocks are not real.
    put_digits(out, static_cast<unsigned long long>(year > 9999 ? 9999 : year), 4);
    out[4] = '-';
    put_digits(out + 5, month, 2);
    out[7] = '-';
    put_digits(out + 8, day, 2);
    out[10] = ' ';
    put_digits(out + 11, static_cast<unsigned long long>(of_day / 3600), 2);
    out[13] = ':';
    put_digits(out + 14, static_cast<unsigned long long>(of_day / 60 % 60), 2);
    out[16] = ':';
    put_digits(out + 17, static_cast<unsigned long long>(of_day % 60), 2);
    out[19] = '.';
    put_digits(out + 20, static_cast<unsigned long long>(nanoseconds / 1000000), 3);
    out[23] = 'Z';
}

}  // namespace detail

namespace {

// Reads errno, so it must run before any other call that may change it.
std::error_code last_error() {
    return {errno, std::generic_category()};
}

std::expected<int, std::error_code> open_for_append(const fs::path& file) {
    // O_APPEND puts each write at the file's current end, and O_CLOEXEC keeps the descriptor out
    // of programs this process starts.
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(last_error());
    return fd;
}

// write() may take only part of the bytes or be interrupted by a signal; the loop goes on with the
// rest, and any other error ends it.
std::expected<void, std::error_code> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

void write_to_stderr(std::string_view bytes) {
    (void)write_all(STDERR_FILENO, bytes);
}

fs::path generation(const fs::path& folder, int number) {
    return folder / ("velmo." + std::to_string(number) + ".log");
}

}  // namespace

std::string_view level_text(LogLevel level) {
    switch (level) {
        case LogLevel::Info:
            return "INFO";
        case LogLevel::Warn:
            return "WARN";
        case LogLevel::Error:
            return "ERROR";
    }
    // Reached only by a value outside the enumerators.
    return "ERROR";
}

// Takes ownership of `fd`: the destructor closes it.
LogFile::LogFile(fs::path folder, int fd, std::uint64_t written, std::uint64_t limit)
    : folder_(std::move(folder)), fd_(fd), written_(written), limit_(limit) {}

// The source is left with -1, which the destructor skips, so the descriptor is closed once.
LogFile::LogFile(LogFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      fd_(std::exchange(other.fd_, -1)),
      written_(other.written_),
      limit_(other.limit_),
      rotation_failing_(other.rotation_failing_) {}

LogFile& LogFile::operator=(LogFile&& other) noexcept {
    // Without this check a self-move would close the descriptor it is about to keep.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        folder_ = std::move(other.folder_);
        fd_ = std::exchange(other.fd_, -1);
        written_ = other.written_;
        limit_ = other.limit_;
        rotation_failing_ = other.rotation_failing_;
    }
    return *this;
}

LogFile::~LogFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<LogFile, std::error_code> LogFile::open(const fs::path& folder, std::uint64_t limit) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(ec);
    auto fd = open_for_append(folder / "velmo.log");
    if (!fd) return std::unexpected(fd.error());
    struct stat info {};
    if (::fstat(*fd, &info) != 0) {
        // Taken before close(), which may overwrite errno.
        auto error = last_error();
        ::close(*fd);
        return std::unexpected(error);
    }
    // Counting starts at the size already on disk, so lines from earlier runs count towards the
    // limit.
    return LogFile(folder, *fd, static_cast<std::uint64_t>(info.st_size), limit);
}

// Each step either completes or leaves the files as they were, so a retry after any failure never
// deletes a generation it has not shifted yet. rename() replaces velmo.2.log in one step.
std::expected<void, std::error_code> LogFile::rotate() {
    const fs::path current = folder_ / "velmo.log";
    const fs::path first = generation(folder_, 1);
    const fs::path second = generation(folder_, 2);
    // With no velmo.1.log there is nothing to shift. That is also the state when this rename
    // worked and the next one failed, so a retry leaves velmo.2.log alone.
    if (::access(first.c_str(), F_OK) == 0 && ::rename(first.c_str(), second.c_str()) != 0)
        return std::unexpected(last_error());
    if (::rename(current.c_str(), first.c_str()) != 0) return std::unexpected(last_error());
    auto fresh = open_for_append(current);
    if (!fresh) {
        // Put the current file back under its name, or the next retry would shift it away.
        ::rename(first.c_str(), current.c_str());
        return std::unexpected(fresh.error());
    }
    ::close(fd_);
    // The old descriptor is given up only once the new file is open. Until then fd_ still points
    // at the old file, whatever its name, so append_line can go on writing after a failure.
    fd_ = *fresh;
    written_ = 0;
    return {};
}

std::expected<void, std::error_code> LogFile::append_line(std::string_view line) {
    const std::uint64_t n = line.size();
    // With a limit of 100 and 90 bytes written, a line of 10 still fits and one of 11 rotates
    // first. An empty file is not rotated, so a line longer than the limit is written whole.
    if (written_ != 0 && written_ + n > limit_) {
        if (auto rotated = rotate(); !rotated) {
            // Losing lines is worse than a file past its limit: keep appending, retry next line.
            if (!rotation_failing_)
                write_to_stderr(
                    fmt::format("log rotation failed, still appending to velmo.log: {}\n",
                                rotated.error().message()));
            rotation_failing_ = true;
        } else {
            // Clearing the flag lets a later run of failures be reported again.
            rotation_failing_ = false;
        }
    }
    if (auto written = write_all(fd_, line); !written) return written;
    written_ += n;
    return {};
}

fs::path default_log_folder() {
    if (auto folders = platform::known_folders()) return folders->local_app_data / "Velmo" / "logs";
    return platform::temp_folder() / "Velmo";
}

std::optional<fs::path> init_in(const fs::path& folder) {
    auto file = LogFile::open(folder);
    if (!file) {
        write_to_stderr(fmt::format("log file cannot be opened, logging to stderr only: {}\n",
                                    file.error().message()));
        return std::nullopt;
    }
    // The file is opened before the lock is taken, so other threads wait only for the hand-over; a
    // failed open leaves the state untouched.
    auto& state = detail::log_state();
    std::lock_guard lock(state.mutex);
    state.file = std::move(*file);
    return state.file->folder();
}

std::optional<fs::path> init() {
    return init_in(default_log_folder());
}

std::string replace_line_breaks(std::string_view message) {
    static constexpr std::string_view kMark = " \u23CE ";
    std::string out;
    out.reserve(message.size());
    for (std::size_t i = 0; i < message.size(); ++i) {
        // The pair is tested first so that it gives one mark with no CR left before it: "a\r\nb"
        // becomes "a ⏎ b".
        if (message[i] == '\r' && i + 1 < message.size() && message[i + 1] == '\n') {
            out += kMark;
            ++i;
        } else if (message[i] == '\n') {
            out += kMark;
        } else {
            out += message[i];
        }
    }
    return out;
}

std::string format_line(std::chrono::system_clock::time_point time, LogLevel level,
                        std::string_view message) {
    using namespace std::chrono;
    const auto since_epoch = duration_cast<nanoseconds>(time.time_since_epoch()).count();
    long long seconds = since_epoch / 1000000000;
    long nanos = static_cast<long>(since_epoch % 1000000000);
    // Division truncates towards zero, so a time before 1970 would leave a negative remainder;
    // both parts are set to zero instead.
    if (since_epoch < 0) {
        seconds = 0;
        nanos = 0;
    }
    char stamp[detail::kTimestampSize];
    detail::format_timestamp(stamp, seconds, nanos);
    std::string line;
    const auto level_name = level_text(level);
    // The 3 covers two blanks and the line feed.
    line.reserve(detail::kTimestampSize + level_name.size() + message.size() + 3);
    line.append(stamp, detail::kTimestampSize);
    line += ' ';
    line += level_name;
    line += ' ';
    line += message;
    line += '\n';
    return line;
}

void write(LogLevel level, std::string_view message) {
    // Formatting is done before the lock, which then covers only the append.
    const std::string line =
        format_line(std::chrono::system_clock::now(), level, replace_line_breaks(message));
    auto& state = detail::log_state();
    auto& flag = detail::in_log_write();
    bool done = false;
    // Raised before the lock is taken and lowered after its release, so this thread never holds
    // the mutex here with the flag down.
    flag = true;
    {
        std::lock_guard lock(state.mutex);
        if (state.file) done = state.file->append_line(line).has_value();
    }
    flag = false;
    // Still false when no file is open or the append failed; standard error is written outside the
    // lock.
    if (!done) write_to_stderr(line);
}

void write(int level, std::string_view message) {
    write(level == 0 ? LogLevel::Info : level == 1 ? LogLevel::Warn : LogLevel::Error, message);
}

std::optional<fs::path> log_dir() {
    auto& state = detail::log_state();
    std::lock_guard lock(state.mutex);
    if (!state.file) return std::nullopt;
    // The path is copied while the lock is held, so the caller's copy does not depend on the file
    // staying open.
    return state.file->folder();
}

}  // namespace velmo::lib::log
