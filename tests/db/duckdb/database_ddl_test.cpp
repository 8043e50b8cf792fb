/*
 * Checks how a schema is turned into a script that can rebuild it. order_tables is tested alone on
 * name lists; then a real schema is read with read_schema_definition, compared with database_ddl,
 * and written out by schema_script. That script is run on its own database and on an empty one.
 */
#include "db/duckdb/database_ddl.h"

#include <duckdb.h>
#include <gtest/gtest.h>

#include "duckdb_fixture.h"

namespace velmo::db::duckdb {
namespace {

using testing::DuckDbFixture;

TEST(DuckDbTableOrder, ReferencedTablesComeFirst) {
    using Names = std::vector<std::string>;
    struct Case {
        Names names;
        std::vector<Names> references;
        Names order;
    };
    // references[i] lists the tables that names[i] refers to. Free choices go by byte order, so B
    // comes before a. Names outside the list and repeated references change nothing: a_child waits
    // for z_parent once, and B, which waits for nothing, goes first.
    const Case cases[] = {
        {{"b", "a"}, {{"a"}, {}}, {"a", "b"}},
        {{"a", "B"}, {{}, {}}, {"B", "a"}},
        {{"x", "y"}, {{"y"}, {"x"}}, {"x", "y"}},        // a cycle: the smaller name first
        {{"self", "a"}, {{"self"}, {}}, {"a", "self"}},  // self references are ignored
        {{"a", "b"}, {{"elsewhere"}, {}}, {"a", "b"}},
        {{"a_child", "z_parent", "B"},
         {{"z_parent", "z_parent"}, {}, {}},
         {"B", "z_parent", "a_child"}},
    };
    for (const Case& c : cases) EXPECT_EQ(order_tables(c.names, c.references), c.order);
}

class DuckDbDdlTest : public DuckDbFixture {};

TEST_F(DuckDbDdlTest, ScriptRecreatesTheSchemaInDependencyOrder) {
    // The names run against the dependencies: a_child needs z_parent and a_top reads z_base, so
    // plain alphabetical order would fail.
    run("CREATE SEQUENCE s;"
        "CREATE TABLE z_parent (id INTEGER PRIMARY KEY DEFAULT nextval('s'));"
        "CREATE TABLE a_child (id INTEGER, parent INTEGER REFERENCES z_parent(id));"
        "CREATE INDEX a_child_parent ON a_child (parent);"
        "COMMENT ON TABLE a_child IS 'kid'; COMMENT ON COLUMN a_child.id IS 'key';"
        "COMMENT ON INDEX a_child_parent IS 'lookup';"
        "CREATE VIEW z_base AS SELECT id FROM z_parent; CREATE VIEW a_top AS SELECT * FROM "
        "z_base;");
    auto connection = driver_->connection();
    ASSERT_TRUE(connection);
    auto definition = read_schema_definition((*connection)->get(), "main");
    ASSERT_TRUE(definition) << definition.error().display();
    ASSERT_EQ(definition->tables.size(), 2u);
    EXPECT_EQ(definition->tables[0].name, "z_parent");
    // The five statements are the table, its index and the three comments; the index comment comes
    // last, after the index exists.
    ASSERT_EQ(definition->tables[1].create_statements.size(), 5u);
    EXPECT_EQ(definition->tables[1].create_statements[4],
              "COMMENT ON INDEX \"main\".\"a_child_parent\" IS 'lookup'");
    ASSERT_EQ(definition->views.size(), 2u);
    EXPECT_EQ(definition->views[0].name, "z_base");

    auto record = driver_->database_ddl("main");
    ASSERT_TRUE(record) << record.error().display();
    ASSERT_EQ(record->tables.size(), 2u);
    EXPECT_EQ(record->tables[0].object.name, "z_parent");
    EXPECT_EQ(record->tables[1].object.statements, definition->tables[1].create_statements);
    ASSERT_EQ(record->views.size(), 2u);
    EXPECT_EQ(record->views[0].name, "z_base");
    EXPECT_EQ(record->sequences.size(), definition->sequences.size());

    const std::string script = schema_script(*definition);
    // The script runs on the same database (dropping and recreating) and on an empty one.
    run(script);
    const auto other = folder_ / "other.duckdb";
    duckdb_database database = nullptr;
    ASSERT_EQ(duckdb_open(other.c_str(), &database), DuckDBSuccess);
    // Opening and closing creates the file, which the driver needs to find in place.
    duckdb_close(&database);
    auto fresh = DuckDbDriver::create(other, false).value();
    auto recreated = fresh->execute(std::nullopt, script, 1);
    ASSERT_TRUE(recreated) << recreated.error().display();
    EXPECT_EQ(fresh->list_views("main").value(), (std::vector<std::string>{"a_top", "z_base"}));

    // An unknown schema is not an error; it gives an empty record.
    auto empty = driver_->database_ddl("no_schema");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, driver::DatabaseDdl{});
}

}  // namespace
}  // namespace velmo::db::duckdb
