/*
 * Sends edits of keys to a running Redis and a running Valkey server through the driver's
 * apply_key_edits, create_key and run_guarded_edits, then reads the keys back to see what was
 * really written. The fixture connects and wipes the test's own key prefix before each test; state
 * the edits must meet is set up with raw pipelines or earlier edits. Refusals are checked twice,
 * by the message or outcome returned and by what the server still holds. Where a test needs
 * another client or a restricted user, it opens a second connection to the same server.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <limits>
#include <set>

#include "db/redis/driver/redis_driver.h"
#include "servers/test_servers.h"
#include "support/redis_databases.h"
#include "test_support.h"

namespace velmo::db::redis::driver {
namespace {

using db::driver::DbError;
constexpr std::uint32_t kDb = velmo::test::redis_db::kDriverKeyEdits;

class RedisKeyEdits : public ::testing::TestWithParam<Product> {
  protected:
    void SetUp() override {
        VELMO_REQUIRE_SERVER(server, standalone_of(GetParam()));
        server_ = server;
        driver_ = open(std::nullopt, server.password);
        ASSERT_TRUE(driver_);
        // The test name ends in a slash and the parameter's suffix, so a prefix looks like
        // "e:SomeTest/suffix:" and two tests, or two products, never share keys. Test names hold
        // no glob characters, which lets the prefix serve as a KEYS pattern below.
        prefix_ = std::string("e:") +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ":";
        // The wipe comes at the start, so keys left by a run that stopped halfway cannot disturb
        // this one. The "0" tells EVAL that no key names follow, which makes the pattern ARGV[1].
        ASSERT_TRUE(driver_->run_pipeline(
            kDb,
            {{"EVAL", "for _,k in ipairs(redis.call('KEYS', ARGV[1])) do redis.call('DEL', k) end",
              "0", prefix_ + "*"}}));
    }
    // Returns null after recording a non-fatal failure, so a caller has to assert on the result
    // before using it. The user stays unset when none is given.
    std::shared_ptr<RedisDriver> open(const std::optional<std::string>& user,
                                      const std::string& password) {
        EndpointConfig c;
        c.host = server_.host;
        c.port = static_cast<std::uint16_t>(server_.port);
        c.user = user;
        c.password = password;
        c.database = kDb;
        auto opened = RedisDriver::connect(c);
        // The streamed part runs only when the check fails, so error() is not read from a result
        // that holds a connection.
        EXPECT_TRUE(opened) << opened.error().display();
        return opened ? *opened : nullptr;
    }
    std::string key(std::string_view name) const { return prefix_ + std::string(name); }
    // Nullopt stands for anything but a bulk string: a missing key, a key of another type, or a
    // pipeline that failed.
    std::optional<std::string> get(const std::string& k) {
        auto reply = driver_->run_pipeline(kDb, {{"GET", k}});
        if (!reply) return std::nullopt;
        if (const auto* bulk = std::get_if<RedisReply::Bulk>(&(*reply)[0].value))
            return bulk->bytes;
        return std::nullopt;
    }

    // Kept after SetUp because open() takes the host and port from it, and tests pass its password
    // to connect a second client.
    test_servers::RedisServer server_;
    std::shared_ptr<RedisDriver> driver_;
    std::string prefix_;
};

// The edits run in list order and build on each other. Pushing "a" at the tail and "b" at the head
// gives b, a; setting index 0 then gives B, a. The expiry needs the string to exist already, and
// the rename comes last because it takes "s" away.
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
    // An empty list of edits counts as success.
    EXPECT_TRUE(driver_->apply_key_edits(kDb, {}));
}

// Positions in messages count from 1. HSET meets a string at "a" and is command 2; the rename
// after it is refused too, since "b" exists, but the message starts with the earlier failure.
TEST_P(RedisKeyEdits, RenameOntoAnExistingKeyFailsByPosition) {
    ASSERT_TRUE(driver_->apply_key_edits(
        kDb, {edit::SetString{key("a"), "1"}, edit::SetString{key("b"), "2"}}));
    auto refused = driver_->apply_key_edits(
        kDb, {edit::SetString{key("c"), "3"}, edit::HashSet{key("a"), "f", "v"},
              edit::Rename{key("a"), key("b"), false}});
    ASSERT_FALSE(refused);
    // The first 40 characters end inside the server's own text, so the rest of its wording is not
    // pinned down.
    EXPECT_EQ(message(refused.error()).substr(0, 40), "Command 2 'HSET' failed: WRONGTYPE Opera");
    EXPECT_EQ(get(key("c")), "3");  // the transaction does not roll back

    // RENAMENX answers 0 rather than an error when the target exists; the driver has to turn that
    // into a failure.
    auto no_overwrite = driver_->apply_key_edits(kDb, {edit::Rename{key("a"), key("b"), false}});
    ASSERT_FALSE(no_overwrite);
    EXPECT_EQ(message(no_overwrite.error()),
              "Command 1 'RENAMENX' failed: target key already exists; Redis transactions do not "
              "roll back, remaining commands took effect");
    EXPECT_TRUE(driver_->apply_key_edits(kDb, {edit::Rename{key("a"), key("b"), true}}));
    // The "1" came from "a", which also shows that the refused HSET had left that string alone.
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
    // The SET was queued without complaint, yet it is dropped along with the refused XADD.
    EXPECT_EQ(get(key("q")), std::nullopt);
}

// The user may run every command but MULTI. If the edits went out regardless of that refusal, the
// SET would run on its own outside a transaction, so the key is read back through the unrestricted
// connection.
TEST_P(RedisKeyEdits, UserWithoutMultiRunsNothing) {
    // ACL users belong to the whole server, not to a database or key prefix, so the process ID
    // keeps parallel runs apart and the test deletes the user itself.
    const std::string user = "velmo-nomulti-" + std::to_string(::getpid());
    ASSERT_TRUE(
        driver_->run_pipeline(0, {{"ACL", "SETUSER", user, "on", ">pw", "~*", "+@all", "-multi"}}));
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
    // The details hold one slot per requested key, in the order asked; an empty slot means the key
    // does not exist.
    ASSERT_TRUE(details && (*details)[0]);
    ASSERT_TRUE((*details)[0]->expiry);
    // The time left shrinks as the test runs, so a lower bound is checked instead of the 90000
    // that was set.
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
    // On their own these commands would act differently: the pushes would succeed, the SET NX
    // would answer nil and the HSET would fail with WRONGTYPE. create_key has to report the same
    // outcome for all of them.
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
        // An existing key is a normal outcome, not an error, so the result holds a value here.
        ASSERT_TRUE(outcome) << c.name << ": " << outcome.error().display();
        EXPECT_EQ(*outcome, CreateOutcome::AlreadyExists) << c.name;
    }
    EXPECT_EQ(driver_->list_page(kDb, key("l"), 0, 10).value_or(std::vector<std::string>{}),
              (std::vector<std::string>{"first"}));
    EXPECT_EQ(get(key("s")), "old");
    auto details = driver_->key_details(kDb, {key("l")});
    ASSERT_TRUE(details && (*details)[0]);
    // The last case also carried an expiry for this list; none was set.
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
    // Several first elements are edge values that must survive as they are: an empty hash value, a
    // single space, and a score of minus infinity. The "*" lets the server choose the stream ID.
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
    // Listed in the same order as the keys passed to key_details, since the loop pairs them by
    // index.
    const std::vector<KeyType::Kind> kinds{KeyType::Kind::Hash, KeyType::Kind::List,
                                           KeyType::Kind::Set, KeyType::Kind::ZSet,
                                           KeyType::Kind::Stream};
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        ASSERT_TRUE((*details)[i]) << i;
        EXPECT_EQ((*details)[i]->key_type.kind, kinds[i]) << i;
    }
    // Index 4 is the stream, the one case created with an expiry.
    EXPECT_TRUE((*details)[4]->expiry);
}

// A second connection, as another client would write between the editor's load and its commit.
std::vector<std::string> list_of(RedisDriver& driver, const std::string& k) {
    // A failed read becomes an empty list, which still fails the comparisons below because they
    // expect elements.
    return driver.list_page(kDb, k, 0, 100).value_or(std::vector<std::string>{});
}

TEST_P(RedisKeyEdits, AGuardedCommitIsRefusedWhenAnotherClientChangedTheKey) {
    const auto l = key("l");
    ASSERT_TRUE(driver_->run_pipeline(kDb, {{"RPUSH", l, "a", "b", "c"}}));
    // The editor loaded a, b, c and deletes position 1 ("b") and changes position 2 ("c").
    const std::string marker = "__velmo_deleted_1__";
    // Lists remove by value, not by position, so the doomed element is first overwritten with a
    // marker: a,b,c becomes a,b,C, then a,marker,C, then a,C. The removal must come last, as it
    // shifts the positions after it.
    const std::vector<KeyEdit> edits{edit::ListSet{l, 2, "C"}, edit::ListSet{l, 1, marker},
                                     edit::ListRemove{l, 0, marker}};
    // Each entry pairs a read command with the answer seen at load time; integers are written as
    // text. The reads cover the type, both touched positions and the length.
    const EditGuard guard{l,
                          {{{"TYPE", l}, "list"},
                           {{"LINDEX", l, "2"}, "c"},
                           {{"LINDEX", l, "1"}, "b"},
                           {{"LLEN", l}, "3"}}};
    auto other = open(std::nullopt, server_.password);
    ASSERT_TRUE(other);
    // The push at the head shifts everything by one: position 2 now holds "b" and the length is 4,
    // so writing by the old positions would hit the wrong elements.
    ASSERT_TRUE(other->run_pipeline(kDb, {{"LPUSH", l, "z"}}));
    auto refused = driver_->run_guarded_edits(kDb, edits, guard);
    ASSERT_FALSE(refused.outcome);
    EXPECT_TRUE(refused.key_changed);
    EXPECT_TRUE(refused.ran.empty());
    EXPECT_EQ(refused.outcome.error().display(),
              "Query failed: " + std::string(kKeyChangedMessage));
    EXPECT_EQ(list_of(*driver_, l), (std::vector<std::string>{"z", "a", "b", "c"}));
    // The connection is usable and carries no WATCH: an unguarded write afterwards goes through.
    ASSERT_TRUE(driver_->apply_key_edits(kDb, {edit::ListPush{l, "t", false}}));
    // The same length but another element at a position: refused as well.
    ASSERT_TRUE(other->run_pipeline(kDb, {{"DEL", l}, {"RPUSH", l, "a", "x", "c"}}));
    EXPECT_TRUE(driver_->run_guarded_edits(kDb, edits, guard).key_changed);
    // Unchanged since the load: the commit runs whole.
    ASSERT_TRUE(other->run_pipeline(kDb, {{"DEL", l}, {"RPUSH", l, "a", "b", "c"}}));
    auto done = driver_->run_guarded_edits(kDb, edits, guard);
    ASSERT_TRUE(done.outcome) << done.outcome.error().display();
    // These are indexes into the edits, counted from 0, unlike the positions in messages.
    EXPECT_EQ(done.ran, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(list_of(*driver_, l), (std::vector<std::string>{"a", "C"}));
}

TEST_P(RedisKeyEdits, AGuardCompareScoresAsNumbersAndMissingAsNil) {
    const auto z = key("z");
    ASSERT_TRUE(driver_->run_pipeline(kDb, {{"ZADD", z, "2.5", "m", "1e21", "big"}}));
    // The third field asks for a comparison as numbers, so 1e21 matches however the server spells
    // it. A nullopt answer expects nil, here for a member that does not exist.
    const EditGuard guard{z,
                          {{{"TYPE", z}, "zset"},
                           {{"ZSCORE", z, "m"}, "2.5", true},
                           {{"ZSCORE", z, "big"}, "1000000000000000000000", true},
                           {{"ZSCORE", z, "gone"}, std::nullopt}}};
    auto done = driver_->run_guarded_edits(kDb, {edit::ZSetAdd{z, "m", 3}}, guard);
    ASSERT_TRUE(done.outcome) << done.outcome.error().display();
    // A key deleted meanwhile has TYPE none: refused, and nothing is recreated.
    ASSERT_TRUE(driver_->run_pipeline(kDb, {{"DEL", z}}));
    EXPECT_TRUE(driver_->run_guarded_edits(kDb, {edit::ZSetAdd{z, "m", 3}}, guard).key_changed);
    // ZADD creates a missing key, so a count of 0 shows that the edit did not take effect.
    auto exists = driver_->run_pipeline(kDb, {{"EXISTS", z}});
    ASSERT_TRUE(exists);
    EXPECT_EQ(std::get<RedisReply::Integer>((*exists)[0].value).value, 0);
}

TEST_P(RedisKeyEdits, AnErrorInsideExecNamesTheCommandsThatRan) {
    const auto h = key("h");
    // Field "n" keeps the hash alive once "a" is deleted. Without it the key would vanish, and
    // LSET would fail for a missing key instead of with WRONGTYPE.
    ASSERT_TRUE(driver_->run_pipeline(kDb, {{"HSET", h, "a", "1", "n", "x"}}));
    // HINCRBY is not an edit; an LSET on a hash fails inside EXEC with WRONGTYPE.
    const std::vector<KeyEdit> edits{edit::HashDelete{h, "a"}, edit::ListSet{h, 0, "v"},
                                     edit::HashSet{h, "b", "2"}};
    auto run = driver_->run_guarded_edits(kDb, edits, EditGuard{h, {{{"TYPE", h}, "hash"}}});
    ASSERT_FALSE(run.outcome);
    EXPECT_FALSE(run.key_changed);
    // The edit after the failed one still ran, so index 2 is listed and only index 1 is absent.
    EXPECT_EQ(run.ran, (std::vector<std::size_t>{0, 2}));
    EXPECT_NE(run.outcome.error().display().find("Command 2 'LSET' failed: WRONGTYPE"),
              std::string::npos);
    auto fields = driver_->hash_page(kDb, h, 0, std::nullopt, 100);
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->entries.size(), 2u);  // n and b; a is gone
}

TEST_P(RedisKeyEdits, HashAndSetPagesFilterByPattern) {
    const auto h = key("h");
    const auto s = key("s");
    ASSERT_TRUE(driver_->run_pipeline(kDb, {{"HSET", h, "user:1", "a", "user:2", "b", "other", "c"},
                                            {"SADD", s, "user:1", "x"}}));
    // A scan may return the same field more than once, hence a set.
    std::set<std::string> fields;
    std::uint64_t cursor = 0;
    // A page can be empty while the cursor is not yet 0, so only the cursor ends the loop.
    do {
        auto page = driver_->hash_page(kDb, h, cursor, std::string("user:*"), 500);
        ASSERT_TRUE(page) << page.error().display();
        for (const auto& [f, v] : page->entries) fields.insert(f);
        cursor = page->cursor;
    } while (cursor != 0);
    EXPECT_EQ(fields, (std::set<std::string>{"user:1", "user:2"}));
    auto members = driver_->set_page(kDb, s, 0, std::string("*ser*"), 500);
    ASSERT_TRUE(members);
    EXPECT_EQ(members->members, (std::vector<std::string>{"user:1"}));
}

TEST_P(RedisKeyEdits, BinaryValuesGoBackAsTheyCame) {
    // The lengths are explicit because each literal contains a zero byte, at which a plain string
    // conversion would stop; the field would come out empty.
    const auto h = key(std::string("bin\xff\x00", 5));
    const std::string field("\x00\r\n\xc2\x85", 5);
    const std::string value("\xff\xfe\x00 \"'\\", 7);
    // A guard can also expect a key that does not exist yet: its type is "none" and the field
    // reads as nil.
    auto run = driver_->run_guarded_edits(
        kDb, {edit::HashSet{h, field, value}},
        EditGuard{h, {{{"TYPE", h}, "none"}, {{"HGET", h, field}, std::nullopt}}});
    ASSERT_TRUE(run.outcome) << run.outcome.error().display();
    auto page = driver_->hash_page(kDb, h, 0, std::nullopt, 10);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->entries.size(), 1u);
    EXPECT_EQ(page->entries[0], (std::pair<std::string, std::string>{field, value}));
}

// Runs every test above once per product; product_name supplies the suffix that ends up in the key
// prefix.
INSTANTIATE_TEST_SUITE_P(Servers, RedisKeyEdits, ::testing::Values(Product::Redis, Product::Valkey),
                         product_name);

}  // namespace
}  // namespace velmo::db::redis::driver
