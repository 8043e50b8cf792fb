#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "db/driver/driver.h"
#include "db/driver/kill_session_statement.h"

namespace velmo::db::driver {
namespace {

// Overrides only what has no default; its listings come from the fields below, so the building
// defaults can be watched calling the driver's own operations.
class ListingDriver final : public Driver {
  public:
    SqlDialect engine = kDialectDuckDb;
    std::vector<std::string> schemas{"main"};
    std::vector<std::string> tables;
    std::vector<std::string> views;
    std::map<std::string, TableDescription> descriptions;
    std::optional<DbError> tables_error;
    std::optional<std::string> failing_description;
    mutable std::vector<std::string> calls;

    SqlDialect dialect() const override { return engine; }
    DbResult<std::string> server_version() const override { return "1.0"; }
    DbResult<std::vector<std::string>> list_schemas() const override {
        calls.push_back("list_schemas");
        return schemas;
    }
    DbResult<std::vector<std::string>> list_tables(const std::string& schema) const override {
        calls.push_back("list_tables " + schema);
        if (tables_error) return std::unexpected(*tables_error);
        return tables;
    }
    DbResult<std::vector<std::string>> list_views(const std::string& schema) const override {
        calls.push_back("list_views " + schema);
        return views;
    }
    DbResult<TableDescription> describe_table(const std::string& schema,
                                              const std::string& table) const override {
        calls.push_back("describe_table " + schema + "." + table);
        if (failing_description == table)
            return std::unexpected(DbError::query("no such table: " + table));
        auto found = descriptions.find(table);
        return found == descriptions.end() ? TableDescription{} : found->second;
    }

    DbResult<std::string> routine_definition(const std::string&,
                                             const RoutineInfo&) const override {
        return unused<std::string>();
    }
    DbResult<void> drop_routine(const std::string&, const RoutineInfo&) const override {
        return unused<void>();
    }
    DbResult<void> truncate_table(const std::string&, const std::string&) const override {
        return unused<void>();
    }
    DbResult<void> drop_table(const std::string&, const std::string&) const override {
        return unused<void>();
    }
    DbResult<QueryResult> fetch_rows(const std::string&, const std::string&,
                                     const PageRequest&) const override {
        return unused<QueryResult>();
    }
    DbResult<std::uint64_t> stream_rows(const std::string&, const std::string&, const GridQuery&,
                                        std::uint64_t, const RowBatchCallback&) const override {
        return unused<std::uint64_t>();
    }
    DbResult<driver::ImportSummary> import_rows(const std::string&, const std::string&,
                                                const std::vector<std::string>&,
                                                std::span<const std::vector<CellValue>>,
                                                const driver::ImportOptions&, const ImportProgress&,
                                                const std::atomic<bool>&) const override {
        return unused<driver::ImportSummary>();
    }
    DbResult<std::uint64_t> count_rows(const std::string&, const std::string&,
                                       const std::vector<FilterCondition>&) const override {
        return unused<std::uint64_t>();
    }
    DbResult<QueryResult> execute(const std::optional<std::string>&, const std::string&,
                                  std::uint64_t) const override {
        return unused<QueryResult>();
    }
    DbResult<std::unique_ptr<QuerySession>> open_session(const SessionOptions&) const override {
        return unused<std::unique_ptr<QuerySession>>();
    }
    DbResult<TableInfo> table_info(const std::string&, const std::string&) const override {
        return unused<TableInfo>();
    }
    DbResult<std::vector<TableSizeRow>> table_sizes(const std::string&) const override {
        return unused<std::vector<TableSizeRow>>();
    }
    DbResult<std::vector<ColumnDescription>> table_columns(const std::string&,
                                                           const std::string&) const override {
        return unused<std::vector<ColumnDescription>>();
    }
    DbResult<std::vector<SqlWithParams>> copy_table_statements(const std::string&,
                                                               const std::string&,
                                                               const std::string&,
                                                               bool) const override {
        return unused<std::vector<SqlWithParams>>();
    }
    DbResult<std::uint64_t> apply_row_edits(const std::string&, const std::string&,
                                            const std::vector<RowEdit>&,
                                            const TableKeyInfo&) const override {
        return unused<std::uint64_t>();
    }

  private:
    // The defaults under test must never reach these.
    template <typename T>
    DbResult<T> unused() const {
        calls.push_back("unexpected engine call");
        return std::unexpected(DbError::other("unexpected engine call"));
    }
};

ColumnDescription column(std::string name, std::string type, bool nullable) {
    ColumnDescription c;
    c.name = std::move(name);
    c.data_type = std::move(type);
    c.nullable = nullable;
    return c;
}

ForeignKeyInfo foreign_key(std::string name, std::string target) {
    return ForeignKeyInfo{std::move(name), {"x"},       "main",   std::move(target),
                          {"id"},          "NO ACTION", "CASCADE"};
}

TEST(DriverDefaultListings, DatabasesAreTheSchemasUnchanged) {
    ListingDriver driver;
    driver.schemas = {"main", "analytics"};
    auto databases = driver.list_databases();
    ASSERT_TRUE(databases);
    EXPECT_EQ(*databases, (std::vector<std::string>{"main", "analytics"}));
    EXPECT_EQ(driver.calls, std::vector<std::string>{"list_schemas"});
}

TEST(DriverDefaultListings, KillStatementFollowsTheDriversDialect) {
    struct Case {
        SqlDialect dialect;
        std::string text;
    };
    const Case cases[] = {
        {kDialectSqlite, "SQLite does not support killing processes"},
        {kDialectDuckDb, "DuckDB does not support killing processes"},
    };
    for (const auto& c : cases) {
        ListingDriver driver;
        driver.engine = c.dialect;
        auto statement = driver.kill_statement(42, true);
        ASSERT_FALSE(statement);
        EXPECT_TRUE(statement.error().is_unsupported());
        EXPECT_EQ(statement.error().display(), c.text);
        EXPECT_TRUE(driver.calls.empty());
        EXPECT_EQ(driver.kill_process(42, true).error().display(), "Kill process");
    }
}

TEST(KillSessionStatement, EveryDialect) {
    struct Case {
        SqlDialect dialect;
        bool terminate;
        std::optional<SqlWithParams> statement;
        std::string refusal;
    };
    const Case cases[] = {
        {kDialectMySql, false, SqlWithParams{"KILL QUERY 42", {}}, ""},
        {kDialectMySql, true, SqlWithParams{"KILL CONNECTION 42", {}}, ""},
        {kDialectPostgres, false,
         SqlWithParams{"SELECT pg_catalog.pg_cancel_backend($1)", {CellValue::from_uint(42)}}, ""},
        {kDialectPostgres, true,
         SqlWithParams{"SELECT pg_catalog.pg_terminate_backend($1)", {CellValue::from_uint(42)}},
         ""},
        {kDialectSqlServer, true, SqlWithParams{"KILL 42", {}}, ""},
        {kDialectSqlServer, false, std::nullopt,
         "SQL Server does not support cancelling another session's statement"},
        {kDialectClickHouse, true, std::nullopt,
         "ClickHouse does not support killing processes by ID"},
        {kDialectSqlite, false, std::nullopt, "SQLite does not support killing processes"},
    };
    for (const auto& c : cases) {
        auto statement = kill_session_statement(c.dialect, 42, c.terminate);
        if (c.statement) {
            ASSERT_TRUE(statement) << statement.error().display();
            EXPECT_EQ(*statement, *c.statement);
        } else {
            ASSERT_FALSE(statement) << statement->sql;
            EXPECT_TRUE(statement.error().is_unsupported());
            EXPECT_EQ(statement.error().display(), c.refusal);
        }
    }
}

TEST(DriverDefaultListings, RelationsSortedByNameWithKeysInCollectionOrder) {
    ListingDriver driver;
    driver.tables = {"b", "a"};
    driver.views = {"ab"};
    TableDescription a;
    a.columns.columns = {column("id", "INTEGER", false), column("x", "TEXT", true)};
    a.columns.primary_key = {"id"};
    a.foreign_keys = {foreign_key("a_b", "b")};
    TableDescription b;
    b.columns.columns = {column("k1", "INTEGER", false), column("k2", "INTEGER", false),
                         column("note", "TEXT", true)};
    b.columns.primary_key = {"k2", "k1"};
    b.foreign_keys = {foreign_key("b_a", "a"), foreign_key("b_a2", "a")};
    TableDescription ab;
    ab.columns.columns = {column("id", "INTEGER", true)};
    ab.foreign_keys = {foreign_key("ab_b", "b")};
    driver.descriptions = {{"a", a}, {"b", b}, {"ab", ab}};

    auto relations = driver.list_relations("main");
    ASSERT_TRUE(relations) << relations.error().display();
    const RelationList expected{
        {
            Relation{"a", false, {{"id", "INTEGER", false, true}, {"x", "TEXT", true, false}}},
            Relation{"ab", true, {{"id", "INTEGER", true, false}}},
            Relation{"b",
                     false,
                     {{"k1", "INTEGER", false, true},
                      {"k2", "INTEGER", false, true},
                      {"note", "TEXT", true, false}}},
        },
        {{"b", foreign_key("b_a", "a")},
         {"b", foreign_key("b_a2", "a")},
         {"a", foreign_key("a_b", "b")},
         {"ab", foreign_key("ab_b", "b")}},
    };
    EXPECT_EQ(*relations, expected);
    EXPECT_EQ(driver.calls, (std::vector<std::string>{
                                "list_views main", "list_tables main", "describe_table main.b",
                                "describe_table main.a", "describe_table main.ab"}));
}

TEST(DriverDefaultListings, RelationNamesCompareByBytes) {
    ListingDriver driver;
    driver.tables = {"b", "B", "ä", "a_", "a"};
    auto relations = driver.list_relations("main");
    ASSERT_TRUE(relations);
    std::vector<std::string> names;
    for (const auto& relation : relations->relations) names.push_back(relation.name);
    EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "a_", "b", "ä"}));
}

TEST(DriverDefaultListings, RelationsFailWholeOnTheFirstError) {
    ListingDriver broken;
    broken.tables = {"a", "broken", "c"};
    broken.failing_description = "broken";
    auto described = broken.list_relations("main");
    ASSERT_FALSE(described);
    EXPECT_EQ(described.error().display(), "Query failed: no such table: broken");
    EXPECT_EQ(broken.calls.back(), "describe_table main.broken");

    ListingDriver failing_listing;
    failing_listing.tables_error = DbError::connection("gone");
    auto listed = failing_listing.list_relations("main");
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().display(), "Connection failed: gone");
}

TEST(DriverDefaultListings, EmptySchemaGivesTwoEmptyLists) {
    ListingDriver driver;
    auto relations = driver.list_relations("empty");
    ASSERT_TRUE(relations);
    EXPECT_EQ(*relations, RelationList{});
}

TEST(DriverDefaultListings, RefusalsNeverReachTheEngine) {
    ListingDriver driver;
    EXPECT_EQ(driver.set_event_enabled("any", "thing", false).error().display(),
              "Enable / disable event");
    EXPECT_EQ(driver.object_definition("s", SchemaObject{}).error().display(), "Object definition");
    EXPECT_TRUE(driver.calls.empty());
}

}  // namespace
}  // namespace velmo::db::driver
