/*
 * Tests RedisDriver on a server it addresses directly, for Redis and Valkey: sign-in, scans, key
 * details, value pages, dump and restore, server information, node addresses and use from several
 * threads. The fixture connects before each test, derives a key prefix from the test's name and
 * deletes the keys under that prefix before and after it. Tests therefore name their keys through
 * key(), and seed them mostly through run(), which fails on a refused command. The readers
 * reply_lines and reply_score are tested on hand-made input without a server.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>
#include <thread>

#include "db/redis/driver/redis_driver.h"
#include "db/redis/driver/reply_read.h"
#include "servers/test_servers.h"
#include "support/redis_databases.h"
#include "test_support.h"

namespace velmo::db::redis::driver {
namespace {

using db::driver::DbError;

// Every test works in its own database with its own keys, so runs do not meet.
constexpr std::uint32_t kDb = velmo::test::redis_db::kDriverStandalone;

// Goes to this file's own database; tests that need database 0 call standalone_endpoint
// themselves.
EndpointConfig standalone(const test_servers::RedisServer& s) {
    return standalone_endpoint(s, kDb);
}

class RedisStandalone : public ::testing::TestWithParam<Product> {
  protected:
    void SetUp() override {
        VELMO_REQUIRE_SERVER(server, standalone_of(GetParam()));
        server_ = server;
        auto opened = RedisDriver::connect(standalone(server));
        ASSERT_TRUE(opened) << opened.error().display();
        driver_ = *opened;
        // For a parameterized test the name includes the parameter's suffix, so the two products
        // get different prefixes as well. The prefix goes unescaped into scan patterns, which
        // works because test names hold no pattern characters.
        prefix_ = std::string("t:") +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ":";
        // Cleaning here too removes what a run that ended before its TearDown left behind.
        clean();
    }
    // GoogleTest calls TearDown even after a fatal failure in SetUp, when driver_ may still be
    // null; clean() would dereference it.
    void TearDown() override {
        if (driver_) clean();
    }
    // Collects the names over the whole scan and deletes them afterwards. SCAN may return a key
    // twice; the second DEL then answers 0, which is no failure. The cursor has to be replaced by
    // page->next in each round, or the loop would read the same page for ever.
    void clean() {
        std::vector<std::string> keys;
        ScanCursor cursor;
        while (!cursor.done()) {
            auto page = driver_->scan_keys(kDb, cursor, prefix_ + "*", std::nullopt, 1000);
            ASSERT_TRUE(page) << page.error().display();
            keys.insert(keys.end(), page->keys.begin(), page->keys.end());
            cursor = page->next;
        }
        for (const auto& key : keys) ASSERT_TRUE(driver_->run_pipeline(kDb, {{"DEL", key}}));
    }
    // run_pipeline succeeds as a whole even when the server refuses one of the commands, so each
    // reply is checked for an error. The ASSERTs leave only this function: the test is marked as
    // failed, but its body goes on.
    void run(const std::vector<CommandWords>& commands) {
        auto replies = driver_->run_pipeline(kDb, commands);
        ASSERT_TRUE(replies) << replies.error().display();
        for (const auto& r : *replies) {
            ASSERT_FALSE(std::holds_alternative<RedisReply::Error>(r.value))
                << std::get<RedisReply::Error>(r.value).text;
        }
    }
    std::string key(std::string_view name) const { return prefix_ + std::string(name); }
    // A driver signed in as `user`, who may run every command but the `refused` ones.
    std::shared_ptr<RedisDriver> signed_in_without(const std::string& user, const char* refused) {
        // The order of the rules matters, because the server applies them from left to right: with
        // `refused` before "+@all" the command would be allowed again. For the same reason a test
        // can call this repeatedly with one user, as "+@all" first gives back what the previous
        // call took away.
        EXPECT_TRUE(driver_->acl_set_user(user, true, {"on", ">pw", "~*", "+@all", refused}));
        auto endpoint = standalone(server_);
        endpoint.user = user;
        endpoint.password = "pw";
        auto limited = RedisDriver::connect(endpoint);
        EXPECT_TRUE(limited) << limited.error().display();
        return limited ? *limited : nullptr;
    }

    // Kept so that tests can open further connections to the same server under other users, ports
    // or databases.
    test_servers::RedisServer server_;
    std::shared_ptr<RedisDriver> driver_;
    std::string prefix_;
};

TEST_P(RedisStandalone, SignInFailuresAreTold) {
    // A wrong password, and none at all to a server that requires one, in database 0 (where no
    // SELECT follows the sign-in) and in another database.
    for (const auto& password : {std::optional<std::string>("not-the-password"),
                                 std::optional<std::string>(""), std::optional<std::string>()}) {
        for (const std::uint32_t db : {0u, kDb}) {
            // Three passwords in two databases make six attempts, and each must end in the same
            // message as a connection error, whichever step of connecting was refused.
            auto wrong = standalone_endpoint(server_, db);
            wrong.password = password;
            auto refused = RedisDriver::connect(wrong);
            ASSERT_FALSE(refused) << password.value_or("(none)") << " " << db;
            EXPECT_TRUE(refused.error().is_connection()) << refused.error().display();
            EXPECT_EQ(message(refused.error()),
                      "Authentication failed: incorrect username or password");
        }
    }

    auto acl = standalone(server_);
    acl.user = server_.acl_user;
    acl.password = server_.acl_password;
    auto signed_in = RedisDriver::connect(acl);
    ASSERT_TRUE(signed_in) << signed_in.error().display();
    // Asks the server whom it takes the connection for, which proves that the ACL user was signed
    // in and not the default one.
    EXPECT_EQ((*signed_in)->acl_whoami().value_or(""), server_.acl_user);

    auto closed = standalone(server_);
    closed.port = 1;
    auto unreachable = RedisDriver::connect(closed);
    ASSERT_FALSE(unreachable);
    EXPECT_TRUE(unreachable.error().is_connection());
}

TEST_P(RedisStandalone, DatabaseTheServerLacksIsRefused) {
    auto config = standalone(server_);
    // Far above the databases the test servers are taken to have. The connect itself must fail,
    // not the first command that comes later.
    config.database = 4000;
    auto refused = RedisDriver::connect(config);
    ASSERT_FALSE(refused);
    EXPECT_NE(message(refused.error()).find("DB index is out of range"), std::string::npos)
        << message(refused.error());
}

// A new connection is in database 0 already: a user who may not SELECT works there, and only a
// change of database sends SELECT.
TEST_P(RedisStandalone, SelectOnlyWhenTheDatabaseChanges) {
    // The product's number in the name keeps the Redis and Valkey runs from using the same user.
    const std::string user = "noselect_" + std::to_string(static_cast<int>(GetParam()));
    ASSERT_TRUE(driver_->acl_set_user(user, true, {"on", ">pw", "~*", "+@all", "-select"}));
    auto endpoint = standalone_endpoint(server_, 0);
    endpoint.user = user;
    endpoint.password = "pw";
    auto limited = RedisDriver::connect(endpoint);
    ASSERT_TRUE(limited) << limited.error().display();
    // This can only succeed if no SELECT was sent, since the user is refused that command.
    auto echoed = (*limited)->run_pipeline(0, {{"ECHO", "in 0"}});
    ASSERT_TRUE(echoed) << echoed.error().display();
    EXPECT_EQ(reply_text(echoed->at(0)).value_or(""), "in 0");
    EXPECT_EQ((*limited)->acl_whoami().value_or(""), user);
    // Moving from database 0 to kDb needs a SELECT, which is refused. The failure belongs to the
    // whole call and not to the reply of the ECHO, because the commands must not run in the wrong
    // database.
    auto elsewhere = (*limited)->run_pipeline(kDb, {{"ECHO", "elsewhere"}});
    ASSERT_FALSE(elsewhere);
    EXPECT_TRUE(message(elsewhere.error()).starts_with("NOPERM")) << elsewhere.error().display();
    ASSERT_TRUE(driver_->acl_delete_user(user));
}

TEST_P(RedisStandalone, ScanWalksEveryKeyWithPatternAndType) {
    std::vector<CommandWords> writes;
    for (int i = 0; i < 250; ++i) writes.push_back({"SET", key("s" + std::to_string(i)), "v"});
    // The list matches the name pattern too, so only the type filter can keep it out of the
    // result.
    writes.push_back({"RPUSH", key("list"), "a"});
    run(writes);
    std::set<std::string> seen;
    ScanCursor cursor;
    int steps = 0;
    while (!cursor.done()) {
        auto page =
            driver_->scan_keys(kDb, cursor, prefix_ + "*", KeyType::from_name("string"), 50);
        ASSERT_TRUE(page) << page.error().display();
        // A set, because SCAN may return the same key more than once; the final count of 250 is
        // one of distinct names.
        seen.insert(page->keys.begin(), page->keys.end());
        cursor = page->next;
        // Turns a cursor that never finishes into a failure instead of an endless loop.
        ASSERT_LT(++steps, 1000);
    }
    EXPECT_EQ(seen.size(), 250u);
    EXPECT_FALSE(seen.contains(key("list")));
}

TEST_P(RedisStandalone, DetailsOfEveryKeyType) {
    run({{"SET", key("str"), "hello"},
         {"PEXPIRE", key("str"), "100000"},
         {"RPUSH", key("list"), "a", "b", "c"},
         {"SADD", key("set"), "x", "y"},
         {"ZADD", key("zset"), "1", "m"},
         {"HSET", key("hash"), "f", "v"},
         {"XADD", key("stream"), "*", "f", "v"}});
    run({{"SET", key("eleven"), "hello world"},
         {"HSET", key("hash3"), "a", "1", "b", "2", "c", "3"}});
    // Positions matter below: 0 to 5 are the six types, 6 is a missing key, 7 and 9 are the same
    // string and 8 is the hash with three fields. The answer must have one entry per requested
    // key, in the same order.
    auto details = driver_->key_details(
        kDb, {key("str"), key("list"), key("set"), key("zset"), key("hash"), key("stream"),
              key("gone"), key("eleven"), key("hash3"), key("eleven")});
    ASSERT_TRUE(details) << details.error().display();
    ASSERT_EQ(details->size(), 10u);
    // Length is counted in the type's own unit: bytes for a string, so "hello" gives 5, and
    // elements, members, fields or entries for the others.
    const std::vector<std::pair<std::string, std::uint64_t>> expected{
        {"string", 5}, {"list", 3}, {"set", 2}, {"zset", 1}, {"hash", 1}, {"stream", 1}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& d = (*details)[i];
        ASSERT_TRUE(d) << i;
        EXPECT_EQ(d->key_type.server_name(), expected[i].first);
        EXPECT_EQ(d->length, expected[i].second) << expected[i].first;
        EXPECT_TRUE(d->memory.has_value());
        EXPECT_TRUE(d->encoding.has_value());
    }
    // The key was given 100000 ms, so what remains must be above 0 and at most 100000. A value in
    // seconds would also pass these bounds, but a missing or negative one would not.
    ASSERT_TRUE((*details)[0]->expiry);
    EXPECT_GT(*(*details)[0]->expiry, 0);
    EXPECT_LE(*(*details)[0]->expiry, 100000);
    // A key that never expires has an empty expiry, not the negative number that PTTL answers for
    // it.
    EXPECT_FALSE((*details)[1]->expiry);
    // A missing key keeps its place as an empty entry, so the entries after it still line up with
    // the request.
    EXPECT_FALSE((*details)[6]);
    EXPECT_EQ((*details)[7]->length, 11u);
    EXPECT_EQ((*details)[8]->length, 3u);
    // The same key asked twice gets two equal entries.
    EXPECT_EQ((*details)[7], (*details)[9]);

    EXPECT_TRUE(driver_->key_details(kDb, {}).value().empty());
    // When no key exists the result is still a success with two empty entries, unlike the empty
    // request above, which gives an empty list.
    auto only_missing = driver_->key_details(kDb, {key("gone"), key("gone too")});
    ASSERT_TRUE(only_missing) << only_missing.error().display();
    EXPECT_EQ(*only_missing, (std::vector<std::optional<KeyDetails>>{std::nullopt, std::nullopt}));
}

// A user the server refuses some commands: a refused measurement is left out, a refused type
// or expiry fails the call.
TEST_P(RedisStandalone, DetailsUnderAclsThatRefuseCommands) {
    run({{"SET", key("k"), "value"}});
    // `fails` says that the whole call must fail; otherwise the two other flags say which
    // measurement is still present. With "-memory", for example, the call succeeds, memory is
    // empty and encoding is there.
    struct Case {
        const char* refused;
        bool fails;
        bool memory;
        bool encoding;
    };
    const std::string user = "details_" + std::to_string(static_cast<int>(GetParam()));
    for (const auto& c : {Case{"-memory", false, false, true}, Case{"-object", false, true, false},
                          Case{"-type", true, false, false}, Case{"-pttl", true, false, false}}) {
        auto limited = signed_in_without(user, c.refused);
        ASSERT_TRUE(limited);
        auto details = limited->key_details(kDb, {key("k")});
        if (c.fails) {
            ASSERT_FALSE(details) << c.refused;
            // The failure is one of the query and not of the connection: the user is signed in,
            // only a command was refused.
            EXPECT_TRUE(details.error().as<DbError::Query>()) << details.error().display();
            continue;
        }
        ASSERT_TRUE(details) << c.refused << ": " << details.error().display();
        ASSERT_TRUE((*details)[0]) << c.refused;
        // The length of "value" must still be 5, so the refusal of one measurement does not spoil
        // its neighbours.
        EXPECT_EQ((*details)[0]->length, 5u) << c.refused;
        EXPECT_EQ((*details)[0]->memory.has_value(), c.memory) << c.refused;
        EXPECT_EQ((*details)[0]->encoding.has_value(), c.encoding) << c.refused;
    }
    ASSERT_TRUE(driver_->acl_delete_user(user));
}

// A backup that cannot read a key's value or expiry fails instead of leaving the key out or
// copying it without its expiry.
TEST_P(RedisStandalone, DumpUnderAclsThatRefuseCommands) {
    run({{"SET", key("k"), "value"}, {"PEXPIRE", key("k"), "500000"}});
    const std::string user = "dump_" + std::to_string(static_cast<int>(GetParam()));
    for (const char* refused : {"-pttl", "-dump"}) {
        auto limited = signed_in_without(user, refused);
        ASSERT_TRUE(limited);
        // Despite its name the method takes a list of keys. A refused command fails the whole
        // call, so a caller cannot mistake a partial result for a full one.
        auto dumps = limited->dump_key(kDb, {key("k")});
        ASSERT_FALSE(dumps) << refused;
        EXPECT_TRUE(message(dumps.error()).starts_with("NOPERM")) << dumps.error().display();
    }
    ASSERT_TRUE(driver_->acl_delete_user(user));
}

TEST_P(RedisStandalone, ValuePages) {
    // The length is given because the text holds a zero byte, at which a plain literal would end
    // after "ab". Counting that byte, the value has 7 bytes.
    run({{"SET", key("str"), std::string("ab\0cdef", 7)},
         {"RPUSH", key("list"), "a", "b", "c", "d"},
         {"ZADD", key("zset"), "1", "one", "2.5", "two", "+inf", "top"},
         {"HSET", key("hash"), "f1", "v1", "f2", "v2"},
         {"SADD", key("set"), "m1", "m2"},
         {"XADD", key("stream"), "1-1", "f", "v"},
         {"XADD", key("stream"), "2-1", "g", "w"}});
    // A limit of 4 returns a, b, the zero byte and c, while length still reports the full 7, which
    // lets the caller see that the value was cut.
    auto str = driver_->string_value(kDb, key("str"), 4);
    ASSERT_TRUE(str) << str.error().display();
    EXPECT_EQ(str->bytes, std::string("ab\0c", 4));
    EXPECT_EQ(str->length, 7u);
    auto missing = driver_->string_value(kDb, key("nothing"), 4);
    ASSERT_FALSE(missing);
    EXPECT_EQ(message(missing.error()), "Key does not exist");
    // A wrong type gets a message that names both types, separate from the one for a missing key,
    // so the two cases can be told apart.
    auto wrong = driver_->string_value(kDb, key("list"), 4);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(message(wrong.error()), "Key type is 'list', expected 'string'");

    // Start 1 and count 2 select positions 1 and 2, that is "b" and "c". value_or turns a failed
    // call into an empty list, which then shows up as a mismatch.
    EXPECT_EQ(driver_->list_page(kDb, key("list"), 1, 2).value_or(std::vector<std::string>{}),
              (std::vector<std::string>{"b", "c"}));
    // A count that runs past the end still returns data (the stop stays inside the signed range).
    EXPECT_EQ(driver_->list_page(kDb, key("list"), 2, ~std::uint64_t{0})
                  .value_or(std::vector<std::string>{}),
              (std::vector<std::string>{"c", "d"}));
    // The last argument asks for the highest score first, so the order is infinity, 2.5 and 1. The
    // largest possible count must not overflow when the end of the range is worked out.
    auto zset = driver_->zset_page(kDb, key("zset"), 0, ~std::uint64_t{0}, true);
    ASSERT_TRUE(zset) << zset.error().display();
    ASSERT_EQ(zset->size(), 3u);
    EXPECT_EQ((*zset)[0].member, "top");
    EXPECT_TRUE(std::isinf((*zset)[0].score));
    EXPECT_EQ((*zset)[1].score, 2.5);

    // Cursor 0 both starts a walk and marks its end, which is why the loop tests it after the
    // first page.
    std::uint64_t cursor = 0;
    std::vector<std::pair<std::string, std::string>> fields;
    do {
        auto page = driver_->hash_page(kDb, key("hash"), cursor, std::nullopt, 10);
        ASSERT_TRUE(page) << page.error().display();
        fields.insert(fields.end(), page->entries.begin(), page->entries.end());
        cursor = page->cursor;
    } while (cursor != 0);
    // The server promises no order for hash fields, so they are sorted before the comparison.
    std::sort(fields.begin(), fields.end());
    EXPECT_EQ(fields,
              (std::vector<std::pair<std::string, std::string>>{{"f1", "v1"}, {"f2", "v2"}}));
    auto set = driver_->set_page(kDb, key("set"), 0, std::nullopt, 10);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->members.size(), 2u);
    auto wrong_hash = driver_->hash_page(kDb, key("set"), 0, std::nullopt, 10);
    ASSERT_FALSE(wrong_hash);
    // Here the server's own WRONGTYPE text comes through, whereas string_value words a wrong type
    // itself.
    EXPECT_NE(message(wrong_hash.error()).find("WRONGTYPE"), std::string::npos);

    // The group starts at id 0 and has read nothing. Its last delivered id is therefore 0-0, and
    // its lag of 2 counts both entries of the stream.
    run({{"XGROUP", "CREATE", key("stream"), "readers", "0"}});
    auto groups = driver_->stream_groups(kDb, key("stream"));
    ASSERT_TRUE(groups) << groups.error().display();
    ASSERT_EQ(groups->size(), 1u);
    EXPECT_EQ((*groups)[0].name, "readers");
    EXPECT_EQ((*groups)[0].last_delivered_id, "0-0");
    EXPECT_EQ((*groups)[0].lag, 2);
    EXPECT_FALSE(driver_->stream_groups(kDb, key("hash")));

    // Without an id the page starts at the oldest entry.
    auto first = driver_->stream_page(kDb, key("stream"), std::nullopt, 1);
    ASSERT_TRUE(first) << first.error().display();
    ASSERT_EQ(first->size(), 1u);
    EXPECT_EQ((*first)[0].id, "1-1");
    // The given id is excluded: after "1-1" only the second entry comes back although ten were
    // allowed. The last id of one page can thus be passed on to get the next.
    auto next = driver_->stream_page(kDb, key("stream"), (*first)[0].id, 10);
    ASSERT_TRUE(next);
    ASSERT_EQ(next->size(), 1u);
    EXPECT_EQ((*next)[0].fields, (std::vector<std::pair<std::string, std::string>>{{"g", "w"}}));
}

// A line list (ACL LIST) that does not read fails as a query, never as data of another format.
TEST(ReplyLines, OtherShapesAreQueryFailures) {
    using R = RedisReply;
    const auto bulk = [](std::string text) { return R{R::Bulk{std::move(text)}}; };
    // An empty `failure` means that the reply must read, and `lines` is compared only then.
    struct Case {
        R reply;
        std::optional<std::string> failure;
        std::vector<std::string> lines;
    };
    // Bulk and status items both count as text, and a nil reply reads as an empty list. One item
    // of another kind fails the whole reply, so the readable "user a" before it is not returned
    // alone. An error reply keeps the server's text behind "Query failed: ".
    const Case cases[] = {
        {R{R::Array{{bulk("user a on"), R{R::Status{"user b"}}}}}, {}, {"user a on", "user b"}},
        {R{R::Nil{}}, {}, {}},
        {R{R::Integer{3}}, "Query failed: ACL LIST reply is not a list", {}},
        {R{R::Array{{bulk("user a"), R{R::Integer{1}}}}},
         "Query failed: ACL LIST reply holds a non-text item",
         {}},
        {R{R::Error{"NOPERM no"}}, "Query failed: NOPERM no", {}},
    };
    for (const auto& c : cases) {
        auto lines = reply_lines(RedisReply(c.reply), "ACL LIST reply");
        if (c.failure) {
            ASSERT_FALSE(lines) << *c.failure;
            EXPECT_EQ(lines.error().display(), *c.failure);
        } else {
            ASSERT_TRUE(lines) << lines.error().display();
            EXPECT_EQ(*lines, c.lines);
        }
    }
}

TEST(ReplyScore, SignedNumbersAndInfinitiesInAnyCase) {
    const double inf = std::numeric_limits<double>::infinity();
    // One leading sign is accepted, as are a number without a digit before the point, exponents
    // and infinity in short or long form. The last entry checks only that "-0" reads, because -0.0
    // and 0.0 compare equal.
    const std::vector<std::pair<std::string, double>> readable = {
        {"1.5", 1.5},  {"+2.5", 2.5},  {"-3e2", -300},    {"inf", inf},
        {"+inf", inf}, {"-inf", -inf}, {"Infinity", inf}, {"-INFINITY", -inf},
        {"0", 0},      {"+.5", 0.5},   {"1E-3", 0.001},   {"-0", -0.0},
    };
    for (const auto& [text, want] : readable) {
        const auto got = reply_score(text);
        ASSERT_TRUE(got) << text;
        EXPECT_EQ(*got, want) << text;
    }
    // NaN is unequal even to itself, so it cannot stand in the table above. value_or(0) makes an
    // unreadable text fail the check, as 0 is not NaN.
    EXPECT_TRUE(std::isnan(reply_score("NaN").value_or(0)));
    EXPECT_TRUE(std::isnan(reply_score("-nan").value_or(0)));
    // The whole text has to be the number: refused are no digits at all, two signs, a letter
    // behind the number, a leading blank and hexadecimal notation.
    for (const char* text : {"", "+", "--1", "+-1", "1.5x", " 1", "abc", "0x10"})
        EXPECT_FALSE(reply_score(text)) << text;
}

TEST_P(RedisStandalone, PipelineKeepsErrorRepliesInPlace) {
    // INCR with a second argument has the wrong number of arguments, so the server refuses it. The
    // commands around it still run, and reply i keeps belonging to command i.
    auto replies = driver_->run_pipeline(
        kDb, {{"SET", key("a"), "1"}, {"INCR", key("nope"), "x"}, {"GET", key("a")}});
    ASSERT_TRUE(replies) << replies.error().display();
    ASSERT_EQ(replies->size(), 3u);
    EXPECT_TRUE(std::holds_alternative<RedisReply::Error>((*replies)[1].value));
    EXPECT_EQ(std::get<RedisReply::Bulk>((*replies)[2].value).bytes, "1");
}

TEST_P(RedisStandalone, DumpAndRestoreStopCountingAtTheFirstRefusedKey) {
    std::vector<std::string> keys;
    for (int i = 0; i < 5; ++i) keys.push_back(key("k" + std::to_string(i)));
    std::vector<CommandWords> writes;
    for (const auto& k : keys) writes.push_back({"SET", k, "value of " + k});
    writes.push_back({"PEXPIRE", keys[0], "500000"});
    run(writes);
    auto dumps = driver_->dump_key(kDb, keys);
    ASSERT_TRUE(dumps) << dumps.error().display();
    ASSERT_EQ(dumps->size(), 5u);
    // Only the first key was given an expiry; the others must report none, so that a restore does
    // not make them expire.
    EXPECT_TRUE((*dumps)[0].ttl_ms.has_value());
    EXPECT_FALSE((*dumps)[1].ttl_ms.has_value());

    // Keys 2 and 4 remain: without replace the third of five is refused, and the count stops
    // at the two before it; the fourth was sent in the same round trip and restored as well.
    run({{"DEL", keys[0]}, {"DEL", keys[1]}, {"DEL", keys[3]}});
    auto partial = driver_->restore_keys(kDb, *dumps, false);
    ASSERT_FALSE(partial);
    const auto text = message(partial.error());
    EXPECT_TRUE(text.starts_with("Failed to restore key '" + keys[2] + "': BUSYKEY ")) << text;
    EXPECT_TRUE(text.ends_with(" (2 restored)")) << text;
    // The fifth key exists as well and is refused too, but only the first failure is told.
    EXPECT_EQ(text.find(keys[4]), std::string::npos) << text;
    auto restored = driver_->key_details(kDb, {keys[0], keys[3]});
    ASSERT_TRUE(restored);
    ASSERT_TRUE((*restored)[0]);
    // The dump carries the expiry along: the key was deleted, and its restored copy expires again.
    EXPECT_GT((*restored)[0]->expiry.value_or(0), 0);
    EXPECT_TRUE((*restored)[1].has_value());
    // A refused first key restores none.
    auto first = driver_->restore_keys(kDb, {(*dumps)[2], (*dumps)[0]}, false);
    ASSERT_FALSE(first);
    EXPECT_TRUE(message(first.error()).ends_with(" (0 restored)")) << message(first.error());

    // With replace the keys that exist are overwritten, so all five count, including those that
    // the partial restore had already brought back.
    auto replaced = driver_->restore_keys(kDb, *dumps, true);
    ASSERT_TRUE(replaced) << replaced.error().display();
    EXPECT_EQ(*replaced, 5u);
    // The fallback 99 keeps a failed call apart from the 0 that an empty list must give.
    EXPECT_EQ(driver_->restore_keys(kDb, {}, true).value_or(99), 0u);
}

TEST_P(RedisStandalone, ServerInformation) {
    auto version = driver_->server_version();
    ASSERT_TRUE(version) << version.error().display();
    EXPECT_TRUE(version->starts_with(GetParam() == Product::Valkey ? "Valkey 8." : "Redis "))
        << *version;
    EXPECT_FALSE(driver_->redis_version().value_or("").empty());
    EXPECT_EQ(driver_->tls_state(), TlsState::Unencrypted);
    // One key without an expiry and one with: the database then has at least two keys, at least
    // one that expires, and fewer that expire than it has keys.
    run({{"SET", key("x"), "1"}, {"SET", key("y"), "2", "EX", "600"}});
    auto databases = driver_->list_databases();
    ASSERT_TRUE(databases) << databases.error().display();
    // Databases without keys are listed too, so an entry's position equals its index and kDb can
    // be used as a subscript below.
    ASSERT_GE(databases->size(), 16u);
    EXPECT_EQ((*databases)[kDb].index, kDb);
    EXPECT_GE((*databases)[kDb].keys, 2u);
    EXPECT_GE((*databases)[kDb].expires, 1u);
    EXPECT_LT((*databases)[kDb].expires, (*databases)[kDb].keys);
    auto topology = driver_->topology();
    ASSERT_TRUE(topology) << topology.error().display();
    ASSERT_EQ(topology->nodes.size(), 1u);
    EXPECT_EQ(topology->nodes[0].address, server_.host + ":" + std::to_string(server_.port));
    EXPECT_EQ(topology->nodes[0].role, NodeRole::Master);
    EXPECT_TRUE(topology->nodes[0].healthy);
    EXPECT_FALSE(topology->sentinel);
    auto config = driver_->config_get("maxmemory*");
    ASSERT_TRUE(config) << config.error().display();
    // The settings come back sorted by name, so callers can rely on the order.
    EXPECT_TRUE(std::is_sorted(config->begin(), config->end()));
    EXPECT_FALSE(config->empty());
    auto users = driver_->list_acl_users();
    ASSERT_TRUE(users) << users.error().display();
    EXPECT_TRUE(std::any_of(users->begin(), users->end(), [&](const AclUserLine& u) {
        // The rules start with the user's state, "on" here, because the name has been split off
        // into its own field.
        return u.user == server_.acl_user && u.rules.starts_with("on ");
    }));
    auto info = driver_->info("keyspace");
    ASSERT_TRUE(info);
    // INFO lists only databases that hold keys, so database 7 must have at least one at this
    // point.
    EXPECT_NE(info->find("db7:keys="), std::string::npos);
}

TEST_P(RedisStandalone, PublishReachesNobodyAndChannelsAreListed) {
    auto receivers = driver_->publish(key("chan"), "hello");
    ASSERT_TRUE(receivers) << receivers.error().display();
    // A message that nobody receives is a success with the count 0, not an error.
    EXPECT_EQ(*receivers, 0);
    auto channels = driver_->pubsub_channels(key("*"));
    ASSERT_TRUE(channels);
    // A channel exists for the server only while someone subscribes to it, so publishing to one
    // does not make it appear.
    EXPECT_TRUE(channels->empty());
}

TEST_P(RedisStandalone, DroppedConnectionIsReportedOnceThenReopened) {
    auto id = driver_->run_pipeline(kDb, {{"CLIENT", "ID"}});
    ASSERT_TRUE(id);
    auto other = RedisDriver::connect(standalone(server_));
    ASSERT_TRUE(other);
    // The id was read over the connection of driver_, so the second driver cuts exactly that one
    // while its own stays up.
    ASSERT_TRUE((*other)->client_kill(
        static_cast<std::uint64_t>(std::get<RedisReply::Integer>((*id)[0].value).value)));
    // The first call after the cut must fail as a lost session and must not be repeated quietly;
    // the next call opens a new connection by itself.
    auto lost = driver_->info("server");
    ASSERT_FALSE(lost);
    EXPECT_TRUE(lost.error().is_session_lost()) << lost.error().display();
    auto again = driver_->info("server");
    EXPECT_TRUE(again) << again.error().display();
}

TEST_P(RedisStandalone, NodeDriverAddresses) {
    for (const std::string bad :
         {"localhost", "localhost:abc", "host:", ":6379", "h:70000", "h:+", "h:++6379", "h:-1"}) {
        // Both ways to reach a node must refuse the address with the same message. The list covers
        // a missing port, letters as port, an empty port, an empty host, a port above 65535, a
        // sign without digits, a double sign and a negative port.
        for (auto refused : {driver_->node_driver(bad), driver_->connect_node(bad)}) {
            ASSERT_FALSE(refused) << bad;
            EXPECT_TRUE(refused.error().is_connection());
            EXPECT_EQ(message(refused.error()), "Invalid node address: " + bad);
        }
    }
    auto node = driver_->node_driver(server_.host + ":" + std::to_string(server_.port));
    ASSERT_TRUE(node) << node.error().display();
    EXPECT_FALSE((*node)->redis_version().value_or("").empty());
    // A port may carry a leading '+', as connection records write it.
    auto signed_port = driver_->node_driver(server_.host + ":+" + std::to_string(server_.port));
    ASSERT_TRUE(signed_port) << signed_port.error().display();
    EXPECT_FALSE((*signed_port)->redis_version().value_or("").empty());
    // The brackets keep the colons of an IPv6 host apart from the one before the port, and they
    // are not part of the host that is returned.
    auto v6 = parse_host_port("[::1]:6379");
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->host, "::1");
    EXPECT_EQ(v6->port, 6379);
}

TEST_P(RedisStandalone, OperationsFromManyThreadsShareOneConnection) {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // Each thread has a key of its own and sends SET and GET in one pipeline. The GET
                // must therefore return the number just written; another one would mean that
                // replies were handed to the wrong caller. Eight threads with 50 rounds each make
                // 400 such pipelines.
                auto reply =
                    driver_->run_pipeline(kDb, {{"SET", key(std::to_string(t)), std::to_string(i)},
                                                {"GET", key(std::to_string(t))}});
                if (!reply ||
                    std::get<RedisReply::Bulk>((*reply)[1].value).bytes != std::to_string(i)) {
                    ++failures;
                }
            }
        });
    }
    // The threads use local variables by reference, so they must be joined before the count is
    // read and the test returns.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, RedisStandalone,
                         ::testing::Values(Product::Redis, Product::Valkey), product_name);

}  // namespace
}  // namespace velmo::db::redis::driver
