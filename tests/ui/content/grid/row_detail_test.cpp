/*
 * Checks the fields built for the row detail view. table_row_detail_fields lays staged updates and
 * inserted rows over the loaded values, while result_row_detail_fields leaves out both staged
 * values and choice lists.
 */
#include "ui/content/grid/row_detail.h"

#include <gtest/gtest.h>

#include "grid_fixture.h"

namespace velmo::ui::content::grid {
namespace {

using testing::I;
using testing::state_of;
using testing::T;

TEST(GridRowDetail, TableRowsShowStagedAndInsertedValues) {
    GridState s = state_of({{"id", ""}, {"name", ""}}, {{I(1), T("a")}});
    s.primary_key = {"ID"};  // another letter case is another name
    s.choice_lists["name"] = {"a", "b"};
    s.pending.updates[{0, 1}] = T("b");
    // Inserted rows are numbered after the loaded ones, so with one loaded row this one is row 1.
    s.pending.inserted.push_back({std::nullopt, std::nullopt});
    const std::unordered_map<std::string, std::string> types = {{"id", "integer"}};
    auto fields = table_row_detail_fields(s, 0, types);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].value, I(1));
    EXPECT_FALSE(fields[0].changed);
    EXPECT_EQ(fields[0].type, "integer");
    EXPECT_FALSE(fields[0].primary_key);
    EXPECT_EQ(fields[1].value, T("b"));
    EXPECT_TRUE(fields[1].changed);
    EXPECT_EQ(fields[1].choices->size(), 2u);
    fields = table_row_detail_fields(s, 1, std::nullopt);
    // An unset cell of an inserted row gives a field with no value, which is not the same as NULL,
    // yet it still counts as changed.
    EXPECT_FALSE(fields[0].value);
    EXPECT_TRUE(fields[0].changed && fields[1].changed);
    EXPECT_EQ(fields[0].type, "");
}

TEST(GridRowDetail, ResultRowsShowLoadedValuesOnly) {
    GridState s = state_of({{"id", "int4"}}, {{I(1)}});
    s.pending.updates[{0, 0}] = I(2);
    s.choice_lists["id"] = {"x"};
    const auto fields = result_row_detail_fields(s, 0);
    EXPECT_EQ(fields[0].value, I(1));
    EXPECT_FALSE(fields[0].changed);
    EXPECT_FALSE(fields[0].choices);
    // No type map is passed here, so the type comes from the result's own column.
    EXPECT_EQ(fields[0].type, "int4");
}

}  // namespace
}  // namespace velmo::ui::content::grid
