// The tree's view drop on the current ClickHouse engine in-process (the 18.16 test server's side
// runs through the tree in the sidebar's tests).

#include <gtest/gtest.h>

#include "db/clickhouse/engine/chdb_engine.h"
#include "ui/object_ops/table_actions.h"

namespace velmo::ui::object_ops {
namespace {

std::string engine_version(auto& e) {
    auto version = e->run("SELECT version()");
    if (!version) return {};
    std::string text = *version;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

TEST(ClickHouseTableActions, ViewsDropOnTheCurrentEngine) {
    VELMO_REQUIRE_ENGINE(e);
    ASSERT_TRUE(e->run("DROP DATABASE IF EXISTS `tree drops`"));
    ASSERT_TRUE(e->run("CREATE DATABASE `tree drops`"));
    ASSERT_TRUE(e->run("CREATE TABLE `tree drops`.t (a UInt8) ENGINE = MergeTree ORDER BY a"));
    ASSERT_TRUE(e->run("CREATE VIEW `tree drops`.`v\\`1` AS SELECT a FROM `tree drops`.t"));
    ASSERT_TRUE(
        e->run("CREATE MATERIALIZED VIEW `tree drops`.mv ENGINE = MergeTree ORDER BY a "
               "AS SELECT a FROM `tree drops`.t"));
    const auto version = engine_version(e);
    for (const auto& [name, kind] : {std::pair{"v`1", TableActionKind::DropView},
                                     std::pair{"mv", TableActionKind::DropMaterializedView}}) {
        const auto sql = table_action_preview(kind, 4, "tree drops", name, version);
        auto ran = e->run(sql);
        EXPECT_TRUE(ran) << ran.error() << "\n" << sql;
    }
    auto left = e->run("SELECT name FROM system.tables WHERE database = 'tree drops'");
    EXPECT_EQ(left.value_or("error"), "t\n");
    ASSERT_TRUE(e->run("DROP DATABASE `tree drops`"));
}

// A tree that still shows a view whose name a table has taken since: its Drop View is refused and
// the table keeps its rows.
TEST(ClickHouseTableActions, ViewDropLeavesATableOfTheName) {
    VELMO_REQUIRE_ENGINE(e);
    ASSERT_TRUE(e->run("DROP DATABASE IF EXISTS `tree view drops`"));
    ASSERT_TRUE(e->run("CREATE DATABASE `tree view drops`"));
    ASSERT_TRUE(e->run("CREATE TABLE `tree view drops`.v (a UInt8) ENGINE = MergeTree ORDER BY a"));
    ASSERT_TRUE(e->run("INSERT INTO `tree view drops`.v VALUES (1), (2), (3)"));
    for (const auto kind : {TableActionKind::DropView, TableActionKind::DropMaterializedView}) {
        const auto sql = table_action_preview(kind, 4, "tree view drops", "v", engine_version(e));
        EXPECT_FALSE(e->run(sql)) << sql;
    }
    EXPECT_EQ(e->run("SELECT count() FROM `tree view drops`.v").value_or("error"), "3\n");
    ASSERT_TRUE(e->run("DROP DATABASE `tree view drops`"));
}

}  // namespace
}  // namespace velmo::ui::object_ops
