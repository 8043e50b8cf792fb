// The catalogue of many tables read in few requests: describe_table, describe_tables and the
// relation list against the TDS test server, with names that need quoting, a table whose columns
// the login cannot see and a table dropped between the list and the read.
#include <algorithm>
#include <functional>

#include "db/driver/table_descriptions.h"
#include "fixture.h"

namespace velmo::db::sqlserver::testing {
namespace {

constexpr std::string_view kOddSchema = "o'dd ]schema";

class DescribeBatchTest : public SqlServerDriverTest {
  protected:
    // A database with the schemas of odd names as well.
    std::string odd() const { return database + "_odd"; }

    // The requests a step sent, the sign-ins and resets left out.
    std::vector<std::string> requests_during(const std::string& db,
                                             const std::function<void()>& step) {
        const std::size_t before = server_log(db).size();
        step();
        auto log = server_log(db);
        std::vector<std::string> out;
        for (std::size_t i = before; i < log.size(); ++i) {
            const std::string& text = log[i].second;
            if (text != "[login]" && text != "[reset]" && text != "velmo log" &&
                text != kSessionSetup)
                out.push_back(text);
        }
        return out;
    }
};

TEST_F(DescribeBatchTest, DescribesNamesThatNeedQuotingAsTheyAre) {
    auto driver = open(odd());
    ASSERT_TRUE(driver);
    struct Case {
        std::string schema, table;
        std::string first_column;
        std::string ddl_start;
        std::size_t indexes, foreign_keys, triggers;
    };
    const std::string odd_ddl = "CREATE TABLE [o'dd ]]schema].";
    const std::vector<Case> cases = {
        {std::string(kOddSchema), "we]ird", "a]b", odd_ddl + "[we]]ird] (\n", 2, 0, 0},
        {std::string(kOddSchema), "[bracketed]", "id", odd_ddl + "[[bracketed]]] (\n", 1, 1, 0},
        {"ünï", "naïve ✓", "ключ", "CREATE TABLE [ünï].[naïve ✓] (\n", 1, 1, 1},
        {"ünï", "Mixed", "x", "CREATE TABLE [ünï].[Mixed] (\n", 0, 0, 0},
        // Asked in another case than the catalogue's: the names the user gave are kept.
        {"ünï", "MIXED", "x", "CREATE TABLE [ünï].[MIXED] (\n", 0, 0, 0},
        // Letters beyond ASCII in another case, as the collation compares them.
        {"ünï", "NAÏVE ✓", "ключ", "CREATE TABLE [ünï].[NAÏVE ✓] (\n", 1, 1, 1},
        {"ÜNÏ", "naïve ✓", "ключ", "CREATE TABLE [ÜNÏ].[naïve ✓] (\n", 1, 1, 1},
        {std::string(kOddSchema), "vi]ew 'q'", "id", "CREATE VIEW [o'dd ]]schema].[vi]]ew 'q']", 0,
         0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.schema + "." + c.table);
        auto one = driver->describe_table(c.schema, c.table);
        ASSERT_TRUE(one) << one.error().display();
        ASSERT_FALSE(one->columns.columns.empty());
        EXPECT_EQ(one->columns.columns.front().name, c.first_column);
        EXPECT_TRUE(one->ddl.starts_with(c.ddl_start)) << one->ddl;
        EXPECT_EQ(one->indexes.size(), c.indexes);
        EXPECT_EQ(one->foreign_keys.size(), c.foreign_keys);
        EXPECT_EQ(one->triggers.size(), c.triggers);
        // Read among others, it is the same description.
        auto many = driver->describe_tables(c.schema, {"nope", c.table, "Mixed"});
        ASSERT_TRUE(many) << many.error().display();
        ASSERT_EQ(many->size(), 3u);
        ASSERT_TRUE((*many)[1]) << (*many)[1].error().display();
        EXPECT_EQ(*(*many)[1], *one);
        auto columns = driver->table_columns(c.schema, c.table);
        ASSERT_TRUE(columns) << columns.error().display();
        EXPECT_EQ(*columns, one->columns.columns);
    }

    auto weird = value_of(driver->describe_table(std::string(kOddSchema), "we]ird"));
    EXPECT_EQ(weird.comment, "odd ] table");
    ASSERT_EQ(weird.columns.columns.size(), 2u);
    EXPECT_EQ(weird.columns.columns[1].default_value, "(N'x''y')");
    EXPECT_EQ(weird.columns.columns[1].comment, "quote's ]bracket");
    EXPECT_EQ(weird.columns.primary_key, std::vector<std::string>{"a]b"});
    EXPECT_EQ(weird.columns.read_only_columns, std::vector<std::string>{"a]b"});
    ASSERT_EQ(weird.indexes.size(), 2u);
    EXPECT_EQ(weird.indexes[1].name, "ix [we]ird]");
    EXPECT_EQ(weird.indexes[1].comment, "INCLUDE (a]b) WHERE ([it's] IS NOT NULL)");
    EXPECT_NE(weird.ddl.find("CONSTRAINT [CK_we]]ird] CHECK ([a]]b]>(0))"), std::string::npos);
    EXPECT_NE(weird.ddl.find("CONSTRAINT [DF_we]]ird_it's] DEFAULT (N'x''y')"), std::string::npos);

    auto bracketed = value_of(driver->describe_table(std::string(kOddSchema), "[bracketed]"));
    ASSERT_EQ(bracketed.foreign_keys.size(), 1u);
    const auto& key = bracketed.foreign_keys[0];
    EXPECT_EQ(key.referenced_schema, kOddSchema);
    EXPECT_EQ(key.referenced_table, "we]ird");
    EXPECT_EQ(key.referenced_columns, std::vector<std::string>{"a]b"});
    EXPECT_EQ(key.on_update, "CASCADE");
    EXPECT_EQ(key.on_delete, "SET NULL");

    auto naive = value_of(driver->describe_table("ünï", "naïve ✓"));
    ASSERT_EQ(naive.triggers.size(), 1u);
    EXPECT_EQ(naive.triggers[0].timing, "INSTEAD OF (DISABLED)");
    EXPECT_EQ(naive.triggers[0].events, "INSERT, DELETE");
    ASSERT_EQ(naive.foreign_keys.size(), 1u);
    EXPECT_EQ(naive.foreign_keys[0].referenced_table, "[bracketed]");

    // The relation list of the schema, read in one request, holds the same.
    auto relations = value_of(driver->list_relations("ünï"));
    ASSERT_EQ(relations.relations.size(), 2u);
    EXPECT_EQ(relations.relations[0].name, "Mixed");
    EXPECT_EQ(relations.relations[0].columns.at(0).data_type, "decimal(12,3)");
    EXPECT_EQ(relations.relations[1].name, "naïve ✓");
    EXPECT_TRUE(relations.relations[1].columns.at(0).is_primary_key);
    ASSERT_EQ(relations.foreign_keys.size(), 1u);
    EXPECT_EQ(relations.foreign_keys[0].first, "naïve ✓");
    EXPECT_EQ(relations.foreign_keys[0].second, naive.foreign_keys[0]);
}

// What cannot be described fails alone, with the error describe_table gives; in the relation
// list, as before, it fails the list.
TEST_F(DescribeBatchTest, WhatCannotBeDescribedFailsAlone) {
    auto driver = open(odd());
    ASSERT_TRUE(driver);
    struct Case {
        std::string schema, table, error;
    };
    const std::vector<Case> cases = {
        {std::string(kOddSchema), "no columns",
         "Query failed: Table o'dd ]schema.no columns does not exist"},
        {std::string(kOddSchema), "nope", "Query failed: Table o'dd ]schema.nope does not exist"},
        {"nowhere", "we]ird", "Query failed: Table nowhere.we]ird does not exist"},
        // A name of one schema asked in another.
        {"ünï", "we]ird", "Query failed: Table ünï.we]ird does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.schema + "." + c.table);
        auto one = driver->describe_table(c.schema, c.table);
        ASSERT_FALSE(one);
        EXPECT_EQ(one.error().display(), c.error);
        auto many = driver->describe_tables(c.schema, {c.table, "we]ird"});
        ASSERT_TRUE(many) << many.error().display();
        ASSERT_EQ(many->size(), 2u);
        ASSERT_FALSE((*many)[0]);
        EXPECT_EQ((*many)[0].error().display(), c.error);
        EXPECT_EQ(bool((*many)[1]), c.schema == kOddSchema);
    }
    auto relations = driver->list_relations(std::string(kOddSchema));
    ASSERT_FALSE(relations);
    EXPECT_EQ(relations.error().display(), cases[0].error);
    EXPECT_TRUE(value_of(driver->describe_tables("dbo", {})).empty());
}

TEST_F(DescribeBatchTest, ATableDroppedBetweenTheListAndTheReadIsGone) {
    auto driver = open();
    ASSERT_TRUE(driver);
    const auto tables = value_of(driver->list_tables("bench"));
    ASSERT_EQ(tables.size(), 200u);
    ASSERT_TRUE(driver->execute(std::nullopt, "DROP TABLE [bench].[t050]", 10));
    auto many = driver->describe_tables("bench", tables);
    ASSERT_TRUE(many) << many.error().display();
    ASSERT_EQ(many->size(), 200u);
    for (std::size_t i = 0; i < tables.size(); ++i) {
        SCOPED_TRACE(tables[i]);
        EXPECT_EQ(bool((*many)[i]), i != 50);
    }
    EXPECT_EQ((*many)[50].error().display(), "Query failed: Table bench.t050 does not exist");
    // The key of the table after it still names it: the catalogue keeps what it was told.
    EXPECT_EQ((*many)[51]->foreign_keys.at(0).referenced_table, "t050");
    // Listed again, it is not there.
    auto relations = driver->list_relations("bench");
    ASSERT_TRUE(relations) << relations.error().display();
    EXPECT_EQ(relations->relations.size(), 199u);
    EXPECT_FALSE(
        std::ranges::any_of(relations->relations, [](const auto& r) { return r.name == "t050"; }));
}

// A name asked again past the first thousand, in its own case or another, is the same description:
// its rows are not added twice.
TEST_F(DescribeBatchTest, ANameAskedAgainInALaterRequestIsTheSameDescription) {
    auto driver = open();
    ASSERT_TRUE(driver);
    const auto one = value_of(driver->describe_table("bench", "t007"));
    std::vector<std::string> names(1001, "t050");
    names[0] = "t007";
    names[999] = "T007";
    names[1000] = "t007";
    auto many = value_of(driver->describe_tables("bench", names));
    ASSERT_EQ(many.size(), names.size());
    for (const std::size_t i : {0u, 1000u}) {
        ASSERT_TRUE(many[i]) << many[i].error().display();
        EXPECT_EQ(*many[i], one);
    }
    ASSERT_TRUE(many[999]);
    EXPECT_EQ(many[999]->columns, one.columns);
    EXPECT_EQ(many[999]->foreign_keys, one.foreign_keys);
}

// One request for one table, one for a schema's 200 (a name given twice read once), one per
// thousand names beyond; one for the relation list of the schema and one for the tables of its
// whole definition.
TEST_F(DescribeBatchTest, TheCatalogueIsReadInOneRequestPerThousandNames) {
    auto driver = open();
    ASSERT_TRUE(driver);
    const auto tables = value_of(driver->list_tables("bench"));
    ASSERT_EQ(tables.size(), 200u);
    std::vector<std::string> repeated;
    for (int i = 0; i < 6; ++i) repeated.insert(repeated.end(), tables.begin(), tables.end());
    struct Case {
        std::string label;
        std::function<bool()> step;
        std::size_t requests;
    };
    const std::vector<Case> cases = {
        {"one table", [&] { return bool(driver->describe_table("bench", "t007")); }, 1},
        {"one table's columns",
         [&] {
             auto columns = driver->table_columns("bench", "t007");
             return columns && columns->size() == 5;
         },
         1},
        {"a schema",
         [&] {
             auto all = driver::describe_tables(*driver, "bench", tables);
             return all && std::ranges::all_of(*all, [](const auto& d) { return bool(d); });
         },
         1},
        {"1,200 names",
         [&] {
             auto all = driver->describe_tables("bench", repeated);
             return all && all->size() == 1200 && (*all)[1199] && *(*all)[1199] == *(*all)[199];
         },
         2},
        {"relations",
         [&] {
             auto r = driver->list_relations("bench");
             return r && r->relations.size() == 200 && r->foreign_keys.size() == 199;
         },
         1},
        // Its lists of routines, sequences and views, the two lists of what the views read, and
        // the tables.
        {"the schema's definition",
         [&] {
             auto ddl = driver->database_ddl("bench");
             return ddl && ddl->tables.size() == 200 && ddl->tables[1].foreign_keys.size() == 1;
         },
         6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        bool done = false;
        const auto sent = requests_during(database, [&] { done = c.step(); });
        EXPECT_TRUE(done);
        EXPECT_EQ(sent.size(), c.requests);
    }
}

}  // namespace
}  // namespace velmo::db::sqlserver::testing
