/*
 * Checks how the manager reads, caches, moves and deletes secrets. A read goes to the manager's
 * cache, then to the store's current service, then to the legacy service, whose entry is moved
 * when found. Tests write entries straight into the store, call the manager and compare both
 * sides. Because a found secret is cached, the order of reads and store changes within a test
 * matters.
 */
#include "manager_fixture.h"
#include "storage/secrets.h"

namespace velmo::storage::testing {
namespace {

class ManagerSecrets : public ManagerTest {};

TEST_F(ManagerSecrets, LegacyEntryIsMovedOnFirstRead) {
    ASSERT_TRUE(store->write(kLegacyCredentialService, "a", "old"));
    EXPECT_EQ(*manager().stored_secret("a"), "old");
    // The read has a side effect: the secret is now under the current service and the legacy entry
    // is gone.
    EXPECT_EQ(*store->read(kCredentialService, "a"), "old");
    EXPECT_EQ(*store->read(kLegacyCredentialService, "a"), std::nullopt);
}

TEST_F(ManagerSecrets, FailedLegacyCopyIsReportedAndNothingIsCached) {
    ASSERT_TRUE(store->write(kLegacyCredentialService, "a", "old"));
    // Reads work, the copy's write does not: a store that fails only writes.
    struct WriteFails final : platform::CredentialStore {
        explicit WriteFails(platform::CredentialStore& s) : inner(s) {}
        std::expected<std::optional<std::string>, platform::CredentialStoreError> read(
            std::string_view service, std::string_view account) override {
            return inner.read(service, account);
        }
        std::expected<void, platform::CredentialStoreError> write(std::string_view,
                                                                  std::string_view,
                                                                  std::string_view) override {
            return std::unexpected(platform::CredentialStoreError{"read-only keyring"});
        }
        std::expected<void, platform::CredentialStoreError> remove(
            std::string_view service, std::string_view account) override {
            return inner.remove(service, account);
        }
        // Held by reference, so the wrapped store must outlive this one. Reads and removals pass
        // through to it, which leaves the write as the only step that can fail.
        platform::CredentialStore& inner;
    };
    ConnectionManagerServices services;
    services.credentials = std::make_shared<WriteFails>(*store);
    ConnectionManager failing(folder / "connections.json", services);
    // The current service has no entry, so the legacy one is found and has to be copied. The
    // failed copy is reported instead of the value being returned.
    const auto read = failing.stored_secret("a");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().display(), "Keyring operation failed: read-only keyring");
    // The legacy entry may be removed only after the copy has succeeded, or the only stored
    // password would be lost.
    EXPECT_EQ(*store->read(kLegacyCredentialService, "a"), "old");
}

TEST_F(ManagerSecrets, CacheServesRepeatedReadsAndMissesAreNotCached) {
    EXPECT_EQ(*manager().stored_secret("a"), std::nullopt);
    ASSERT_TRUE(store->write(kCredentialService, "a", "later"));
    EXPECT_EQ(*manager().stored_secret("a"), "later");  // a miss asked the store again
    store->fail_with("gone");
    EXPECT_EQ(*manager().stored_secret("a"), "later");  // cached: no store access
}

TEST_F(ManagerSecrets, StoreAndDelete) {
    ASSERT_TRUE(manager().store_secret("a:ssh", "pass"));
    EXPECT_EQ(*store->read(kCredentialService, "a:ssh"), "pass");
    // An older legacy entry is planted so that deleting has to clear both services. If one stayed
    // behind, the read below would bring it back.
    ASSERT_TRUE(store->write(kLegacyCredentialService, "a:ssh", "older"));
    ASSERT_TRUE(manager().delete_secret("a:ssh"));
    EXPECT_EQ(*store->read(kCredentialService, "a:ssh"), std::nullopt);
    EXPECT_EQ(*store->read(kLegacyCredentialService, "a:ssh"), std::nullopt);
    EXPECT_EQ(*manager().stored_secret("a:ssh"), std::nullopt);

    store->fail_with("locked");
    EXPECT_FALSE(manager().store_secret("b", "x"));
    store->fail_with(std::nullopt);
    EXPECT_EQ(*manager().stored_secret("b"), std::nullopt);  // a failed write caches nothing
}

TEST_F(ManagerSecrets, SecretByKindAndAskEachTime) {
    ASSERT_TRUE(store->write(kCredentialService, "a", "stored"));
    auto r = record("a", DbKind::Postgres);
    EXPECT_EQ(*manager().secret(r, SecretKind::DatabasePassword), "stored");
    EXPECT_EQ(*manager().secret(r, SecretKind::SshSecret), std::nullopt);  // no SSH settings

    r.ask_password = true;
    // A password is stored for this record and was returned a moment ago, but ask_password rules
    // it out. The caller gets NeedSecret and has to ask the user.
    const auto need = manager().secret(r, SecretKind::DatabasePassword);
    ASSERT_FALSE(need);
    ASSERT_TRUE(need.error().is<StorageError::NeedSecret>());
    EXPECT_EQ(need.error().display(), "Need secret: database password");

    manager().set_session_secret("a", SecretKind::DatabasePassword, "typed");
    EXPECT_EQ(*manager().secret(r, SecretKind::DatabasePassword), "typed");
    // Once the typed value is forgotten, the manager asks again and doesn't fall back to the
    // stored password.
    manager().forget_session_secret("a", SecretKind::DatabasePassword);
    EXPECT_FALSE(manager().secret(r, SecretKind::DatabasePassword));

    r.ssh = ssh();
    // An SSH agent holds the keys itself, so there is no secret to ask for, and ask_secret has no
    // effect.
    r.ssh->auth.method = SshAuth::Agent{};
    r.ssh->ask_secret = true;
    EXPECT_EQ(*manager().secret(r, SecretKind::SshSecret), std::nullopt);

    auto sentinel = record("r", DbKind::Redis);
    sentinel.redis.mode = RedisMode::Sentinel;
    // The sentinels use the data password, so there is no separate secret. The result is empty,
    // not NeedSecret, even though ask_password is set.
    sentinel.redis.sentinel_auth = SentinelAuth::SameAsData;
    sentinel.ask_password = true;
    EXPECT_EQ(*manager().secret(sentinel, SecretKind::SentinelPassword), std::nullopt);
}

TEST_F(ManagerSecrets, ChunkedSecretsThroughTheManager) {
    // A token of 5000 characters must come back whole through a manager that knows nothing of the
    // write. Deleting it has to find every entry the write made, so the store ends up empty.
    const std::string token(5000, 't');
    ASSERT_TRUE(manager().store_secret("a", token));
    auto fresh = make_manager();  // a new process: nothing cached
    EXPECT_EQ(*fresh->stored_secret("a"), token);
    ASSERT_TRUE(fresh->delete_secret("a"));
    EXPECT_EQ(store->size(), 0u);
}

}  // namespace
}  // namespace velmo::storage::testing
