// The structure editor's changes as SQL Server statements.

#include <gtest/gtest.h>

#include "db/sql/duckdb/structure_change.h"
#include "db/sql/sqlserver_structure_plan.h"
#include "db/sql/structure_text.h"
#include "db/sqlserver/structure.h"

namespace velmo::db::sql::sqlserver {
namespace {

using namespace velmo::db::sql::duckdb;

// Makes a column draft without default, collation or comment; a test sets those itself when it
// needs them.
driver::ColumnDef col(std::string name, std::string type, bool nullable = true) {
    driver::ColumnDef c;
    c.name = std::move(name);
    c.data_type = std::move(type);
    c.nullable = nullable;
    return c;
}

// Stands for a table as loaded from the server. Only its columns are filled, so a plan made from
// it sees no indexes or keys.
driver::TableDescription described(std::vector<driver::ColumnDescription> columns) {
    driver::TableDescription d;
    d.columns.columns = std::move(columns);
    return d;
}

// SQL Server will not alter the type of a column that still has a default constraint, so the drop
// has to come before ALTER COLUMN. The expected drop comes from the same function the driver
// offers, which means this test pins its place in the plan and not its wording.
TEST(SqlServerStructurePlan, AColumnChangeDropsItsDefaultFirstAndAltersOnlyWhatChanged) {
    driver::ColumnDescription price;
    price.name = "price";
    price.column_type = "decimal(10,2)";
    price.nullable = false;
    const auto table = described({price});
    const std::string drop_default = drop_default_constraint_statement("dbo", "t", "price");

    // Only the default changes: no ALTER COLUMN, which SQL Server refuses on a defaulted or key
    // column.
    auto same = col("price", "DECIMAL(10, 2)", false);
    // A literal default is written as a quoted text even when it looks like a number, so 0 becomes
    // N'0'.
    same.default_value = driver::DefaultValue::literal("0");
    auto plan = plan_table_changes("dbo", "t", table, {ModifyColumn{"price", same}});
    ASSERT_TRUE(plan) << plan.error().display();
    ASSERT_EQ(plan->size(), 3u);
    EXPECT_EQ((*plan)[0], drop_default);
    EXPECT_EQ((*plan)[1],
              "ALTER TABLE [dbo].[t] ADD CONSTRAINT [DF_t_price] DEFAULT (N'0') FOR [price]");
    EXPECT_TRUE((*plan)[2].starts_with("IF EXISTS (SELECT 1 FROM sys.extended_properties"));

    // A new type: the default is dropped before the column is altered.
    auto wider = col("price", "decimal(12,2)", false);
    auto widened = plan_table_changes("dbo", "t", table, {ModifyColumn{"price", wider}});
    ASSERT_TRUE(widened);
    // Only the first two statements matter here, so the plan may be longer.
    ASSERT_GE(widened->size(), 2u);
    EXPECT_EQ((*widened)[0], drop_default);
    EXPECT_EQ((*widened)[1], "ALTER TABLE [dbo].[t] ALTER COLUMN [price] decimal(12,2) NOT NULL");

    // A rename comes first, then everything under the new name.
    auto renamed = plan_table_changes("dbo", "t", table,
                                      {ModifyColumn{"price", col("Price", "decimal(10,2)", true)}});
    ASSERT_TRUE(renamed);
    // sp_rename takes the old name as a bracketed path but the new name bare; brackets there would
    // become part of the name.
    EXPECT_EQ((*renamed)[0], "EXEC sp_rename N'[dbo].[t].[price]', N'Price', N'COLUMN'");
    // By now the column has its new name, so a statement that still used price would refer to the
    // old one.
    EXPECT_EQ((*renamed)[1], drop_default_constraint_statement("dbo", "t", "Price"));
    EXPECT_EQ((*renamed)[2], "ALTER TABLE [dbo].[t] ALTER COLUMN [Price] decimal(10,2) NULL");
}

// The order of the plan does not follow the order of the edits. Foreign keys are dropped first,
// because the server refuses to drop an index a key relies on. Then come dropped indexes, new
// columns and new indexes; ix needs the column a to exist. Within one group the given order stays,
// so a is added before b.
TEST(SqlServerStructurePlan, ChangesRunInAFixedOrder) {
    driver::IndexDef index;
    index.name = "ix";
    index.kind = driver::IndexKind::Unique;
    index.columns = {{std::string("a"), std::nullopt, std::nullopt, false}};
    // The table description is empty, so the plan cannot tell whether o'k is a plain index or
    // belongs to a constraint. The statement asks sys.indexes when it runs, because DROP INDEX
    // does not work on the index behind a key or UNIQUE constraint.
    auto plan = plan_table_changes("dbo", "t", {},
                                   {AddColumn{col("a", "int")}, AddColumn{col("b", "int")},
                                    DropIndex{"o'k"}, DropForeignKey{"fk]x"}, AddIndex{index}});
    ASSERT_TRUE(plan) << plan.error().display();
    // The same name is escaped in two ways: as the literal N'o''k' in the lookup and as [o'k] in
    // the DROP. The key fk]x has its closing bracket doubled.
    const std::vector<std::string> expected = {
        "ALTER TABLE [dbo].[t] DROP CONSTRAINT [fk]]x]",
        "IF EXISTS (SELECT 1 FROM sys.indexes WHERE object_id = OBJECT_ID(N'[dbo].[t]') AND name = "
        "N'o''k' AND "
        "is_primary_key = 0 AND is_unique_constraint = 0) DROP INDEX [o'k] ON [dbo].[t]; ELSE "
        "ALTER TABLE [dbo].[t] "
        "DROP CONSTRAINT [o'k]",
        "ALTER TABLE [dbo].[t] ADD [a] int NULL",
        "ALTER TABLE [dbo].[t] ADD [b] int NULL",
        "CREATE UNIQUE NONCLUSTERED INDEX [ix] ON [dbo].[t] ([a] ASC)",
    };
    EXPECT_EQ(*plan, expected);
}

// Each change is planned alone and has to fail before any statement is returned. Values that
// cannot be written at all are reported as invalid data; valid requests the server has no form for
// get a message that names SQL Server.
TEST(SqlServerStructurePlan, RefusesWhatSqlServerCannotTake) {
    struct Case {
        const char* name;
        StructureChange change;
        std::string expected;
    };
    driver::ForeignKeyDef restrict_key;
    restrict_key.columns = {"a"};
    restrict_key.referenced_table = "u";
    restrict_key.referenced_columns = {"id"};
    // The blanks and small letters show that the action is trimmed and put in capitals before it
    // is judged, and the message shows it as RESTRICT.
    restrict_key.on_delete = " restrict ";
    driver::IndexDef spatial;
    spatial.name = "sp";
    spatial.kind = driver::IndexKind::Spatial;
    spatial.columns = {{std::string("g"), std::nullopt, std::nullopt, false}};
    driver::TableOptions engine;
    engine.engine = "InnoDB";
    auto blank_default = col("a", "int");
    // A default of blanks only counts as empty; otherwise the statement would end in DEFAULT with
    // nothing after it.
    blank_default.default_value = driver::DefaultValue::expression("  ");
    // A collation cannot be quoted in a statement, so its characters are checked, and the hyphen
    // fails. Empty table options are an error too, since they leave no statement to run. A column
    // position is refused for a new column and for a changed one, because ALTER TABLE has no
    // clause for it.
    const std::vector<Case> cases = {
        {"type", AddColumn{col("a", "varchar(10);")},
         "Invalid data format: Invalid column type: varchar(10);"},
        {"collation", AddColumn{[] {
             auto c = col("a", "int");
             c.collation = "Latin1-General";
             return c;
         }()},
         "Invalid data format: Invalid collation: Latin1-General"},
        {"blank default", AddColumn{blank_default},
         "Invalid data format: Default expression cannot be empty"},
        {"action", AddForeignKey{restrict_key},
         "SQL Server does not support the referential action RESTRICT"},
        {"spatial", AddIndex{spatial},
         "SQL Server full-text and spatial indexes are not supported here"},
        {"options", SetTableOptions{engine}, "SQL Server does not support these table options"},
        {"nothing", SetTableOptions{{}}, "Invalid data format: No structure changes to apply"},
        {"added first", AddColumn{col("a", "int"), {ColumnPosition::Kind::First, ""}},
         "SQL Server does not support placing a column at a position"},
        {"moved after", ModifyColumn{"a", col("a", "int"), {ColumnPosition::Kind::After, "b"}},
         "SQL Server does not support placing a column at a position"},
    };
    for (const auto& c : cases) {
        auto plan = plan_table_changes("dbo", "t", {}, {c.change});
        ASSERT_FALSE(plan) << c.name;
        EXPECT_EQ(plan.error().display(), c.expected) << c.name;
    }
}

// Constraints the user did not name get names made from a prefix, the table and the columns, such
// as FK_orders_customer_id. Blanks in those names stay, because the name is written in brackets.
TEST(SqlServerStructurePlan, DraftsBecomeSpecs) {
    auto literal = col("unit price", "int");
    literal.default_value = driver::DefaultValue::literal("O'Brien");
    auto spec = column_spec_from_draft("order items", literal);
    ASSERT_TRUE(spec);
    EXPECT_EQ(sqlserver_column_definition(*spec, std::nullopt),
              "[unit price] int NULL CONSTRAINT [DF_order items_unit price] DEFAULT (N'O''Brien')");
    // The draft names no schema for the referenced table, so the schema of the table itself, dbo,
    // is used. The actions are trimmed and put in capitals, and ON DELETE is written before ON
    // UPDATE.
    driver::ForeignKeyDef key;
    key.columns = {"customer_id"};
    key.referenced_table = "customers";
    key.referenced_columns = {"id"};
    key.on_update = " set null ";
    key.on_delete = "cascade";
    auto fk = foreign_key_spec_from_draft("dbo", "orders", key);
    ASSERT_TRUE(fk);
    EXPECT_EQ(sqlserver_foreign_key_clause(*fk),
              "CONSTRAINT [FK_orders_customer_id] FOREIGN KEY ([customer_id]) REFERENCES "
              "[dbo].[customers] ([id]) ON "
              "DELETE CASCADE ON UPDATE SET NULL");
    // A primary key is added as a constraint and not with CREATE INDEX. Without a name it becomes
    // PK_t, and it is clustered by default.
    driver::IndexDef pk;
    pk.kind = driver::IndexKind::Primary;
    pk.columns = {{std::string("id"), std::nullopt, std::nullopt, false}};
    auto key_plan = plan_table_changes("dbo", "t", {}, {AddIndex{pk}});
    ASSERT_TRUE(key_plan);
    EXPECT_EQ(key_plan->front(),
              "ALTER TABLE [dbo].[t] ADD CONSTRAINT [PK_t] PRIMARY KEY CLUSTERED ([id] ASC)");
}

// A renamed index keeps what the grid does not show: it is renamed in place, the key and the
// UNIQUE constraint through the constraint; an index that holds more than the grid shows is not
// re-made for any other edit.
TEST(SqlServerStructurePlan, ARenameKeepsTheIndexAndOtherEditsOfAFullerOneAreRefused) {
    // Every index in this test has the single ascending key column id, so a later edit can flip
    // its direction and look for id DESC in the plan.
    const auto spec = [](std::string name, std::string kind, bool primary, bool unique) {
        SqlServerIndexSpec s;
        s.name = std::move(name);
        s.kind = std::move(kind);
        s.is_primary_key = primary;
        s.is_unique = unique;
        s.key_columns = {{"id", false}};
        return s;
    };
    auto filtered = spec("ix_f", "NONCLUSTERED", false, false);
    filtered.included_columns = {"b"};
    filtered.filter = "([b]>(0))";
    auto constraint = spec("uq_id", "NONCLUSTERED", false, true);
    constraint.is_unique_constraint = true;
    const SqlServerIndexSpec specs[] = {spec("PK_t", "CLUSTERED", true, true),
                                        spec("PK_n", "NONCLUSTERED", true, true),
                                        filtered,
                                        constraint,
                                        spec("ix_c", "CLUSTERED", false, false),
                                        spec("ix_cs", "NONCLUSTERED COLUMNSTORE", false, false),
                                        spec("ix'q", "NONCLUSTERED", false, false)};
    // The specs go through the same conversion to index descriptions that the driver offers. Each
    // description has to carry along what the draft has no field for, or the planner could not
    // refuse an edit that would lose it.
    driver::TableDescription table;
    for (const auto& s : specs) table.indexes.push_back(db::sqlserver::index_info_from_spec(s));
    // Makes an edit as a drop and an add in one plan. The second value of AddIndex is the loaded
    // name, which ties the two together, so the planner can see a changed index rather than one
    // removed and another created.
    const auto edit = [&](const std::string& name, auto change) {
        for (const auto& loaded : table.indexes) {
            if (loaded.name != name) continue;
            driver::IndexDef edited = index_draft_from_info(loaded);
            change(edited);
            return plan_table_changes("dbo", "t", table, {DropIndex{name}, AddIndex{edited, name}});
        }
        // A name that is not among the loaded indexes is a mistake in the test itself. The plan
        // after it only gives the lambda something to return.
        ADD_FAILURE() << name;
        return plan_table_changes("dbo", "t", table, {});
    };
    // Builds the expected rename. A plain index is found through its table, [dbo].[t].[ix_f], and
    // renamed as INDEX; the index of a constraint is renamed through the constraint, an object of
    // the schema: [dbo].[PK_t].
    const auto rename = [](std::string name, std::string rename_as) {
        const std::string guard =
            "IF EXISTS (SELECT 1 FROM sys.indexes WHERE object_id = OBJECT_ID(N'[dbo].[t]') AND "
            "name = " +
            sqlserver_literal(name) + " AND is_primary_key = 0 AND is_unique_constraint = 0) ";
        std::string bracketed = "[";
        // The name is escaped twice, first for the brackets and then for the literal around the
        // whole path: ix'q ends up as N'[dbo].[t].[ix''q]'.
        for (char c : name) bracketed += c == ']' ? std::string("]]") : std::string(1, c);
        bracketed += "]";
        return guard + "EXEC sp_rename " + sqlserver_literal("[dbo].[t]." + bracketed) + ", " +
               sqlserver_literal(rename_as) + ", N'INDEX'; ELSE EXEC sp_rename " +
               sqlserver_literal("[dbo]." + bracketed) + ", " + sqlserver_literal(rename_as) +
               ", N'OBJECT'";
    };
    // A rename is a single statement for every kind, even the columnstore and the filtered index,
    // so nothing is dropped and built again.
    for (const auto& s : specs) {
        auto plan = edit(s.name, [](driver::IndexDef& d) { d.name += " 2"; });
        ASSERT_TRUE(plan) << s.name << ": " << plan.error().display();
        EXPECT_EQ(*plan, std::vector<std::string>{rename(s.name, s.name + " 2")}) << s.name;
    }
    // Only the plain indexes are re-made with new columns; the others name what they hold.
    const std::pair<std::string, std::string> refused[] = {
        {"PK_n", "(PRIMARY KEY NONCLUSTERED)"},
        {"ix_f", "(NONCLUSTERED INCLUDE (b) WHERE ([b]>(0)))"},
        {"uq_id", "(UNIQUE constraint NONCLUSTERED)"},
        {"ix_c", "(CLUSTERED)"},
        {"ix_cs", "(NONCLUSTERED COLUMNSTORE)"}};
    // A new sort direction cannot be applied in place, so the index would have to be dropped and
    // made again from the draft. That would lose the part named in the message, such as the
    // INCLUDE column and the filter of ix_f.
    for (const auto& [name, held] : refused) {
        auto plan = edit(name, [](driver::IndexDef& d) { d.columns[0].descending = true; });
        ASSERT_FALSE(plan) << name;
        EXPECT_NE(plan.error().display().find(held), std::string::npos) << plan.error().display();
    }
    // A clustered primary key and a plain nonclustered index are what the planner makes by itself,
    // so the draft describes them in full. They get two statements, the drop and then the new
    // index.
    for (const std::string name : {"PK_t", "ix'q"}) {
        auto plan = edit(name, [](driver::IndexDef& d) { d.columns[0].descending = true; });
        ASSERT_TRUE(plan) << name << ": " << plan.error().display();
        ASSERT_EQ(plan->size(), 2u) << name;
        EXPECT_NE((*plan)[1].find("([id] DESC)"), std::string::npos) << (*plan)[1];
    }
}

}  // namespace
}  // namespace velmo::db::sql::sqlserver
