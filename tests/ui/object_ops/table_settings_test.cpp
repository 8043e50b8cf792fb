/*
 * Covers both directions of a table's settings: a clause is split into name and value pairs, and
 * edited rows are joined back into a clause. Joining does not check anything, so
 * validate_setting_rows is the separate step that finds the first bad row and returns its message,
 * or nothing when the rows are fine.
 */
#include "ui/object_ops/table_settings.h"

#include <gtest/gtest.h>

namespace velmo::ui::object_ops::table_forms {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(TableSettings, TheClauseSplitsAtCommasOutsideQuotes) {
    EXPECT_EQ(parse_settings_text("storage_policy = 'a,b', index_granularity=8192"),
              (Pairs{{"storage_policy", "'a,b'"}, {"index_granularity", "8192"}}));
    EXPECT_EQ(parse_settings_text("b='x,y'"), (Pairs{{"b", "'x,y'"}}));
    EXPECT_EQ(parse_settings_text("a = 'it\\'s, b', c = \"q,'\""),
              (Pairs{{"a", "'it\\'s, b'"}, {"c", "\"q,'\""}}));
    EXPECT_EQ(parse_settings_text("ttl_only_drop_parts"), (Pairs{{"ttl_only_drop_parts", ""}}));
    // A quote that is never closed runs to the end of the text, so the comma after it does not
    // split and y = 1 stays part of the value.
    EXPECT_EQ(parse_settings_text("x = 'open, y = 1"), (Pairs{{"x", "'open, y = 1"}}));
    EXPECT_TRUE(parse_settings_text("").empty());
    EXPECT_TRUE(parse_settings_text(" , ,, ").empty());
}

TEST(TableSettings, RowsBecomeTheClauseAndAreCheckedInOrder) {
    // Three sorts of row: a padded one that gets trimmed, a blank one that is skipped, and one
    // with a value but no name. The last is left out of the clause, yet validation refuses it.
    std::vector<SettingRow> rows = {{" a ", " 1 ", true}, {"", "", false}, {"", "2", false}};
    EXPECT_EQ(settings_text(rows), "a = 1");
    EXPECT_EQ(validate_setting_rows(rows),
              "Setting name \"\" is invalid: can only contain letters, numbers, and underscores");
    rows[2].name = "max-parts";
    EXPECT_EQ(validate_setting_rows(rows),
              "Setting name \"max-parts\" is invalid: can only contain letters, numbers, and "
              "underscores");
    // Letters here means ASCII letters: the umlaut and the sharp s are refused.
    rows[2].name = "größe";
    EXPECT_TRUE(validate_setting_rows(rows));
    rows[2].name = " ok_1 ";
    EXPECT_FALSE(validate_setting_rows(rows));
    rows[0].value = " ";
    EXPECT_EQ(validate_setting_rows(rows), "Setting a is missing a value");
    EXPECT_EQ(settings_text(rows), "a = , ok_1 = 2");
    // The lists are compared position by position: "t" against "" and "s" against "s2" differ,
    // which makes two.
    EXPECT_EQ(change_count({"c", "t", "s"}, {"c", "", "s2"}), 2u);
}

}  // namespace
}  // namespace velmo::ui::object_ops::table_forms
