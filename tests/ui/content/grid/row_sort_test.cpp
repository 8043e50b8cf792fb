/*
 * Tests the order of cells and the row orders sorted by it. compare_cells gives a negative, zero
 * or positive result for two cells, and sorted_row_order returns row numbers, leaving the result
 * itself as it was. mixed_values supplies the cells both for the pairwise laws and for the large
 * sort.
 */
#include "ui/content/grid/row_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "grid_fixture.h"

namespace velmo::ui::content::grid {
namespace {

using testing::F;
using testing::I;
using testing::N;
using testing::T;

// Some cells tie across kinds, such as 1 as signed, unsigned and float, or 0 and -0.0. Others
// differ by less than a double can hold at that size.
std::vector<CellValue> mixed_values() {
    const double inf = std::numeric_limits<double>::infinity();
    return {N(),
            I(1),
            CellValue::from_uint(1),
            F(1.0),
            F(std::nan("")),
            F(-inf),
            F(inf),
            I(std::numeric_limits<std::int64_t>::min()),
            CellValue::from_uint(std::numeric_limits<std::uint64_t>::max()),
            F(9223372036854775808.0),
            I(std::numeric_limits<std::int64_t>::max()),
            F(0.5),
            F(-0.0),
            I(0),
            T("b"),
            T("a"),
            T(""),
            CellValue::from_date_time("2024-01-01"),
            CellValue::from_bytes(std::string_view("\x01", 1)),
            CellValue::from_bson("{}"),
            F(std::nan(""))};
}

// Irreflexive, asymmetric, transitive, and equivalence transitive: over every pair and triple of
// a set that mixes NULLs, NaN, infinities, the extreme integers and every kind.
TEST(GridSort, ComparatorIsAStrictWeakOrdering) {
    const auto v = mixed_values();
    auto less = [](const CellValue& a, const CellValue& b) { return compare_cells(a, b) < 0; };
    auto equiv = [&](const CellValue& a, const CellValue& b) { return !less(a, b) && !less(b, a); };
    for (const auto& a : v) {
        EXPECT_FALSE(less(a, a));
        for (const auto& b : v) {
            // The two results must be exact negatives, not just opposite in sign. For a cell
            // against itself this forces 0.
            EXPECT_EQ(compare_cells(a, b), -compare_cells(b, a));
            for (const auto& c : v) {
                if (less(a, b) && less(b, c)) {
                    EXPECT_TRUE(less(a, c));
                }
                // Comparing integers with floats by rounding would break this: the largest int64
                // and the one below it would both tie with 2^63 yet differ from each other.
                if (equiv(a, b) && equiv(b, c)) {
                    EXPECT_TRUE(equiv(a, c));
                }
            }
        }
    }
}

TEST(GridSort, NumbersCompareByExactValue) {
    EXPECT_EQ(compare_cells(I(1), F(1.0)), 0);
    EXPECT_EQ(compare_cells(CellValue::from_uint(1), I(1)), 0);
    // Converting -1 to unsigned would make it the largest uint64 and put it after 0.
    EXPECT_LT(compare_cells(I(-1), CellValue::from_uint(0)), 0);
    // The float is 2^63, one more than the largest int64, which itself rounds to 2^63 as a double.
    EXPECT_LT(compare_cells(I(std::numeric_limits<std::int64_t>::max()), F(9223372036854775808.0)),
              0);
    EXPECT_LT(compare_cells(I(2), F(2.5)), 0);
    EXPECT_GT(compare_cells(I(3), F(2.5)), 0);
    EXPECT_LT(compare_cells(F(1e300), F(std::nan(""))), 0);  // NaN after every number
    EXPECT_LT(compare_cells(N(), I(std::numeric_limits<std::int64_t>::min())), 0);
    EXPECT_LT(compare_cells(I(5), T("")), 0);  // numbers before texts
}

TEST(GridSort, SortedOrderIsStableAndDescendingReverses) {
    auto result = testing::result_of(
        {{"v", ""}, {"tag", ""}}, {{I(2), T("a")}, {N(), T("b")}, {I(1), T("c")}, {I(2), T("d")}});
    auto order = sorted_row_order(*result, 0, false);
    ASSERT_TRUE(order);
    // The NULL in row 1 comes first, then the 1 in row 2. Rows 0 and 3 both hold 2 and keep their
    // loaded order.
    EXPECT_EQ(*order, (std::vector<std::uint32_t>{1, 2, 0, 3}));
    order = sorted_row_order(*result, 0, true);
    // Tied rows 0 and 3 stay in loaded order here too, so this is not the ascending list read
    // backwards, which would start with 3.
    EXPECT_EQ(*order, (std::vector<std::uint32_t>{0, 3, 2, 1}));
}

TEST(GridSort, LargeMixedColumnSortsWithoutFault) {
    std::mt19937 random(7);
    const auto pool = mixed_values();
    std::vector<std::vector<CellValue>> rows;
    // 20000 draws from 21 cells give long runs of ties, and the fixed seed repeats the same rows
    // on every run.
    for (int i = 0; i < 20000; ++i) rows.push_back({pool[random() % pool.size()]});
    auto result = testing::result_of({{"v", ""}}, std::move(rows));
    const auto order = sorted_row_order(*result, 0, false);
    ASSERT_TRUE(order);
    for (std::size_t i = 1; i < order->size(); ++i)
        ASSERT_LE(compare_cells(result->cell((*order)[i - 1], 0), result->cell((*order)[i], 0)), 0);
    // The flag is set before the call, so the sort gives up and returns no order rather than a
    // partial one.
    std::atomic<bool> cancel{true};
    EXPECT_EQ(sorted_row_order(*result, 0, false, &cancel), std::nullopt);
}

}  // namespace
}  // namespace velmo::ui::content::grid
