/*
 * Runs RedisDriver against live Redis and Valkey servers whose master has to be found through
 * Sentinels: the look-up and its error texts, the topology, a process exit with the watcher
 * running, a cancelled console command and a real fail-over. Sentinel-routed endpoints are built
 * by through_sentinels, and single tests then spoil one field of them to provoke a given failure.
 * The parser of switch notices is tested on plain text and needs no server. The fail-over test
 * changes server state, so it holds a lock and starts the move only once the driver's watcher is
 * listening.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <future>

#include "db/driver/exit_turns.h"
#include "db/redis/driver/redis_driver.h"
#include "db/tls/crypto_provider.h"
#include "servers/test_servers.h"
#include "support/redis_failover.h"
#include "test_support.h"

namespace velmo::db::redis::driver {
namespace {

using namespace std::chrono_literals;

// Two passwords go in: c.password signs in to the master, while the last member of SentinelConfig
// signs in to the Sentinel itself. Host and port of the endpoint stay at their defaults, since the
// data address is to come from the Sentinel's answer.
EndpointConfig through_sentinels(const test_servers::SentinelSet& s,
                                 std::vector<HostPort> sentinels, std::string master) {
    EndpointConfig c;
    c.password = s.master_password;
    c.connect_timeout = std::chrono::seconds(2);
    // The Sentinel-routed tests repeat this 3 when they call run_pipeline, apply_key_edits and
    // open_session, so change them together; otherwise those calls ask for another database than
    // the one the connection was opened with.
    c.database = 3;
    c.deployment =
        SentinelConfig{std::move(sentinels), std::move(master), std::nullopt, s.password};
    return c;
}

class RedisSentinel : public ::testing::TestWithParam<Product> {};

TEST_P(RedisSentinel, FindsTheMasterAndWorksOnIt) {
    VELMO_REQUIRE_SERVER(s, sentinel_of(GetParam()));
    const HostPort sentinel{s.host, static_cast<std::uint16_t>(s.port)};
    // A Sentinel that is down comes first; the one that answers moves to the front.
    const HostPort dead{"127.0.0.1", 1};
    auto driver = RedisDriver::connect(through_sentinels(s, {dead, sentinel}, s.master_name));
    ASSERT_TRUE(driver) << driver.error().display();
    // The order goes from {dead, sentinel} to {sentinel, dead}: the address that failed is moved
    // back, not dropped, so it can still be asked later.
    EXPECT_EQ((*driver)->backend()->asking_order(), (std::vector<HostPort>{sentinel, dead}));
    // ROLE is answered by the server at the far end, with its role as the first array item.
    // "master" therefore proves that the commands reach the master and neither a replica nor the
    // Sentinel.
    auto role = (*driver)->run_pipeline(3, {{"ROLE"}});
    ASSERT_TRUE(role) << role.error().display();
    const auto& items = std::get<RedisReply::Array>((*role)[0].value).items;
    EXPECT_EQ(std::get<RedisReply::Bulk>(items[0].value).bytes, "master");
    auto info = (*driver)->info("replication");
    ASSERT_TRUE(info);
    EXPECT_NE(info->find("role:master"), std::string::npos);
}

TEST_P(RedisSentinel, TopologyComesFromTheFirstSentinelThatAnswers) {
    VELMO_REQUIRE_SERVER(s, sentinel_of(GetParam()));
    const HostPort sentinel{s.host, static_cast<std::uint16_t>(s.port)};
    auto driver =
        RedisDriver::connect(through_sentinels(s, {{"127.0.0.1", 1}, sentinel}, s.master_name));
    ASSERT_TRUE(driver) << driver.error().display();
    auto topology = (*driver)->topology();
    ASSERT_TRUE(topology) << topology.error().display();
    ASSERT_FALSE(topology->nodes.empty());
    // The master has to be the first node, because the loop below takes nodes[0].address as the
    // master that each replica must name. A set without replicas passes the loop with nothing
    // compared.
    EXPECT_EQ(topology->nodes[0].role, NodeRole::Master);
    for (std::size_t i = 1; i < topology->nodes.size(); ++i) {
        EXPECT_EQ(topology->nodes[i].role, NodeRole::Replica);
        EXPECT_EQ(topology->nodes[i].master, topology->nodes[0].address);
    }
    ASSERT_TRUE(topology->sentinel);
    EXPECT_EQ(topology->sentinel->master_name, s.master_name);
    ASSERT_FALSE(topology->sentinel->sentinels.empty());
    // The Sentinel that answered is expected at index 0 although it was configured second, behind
    // an address that does not answer.
    EXPECT_EQ(topology->sentinel->sentinels[0].address, s.host + ":" + std::to_string(s.port));
    EXPECT_TRUE(topology->sentinel->sentinels[0].reachable);
}

TEST_P(RedisSentinel, LookUpFailuresNameTheSentinel) {
    VELMO_REQUIRE_SERVER(s, sentinel_of(GetParam()));
    const HostPort sentinel{s.host, static_cast<std::uint16_t>(s.port)};
    // The Sentinel is reachable and accepts the password here, but does not know the name. The
    // message must say so and name the Sentinel that was asked, instead of claiming that none
    // could be reached.
    auto unknown = RedisDriver::connect(through_sentinels(s, {sentinel}, "no-such-master"));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(message(unknown.error()), "Sentinel " + s.host + ":" + std::to_string(s.port) +
                                            " does not monitor a master named \"no-such-master\"");

    auto none = RedisDriver::connect(through_sentinels(s, {{"127.0.0.1", 1}}, s.master_name));
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().is_connection());
    // Only the start of the text is compared, because what follows the colon is the reason of the
    // failed connection and may differ between systems.
    EXPECT_TRUE(
        message(none.error()).starts_with("Cannot reach any Sentinel (last tried 127.0.0.1:1): "))
        << message(none.error());

    // The Sentinel's own password is not the data password.
    auto wrong = through_sentinels(s, {sentinel}, s.master_name);
    // This fails as intended only while the test servers give the master and the Sentinel
    // different passwords; with equal ones the connection would succeed.
    std::get<SentinelConfig>(wrong.deployment).password = s.master_password;
    auto refused = RedisDriver::connect(wrong);
    ASSERT_FALSE(refused);
    EXPECT_EQ(message(refused.error()),
              "Cannot reach any Sentinel (last tried " + s.host + ":" + std::to_string(s.port) +
                  "): Sentinel authentication failed: incorrect Sentinel username or password");

    // No password where the Sentinel or the master requires one.
    for (const auto& none : {std::optional<std::string>(""), std::optional<std::string>()}) {
        // The loop runs with an empty password and with none at all, and both must end in the same
        // message as a wrong one. The loop variable hides the connection result of the same name
        // above.
        auto unsigned_sentinel = through_sentinels(s, {sentinel}, s.master_name);
        std::get<SentinelConfig>(unsigned_sentinel.deployment).password = none;
        auto refused_sentinel = RedisDriver::connect(unsigned_sentinel);
        ASSERT_FALSE(refused_sentinel);
        EXPECT_EQ(message(refused_sentinel.error()),
                  "Cannot reach any Sentinel (last tried " + s.host + ":" + std::to_string(s.port) +
                      "): Sentinel authentication failed: incorrect Sentinel username or password");

        // The Sentinel keeps its right password here, so the look-up succeeds and the refusal
        // comes from the master. That is why the expected message lacks the "Cannot reach any
        // Sentinel" opening.
        auto unsigned_master = through_sentinels(s, {sentinel}, s.master_name);
        unsigned_master.password = none;
        // In database 0 no SELECT follows the sign-in, so the missing password has to be noticed
        // without a refused SELECT to reveal it.
        unsigned_master.database = 0;
        auto refused_master = RedisDriver::connect(unsigned_master);
        ASSERT_FALSE(refused_master);
        EXPECT_TRUE(refused_master.error().is_connection()) << refused_master.error().display();
        EXPECT_EQ(message(refused_master.error()),
                  "Authentication failed: incorrect username or password");
    }

    // With an empty list there is no last tried address to report, so this case has a message of
    // its own.
    auto empty = RedisDriver::connect(through_sentinels(s, {}, s.master_name));
    ASSERT_FALSE(empty);
    EXPECT_EQ(message(empty.error()), "No Sentinel address");
}

TEST_P(RedisSentinel, ReadOnlyReplicaWithoutSentinelIsReportedAsItCame) {
    VELMO_REQUIRE_SERVER(s, sentinel_of(GetParam()));
    // No deployment is set, so the driver goes straight to the replica's port and nothing
    // redirects it to the master.
    EndpointConfig c;
    c.host = s.host;
    c.port = static_cast<std::uint16_t>(s.replica_port);
    c.password = s.master_password;
    auto replica = RedisDriver::connect(c);
    ASSERT_TRUE(replica) << replica.error().display();
    auto topology = (*replica)->topology();
    ASSERT_TRUE(topology) << topology.error().display();
    EXPECT_EQ(topology->nodes.at(0).role, NodeRole::Replica);
    auto write = (*replica)->apply_key_edits(0, {edit::SetString{"k", "v"}});
    ASSERT_FALSE(write);
    // The server's own READONLY text must come through to the caller. It is searched for, not
    // compared whole, as the rest of the wording belongs to the server.
    EXPECT_NE(message(write.error()).find("READONLY"), std::string::npos) << message(write.error());
}

// The Sentinel watcher is in its client's code (TLS where the Sentinel has it) for as long as it
// follows a Sentinel, so the exit waits for it; it waits in a read that a quiet Sentinel answers
// only at its 30-second time-out, so the exit wakes that read and the quit stays prompt.
TEST_P(RedisSentinel, TheExitWakesTheWatcherAndWaitsForIt) {
    VELMO_REQUIRE_SERVER(s, sentinel_of(GetParam()));
    const HostPort sentinel{s.host, static_cast<std::uint16_t>(s.port)};
    const auto settings = through_sentinels(s, {sentinel}, s.master_name);
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a process of its own, no turn yet
    // The child's exit code tells how far it got: 4 means no connection, 5 no subscription in
    // time, 2 a wrong number of turns before the exit, 1 turns still held at its end. Exit
    // handlers run in reverse order of registration, so the one registered first runs last and
    // replaces the 0 given to std::exit with 3. Expecting 3 and not 0 thus also proves that this
    // handler was reached.
    EXPECT_EXIT(
        {
            // Registered before the exit's wait, so it runs after it: the watcher has let go.
            std::atexit([] { std::_Exit(db::driver::exit_turns_held() == 0 ? 3 : 1); });
            db::tls::ensure_crypto_provider();  // as the first TLS use does: the exit's wait
            auto driver = RedisDriver::connect(settings);
            if (!driver) std::_Exit(4);
            auto* backend = (*driver)->backend().get();
            (void)new auto(std::move(*driver));  // alive into the exit, as an open tab's is
            if (!backend->wait_watching(60s)) std::_Exit(5);        // the watcher never subscribed
            if (db::driver::exit_turns_held() != 1) std::_Exit(2);  // the watcher holds a turn
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "");
}

// The console of a Sentinel-routed connection stops by ticket as a standalone one does: a BLPOP
// cancelled before it starts sends nothing, so the value pushed afterwards stays in the list.
TEST_P(RedisSentinel, AConsoleCommandCancelledBeforeItStartsSendsNothing) {
    VELMO_REQUIRE_SERVER(s, sentinel_of(GetParam()));
    auto driver = RedisDriver::connect(
        through_sentinels(s, {{s.host, static_cast<std::uint16_t>(s.port)}}, s.master_name));
    ASSERT_TRUE(driver) << driver.error().display();
    auto session = (*driver)->open_session({std::nullopt, 3});
    ASSERT_TRUE(session) << session.error().display();
    // The process id keeps test runs that share the server from pushing to and popping from each
    // other's list.
    const auto list = "sentinel:stop:" + std::to_string(::getpid());
    // The ticket is taken and cancelled before run is called with it, so the cancel concerns a
    // command that has not been handed over yet. WillNotStart is the outcome for exactly that
    // order.
    const auto ticket = (*session)->take_ticket();
    const auto cancelled = (*session)->cancel_handle()->cancel(ticket);
    ASSERT_TRUE(cancelled) << cancelled.error().display();
    EXPECT_EQ(*cancelled, CancelOutcome::WillNotStart);
    // BLPOP with a time-out of 0 waits without end, so it runs on a thread of its own. Should the
    // cancel fail to hold it back, the RPUSH below releases it, and the test fails at the
    // ASSERT_FALSE instead of hanging in blocked.get().
    auto blocked = std::async(std::launch::async, [&] {
        return (*session)->run({"BLPOP", list, "0"}, 10, ticket);
    });
    ASSERT_TRUE((*driver)->run_pipeline(3, {{"RPUSH", list, "pushed"}}));
    const auto out = blocked.get();
    ASSERT_FALSE(out) << "the cancelled BLPOP answered";
    EXPECT_TRUE(out.error().is_cancelled()) << out.error().display();
    // A BLPOP that had reached the server would have taken the value. Finding "pushed" still in
    // the list shows that nothing was sent.
    const auto left = (*driver)->run_pipeline(3, {{"LPOP", list}});
    ASSERT_TRUE(left) << left.error().display();
    EXPECT_EQ(std::get<RedisReply::Bulk>(left->front().value).bytes, "pushed");
    // The cancel must be spent on its own ticket: a later command on the same session, run without
    // that ticket, has to work normally.
    const auto after = (*session)->run({"PING"}, 10);
    ASSERT_TRUE(after) << after.error().display();
    EXPECT_EQ(std::get<RedisReply::Status>(after->reply.value).text, "PONG");
    (void)(*driver)->run_pipeline(3, {{"DEL", list}});
}

INSTANTIATE_TEST_SUITE_P(Servers, RedisSentinel, ::testing::Values(Product::Redis, Product::Valkey),
                         product_name);

TEST(SwitchMasterNotice, OnlyFiveWordsForTheWatchedMaster) {
    struct Case {
        std::string_view text;
        std::optional<HostPort> master;
    };
    // The five words are the name, the old host and port, and the new host and port; only the last
    // two are returned. Runs of blanks and tabs separate words, and "+6381" reads as 6381. Refused
    // are another name or another case of it, four or six words, port 65536, which is one above
    // the largest, and a port with a trailing letter such as "63x". IPv6 hosts need no brackets,
    // as words split at blanks and not at colons.
    const Case cases[] = {
        {"mymaster 127.0.0.1 6379 127.0.0.1 6380", HostPort{"127.0.0.1", 6380}},
        {"mymaster  10.0.0.1 6379\t10.0.0.2   +6381 ", HostPort{"10.0.0.2", 6381}},
        {"mymaster fd00::4 6379 fd00::5 6379", HostPort{"fd00::5", 6379}},
        {"othermaster 127.0.0.1 6379 127.0.0.1 6380", std::nullopt},
        {"Mymaster 127.0.0.1 6379 127.0.0.1 6380", std::nullopt},
        {"mymaster 127.0.0.1 6379 127.0.0.1", std::nullopt},
        {"mymaster 127.0.0.1 6379 127.0.0.1 6380 extra", std::nullopt},
        {"mymaster 127.0.0.1 6379 127.0.0.1 65536", std::nullopt},
        {"mymaster 127.0.0.1 6379 127.0.0.1 63x", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_switch_master(c.text, "mymaster"), c.master) << c.text;
}

TEST(RedisMasterSwitches, OnlySentinelDriversGiveThem) {
    VELMO_REQUIRE_SERVER(r, test_servers::redis());
    auto standalone = RedisDriver::connect(standalone_endpoint(r));
    ASSERT_TRUE(standalone) << standalone.error().display();
    // A standalone driver follows no master, so it gives an empty result here, not a receiver that
    // would stay silent for ever.
    EXPECT_FALSE((*standalone)->master_switches());

    VELMO_REQUIRE_SERVER(s, test_servers::sentinel());
    auto managed = RedisDriver::connect(
        through_sentinels(s, {{s.host, static_cast<std::uint16_t>(s.port)}}, s.master_name));
    ASSERT_TRUE(managed) << managed.error().display();
    auto receiver = (*managed)->master_switches();
    ASSERT_TRUE(receiver);
    // try_receive returns at once. A new receiver must be empty: finding the master at connect
    // time does not count as a switch.
    EXPECT_FALSE(receiver->try_receive());
}

// The fail-over set is this test's alone: it moves the master.
TEST(RedisSentinelFailover, TheDriverFollowsTheNewMaster) {
    VELMO_REQUIRE_SERVER(s, test_servers::failover_sentinel());
    // Held until the end of the test, because the steps below assume that nobody else moves the
    // master in between.
    const test_servers::FailoverLock lock(s);
    const HostPort sentinel{s.host, static_cast<std::uint16_t>(s.port)};
    // This is a second, direct connection to the Sentinel, signed in with the Sentinel's password.
    // The test orders the fail-over on it, apart from the driver under test.
    client::ConnectInfo sentinel_info;
    sentinel_info.host = s.host;
    sentinel_info.port = sentinel.port;
    sentinel_info.password = s.password;
    auto asked = client::Connection::open(sentinel_info, 5s);
    ASSERT_TRUE(asked) << asked.error().text;
    // Only a reference: the connection belongs to asked, which must outlive each use below.
    auto& sentinel_connection = **asked;
    auto driver = RedisDriver::connect(through_sentinels(s, {sentinel}, s.master_name));
    ASSERT_TRUE(driver) << driver.error().display();
    // Both receivers are opened before the move, so that the test can compare what each of them is
    // handed for the same switch.
    auto first = (*driver)->master_switches();
    auto second = (*driver)->master_switches();
    ASSERT_TRUE(first && second);
    // A copy from before the move; its address and generation are what the later checks compare
    // with.
    const auto before = (*driver)->backend()->current_master();
    const auto old_address = client::address_text(before.settings.host, before.settings.port);
    ASSERT_TRUE((*driver)->apply_key_edits(3, {edit::SetString{"failover:k", "before"}}));

    // The watcher must be listening before the master moves.
    ASSERT_TRUE((*driver)->backend()->wait_watching(60s));
    // Only a switch the Sentinel itself reports must reach the driver.
    std::optional<MasterSwitch> notice;
    EXPECT_EQ(velmo::test::fail_over_noticed(sentinel_connection, s.master_name,
                                             [&] {
                                                 // Waits up to 30 seconds, keeps the notice for the
                                                 // checks below and tells the helper whether one
                                                 // came.
                                                 notice = first->receive_for(30s);
                                                 return notice.has_value();
                                             }),
              "");
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->from, old_address);
    // Which server takes over is not fixed in advance, so the new address is only required to
    // differ here; the end of the test compares it with the master in use.
    EXPECT_NE(notice->to, old_address);
    // Every receiver gets every switch; the second may be handed it just after the first.
    EXPECT_EQ(second->receive_for(30s), notice);
    // One switch raises the generation by exactly one, however many receivers were told of it.
    EXPECT_EQ((*driver)->backend()->generation(), before.generation + 1);

    // The next operation reconnects to the new master and may write there.
    auto write = (*driver)->apply_key_edits(3, {edit::SetString{"failover:k", "after"}});
    // The first call after the switch must already succeed; the caller is not expected to fail
    // once and try again.
    ASSERT_TRUE(write) << write.error().display();
    // Role and value are read in one pipeline, so that both answers describe the same server.
    auto role = (*driver)->run_pipeline(3, {{"ROLE"}, {"GET", "failover:k"}});
    ASSERT_TRUE(role) << role.error().display();
    const auto& items = std::get<RedisReply::Array>((*role)[0].value).items;
    EXPECT_EQ(std::get<RedisReply::Bulk>(items[0].value).bytes, "master");
    EXPECT_EQ(std::get<RedisReply::Bulk>((*role)[1].value).bytes, "after");
    const auto after = (*driver)->backend()->current_master();
    EXPECT_EQ(client::address_text(after.settings.host, after.settings.port), notice->to);
}

}  // namespace
}  // namespace velmo::db::redis::driver
