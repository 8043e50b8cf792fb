#include "ui/content/grid/grid_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "grid_fixture.h"
#include "support/copied_lazy_rows.h"

namespace velmo::ui::content::grid {
namespace {

using testing::I;
using testing::N;
using testing::T;

// A painted cell shows what `shown_value` gives (a deleted row its loaded value) over a result
// held as lazy rows, in the grid's row order, with staged values, inserted rows and cells
// outside the grid; painting every cell fills none of the lazy rows, and a result installed
// later is painted from its own rows.
TEST(GridState, PaintedValuesAreTheShownOnesAndLeaveLazyRowsUnfilled) {
    auto source = std::make_shared<velmo::test::CellRows>();
    for (std::int64_t r = 0; r < 3'000; ++r)
        source->push_back({I(r), T("name number " + std::to_string(r)), r % 7 ? N() : I(-r)});
    const auto built = testing::result_of({{"id", ""}, {"name", ""}, {"n", ""}}, *source);
    const auto lazy = velmo::test::lazy_copy_of(built->columns(), source, 700);
    const std::size_t left = lazy->lazy_rows_left();

    GridState s;
    s.set_result(lazy);
    std::vector<std::uint32_t> order;
    for (std::uint32_t r = 3'000; r-- > 0;) order.push_back(r);
    s.set_row_order(order);
    s.pending.updates[{5, 1}] = T("staged");
    s.pending.updates[{6, 0}] = I(123456);
    s.pending.deleted = {7};
    s.pending.inserted.push_back({I(9), std::nullopt, T("new")});
    GridState same;
    same.set_result(built);
    same.set_row_order(order);
    same.pending = s.pending;

    const auto text_of = [](const CellValue* value) {
        return value ? db::driver::cell_display_text(*value) : std::string("(none)");
    };
    // A number's text written by the window is the painted value's, never a staged one's.
    std::size_t written = 0;
    for (std::size_t row = 0; row < s.row_count() + 1; ++row)
        for (std::size_t column = 0; column < 4; ++column) {
            for (const bool as_loaded : {false, true}) {
                const CellValue* expected =
                    as_loaded ? same.loaded_value(row, column) : same.shown_value(row, column);
                ASSERT_EQ(text_of(s.painted_value(row, column, as_loaded)), text_of(expected))
                    << row << " " << column << " " << as_loaded;
                const std::string_view text = s.painted_number_text(row, column, as_loaded);
                if (text.empty()) continue;
                ASSERT_EQ(text, text_of(expected)) << row << " " << column << " " << as_loaded;
                ++written;
            }
        }
    EXPECT_GT(written, s.row_count());
    EXPECT_EQ(lazy->lazy_rows_left(), left);

    s.set_result(testing::result_of({{"only", ""}}, {{T("other")}}));
    EXPECT_EQ(text_of(s.painted_value(0, 0)), "other");
}

}  // namespace
}  // namespace velmo::ui::content::grid
