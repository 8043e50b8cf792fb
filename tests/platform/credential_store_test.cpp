#include "platform/credential_store.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "servers/test_servers.h"
#include "storage/temp_folder.h"

namespace velmo::platform {
namespace {

// The behaviour every store shares, run against each implementation.
void check_round_trip(CredentialStore& store, std::string_view account) {
    auto cleared = store.remove("Velmo-test", account);
    ASSERT_TRUE(cleared.has_value()) << cleared.error().display();
    auto missing = store.read("Velmo-test", account);
    ASSERT_TRUE(missing.has_value()) << missing.error().display();
    EXPECT_EQ(*missing, std::nullopt);

    const std::string secret = "pa\"ss wörd 密码;=\\";
    auto written = store.write("Velmo-test", account, secret);
    ASSERT_TRUE(written.has_value()) << written.error().display();
    EXPECT_EQ(store.read("Velmo-test", account).value(), secret);
    // Service and account together address an entry.
    EXPECT_EQ(store.read("Other-test", account).value(), std::nullopt);

    ASSERT_TRUE(store.write("Velmo-test", account, "replaced").has_value());
    EXPECT_EQ(store.read("Velmo-test", account).value(), "replaced");

    ASSERT_TRUE(store.remove("Velmo-test", account).has_value());
    EXPECT_EQ(store.read("Velmo-test", account).value(), std::nullopt);
    EXPECT_TRUE(store.remove("Velmo-test", account).has_value());  // missing counts as removed
}

TEST(InMemoryCredentialStore, StoresReplacesAndRemoves) {
    InMemoryCredentialStore store;
    check_round_trip(store, "conn-1");
    EXPECT_EQ(store.size(), 0u);
}

TEST(InMemoryCredentialStore, InjectedFailureAffectsEveryCallUntilCleared) {
    InMemoryCredentialStore store;
    ASSERT_TRUE(store.write("Velmo", "a", "s").has_value());
    store.fail_with("locked");
    EXPECT_EQ(store.read("Velmo", "a").error().display(), "locked");
    EXPECT_FALSE(store.write("Velmo", "a", "t").has_value());
    EXPECT_FALSE(store.remove("Velmo", "a").has_value());
    store.fail_with(std::nullopt);
    EXPECT_EQ(store.read("Velmo", "a").value(), "s");

    store.fail_with("locked");
    EXPECT_FALSE(store.remove("Velmo", "a").error().unavailable);
    store.fail_unavailable("no bus");
    EXPECT_TRUE(store.remove("Velmo", "a").error().unavailable);
    EXPECT_EQ(store.write("Velmo", "a", "t").error().display(), "no bus");
    store.fail_with(std::nullopt);
    EXPECT_EQ(store.read("Velmo", "a").value(), "s");
}

// The keyring of the test servers, on its own session bus.
TEST(SecretServiceCredentialStore, StoresReplacesAndRemoves) {
    VELMO_REQUIRE_SERVER(bus, test_servers::secret_service_bus());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    SecretServiceCredentialStore store;
    check_round_trip(store, "velmo-platform-test");
}

// Where no keyring answers (no session bus; a bus on which nothing provides the Secret Service),
// every call fails as unavailable. In a process of its own: the bus and the service are looked up
// once per process.
TEST(SecretServiceCredentialStore, NoKeyringIsUnavailable) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto all_unavailable = [](const char* where) {
        SecretServiceCredentialStore store;
        auto read = store.read("Velmo-test", "a");
        auto written = store.write("Velmo-test", "a", "s");
        auto removed = store.remove("Velmo-test", "a");
        const bool each = !read && read.error().unavailable && !written &&
                          written.error().unavailable && !removed && removed.error().unavailable;
        if (!each)
            std::fprintf(stderr, "%s: %s\n", where,
                         read ? "read answered" : read.error().message.c_str());
        return each;
    };
    const auto check = [&] {
        const storage::testing::TempFolder folder;
        const auto address = [&](const char* name) {
            return "unix:path=" + (folder.path() / name).string();
        };
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address("no-bus").c_str(), 1);
        bool ok = all_unavailable("no bus");

        // A bus of its own that activates nothing.
        const auto config = folder.path() / "bus.conf";
        std::ofstream(config) << "<busconfig><type>session</type><listen>" << address("bus")
                              << "</listen><policy context=\"default\">"
                                 "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>";
        const std::string command =
            "dbus-daemon --fork --print-pid --config-file=" + config.string();
        FILE* daemon = ::popen(command.c_str(), "r");
        std::array<char, 32> pid{};
        const bool started = daemon && std::fgets(pid.data(), pid.size(), daemon);
        if (daemon) ::pclose(daemon);
        if (!started) {
            std::fprintf(stderr, "dbus-daemon did not start\n");
            return false;
        }
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address("bus").c_str(), 1);
        ok = all_unavailable("empty bus") && ok;
        ::kill(static_cast<pid_t>(std::atoi(pid.data())), SIGTERM);
        return ok;
    };
    const auto without_keyring = [&] { std::exit(check() ? 0 : 1); };
    EXPECT_EXIT(without_keyring(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmo::platform
