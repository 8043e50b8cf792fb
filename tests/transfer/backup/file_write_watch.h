#pragma once

// Waits for a write to some file of a folder other than the ones named, through inotify: the
// test learns that a job has put bytes on disk without polling the folder.

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace velmo::transfer::backup::testing {

class FileWriteWatch {
  public:
    explicit FileWriteWatch(const std::filesystem::path& folder)
        : folder_(folder), fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_MODIFY);
    }
    FileWriteWatch(const FileWriteWatch&) = delete;
    FileWriteWatch& operator=(const FileWriteWatch&) = delete;
    ~FileWriteWatch() {
        if (fd_ >= 0) ::close(fd_);
    }

    // The first file written to, not in `ignored`, within `limit`; none when nothing was.
    std::optional<std::filesystem::path> next_written(const std::set<std::string>& ignored,
                                                      std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        alignas(inotify_event) char buffer[8192];
        while (fd_ >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->len == 0) continue;
                const std::string name(event->name);
                if (!ignored.contains(name)) return folder_ / name;
            }
        }
        return std::nullopt;
    }

  private:
    std::filesystem::path folder_;
    int fd_ = -1;
};

}  // namespace velmo::transfer::backup::testing
