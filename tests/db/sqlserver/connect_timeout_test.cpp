// A server that takes the TCP connection but never answers the sign-in, and a TCP phase that
// cannot end by itself: a name server that never answers, a listener whose backlog is full.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "db/sqlserver/driver.h"
#include "support/loopback_listener.h"

namespace velmo::db::sqlserver {
namespace {

ConnectParams params_for(std::string host, std::uint16_t port, std::chrono::milliseconds limit) {
    ConnectParams p;
    p.host = std::move(host);
    p.port = port;
    p.database = "master";
    p.credential = SqlLogin{"sa", "x"};
    p.tls = TlsMode::Disabled;
    p.time_limit = limit;
    return p;
}

TEST(SqlServerConnect, SilentServerTimesOutWithTheWholeSeconds) {
    test::LoopbackListener silent;
    ASSERT_TRUE(silent.ok());
    struct Case {
        const char* host;
        std::chrono::milliseconds limit;
        const char* expected;
    };
    // "." is this machine; fractions of a second are not shown.
    const Case cases[] = {
        {"127.0.0.1", std::chrono::milliseconds(1000), "Connection timed out after 1s"},
        {".", std::chrono::milliseconds(1500), "Connection timed out after 1s"},
    };
    for (const auto& c : cases) {
        auto driver = SqlServerDriver::connect(params_for(c.host, silent.port(), c.limit));
        ASSERT_FALSE(driver) << c.host;
        EXPECT_TRUE(driver.error().is_connection()) << c.host;
        EXPECT_EQ(driver.error().display(), std::string("Connection failed: ") + c.expected)
            << c.host;
    }
}

bool write_file(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

std::string failure(const char* what) {
    return std::string("cannot set up: ") + what + ": " + std::strerror(errno);
}

// Network and mount namespaces of this process's own, with the loopback interface up; a reason
// when they cannot be made.
std::optional<std::string> own_network() {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    int flags = CLONE_NEWNS | CLONE_NEWNET;
    if (uid != 0) flags |= CLONE_NEWUSER;
    if (::unshare(flags) != 0) return failure("unshare");
    if (uid != 0 && (!write_file("/proc/self/setgroups", "deny") ||
                     !write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
                     !write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")))
        return failure("user map");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return failure("private mounts");
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq lo{};
    std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &lo) == 0 &&
                    (lo.ifr_flags |= IFF_UP, ::ioctl(s, SIOCSIFFLAGS, &lo) == 0);
    if (s >= 0) ::close(s);
    if (!up) return failure("loopback");
    return std::nullopt;
}

// Runs `body` in a child process inside `own_network` and gives back what it returned; none when
// the namespaces cannot be made here.
std::optional<std::string> in_own_network(const std::function<std::string()>& body) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return "pipe: " + std::string(std::strerror(errno));
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        const auto refused = own_network();
        const std::string said = refused ? "skip " + *refused : body();
        [[maybe_unused]] const auto n = ::write(out[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        said.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (said.starts_with("skip ")) return std::nullopt;
    return said;
}

std::string open_error(const ConnectParams& p) {
    auto driver = SqlServerDriver::connect(p);
    return driver ? std::string("opened") : driver.error().display();
}

// The time limit holds the whole TCP phase: a name whose lookup the name server never answers
// (it is asked again and again for minutes) and a listener that drops every SYN (its backlog is
// full, and the kernel retries without end) both end in the time-out.
TEST(SqlServerConnect, TcpPhaseEndsAtTheTimeLimitWhateverHoldsIt) {
    const auto said = in_own_network([]() -> std::string {
        // The name server: a socket that takes every question and answers none.
        const int server = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(53);
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (server < 0 || ::bind(server, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
            return failure("name server");
        char conf[] = "/tmp/velmo-resolv-XXXXXX";
        const int fd = ::mkstemp(conf);
        const std::string text = "nameserver 127.0.0.1\noptions timeout:30 attempts:5\n";
        const bool written =
            fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (fd >= 0) ::close(fd);
        if (!written || ::mount(conf, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
            return failure("resolver file");
        ::unlink(conf);
        std::string result =
            open_error(params_for("velmo-silent-lookup.test", 1433, std::chrono::seconds(1)));

        if (!write_file("/proc/sys/net/ipv4/tcp_syn_retries", "127")) return failure("syn retries");
        const test::FullBacklog full;
        if (!full.ok()) return failure("listener");
        result += "\n" + open_error(params_for("127.0.0.1", full.port(), std::chrono::seconds(1)));
        return result;
    });
    if (!said) GTEST_SKIP() << "no network namespace of its own here";
    EXPECT_EQ(*said,
              "Connection failed: Connection timed out after 1s\n"
              "Connection failed: Connection timed out after 1s");
}

}  // namespace
}  // namespace velmo::db::sqlserver
