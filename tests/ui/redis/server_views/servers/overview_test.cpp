// The overview page, the topology tab and their place in the Redis window, on the test servers:
// the 1000-key sample, the cards and panels, the events the page sends, the topology of the
// cluster and the Sentinel set, and the server tab opened and saved from the window.

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

#include "lib/i18n.h"
#include "support/follows_keymap.h"
#include "support/interface_size.h"
#include "support/redis_databases.h"
#include "ui/appearance/application_look.h"
#include "ui/content/status_bar/status_bar.h"
#include "ui/kit/action_row.h"
#include "ui/kit/card.h"
#include "ui/kit/fraction_bar.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"
#include "ui/kit/windows.h"
#include "ui/redis/overview/overview_data.h"
#include "ui/redis/overview/redis_overview.h"
#include "ui/redis/redis_tabs.h"
#include "ui/redis/redis_workspace.h"
#include "ui/redis/server/redis_ui_fixture.h"
#include "ui/redis/server/server_tab.h"
#include "ui/redis/server_views/server_views.h"
#include "ui/redis/topology/topology_tab.h"
#include "ui/redis/type_tag.h"

namespace velmo::ui::redis::testing {
namespace {

using overview::RedisOverview;

// Each test has a database no other test writes to, as the cases run side by side and read
// whole databases.
constexpr std::uint32_t kEmptyDb = velmo::test::redis_db::kOverviewEmpty;
// Some tests name these databases by literal number as well: the empty one by the title db16, the
// rows' one by the row db6, and the sample test looks for the row db15. A change of number in
// redis_db has to change those texts too.
constexpr std::uint32_t kSampleDb = velmo::test::redis_db::kOverviewSample;
constexpr std::uint32_t kRowsDb = velmo::test::redis_db::kOverviewRows;
constexpr std::uint32_t kLimitedDb = velmo::test::redis_db::kOverviewLimited;
constexpr std::uint32_t kLookDb = velmo::test::redis_db::kOverviewLook;
constexpr std::uint32_t kSizesDb = velmo::test::redis_db::kOverviewSizes;
constexpr std::uint32_t kNarrowDb = velmo::test::redis_db::kOverviewNarrow;
constexpr std::uint32_t kDetailsDb = velmo::test::redis_db::kOverviewDetails;

// Fixture with an administrator's driver on a standalone server. A test that uses open() calls
// use_database() first, because open() dereferences db. Events sent by the page opened there
// collect in events, in the order they were sent.
class OverviewOnServer : public RedisUi {
  protected:
    // The macro declares s; the copy in the member lets tests build further records and restricted
    // drivers for the same server. If an assertion fails here, GoogleTest skips the test body but
    // still runs TearDown, which is why driver is checked there.
    void SetUp() override {
        VELMO_REQUIRE_SERVER(s, test_servers::redis());
        server = s;
        prefix = unique_prefix();
        auto r = standalone_record(s, "overview");
        save({r});
        driver = driver_of(r);
        ASSERT_TRUE(driver);
        window.resize(1300, 900);
        window.show();
    }
    // The page goes before the members do. Its event sink captures this and appends to events, and
    // the window, which would otherwise delete the page, is destroyed after events. Deleting a
    // null pointer does nothing, so a test may have deleted the page itself or never made one.
    void TearDown() override {
        delete view.data();
        // Tests that don't call use_database() leave db unset, and nothing is dropped for them.
        if (driver && db) drop(driver, *db, "");
    }
    // The test's own database, emptied.
    void use_database(std::uint32_t number) {
        // Noted before the test writes anything, so TearDown empties the database even when an
        // assertion ends the test early.
        db = number;
        // Emptying at the start also removes what an interrupted earlier run left behind, which
        // would upset the exact key counts.
        drop(driver, number, "");
    }
    // Shows a page on the test's database and returns once its first load has arrived. The sink is
    // set before the connection, so no event can come too early for it. The wait uses EXPECT
    // because GoogleTest's ASSERT macros need a function that returns void.
    RedisOverview* open() {
        view = new RedisOverview(&window);
        view->resize(1200, 850);
        view->show();
        view->set_event_sink([this](const tabs::OverviewEvent& e) { events.push_back(e); });
        view->set_connection(driver, *db, false);
        EXPECT_TRUE(wait_for([&] { return view->data().has_value(); }));
        return view;
    }
    // "1 database", "3 databases": other tests and benchmarks fill databases of their own.
    std::string databases_with_keys() {
        // std::get throws when the keyspace part holds something other than rows, so a failed read
        // ends the test instead of passing for zero databases.
        const auto& rows = std::get<std::vector<overview::KeyspaceRow>>(view->data()->keyspace);
        // The key count itself is the condition, so a row listed with 0 keys is left out.
        const auto n =
            std::count_if(rows.begin(), rows.end(), [](const auto& r) { return r.keys; });
        return std::to_string(n) + (n == 1 ? " database" : " databases");
    }
    // Needs a page whose load has arrived, since the data is dereferenced unchecked. Throws when
    // the sample part holds something other than keys.
    const std::vector<overview::SampledKey>& sample() {
        return std::get<std::vector<overview::SampledKey>>(view->data()->sample);
    }

    test_servers::RedisServer server;
    std::string prefix;
    std::shared_ptr<db::redis::KvDriver> driver;
    QWidget window;
    // The window owns the page as its parent; QPointer turns null when the page is deleted, so a
    // second delete in TearDown is harmless.
    QPointer<RedisOverview> view;
    std::vector<tabs::OverviewEvent> events;
    // Unset until use_database() is called; it tells TearDown whether there is anything to empty.
    std::optional<std::uint32_t> db;
};

TEST_F(OverviewOnServer, AnEmptyDatabaseHasAnEmptySampleAndNoKeysPanels) {
    use_database(kEmptyDb);
    open();
    // Tells a sample that was read and found empty from one that could not be read, which would
    // hold another alternative of the variant.
    ASSERT_TRUE(std::holds_alternative<std::vector<overview::SampledKey>>(view->data()->sample));
    EXPECT_TRUE(sample().empty());
    EXPECT_EQ(view->findChild<QLabel*>("redis-overview-title")->text(), "db16");
    auto* keys = view->findChild<kit::MetricCard*>("redis-overview-stat-keys");
    // full_text() is the text before any shortening to the label's width, so the check does not
    // depend on how wide the card is. shown_text() is what is actually drawn.
    EXPECT_EQ(keys->value()->full_text(), "0");
    // The panels share one object name for their placeholders, so they are told apart by text and
    // counted. More than one panel has to say that there are no keys.
    int no_keys = 0;
    for (auto* label : view->findChildren<QLabel*>("redis-overview-placeholder")) {
        if (label->text() == "No keys in this database") ++no_keys;
    }
    EXPECT_GE(no_keys, 2);
    EXPECT_TRUE(view->findChild<QLabel*>("redis-overview-status")->text().contains("Standalone"));
}

// The console tile names the key of a new console as bound, also after a rebind while it is
// shown.
TEST_F(OverviewOnServer, TheConsoleTileNamesTheCurrentBinding) {
    use_database(kEmptyDb);
    open();
    auto* console = view->findChild<kit::ActionRow*>("redis-overview-action-console");
    ASSERT_TRUE(console && console->hint());
    // The function reads the hint from the tile found above whenever it is called, so the tile has
    // to change its text in place; a tile replaced on a rebind would leave the captured pointer
    // dangling.
    velmo::test::expect_texts_follow_keymap(
        {{"tabs.new_query", "alt-f2", [console] { return console->hint()->text(); }}});
}

// The panels, buttons and figures follow a change of the interface language at once, without a
// new load, and come back when the language does.
TEST_F(OverviewOnServer, ThePageFollowsTheInterfaceLanguage) {
    use_database(kEmptyDb);
    open();
    // The generation goes up by one for a reload, so an unchanged number at the end shows that the
    // language change asked the server nothing.
    const auto generation = view->generation();
    // Looks the card up at each call instead of keeping a pointer, as a redraw may replace
    // widgets.
    const auto card_title = [&](const char* id) {
        return view->findChild<kit::StatCard*>(id)->title_label()->text();
    };
    struct Case {
        std::function<QString()> text;
        std::string key;
    };
    // The texts are functions, not strings, because they are read again after each change of
    // language. Each is paired with the translation key it has to match.
    const std::vector<Case> cases = {
        {[&] { return card_title("redis-overview-key-types"); }, "redis.overview.key_types"},
        {[&] { return card_title("redis-overview-largest-keys"); }, "redis.overview.largest_keys"},
        {[&] { return card_title("redis-overview-actions"); }, "redis.overview.actions"},
        {[&] { return view->findChild<QPushButton*>("redis-overview-console")->text(); },
         "redis.overview.open_console"},
        {[&] { return view->findChild<QPushButton*>("redis-overview-new-key")->text(); },
         "redis.overview.new_key"},
        {[&] {
             return view->findChild<kit::ActionRow*>("redis-overview-action-search")
                 ->label()
                 ->full_text();
         },
         "redis.overview.action_search_keys"},
        {[&] {
             return view->findChild<kit::StatCard*>("redis-overview-largest-keys")
                 ->subtitle_label()
                 ->full_text();
         },
         "redis.overview.largest_keys_hint"},
        {[&] {
             return view->findChild<kit::MetricCard*>("redis-overview-stat-memory")
                 ->label()
                 ->text();
         },
         "redis.overview.stat_memory"},
        {[&] { return view->findChild<QLabel*>("redis-overview-placeholder")->text(); },
         "redis.overview.no_keys"},
    };
    // Ending with English matters beyond this test: the locale outlives it, and other tests here
    // compare with English texts such as "No keys in this database".
    for (const char* locale : {"zh-CN", "en"}) {
        lib::i18n::set_locale(locale);
        // Setting the locale changes what a lookup returns; widgets already on screen take new
        // texts when they are told of the change.
        kit::announce_language_change();
        // The panels' bodies drawn before are on their way out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const auto& c : cases) {
            // A key the locale does not have becomes an empty text here, which a label showing
            // anything cannot match, so a missing translation is reported as well.
            EXPECT_EQ(c.text().toStdString(),
                      lib::i18n::try_translate_in(locale, c.key).value_or(""))
                << locale << " " << c.key;
        }
    }
    EXPECT_EQ(view->generation(), generation) << "drawn again from the last load";
}

TEST_F(OverviewOnServer, TheSampleStopsAtOneThousandKeysAndCountsTheirTypes) {
    use_database(kSampleDb);
    // These 1,700 keys and the hash and list below make 1,702, well over the limit of the sample.
    // The sample has to stop at 1,000 while the keys card still shows the whole count.
    fill(driver, kSampleDb, prefix, 1700);
    ASSERT_TRUE(
        driver->run_pipeline(kSampleDb, {{"HSET", prefix + "hash", "f", std::string(4096, 'x')},
                                         {"RPUSH", prefix + "list", "a", "b"}}));
    open();
    EXPECT_EQ(sample().size(), 1000u);
    // The database holds this test's keys alone, so a key with another prefix would mean that the
    // sample was read from the wrong database.
    for (const auto& key : sample()) EXPECT_TRUE(key.key.starts_with(prefix));
    auto* keys = view->findChild<kit::MetricCard*>("redis-overview-stat-keys");
    EXPECT_EQ(keys->value()->full_text(), "1,702");
    EXPECT_EQ(keys->detail()->full_text().toStdString(),
              databases_with_keys() + " \u00b7 0 with TTL");
    EXPECT_TRUE(view->findChild<QWidget*>("redis-overview-db15"));
    EXPECT_TRUE(view->findChild<QWidget*>("redis-overview-largest0"));
}

// The sample's details come in calls of several hundred keys: each of its 1,000 keys keeps its
// own type, expiry, length, memory and encoding, the keys of every type and size mixed.
TEST_F(OverviewOnServer, EachSampledKeyHasItsOwnDetails) {
    use_database(kDetailsDb);
    std::vector<db::redis::CommandWords> commands;
    // The number i decides all that is expected of its key: i % 5 its type and length, i % 7
    // whether it expires. As 5 and 7 have no common factor, every type occurs with and without an
    // expiry. Key 14 is a sorted set that expires, key 10 a string of 10 characters that does not.
    for (int i = 0; i < 1200; ++i) {
        const auto key = prefix + std::to_string(i);
        const auto n = std::to_string(i);
        switch (i % 5) {
            case 0:
                // The length differs from string to string, so details handed to a neighbouring
                // key show up. For i = 0 the value is empty, which Redis stores as a key of length
                // 0.
                commands.push_back({"SET", key, std::string(static_cast<std::size_t>(i), 'v')});
                break;
            case 1:
                commands.push_back({"HSET", key, "a", n, "b", std::string(100, 'x')});
                break;
            case 2:
                // A list keeps equal elements, so the same number pushed three times gives length
                // 3.
                commands.push_back({"RPUSH", key, n, n, n});
                break;
            case 3:
                // The number and "m" are always different members, so the set has length 2.
                commands.push_back({"SADD", key, n, "m"});
                break;
            default:
                commands.push_back({"ZADD", key, "1", n});
                break;
        }
        // Comes after the command that creates the key, since PEXPIRE does nothing for a key that
        // does not exist. The time is one hour in milliseconds, long enough not to run out during
        // the test.
        if (i % 7 == 0) commands.push_back({"PEXPIRE", key, "3600000"});
    }
    ASSERT_TRUE(driver->run_pipeline(kDetailsDb, commands));
    // Calls the sampling function directly, without a page, to compare its result key by key.
    const auto sample = overview::sample_keys(*driver, kDetailsDb);
    ASSERT_TRUE(sample) << sample.error().display();
    ASSERT_EQ(sample->size(), 1000u);
    for (const auto& sampled : *sample) {
        // Asks for one key on its own as the reference: a reply about a single key cannot be
        // assigned to another, whereas the sample has to match up the replies of large batches.
        const auto alone = driver->key_details(kDetailsDb, {sampled.key});
        ASSERT_TRUE(alone && alone->size() == 1 && alone->front()) << sampled.key;
        auto expected = *alone->front();
        const auto& got = sampled.details;
        // Recovers i from the name: the prefix followed by "37" gives 37, from which the expected
        // type, length and expiry follow.
        const int i = std::stoi(sampled.key.substr(prefix.size()));
        EXPECT_EQ(got.key_type, expected.key_type) << sampled.key;
        EXPECT_EQ(got.expiry.has_value(), i % 7 == 0) << sampled.key;
        // The single read comes after the sample, so less time may be left in it. The sampled
        // value therefore lies between that later reading and the full hour.
        if (got.expiry && expected.expiry) {
            EXPECT_GE(*got.expiry, *expected.expiry) << sampled.key;
            EXPECT_LE(*got.expiry, 3600000) << sampled.key;
        }
        // The expected length follows from the command that wrote the key. Key 35 is a string of
        // 35 characters, key 37 a list of 3, key 39 a sorted set of 1; hashes such as key 36 and
        // sets such as key 38 have 2.
        EXPECT_EQ(got.length, i % 5 == 0   ? std::optional<std::uint64_t>(i)
                              : i % 5 == 2 ? std::optional<std::uint64_t>(3)
                              : i % 5 == 4 ? std::optional<std::uint64_t>(1)
                                           : std::optional<std::uint64_t>(2))
            << sampled.key;
        // Nothing writes to the database between the two reads, so memory and encoding have to be
        // equal, not just close.
        EXPECT_EQ(got.memory, expected.memory) << sampled.key;
        EXPECT_EQ(got.encoding, expected.encoding) << sampled.key;
    }
}

// The version comes with INFO; a user refused INFO everything but allowed its server section
// still sees it, and the refusal only in the INFO part.
TEST_F(OverviewOnServer, TheVersionShowsWhenOnlyTheServerSectionIsAllowed) {
    // ACL users belong to the whole server, not to one database, so the process id keeps test
    // processes running side by side from sharing a user.
    const auto user = "velmo-info-server-" + std::to_string(::getpid());
    // ACL rules apply from left to right: INFO is taken away first and its server section given
    // back after. In the other order the last rule would take the section away again.
    auto limited =
        limited_driver(*driver, server, user, "overview-info-server", {"-info", "+info|server"});
    ASSERT_TRUE(limited);
    // Collecting the data only reads, so the test can share the empty database without
    // use_database().
    const auto data = overview::collect_data(*limited, kEmptyDb);
    const auto version = driver->server_version();
    ASSERT_TRUE(version);
    // Two levels are checked: the variant holds a version part rather than an error text, and the
    // optional inside it holds a version.
    const auto* shown = std::get_if<std::optional<std::string>>(&data.version);
    ASSERT_TRUE(shown && *shown);
    EXPECT_EQ(**shown, *version);
    const auto* info = std::get_if<std::string>(&data.info);
    ASSERT_TRUE(info);
    // NOPERM is the code Redis puts at the start of its error when the ACL refuses a command.
    EXPECT_NE(info->find("NOPERM"), std::string::npos) << *info;
    EXPECT_TRUE(driver->acl_delete_user(user));
    // With INFO allowed the version is the one asked for on its own, Valkey's named as Valkey.
    VELMO_REQUIRE_SERVER(valkey_server, test_servers::valkey());
    const auto valkey_record =
        standalone_record(valkey_server, "overview-valkey", storage::DbKind::Valkey);
    save({valkey_record});
    const auto valkey = driver_of(valkey_record);
    ASSERT_TRUE(valkey);
    for (const auto& [product, label] :
         {std::pair{driver, "Redis "}, std::pair{valkey, "Valkey "}}) {
        const auto asked = product->server_version();
        ASSERT_TRUE(asked) << label;
        EXPECT_TRUE(asked->starts_with(label)) << *asked;
        const auto whole = overview::collect_data(*product, kEmptyDb);
        // An optional without a value is not equal to any string, so this also fails when no
        // version was found.
        EXPECT_EQ(std::get<std::optional<std::string>>(whole.version), *asked);
    }
}

// Whatever the INFO reply holds, the version is the one the server gives on its own: a reply
// without the server section (a section the server does not know is answered with nothing)
// leads to asking for it, on Redis, Valkey and a cluster of each.
TEST_F(OverviewOnServer, TheVersionIsTheServersWhateverTheInfoReplyHolds) {
    VELMO_REQUIRE_SERVER(valkey_server, test_servers::valkey());
    VELMO_REQUIRE_SERVER(redis_cluster, test_servers::redis_cluster());
    VELMO_REQUIRE_SERVER(valkey_cluster, test_servers::valkey_cluster());
    const auto valkey_record =
        standalone_record(valkey_server, "overview-valkey-info", storage::DbKind::Valkey);
    save({valkey_record});
    // The same checks run on single servers and on clusters, of both products. The clusters get
    // their drivers from a helper of their own, while the single servers go through saved records.
    const std::pair<const char*, std::shared_ptr<db::redis::KvDriver>> servers[] = {
        {"Redis", driver},
        {"Valkey", driver_of(valkey_record)},
        {"Redis cluster", cluster_driver(redis_cluster, "overview-cluster-info")},
        {"Valkey cluster",
         cluster_driver(valkey_cluster, "overview-valkey-cluster-info", storage::DbKind::Valkey)}};
    for (const auto& [name, server_driver] : servers) {
        ASSERT_TRUE(server_driver) << name;
        const auto asked = server_driver->server_version();
        ASSERT_TRUE(asked) << name << ": " << asked.error().display();
        // The first section includes the server's details; the other two replies lack them, one
        // because it covers other facts and one because the section is unknown.
        for (const char* section : {"everything", "keyspace", "no-such-section"}) {
            const auto reply = server_driver->info(std::string(section));
            ASSERT_TRUE(reply) << name << ", " << section << ": " << reply.error().display();
            // The driver goes in beside the reply so that the version can still be asked for when
            // the reply does not name it.
            const auto version = overview::version_from(reply, *server_driver);
            ASSERT_TRUE(version) << name << ", " << section << ": " << version.error().display();
            EXPECT_EQ(*version, *asked) << name << ", " << section;
        }
    }
}

TEST_F(OverviewOnServer, RowsAndTilesAskTheWindow) {
    use_database(kRowsDb);
    // The 10,000-character value makes the first key clearly the largest, so it has to be the row
    // numbered 0. The second has an expiry, which gives the count of 1 with TTL below.
    ASSERT_TRUE(driver->run_pipeline(kRowsDb, {{"SET", prefix + "big", std::string(10000, 'v')},
                                               {"SET", prefix + "small", "v", "EX", "1000"}}));
    open();
    ASSERT_EQ(sample().size(), 2u);
    // mouseClick delivers its events before it returns, so the four clicks leave their events in
    // this same order.
    QTest::mouseClick(view->findChild<QPushButton*>("redis-overview-largest0"), Qt::LeftButton);
    QTest::mouseClick(view->findChild<QPushButton*>("redis-overview-db6"), Qt::LeftButton);
    QTest::mouseClick(view->findChild<QPushButton*>("redis-overview-action-slowlog"),
                      Qt::LeftButton);
    QTest::mouseClick(view->findChild<QPushButton*>("redis-overview-new-key"), Qt::LeftButton);
    // Stops the test here if an event is missing, as the checks below index the vector.
    ASSERT_EQ(events.size(), 4u);
    const auto* key = std::get_if<tabs::OverviewEvent::OpenKey>(&events[0].event);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->key, prefix + "big");
    // The event names the database along with the key, because the same key name can exist in
    // several databases.
    EXPECT_EQ(key->database, kRowsDb);
    EXPECT_EQ(std::get<tabs::OverviewEvent::SelectDatabase>(events[1].event).database, kRowsDb);
    // Page 2 is the slow log: in the window test below the same tile opens the server tab at that
    // page.
    EXPECT_EQ(std::get<tabs::OverviewEvent::OpenServer>(events[2].event).page, 2);
    EXPECT_TRUE(std::holds_alternative<tabs::OverviewEvent::NewKey>(events[3].event));
    auto* keys = view->findChild<kit::MetricCard*>("redis-overview-stat-keys");
    EXPECT_EQ(keys->detail()->full_text().toStdString(),
              databases_with_keys() + " \u00b7 1 with TTL");

    // A reload keeps what the page shows until the new load arrives; only the newest applies.
    const auto generation = view->generation();
    view->reload();
    view->reload();
    EXPECT_TRUE(view->data().has_value());
    ASSERT_TRUE(wait_for([&] {
        return std::get<std::vector<overview::SampledKey>>(view->data()->sample).size() == 2 &&
               view->generation() == generation + 2;
    }));
}

// The legend of the key types flows: entries 1 rem apart on a line, a line 0.25 rem below the
// one before, and an entry goes to the next line only when it does not fit.
void expect_flowing_legend(QWidget* view) {
    // Repeats the flow with the entries' size hints and compares it with where they really are. It
    // needs a view whose layout has already run.
    auto* legend = view->findChild<QWidget*>("redis-overview-legend");
    ASSERT_TRUE(legend);
    const int gap = kit::rem_px(1);
    // Where the next entry would start if it stayed on the line.
    int x = 0;
    std::optional<QRect> before;
    // Entries are numbered from 0 without gaps, so the first missing id ends the loop.
    for (int i = 0;; ++i) {
        auto* entry = legend->findChild<QWidget*>(QStringLiteral("redis-overview-type-%1").arg(i));
        if (!entry) break;
        const QRect at = entry->geometry();
        const int width = entry->sizeHint().width();
        // QRect::right() is the last pixel inside the rectangle, hence the 1 taken from the width.
        EXPECT_LE(at.right(), legend->width() - 1) << i;
        // With a legend 100 px wide, a gap of 16 and entries of 40, the second starts at 56 and
        // ends at 96, so it stays. The third would start at 112 and goes to the next line. The
        // first entry has none before it and is not moved, however wide it is.
        if (before && x + width > legend->width()) {
            EXPECT_EQ(at.left(), 0) << i;
            // bottom() is the last pixel row of the entry above, so the line below begins at 1
            // more than that plus the gap.
            EXPECT_EQ(at.top(), before->bottom() + 1 + kit::rem_px(0.25)) << i;
            x = 0;
        } else if (before) {
            EXPECT_EQ(at.left(), x) << i;
            EXPECT_EQ(at.top(), before->top()) << i;
        }
        x += width + gap;
        before = at;
    }
    // Without this check a legend with no entries would pass, as the loop would compare nothing.
    EXPECT_TRUE(before) << "no legend entries";
}

// Texts are sized in rem of the theme's root size, which the application font has; the legend
// flows with the width; a largest key carries the type chip of the key header.
TEST_F(OverviewOnServer, TheKeyPanelsSizeTheirTextsFlowTheLegendAndTagTheTypes) {
    appearance::install_application_look();
    // Made without open(), since it must stay unconnected to keep its placeholders.
    view = new RedisOverview(&window);
    view->show();
    // A font sized in points reports a pixel size of -1 in Qt, so such a text fails the comparison
    // as well.
    const auto size_of = [&](const char* id) {
        auto* widget = view->findChild<QWidget*>(id);
        EXPECT_TRUE(widget) << id;
        return widget ? widget->font().pixelSize() : 0;
    };
    // Before a connection every panel holds its "Loading…" placeholder.
    EXPECT_EQ(size_of("redis-overview-placeholder"), kit::rem_px(0.875));
    EXPECT_EQ(size_of("redis-overview-title"), kit::rem_px(1.25));
    EXPECT_EQ(size_of("redis-overview-status"), kit::rem_px(0.875));
    // open() puts a new page into view, after which this one could no longer be reached through
    // the fixture.
    delete view.data();

    use_database(kLookDb);
    // One key of each of six types, so that the legend has several entries to flow and the largest
    // keys have different chips.
    ASSERT_TRUE(driver->run_pipeline(kLookDb, {{"SET", prefix + "s", "v", "EX", "1000"},
                                               {"RPUSH", prefix + "l", "a"},
                                               {"SADD", prefix + "set", "a"},
                                               {"ZADD", prefix + "z", "1", "a"},
                                               {"HSET", prefix + "h", "f", "v"},
                                               {"XADD", prefix + "x", "1-1", "f", "v"}}));
    open();
    for (const char* id : {"redis-overview-type-name", "redis-overview-type-share",
                           "redis-overview-largest-size", "redis-overview-keyspace-ttl"})
        EXPECT_EQ(size_of(id), kit::rem_px(0.75)) << id;
    // Every largest key carries its type's chip, filled in the type's colour.
    for (int i = 0; i < 5; ++i) {
        const auto id = QStringLiteral("redis-overview-largest%1").arg(i);
        auto* tag = view->findChild<QWidget*>(id)->findChild<TypeTag*>();
        ASSERT_TRUE(tag) << id.toStdString();
        // The chip is compared with the name and colour of its own type, so the order in which the
        // small keys are ranked does not matter.
        EXPECT_EQ(tag->text(), key_browser::type_name(tag->type()));
        EXPECT_EQ(tag->look().background,
                  kit::Theme::global().color(key_browser::type_color_key(tag->type())));
    }
    // The positions are right only after the pending layout events have been handled; the same
    // holds after the resize below.
    QCoreApplication::processEvents();
    expect_flowing_legend(view);
    // The width is set in rem so that it stays in proportion to the texts. With less room, the
    // legend has to place its entries anew.
    view->resize(kit::rem_px(34), 850);
    QCoreApplication::processEvents();
    expect_flowing_legend(view);
}

// The page's rows and figures hold their texts whole at a large interface size, built at it or
// changed to it while shown.
TEST_F(OverviewOnServer, TheRowsHoldTheirTextsAtEverySize) {
    appearance::install_application_look();
    use_database(kSizesDb);
    ASSERT_TRUE(driver->run_pipeline(kSizesDb, {{"SET", prefix + "s", "v", "EX", "1000"},
                                                {"RPUSH", prefix + "l", "a"},
                                                {"SADD", prefix + "set", "a"},
                                                {"ZADD", prefix + "z", "1", "a"},
                                                {"HSET", prefix + "h", "f", "v"}}));
    // The helper gets a function rather than a page because it has to build pages at different
    // sizes. Each page belongs to the returned pointer and not to the fixture's view; deleting it
    // also takes it out of the window's children.
    test::expect_texts_whole_at_every_size([&]() -> std::unique_ptr<QWidget> {
        auto page = std::make_unique<RedisOverview>(&window);
        page->resize(1200, 850);
        page->show();
        page->set_connection(driver, kSizesDb, false);
        EXPECT_TRUE(wait_for([&] { return page->data().has_value(); }));
        // Makes sure that the rows were drawn, since a page without them would have no row texts
        // to check.
        EXPECT_TRUE(page->findChild<QWidget*>("redis-overview-largest0"));
        return page;
    });
}

// A narrow page keeps each key and database row's parts side by side within the row and each
// statistic's figure whole with its unit, scrolling sideways rather than drawing a name under its
// type tag or cutting a figure.
TEST_F(OverviewOnServer, TheRowsPartsNeverOverlapInANarrowPage) {
    appearance::install_application_look();
    use_database(kNarrowDb);
    ASSERT_TRUE(driver->run_pipeline(
        kNarrowDb, {{"SET", prefix + "s", "v", "EX", "1000"}, {"HSET", prefix + "h", "f", "v"}}));
    const test::ThemeFontSize sizes;
    for (const double size : {13.0, 18.0, 20.0}) {
        sizes.set(size);
        // Lets the change of text size reach the widgets before the page is built.
        ASSERT_TRUE(test::run_queued_events());
        // A page of its own for each text size; it is destroyed at the end of the round, before
        // the window that is its parent.
        RedisOverview page(&window);
        page.resize(1200, 850);
        page.show();
        page.set_connection(driver, kNarrowDb, false);
        ASSERT_TRUE(wait_for([&] { return page.data().has_value(); }));
        for (const int width : {500, 700, 900, 1200}) {
            page.resize(width, 850);
            // Handling one layout can queue another, for example when a scroll area adjusts its
            // contents, so the queue is run several times before anything is measured.
            for (int round = 0; round < 8; ++round) ASSERT_TRUE(test::run_queued_events());
            std::size_t rows = 0;
            for (QWidget* row : page.findChildren<QWidget*>()) {
                // The prefixes also match the card redis-overview-largest-keys and the size labels
                // inside rows. The parts of those must not overlap either, so they need no
                // exception here.
                const QString id = row->objectName();
                if (!id.startsWith("redis-overview-largest") && !id.startsWith("redis-overview-db"))
                    continue;
                ++rows;
                std::vector<QWidget*> parts;
                // Direct children only, as a deeper one lies inside its own parent and would
                // always overlap it. Hidden and empty parts take no room and are left out.
                for (QWidget* part : row->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                    if (part->isVisibleTo(row) && !part->geometry().isEmpty())
                        parts.push_back(part);
                const std::string at = id.toStdString() + " at " + std::to_string(width) +
                                       " px wide, " + std::to_string(int(size)) + " px text";
                for (std::size_t i = 0; i < parts.size(); ++i) {
                    // A child's geometry is in its parent's coordinates, so it can be compared
                    // with the row's own rectangle.
                    EXPECT_TRUE(row->rect().contains(parts[i]->geometry()))
                        << at << " " << parts[i]->metaObject()->className();
                    // Starting at i + 1 compares each pair once and no part with itself. Parts
                    // that merely touch do not count, as intersects() needs a shared pixel.
                    for (std::size_t j = i + 1; j < parts.size(); ++j)
                        EXPECT_FALSE(parts[i]->geometry().intersects(parts[j]->geometry())) << at;
                }
            }
            // Two keys and at least one database give three rows; fewer would mean that the checks
            // above looked at too little.
            EXPECT_GE(rows, 3u);
            const auto cards = page.findChildren<kit::MetricCard*>();
            ASSERT_EQ(cards.size(), 4) << width;
            for (const kit::MetricCard* card : cards) {
                // The drawn text equals the full one only when nothing was cut off to fit.
                EXPECT_EQ(card->value()->shown_text().toStdString(),
                          card->value()->full_text().toStdString())
                    << card->objectName().toStdString() << " at " << width << " px wide, " << size
                    << " px text";
            }
            // A largest key's bar takes a fair share of the row beside the name, which keeps
            // its 12 rem where there is room.
            if (width >= 900) {
                // Here the id must end in a digit, which keeps the rows such as
                // redis-overview-largest0 and leaves out the card and labels with the same prefix.
                for (QWidget* row : page.findChildren<QWidget*>()) {
                    if (!row->objectName().startsWith("redis-overview-largest") ||
                        !row->objectName().back().isDigit())
                        continue;
                    auto* name = row->findChild<kit::ElidedLabel*>();
                    auto* bar = row->findChild<kit::FractionBar*>();
                    ASSERT_TRUE(name && bar);
                    // The bar must be as wide as the name or 12 rem, whichever is less; the 1
                    // allows for a pixel lost to rounding.
                    EXPECT_GE(bar->width() + 1, std::min(name->width(), kit::rem_px(12)))
                        << width << " px wide, " << size << " px text";
                    EXPECT_LE(name->width(), kit::rem_px(12));
                    // Larger text makes a rem larger too, so the row may then lack room for the
                    // full 12 rem. At the smallest size both widths tested here have it.
                    if (size == 13.0) {
                        EXPECT_EQ(name->width(), kit::rem_px(12)) << width << " px wide";
                    }
                }
            }
        }
    }
}

// The header's two buttons sit together at the right end, half a rem apart.
TEST_F(OverviewOnServer, TheHeaderButtonsSitHalfARemApart) {
    // No connection is made, as the header's buttons are there before any data.
    view = new RedisOverview(&window);
    view->resize(1200, 850);
    view->show();
    QCoreApplication::processEvents();
    const QRect console = view->findChild<QWidget*>("redis-overview-console")->geometry();
    const QRect new_key = view->findChild<QWidget*>("redis-overview-new-key")->geometry();
    // right() is the last pixel inside the button, so with console ending at 99 and the new key
    // button starting at 108 the gap is 108 - 99 - 1 = 8.
    EXPECT_EQ(new_key.left() - console.right() - 1, kit::rem_px(0.5));
    EXPECT_EQ(new_key.center().y(), console.center().y());
}

TEST_F(OverviewOnServer, AFailedPartLeavesTheOthersShown) {
    use_database(kLimitedDb);
    ASSERT_TRUE(driver->run_pipeline(kLimitedDb, {{"SET", prefix + "k", "v"}}));
    const auto user = "velmo-no-info-" + std::to_string(::getpid());
    // INFO is refused as a whole here, while the commands that read the keys stay allowed.
    auto limited = limited_driver(*driver, server, user, "overview-limited", {"-info"});
    ASSERT_TRUE(limited);
    // Built by hand because open() would connect with the administrator's driver, to which nothing
    // is refused.
    view = new RedisOverview(&window);
    view->show();
    view->set_connection(limited, kLimitedDb, false);
    // The data arrives even though one part failed: each part carries its own result or error
    // text.
    ASSERT_TRUE(wait_for([&] { return view->data().has_value(); }));
    const auto* info = std::get_if<std::string>(&view->data()->info);
    ASSERT_TRUE(info);
    EXPECT_NE(info->find("NOPERM"), std::string::npos) << *info;
    EXPECT_EQ(std::get<std::vector<overview::SampledKey>>(view->data()->sample).size(), 1u);
    auto* memory = view->findChild<kit::MetricCard*>("redis-overview-stat-memory");
    // An em dash stands for the figure that could not be read, and the card's detail line gives
    // the server's error in full.
    EXPECT_EQ(memory->value()->full_text().toStdString(), "\u2014");
    EXPECT_EQ(memory->detail()->full_text().toStdString(), *info);
    // The line that says "Standalone" on a full load stays empty when INFO is refused.
    EXPECT_TRUE(view->findChild<QLabel*>("redis-overview-status")->text().isEmpty());
    EXPECT_TRUE(view->findChild<QWidget*>("redis-overview-largest0"));
    EXPECT_TRUE(driver->acl_delete_user(user));
}

TEST_F(OverviewOnServer, TheWindowOpensAndSwitchesTheServerTab) {
    // Fills the global table from which the tabs take their views; it is reset at the end of the
    // test.
    server_views::install_server_views();
    auto r = standalone_record(server, "overview-window");
    save({r});
    // The workspace builds its own overview page, so the fixture's view stays null in this test.
    QPointer<workspace::RedisWorkspace> ws =
        new workspace::RedisWorkspace(shared_manager(), r.id, r, &window);
    ws->resize(1250, 850);
    ws->show();
    ASSERT_TRUE(wait_for([&] { return ws->connected(); }));
    auto* page = ws->findChild<RedisOverview*>();
    ASSERT_TRUE(page);
    ASSERT_TRUE(wait_for([&] { return page->data().has_value(); }));
    QTest::mouseClick(page->findChild<QPushButton*>("redis-overview-action-slowlog"),
                      Qt::LeftButton);
    ASSERT_EQ(ws->tabs()->tabs().size(), 1u);
    // qobject_cast gives null for a view of another class, so the next line also checks the kind
    // of tab that was opened.
    auto* tab = qobject_cast<server::ServerTab*>(ws->tabs()->tabs().front().view.data());
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->page(), tabs::ServerPage::Slowlog);
    // Asking for another page of the server turns the tab already open to that page instead of
    // adding a second tab.
    ws->open_server_tab(tabs::ServerPage::Clients);
    EXPECT_EQ(ws->tabs()->tabs().size(), 1u);
    EXPECT_EQ(tab->page(), tabs::ServerPage::Clients);
    // The page switched inside the tab is the one its saved record names.
    tab->set_page(tabs::ServerPage::Config);
    const auto records = ws->tabs()->tab_sessions();
    ASSERT_EQ(records.size(), 1u);
    // The record holds the page's name rather than its number.
    EXPECT_EQ(std::get<session_state::tab::RedisServer>(records.front()).page, "config");
    // The workspace and its tabs go first, then the table their views came from. The table is
    // global, so leaving it filled would change what later tests in this process open.
    delete ws.data();
    tabs::tab_views() = {};
}

// Fixture without a server of its own: each test asks for the kind it needs, and two of them run
// on a topology made by hand.
class TopologyOnServers : public RedisUi {
  protected:
    // Runs before the window is destroyed; in a test that leaves tab null the delete does nothing.
    void TearDown() override { delete tab.data(); }
    QWidget window;
    QPointer<topology::TopologyTab> tab;
};

// A topology without nodes shows the shared empty item with the inbox icon; the table's columns
// carry their ids.
TEST_F(TopologyOnServers, AnEmptyTopologyShowsTheEmptyItemAndColumnsCarryTheirIds) {
    window.show();
    // Given a topology, the tab shows it without a driver. Other tests pass a driver and no
    // topology, which makes the tab read one.
    tab = new topology::TopologyTab(nullptr, db::redis::RedisTopology{}, &window);
    tab->show();
    kit::IconLabel* empty = nullptr;
    QLabel* title = nullptr;
    // The tab can hold several such items, so the visible one is picked. isVisible() is true only
    // when all parents are shown too, hence the window shown above.
    for (auto* item : tab->findChildren<ui::content::status_bar::EmptyState*>())
        if (item->isVisible()) {
            title = item->title_label();
            empty = item->icon();
        }
    ASSERT_TRUE(title && empty);
    EXPECT_EQ(title->text(), QStringLiteral("No nodes found"));
    EXPECT_EQ(empty->path(), QStringLiteral("icons/inbox.svg"));
    for (int i = 0; i < tab->table()->columnCount(); ++i)
        EXPECT_EQ(tab->table()->horizontalHeaderItem(i)->data(topology::kColumnIdRole).toString(),
                  QStringLiteral("topology-col-%1").arg(i));
}

// A node table shown when the interface text size changes takes the column widths of one built
// at the new size at once; a width the user dragged stays.
TEST_F(TopologyOnServers, TheNodeTableFollowsTheTextSizeAtOnce) {
    appearance::install_application_look();
    db::redis::RedisTopology nodes;
    db::redis::TopologyNode node;
    node.address = "127.0.0.1:7000";
    // One node with all 16,384 slots of a Redis cluster, numbered 0 to 16383.
    node.slot_ranges = {{0, 16383}};
    node.flags = "master";
    nodes.nodes.push_back(node);
    // The nodes are captured by value, so the function can build any number of tabs from the same
    // data.
    test::expect_views_follow_interface_size({{"topology", [nodes](QWidget* host) -> QWidget* {
                                                   return new topology::TopologyTab(nullptr, nodes,
                                                                                    host);
                                               }}});
    const test::ThemeFontSize sizes;
    sizes.set(13);
    window.show();
    tab = new topology::TopologyTab(nullptr, nodes, &window);
    tab->show();
    // Stands for the user's drag: the header reports a width set this way just as it reports one
    // set with the mouse.
    tab->table()->setColumnWidth(1, 333);
    const int address = tab->table()->columnWidth(0);
    sizes.set(20);
    ASSERT_TRUE(test::run_queued_events());
    EXPECT_EQ(tab->table()->columnWidth(1), 333);
    // The address column was not touched, so it has to grow with the larger text.
    EXPECT_GT(tab->table()->columnWidth(0), address);
}

TEST_F(TopologyOnServers, TheClusterIsListedPrimaryByPrimaryWithFullCoverage) {
    VELMO_REQUIRE_SERVER(c, test_servers::redis_cluster());
    auto driver = cluster_driver(c, "topology-cluster");
    ASSERT_TRUE(driver);
    window.show();
    tab = new topology::TopologyTab(driver, std::nullopt, &window);
    tab->show();
    // The read runs in the background, so the tab is still loading when control first returns
    // here.
    EXPECT_TRUE(std::holds_alternative<topology::Loading>(tab->state()));
    ASSERT_TRUE(
        wait_for([&] { return std::holds_alternative<db::redis::RedisTopology>(tab->state()); }));
    const auto& rows = tab->rows();
    ASSERT_EQ(rows.size(), c.ports.size() + c.replica_ports.size());
    // Steps in pairs because each primary in the test cluster has one replica, listed right after
    // it. Row 2 is thus the second primary and row 3 the replica that names its address.
    for (std::size_t i = 0; i < rows.size(); i += 2) {
        EXPECT_EQ(rows[i].role, "Primary");
        EXPECT_EQ(rows[i + 1].role, "Replica");
        EXPECT_EQ(rows[i + 1].master, rows[i].address);
        // An em dash would mean a primary without slots.
        EXPECT_NE(rows[i].slot_text, "\u2014");
    }
    EXPECT_EQ(tab->findChild<QLabel*>("topology-summary")->text().toStdString(),
              "3 primaries \u00b7 3 replicas \u00b7 16384 slots covered");
    EXPECT_EQ(tab->table()->rowCount(), static_cast<int>(rows.size()));
    // Two quick refreshes: only the second answer counts.
    const auto generation = tab->generation();
    tab->reload();
    tab->reload();
    // Unlike the overview page, which keeps its old data during a reload, this tab goes back to
    // its loading state at once.
    EXPECT_TRUE(std::holds_alternative<topology::Loading>(tab->state()));
    ASSERT_TRUE(
        wait_for([&] { return std::holds_alternative<db::redis::RedisTopology>(tab->state()); }));
    EXPECT_EQ(tab->generation(), generation + 2);
}

// With the focus in a key tab's grid, opening the topology tab hands it to the node table, where
// the arrow keys move.
TEST_F(TopologyOnServers, OpeningTheTabFromAKeyTabFocusesTheNodeTable) {
    VELMO_REQUIRE_SERVER(c, test_servers::redis_cluster());
    auto driver = cluster_driver(c, "topology-focus");
    ASSERT_TRUE(driver);
    server_views::install_server_views();
    QPointer<QTableWidget> grid;
    // Replaces the key tab's view with a plain grid that can take the focus. The function holds a
    // reference to the local grid, so the table has to be reset before this test ends.
    tabs::tab_views().key_tab = [&grid](const tabs::KeyTabArgs&) {
        auto* view = new tabs::KeyTabView;
        auto* column = new QVBoxLayout(view);
        grid = new QTableWidget(3, 1, view);
        column->addWidget(grid);
        return view;
    };
    window.resize(900, 600);
    auto* strip = new tabs::RedisTabs(&window);
    strip->resize(900, 600);
    window.show();
    // Qt reports a focus widget only while one of the application's windows is active, so the test
    // waits for that before it relies on the focus.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    strip->open_key_pinned({driver, 0, "k"});
    ASSERT_TRUE(grid);
    grid->setFocus(Qt::OtherFocusReason);
    // Confirms the starting point; without it the last check could pass although the focus never
    // left a key tab.
    ASSERT_EQ(QApplication::focusWidget(), grid.data());
    tabs::TabArgs args;
    args.driver = driver;
    strip->open_topology(args);
    auto* opened = qobject_cast<topology::TopologyTab*>(strip->active_tab()->view.data());
    ASSERT_TRUE(opened);
    ASSERT_TRUE(wait_for(
        [&] { return std::holds_alternative<db::redis::RedisTopology>(opened->state()); }));
    // Checked after the topology has arrived, so filling the table must not lose the focus either.
    EXPECT_EQ(QApplication::focusWidget(), opened->table());
    tabs::tab_views() = {};
    delete strip;
}

TEST_F(TopologyOnServers, TheSentinelSetShowsItsMasterAndSentinels) {
    VELMO_REQUIRE_SERVER(s, test_servers::sentinel());
    auto r = sentinel_record(s, "topology-sentinel", storage::DbKind::Redis);
    save({r});
    auto driver = driver_of(r);
    ASSERT_TRUE(driver);
    window.show();
    tab = new topology::TopologyTab(driver, std::nullopt, &window);
    tab->show();
    ASSERT_TRUE(
        wait_for([&] { return std::holds_alternative<db::redis::RedisTopology>(tab->state()); }));
    // Only the start of the summary is compared, as the rest depends on what the Sentinels report.
    EXPECT_TRUE(tab->findChild<QLabel*>("topology-summary")
                    ->text()
                    .startsWith(QString::fromStdString("Master " + s.master_name + " \u00b7 ")));
    // isVisibleTo() asks whether the part would show if the tab did, whatever the state of the
    // window.
    EXPECT_TRUE(tab->findChild<QWidget*>("topology-sentinels")->isVisibleTo(tab));
    EXPECT_FALSE(tab->findChildren<QLabel*>("topology-sentinel-state").isEmpty());
    // At least the master and one replica, which the two checks below index.
    ASSERT_GE(tab->rows().size(), 2u);
    EXPECT_EQ(tab->rows()[0].role, "Primary");
    EXPECT_EQ(tab->rows()[1].master, tab->rows()[0].address);
}

TEST_F(TopologyOnServers, AFailedReadOffersRetry) {
    VELMO_REQUIRE_SERVER(s, test_servers::redis());
    auto admin_record = standalone_record(s, "topology-admin");
    // A user refused ROLE, which a standalone server's topology asks.
    const auto user = "velmo-no-role-" + std::to_string(::getpid());
    auto limited_record = standalone_record(s, "topology-limited");
    limited_record.user = user;
    // Has to be the password given to the user below, where the ACL rule that starts with ">" adds
    // it. Both are set before the driver for this record is made.
    store_password(limited_record, "pw-" + user);
    save({admin_record, limited_record});
    auto admin = driver_of(admin_record);
    ASSERT_TRUE(admin);
    // The order of the rules counts: everything is allowed first and ROLE then taken away.
    ASSERT_TRUE(admin->acl_set_user(user, true, {"on", ">pw-" + user, "~*", "+@all", "-role"}));
    // Made after the user exists, as this connection logs in with that name.
    auto limited = driver_of(limited_record);
    ASSERT_TRUE(limited);
    window.show();
    tab = new topology::TopologyTab(limited, std::nullopt, &window);
    tab->show();
    // Waits for any end of loading, so an unexpected success is reported by the next line at once
    // and not after a timeout.
    ASSERT_TRUE(wait_for([&] { return !std::holds_alternative<topology::Loading>(tab->state()); }));
    ASSERT_TRUE(std::holds_alternative<topology::Failed>(tab->state()));
    EXPECT_TRUE(tab->findChild<QLabel*>("topology-error")->text().contains("NOPERM"))
        << tab->findChild<QLabel*>("topology-error")->text().toStdString();
    auto* retry = tab->findChild<QPushButton*>("topology-retry");
    ASSERT_TRUE(retry->isVisibleTo(tab));
    // ACL rules add to those the user already has, so the password and the key pattern stay and
    // just ROLE is given back. Redis applies the change to open connections too, so the same
    // driver can try again.
    ASSERT_TRUE(admin->acl_set_user(user, false, {"+role"}));
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(
        wait_for([&] { return std::holds_alternative<db::redis::RedisTopology>(tab->state()); }));
    // A standalone server without replicas is a single node.
    EXPECT_EQ(tab->rows().size(), 1u);
    EXPECT_TRUE(admin->acl_delete_user(user));
}

}  // namespace
}  // namespace velmo::ui::redis::testing
