#include <gtest/gtest.h>
#include <unistd.h>

#include <limits>

#include "db/redis/driver/redis_driver.h"
#include "servers/test_servers.h"
#include "test_support.h"

namespace velmo::db::redis::driver {
namespace {

using db::driver::DbError;
constexpr std::uint32_t kDb = 8;

class RedisKeyEdits : public ::testing::TestWithParam<Product> {
protected:
    void SetUp() override {
        VELMO_REQUIRE_SERVER(server, standalone_of(GetParam()));
        server_ = server;
        driver_ = open(std::nullopt, server.password);
        ASSERT_TRUE(driver_);
        prefix_ = std::string("e:") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ":";
        ASSERT_TRUE(driver_->run_pipeline(kDb, {{"EVAL",
            "for _,k in ipairs(redis.call('KEYS', ARGV[1])) do redis.call('DEL', k) end", "0",
            prefix_ + "*"}}));
    }
    std::shared_ptr<RedisDriver> open(const std::optional<std::string>& user,
                                      const std::string& password) {
        EndpointConfig c;
        c.host = server_.host;
        c.port = static_cast<std::uint16_t>(server_.port);
        c.user = user;
        c.password = password;
        c.database = kDb;
        auto opened = RedisDriver::connect(c);
        EXPECT_TRUE(opened) << opened.error().display();
        return opened ? *opened : nullptr;
    }
    std::string key(std::string_view name) const { return prefix_ + std::string(name); }
    std::optional<std::string> get(const std::string& k) {
        auto reply = driver_->run_pipeline(kDb, {{"GET", k}});
        if (!reply) return std::nullopt;
        if (const auto* bulk = std::get_if<RedisReply::Bulk>(&(*reply)[0].value)) return bulk->bytes;
        return std::nullopt;
    }

    test_servers::RedisServer server_;
    std::shared_ptr<RedisDriver> driver_;
    std::string prefix_;
};

TEST_P(RedisKeyEdits, EveryEditKindReachesTheServer) {
    std::vector<KeyEdit> edits{
        edit::SetString{key("s"), "v"},
        edit::Expire{key("s"), 100000},
        edit::HashSet{key("h"), "f", "1"},
        edit::ListPush{key("l"), "a", false},
        edit::ListPush{key("l"), "b", true},
        edit::ListSet{key("l"), 0, "B"},
        edit::SetAdd{key("set"), "m"},
        edit::ZSetAdd{key("z"), "m", 1.5},
        edit::StreamAdd{key("x"), "5-1", {{"f", "v"}}},
        edit::Rename{key("s"), key("s2"), false},
    };
    auto applied = driver_->apply_key_edits(kDb, edits);
    ASSERT_TRUE(applied) << applied.error().display();
    EXPECT_EQ(get(key("s2")), "v");
    EXPECT_EQ(driver_->list_page(kDb, key("l"), 0, 10).value_or(std::vector<std::string>{}),
              (std::vector<std::string>{"B", "a"}));
    auto z = driver_->zset_page(kDb, key("z"), 0, 10, false);
    ASSERT_TRUE(z);
    EXPECT_EQ((*z)[0].score, 1.5);
    EXPECT_TRUE(driver_->apply_key_edits(kDb, {}));
}

TEST_P(RedisKeyEdits, RenameOntoAnExistingKeyFailsByPosition) {
    ASSERT_TRUE(driver_->apply_key_edits(kDb, {edit::SetString{key("a"), "1"}, edit::SetString{key("b"), "2"}}));
    auto refused = driver_->apply_key_edits(
        kDb, {edit::SetString{key("c"), "3"}, edit::HashSet{key("a"), "f", "v"},
              edit::Rename{key("a"), key("b"), false}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(message(refused.error()).substr(0, 40), "Command 2 'HSET' failed: WRONGTYPE Opera");
    EXPECT_EQ(get(key("c")), "3");  // the transaction does not roll back

    auto no_overwrite = driver_->apply_key_edits(kDb, {edit::Rename{key("a"), key("b"), false}});
    ASSERT_FALSE(no_overwrite);
    EXPECT_EQ(message(no_overwrite.error()),
              "Command 1 'RENAMENX' failed: target key already exists; Redis transactions do not "
              "roll back, remaining commands took effect");
    EXPECT_TRUE(driver_->apply_key_edits(kDb, {edit::Rename{key("a"), key("b"), true}}));
    EXPECT_EQ(get(key("b")), "1");
}

TEST_P(RedisKeyEdits, CommandRefusedWhileQueuedSaysNothingRan) {
    // A wrong number of arguments is refused at queue time: the server discards the transaction.
    auto discarded = driver_->apply_key_edits(
        kDb, {edit::SetString{key("q"), "1"}, edit::StreamAdd{key("x"), "1-1", {}}});
    ASSERT_FALSE(discarded);
    const auto text = message(discarded.error());
    EXPECT_NE(text.find("no commands were executed"), std::string::npos) << text;
    EXPECT_NE(text.find("command 2 'XADD'"), std::string::npos) << text;
    EXPECT_EQ(get(key("q")), std::nullopt);
}

TEST_P(RedisKeyEdits, UserWithoutMultiRunsNothing) {
    const std::string user = "velmo-nomulti-" + std::to_string(::getpid());
    ASSERT_TRUE(driver_->run_pipeline(0, {{"ACL", "SETUSER", user, "on", ">pw", "~*", "+@all", "-multi"}}));
    auto limited = open(user, "pw");
    ASSERT_TRUE(limited);
    auto refused = limited->apply_key_edits(kDb, {edit::SetString{key("m"), "1"}});
    ASSERT_FALSE(refused);
    EXPECT_NE(message(refused.error()).find("no commands were executed"), std::string::npos)
        << message(refused.error());
    EXPECT_EQ(get(key("m")), std::nullopt);
    ASSERT_TRUE(driver_->run_pipeline(0, {{"ACL", "DELUSER", user}}));
}

TEST_P(RedisKeyEdits, ANewStringTakesItsExpiryInTheSameCommand) {
    auto created = driver_->create_key(kDb, key("s"), {edit::CreateString{key("s"), "v", 90000}});
    ASSERT_TRUE(created) << created.error().display();
    EXPECT_EQ(*created, CreateOutcome::Created);
    EXPECT_EQ(get(key("s")), "v");
    auto details = driver_->key_details(kDb, {key("s")});
    ASSERT_TRUE(details && (*details)[0]);
    ASSERT_TRUE((*details)[0]->expiry);
    EXPECT_GT(*(*details)[0]->expiry, 80000);

    // An expiry the server refuses fails the whole command: no key is left without its expiry.
    auto refused = driver_->create_key(
        kDb, key("t"),
        {edit::CreateString{key("t"), "v", std::numeric_limits<std::int64_t>::max()}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(get(key("t")), std::nullopt);

    // Outside create_key, SET NX on an existing key is a failure, never a silent overwrite.
    auto again =
        driver_->apply_key_edits(kDb, {edit::CreateString{key("s"), "other", std::nullopt}});
    ASSERT_FALSE(again);
    EXPECT_NE(message(again.error()).find("key already exists"), std::string::npos)
        << message(again.error());
    EXPECT_EQ(get(key("s")), "v");
}

TEST_P(RedisKeyEdits, CreatingAKeyThatExistsWritesNothing) {
    ASSERT_TRUE(driver_->apply_key_edits(
        kDb, {edit::ListPush{key("l"), "first", false}, edit::SetString{key("s"), "old"}}));
    struct Case {
        const char* name;
        std::string target;
        std::vector<KeyEdit> edits;
    };
    const std::vector<Case> cases{
        {"list append", key("l"), {edit::ListPush{key("l"), "second", false}}},
        {"string", key("s"), {edit::CreateString{key("s"), "new", std::nullopt}}},
        {"hash over a string", key("s"), {edit::HashSet{key("s"), "f", "v"}}},
        {"list with expiry",
         key("l"),
         {edit::ListPush{key("l"), "x", false}, edit::Expire{key("l"), 5000}}},
    };
    for (const auto& c : cases) {
        auto outcome = driver_->create_key(kDb, c.target, c.edits);
        ASSERT_TRUE(outcome) << c.name << ": " << outcome.error().display();
        EXPECT_EQ(*outcome, CreateOutcome::AlreadyExists) << c.name;
    }
    EXPECT_EQ(driver_->list_page(kDb, key("l"), 0, 10).value_or(std::vector<std::string>{}),
              (std::vector<std::string>{"first"}));
    EXPECT_EQ(get(key("s")), "old");
    auto details = driver_->key_details(kDb, {key("l")});
    ASSERT_TRUE(details && (*details)[0]);
    EXPECT_EQ((*details)[0]->expiry, std::nullopt);
    // The connection is not left watching: a later transaction on it goes through.
    ASSERT_TRUE(driver_->apply_key_edits(kDb, {edit::SetString{key("s"), "after"}}));
    EXPECT_EQ(get(key("s")), "after");

    // Edits of another key are refused before anything is sent.
    auto mixed = driver_->create_key(kDb, key("n"),
                                     {edit::SetAdd{key("n"), "m"}, edit::SetAdd{key("o"), "m"}});
    EXPECT_FALSE(mixed);
    EXPECT_EQ(driver_->key_details(kDb, {key("n")}).value()[0], std::nullopt);
}

TEST_P(RedisKeyEdits, EveryTypeIsCreatedWithItsFirstElement) {
    const std::vector<std::pair<std::string, std::vector<KeyEdit>>> cases{
        {key("h"), {edit::HashSet{key("h"), "f", ""}}},
        {key("l"), {edit::ListPush{key("l"), " ", false}}},
        {key("set"), {edit::SetAdd{key("set"), "m"}}},
        {key("z"), {edit::ZSetAdd{key("z"), "m", -std::numeric_limits<double>::infinity()}}},
        {key("x"), {edit::StreamAdd{key("x"), "*", {{"f", "v"}}}, edit::Expire{key("x"), 60000}}},
    };
    for (const auto& [target, edits] : cases) {
        auto outcome = driver_->create_key(kDb, target, edits);
        ASSERT_TRUE(outcome) << target << ": " << outcome.error().display();
        EXPECT_EQ(*outcome, CreateOutcome::Created) << target;
    }
    auto details = driver_->key_details(kDb, {key("h"), key("l"), key("set"), key("z"), key("x")});
    ASSERT_TRUE(details);
    const std::vector<KeyType::Kind> kinds{KeyType::Kind::Hash, KeyType::Kind::List,
                                           KeyType::Kind::Set, KeyType::Kind::ZSet,
                                           KeyType::Kind::Stream};
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        ASSERT_TRUE((*details)[i]) << i;
        EXPECT_EQ((*details)[i]->key_type.kind, kinds[i]) << i;
    }
    EXPECT_TRUE((*details)[4]->expiry);
}

INSTANTIATE_TEST_SUITE_P(Servers, RedisKeyEdits, ::testing::Values(Product::Redis, Product::Valkey), product_name);

}  // namespace
}  // namespace velmo::db::redis::driver
