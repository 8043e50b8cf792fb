#include "ui/content/grid/column_widths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "grid_fixture.h"
#include "support/copied_lazy_rows.h"
#include "support/theme_fonts.h"
#include "transfer/display.h"

namespace velmo::ui::content::grid {
namespace {

using testing::F;
using testing::I;
using testing::N;
using testing::state_of;
using testing::T;

// The figures below are those of the default 13 px text.
class GridWidths : public ::testing::Test {
  protected:
    GridWidths() { sizes_.set(13.0); }

  private:
    test::ThemeFontSize sizes_;
};

float width_of(GridState s, std::size_t column = 0) {
    return compute_column_widths(WidthInputs::from(s))[column];
}

TEST_F(GridWidths, FittedToHeaderAndValuesWithinBounds) {
    std::vector<std::vector<CellValue>> ids;
    for (int i = 1; i <= 9; ++i) ids.push_back({I(i)});
    EXPECT_EQ(width_of(state_of({{"id", ""}}, ids)), 80.0f);
    EXPECT_EQ(width_of(state_of({{"t", ""}}, {{T(std::string(500, 'a'))}})), 320.0f);
    EXPECT_EQ(width_of(state_of({{"n", ""}}, {{N()}})), 80.0f);
    EXPECT_EQ(width_of(state_of({{"东京东京东京东京东京东京东京东京东京东京", ""}}, {})), 320.0f);
    GridState pk = state_of({{"id", ""}}, {{T("")}});
    pk.primary_key = {"id"};
    EXPECT_EQ(width_of(pk), 80.0f);  // 16 + 18 + 40 clamped up
    GridState tags = state_of({{"k", ""}}, {{T("PK, UNI")}});
    tags.column_kinds[0] = 2;
    EXPECT_EQ(auto_column_width(WidthInputs::from(tags), 0), 82.0f + 40.0f);
    GridState medium = state_of({{"name", ""}}, {{T(std::string(20, 'x'))}});
    EXPECT_EQ(width_of(medium), 200.0f);
}

TEST_F(GridWidths, KeptWidthsWinUnclamped) {
    GridState s = state_of({{"a", ""}, {"b", ""}}, {{I(1), I(2)}});
    s.kept_widths["b"] = 40.0f;
    const auto widths = compute_column_widths(WidthInputs::from(s));
    EXPECT_EQ(widths, (std::vector<float>{80.0f, 40.0f}));
}

// Every loaded row is measured, however many there are: one wide value far down widens its
// column.
TEST_F(GridWidths, EveryLoadedRowIsMeasured) {
    std::vector<std::vector<CellValue>> rows(30'001, {T("a")});
    rows[25'001] = {T(std::string(30, 'w'))};
    const GridState s = state_of({{"v", ""}}, rows);
    EXPECT_EQ(auto_column_width(WidthInputs::from(s), 0), 30 * 8.0f + 40.0f);
}

// A value is as wide as the text the grid shows for it: numbers, plain texts and date-times are
// counted without building that text, so each is checked against it.
TEST_F(GridWidths, ValuesAreAsWideAsTheTextShown) {
    using namespace transfer::display;
    const auto shown = [](const CellValue& value) {
        switch (value.kind()) {
            case db::driver::CellKind::Text:
                return truncate_chars(value.payload(), 100).first;
            case db::driver::CellKind::DateTime:
                return datetime_one_line(value.payload());
            default:
                return value_text(value);
        }
    };
    const CellValue values[] = {
        I(-1234567890123),
        I(std::numeric_limits<std::int64_t>::min()),
        I(std::numeric_limits<std::int64_t>::max()),
        I(0),
        I(-9),
        I(10),
        CellValue::from_uint(UINT64_MAX),
        CellValue::from_uint(0),
        CellValue::from_uint(9'999'999'999),
        F(1.5),
        F(-0.000123456789),
        F(std::numeric_limits<double>::quiet_NaN()),
        F(std::numeric_limits<double>::infinity()),
        F(-std::numeric_limits<double>::infinity()),
        F(-0.0),
        F(0.0),
        F(1e15),
        F(-2.5e-5),
        F(1.0 / 3),
        F(4503599627370495.5),
        F(1e21),
        T(""),
        T("abc"),
        T(std::string(30, 'x')),
        T("东京 tower"),
        T("caf\xC3\xA9 \xC3( \xFF\x80\x80 end"),
        T(std::string(99, 'a') + "东京"),
        T("\xE4\xB8" + std::string(120, 'b')),
        CellValue::from_date_time("2024-05-01 10:20:30"),
        CellValue::from_date_time("2024-05-01T10:20:30.000"),
        CellValue::from_date_time("2024-05-01 10:20:30.500"),
        CellValue::from_date_time("2024-05-01 10:20:30.000+02:00"),
        CellValue::from_date_time("2024-05-01"),
        CellValue::from_date_time("2024-05-01 "),
        CellValue::from_date_time("2024-05-01 .000"),
        CellValue::from_date_time("2024-05-01 \xC3.00\x80"),
    };
    for (const CellValue& value : values) {
        const GridState s = state_of({{"", ""}}, {{value}});
        const float expected = std::clamp(text_width(shown(value)) + 40.0f, 80.0f, 320.0f);
        EXPECT_EQ(auto_column_width(WidthInputs::from(s), 0), expected) << shown(value);
    }
}

using Rows = velmo::test::CellRows;

// The widths over a result holding lazy rows are those over the same rows built, and measuring
// them fills none: a column's widest value may lie in any range, after rows built in between,
// or in a range filled already.
TEST_F(GridWidths, LazyRowsAreMeasuredWithoutBeingFilled) {
    const std::vector<std::pair<std::string, std::string>> columns = {
        {"id", ""},  {"name", ""}, {"doc", "json"}, {"at", ""},
        {"raw", ""}, {"tags", ""}, {"long", ""}};
    auto source = std::make_shared<Rows>();
    for (std::size_t r = 0; r < 20'000; ++r)
        source->push_back({I(static_cast<std::int64_t>(r)), T("n" + std::to_string(r % 97)),
                           T(R"({"k": [1, 2], "v": ")" + std::string(r % 13, 'j') + "\"}"),
                           CellValue::from_date_time("2024-05-0" + std::to_string(1 + r % 9) +
                                                     " 10:20:30" + (r % 2 ? ".5" : "")),
                           r % 3 ? CellValue::from_bytes(std::string(r % 11, '\x7f')) : N(),
                           T(r % 5 ? "PK" : "PK, UNI, FK"),
                           T(std::string(r < 9'000 ? r % 20 : 200, 'w'))});
    // The widest name lies in the last range.
    (*source)[19'990][1] = T(std::string(23, 'q'));
    const auto built = testing::result_of(columns, *source);
    // 5 rows built, three ranges, 10 rows built, two ranges.
    auto lazy = std::make_shared<ResultSet>(built->columns());
    std::size_t r = 0;
    const auto add_built = [&](std::size_t count) {
        for (const std::size_t end = r + count; r < end; ++r) lazy->append_row((*source)[r]);
    };
    const auto add_lazy = [&](std::size_t count) {
        lazy->append_lazy_rows(count, std::make_unique<velmo::test::CopiedLazyRows>(source, r));
        r += count;
    };
    add_built(5);
    for (int i = 0; i < 3; ++i) add_lazy(4'000);
    add_built(10);
    add_lazy(4'000);
    add_lazy(source->size() - r);
    ASSERT_EQ(lazy->row_count(), source->size());
    EXPECT_EQ(lazy->cell(4'100, 0), I(4'100));  // the second range is filled
    const std::size_t left = lazy->lazy_rows_left();
    ASSERT_EQ(left, source->size() - 15 - 4'000);

    const auto inputs_over = [&](std::shared_ptr<const ResultSet> rows) {
        GridState s = testing::state_of(columns, {});
        s.set_result(std::move(rows));
        s.column_kinds[5] = 2;
        s.kept_widths["id"] = 55.0f;
        return WidthInputs::from(s);
    };
    const WidthInputs over_built = inputs_over(built);
    const std::vector<float> expected = compute_column_widths(over_built);
    EXPECT_EQ(expected[0], 55.0f);
    EXPECT_EQ(expected[1], 23 * 8.0f + 40.0f);
    EXPECT_EQ(expected[6], 320.0f);
    const WidthInputs over_lazy = inputs_over(lazy);
    EXPECT_EQ(compute_column_widths(over_lazy), expected);
    EXPECT_EQ(lazy->lazy_rows_left(), left);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        EXPECT_EQ(auto_column_width(over_lazy, c), auto_column_width(over_built, c)) << c;
        EXPECT_EQ(lazy->lazy_rows_left(), left) << c;
    }
    // Once every row is filled, the same.
    for (std::size_t row = 0; row < lazy->row_count(); ++row) (void)lazy->cell(row, 0);
    ASSERT_EQ(lazy->lazy_rows_left(), 0u);
    EXPECT_EQ(compute_column_widths(over_lazy), expected);
}

// A result large enough to be measured in slices on several threads gets the widths of one
// pass over every row: a column's widest value may lie in any row, the first or last of the
// result, on either side of a slice's edge, in lazy rows or rows built; a column that reaches
// the clamp in one slice is clamped whatever the others hold.
TEST_F(GridWidths, LargeResultsGetTheWidthsOfEveryRow) {
    constexpr std::size_t kRows = 300'000;
    // Where each column's widest value lies: slices hold at least 65,536 rows, so every edge
    // of two to four slices is among these.
    const std::vector<std::size_t> widest_at = {
        0,       1,       65'535,  65'536,  65'537,  74'999,   75'000,  99'999,
        100'000, 131'071, 131'072, 149'999, 150'000, 196'607,  196'608, 199'999,
        200'000, 224'999, 225'000, 262'143, 262'144, kRows - 1};
    std::vector<std::pair<std::string, std::string>> columns;
    columns.reserve(widest_at.size() + 1);
    for (std::size_t c = 0; c < widest_at.size(); ++c)
        columns.emplace_back("c" + std::to_string(c), "");
    columns.emplace_back("clamped", "");
    auto source = std::make_shared<Rows>(kRows);
    for (std::size_t r = 0; r < kRows; ++r) {
        std::vector<CellValue>& row = (*source)[r];
        for (std::size_t c = 0; c < widest_at.size(); ++c)
            row.push_back(r == widest_at[c] ? T(std::string(12 + c, 'w'))
                          : c % 3 == 0      ? I(static_cast<std::int64_t>(r % 1000))
                          : c % 3 == 1      ? CellValue::from_date_time("2024-05-01")
                                            : T("abc"));
        row.push_back(r == 70'000 ? T(std::string(300, 'x')) : N());
    }
    std::vector<float> expected;
    expected.reserve(columns.size());
    for (std::size_t c = 0; c < widest_at.size(); ++c)
        expected.push_back(static_cast<float>(12 + c) * 8.0f + 40.0f);
    expected.push_back(320.0f);

    // All rows built; and rows built, lazy rows, then rows built again.
    const auto built = testing::result_of(columns, *source);
    auto mixed = std::make_shared<ResultSet>(built->columns());
    for (std::size_t r = 0; r < 1'000; ++r) mixed->append_row((*source)[r]);
    for (std::size_t r = 1'000; r < 280'000; r += 40'000)
        mixed->append_lazy_rows(40'000, std::make_unique<velmo::test::CopiedLazyRows>(source, r));
    for (std::size_t r = 281'000; r < kRows; ++r) mixed->append_row((*source)[r]);
    ASSERT_EQ(mixed->row_count(), kRows);
    const std::size_t left = mixed->lazy_rows_left();
    for (const std::shared_ptr<const ResultSet>& rows :
         {built, std::shared_ptr<const ResultSet>(mixed)}) {
        GridState s = testing::state_of(columns, {});
        s.set_result(rows);
        EXPECT_EQ(compute_column_widths(WidthInputs::from(s)), expected);
    }
    EXPECT_EQ(mixed->lazy_rows_left(), left);
}

}  // namespace
}  // namespace velmo::ui::content::grid
