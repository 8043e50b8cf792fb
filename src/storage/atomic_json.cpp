#include "storage/atomic_json.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

namespace velmo::storage {
namespace {

// Two threads of this process saving the same file within one clock tick would otherwise share a
// temporary file and could rename each other's half-written bytes; so no count is handed out twice.
std::uint64_t unique_nanoseconds_since_epoch() {
    static std::atomic<std::uint64_t> last{0};
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    std::uint64_t wanted = ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
    std::uint64_t previous = last.load();
    while (true) {
        const std::uint64_t next = wanted > previous ? wanted : previous + 1;
        if (last.compare_exchange_weak(previous, next)) return next;
    }
}

std::error_code last_error() {
    return {errno, std::system_category()};
}

void remove_quietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

std::expected<void, StorageError> write_all_and_flush(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(StorageError::io(last_error()));
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    if (::fsync(fd) != 0) return std::unexpected(StorageError::io(last_error()));
    return {};
}

}  // namespace

std::filesystem::path temporary_path_for(const std::filesystem::path& target,
                                         std::uint64_t process_id, std::uint64_t nanoseconds) {
    std::string name = target.filename().string();
    if (name.empty() || !is_valid_utf8(name)) name = "data.json";
    std::filesystem::path parent = target.parent_path();
    if (parent.empty()) parent = ".";
    return parent / fmt::format("{}.tmp.{}.{}", name, process_id, nanoseconds);
}

std::expected<void, StorageError> write_file_atomic(const std::filesystem::path& target,
                                                    std::string_view bytes) {
    const auto temporary = temporary_path_for(target, static_cast<std::uint64_t>(::getpid()),
                                              unique_nanoseconds_since_epoch());

    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        const auto error = last_error();
        remove_quietly(temporary);
        return std::unexpected(StorageError::io(error));
    }
    if (auto written = write_all_and_flush(fd, bytes); !written) {
        ::close(fd);
        remove_quietly(temporary);
        return written;
    }
    if (::close(fd) != 0) {
        const auto error = last_error();
        remove_quietly(temporary);
        return std::unexpected(StorageError::io(error));
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const auto error = last_error();
        remove_quietly(temporary);
        return std::unexpected(StorageError::io(error));
    }
    return {};
}

std::expected<void, StorageError> write_json_atomic(const std::filesystem::path& target,
                                                    const Json& document) {
    if (const auto parent = target.parent_path(); !parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec) return std::unexpected(StorageError::io(ec));
    }
    auto text = to_pretty_json(document);
    if (!text) return std::unexpected(StorageError::json(text.error()));
    return write_file_atomic(target, *text);
}

}  // namespace velmo::storage
