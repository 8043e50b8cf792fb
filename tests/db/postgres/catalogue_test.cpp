#include "db/postgres/catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "catalogue_fixture.h"

namespace velmo::db::postgres::catalog {
namespace {

using driver::SchemaObject;
using driver::SchemaObjectKind;
using testing::CatalogueTest;

bool contains(const std::vector<std::string>& list, const std::string& name) {
    return std::ranges::find(list, name) != list.end();
}

TEST(ParseArray, ReadsQuotedEscapedAndNullElements) {
    struct Case {
        std::string text;
        std::vector<std::optional<std::string>> expected;
    };
    const Case cases[] = {
        {"{}", {}},
        {"{a,b}", {"a", "b"}},
        {R"({"a b","c,d","e\"f","g\\h"})", {"a b", "c,d", "e\"f", "g\\h"}},
        {"{NULL,\"NULL\",x}", {std::nullopt, "NULL", "x"}},
        {"[0:1]={t,f}", {"t", "f"}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_array(c.text), c.expected) << c.text;
}

TEST(ReferentialAction, MapsCodesAndFallsBackToNoAction) {
    const std::pair<std::string, std::string> cases[] = {
        {"c", "CASCADE"},   {"n", "SET NULL"}, {"r", "RESTRICT"},  {"d", "SET DEFAULT"},
        {"a", "NO ACTION"}, {"", "NO ACTION"}, {"cc", "NO ACTION"}};
    for (const auto& [code, text] : cases) EXPECT_EQ(referential_action(code), text) << code;
}

TEST(SerializationFailure, FoundThroughWrappers) {
    driver::PostgresError retry;
    retry.report = driver::PostgresError::ServerReport{"40001", "restart transaction", {}, {}};
    driver::PostgresError other = retry;
    other.report->sqlstate = "40P01";
    const driver::DbError retryable = driver::DbError::postgres(retry);
    EXPECT_TRUE(is_serialization_failure(retryable));
    EXPECT_TRUE(is_serialization_failure(driver::DbError::change(1, retryable)));
    EXPECT_TRUE(is_serialization_failure(
        driver::DbError::change(0, driver::DbError::write_rows(retryable, 1, 2))));
    EXPECT_FALSE(is_serialization_failure(driver::DbError::postgres(other)));
    EXPECT_FALSE(is_serialization_failure(driver::DbError::query("40001")));
}

TEST_F(CatalogueTest, SchemaListsHideSystemSchemasButKeepLookalikes) {
    std::string pg_like = "pg_stats_custom_" + std::to_string(getpid());
    std::string pgcustom = "pgcustom_" + std::to_string(getpid());
    for (const std::string& name : {pg_like, pgcustom}) {
        exec_quiet("DROP SCHEMA IF EXISTS " + quoted(name));
        on_teardown("DROP SCHEMA IF EXISTS " + quoted(name) + " CASCADE");
    }
    exec("SET allow_system_table_mods = on");  // pg_ names are reserved otherwise
    exec("CREATE SCHEMA " + quoted(pg_like));
    exec("RESET allow_system_table_mods");
    exec("CREATE SCHEMA " + quoted(pgcustom));
    auto names = list_schemas(connection);
    ASSERT_TRUE(names) << names.error().display();
    EXPECT_TRUE(contains(*names, schema));
    EXPECT_TRUE(contains(*names, pgcustom));
    EXPECT_FALSE(contains(*names, "information_schema"));
    EXPECT_FALSE(contains(*names, "pg_catalog"));
    EXPECT_FALSE(contains(*names, pg_like));
    EXPECT_TRUE(std::ranges::is_sorted(*names));

    auto detailed = list_schemas_detailed(connection);
    ASSERT_TRUE(detailed);
    auto mine = std::ranges::find(*detailed, schema, &driver::SchemaEntry::name);
    ASSERT_NE(mine, detailed->end());
    EXPECT_FALSE(mine->is_system);
}

TEST_F(CatalogueTest, SchemaWithoutUsageIsNotListed) {
    std::string role = "pgcat_nousage_" + std::to_string(getpid());
    exec("CREATE ROLE " + quoted(role));
    on_teardown("DROP ROLE IF EXISTS " + quoted(role));
    exec("GRANT " + quoted(role) + " TO CURRENT_USER");
    std::string hidden = fresh_schema_name("hidden");
    exec("CREATE SCHEMA " + quoted(hidden));
    exec("REVOKE ALL ON SCHEMA " + quoted(hidden) + " FROM PUBLIC");
    exec("SET ROLE " + quoted(role));
    auto names = list_schemas(connection);
    auto detailed = list_schemas_detailed(connection);
    exec("RESET ROLE");
    ASSERT_TRUE(names);
    ASSERT_TRUE(detailed);
    EXPECT_FALSE(contains(*names, hidden));
    EXPECT_EQ(std::ranges::find(*detailed, hidden, &driver::SchemaEntry::name), detailed->end());
}

TEST_F(CatalogueTest, TablesLeaveOutPartitionsAndChildTablesListThem) {
    exec("CREATE TABLE events (id int, created date) PARTITION BY RANGE (created)");
    exec(
        "CREATE TABLE events_2025 PARTITION OF events FOR VALUES FROM ('2025-01-01') TO "
        "('2026-01-01')");
    exec(
        "CREATE TABLE events_2024 PARTITION OF events FOR VALUES FROM ('2024-01-01') TO "
        "('2025-01-01')");
    std::string other = fresh_schema_name("other");
    exec("CREATE SCHEMA " + quoted(other));
    exec("CREATE TABLE " + quoted(other) +
         ".events_2023 PARTITION OF events FOR VALUES FROM "
         "('2023-01-01') TO ('2024-01-01')");
    exec("CREATE TABLE base (id int)");
    exec("CREATE TABLE child (extra int) INHERITS (base)");
    exec("CREATE VIEW v AS SELECT 1 AS one");
    exec("CREATE MATERIALIZED VIEW mv AS SELECT 1 AS one");

    auto tables = list_tables(connection, schema);
    ASSERT_TRUE(tables) << tables.error().display();
    EXPECT_EQ(*tables, (std::vector<std::string>{"base", "child", "events"}));
    auto children = list_child_tables(connection, schema, "events");
    ASSERT_TRUE(children);
    EXPECT_EQ(*children, (std::vector<std::string>{"events_2024", "events_2025"}));
    auto none = list_child_tables(connection, schema, "base");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    auto views = list_views(connection, schema);
    ASSERT_TRUE(views);
    EXPECT_EQ(*views, (std::vector<std::string>{"mv", "v"}));

    auto missing = list_tables(connection, "no_such_schema_pgcat");
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->empty());
}

TEST_F(CatalogueTest, RoutinesListOverloadsAndProceduresButNoAggregates) {
    exec("CREATE FUNCTION f(a integer) RETURNS int LANGUAGE sql AS 'SELECT a'");
    exec("CREATE FUNCTION f(a text) RETURNS text LANGUAGE sql AS 'SELECT a'");
    exec("CREATE FUNCTION g() RETURNS int LANGUAGE sql AS 'SELECT 1'");
    exec("CREATE PROCEDURE p() LANGUAGE sql AS 'SELECT 1'");
    exec("CREATE AGGREGATE agg(int) (SFUNC = int4pl, STYPE = int)");
    auto routines = list_routines(connection, schema);
    ASSERT_TRUE(routines) << routines.error().display();
    using driver::RoutineKind;
    std::vector<driver::RoutineInfo> expected{{"f", "a integer", RoutineKind::Function},
                                              {"f", "a text", RoutineKind::Function},
                                              {"g", "", RoutineKind::Function},
                                              {"p", "", RoutineKind::Procedure}};
    EXPECT_EQ(*routines, expected);
}

TEST_F(CatalogueTest, SchemaObjectsByKind) {
    exec("CREATE SEQUENCE s1");
    exec("CREATE TABLE t (id serial, name text)");
    exec("CREATE TYPE mood AS ENUM ('sad', 'happy')");
    exec("CREATE DOMAIN posint AS int CHECK (VALUE > 0)");
    exec("CREATE TYPE pair AS (a int, b int)");
    exec("CREATE TYPE floatrange AS RANGE (subtype = float8)");
    exec("CREATE MATERIALIZED VIEW mv AS SELECT 1 AS one");

    auto sequences = list_schema_objects(connection, schema, SchemaObjectKind::Sequence);
    ASSERT_TRUE(sequences) << sequences.error().display();
    EXPECT_EQ(*sequences,
              (std::vector<SchemaObject>{{"s1", std::nullopt, SchemaObjectKind::Sequence},
                                         {"t_id_seq", std::nullopt, SchemaObjectKind::Sequence}}));

    auto types = list_schema_objects(connection, schema, SchemaObjectKind::Type);
    ASSERT_TRUE(types) << types.error().display();
    std::vector<SchemaObject> expected_types{{"floatrange", "range", SchemaObjectKind::Type},
                                             {"mood", "enum", SchemaObjectKind::Type},
                                             {"pair", "composite", SchemaObjectKind::Type},
                                             {"posint", "domain", SchemaObjectKind::Type}};
    EXPECT_EQ(*types, expected_types);  // the row type of t is not a type of its own

    auto views = list_schema_objects(connection, schema, SchemaObjectKind::MaterializedView);
    ASSERT_TRUE(views);
    EXPECT_EQ(views->size(), 1u);

    auto here = list_schema_objects(connection, schema, SchemaObjectKind::Extension);
    auto elsewhere = list_schema_objects(connection, "no_such_schema", SchemaObjectKind::Extension);
    ASSERT_TRUE(here);
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(*here, *elsewhere);
    EXPECT_NE(std::ranges::find(*here, std::string("plpgsql"), &SchemaObject::name), here->end());

    for (auto kind : {SchemaObjectKind::Event, SchemaObjectKind::Dictionary}) {
        auto empty = list_schema_objects(connection, schema, kind);
        ASSERT_TRUE(empty);
        EXPECT_TRUE(empty->empty());
    }
}

TEST_F(CatalogueTest, RelationsCarryColumnsAndForeignKeysInKeyOrder) {
    exec("CREATE TABLE parent (x int, y int, PRIMARY KEY (y, x))");
    exec(
        "CREATE TABLE child (id int PRIMARY KEY, a int, b int, dropped int, FOREIGN KEY (b, a) "
        "REFERENCES parent (y, x) ON UPDATE CASCADE ON DELETE SET NULL)");
    exec("ALTER TABLE child DROP COLUMN dropped");
    exec("CREATE TABLE plain (n int)");
    exec("CREATE MATERIALIZED VIEW mv AS SELECT 1 AS one");

    auto list = list_relations(connection, schema);
    ASSERT_TRUE(list) << list.error().display();
    ASSERT_EQ(list->relations.size(), 4u);
    const driver::Relation& child = list->relations[0];
    EXPECT_EQ(child.name, "child");
    std::vector<driver::RelationColumn> columns{{"id", "integer", false, true, true},
                                                {"a", "integer", true, false, false},
                                                {"b", "integer", true, false, false}};
    EXPECT_EQ(child.columns, columns);
    EXPECT_EQ(list->relations[1].name, "mv");
    EXPECT_TRUE(list->relations[1].is_view);
    EXPECT_EQ(list->relations[3].name, "plain");
    EXPECT_FALSE(list->relations[3].columns[0].indexed);
    EXPECT_FALSE(list->relations[3].columns[0].is_primary_key);
    // Both columns of the composite key of parent.
    EXPECT_TRUE(list->relations[2].columns[0].is_primary_key);
    EXPECT_TRUE(list->relations[2].columns[1].is_primary_key);

    ASSERT_EQ(list->foreign_keys.size(), 1u);
    const auto& [table, key] = list->foreign_keys[0];
    EXPECT_EQ(table, "child");
    EXPECT_EQ(key.columns, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(key.referenced_columns, (std::vector<std::string>{"y", "x"}));
    EXPECT_EQ(key.referenced_schema, schema);
    EXPECT_EQ(key.referenced_table, "parent");
    EXPECT_EQ(key.on_update, "CASCADE");
    EXPECT_EQ(key.on_delete, "SET NULL");
}

TEST_F(CatalogueTest, DatabasesAndAvailableExtensions) {
    auto databases = list_databases(connection);
    ASSERT_TRUE(databases) << databases.error().display();
    EXPECT_TRUE(contains(*databases, scalar("SELECT current_database()")));
    EXPECT_FALSE(contains(*databases, "template0"));
    auto extensions = list_available_extensions(connection);
    ASSERT_TRUE(extensions) << extensions.error().display();
    EXPECT_EQ(std::ranges::find(*extensions, std::string("plpgsql"), &driver::ExtensionEntry::name),
              extensions->end());  // installed already
}

TEST_F(CatalogueTest, LostConnectionIsAnError) {
    PGconn* other = second_connection();
    PQclear(PQexec(other, "SELECT pg_terminate_backend(pg_backend_pid())"));
    auto names = list_schemas(other);
    auto tables = list_tables(other, schema);
    PQfinish(other);
    EXPECT_FALSE(names);
    EXPECT_FALSE(tables);
}

}  // namespace
}  // namespace velmo::db::postgres::catalog

namespace velmo::db::postgres::catalog {
namespace {

// Extensions are installed database-wide, so these tests get a database of their own.
class ExtensionDatabaseTest : public testing::CatalogueTest {
  protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        if (connection == nullptr || HasFatalFailure() || IsSkipped()) return;
        database_ = "pgcat_ext_" + std::to_string(getpid());
        exec_quiet("DROP DATABASE IF EXISTS " + quoted(database_));
        exec("CREATE DATABASE " + quoted(database_));
        on_teardown("DROP DATABASE IF EXISTS " + quoted(database_) + " WITH (FORCE)");
        own = second_connection(database_);
        ASSERT_EQ(PQstatus(own), CONNECTION_OK) << PQerrorMessage(own);
        for (const char* sql :
             {"CREATE SCHEMA ext_a", "CREATE EXTENSION seg SCHEMA ext_a", "CREATE SCHEMA mine",
              "CREATE FUNCTION mine.f() RETURNS int "
              "LANGUAGE sql AS 'SELECT 1'"}) {
            PGresult* result = PQexec(own, sql);
            ASSERT_EQ(PQresultStatus(result), PGRES_COMMAND_OK)
                << sql << PQresultErrorMessage(result);
            PQclear(result);
        }
    }
    void TearDown() override {
        if (own != nullptr) PQfinish(own);
        CatalogueTest::TearDown();
    }

    PGconn* own = nullptr;

  private:
    std::string database_;
};

TEST_F(ExtensionDatabaseTest, ExtensionMembersStayOutOfListingsAndScripts) {
    auto routines = list_routines(own, "ext_a");
    ASSERT_TRUE(routines) << routines.error().display();
    EXPECT_TRUE(routines->empty());
    auto mine = list_routines(own, "mine");
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->size(), 1u);

    auto extensions = list_schema_objects(own, "mine", SchemaObjectKind::Extension);
    ASSERT_TRUE(extensions);
    EXPECT_EQ(*extensions,
              (std::vector<SchemaObject>{{"plpgsql", "1.0", SchemaObjectKind::Extension},
                                         {"seg", "1.4", SchemaObjectKind::Extension}}));
}

}  // namespace
}  // namespace velmo::db::postgres::catalog
