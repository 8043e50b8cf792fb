/*
 * Covers the two typed ways into the manager, get_kv_driver for Redis and Valkey and
 * get_mongo_driver for MongoDB. Both turn away records of other kinds, cache by connection id and,
 * like get_driver, forget a typed password that the server refused. The key-value tests
 * concentrate on which of two passwords an error message blames, the MongoDB tests on the cache
 * shared with get_driver. Handles are compared by ownership, since the fixture's key-value and
 * MongoDB handles hold null pointers.
 */
#include "storage/kv_and_mongo_access.h"

#include "manager_fixture.h"
#include "storage/secrets.h"

namespace velmo::storage::testing {
namespace {

using db::driver::DbError;

class KvAndMongo : public ManagerTest {};

TEST_F(KvAndMongo, KvRefusesOtherKinds) {
    struct Case {
        DbKind kind;
        std::string text;
    };
    for (const auto& c : {Case{DbKind::Postgres, "PostgreSQL is not a key-value database"},
                          Case{DbKind::CockroachDb, "CockroachDB is not a key-value database"}}) {
        const auto refused = manager().get_kv_driver(record("x", c.kind));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().display(), c.text);
    }
    EXPECT_EQ(engine_opens, 0);
}

TEST_F(KvAndMongo, RedisAndValkeyAreCached) {
    for (const auto kind : {DbKind::Redis, DbKind::Valkey}) {
        // The kind's name serves as the id, so Redis and Valkey get separate cache entries and the
        // total is one open for each.
        const auto r = record(std::string(json_name(kind)), kind);
        const auto first = manager().get_kv_driver(r);
        ASSERT_TRUE(first) << first.error().display();
        const auto second = manager().get_kv_driver(r);
        ASSERT_TRUE(second);
        EXPECT_TRUE(same_object(*first, *second));
    }
    EXPECT_EQ(engine_opens, 2);
}

// Each refusal forgets only the secret it names; the other stays as typed.
TEST_F(KvAndMongo, SentinelForgetsOnlyTheRefusedPassword) {
    const std::string sentinel_refused =
        "Cannot reach any Sentinel (last tried 127.0.0.1:26379): Sentinel authentication failed: "
        "incorrect Sentinel username or password";
    const std::string master_refused = "Authentication failed: incorrect username or password";
    struct Case {
        SentinelAuth auth;
        std::string error;
        std::optional<SecretKind> forgotten;
    };
    // With Separate, the wording decides which password is dropped. With SameAsData the data
    // password is also the one sent to Sentinel, so a Sentinel refusal drops that. With None no
    // password went to Sentinel, so its refusal blames neither.
    for (const auto& c :
         {Case{SentinelAuth::Separate, sentinel_refused, SecretKind::SentinelPassword},
          Case{SentinelAuth::Separate, master_refused, SecretKind::DatabasePassword},
          Case{SentinelAuth::SameAsData, sentinel_refused, SecretKind::DatabasePassword},
          Case{SentinelAuth::None, sentinel_refused, std::nullopt}}) {
        SCOPED_TRACE(c.error);
        auto r = record("s", DbKind::Redis);
        r.redis.mode = RedisMode::Sentinel;
        r.redis.sentinel_auth = c.auth;
        r.redis.master_name = "mymaster";
        r.ask_password = true;
        manager().set_session_secret("s", SecretKind::DatabasePassword, "a");
        manager().set_session_secret("s", SecretKind::SentinelPassword, "b");
        engine_error = DbError::connection(c.error);
        const auto failed = manager().get_kv_driver(r);
        ASSERT_FALSE(failed);
        EXPECT_TRUE(failed.error().is<StorageError::Database>()) << failed.error().display();
        for (const auto kind : {SecretKind::DatabasePassword, SecretKind::SentinelPassword}) {
            // A record without a separate Sentinel password has no such secret to look up, so that
            // kind is skipped.
            if (!secret_applies(r, kind)) continue;
            const auto kept = manager().secret(r, kind);
            // An empty optional is unequal to every kind, so the None case expects the remaining
            // secret to be kept.
            EXPECT_EQ(kept.has_value(), kind != c.forgotten) << static_cast<int>(kind);
        }
    }
}

TEST_F(KvAndMongo, AuthTextLaterInTheMessageForgetsNothing) {
    auto r = record("s", DbKind::Redis);
    r.ask_password = true;
    manager().set_session_secret("s", SecretKind::DatabasePassword, "a");
    // The same sentence at the start of a message drops the password in the Sentinel test above.
    // Here "node 1: " comes before it, so the typed password must survive.
    engine_error =
        DbError::connection("node 1: Authentication failed: incorrect username or password");
    ASSERT_FALSE(manager().get_kv_driver(r));
    EXPECT_EQ(*manager().secret(r, SecretKind::DatabasePassword), "a");
}

TEST_F(KvAndMongo, MongoDriverIsCachedAndSharedWithTheSqlSide) {
    const auto r = record("m", DbKind::MongoDb);
    const auto mongo = manager().get_mongo_driver(r);
    ASSERT_TRUE(mongo) << mongo.error().display();
    auto changed = r;
    changed.host = "  ";  // invalid now: a cache hit never validates
    const auto again = manager().get_mongo_driver(changed);
    ASSERT_TRUE(again);
    EXPECT_TRUE(same_object(*mongo, *again));
    const auto driver = manager().get_driver(changed);
    ASSERT_TRUE(driver);
    // The two handles have different types but share one owner, which same_object can compare. All
    // three calls together cost a single open.
    EXPECT_TRUE(same_object(*mongo, *driver));
    EXPECT_EQ(engine_opens, 1);
}

TEST_F(KvAndMongo, MongoRefusesOtherKindsByName) {
    auto r = record("x", DbKind::Sqlite);
    // The refusal is worded with the record's name, not its id, so the name is set to something
    // different.
    r.name = "Prod";
    const auto refused = manager().get_mongo_driver(r);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "Prod is not a MongoDB connection");
}

TEST_F(KvAndMongo, MongoEntryMissingAfterOpenIsReported) {
    // A MongoDB record whose id already has a driver in the shared cache from another kind.
    ASSERT_TRUE(manager().get_driver(record("m", DbKind::Sqlite)));
    const auto missing = manager().get_mongo_driver(record("m", DbKind::MongoDb));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "MongoDB connection has been disconnected");
}

}  // namespace
}  // namespace velmo::storage::testing
