/*
 * Checks how a query result is turned into a chart suggestion. Text tests recognise dates,
 * instants and id names; column classification combines them with cells and declared types; the
 * recommendation and the list of allowed kinds then build on the shape of the result. Tests
 * describe a result as names, types and rows and pass its shape on, so no database is needed.
 */
#include "ui/content/chart_model/recommend.h"

#include <gtest/gtest.h>

#include "ui/content/chart_model/fixtures.h"
#include "ui/content/chart_model/text_tests.h"

namespace velmo::ui::content::chart_model {
namespace {

using namespace test;

// Filled by position, so the order of the members matters. Several tests leave types empty, which
// stands for no declared types at all and need not match the number of names.
struct Result {
    std::vector<std::string> names;
    std::vector<std::optional<std::string>> types;
    RowList rows;
    ResultShape shape() const { return {names, types, rows}; }
};

TEST(TextTests, DatesAndTimes) {
    // Minutes need two digits and a fraction needs seconds, so 07:5 and 07:05.5 fail, while a
    // one-digit month, day or hour passes. A bare year is not enough, and a text with a zone is
    // refused here; utc_instant_text handles those.
    const struct {
        const char* text;
        bool datetime;
    } cases[] = {
        {"2024-01-05", true},
        {"2024-01", true},
        {"2024/1/5", true},
        {"2024-01-05 7:05", true},
        {"2024/1/5 07:05:09.123", true},
        {"2024-01-05T10:00:00", true},
        {"2024-01-05T10:00:00Z", false},
        {"2024-01-05 07:5", false},
        {"2024-1-5 07:05.5", false},
        {"2024-13-01", false},
        {"24-01-05", false},
        {"2024-01-32", false},
        {"2024", false},
        {"2024-01-05 24:00", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_datetime_text(c.text), c.datetime) << c.text;
    // Case, surrounding space and a precision in brackets do not matter, but a time without a date
    // is not temporal.
    EXPECT_TRUE(is_temporal_type("timestamp with time zone"));
    EXPECT_TRUE(is_temporal_type(" TIMESTAMP(3)"));
    EXPECT_FALSE(is_temporal_type("time"));
    EXPECT_TRUE(is_id_column("ID"));
    EXPECT_TRUE(is_id_column("user_id"));
    EXPECT_TRUE(is_id_column("_id"));
    // The name must be id or end in _id; merely starting with these letters does not count.
    EXPECT_FALSE(is_id_column("idea"));
}

// Times with their zone, as PostgreSQL and DuckDB write timestamptz, SQL Server datetimeoffset
// and ISO texts, are the same instant in UTC; anything else is no instant.
TEST(TextTests, TimesWithTheirZoneAsInstants) {
    // The offset is subtracted: 01:15 at +05:30 becomes 19:45 the day before, here 29 February.
    // The fraction is padded to nine digits, so results have the same width and compare as text in
    // time order. A time moved before year 0000 is no instant.
    const struct {
        const char* text;
        const char* instant;  // none: ""
    } cases[] = {
        {"2024-11-03 01:30:00-04", "2024-11-03 05:30:00.000000000"},
        {"2024-11-03 01:10:00-05", "2024-11-03 06:10:00.000000000"},
        {"2024-11-03 05:10:00+00", "2024-11-03 05:10:00.000000000"},
        {"2024-03-01 01:15:00.25+05:30", "2024-02-29 19:45:00.250000000"},
        {"1883-11-18 11:59:59-04:56:02", "1883-11-18 16:56:01.000000000"},
        {"2024-11-03 01:10:00.1234567 -04:00", "2024-11-03 05:10:00.123456700"},
        {"2024-12-31T23:30Z", "2024-12-31 23:30:00.000000000"},
        {"2024-12-31T23:30:00-0100", "2025-01-01 00:30:00.000000000"},
        {"2024-11-03 01:30:00", ""},
        {"2024-11-03", ""},
        {"2024-13-03 01:30:00+00", ""},
        {"2024-1-03 01:30:00+00", ""},
        {"2024-11-03 1:30:00+16", ""},
        {"2024-11-03 01:30:00+5", ""},
        {"2024-11-03 01:30:00 UTC", ""},
        {"0000-01-01 00:30:00+01", ""},
        {"north 01:30:00+01", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utc_instant_text(c.text).value_or(""), c.instant) << c.text;
}

TEST(ClassifyColumns, ByCellsTypesAndNames) {
    Result r{
        {"day", "month", "fiscal_year", "label", "total", "user_id", "price", "note", "nothing"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         "numeric(10,2)", "text", std::nullopt},
        RowList({{D("2024-01-05 10:00:00"), T("2024-01"), T("2021"), T("2021"), I(3), I(7),
                  T("12.50"), T("12.50"), N()},
                 {D("2024-01-06 10:00:00"), T("2024-02"), T("2022"), T("2022"), F(4.5), I(8),
                  T("1.25"), T("1.25"), N()}})};
    using C = ColumnClass;
    // The same cells can fall into different classes. The text 2021 is Temporal under fiscal_year
    // but Category under label, and 12.50 is Numeric only where the declared type is numeric. The
    // integers of user_id become Category because of the name.
    EXPECT_EQ(classify_columns(r.shape()),
              (std::vector<C>{C::Temporal, C::Temporal, C::Temporal, C::Category, C::Numeric,
                              C::Category, C::Numeric, C::Category, C::Empty}));
}

TEST(ClassifyColumns, OnlyTheFirstRowsAreRead) {
    // The only value in the second column comes after 300 nulls, past the rows that are sampled,
    // so the column still counts as Empty.
    std::vector<Row> rows(300, Row{T("a"), N()});
    rows.push_back({T("b"), I(5)});
    Result r{{"k", "late"}, {}, RowList(std::move(rows))};
    EXPECT_EQ(classify_columns(r.shape())[1], ColumnClass::Empty);
}

TEST(Recommend, KindsFromTheResultShape) {
    Result count{{"count"}, {}, RowList({{I(42)}})};
    EXPECT_EQ(recommend(count.shape()), (ChartChoice{ChartKind::Metric, std::nullopt, {0}}));

    Result text_one{{"name"}, {}, RowList({{T("x")}})};
    EXPECT_EQ(recommend(text_one.shape()), std::nullopt);

    Result series{{"at", "a", "b", "c", "d", "e", "f", "g"},
                  {},
                  RowList({{D("2024-01-01"), I(1), I(2), I(3), I(4), I(5), I(6), I(7)}})};
    // Seven numeric columns are offered and the first five are taken.
    EXPECT_EQ(recommend(series.shape()), (ChartChoice{ChartKind::Line, 0, {1, 2, 3, 4, 5}}));

    Result year_sum{{"year", "sum"}, {}, RowList({{I(2021), I(5)}, {I(2022), I(6)}})};
    // Integer years do not give a time axis for a line, and no other kind is suggested either.
    EXPECT_EQ(recommend(year_sum.shape()), std::nullopt);

    Result pie{{"region", "sales"}, {}, RowList({{T("n"), I(3)}, {T("s"), I(4)}, {T("e"), I(5)}})};
    EXPECT_EQ(recommend(pie.shape()), (ChartChoice{ChartKind::Pie, 0, {1}}));

    // A zero has no visible slice, and six slices are too many, so this case and the next fall
    // back from pie to bars.
    Result with_zero{{"region", "sales"}, {}, RowList({{T("n"), I(3)}, {T("s"), I(0)}})};
    EXPECT_EQ(recommend(with_zero.shape())->kind, ChartKind::Bar);

    std::vector<Row> six;
    for (int i = 0; i < 6; ++i)
        six.push_back({T(std::string(1, static_cast<char>('a' + i))), I(1)});
    Result six_values{{"region", "sales"}, {}, RowList(six)};
    EXPECT_EQ(recommend(six_values.shape())->kind, ChartKind::Bar);

    // An id column can label bars, but it does not lead to a pie although two positive values
    // would suit one.
    Result by_id{{"id", "sales"}, {}, RowList({{I(1), I(3)}, {I(2), I(4)}})};
    EXPECT_EQ(recommend(by_id.shape()), (ChartChoice{ChartKind::Bar, 0, {1}}));
}

TEST(AllowedKinds, PieOnlyWhenItSuits) {
    Result pie{{"region", "sales"}, {}, RowList({{T("n"), I(3)}, {T("s"), I(4)}})};
    // The second argument is the current choice. Without a category column, the current kind is
    // the only one left, as the next two checks show.
    EXPECT_EQ(allowed_kinds(pie.shape(), {ChartKind::Bar, 0, {1}}),
              (std::vector{ChartKind::Bar, ChartKind::Line, ChartKind::Pie}));
    EXPECT_EQ(allowed_kinds(pie.shape(), {ChartKind::Bar, std::nullopt, {1}}),
              (std::vector{ChartKind::Bar}));
    EXPECT_EQ(allowed_kinds(pie.shape(), {ChartKind::Metric, std::nullopt, {1}}),
              (std::vector{ChartKind::Metric}));
}

TEST(ItemLimit, BarsAndPiesPastFifty) {
    auto rows_of = [](int n) {
        std::vector<Row> rows;
        for (int i = 0; i < n; ++i) rows.push_back({T("k" + std::to_string(i)), I(i)});
        return RowList(std::move(rows));
    };
    // The limit is inclusive: 50 items pass and 51 exceed it. Lines have no such limit.
    EXPECT_TRUE(exceeds_item_limit({ChartKind::Bar, 0, {1}}, rows_of(51)));
    EXPECT_FALSE(exceeds_item_limit({ChartKind::Bar, 0, {1}}, rows_of(50)));
    EXPECT_FALSE(exceeds_item_limit({ChartKind::Line, 0, {1}}, rows_of(51)));
}

}  // namespace
}  // namespace velmo::ui::content::chart_model
