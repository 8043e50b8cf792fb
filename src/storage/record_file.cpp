#include "storage/record_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>


namespace velmo::storage {

namespace {

StorageError io_error(int code) {
    return StorageError::io(std::error_code(code != 0 ? code : EIO, std::system_category()));
}

// Not a regular file: a folder, a FIFO, a socket or a device is never a record.
StorageError not_a_file(const std::filesystem::path& path, const struct stat& info) {
    if (S_ISDIR(info.st_mode)) return io_error(EISDIR);
    return StorageError::io(path.filename().string() + " is not a regular file");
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

  private:
    int fd_;
};

}  // namespace

std::expected<std::optional<std::string>, StorageError> read_record_file(
    const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        return std::unexpected(io_error(errno));
    }
    if (!S_ISREG(info.st_mode)) return std::unexpected(not_a_file(path, info));
    // Non-blocking, so that a FIFO put there after the check cannot stall the start.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) return std::unexpected(io_error(errno));
    if (::fstat(file.get(), &info) != 0) return std::unexpected(io_error(errno));
    if (!S_ISREG(info.st_mode)) return std::unexpected(not_a_file(path, info));

    std::string text;
    char buffer[64 * 1024];
    while (true) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(io_error(errno));
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

std::expected<std::filesystem::path, StorageError> set_aside_unreadable(
    const std::filesystem::path& file) {
    for (int n = 0; n < 1000; ++n) {
        auto target = file;
        target += n == 0 ? std::string(".bak") : ".bak." + std::to_string(n);
        // No replacing: an earlier copy stays, and a name taken meanwhile is skipped.
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return target;
        if (errno != EEXIST) return std::unexpected(io_error(errno));
    }
    return std::unexpected(io_error(EEXIST));
}

}  // namespace velmo::storage
