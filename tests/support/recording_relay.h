#pragma once

// A loopback TCP relay in front of a test server that keeps every byte the client sent, so a test
// can tell what went over the wire before any TLS (a user name in clear means the login did).
// One client connection at a time; each is relayed until either side closes.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace velmo::test {

class RecordingRelay {
  public:
    explicit RecordingRelay(std::uint16_t server_port) : server_port_(server_port) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 8);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        ::pipe2(stop_, O_CLOEXEC);
        thread_ = std::thread([this] { run(); });
    }
    RecordingRelay(const RecordingRelay&) = delete;
    RecordingRelay& operator=(const RecordingRelay&) = delete;
    ~RecordingRelay() {
        (void)::write(stop_[1], "x", 1);
        thread_.join();
        ::close(listener_);
        ::close(stop_[0]);
        ::close(stop_[1]);
    }

    std::uint16_t port() const { return port_; }
    // Everything clients sent so far, all connections together.
    std::string client_bytes() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }

  private:
    bool stopped() const {
        pollfd p{stop_[0], POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

    void run() {
        while (true) {
            pollfd waits[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0) continue;
            if (waits[1].revents != 0) return;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(server_port_);
            if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                relay(client, server);
            ::close(server);
            ::close(client);
            if (stopped()) return;
        }
    }

    void relay(int client, int server) {
        char buffer[16384];
        while (true) {
            pollfd waits[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(waits, 3, -1) < 0) continue;
            if (waits[2].revents != 0) return;
            if (waits[0].revents != 0) {
                const ssize_t got = ::read(client, buffer, sizeof buffer);
                if (got <= 0) return;
                {
                    std::lock_guard lock(mutex_);
                    sent_.append(buffer, static_cast<std::size_t>(got));
                }
                if (::write(server, buffer, static_cast<std::size_t>(got)) != got) return;
            }
            if (waits[1].revents != 0) {
                const ssize_t got = ::read(server, buffer, sizeof buffer);
                if (got <= 0) return;
                if (::write(client, buffer, static_cast<std::size_t>(got)) != got) return;
            }
        }
    }

    std::uint16_t server_port_;
    std::uint16_t port_ = 0;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::string sent_;
};

}  // namespace velmo::test
