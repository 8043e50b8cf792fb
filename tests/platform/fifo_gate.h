#pragma once

// A named pipe a test and a program it starts meet at: the program's `echo > PATH` waits until the
// test reads, and its `read _ < PATH` waits until the test writes. A program blocked there is
// still running, whatever the clock says.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace velmo::platform::testing {

class FifoGate {
  public:
    explicit FifoGate(std::filesystem::path path) : path_(std::move(path)) {
        made_ = ::mkfifo(path_.c_str(), 0600) == 0;
    }
    bool made() const { return made_; }
    const std::filesystem::path& path() const { return path_; }

    // The program's line, once it writes one; false when none comes within a minute (a safety net
    // for a program that never started).
    bool take() const {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) return false;
        // No writer has come yet: poll waits for one rather than reporting a hang-up.
        pollfd ready{fd, POLLIN, 0};
        char byte = 0;
        const bool got = ::poll(&ready, 1, 60000) == 1 && (ready.revents & POLLIN) != 0 &&
                         ::read(fd, &byte, 1) == 1;
        ::close(fd);
        return got;
    }
    // Lets a program waiting in `read _ < PATH` go on.
    bool give() const {
        const int fd = ::open(path_.c_str(), O_WRONLY);
        if (fd < 0) return false;
        const bool sent = ::write(fd, "\n", 1) == 1;
        ::close(fd);
        return sent;
    }

  private:
    std::filesystem::path path_;
    bool made_ = false;
};

}  // namespace velmo::platform::testing
