/*
 * Checks the helper functions behind the structure view's cells with direct calls, needing no
 * fixture, widget or server. The dialect and the type together choose the default suggestions,
 * while typed text narrows a list that was already chosen.
 */
#include "ui/content/grid/structure_cells.h"

#include <gtest/gtest.h>

namespace velmo::ui::content::grid::structure_cells {
namespace {

using List = std::vector<std::string>;

TEST(GridStructureCells, DefaultsNarrowToTheTypeFamily) {
    const auto pg = db::driver::kDialectPostgres;
    EXPECT_EQ(default_suggestions_for_type(pg, "timestamptz"),
              (List{"NULL", "CURRENT_TIMESTAMP", "now()"}));
    EXPECT_EQ(default_suggestions_for_type(pg, "uuid"), (List{"NULL", "(gen_random_uuid())"}));
    EXPECT_EQ(default_suggestions_for_type(pg, "geometry"), (List{"NULL"}));
    EXPECT_EQ(default_suggestions_for_type(pg, "boolean"), (List{"NULL", "0", "true", "false"}));
    const auto ch = db::driver::kDialectClickHouse;
    // Both wrappers are peeled off, so the String inside decides the list.
    EXPECT_EQ(default_suggestions_for_type(ch, "Nullable(LowCardinality(String))"),
              (List{"generateUUIDv4()", "''"}));
    // A wrapper that never closes yields nothing at all, not even the NULL that an unfamiliar
    // Postgres type such as geometry gets.
    EXPECT_EQ(default_suggestions_for_type(ch, "Nullable("), List{});
}

TEST(GridStructureCells, TypeFamilies) {
    // Letter case, outer spaces and arguments in parentheses must not change the family.
    for (const char* numeric :
         {"UInt32", "Int128", "Float32", "Decimal64", " BIGINT ", "numeric(10,2)"})
        EXPECT_EQ(type_family(numeric), TypeFamily::Numeric) << numeric;
    // Starting with "int" is not enough: a range of integers belongs to no family.
    EXPECT_EQ(type_family("int4range"), std::nullopt);
    EXPECT_EQ(type_family("ab"), std::nullopt);
    EXPECT_EQ(type_family("character varying(20)"), TypeFamily::Text);
    EXPECT_EQ(type_family("DateTime64(3)"), TypeFamily::DateTime);
}

TEST(GridStructureCells, FilteringByTypedText) {
    const List mysql = suggestions(SuggestionKind::TypeNames, db::driver::kDialectMySql);
    // The typed text may sit anywhere in an option and in any case, so INT also finds bigint and
    // tinyint(1).
    EXPECT_EQ(filter_suggestions(mysql, "INT"),
              (List{"int", "int unsigned", "bigint", "bigint unsigned", "tinyint(1)", "smallint",
                    "mediumint"}));
    // Text equal to its only match leaves nothing to offer. Below, "ab" equals an option too, but
    // the list stays because other options still match.
    EXPECT_EQ(filter_suggestions(mysql, "bit(1)"), List{});
    EXPECT_EQ(filter_suggestions(mysql, "bit"), List{"bit(1)"});
    EXPECT_EQ(filter_suggestions({"ab", "AB", "abc"}, " ab "), (List{"ab", "AB", "abc"}));
}

TEST(GridStructureCells, ListsPerDialect) {
    EXPECT_EQ(suggestions(SuggestionKind::ExtraAttributes, db::driver::kDialectSqlite),
              List{"auto_increment"});
    EXPECT_TRUE(suggestions(SuggestionKind::ExtraAttributes, db::driver::kDialectDuckDb).empty());
    EXPECT_EQ(suggestions(SuggestionKind::TypeNames, db::driver::kDialectNone).front(), "int");
    EXPECT_EQ(toggled_yes_no("YES"), "NO");
    EXPECT_EQ(toggled_yes_no("NO"), "YES");
    // Exactly "YES" turns into "NO"; other spellings, lower case included, turn into "YES".
    EXPECT_EQ(toggled_yes_no("yes"), "YES");
}

}  // namespace
}  // namespace velmo::ui::content::grid::structure_cells
