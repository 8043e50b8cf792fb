// Whether a query result is editable: the one table its columns come from, read against the
// statement, and the map from result columns to table columns.

#include "ui/content/editing/result_edit.h"

#include <gtest/gtest.h>

#include "lib/i18n.h"

namespace velmo::ui::content::editing::result_edit {
namespace {

// An origin in schema "public", wrapped in an optional because an origin list holds one entry per
// result column and a computed column has none.
std::optional<ColumnOrigin> col(std::string table, std::string column,
                                std::optional<std::string> alias = std::nullopt) {
    return ColumnOrigin{"public", std::move(table), std::move(column), std::move(alias)};
}

// Folds an accepted target and a refusal into one string, so each case below needs a single
// expected field: "target public.users" or the text of the reason.
std::string outcome(const std::expected<ResultTarget, Refusal>& target) {
    return target ? "target " + target->schema + "." + target->table : target.error().text();
}

TEST(ResultEdit, SqlTargetFollowsOriginsAndTheStatement) {
    const auto pg = db::driver::kDialectPostgres;
    struct Case {
        const char* name;
        const char* sql;
        Origins origins;
        std::string expected;
    };
    // Several cases have origins that look fine alone, and the statement decides. The self join
    // without aliases reports the same origins as a plain SELECT id, name; through a view the
    // origins say users while the statement names active_users; and the subquery's second users
    // leaves no trace in the origins. A WITH entry or derived table is accepted because users
    // itself stands once in the statement.
    const std::vector<Case> cases{
        {"no origins", "SELECT 1", {}, "Database does not provide origins for result columns"},
        {"expressions only",
         "SELECT count(*) FROM users",
         {std::nullopt},
         "Result contains no columns directly from a table"},
        {"table and a computed column",
         "SELECT id, name, 1 FROM users",
         {col("users", "id"), col("users", "name"), std::nullopt},
         "target public.users"},
        {"join of two tables",
         "SELECT u.id, o.id FROM users u JOIN orders o ON true",
         {col("users", "id"), col("orders", "id")},
         "Result is from multiple tables"},
        {"self join, aliases reported",
         "SELECT a.id, b.name FROM users a, users b",
         {col("users", "id", "a"), col("users", "name", "b")},
         "Same table is referenced multiple times in statement"},
        {"self join, no aliases",
         "SELECT a.id, b.name FROM users a, users b",
         {col("users", "id"), col("users", "name")},
         "Same table is referenced multiple times in statement"},
        {"same column twice",
         "SELECT id, id FROM users",
         {col("users", "id"), col("users", "id")},
         "Same column appears multiple times in result"},
        {"through a view",
         "SELECT id FROM active_users",
         {col("users", "id")},
         "Result is not queried directly from table (e.g. via view)"},
        {"through a WITH entry",
         "WITH w AS (SELECT id FROM users) SELECT id FROM w",
         {col("users", "id")},
         "target public.users"},
        {"derived table",
         "SELECT id FROM (SELECT id FROM users) AS s",
         {col("users", "id")},
         "target public.users"},
        {"other letter case",
         "SELECT id FROM PUBLIC.Users",
         {col("users", "id")},
         "target public.users"},
        {"table again in a subquery",
         "SELECT id FROM users WHERE id IN (SELECT id FROM users)",
         {col("users", "id")},
         "Same table is referenced multiple times in statement"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(sql_target(pg, c.sql, c.origins)), c.expected) << c.name;
}

TEST(ResultEdit, SqlColumnMapNeedsEveryKeyColumn) {
    const ResultTarget users{"public", "users"};
    // The first list is the table's columns, the second its primary key. Their orders differ (id
    // before tenant, then tenant before id), so the checks below can tell which one is followed.
    const TableShape table{{"id", "tenant", "name"}, {"tenant", "id"}};
    // The map follows the order of the result, not of the table. The computed column maps to
    // nothing, and so does "name" of the table other, though users has a column of that name.
    auto map = sql_column_map({col("users", "tenant"), col("users", "id"), col("users", "name"),
                               std::nullopt, col("other", "name")},
                              users, table);
    ASSERT_TRUE(map);
    EXPECT_EQ(*map, (ColumnMap{"tenant", "id", "name", std::nullopt, std::nullopt}));
    // Missing columns are listed in key order, so tenant comes before id.
    EXPECT_EQ(sql_column_map({col("users", "name")}, users, table).error().text(),
              "Missing primary key column tenant, id");
    // An empty key is refused with a reason of its own; otherwise no key column would be missing
    // and the result would pass.
    EXPECT_EQ(sql_column_map({col("users", "name")}, users, {{"name"}, {}}).error().text(),
              "This table has no primary key, so rows can't be located");
}

// A reason reads in the language active when it is read, its names filled in as they came: a
// name that looks like a placeholder stays as written.
TEST(ResultEdit, AReasonReadsInTheLanguageOfTheMomentWithItsNames) {
    const ResultTarget users{"public", "users"};
    // One key column is itself named like a placeholder. The checks fail if a name, once put into
    // the message, is read as a placeholder again.
    const TableShape table{{"id", "%{column}", "name"}, {"%{column}", "id"}};
    // The refusal is made once, under English, and its text is read three times below, so it must
    // keep the reason and the names rather than a finished sentence.
    const auto refused = sql_column_map({col("users", "name")}, users, table);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "Missing primary key column %{column}, id");
    lib::i18n::set_locale("zh-CN");
    // The text is copied out while Chinese is active, and the locale is set back before comparing,
    // so what runs next reads English again.
    const std::string chinese = refused.error().text();
    lib::i18n::set_locale("en");
    EXPECT_EQ(chinese, "缺少主键列 %{column}, id");
    EXPECT_EQ(refused.error().text(), "Missing primary key column %{column}, id");
}

TEST(ResultEdit, MongoResultsNeedOneCollectionAndTheId) {
    // An origin for a field of the collection people in db, with no alias.
    auto doc = [](std::string field) {
        return std::optional(ColumnOrigin{"db", "people", field, {}});
    };
    // No column with an origin means an aggregation; a mix of columns with and without one, as in
    // the next check, is refused for its calculated columns instead.
    EXPECT_EQ(mongo_target({std::nullopt}).error().text(),
              "Aggregation results do not come from collection documents; read-only");
    EXPECT_EQ(mongo_target({doc("_id"), std::nullopt}).error().text(),
              "Result contains calculated columns; read-only");
    EXPECT_EQ(mongo_target({doc("_id"), ColumnOrigin{"db", "pets", "name", {}}}).error().text(),
              "Result is from multiple collections");
    EXPECT_EQ(*mongo_target({doc("_id"), doc("name")}), (ResultTarget{"db", "people"}));
    const TableShape people{{"_id", "name"}, {"_id"}};
    // "_id" is present but maps to nothing, so it is shown without being editable. "age" maps to
    // nothing as well, because the collection's shape does not list it; "name" alone can be
    // edited.
    EXPECT_EQ(*mongo_column_map({doc("_id"), doc("name"), doc("age")}, people),
              (ColumnMap{std::nullopt, "name", std::nullopt}));
    EXPECT_TRUE(mongo_column_map({doc("name")}, people)
                    .error()
                    .text()
                    .starts_with("The result has no _id"));
    // Here the result does show "_id", but the shape has an empty key, and that is enough to
    // refuse.
    EXPECT_EQ(mongo_column_map({doc("_id")}, {{"_id"}, {}}).error().text(),
              "Views and collections without _id are read-only");
}

}  // namespace
}  // namespace velmo::ui::content::editing::result_edit
