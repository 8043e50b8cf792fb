// The Redis workspace's More menu and card, decided without a window.
#include "ui/redis/workspace_parts.h"

#include <gtest/gtest.h>

namespace velmo::ui::redis::workspace {
namespace {

// Flattens a menu to one line so that order, grouping and enabled state are compared together: a
// separator becomes "|" and a disabled entry gets a leading "-".
std::string ids(const std::vector<MoreEntry>& entries) {
    std::string out;
    for (const auto& e : entries) {
        if (!out.empty()) out += ' ';
        out += e.action == MoreAction::Separator ? std::string("|")
                                                 : (e.enabled ? "" : "-") + std::string(e.id);
    }
    return out;
}

// The first argument adds the topology entry and the second says whether writing is allowed.
// Import and restore stay in the menu when it is not, only disabled, so the layout does not shift;
// export and backup just read and stay enabled.
TEST(RedisWorkspaceParts,
     TheMoreMenuOffersTopologyOnlyOnASentinelOrClusterAndWritesOnlyWhenWritable) {
    EXPECT_EQ(ids(more_menu_entries(false, true)),
              "redis-more-server-info redis-more-clients redis-more-slowlog redis-more-config | "
              "redis-more-pubsub redis-more-acl | redis-more-export redis-more-import | "
              "redis-more-backup redis-more-restore");
    EXPECT_EQ(ids(more_menu_entries(true, false)),
              "redis-more-server-info redis-more-clients redis-more-slowlog redis-more-config "
              "redis-more-topology | redis-more-pubsub redis-more-acl | redis-more-export "
              "-redis-more-import | redis-more-backup -redis-more-restore");
}

TEST(RedisWorkspaceParts, TheCardNamesTheSentinelsMasterAndTheDatabaseOrTheCluster) {
    std::optional<storage::StoredConnectionConfig> record = storage::StoredConnectionConfig{};
    record->name = "cache";
    record->kind = storage::DbKind::Valkey;
    record->write_protection = storage::WriteProtection::ReadOnly;
    db::redis::RedisTopology sentinel;
    // The presence of this part, even with default contents, is what marks the topology as a
    // sentinel one.
    sentinel.sentinel = db::redis::SentinelPart{};
    sentinel.nodes.emplace_back().address = "10.0.0.2:6379";
    // The role matters: the card's subtitle has to show the address of the node that is master.
    sentinel.nodes.back().role = db::redis::NodeRole::Master;
    const std::optional<db::redis::RedisTopology> topology = sentinel;
    const std::string id = "c1";
    const auto card = workspace_card(
        {record, id, connection_switcher::CardStatus::Connected, "Valkey 8.0", topology, false, 3});
    EXPECT_EQ(card.name, "cache");
    EXPECT_TRUE(card.read_only);
    // Only the start and the address are compared, which leaves the wording between them free to
    // change.
    EXPECT_TRUE(card.subtitle.starts_with("Valkey 8.0 \u00b7 "));
    EXPECT_NE(card.subtitle.find("10.0.0.2:6379"), std::string::npos);
    EXPECT_EQ(card.database, "db3");

    // The state before anything is loaded: no record, no version text and no topology. The name
    // then falls back to the connection id and the subtitle to plain "Redis".
    const std::optional<storage::StoredConnectionConfig> none;
    const std::optional<db::redis::RedisTopology> no_topology;
    const auto before = workspace_card(
        {none, id, connection_switcher::CardStatus::Connecting, "", no_topology, true, 0});
    EXPECT_EQ(before.name, "c1");
    EXPECT_EQ(before.subtitle, "Redis");
    // The cluster flag is set here, so the label must not present database 0 as if it were one of
    // several to choose from.
    EXPECT_NE(before.database, "db0");
}

// Builds a record with just the fields these tests vary; the rest keep their defaults. Passing {}
// as the database means no database is named, which differs from naming an empty or blank one.
std::optional<storage::StoredConnectionConfig> record_of(storage::RedisMode mode,
                                                         storage::WriteProtection protection,
                                                         std::optional<std::string> database) {
    storage::StoredConnectionConfig record;
    record.redis.mode = mode;
    record.write_protection = protection;
    record.database = std::move(database);
    return record;
}

// The record's text is read leniently: " +7 " is trimmed, its plus accepted, and the result is 7.
// Text that is no valid number, such as "-2", falls back to 0 and does not fail. A cluster ignores
// the record's number, so "5" still starts at 0, and it is the one case here with nothing pending.
TEST(RedisWorkspaceParts, TheStartingDatabaseIsTheRecordsAndAClusterKeepsDatabaseZero) {
    using storage::RedisMode;
    using storage::WriteProtection;
    struct Case {
        std::optional<storage::StoredConnectionConfig> record;
        std::uint32_t database;
        bool pending;
    };
    const Case cases[] = {
        {std::nullopt, 0, true},
        {record_of(RedisMode::Standalone, WriteProtection::Off, "4"), 4, true},
        {record_of(RedisMode::Standalone, WriteProtection::Off, std::nullopt), 0, true},
        {record_of(RedisMode::Standalone, WriteProtection::Off, "-2"), 0, true},
        {record_of(RedisMode::Sentinel, WriteProtection::Off, " +7 "), 7, true},
        {record_of(RedisMode::Cluster, WriteProtection::Off, "5"), 0, false},
    };
    for (const auto& c : cases) {
        const auto start = start_database(c.record);
        EXPECT_EQ(start.database, c.database);
        EXPECT_EQ(start.pending, c.pending);
    }
}

// A move needs four things together: the record names no database, the remembered text is a plain
// number, the server lists that number, and it is not already current. Missing any of them gives
// nullopt, meaning stay where you are.
TEST(RedisWorkspaceParts, TheLastUsedDatabaseFollowsTheFirstConnectWhenTheRecordNamesNone) {
    using storage::RedisMode;
    using storage::WriteProtection;
    // Each pair is a database number and its key count. Database 9 is listed with no keys and can
    // still be returned to, so being listed is what counts, not holding data.
    const std::vector<db::redis::RedisDatabase> listed{{0, 1}, {2, 5}, {9, 0}};
    struct Case {
        std::optional<storage::StoredConnectionConfig> record;
        std::optional<std::string> last;
        std::uint32_t current;
        std::optional<std::uint32_t> moved;
    };
    // A blank database in the record counts as unset, but "0" is a real choice and blocks the
    // move. The remembered text is read more strictly than the record's: "+2" is refused here,
    // although a record may say " +7 ".
    const Case cases[] = {
        {std::nullopt, "2", 0, 2},
        {record_of(RedisMode::Standalone, WriteProtection::Off, std::nullopt), "9", 0, 9},
        {record_of(RedisMode::Standalone, WriteProtection::Off, "  "), "9", 0, 9},
        // The record's own number wins; nothing remembered, unlisted or current moves.
        {record_of(RedisMode::Standalone, WriteProtection::Off, "0"), "2", 0, std::nullopt},
        {std::nullopt, std::nullopt, 0, std::nullopt},
        {std::nullopt, "5", 0, std::nullopt},
        {std::nullopt, "2", 2, std::nullopt},
        {std::nullopt, "+2", 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(remembered_database(c.record, c.last, c.current, listed), c.moved)
            << c.last.value_or("-") << " " << c.current;
}

TEST(RedisWorkspaceParts, TheShapeFollowsTheTopologyOnceReadAndTheRecordBefore) {
    using storage::RedisMode;
    using storage::WriteProtection;
    db::redis::RedisTopology cluster;
    // A node id without a sentinel part is what makes this a cluster. The single server below
    // differs only in leaving its node's id at the default.
    cluster.nodes.emplace_back().id = "a1";
    db::redis::RedisTopology sentinel;
    sentinel.sentinel = db::redis::SentinelPart{};
    // This node has an id as well, so the sentinel part has to be considered first or the topology
    // would pass for a cluster.
    sentinel.nodes.emplace_back().id = "a1";
    const db::redis::RedisTopology single{{db::redis::TopologyNode{}}, std::nullopt};
    struct Case {
        std::optional<db::redis::RedisTopology> topology;
        std::optional<storage::StoredConnectionConfig> record;
        bool cluster;
        bool sentinel_or_cluster;
    };
    // A cluster answers true to both questions, a sentinel only to the second. The record decides
    // only while the topology is nullopt: a single server saved as a cluster ends up false for
    // both.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false, false},
        {std::nullopt, record_of(RedisMode::Standalone, WriteProtection::Off, {}), false, false},
        {std::nullopt, record_of(RedisMode::Sentinel, WriteProtection::Off, {}), false, true},
        {std::nullopt, record_of(RedisMode::Cluster, WriteProtection::Off, {}), true, true},
        // What the server reports wins over what the record was saved as.
        {cluster, record_of(RedisMode::Standalone, WriteProtection::Off, {}), true, true},
        {sentinel, record_of(RedisMode::Cluster, WriteProtection::Off, {}), false, true},
        {single, record_of(RedisMode::Cluster, WriteProtection::Off, {}), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_cluster(c.topology, c.record), c.cluster);
        EXPECT_EQ(is_sentinel_or_cluster(c.topology, c.record), c.sentinel_or_cluster);
    }
}

// With no record the protection is unknown, so the strictest answer to both questions applies. A
// read-only record does not ask for confirmation, because its writes are refused before there is
// anything to confirm.
TEST(RedisWorkspaceParts, WritesAreRefusedOrConfirmedByTheRecordAndBothWithoutOne) {
    using storage::RedisMode;
    using storage::WriteProtection;
    struct Case {
        std::optional<storage::StoredConnectionConfig> record;
        bool read_only;
        bool confirms;
    };
    const Case cases[] = {
        {std::nullopt, true, true},
        {record_of(RedisMode::Standalone, WriteProtection::Off, {}), false, false},
        {record_of(RedisMode::Standalone, WriteProtection::Confirm, {}), false, true},
        {record_of(RedisMode::Standalone, WriteProtection::ReadOnly, {}), true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_read_only(c.record), c.read_only);
        EXPECT_EQ(confirms_writes(c.record), c.confirms);
    }
}

TEST(RedisWorkspaceParts, SmallFactsOfTheConnection) {
    // A listed database with no keys reports 0 and an unlisted one reports nullopt, so callers can
    // tell empty from unknown.
    const std::vector<db::redis::RedisDatabase> listed{{0, 12}, {3, 0}};
    EXPECT_EQ(database_keys(listed, 0), 12U);
    EXPECT_EQ(database_keys(listed, 3), 0U);
    EXPECT_EQ(database_keys(listed, 5), std::nullopt);

    // Page numbers past the last one are held at 3, so an asked-for 9 opens page 3.
    const std::pair<std::uint8_t, std::uint8_t> pages[] = {{0, 0}, {2, 2}, {3, 3}, {9, 3}};
    for (const auto& [asked, opened] : pages) EXPECT_EQ(overview_server_page(asked), opened);

    using connection_switcher::CardStatus;
    // One phase feeds two displays, the rail through a bare number and the card through an enum.
    // They are checked side by side so that they cannot drift apart.
    const std::tuple<ConnectionPhase, std::uint8_t, CardStatus> phases[] = {
        {ConnectionPhase::Connecting, 0, CardStatus::Connecting},
        {ConnectionPhase::Connected, 1, CardStatus::Connected},
        {ConnectionPhase::Failed, 2, CardStatus::Failed},
    };
    for (const auto& [phase, rail, card] : phases) {
        EXPECT_EQ(rail_status(phase), rail);
        EXPECT_EQ(card_status(phase), card);
    }

    // Reduces the optional variant to a word that can be compared. "other" catches an alternative
    // that is neither Tls nor Plain, so an unexpected one fails the comparison instead of passing
    // as plain.
    const auto lock = [](std::optional<db::redis::TlsState> tls) -> std::string {
        const auto security = security_of(tls);
        if (!security) return "none";
        if (std::holds_alternative<connection_status::Tls>(*security)) return "tls";
        return std::holds_alternative<connection_status::Plain>(*security) ? "plain" : "other";
    };
    // An unknown TLS state gives no security value at all, which keeps it apart from a connection
    // known to be unencrypted.
    EXPECT_EQ(lock(std::nullopt), "none");
    EXPECT_EQ(lock(db::redis::TlsState::Encrypted), "tls");
    EXPECT_EQ(lock(db::redis::TlsState::Unencrypted), "plain");
}

TEST(RedisWorkspaceParts, TheLookFollowsTheConnectionTheRecordAndTheWidth) {
    // Flags: tools, badge, compact badge, menu collapsed, status bar, backup, restore, switcher.
    const auto flags = [](const WorkspaceLook& look) {
        std::string out;
        // This order fixes the digit positions in the expected strings. "11001100" reads as tools,
        // badge, status bar and backup on, with restore and the switcher off.
        for (const bool on : {look.tools_enabled, look.badge_visible, look.badge_compact,
                              look.menu_collapsed, look.status_bar_visible, look.backup_offered,
                              look.restore_offered, look.database_switcher})
            out += on ? '1' : '0';
        return out;
    };
    using P = ConnectionPhase;
    // The facts are, in order: phase, whether there is a record, read-only, cluster, whether tabs
    // are open, whether the menu is shown, and the width in the last place.
    struct Case {
        LookFacts facts;
        std::string flags;
        MainPage page;
    };
    // Badge and status bar depend on the record alone and so show while still connecting or after
    // a failure; tools, backup, restore and switcher also wait for the connection. The width rows
    // come in pairs around a limit: with the menu, 648 keeps the full badge and 647 shortens it,
    // and without it 600 keeps it and 509 does not.
    const Case cases[] = {
        // Not yet laid out: nothing collapses.
        {{P::Connecting, true, false, false, false, true, 0}, "01001000", MainPage::Connecting},
        {{P::Connecting, false, true, false, false, true, 1400}, "00000000", MainPage::Connecting},
        {{P::Failed, true, false, false, false, true, 1400}, "01001000", MainPage::Failed},
        {{P::Connected, true, false, false, false, true, 1400}, "11001111", MainPage::Overview},
        {{P::Connected, true, false, false, true, true, 1400}, "11001111", MainPage::Tabs},
        // Read-only: no restore; a cluster: no database switcher.
        {{P::Connected, true, true, true, false, true, 1400}, "11001100", MainPage::Overview},
        // Without a record nothing is written and no badge or status bar shows.
        {{P::Connected, false, true, false, false, true, 1400}, "10000101", MainPage::Overview},
        // The menu folds below its width; the badge shortens below 648 with the menu, 510 without.
        {{P::Connected, true, false, false, false, true, 1167}, "11011111", MainPage::Overview},
        {{P::Connected, true, false, false, false, true, 648}, "11011111", MainPage::Overview},
        {{P::Connected, true, false, false, false, true, 647}, "11111111", MainPage::Overview},
        {{P::Connected, true, false, false, false, false, 600}, "11011111", MainPage::Overview},
        {{P::Connected, true, false, false, false, false, 509}, "11111111", MainPage::Overview},
    };
    for (const auto& c : cases) {
        const auto look = workspace_look(c.facts);
        // The width is printed on failure because several rows differ in little else.
        EXPECT_EQ(flags(look), c.flags) << c.facts.width;
        EXPECT_EQ(look.page, c.page) << c.facts.width;
    }
}

}  // namespace
}  // namespace velmo::ui::redis::workspace
