#pragma once

// A file descriptor closed when its owner goes; a negative one owns nothing.

#include <unistd.h>

namespace velmo::lib {

class OwnedFd {
  public:
    explicit OwnedFd(int fd) : fd_(fd) {}
    ~OwnedFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace velmo::lib
