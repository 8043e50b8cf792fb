#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "servers/test_servers.h"
#include "storage/temp_folder.h"
#include "support/muting_relay.h"
#include "tunnel/forwarder.h"
#include "tunnel/known_hosts.h"

namespace velmo::tunnel {
namespace {

int listen_loopback(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    (void)::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 64);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// Echoes every byte back; once the client has shut down its side, sends "bye" and closes.
void echo_then_bye(int client) {
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(client, buffer, sizeof buffer, 0)) > 0) {
        if (::send(client, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
    }
    ::send(client, "bye", 3, MSG_NOSIGNAL);
    ::close(client);
}

class EchoServer {
  public:
    EchoServer() {
        fd_ = listen_loopback(port_);
        thread_ = std::thread([this] {
            while (true) {
                const int client = ::accept(fd_, nullptr, nullptr);
                if (client < 0) return;
                std::thread(echo_then_bye, client).detach();
            }
        });
    }
    ~EchoServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::uint16_t port() const { return port_; }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// An echo server whose accepting can be held back. While it is held, its queue of waiting
// connections fills and the system drops further attempts to connect, so sshd's own connect for
// a channel hangs and the channel stays unconfirmed until accepting resumes.
class HeldEchoServer {
  public:
    HeldEchoServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        (void)::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 0);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~HeldEchoServer() {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        changed_.notify_all();
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
        for (int fd : fillers_) ::close(fd);
    }
    std::uint16_t port() const { return port_; }

    // Stops accepting and fills the queue until a new attempt to connect gets no answer.
    void hold() {
        {
            std::unique_lock lock(mutex_);
            held_ = true;
            changed_.wait(lock, [&] { return parked_; });
        }
        while (true) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(port_);
            (void)::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            fillers_.push_back(fd);
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 300) == 0) return;  // unanswered: the queue is full
        }
    }
    void resume() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }

  private:
    void run() {
        while (true) {
            {
                std::unique_lock lock(mutex_);
                parked_ = held_;
                changed_.notify_all();
                changed_.wait(lock, [&] { return !held_ || ended_; });
                parked_ = false;
                if (ended_) return;
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) return;
            std::thread(echo_then_bye, client).detach();
        }
    }

    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool parked_ = false;
    bool ended_ = false;
    std::vector<int> fillers_;
    std::thread thread_;
};

// Echoes each connection's first `echoed` bytes back, and keeps all it sent once it has ended its
// sending side. Bytes past those get no echo: one sent after the tunnel's end would meet a closed
// socket at the SSH server and reset the connection.
class RecordingServer {
  public:
    explicit RecordingServer(std::size_t echoed) : echoed_(echoed) {
        fd_ = listen_loopback(port_);
        thread_ = std::thread([this] {
            while (true) {
                const int client = ::accept(fd_, nullptr, nullptr);
                if (client < 0) return;
                std::thread([this, client] {
                    std::string text = read_until_end(client, echoed_);
                    ::close(client);
                    {
                        std::lock_guard lock(mutex_);
                        ended_.push_back(std::move(text));
                    }
                    changed_.notify_all();
                }).detach();
            }
        });
    }
    ~RecordingServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::uint16_t port() const { return port_; }

    // What the connections sent, in the order they ended, once `count` of them have.
    std::vector<std::string> wait_ended(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(60), [&] { return ended_.size() >= count; });
        return ended_;
    }

  private:
    static std::string read_until_end(int fd, std::size_t echoed) {
        std::string out;
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
            const std::size_t before = out.size();
            out.append(buffer, static_cast<std::size_t>(n));
            if (before < echoed) {
                const std::size_t echo = std::min(out.size(), echoed) - before;
                (void)::send(fd, buffer, echo, MSG_NOSIGNAL);
            }
        }
        return n == 0 ? out : out + "<broken>";
    }

    std::size_t echoed_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> ended_;
    std::thread thread_;
};

using Relay = test::MutingRelay;

int connect_local(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    timeval timeout{15, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string read_all(int fd, std::size_t read_size = 8192) {
    std::string out;
    std::vector<char> buffer(read_size);
    ssize_t n;
    while ((n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0)
        out.append(buffer.data(), static_cast<std::size_t>(n));
    return out;
}

// Sends what it can of the payload, until the connection fails.
void send_all(int fd, const std::string& payload) {
    std::size_t sent = 0;
    while (sent < payload.size()) {
        const auto n = ::send(fd, payload.data() + sent, payload.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

// Sends the payload, shuts down sending, and answers all that comes back until the close, read
// `read_size` bytes at a time.
std::string round_trip(std::uint16_t port, const std::string& payload,
                       std::size_t read_size = 8192) {
    const int fd = connect_local(port);
    if (fd < 0) return "<refused>";
    std::thread writer([&] {
        send_all(fd, payload);
        ::shutdown(fd, SHUT_WR);
    });
    auto answer = read_all(fd, read_size);
    writer.join();
    ::close(fd);
    return answer;
}

// Threads of this process whose name is `name`.
int threads_named(const std::string& name) {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        if (comm == name) ++count;
    }
    return count;
}

std::string file_text(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class TunnelServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto server = test_servers::ssh();
        if (!server) {
            if (test_servers::missing_server_fails()) FAIL() << server.error();
            GTEST_SKIP() << server.error();
        }
        ssh_ = *server;
        known_hosts_ = folder_ / "known_hosts";
        std::filesystem::copy_file(ssh_.known_hosts_file, known_hosts_);
    }

    TunnelParams params(std::uint16_t target_port) const {
        TunnelParams p;
        p.ssh_host = ssh_.host;
        p.ssh_port = static_cast<std::uint16_t>(ssh_.port);
        p.ssh_user = ssh_.user;
        p.auth = PasswordAuth{};
        p.secret = ssh_.password;
        p.target_host = "127.0.0.1";
        p.target_port = target_port;
        p.known_hosts = known_hosts_;
        return p;
    }

    // known_hosts holds the server's key under the relay's port; returns the key line.
    std::string trust_relay(const Relay& relay) const {
        const auto host_key = file_text(ssh_.host_key_file);
        const auto key_line = host_key.substr(0, host_key.rfind(' '));
        std::ofstream(known_hosts_)
            << known_hosts_lookup_name(ssh_.host, relay.port()) << " " << key_line << "\n";
        return key_line;
    }

    test_servers::SshServer ssh_;
    storage::testing::TempFolder scratch_;
    const std::filesystem::path& folder_ = scratch_.path();
    std::filesystem::path known_hosts_;
    EchoServer echo_;
};

TEST_F(TunnelServerTest, SignsInWithPasswordAndKeysAndForwards) {
    struct Case {
        const char* name;
        SshAuthMethod auth;
        std::optional<std::string> secret;
    };
    const Case cases[] = {
        {"password", PasswordAuth{}, ssh_.password},
        {"ed25519 key", KeyFileAuth{ssh_.key_file}, std::nullopt},
        {"rsa key", KeyFileAuth{ssh_.rsa_key_file}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto p = params(echo_.port());
        p.auth = c.auth;
        p.secret = c.secret;
        auto tunnel = start_tunnel(p);
        ASSERT_TRUE(tunnel) << c.name << ": " << tunnel_error_text(tunnel.error());
        EXPECT_EQ(round_trip((*tunnel)->local_port(), "hello"), "hellobye") << c.name;
        EXPECT_GE(threads_named("ssh-tunnel"), 1) << c.name;
    }
}

// The server's authorised keys as PuTTY files: format 3 plain and with a passphrase, format 2
// with a passphrase.
TEST_F(TunnelServerTest, SignsInWithPuttyKeys) {
    const auto phrase_file = folder_ / "phrase";
    std::ofstream(phrase_file) << "pp\n";
    struct Case {
        std::string source;
        const char* version;
        bool locked;
    };
    for (const auto& c : {Case{ssh_.key_file, "3", false}, Case{ssh_.key_file, "3", true},
                          Case{ssh_.rsa_key_file, "2", true}, Case{ssh_.key_file, "2", true}}) {
        const auto out = folder_ / "key.ppk";
        const auto command = "puttygen '" + c.source + "' -O private -o '" + out.string() +
                             "' --ppk-param version=" + c.version +
                             (c.locked ? " --new-passphrase '" + phrase_file.string() + "'" : "") +
                             " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        auto p = params(echo_.port());
        p.auth = KeyFileAuth{out};
        p.secret = c.locked ? std::optional<std::string>("pp") : std::nullopt;
        auto tunnel = start_tunnel(p);
        ASSERT_TRUE(tunnel) << command << ": " << tunnel_error_text(tunnel.error());
        EXPECT_EQ(round_trip((*tunnel)->local_port(), "ppk"), "ppkbye");
    }
}

TEST_F(TunnelServerTest, RefusedSignInsSayWhy) {
    auto p = params(echo_.port());
    p.secret = "wrong password";
    auto wrong = start_tunnel(p);
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(wrong.error().is<TunnelError::AuthFailed>()) << tunnel_error_text(wrong.error());

    p.auth = KeyFileAuth{folder_ / "no-such-key"};
    auto missing = start_tunnel(p);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is<TunnelError::KeyReadFailed>());

    p.ssh_port = echo_.port();  // answers, but no SSH
    p.auth = PasswordAuth{};
    auto not_ssh = start_tunnel(p);
    ASSERT_FALSE(not_ssh);
    EXPECT_FALSE(not_ssh.error().is<TunnelError::UnknownHost>());
}

// A password or passphrase holding a NUL would sign in with the part before it; a server or user
// name holding one would reach another. Each is refused before any connection.
TEST_F(TunnelServerTest, SettingHoldingANulIsRefusedNotCutShort) {
    // The same key locked with "pp" in both formats: an OpenSSH key goes to libssh as a C string,
    // a .ppk one to our own reader.
    const auto phrase_file = folder_ / "phrase";
    std::ofstream(phrase_file) << "pp\n";
    const auto locked_ppk = folder_ / "locked.ppk";
    const auto locked_openssh = folder_ / "locked_openssh";
    std::filesystem::copy_file(ssh_.key_file, locked_openssh);
    std::filesystem::permissions(
        locked_openssh, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    for (const std::string& command :
         {"puttygen '" + ssh_.key_file + "' -O private -o '" + locked_ppk.string() +
              "' --new-passphrase '" + phrase_file.string() + "' >/dev/null 2>&1",
          "ssh-keygen -q -p -P '' -N pp -f '" + locked_openssh.string() + "' >/dev/null 2>&1"})
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string tail("\0tail", 5);
    struct Case {
        const char* name;
        void (*change)(TunnelParams&, const std::string&, const std::filesystem::path&);
    };
    const Case cases[] = {
        {"password", [](auto& p, const auto& t, const auto&) { *p.secret += t; }},
        {"passphrase of an OpenSSH key",
         [](auto& p, const auto& t, const auto& folder) {
             p.auth = KeyFileAuth{folder / "locked_openssh"};
             p.secret = "pp" + t;
         }},
        {"passphrase of a .ppk key",
         [](auto& p, const auto& t, const auto& folder) {
             p.auth = KeyFileAuth{folder / "locked.ppk"};
             p.secret = "pp" + t;
         }},
        // Without the check the cut name reaches 127.0.0.1, refused only as not yet trusted.
        {"server", [](auto& p, const auto& t, const auto&) { p.ssh_host += t; }},
        {"user", [](auto& p, const auto& t, const auto&) { p.ssh_user += t; }},
    };
    for (const auto& c : cases) {
        auto p = params(echo_.port());
        c.change(p, tail, folder_);
        auto tunnel = start_tunnel(p);
        EXPECT_FALSE(tunnel) << c.name;
        if (!tunnel) {
            EXPECT_NE(tunnel_error_text(tunnel.error()).find("NUL"), std::string::npos)
                << c.name << ": " << tunnel_error_text(tunnel.error());
        }
    }
}

TEST_F(TunnelServerTest, UnknownHostIsAskedThenTrusted) {
    std::filesystem::remove(known_hosts_);
    auto first = start_tunnel(params(echo_.port()));
    ASSERT_FALSE(first);
    const auto* unknown = first.error().get<TunnelError::UnknownHost>();
    ASSERT_NE(unknown, nullptr) << tunnel_error_text(first.error());
    const auto host_key = file_text(ssh_.host_key_file);
    EXPECT_TRUE(host_key.starts_with(unknown->key_line)) << unknown->key_line;

    std::ofstream(known_hosts_) << known_hosts_lookup_name(ssh_.host,
                                                           static_cast<std::uint16_t>(ssh_.port))
                                << " " << unknown->key_line << "\n";
    auto trusted = start_tunnel(params(echo_.port()));
    ASSERT_TRUE(trusted) << tunnel_error_text(trusted.error());
}

TEST_F(TunnelServerTest, ChangedHostKeyIsRefused) {
    const auto other = folder_ / "other_host_key";
    ASSERT_EQ(
        std::system(
            ("ssh-keygen -q -t ed25519 -N '' -f '" + other.string() + "' >/dev/null").c_str()),
        0);
    const auto public_key = file_text(other.string() + ".pub");
    std::ofstream(known_hosts_) << known_hosts_lookup_name(ssh_.host,
                                                           static_cast<std::uint16_t>(ssh_.port))
                                << " " << public_key.substr(0, public_key.rfind(' ')) << "\n";
    auto refused = start_tunnel(params(echo_.port()));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is<TunnelError::HostKeyChanged>())
        << tunnel_error_text(refused.error());
}

TEST_F(TunnelServerTest, ForwardsParallelConnectionsWithHalfClose) {
    auto tunnel = start_tunnel(params(echo_.port()));
    ASSERT_TRUE(tunnel) << tunnel_error_text(tunnel.error());
    const auto port = (*tunnel)->local_port();
    std::vector<std::thread> clients;
    clients.reserve(8);
    std::atomic<int> good{0};
    for (int i = 0; i < 8; ++i) {
        clients.emplace_back([&, i] {
            std::string payload(300000 + i * 1000, static_cast<char>('a' + i));
            if (round_trip(port, payload) == payload + "bye") ++good;
        });
    }
    for (auto& client : clients) client.join();
    EXPECT_EQ(good.load(), 8);

    auto second = start_tunnel(params(echo_.port()));
    ASSERT_TRUE(second);
    EXPECT_NE((*second)->local_port(), port);
}

// What the server sends is handed to the local socket in large pieces: a reader slower than the
// server (small reads) gets every byte in order, and one that closes in the middle of a long
// reply ends only its own connection.
TEST_F(TunnelServerTest, ALocalReaderSlowerThanTheServerGetsEveryByteInOrder) {
    auto tunnel = start_tunnel(params(echo_.port()));
    ASSERT_TRUE(tunnel) << tunnel_error_text(tunnel.error());
    const auto port = (*tunnel)->local_port();
    std::string payload(4 << 20, '\0');
    std::uint32_t state = 12345;
    for (char& byte : payload) {
        state = state * 1664525U + 1013904223U;
        byte = static_cast<char>(state >> 24);
    }
    const auto answer = round_trip(port, payload, 1000);
    EXPECT_EQ(answer.size(), payload.size() + 3);
    EXPECT_TRUE(answer == payload + "bye") << "bytes differ or out of order";

    const int fd = connect_local(port);
    ASSERT_GE(fd, 0);
    std::thread writer([&] { send_all(fd, payload); });
    std::string part(100000, '\0');
    EXPECT_EQ(::recv(fd, part.data(), part.size(), MSG_WAITALL), 100000);
    ::shutdown(fd, SHUT_RDWR);
    writer.join();
    ::close(fd);
    EXPECT_EQ(round_trip(port, "after"), "afterbye");
}

TEST_F(TunnelServerTest, RefusedChannelClosesOnlyThatConnection) {
    std::uint16_t closed_port = 0;
    ::close(listen_loopback(closed_port));
    auto tunnel = start_tunnel(params(closed_port));
    ASSERT_TRUE(tunnel);
    EXPECT_EQ(round_trip((*tunnel)->local_port(), "x"), "");
    auto working = start_tunnel(params(echo_.port()));
    ASSERT_TRUE(working);
    EXPECT_EQ(round_trip((*working)->local_port(), "y"), "ybye");
}

// A channel the server is slow to confirm (its own connect to the target hangs) waits on its
// own: the tunnel's open connection goes on meanwhile, and the channel opens once the server
// confirms it, however long that takes.
TEST_F(TunnelServerTest, ChannelWaitingForTheServerHoldsUpNoOtherConnection) {
    HeldEchoServer target;
    auto tunnel = start_tunnel(params(target.port()));
    ASSERT_TRUE(tunnel) << tunnel_error_text(tunnel.error());
    const auto port = (*tunnel)->local_port();
    const int open = connect_local(port);
    ASSERT_GE(open, 0);
    char buffer[2];
    ASSERT_EQ(::send(open, "e1", 2, 0), 2);
    ASSERT_EQ(::recv(open, buffer, 2, MSG_WAITALL), 2);

    target.hold();
    const int waiting = connect_local(port);
    ASSERT_GE(waiting, 0);
    ASSERT_EQ(::send(waiting, "w", 1, 0), 1);
    ::shutdown(waiting, SHUT_WR);
    ASSERT_EQ(::send(open, "e2", 2, 0), 2);
    ASSERT_EQ(::recv(open, buffer, 2, MSG_WAITALL), 2) << "the open connection goes on";
    EXPECT_EQ(std::string(buffer, 2), "e2");

    target.resume();
    // No time limit of the tunnel's own ends the wait; this test's socket gives up after 15 s.
    EXPECT_EQ(read_all(waiting), "wbye");
    ::close(waiting);
    ::shutdown(open, SHUT_WR);
    EXPECT_EQ(read_all(open), "bye");
    ::close(open);
}

TEST_F(TunnelServerTest, StoppingRefusesNewConnectionsButFinishesOpenOnes) {
    auto tunnel = start_tunnel(params(echo_.port()));
    ASSERT_TRUE(tunnel);
    const auto port = (*tunnel)->local_port();
    const int open = connect_local(port);
    ASSERT_GE(open, 0);
    ASSERT_EQ(::send(open, "abc", 3, 0), 3);
    char buffer[3];
    ASSERT_EQ(::recv(open, buffer, 3, MSG_WAITALL), 3);
    tunnel->reset();
    // Bytes sent after the stop and echoed twice over have passed the forwarding loop's turn
    // that closes the listener: the turn that reads "ef" begins after the one that wrote "d".
    ASSERT_EQ(::send(open, "d", 1, 0), 1);
    ASSERT_EQ(::recv(open, buffer, 1, MSG_WAITALL), 1);
    ASSERT_EQ(::send(open, "ef", 2, 0), 2);
    ASSERT_EQ(::recv(open, buffer + 1, 2, MSG_WAITALL), 2);
    EXPECT_EQ(std::string(buffer, 3), "def");
    EXPECT_LT(connect_local(port), 0);
    ::shutdown(open, SHUT_WR);
    EXPECT_EQ(read_all(open), "bye");
    ::close(open);
}

// At the program's exit a client of the tunnel in the same process may never close its socket
// (a closing the exit left undone), and the tunnel itself may still be held: the exit waits on
// neither. What the client sent still reaches the server, a large upload whose last bytes are
// still in the local socket too, and its connection there ends as after a closing of its own.
// Each exit runs in a child process, as it ends the tunnels of the whole process for good.
TEST_F(TunnelServerTest, ExitEndsTunnelsWhoseClientsNeverClose) {
    const std::string upload(2 << 20, 'u');
    const struct {
        bool release;
        std::string last;  // sent just before the exit, on the connection left open
    } cases[] = {{true, "!"}, {false, "!"}, {true, upload}, {false, upload}};
    for (const auto& [release, last] : cases) {
        SCOPED_TRACE(std::string(release ? "tunnel released" : "tunnel still held") + ", " +
                     std::to_string(last.size()) + " bytes sent last");
        RecordingServer target(9);  // "left open", the longest echo waited for
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(120);  // a hung exit fails the case instead of the whole run
            int status = 10;
            if (auto tunnel = start_tunnel(params(target.port()))) {
                const auto port = (*tunnel)->local_port();
                const int closed = connect_local(port);
                const int left_open = connect_local(port);
                char echo[9];
                // Each echo shows its connection carried over a channel of its own.
                if (closed >= 0 && left_open >= 0 && ::send(closed, "closed", 6, 0) == 6 &&
                    ::recv(closed, echo, 6, MSG_WAITALL) == 6 &&
                    ::send(left_open, "left open", 9, 0) == 9 &&
                    ::recv(left_open, echo, 9, MSG_WAITALL) == 9 &&
                    ::send(left_open, last.data(), last.size(), 0) ==
                        static_cast<ssize_t>(last.size())) {
                    ::close(closed);
                    if (release) tunnel->reset();
                    status = end_tunnels_for_exit() ? 0 : 11;
                }
            }
            ::_exit(status);
        }
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << "10: no tunnel or connection; 11: threads still running";
        auto ended = target.wait_ended(2);
        std::sort(ended.begin(), ended.end());
        ASSERT_EQ(ended.size(), 2U);
        EXPECT_EQ(ended[0], "closed");
        EXPECT_TRUE(ended[1] == "left open" + last)
            << ended[1].size() << " bytes arrived of " << 9 + last.size() << ", ending "
            << ended[1].substr(ended[1].size() - std::min<std::size_t>(ended[1].size(), 12));
    }
}

// A tunnel whose thread cannot start (the system has no thread to give) is an error of the open,
// and the exit then waits for no thread that never ran.
TEST_F(TunnelServerTest, ATunnelWhoseThreadCannotStartHoldsNoExit) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(120);
        // A stack larger than the address space: no thread can start after this.
        pthread_attr_t attributes;
        if (::pthread_attr_init(&attributes) != 0 ||
            ::pthread_attr_setstacksize(&attributes, std::size_t{1} << 47) != 0 ||
            ::pthread_setattr_default_np(&attributes) != 0)
            ::_exit(10);
        int status = 0;
        try {
            auto tunnel = start_tunnel(params(echo_.port()));
            const auto* failed = tunnel ? nullptr : tunnel.error().get<TunnelError::SshError>();
            if (failed == nullptr ||
                !failed->err.starts_with("the tunnel's thread could not start"))
                status = 12;
        } catch (const std::system_error&) {
            status = 13;
        }
        // False only once its 3 s bound has passed with a thread still counted.
        if (!end_tunnels_for_exit()) status = 11;
        ::_exit(status);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "10: no limit set; 11: waited for a thread; 12: not the thread's error; 13: the "
           "open threw";
}

// A server gone silent at the exit (a dead network) holds the exit no longer than its bound,
// even with a client in the middle of a large upload.
TEST_F(TunnelServerTest, ExitIsBoundedWhenTheServerFallsSilent) {
    Relay relay(static_cast<std::uint16_t>(ssh_.port));
    trust_relay(relay);
    auto p = params(echo_.port());
    p.ssh_port = relay.port();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(120);  // a hung exit fails the test instead of the whole run
        auto tunnel = start_tunnel(p);
        if (!tunnel) ::_exit(10);
        const int fd = connect_local((*tunnel)->local_port());
        char echo[4];
        if (fd < 0 || ::send(fd, "ping", 4, 0) != 4 || ::recv(fd, echo, 4, MSG_WAITALL) != 4)
            ::_exit(10);
        relay.mute();
        const std::string upload(8 << 20, 'u');
        std::thread([fd, &upload] { send_all(fd, upload); }).detach();
        ::_exit(end_tunnels_for_exit() ? 0 : 11);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the exit did not end";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no tunnel or connection; 11: threads still running";
}

TEST_F(TunnelServerTest, ReconnectsAfterALostSessionAndSaysWhyWhenItCannot) {
    Relay relay(static_cast<std::uint16_t>(ssh_.port));
    const auto key_line = trust_relay(relay);
    const auto name = known_hosts_lookup_name(ssh_.host, relay.port());
    auto p = params(echo_.port());
    p.ssh_port = relay.port();
    std::atomic<int> connects{0};
    const auto counting = [&](const TunnelParams& params) {
        ++connects;
        return connect_ssh(params);
    };
    auto tunnel = start_tunnel(p, counting, std::chrono::milliseconds(100));
    ASSERT_TRUE(tunnel) << tunnel_error_text(tunnel.error());
    const auto port = (*tunnel)->local_port();
    EXPECT_EQ(round_trip(port, "one"), "onebye");
    // A server that answers the probes keeps its idle session.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(round_trip(port, "idle"), "idlebye");
    EXPECT_EQ(connects.load(), 1);

    relay.cut();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(round_trip(port, "two"), "twobye");
    EXPECT_FALSE((*tunnel)->reconnect_failure());

    // A server that goes silent while TCP stays up is given up after unanswered keep-alive
    // probes (four intervals of 100 ms here), and the next connection reconnects.
    relay.mute();
    ASSERT_TRUE(relay.wait_client_gave_up()) << "the tunnel kept its silent session";
    EXPECT_EQ(round_trip(port, "silent"), "silentbye");
    EXPECT_FALSE((*tunnel)->reconnect_failure());

    // The server's key changes while the session is down: nothing asks, and the reason is kept.
    const auto other = folder_ / "other_host_key";
    ASSERT_EQ(
        std::system(
            ("ssh-keygen -q -t ed25519 -N '' -f '" + other.string() + "' >/dev/null").c_str()),
        0);
    const auto other_key = file_text(other.string() + ".pub");
    std::ofstream(known_hosts_) << name << " " << other_key.substr(0, other_key.rfind(' ')) << "\n";
    relay.cut();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(round_trip(port, "three"), "");
    const auto failure = (*tunnel)->reconnect_failure();
    ASSERT_TRUE(failure);
    if (failure) {
        EXPECT_TRUE(failure->is<TunnelError::HostKeyChanged>()) << tunnel_error_text(*failure);
    }

    std::ofstream(known_hosts_) << name << " " << key_line << "\n";
    EXPECT_EQ(round_trip(port, "four"), "fourbye") << "the port keeps listening";
}

// Connecting and signing in share one bound, so a server whose every answer comes late times out
// even though no single wait is long.
TEST_F(TunnelServerTest, ConnectionAndSignInTimeOutTogether) {
    std::uint16_t silent_port = 0;
    const int silent = listen_loopback(silent_port);  // accepts TCP, never says a word
    auto p = params(echo_.port());
    p.ssh_port = silent_port;
    auto mute = start_tunnel(p);
    ::close(silent);
    ASSERT_FALSE(mute);
    EXPECT_TRUE(mute.error().is<TunnelError::Timeout>()) << tunnel_error_text(mute.error());

    Relay slow(static_cast<std::uint16_t>(ssh_.port), std::chrono::milliseconds(2500));
    trust_relay(slow);
    p.ssh_port = slow.port();
    auto late = start_tunnel(p);
    ASSERT_FALSE(late);
    EXPECT_TRUE(late.error().is<TunnelError::Timeout>()) << tunnel_error_text(late.error());
}

// The agent with an unrelated key first: every key is offered until one is accepted.
TEST_F(TunnelServerTest, SignsInThroughTheAgent) {
    const auto socket = folder_ / "agent.sock";
    const auto output = folder_ / "agent.out";
    ASSERT_EQ(
        std::system(("ssh-agent -a '" + socket.string() + "' > '" + output.string() + "'").c_str()),
        0);
    const auto text = file_text(output.string());
    const auto at = text.find("SSH_AGENT_PID=");
    ASSERT_NE(at, std::string::npos);
    const pid_t agent = std::atoi(text.c_str() + at + 14);
    const auto unrelated = folder_ / "unrelated";
    ASSERT_EQ(
        std::system(
            ("ssh-keygen -q -t ed25519 -N '' -f '" + unrelated.string() + "' >/dev/null").c_str()),
        0);
    const auto add = "SSH_AUTH_SOCK='" + socket.string() + "' ssh-add -q '" + unrelated.string() +
                     "' '" + ssh_.key_file + "' 2>/dev/null";
    ASSERT_EQ(std::system(add.c_str()), 0);
    const char* saved = std::getenv("SSH_AUTH_SOCK");
    const std::string saved_value = saved ? saved : "";
    ::setenv("SSH_AUTH_SOCK", socket.c_str(), 1);
    auto p = params(echo_.port());
    p.auth = AgentAuth{};
    p.secret.reset();
    auto tunnel = start_tunnel(p);

    // Keys the server refuses are a refused sign-in; an empty or missing agent is the agent's
    // fault.
    const auto agent_holds = [&](const std::string& keys) {
        return std::system(("SSH_AUTH_SOCK='" + socket.string() + "' ssh-add -q -D 2>/dev/null" +
                            (keys.empty() ? ""
                                          : " && SSH_AUTH_SOCK='" + socket.string() +
                                                "' ssh-add -q '" + keys + "' 2>/dev/null"))
                               .c_str()) == 0;
    };
    ASSERT_TRUE(agent_holds(unrelated.string()));
    auto refused = start_tunnel(p);
    ASSERT_TRUE(agent_holds(""));
    auto empty = start_tunnel(p);
    ::setenv("SSH_AUTH_SOCK", (folder_ / "missing.sock").c_str(), 1);
    auto missing = start_tunnel(p);
    ::unsetenv("SSH_AUTH_SOCK");
    auto no_agent = start_tunnel(p);
    if (saved) ::setenv("SSH_AUTH_SOCK", saved_value.c_str(), 1);
    ::kill(agent, SIGTERM);
    ASSERT_TRUE(tunnel) << tunnel_error_text(tunnel.error());
    EXPECT_EQ(round_trip((*tunnel)->local_port(), "agent"), "agentbye");

    ASSERT_FALSE(refused);
    const auto* auth = refused.error().get<TunnelError::AuthFailed>();
    ASSERT_NE(auth, nullptr) << tunnel_error_text(refused.error());
    EXPECT_EQ(auth->user, ssh_.user);
    const struct {
        const char* name;
        const std::expected<std::shared_ptr<RunningTunnel>, TunnelError>& result;
        std::string detail_part;
    } agent_failures[] = {
        {"empty agent", empty, "No keys in SSH agent"},
        {"missing socket", missing, "missing.sock: No such file or directory"},
        {"no SSH_AUTH_SOCK", no_agent, ""},
    };
    for (const auto& c : agent_failures) {
        ASSERT_FALSE(c.result) << c.name;
        const auto* failed = c.result.error().get<TunnelError::AgentFailed>();
        ASSERT_NE(failed, nullptr) << c.name << ": " << tunnel_error_text(c.result.error());
        EXPECT_NE(failed->err.find(c.detail_part), std::string::npos)
            << c.name << ": " << failed->err;
    }
}

}  // namespace
}  // namespace velmo::tunnel
