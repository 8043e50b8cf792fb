/*
 * Checks the port parsers, the Redis lookup and the CI switch without any of the real test
 * servers. The parser cases call their functions directly. The lookup cases run in a fixture that
 * empties the Redis variables first, and where a case needs a server, a loopback listener in the
 * same process plays it. The environment belongs to the whole process, so the fixture and the CI
 * case both put back what they found.
 */
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "servers/test_servers.h"

namespace velmo::test_servers {
namespace {

TEST(TestServerLookup, ReadsPortsStrictly) {
    struct Case {
        std::string_view text;
        int port;  // 0: rejected
    };
    // The rows sit on both sides of each end of the range: 65535 is taken and 65536 refused, 1 is
    // taken and 0 refused. 99999999999 does not fit a 32-bit int, so it covers overflow in the
    // conversion.
    const Case cases[] = {
        {"5432", 5432}, {"1", 1},     {"65535", 65535}, {"0", 0}, {"65536", 0},       {"-1", 0},
        {"54x", 0},     {" 5432", 0}, {"5432 ", 0},     {"", 0},  {"99999999999", 0},
    };
    for (const auto& c : cases) {
        auto port = parse_port("P", c.text);
        if (c.port == 0) {
            // Ends the test before port.error() is read, which is valid only while the result
            // holds an error.
            ASSERT_FALSE(port) << c.text;
            EXPECT_NE(port.error().find("P is not a port"), std::string::npos) << port.error();
        } else {
            ASSERT_TRUE(port) << c.text << ": " << port.error();
            EXPECT_EQ(*port, c.port) << c.text;
        }
    }
}

TEST(TestServerLookup, ReadsPortLists) {
    struct Case {
        std::string_view text;
        std::vector<int> ports;  // empty: rejected
    };
    // One bad entry rejects the whole list: "7000,,7002" must not come back as 7000 and 7002.
    const Case cases[] = {
        {"7000,7001,7002", {7000, 7001, 7002}},
        {"7000", {7000}},
        {"7000,,7002", {}},
        {"7000,", {}},
        {",7000", {}},
        {"", {}},
        {"7000;7001", {}},
    };
    for (const auto& c : cases) {
        auto ports = parse_port_list("L", c.text);
        if (c.ports.empty()) {
            EXPECT_FALSE(ports) << c.text;
        } else {
            ASSERT_TRUE(ports) << c.text << ": " << ports.error();
            EXPECT_EQ(*ports, c.ports) << c.text;
        }
    }
}

// A listening socket on a loopback port the kernel picks; closing it leaves a port nobody serves.
class LoopbackListener {
  public:
    // If a step fails, port_ stays 0, so a test must check port() before it uses the listener.
    LoopbackListener() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The zeroed sin_port asks the kernel for a free port, and getsockname() reads back the
        // one it chose. Nothing calls accept(): the kernel completes the handshake for a listening
        // socket, which is enough for a lookup that only connects.
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd_, 4) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~LoopbackListener() { close_now(); }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    [[nodiscard]] int port() const { return port_; }
    void close_now() {
        // Resetting fd_ keeps the destructor from closing the number again after an explicit call,
        // when another socket may already have it.
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// Gives each lookup test an environment without the Redis variables and restores the earlier
// values afterwards.
class RedisLookup : public testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : names) {
            // The value is copied before unsetenv(), which may invalidate the pointer from
            // getenv(). A variable that was not set leaves no entry and so stays unset after the
            // test.
            if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
            unsetenv(name);
        }
    }
    void TearDown() override {
        // Clearing comes first, or a variable that only the test had set would leak into later
        // tests.
        for (const char* name : names) unsetenv(name);
        for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    }
    static void set_all(int port) {
        setenv("VELMO_TEST_REDIS_HOST", "127.0.0.1", 1);
        setenv("VELMO_TEST_REDIS_PORT", std::to_string(port).c_str(), 1);
        setenv("VELMO_TEST_REDIS_PASSWORD", "pw", 1);
        setenv("VELMO_TEST_REDIS_ACL_USER", "alice", 1);
        setenv("VELMO_TEST_REDIS_ACL_PASSWORD", "alicepw", 1);
    }

    // SetUp() and TearDown() both walk this list, so a variable that a test sets must be named
    // here to be undone.
    static constexpr const char* names[] = {
        "VELMO_TEST_REDIS_HOST", "VELMO_TEST_REDIS_PORT", "VELMO_TEST_REDIS_PASSWORD",
        "VELMO_TEST_REDIS_ACL_USER", "VELMO_TEST_REDIS_ACL_PASSWORD"};
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(RedisLookup, NamesEveryMissingVariable) {
    setenv("VELMO_TEST_REDIS_HOST", "127.0.0.1", 1);
    setenv("VELMO_TEST_REDIS_PORT", "6379x", 1);
    auto found = redis();
    ASSERT_FALSE(found);
    for (std::string_view part :
         {"VELMO_TEST_REDIS_PORT is not a port", "VELMO_TEST_REDIS_PASSWORD is not set",
          "VELMO_TEST_REDIS_ACL_USER is not set", "VELMO_TEST_REDIS_ACL_PASSWORD is not set"})
        EXPECT_NE(found.error().find(part), std::string::npos) << found.error();
    // The lookup collects its complaints into one message, and the valid host must not be among
    // them.
    EXPECT_EQ(found.error().find("VELMO_TEST_REDIS_HOST"), std::string::npos) << found.error();
}

TEST_F(RedisLookup, SaysWhenNothingIsConfigured) {
    auto found = redis();
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), "none of the VELMO_TEST_REDIS_* variables is set");
}

TEST_F(RedisLookup, FindsAServerThatAnswers) {
    LoopbackListener listener;
    ASSERT_NE(listener.port(), 0);
    set_all(listener.port());
    auto found = redis();
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->port, listener.port());
    EXPECT_EQ(found->acl_user, "alice");
}

TEST_F(RedisLookup, ReportsAServerThatDoesNotAnswer) {
    LoopbackListener listener;
    ASSERT_NE(listener.port(), 0);
    const int port = listener.port();
    // The kernel has just handed out this port, so after closing it a connection attempt should be
    // refused at once.
    listener.close_now();
    set_all(port);
    auto found = redis();
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), "nothing answers on 127.0.0.1:" + std::to_string(port));
}

TEST(TestServerLookup, FailsMissingServersOnlyUnderCi) {
    struct Case {
        const char* ci;  // nullptr: unset
        bool fails;
    };
    // Only the exact text "true" turns a missing server into a failure; "1" does not.
    const Case cases[] = {
        {"true", true}, {nullptr, false}, {"false", false}, {"1", false}, {"", false}};
    std::string saved;
    const char* before = std::getenv("CI");
    // Copied because the setenv() calls below may invalidate the pointer; afterwards it is only
    // compared with nullptr.
    if (before != nullptr) saved = before;
    for (const auto& c : cases) {
        if (c.ci == nullptr)
            unsetenv("CI");
        else
            setenv("CI", c.ci, 1);
        EXPECT_EQ(missing_server_fails(), c.fails) << (c.ci ? c.ci : "(unset)");
        EXPECT_NE(missing_server_message("x").find("bash scripts/test-servers.sh start"),
                  std::string::npos);
    }
    if (before != nullptr)
        setenv("CI", saved.c_str(), 1);
    else
        unsetenv("CI");
}

}  // namespace
}  // namespace velmo::test_servers
