/*
 * Holds credential stores to one shared contract: check_round_trip takes a store through a missing
 * entry, write, read, replace and remove, where each step relies on what the one before left. The
 * in-memory store runs it directly and has its injected failure tested as well. The Secret Service
 * store runs it over a session bus of the test servers.
 */
#include "platform/credential_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "servers/test_servers.h"

namespace velmo::platform {
namespace {

// The behaviour every store shares, run against each implementation.
void check_round_trip(CredentialStore& store, std::string_view account) {
    // Clears what an interrupted earlier run may have left in a store that outlives the process,
    // so the next read must find nothing.
    auto cleared = store.remove("Velmo-test", account);
    ASSERT_TRUE(cleared.has_value()) << cleared.error().display();
    auto missing = store.read("Velmo-test", account);
    ASSERT_TRUE(missing.has_value()) << missing.error().display();
    EXPECT_EQ(*missing, std::nullopt);

    // Quotes, a space, non-ASCII letters, a semicolon, an equals sign and a backslash must come
    // back unchanged.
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
    // The refused write and remove left no trace: the entry is still "s", not "t" or gone.
    EXPECT_EQ(store.read("Velmo", "a").value(), "s");
}

// The keyring of the test servers, on its own session bus.
TEST(SecretServiceCredentialStore, StoresReplacesAndRemoves) {
    VELMO_REQUIRE_SERVER(bus, test_servers::secret_service_bus());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    // Made only after the bus address is set, so that it connects to the test's bus.
    SecretServiceCredentialStore store;
    check_round_trip(store, "velmo-platform-test");
}

}  // namespace
}  // namespace velmo::platform
