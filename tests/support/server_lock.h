#pragma once

// Held while a test uses a whole database of a shared test server (it empties it, backs it up
// or counts its keys): tests holding the same name run one at a time, also from separate test
// processes.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace velmo::test {

class ServerLock {
  public:
    explicit ServerLock(const std::string& name) {
        fd_ = ::open(("/tmp/velmo-test-" + name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC,
                     0600);
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~ServerLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    ServerLock(const ServerLock&) = delete;
    ServerLock& operator=(const ServerLock&) = delete;

  private:
    int fd_ = -1;
};

}  // namespace velmo::test
