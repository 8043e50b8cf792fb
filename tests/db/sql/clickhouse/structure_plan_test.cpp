/*
 * Feeds lists of structure changes to plan_table_changes and compares the ClickHouse ALTER
 * statements, or the refusal, with literals. The planner also gets a description of the current
 * table, because the statements depend on what is there: a computed column keeps its kind, and
 * only an existing default, comment or TTL is removed. Statements come out in a fixed order,
 * whatever order the changes arrive in.
 */
#include "db/sql/clickhouse/structure_plan.h"

#include <gtest/gtest.h>

namespace velmo::db::sql::clickhouse {
namespace {

using driver::ColumnDef;
using driver::DefaultValue;
namespace d = duckdb;

// The wanted state of a column. Default and comment stay unset, which in a ModifyColumn asks for
// their removal if the table has them.
ColumnDef column(std::string name, std::string type, bool nullable = false) {
    ColumnDef c;
    c.name = std::move(name);
    c.data_type = std::move(type);
    c.nullable = nullable;
    return c;
}

// The current state of a column, as the server would describe it. No type is set here, so
// modifying such a column yields a MODIFY COLUMN even when the rest is equal.
driver::ColumnDescription described(std::string name, std::string extra,
                                    std::optional<std::string> default_value = std::nullopt,
                                    std::string comment = {}) {
    driver::ColumnDescription c;
    c.name = std::move(name);
    c.extra = std::move(extra);
    c.default_value = std::move(default_value);
    c.comment = std::move(comment);
    return c;
}

// The common start of the expected statements; it matches the "db" and "t" passed to the planner.
const std::string Q = "ALTER TABLE `db`.`t` ";

struct Case {
    std::string name;
    std::vector<StructureChange> changes;
    std::vector<std::string> statements;
};

TEST(ClickHouseStructurePlan, ChangesBecomeAlterStatementsInTheirFixedOrder) {
    driver::TableDescription table;
    // Unlike its neighbours, this column gets a type and nullability equal to those of the later
    // ColumnDefs. Only then can the planner see that nothing but the comment differs.
    driver::ColumnDescription typed = described("typed", "sorting key", std::nullopt, "old");
    typed.column_type = "String";
    typed.nullable = false;
    // The extra text carries the column kind, possibly followed by other notes: "MATERIALIZED ·
    // sorting key" must still be read as MATERIALIZED.
    table.columns.columns = {
        described("plain", ""),
        described("m", "MATERIALIZED · sorting key", "id % 7"),
        described("withdefault", "", "42", "the answer"),
        described("a", "ALIAS", "id * 2"),
        typed,
    };
    ColumnDef renamed = column("new name", "String");
    ColumnDef computed = column("m", "UInt16");
    // The surrounding blanks must not reach the statement, which ends in "id % 9". The new
    // definition does not mention MATERIALIZED; that comes from the table description.
    computed.default_value = DefaultValue::expression(" id % 9 ");
    // Has neither default nor comment, while the table has 42 and "the answer", so both must be
    // cleared.
    ColumnDef stripped = column("withdefault", "UInt8");
    ColumnDef alias = column("a", "UInt64");
    alias.default_value = DefaultValue::expression("id * 3");
    // A backtick and a backslash in a name are each escaped with a backslash.
    ColumnDef odd = column("we`ird\\", "Int8");
    ColumnDef noted = column("noted", "String");
    noted.comment = "it's \\";
    ColumnDef recommented = column("withdefault", "UInt8");
    recommented.default_value = DefaultValue::expression("42");
    recommented.comment = "new";
    ColumnDef retyped_note = column("typed", "String");
    retyped_note.comment = "line\nnext \\ '";
    ColumnDef moved_note = column("typed", "String");
    moved_note.comment = "x";
    ColumnDef same_comment = recommented;
    same_comment.comment = "the answer";
    driver::TableOptions comment_only;
    // Set but empty, which differs from unset: it asks for the comment to be cleared.
    comment_only.comment = "";
    driver::TableOptions ttl_and_settings;
    // A blank TTL means remove it, whereas blank settings produce no statement.
    ttl_and_settings.ttl = "  ";
    ttl_and_settings.settings = " ";
    driver::TableOptions ttl_set;
    ttl_set.ttl = " d + INTERVAL 1 DAY ";
    ttl_set.settings = " index_granularity = 8192 ";
    ttl_set.comment = "it's";

    // The expected order is part of the contract. A rename comes first and the following MODIFY
    // uses the new name, since the old one no longer exists by then. Drops precede adds even when
    // listed after them, and table options close the plan. Removing a default takes a separate
    // statement after the MODIFY.
    const Case cases[] = {
        {"nothing", {}, {}},
        {"rename",
         {d::ModifyColumn{"plain", renamed, {d::ColumnPosition::Kind::First, {}}}},
         {Q + "RENAME COLUMN `plain` TO `new name`", Q + "MODIFY COLUMN `new name` String FIRST"}},
        {"drop before add",
         {d::AddColumn{column("x", "Int32", true), {d::ColumnPosition::Kind::After, "plain"}},
          d::DropColumn{"y"}},
         {Q + "DROP COLUMN `y`", Q + "ADD COLUMN `x` Nullable(Int32) AFTER `plain`"}},
        {"a computed column keeps its kind",
         {d::ModifyColumn{"m", computed, {}}},
         {Q + "MODIFY COLUMN `m` UInt16 MATERIALIZED id % 9"}},
        {"an alias keeps its kind",
         {d::ModifyColumn{"a", alias, {}}},
         {Q + "MODIFY COLUMN `a` UInt64 ALIAS id * 3"}},
        {"a removed default and comment go",
         {d::ModifyColumn{"withdefault", stripped, {}}},
         {Q + "MODIFY COLUMN `withdefault` UInt8, COMMENT COLUMN `withdefault` ''",
          Q + "MODIFY COLUMN `withdefault` REMOVE DEFAULT"}},
        {"quoting", {d::AddColumn{odd, {}}}, {Q + "ADD COLUMN `we\\`ird\\\\` Int8"}},
        // A COMMENT clause in ADD or MODIFY COLUMN is dropped by some servers without a word; a
        // COMMENT COLUMN clause of the same ALTER keeps the change all or nothing.
        {"an added comment is a clause of its own",
         {d::AddColumn{noted, {}}},
         {Q + "ADD COLUMN `noted` String, COMMENT COLUMN `noted` 'it\\'s \\\\'"}},
        {"a changed comment is a clause of its own",
         {d::ModifyColumn{"withdefault", recommented, {}}},
         {Q + "MODIFY COLUMN `withdefault` UInt8 DEFAULT 42, COMMENT COLUMN `withdefault` 'new'"}},
        {"a comment alone is all that is sent",
         {d::ModifyColumn{"typed", retyped_note, {}}},
         {Q + "COMMENT COLUMN `typed` 'line\\nnext \\\\ \\''"}},
        {"a comment on a moved column goes with the move",
         {d::ModifyColumn{"typed", moved_note, {d::ColumnPosition::Kind::First, {}}}},
         {Q + "MODIFY COLUMN `typed` String FIRST, COMMENT COLUMN `typed` 'x'"}},
        {"an unchanged comment is left alone",
         {d::ModifyColumn{"withdefault", same_comment, {}}},
         {Q + "MODIFY COLUMN `withdefault` UInt8 DEFAULT 42"}},
        {"empty comment", {d::SetTableOptions{comment_only}}, {Q + "MODIFY COMMENT ''"}},
        {"blank ttl and settings", {d::SetTableOptions{ttl_and_settings}}, {Q + "REMOVE TTL"}},
        {"options last",
         {d::SetTableOptions{ttl_set}, d::DropColumn{"z"}},
         {Q + "DROP COLUMN `z`", Q + "MODIFY COMMENT 'it\\'s'", Q + "MODIFY TTL d + INTERVAL 1 DAY",
          Q + "MODIFY SETTING index_granularity = 8192"}},
    };
    // Needed by the case that expects REMOVE TTL, which is planned only when the table has a TTL.
    table.options.ttl = "d + INTERVAL 7 DAY";
    for (const Case& c : cases) {
        auto plan = plan_table_changes("db", "t", table, c.changes);
        ASSERT_TRUE(plan) << c.name << ": " << plan.error().display();
        EXPECT_EQ(*plan, c.statements) << c.name;
    }
    // A table without a TTL has none to remove: the server would refuse REMOVE TTL.
    table.options.ttl.reset();
    auto plan = plan_table_changes("db", "t", table, {d::SetTableOptions{ttl_and_settings}});
    ASSERT_TRUE(plan);
    // Nothing to do is a successful, empty plan, not an error.
    EXPECT_TRUE(plan->empty());
}

// One refused change rejects the whole plan, including the valid changes beside it.
TEST(ClickHouseStructurePlan, TheFirstRefusedChangeInPlanOrderIsTheOnlyAnswer) {
    driver::TableOptions engine_and_order;
    engine_and_order.order_by = "id";
    engine_and_order.engine = "ReplacingMergeTree";
    driver::TableOptions charset;
    charset.charset = "utf8";
    ColumnDef invisible = column("x", "Int8");
    invisible.invisible = true;
    struct Refusal {
        std::vector<StructureChange> changes;
        std::string display;
    };
    // With several candidates, plan order decides and not list order: in the second case the index
    // change is reported although the options come first. When both engine and sorting key are
    // set, the engine is named.
    const Refusal cases[] = {
        {{d::AddColumn{column("x", "Int8"), {}}, d::DropForeignKey{"fk"}},
         driver::DbError::unsupported("ClickHouse has no foreign keys").display()},
        {{d::SetTableOptions{engine_and_order}, d::DropIndex{"i"}},
         driver::DbError::unsupported("Modifying skip indexes in the structure editor").display()},
        {{d::SetTableOptions{engine_and_order}},
         driver::DbError::unsupported("Change engine (requires rebuilding the table)").display()},
        {{d::SetTableOptions{charset}},
         "Invalid data format: ClickHouse has no character set, collation or auto-increment "
         "options"},
        {{d::AddColumn{invisible, {}}},
         "Invalid data format: ClickHouse has no auto-increment, ON UPDATE or invisible columns "
         "(column x)"},
    };
    for (const Refusal& c : cases) {
        auto plan = plan_table_changes("db", "t", {}, c.changes);
        ASSERT_FALSE(plan) << c.display;
        EXPECT_EQ(plan.error().display(), c.display);
    }
}

}  // namespace
}  // namespace velmo::db::sql::clickhouse
