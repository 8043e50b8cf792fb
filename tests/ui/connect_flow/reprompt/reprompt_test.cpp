/*
 * Checks against real servers that a refused secret is forgotten and asked for again, while the
 * one that was not refused stays in hand. A manager with the real engine openers gets a wrong
 * secret and tries to connect, then tries once more. The first failure must be the server's
 * refusal, the second a NeedSecret that names the kind to ask for. Where a right secret exists,
 * supplying it must then open the connection. The order matters: the second attempt asks only
 * because the first made the manager drop the secret.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine_wiring/engine_openers.h"
#include "platform/credential_store.h"
#include "servers/stored_records.h"
#include "servers/test_servers.h"
#include "storage/connection_manager.h"
#include "storage/driver_opening.h"
#include "storage/temp_folder.h"
#include "ui/connect_flow/secret_prompt.h"

namespace velmo::ui::connect_flow {
namespace {

using storage::SecretKind;

// The caller keeps its own reference to the store, so it can count the entries after the manager
// has used it.
std::shared_ptr<storage::ConnectionManager> wired_manager(
    const storage::testing::TempFolder& folder,
    const std::shared_ptr<platform::InMemoryCredentialStore>& store) {
    storage::ConnectionManagerServices services;
    services.credentials = store;
    services.openers =
        std::make_shared<const storage::EngineOpeners>(engine_wiring::engine_openers());
    return std::make_shared<storage::ConnectionManager>(folder / "connections.json",
                                                        std::move(services));
}

TEST(Reprompt, ARefusedTypedPasswordIsAskedForAgainAndTheRightOneOpens) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    storage::testing::TempFolder folder;
    auto store = std::make_shared<platform::InMemoryCredentialStore>();
    auto manager = wired_manager(folder, store);
    storage::StoredConnectionConfig r;
    r.id = "reprompt-" + std::to_string(::getpid());
    r.name = r.id;
    r.kind = storage::DbKind::Postgres;
    test_servers::point_at(r, pg);
    r.ask_password = true;

    // What the prompt's submit does, with the connect attempt as its retry.
    std::optional<storage::StorageError> failure;
    // Each run overwrites the failure: a refusal fills it, and a driver that opens empties it
    // again. The driver is local to the lambda, so its handle is let go when the retry returns.
    auto submit = keep_session_secret(manager, r.id, SecretKind::DatabasePassword, [&](QWidget*) {
        auto driver = storage::open_logged_driver(*manager, r);
        failure = driver ? std::nullopt : std::optional(driver.error());
    });

    // Built from the right password with a suffix, so it is wrong whatever the server's password
    // is.
    submit(pg.password + "-wrong", nullptr);
    ASSERT_TRUE(failure);
    // A NeedSecret here would mean that the submitted password never reached the attempt, and the
    // server's refusal would not have been tested.
    EXPECT_FALSE(failure->is<storage::StorageError::NeedSecret>()) << failure->display();
    // The refused secret is forgotten: the next attempt asks for it again.
    const auto again = storage::open_logged_driver(*manager, r);
    ASSERT_FALSE(again);
    const auto* asked = std::get_if<storage::StorageError::NeedSecret>(&again.error().value);
    ASSERT_NE(asked, nullptr) << again.error().display();
    EXPECT_EQ(asked->kind, SecretKind::DatabasePassword);

    submit(pg.password, nullptr);
    // The message is evaluated only when the expectation fails, so the empty optional is not
    // dereferenced on success.
    EXPECT_FALSE(failure) << failure->display();
    // Neither the refused nor the accepted password may have reached the credential store.
    EXPECT_EQ(store->size(), 0u);
}

// A Sentinel set signs in twice: only the secret that was refused is asked for again, and the
// failure says which side refused it. The refusal is read from the server's own words, so each
// product's set is tried.
void expect_only_the_refused_secret_asked(storage::DbKind kind,
                                          const test_servers::SentinelSet& s) {
    // Each case names the two passwords to start with, the kind that must be asked for afterwards
    // and the text the refusal must contain.
    struct Case {
        const char* name;
        storage::SentinelAuth auth;
        std::string data_password;
        std::string sentinel_password;
        SecretKind asked;
        const char* says;
        std::string
            right;  // the asked secret that opens; none where one password cannot serve both
    };
    const std::string wrong = "wrong-" + std::to_string(::getpid());
    // With Separate, exactly one of the two passwords is wrong, and that one's kind is expected.
    // With SameAsData, the Sentinel is given the master's password and refuses it, so the data
    // password is asked for although the master would accept it.
    const Case cases[] = {
        {"sentinel refused", storage::SentinelAuth::Separate, s.master_password, wrong,
         SecretKind::SentinelPassword, "Sentinel authentication failed", s.password},
        {"master refused", storage::SentinelAuth::Separate, wrong, s.password,
         SecretKind::DatabasePassword, "Authentication failed: incorrect username or password",
         s.master_password},
        // The Sentinel signed in with the data password, which is the one to ask for.
        {"sentinel refused the data password", storage::SentinelAuth::SameAsData, s.master_password,
         "", SecretKind::DatabasePassword, "Sentinel authentication failed", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder, the store and the manager are new for each case; the record id is the same
        // in all of them, so a shared manager would carry secrets over from one case to the next.
        storage::testing::TempFolder folder;
        auto store = std::make_shared<platform::InMemoryCredentialStore>();
        auto manager = wired_manager(folder, store);
        storage::StoredConnectionConfig r;
        r.id = "reprompt-sentinel-" + std::to_string(::getpid());
        r.name = r.id;
        r.kind = kind;
        r.host = s.host;
        r.port = static_cast<std::uint16_t>(s.port);
        r.redis.mode = storage::RedisMode::Sentinel;
        r.redis.master_name = s.master_name;
        r.redis.sentinel_auth = c.auth;
        r.ask_password = true;
        // Both secrets are put in place beforehand, so the first attempt reaches the servers
        // instead of stopping to ask.
        manager->set_session_secret(r.id, SecretKind::DatabasePassword, c.data_password);
        manager->set_session_secret(r.id, SecretKind::SentinelPassword, c.sentinel_password);

        const auto refused = manager->get_kv_driver(r);
        ASSERT_FALSE(refused);
        ASSERT_TRUE(refused.error().is<storage::StorageError::Database>())
            << refused.error().display();
        EXPECT_NE(refused.error().display().find(c.says), std::string::npos)
            << refused.error().display();

        // Nothing is set between the two attempts, so a different outcome can only come from what
        // the manager dropped. In "master refused" the Sentinel password is still held, and
        // DatabasePassword is the kind asked for.
        const auto again = manager->get_kv_driver(r);
        ASSERT_FALSE(again);
        const auto* asked = std::get_if<storage::StorageError::NeedSecret>(&again.error().value);
        ASSERT_NE(asked, nullptr) << again.error().display();
        EXPECT_EQ(asked->kind, c.asked);
        EXPECT_FALSE(asked->lost);

        // Only the third case stops here: the Sentinel refuses the master's password and the
        // master needs that very one, so no single password opens the set.
        if (c.right.empty()) continue;
        // The secret that was not refused is still the one typed.
        manager->set_session_secret(r.id, c.asked, c.right);
        const auto opened = manager->get_kv_driver(r);
        EXPECT_TRUE(opened) << opened.error().display();
    }
}

TEST(Reprompt, ARefusalOfTheSentinelOrOfTheMasterAsksOnlyForItsOwnSecret) {
    VELMO_REQUIRE_SERVER(redis, test_servers::sentinel());
    VELMO_REQUIRE_SERVER(valkey, test_servers::valkey_sentinel());
    {
        SCOPED_TRACE("Redis");
        expect_only_the_refused_secret_asked(storage::DbKind::Redis, redis);
    }
    {
        SCOPED_TRACE("Valkey");
        expect_only_the_refused_secret_asked(storage::DbKind::Valkey, valkey);
    }
}

}  // namespace
}  // namespace velmo::ui::connect_flow
