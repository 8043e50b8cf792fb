#include "tunnel/forwarder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libssh/server.h>  // ssh_send_keepalive, which clients use too
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "lib/log.h"

namespace velmo::tunnel {

namespace {

constexpr std::size_t copy_buffer_size = 8192;
// A channel read takes at most one SSH packet's worth.
constexpr std::size_t channel_read_size = 32768;
// Bytes read from a channel before they go to the local socket, at most.
constexpr std::size_t gather_size = 131072;
// Channel reads in a row for one connection before the others get their turn.
constexpr int reads_per_turn = 16;
// At exit, what local clients send is passed on until their sockets have been quiet this long:
// bytes a client has sent can still be on their way through the kernel when its socket first
// reads empty.
constexpr int exit_quiet_ms = 100;
// ... and for this long at most, for a client that goes on sending, so the thread ends well
// within the exit's three seconds.
constexpr auto exit_pass_on_limit = std::chrono::milliseconds(1500);
// Probes in a row without an answer after which the session is given up.
constexpr int max_unanswered_probes = 3;

std::string system_error_text(int code) {
    return std::strerror(code);
}

struct Link {
    int fd = -1;
    SessionPtr session;  // the session the channel belongs to, kept until the channel is gone
    ssh_channel channel = nullptr;
    std::string to_local;     // read from the channel, not yet taken by the local socket
    bool opening = false;     // the server has not yet confirmed the channel
    bool local_eof = false;   // the local client shut down its sending side
    bool remote_eof = false;  // the server sent end-of-file on the channel
    bool local_shut = false;  // the local socket's sending side is shut down
    bool dead = false;

    void close() {
        if (channel) {
            if (session && session->is_open()) ssh_channel_close(channel);
            ssh_channel_free(channel);
            channel = nullptr;
        }
        session.reset();
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

class Forwarder : public std::enable_shared_from_this<Forwarder> {
  public:
    Forwarder(TunnelParams params, SessionConnector connect, SessionPtr session, int listener,
              const int wake[2], std::chrono::milliseconds keep_alive_interval)
        : params_(std::move(params)),
          connect_(std::move(connect)),
          session_(std::move(session)),
          keep_alive_interval_(keep_alive_interval),
          listener_(listener),
          wake_read_(wake[0]),
          wake_write_(wake[1]) {}

    ~Forwarder() {
        if (listener_ >= 0) ::close(listener_);
        ::close(wake_read_);
        ::close(wake_write_);
    }

    void request_stop() {
        stop_.store(true);
        wake();
    }

    // The process is ending: its own clients of the tunnel will send nothing more, and one whose
    // closing the exit left undone never closes its socket.
    void request_end() {
        ending_.store(true);
        wake();
    }

    std::optional<TunnelError> reconnect_failure() const {
        std::lock_guard lock(failure_mutex_);
        return reconnect_failure_;
    }

    void run() {
        std::list<Link> links;
        bool busy = false;
        while (true) {
            const bool ending = ending_.load();
            if ((stop_.load() || ending) && listener_ >= 0) {
                // From now on the local port refuses; open connections go on.
                ::close(listener_);
                listener_ = -1;
            }
            if (ending) finish_for_exit(links);
            if (listener_ < 0 && links.empty()) break;
            poll_once(links, busy ? 0 : idle_poll_ms());
            busy = false;
            for (auto& link : links) service(link, busy);
            keep_alive();
            for (auto it = links.begin(); it != links.end();) {
                if (it->dead) {
                    it->close();
                    it = links.erase(it);
                } else {
                    ++it;
                }
            }
        }
        session_.reset();
    }

  private:
    void wake() {
        const char byte = 1;
        (void)!::write(wake_write_, &byte, 1);
    }

    // What the local clients have already sent still reaches the server, and each channel ends
    // with end-of-file and a close, as after a client's own closing. A channel the server has
    // not yet confirmed is waited for, so what its client sent is not lost either.
    void finish_for_exit(std::list<Link>& links) {
        std::vector<Link*> open;
        for (auto& link : links) {
            if (!link.opening && !link.dead && link.session && link.session->is_open())
                open.push_back(&link);
        }
        pass_on_until_quiet(open);
        for (auto it = links.begin(); it != links.end();) {
            Link& link = *it;
            if (link.opening && !link.dead) {
                ++it;
                continue;
            }
            if (!link.dead && link.session && link.session->is_open()) {
                if (!link.to_local.empty()) write_local(link);
                if (!link.local_eof && !link.dead) (void)ssh_channel_send_eof(link.channel);
            }
            link.close();
            it = links.erase(it);
        }
    }

    void pass_on_until_quiet(const std::vector<Link*>& links) {
        using namespace std::chrono;
        if (!exit_deadline_) exit_deadline_ = steady_clock::now() + exit_pass_on_limit;
        std::vector<pollfd> fds;
        std::vector<Link*> polled;
        while (steady_clock::now() < *exit_deadline_) {
            fds.clear();
            polled.clear();
            for (Link* link : links) {
                if (link->local_eof || link->dead) continue;
                fds.push_back({link->fd, POLLIN, 0});
                polled.push_back(link);
            }
            if (fds.empty()) return;
            const auto left = ceil<milliseconds>(*exit_deadline_ - steady_clock::now()).count();
            const int ready =
                ::poll(fds.data(), fds.size(),
                       static_cast<int>(std::clamp<std::int64_t>(left, 0, exit_quiet_ms)));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return;
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (fds[i].revents == 0) continue;
                while (read_local(*polled[i]) && steady_clock::now() < *exit_deadline_) {
                }
            }
        }
    }

    // A server that stays silent through several probes is gone even though TCP still stands
    // (a dropped network, a suspended host): the session is closed, its forwarded connections
    // end, and the next local connection opens a new one. Nothing here waits for the answer, so
    // the other connections of the tunnel go on meanwhile.
    void keep_alive() {
        using namespace std::chrono;
        const auto now = steady_clock::now();
        if (!session_ || !session_->is_open()) {
            unanswered_ = 0;
            next_probe_ = now + keep_alive_interval_;
            return;
        }
        // What the server sent meanwhile is asked of the kernel only when a probe is due.
        if (now < next_probe_) return;
        if (const auto heard = last_data_from(*session_, now); heard && *heard > last_heard_) {
            last_heard_ = *heard;
            unanswered_ = 0;
            next_probe_ = *heard + keep_alive_interval_;
        }
        if (now < next_probe_) return;
        next_probe_ = now + keep_alive_interval_;
        if (unanswered_ >= max_unanswered_probes) {
            lib::log::warn("SSH server {}:{} stopped answering; its session is closed",
                           params_.ssh_host, params_.ssh_port);
            session_->abandon();
            unanswered_ = 0;
            return;
        }
        ++unanswered_;
        // A probe asks for a reply. The first call may only collect the answer to the last
        // probe, in which case the second sends the new one; otherwise it looks for the answer.
        session_->without_waiting([](ssh_session raw) {
            (void)ssh_send_keepalive(raw);
            return ssh_send_keepalive(raw);
        });
    }

    // When the session's connection last received data, as the kernel counts it; a little
    // after the true moment, never before it.
    static std::optional<std::chrono::steady_clock::time_point> last_data_from(
        const SshSession& session, std::chrono::steady_clock::time_point now) {
        const socket_t fd = ssh_get_fd(session.get());
        if (fd < 0) return std::nullopt;
        tcp_info info{};
        socklen_t length = sizeof info;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return std::nullopt;
        // The kernel counts in ticks of a few milliseconds.
        constexpr auto tick = std::chrono::milliseconds(20);
        return now - std::chrono::milliseconds(info.tcpi_last_data_recv) - tick;
    }

    // Idle turns wake at least once per probe interval, so a probe is never late.
    int idle_poll_ms() const {
        return static_cast<int>(std::min<std::int64_t>(1000, keep_alive_interval_.count()));
    }

    void poll_once(std::list<Link>& links, int timeout_ms) {
        std::vector<pollfd> fds;
        fds.push_back({wake_read_, POLLIN, 0});
        const bool listening = listener_ >= 0;
        if (listening) fds.push_back({listener_, POLLIN, 0});
        // The current session is always watched: the answers to probes arrive on it even
        // when no connection is forwarded.
        std::set<int> session_fds;
        const int current = session_ && session_->is_open() ? ssh_get_fd(session_->get()) : -1;
        session_fds.insert(current);
        for (const auto& link : links) {
            if ((link.opening || (link.to_local.empty() && !link.remote_eof)) && link.session) {
                session_fds.insert(ssh_get_fd(link.session->get()));
            }
        }
        std::size_t current_index = 0;
        for (int fd : session_fds) {
            if (fd < 0) continue;
            if (fd == current) current_index = fds.size();
            fds.push_back({fd, POLLIN, 0});
        }
        const std::size_t first_link = fds.size();
        for (const auto& link : links) {
            short events = 0;
            // Until its channel is open, what the local client sends waits in the socket.
            if (!link.local_eof && !link.opening) events |= POLLIN;
            if (!link.to_local.empty()) events |= POLLOUT;
            fds.push_back({link.fd, events, 0});
        }
        if (::poll(fds.data(), fds.size(), timeout_ms) < 0) return;
        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (::read(wake_read_, drain, sizeof drain) > 0) {
            }
        }
        // What the server sent is taken in at once: probe answers, channel confirmations.
        if (current_index != 0 && (fds[current_index].revents & POLLIN)) {
            // libssh grants the server more window only every 640 KB or so, so during a long
            // reply this side sends nothing an acknowledgement could ride on and the kernel
            // delays its own: each reply's last small segment then waited about 40 ms (the
            // delayed-ack timer) at the server. Acknowledged at once instead; the kernel leaves
            // that mode by itself, so it is asked for on every turn.
            const int yes = 1;
            ::setsockopt(fds[current_index].fd, IPPROTO_TCP, TCP_QUICKACK, &yes, sizeof yes);
            session_->pump();
        }
        std::size_t index = first_link;
        for (auto& link : links) {
            const short revents = fds[index++].revents;
            if (link.opening) {
                if (revents & (POLLHUP | POLLERR)) link.dead = true;
                continue;
            }
            if (revents & (POLLIN | POLLHUP | POLLERR)) read_local(link);
            if ((revents & POLLOUT) && !link.to_local.empty()) write_local(link);
        }
        if (listening && (fds[1].revents & POLLIN)) accept_all(links);
    }

    void accept_all(std::list<Link>& links) {
        while (true) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) return;  // drained, or a failed accept: the loop goes on
            const int yes = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            Link link;
            link.fd = fd;
            if (open_channel(link)) {
                links.push_back(std::move(link));
            } else {
                ::close(fd);
            }
        }
    }

    bool ensure_session() {
        if (session_ && session_->is_open()) return true;
        auto fresh = connect_(params_);
        if (!fresh) {
            lib::log::error("SSH tunnel to {}:{} could not reconnect: {}", params_.ssh_host,
                            params_.ssh_port, tunnel_error_text(fresh.error()));
            std::lock_guard lock(failure_mutex_);
            reconnect_failure_ = std::move(fresh.error());
            return false;
        }
        session_ = std::move(*fresh);
        unanswered_ = 0;
        std::lock_guard lock(failure_mutex_);
        reconnect_failure_.reset();
        return true;
    }

    // Sends the channel's open request, or looks for the server's answer to it; never waits.
    int request_channel(Link& link) const {
        return link.session->without_waiting([&](ssh_session) {
            return ssh_channel_open_forward(link.channel, params_.target_host.c_str(),
                                            params_.target_port, "127.0.0.1", 0);
        });
    }

    // The channel may still be opening when this returns: the server can take its time (its
    // own connect to the target may hang) while the other connections go on.
    bool open_channel(Link& link) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!ensure_session()) return false;
            link.channel = ssh_channel_new(session_->get());
            if (link.channel == nullptr) return false;
            link.session = session_;
            const int result = request_channel(link);
            if (result == SSH_OK || result == SSH_AGAIN) {
                link.opening = result == SSH_AGAIN;
                return true;
            }
            ssh_channel_free(link.channel);
            link.channel = nullptr;
            link.session.reset();
            // A refused channel on a live session is final; a session found dead gets one new try.
            if (session_->is_open()) return false;
        }
        return false;
    }

    // True when bytes were taken from the local socket.
    bool read_local(Link& link) {
        if (link.local_eof || link.dead) return false;
        char buffer[copy_buffer_size];
        const ssize_t n = ::recv(link.fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            std::size_t sent = 0;
            while (sent < static_cast<std::size_t>(n)) {
                const int written = ssh_channel_write(link.channel, buffer + sent,
                                                      static_cast<std::uint32_t>(n - sent));
                if (written <= 0) {
                    link.dead = true;
                    return false;
                }
                sent += static_cast<std::size_t>(written);
            }
            return true;
        }
        if (n == 0) {
            link.local_eof = true;
            if (ssh_channel_send_eof(link.channel) != SSH_OK) link.dead = true;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            link.dead = true;
        }
        return false;
    }

    void write_local(Link& link) {
        const ssize_t n = ::send(link.fd, link.to_local.data(), link.to_local.size(), MSG_NOSIGNAL);
        if (n > 0) {
            link.to_local.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            link.dead = true;
        }
    }

    void service(Link& link, bool& busy) {
        if (link.dead) return;
        if (link.opening) {
            const int result = request_channel(link);
            if (result == SSH_AGAIN && link.session->is_open()) return;
            if (result != SSH_OK) {
                link.dead = true;
                return;
            }
            link.opening = false;
        }
        // What the channel holds is gathered and handed on in one send: a send per packet cost
        // the local client a wake and a read for every few kilobytes.
        char buffer[channel_read_size];
        for (int turn = 0;
             turn < reads_per_turn && link.to_local.size() < gather_size && !link.remote_eof;
             ++turn) {
            const int n = ssh_channel_read_nonblocking(link.channel, buffer, sizeof buffer, 0);
            if (n > 0) {
                link.to_local.append(buffer, static_cast<std::size_t>(n));
                busy = true;
                continue;
            }
            if (n == SSH_EOF || (n == 0 && ssh_channel_is_eof(link.channel))) {
                link.remote_eof = true;
            } else if (n < 0) {
                link.dead = true;
                return;
            }
            break;
        }
        if (!link.to_local.empty()) write_local(link);
        if (link.remote_eof && link.to_local.empty() && !link.local_shut) {
            ::shutdown(link.fd, SHUT_WR);
            link.local_shut = true;
        }
        if (link.local_shut && (link.local_eof || ssh_channel_is_closed(link.channel))) {
            link.dead = true;
        }
        if (!link.session->is_open() && link.to_local.empty()) link.dead = true;
    }

    TunnelParams params_;
    SessionConnector connect_;
    SessionPtr session_;
    std::chrono::milliseconds keep_alive_interval_;
    int unanswered_ = 0;  // probes in a row that went unanswered
    int listener_;
    int wake_read_;
    int wake_write_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ending_{false};
    std::optional<std::chrono::steady_clock::time_point> exit_deadline_;
    std::chrono::steady_clock::time_point last_heard_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point next_probe_ = last_heard_ + keep_alive_interval_;
    mutable std::mutex failure_mutex_;
    std::optional<TunnelError> reconnect_failure_;
};

class Running final : public RunningTunnel {
  public:
    Running(std::shared_ptr<Forwarder> forwarder, std::uint16_t port)
        : forwarder_(std::move(forwarder)), port_(port) {}
    ~Running() override { forwarder_->request_stop(); }
    std::uint16_t local_port() const override { return port_; }
    std::optional<TunnelError> reconnect_failure() const override {
        return forwarder_->reconnect_failure();
    }

  private:
    std::shared_ptr<Forwarder> forwarder_;
    std::uint16_t port_;
};

std::expected<std::pair<int, std::uint16_t>, TunnelError> bind_listener() {
    const auto failed = [](int code) {
        return std::unexpected(TunnelError{TunnelError::ListenFailed{system_error_text(code)}});
    };
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return failed(errno);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int code = errno;
        ::close(fd);
        return failed(code);
    }
    return std::pair{fd, ntohs(address.sin_port)};
}

// Tunnel threads run detached, so that forwarded connections can finish after the tunnel's last
// handle is gone. At exit the crypto library is torn down by its own exit handler; a thread
// still closing its channels then would use it after that. The program's exit waits for them
// (a little while) first.
struct LiveThreads {
    std::mutex mutex;
    std::condition_variable ended;
    std::set<Forwarder*> running;  // each alive until it leaves the set
    bool ending = false;
};

LiveThreads& live_threads() {
    static auto* threads = new LiveThreads;  // never destroyed: exit handlers still use it
    return *threads;
}

void wait_at_exit() {
    (void)end_tunnels_for_exit();
}

}  // namespace

bool end_tunnels_for_exit() {
    auto& threads = live_threads();
    std::unique_lock lock(threads.mutex);
    threads.ending = true;
    for (Forwarder* forwarder : threads.running) forwarder->request_end();
    // Bounded all the same: a thread stuck on a dead network must not hold the exit.
    return threads.ended.wait_for(lock, std::chrono::seconds(3),
                                  [&] { return threads.running.empty(); });
}

void end_tunnels_at_exit() {
    static const bool waits_at_exit = std::atexit(wait_at_exit) == 0;
    (void)waits_at_exit;
}

std::expected<std::shared_ptr<RunningTunnel>, TunnelError> start_tunnel(
    TunnelParams params, SessionConnector connect, std::chrono::milliseconds keep_alive_interval) {
    auto session = connect(params);
    if (!session) return std::unexpected(std::move(session.error()));
    params.cancel.reset();  // a cancel of the open that started the tunnel ends no reconnect
    auto listener = bind_listener();
    if (!listener) return std::unexpected(std::move(listener.error()));
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        const int code = errno;
        ::close(listener->first);
        return std::unexpected(TunnelError{TunnelError::ListenFailed{system_error_text(code)}});
    }
    auto forwarder =
        std::make_shared<Forwarder>(std::move(params), std::move(connect), std::move(*session),
                                    listener->first, wake, keep_alive_interval);
    // Registered after the SSH session has started the crypto library, so this exit handler runs
    // before the library's own.
    end_tunnels_at_exit();
    {
        std::lock_guard lock(live_threads().mutex);
        live_threads().running.insert(forwarder.get());
        if (live_threads().ending) forwarder->request_end();
    }
    const auto leave_live_threads = [](Forwarder* ended) {
        auto& threads = live_threads();
        {
            std::lock_guard lock(threads.mutex);
            threads.running.erase(ended);
        }
        threads.ended.notify_all();
    };
    // The thread keeps its forwarder until the last forwarded connection has ended.
    try {
        std::thread([forwarder, leave_live_threads]() mutable {
            pthread_setname_np(pthread_self(), "ssh-tunnel");
            forwarder->run();
            Forwarder* ended = forwarder.get();
            forwarder.reset();
            leave_live_threads(ended);
        }).detach();
    } catch (const std::system_error& error) {
        // No thread will ever take it out of the set, and the exit would wait for it.
        leave_live_threads(forwarder.get());
        return std::unexpected(TunnelError{TunnelError::SshError{
            std::string("the tunnel's thread could not start: ") + error.what()}});
    }
    return std::make_shared<Running>(forwarder, listener->second);
}

}  // namespace velmo::tunnel
