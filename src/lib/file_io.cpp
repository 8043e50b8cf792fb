/*
 * Reads whole regular files and replaces files through a temporary one, with system errors
 * returned as values. Reading goes through open_regular_file, which hands over a bare descriptor
 * that its caller then owns, and read_some, which is called until it yields zero bytes. Writing
 * runs in a fixed order: create the temporary file, copy the old mode, write, flush, close,
 * rename. Only that last step touches the target, so an earlier failure has just the temporary
 * file to remove. The one state shared between calls is the counter behind the temporary names.
 */
#include "lib/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <utility>

#include "lib/utf8.h"

namespace velmo::lib {
namespace {

// An error_code of 0 counts as no error, so a zero errno becomes EIO and a failure never looks
// like success.
std::error_code system_error(int code) {
    return {code != 0 ? code : EIO, std::system_category()};
}

// A folder carries EISDIR and so gets the system's wording from describe; the empty code of the
// other kinds selects the "is not a regular file" text.
FileReadError not_a_file(const struct stat& info) {
    if (S_ISDIR(info.st_mode)) return {system_error(EISDIR), true};
    return {{}, true};
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Gives up ownership: the destructor then sees -1 and closes nothing.
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

// Two threads of this process saving the same file within one clock tick would otherwise share a
// temporary file and could rename each other's half-written bytes; so no count is handed out twice.
std::uint64_t unique_nanoseconds_since_epoch() {
    static std::atomic<std::uint64_t> last{0};
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    const std::uint64_t wanted = ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
    std::uint64_t previous = last.load();
    while (true) {
        // With 100 handed out last, a clock reading of 100 or 90 gives 101, so the count rises
        // even when the clock steps back.
        const std::uint64_t next = wanted > previous ? wanted : previous + 1;
        // A failed exchange loads the current count into previous, so the next pass works from
        // what another thread stored.
        if (last.compare_exchange_weak(previous, next)) return next;
    }
}

std::expected<void, std::error_code> write_all_and_flush(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_error(errno));
        }
        // write may take only part of the bytes; the rest goes out on the next pass.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    // Flushed before the caller renames, so that the new name does not reach the disk ahead of its
    // content.
    if (::fsync(fd) != 0) return std::unexpected(system_error(errno));
    return {};
}

}  // namespace

std::string FileReadError::describe(const std::filesystem::path& path) const {
    if (not_regular && !code) return path.filename().string() + " is not a regular file";
    return path.string() + ": " + code.message();
}

std::string FileReadError::reason(const std::filesystem::path& path) const {
    return not_regular ? describe(path) : code.message();
}

std::expected<int, FileReadError> open_regular_file(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::unexpected(FileReadError{system_error(errno)});
    if (!S_ISREG(info.st_mode)) return std::unexpected(not_a_file(info));
    // Non-blocking, so that a FIFO put there after the check cannot stall the caller.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) return std::unexpected(FileReadError{system_error(errno)});
    if (::fstat(file.get(), &info) != 0) return std::unexpected(FileReadError{system_error(errno)});
    // Checked again on the descriptor itself, since the path may have come to name something else
    // after the first check.
    if (!S_ISREG(info.st_mode)) return std::unexpected(not_a_file(info));
    return file.release();
}

std::expected<std::size_t, std::error_code> read_some(int fd, char* buffer, std::size_t capacity,
                                                      std::optional<std::uint64_t> offset) {
    for (;;) {
        const ssize_t got = offset ? ::pread(fd, buffer, capacity, static_cast<off_t>(*offset))
                                   : ::read(fd, buffer, capacity);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return std::unexpected(system_error(errno));
    }
}

std::expected<std::optional<std::string>, FileReadError> read_regular_file(
    const std::filesystem::path& path) {
    auto opened = open_regular_file(path);
    if (!opened) {
        const int code = opened.error().code.value();
        // A missing file is an ordinary answer here, while a folder or a refused permission stays
        // an error.
        if (!opened.error().not_regular && (code == ENOENT || code == ENOTDIR)) return std::nullopt;
        return std::unexpected(opened.error());
    }
    const Descriptor file(*opened);
    std::string text;
    char buffer[64 * 1024];
    while (true) {
        const auto got = read_some(file.get(), buffer, sizeof buffer);
        if (!got) return std::unexpected(FileReadError{got.error()});
        if (*got == 0) break;
        text.append(buffer, *got);
    }
    return text;
}

std::expected<std::string, FileReadError> read_existing_file(const std::filesystem::path& path) {
    auto text = read_regular_file(path);
    if (!text) return std::unexpected(text.error());
    auto& found = *text;
    if (!found) return std::unexpected(FileReadError{system_error(ENOENT)});
    return std::move(*found);
}

std::filesystem::path temporary_path_for(const std::filesystem::path& target,
                                         std::uint64_t process_id, std::uint64_t nanoseconds) {
    std::string name = target.filename().string();
    if (name.empty() || !is_valid_utf8(name)) name = "data.json";
    std::filesystem::path parent = target.parent_path();
    // A bare "app.json" has no parent; with process 42 and count 7 it gives "./app.json.tmp.42.7".
    if (parent.empty()) parent = ".";
    return parent /
           (name + ".tmp." + std::to_string(process_id) + "." + std::to_string(nanoseconds));
}

std::expected<void, std::error_code> write_file_atomic(const std::filesystem::path& target,
                                                       std::string_view bytes) {
    return write_file_atomic(target, bytes,
                             temporary_path_for(target, static_cast<std::uint64_t>(::getpid()),
                                                unique_nanoseconds_since_epoch()));
}

std::expected<void, std::error_code> write_file_atomic(const std::filesystem::path& target,
                                                       std::string_view bytes,
                                                       const std::filesystem::path& temporary) {
    // Exclusive: a name that somehow exists is never written through (it may be a link).
    Descriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    // Returns without calling fail: the name may belong to a file that already existed, which must
    // not be removed.
    if (file.get() < 0) return std::unexpected(system_error(errno));
    const auto fail = [&](std::error_code error) -> std::expected<void, std::error_code> {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return std::unexpected(error);
    };
    struct stat old {};
    // The umask narrows the mode given to open but not the one given to fchmod, so the old bits
    // are asked for in full.
    if (::stat(target.c_str(), &old) == 0) (void)::fchmod(file.get(), old.st_mode & 07777);
    if (auto written = write_all_and_flush(file.get(), bytes); !written) {
        ::close(file.release());
        return fail(written.error());
    }
    // close can still report a failed write, so its result is checked before the target is
    // replaced. Releasing first keeps the destructor from closing the same number again, which
    // another thread may hold by then.
    if (::close(file.release()) != 0) return fail(system_error(errno));
    if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(system_error(errno));
    return {};
}

}  // namespace velmo::lib
