#pragma once

// A TCP listener on 127.0.0.1 at a port the system picks, closed when released. Connections to
// it complete in the kernel's backlog whether or not anything accepts them; a FullBacklog's
// never complete.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace velmo::test {

class LoopbackListener {
  public:
    LoopbackListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd_ < 0) return;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackListener() {
        if (fd_ >= 0) ::close(fd_);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    std::uint16_t port() const { return port_; }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// A listener whose backlog one connection of its own fills: the kernel drops every SYN after it,
// as an address where nothing answers. ok() is false when it cannot be set up.
class FullBacklog {
  public:
    FullBacklog() {
        if (!listener_.ok() || ::listen(listener_.fd(), 0) != 0) return;
        filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(listener_.port());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (filler_ >= 0 && ::connect(filler_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(filler_);
            filler_ = -1;
        }
    }
    ~FullBacklog() {
        if (filler_ >= 0) ::close(filler_);
    }
    FullBacklog(const FullBacklog&) = delete;
    FullBacklog& operator=(const FullBacklog&) = delete;

    bool ok() const { return filler_ >= 0; }
    std::uint16_t port() const { return listener_.port(); }

  private:
    LoopbackListener listener_;
    int filler_ = -1;
};

}  // namespace velmo::test
