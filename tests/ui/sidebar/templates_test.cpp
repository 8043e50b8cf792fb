/*
 * Pins the exact SQL that template_text gives for a kind and a dialect number, and the kinds, in
 * order, that new_menu_kinds offers for a dialect and its capabilities.
 */
#include "ui/sidebar/templates.h"

#include <gtest/gtest.h>

namespace velmo::ui::sidebar {
namespace {

using K = TemplateKind;

TEST(Templates, PerDialectOrNone) {
    EXPECT_EQ(template_text(K::View, 3),
              "CREATE VIEW new_view AS\nSELECT\n  *\nFROM\n  table_name;\n");
    EXPECT_EQ(template_text(K::Sequence, 5),
              "CREATE SEQUENCE [dbo].[new_sequence]\n  START WITH 1\n  INCREMENT BY 1;\n");
    EXPECT_EQ(template_text(K::Sequence, 0), std::nullopt);
    // A table name is passed, so the nullopt comes from the dialect and not from a missing name.
    EXPECT_EQ(template_text(K::Trigger, 3, "t"), std::nullopt);
    EXPECT_EQ(template_text(K::Type, 1), "CREATE TYPE new_type AS ENUM ('value_a', 'value_b');\n");
    const auto trigger = template_text(K::Trigger, 5, "orders");
    ASSERT_TRUE(trigger);
    EXPECT_TRUE(
        trigger->starts_with("CREATE TRIGGER [dbo].[orders_after_insert]\nON [dbo].[orders]\n"))
        << *trigger;
    // The suffix joins the raw name before quoting, and the inner quote is doubled: o"rders
    // becomes "o""rders_trigger_fn", one identifier.
    const auto quoted = template_text(K::Trigger, 1, "o\"rders");
    ASSERT_TRUE(quoted);
    EXPECT_NE(quoted->find("CREATE OR REPLACE FUNCTION \"o\"\"rders_trigger_fn\"()"),
              std::string::npos)
        << *quoted;
    EXPECT_NE(quoted->find(
                  "CREATE TRIGGER \"o\"\"rders_before_insert\"\nBEFORE INSERT ON \"o\"\"rders\""),
              std::string::npos);
    EXPECT_EQ(template_label(K::Procedure), "Stored Procedure");
}

TEST(Templates, NewMenuFollowsTheCapabilities) {
    db::driver::DriverCapabilities all;
    EXPECT_EQ(new_menu_kinds(1, all),
              (std::vector<K>{K::View, K::Function, K::Procedure, K::Sequence, K::Type}));
    db::driver::DriverCapabilities tidb = all;
    // Changes a copy, so `all` still holds its defaults for the dialect 4 check below.
    tidb.flags[0] = tidb.flags[1] = tidb.flags[2] = false;
    EXPECT_EQ(new_menu_kinds(0, tidb), std::vector<K>{K::View});
    // The same capabilities gave dialect 1 another list, so the dialect number decides too.
    EXPECT_EQ(new_menu_kinds(4, all),
              (std::vector<K>{K::View, K::MaterializedView, K::Dictionary, K::Function}));
}

}  // namespace
}  // namespace velmo::ui::sidebar
