#include "db/driver/query_result.h"

#include <gtest/gtest.h>

namespace velmo::db::driver {
namespace {

ResultSet two_columns() {
    return ResultSet({{"id", "int8"}, {"name", std::nullopt}});
}

TEST(ResultSet, RowsAreSpansOverOneRowMajorVector) {
    ResultSet rows = two_columns();
    rows.append_row(std::vector<CellValue>{CellValue::from_int(1), CellValue::from_text("a")});
    rows.append_row(std::vector<CellValue>{CellValue::from_int(2), CellValue::from_text("b")});
    ASSERT_EQ(rows.row_count(), 2u);
    EXPECT_EQ(rows.cells().size(), 4u);
    EXPECT_EQ(rows.row(1)[0], CellValue::from_int(2));
    EXPECT_EQ(rows.cell(1, 1), CellValue::from_text("b"));
    EXPECT_EQ(rows.row(1).data(), rows.cells().data() + 2);
}

TEST(ResultSet, RowsOfTheWrongWidthAreMadeToFit) {
    struct Case {
        std::vector<CellValue> row;
        std::vector<CellValue> stored;
    };
    const Case cases[] = {
        {{CellValue::from_int(1)}, {CellValue::from_int(1), CellValue()}},
        {{}, {CellValue(), CellValue()}},
        {{CellValue::from_int(1), CellValue::from_int(2), CellValue::from_int(3)},
         {CellValue::from_int(1), CellValue::from_int(2)}},
    };
    for (const auto& c : cases) {
        ResultSet by_span = two_columns();
        by_span.append_row(std::span<const CellValue>(c.row));
        ResultSet by_move = two_columns();
        by_move.append_row(std::vector<CellValue>(c.row));
        for (const ResultSet* rows : {&by_span, &by_move}) {
            ASSERT_EQ(rows->row_count(), 1u);
            EXPECT_EQ(std::vector<CellValue>(rows->row(0).begin(), rows->row(0).end()), c.stored);
        }
    }
}

TEST(ResultSet, ResultWithoutColumnsStillCountsRows) {
    ResultSet rows;
    rows.append_row(std::vector<CellValue>{CellValue::from_int(1)});
    EXPECT_EQ(rows.row_count(), 1u);
    EXPECT_TRUE(rows.row(0).empty());
    EXPECT_EQ(QueryResult::of_rows(rows).first_cell(), nullptr);
}

TEST(ResultSet, TruncateKeepsTheFirstRows) {
    ResultSet rows = two_columns();
    for (int i = 0; i < 5; ++i) rows.append_empty_row()[0] = CellValue::from_int(i);
    rows.truncate_rows(2);
    EXPECT_EQ(rows.row_count(), 2u);
    EXPECT_EQ(rows.cells().size(), 4u);
    EXPECT_EQ(rows.cell(1, 0), CellValue::from_int(1));
    rows.truncate_rows(10);
    EXPECT_EQ(rows.row_count(), 2u);
}

TEST(QueryResult, FirstCellOfTheFirstStatement) {
    ResultSet rows = two_columns();
    rows.append_row(std::vector<CellValue>{CellValue::from_int(9), CellValue::from_text("x")});
    QueryResult result = QueryResult::of_rows(rows);
    result.statements.emplace_back(AffectedRows{3});
    ASSERT_NE(result.first_cell(), nullptr);
    EXPECT_EQ(*result.first_cell(), CellValue::from_int(9));

    EXPECT_EQ(QueryResult::of_affected(3).first_cell(), nullptr);
    EXPECT_EQ(QueryResult::of_rows(two_columns()).first_cell(), nullptr);
    EXPECT_EQ(QueryResult{}.first_cell(), nullptr);
}

}  // namespace
}  // namespace velmo::db::driver
