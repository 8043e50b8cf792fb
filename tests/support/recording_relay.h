#pragma once

// A loopback TCP relay in front of a test server that keeps every byte the client sent, so a test
// can tell what went over the wire before any TLS (a user name in clear means the login did).
// One client connection at a time; each is relayed until either side closes. It can also answer
// one MySQL-protocol command itself with an error, as a server that does not know it.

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
#include <string_view>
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
    // From now on, a MySQL command packet that is `command` alone does not reach
    // the server: the relay answers it with error `code` (plain-text connections only).
    void refuse_mysql_command(unsigned char command, std::uint16_t code, std::string message) {
        std::lock_guard lock(mutex_);
        refused_command_ = command;
        std::string& error = refusal_;
        error = {'\xff', static_cast<char>(code & 0xff), static_cast<char>(code >> 8), '#'};
        error += "HY000" + message;
        const auto size = error.size();
        error.insert(0, {static_cast<char>(size), static_cast<char>(size >> 8),
                         static_cast<char>(size >> 16), '\1'});
    }
    // How many commands it answered so.
    int refused() const {
        std::lock_guard lock(mutex_);
        return refused_;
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

    // Passes on what the client sent, but for the command answered here; `pending` keeps a
    // packet not yet whole.
    bool pass_on(int client, int server, std::string& pending, std::string_view bytes) {
        std::string refusal;
        {
            std::lock_guard lock(mutex_);
            refusal = refusal_;
        }
        if (refusal.empty()) return write_all(server, bytes);
        pending.append(bytes);
        while (pending.size() >= 4) {
            const std::size_t size = static_cast<unsigned char>(pending[0]) |
                                     static_cast<unsigned char>(pending[1]) << 8 |
                                     static_cast<unsigned char>(pending[2]) << 16;
            if (pending.size() < 4 + size) break;
            const std::string_view packet = std::string_view(pending).substr(0, 4 + size);
            bool refuse = false;
            {
                std::lock_guard lock(mutex_);
                refuse = size == 1 && packet[3] == 0 &&
                         static_cast<unsigned char>(packet[4]) == refused_command_;
                if (refuse) ++refused_;
            }
            if (!(refuse ? write_all(client, refusal) : write_all(server, packet))) return false;
            pending.erase(0, 4 + size);
        }
        return true;
    }

    static bool write_all(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
            if (wrote <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(wrote));
        }
        return true;
    }

    void relay(int client, int server) {
        char buffer[16384];
        std::string pending;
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
                if (!pass_on(client, server, pending,
                             std::string_view(buffer, static_cast<std::size_t>(got))))
                    return;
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
    unsigned char refused_command_ = 0;
    std::string refusal_;  // the whole error packet; empty: every command goes through
    int refused_ = 0;
};

}  // namespace velmo::test
