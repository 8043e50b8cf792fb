// The table tab's cell decisions: filter-by-value rows, foreign-key targets, the row detail and
// the filter statement preview in each dialect's form.

#include "ui/content/table_tab/cell_commands.h"

#include <gtest/gtest.h>

#include "../grid/grid_fixture.h"
#include "lib/i18n.h"

namespace velmo::ui::content::table_tab {
namespace {

using db::driver::CellValue;
using db::driver::FilterCondition;
using db::driver::FilterOperator;
using db::driver::GridQuery;
using db::driver::SortDirection;
using db::driver::SortSpec;
using grid::testing::I;
using grid::testing::N;
using grid::testing::state_of;
using grid::testing::T;

// The condition keeps the cell's own value, so it compares with what the server holds.
TEST(TableTabCellCommands, FilterByValueTakesTheOperatorsOperands) {
    struct Case {
        FilterOperator op;
        CellValue value;
        std::vector<CellValue> values;
    };
    // Contains keeps the "%" as typed, since escaping belongs to the statement and not to the
    // condition. The two null operators drop the cell's value, and Between takes it twice, so 3
    // gives the range 3 to 3.
    const Case cases[] = {
        {FilterOperator::Eq, I(5), {I(5)}},
        {FilterOperator::Contains, T("ab%c"), {T("ab%c")}},
        {FilterOperator::IsNull, T("x"), {}},
        {FilterOperator::IsNotNull, N(), {}},
        {FilterOperator::Between, I(3), {I(3), I(3)}},
    };
    for (const auto& c : cases) {
        // The operator arrives as a plain byte, so codes that are no filter can get here too and
        // have to give nothing.
        const auto condition =
            filter_condition_for_value(static_cast<std::uint8_t>(c.op), "col", c.value);
        ASSERT_TRUE(condition);
        EXPECT_EQ(*condition, (FilterCondition{"col", c.values, c.op}));
    }
    // Raw (13) and the menu's other codes are no filter; nor is a column without a name.
    EXPECT_FALSE(filter_condition_for_value(13, "col", I(1)));
    EXPECT_FALSE(filter_condition_for_value(17, "col", I(1)));
    EXPECT_FALSE(filter_condition_for_value(0, "", I(1)));
}

TEST(TableTabCellCommands, ForeignKeyJumpLooksForTheShownValue) {
    // Row 0 has owner 7 and row 1 has NULL there; column 1 is the one that gets the reference.
    auto s = state_of({{"id", ""}, {"owner", ""}}, {{I(1), I(7)}, {I(2), N()}});
    EXPECT_FALSE(referenced_rows(s, 0, 1));  // no reference on the column
    // References are looked up by column name. The fields are the constraint, then the schema,
    // table and column it points to.
    s.foreign_keys["owner"] = {"fk_owner", "public", "people", "person_id"};
    const auto target = referenced_rows(s, 0, 1);
    ASSERT_TRUE(target);
    EXPECT_EQ(*target,
              (ReferencedRows{"public", "people", "person_id", {I(7)}, FilterOperator::Eq}));
    EXPECT_FALSE(referenced_rows(s, 1, 1));  // NULL points nowhere
    // The id column has no reference of its own, even now that its neighbour has one.
    EXPECT_FALSE(referenced_rows(s, 0, 0));
    // A row past the end gives nothing rather than reading outside the page.
    EXPECT_FALSE(referenced_rows(s, 5, 1));
    // A staged value is the one looked for.
    s.pending.updates[{0, 1}] = I(9);
    EXPECT_EQ(referenced_rows(s, 0, 1)->values, std::vector<CellValue>{I(9)});
    // The target was built before 9 was staged, so it still carries the 7.
    EXPECT_EQ(referenced_filter(*target),
              (std::vector<FilterCondition>{{"person_id", {I(7)}, FilterOperator::Eq}}));
}

TEST(TableTabCellCommands, RowDetailCountsThePageAndStagedRows) {
    lib::i18n::set_locale("en");
    auto s = state_of({{"id", ""}}, {{I(1)}, {I(2)}, {I(3)}});
    s.row_offset = 100;
    EXPECT_FALSE(row_detail(s, std::nullopt, true, std::nullopt));
    // The title counts from one over the whole table: offset 100 + index 2 + 1 = 103.
    EXPECT_EQ(row_detail(s, 2, true, std::nullopt)->title, "Row 103");
    s.pending.deleted.insert(1);
    const auto deleted = row_detail(s, 1, true, std::nullopt);
    // Two flags tell the cases apart: this row can't be edited because it is marked for deletion,
    // while the table as a whole still can.
    EXPECT_TRUE(deleted->marked_deleted);
    EXPECT_FALSE(deleted->editable);
    EXPECT_TRUE(deleted->table_editable);
    // Staged new rows follow the loaded ones, so with three loaded rows this one has index 3 and
    // index 4 is already past the end.
    s.pending.inserted.push_back({std::nullopt});
    const auto added = row_detail(s, 3, true, std::nullopt);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->title, "New Row");
    EXPECT_TRUE(added->new_row);
    EXPECT_FALSE(row_detail(s, 4, true, std::nullopt));
    // A table that can't be edited still shows its row's detail, only without editing.
    EXPECT_FALSE(row_detail(s, 0, false, std::nullopt)->editable);
}

TEST(TableTabCellCommands, FilterStatementWritesValuesInAndHasNoOffset) {
    const GridQuery plain;
    GridQuery sorted;
    sorted.sort = SortSpec{"name", SortDirection::Descending};
    GridQuery contains;
    // The value holds a quote and both LIKE wildcards. The expected pattern is lower-cased, has
    // the quote doubled and "!" before "_" and "%", and gets a bare "%" at each end as the real
    // wildcards.
    contains.conditions = {FilterCondition{"name", {T("O'Brien_%")}, FilterOperator::Contains}};
    GridQuery raw;
    // The raw text contains an OR. The parentheses expected around it keep that OR from regrouping
    // with the id condition beside it.
    raw.conditions = {FilterCondition{"id", {I(3)}, FilterOperator::Gt},
                      FilterCondition{"", {T("a = 1 OR b = 2")}, FilterOperator::Raw}};
    struct Case {
        db::driver::SqlDialect dialect;
        const GridQuery* query;
        // Fragments that must occur somewhere in the statement; the rest of its wording is left
        // open.
        std::vector<std::string> has;
    };
    // SQL Server limits the rows with TOP at the front, so its statement ends after the sort,
    // where the others end with LIMIT.
    const Case cases[] = {
        {db::driver::kDialectPostgres, &plain, {"SELECT * FROM \"public\".\"t\"", "LIMIT 50;"}},
        {db::driver::kDialectPostgres, &sorted, {"ORDER BY \"name\" DESC LIMIT 50;"}},
        {db::driver::kDialectPostgres, &contains, {"'%o''brien!_!%%'", "ESCAPE '!'"}},
        {db::driver::kDialectSqlite, &raw, {"\"id\" > 3", "(a = 1 OR b = 2)"}},
        {db::driver::kDialectMySql, &sorted, {"`public`.`t`", "ORDER BY `name` DESC"}},
        {db::driver::kDialectSqlServer, &sorted, {"SELECT TOP (50) * FROM", "\"name\" DESC;"}},
    };
    for (const auto& c : cases) {
        const auto text = filter_statement(c.dialect, "public", "t", *c.query, 50);
        ASSERT_TRUE(text) << text.error().display();
        for (const auto& part : c.has)
            EXPECT_NE(text->find(part), std::string::npos) << *text << " lacks " << part;
        EXPECT_EQ(text->find("OFFSET"), std::string::npos) << *text;
        EXPECT_EQ(text->back(), ';');
    }
    // A raw condition that is empty is refused, as the page load refuses it.
    GridQuery empty_raw;
    // Blanks alone count as empty: the text here is two spaces.
    empty_raw.conditions = {FilterCondition{"", {T("  ")}, FilterOperator::Raw}};
    EXPECT_FALSE(filter_statement(db::driver::kDialectPostgres, "public", "t", empty_raw, 50));
}

}  // namespace
}  // namespace velmo::ui::content::table_tab
