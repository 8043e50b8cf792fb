/*
 * Checks how a chart comment in SQL text becomes a chart choice, and how the pickers then change
 * that choice. parse_directive is tested alone on text; apply_directive is tested on small tables,
 * where a remembered choice, the comment and a recommendation compete in that order. The picker
 * tests start from an applied spec, edit it in place and look at what is stored in the settings.
 */
#include "ui/content/chart_model/directive.h"

#include <gtest/gtest.h>

#include "ui/content/chart_model/chart_choices.h"
#include "ui/content/chart_model/fixtures.h"

namespace velmo::ui::content::chart_model {
namespace {

using namespace test;

TEST(ParseDirective, GrammarCases) {
    // The table fixes these rules: keywords and kinds ignore case while column names keep theirs,
    // and the comment must start its line. An unusable comment is passed over for a later one;
    // otherwise the first wins. Empty parts are dropped, so y=a,,b gives a and b, but a space
    // after a comma leaves a bare word that voids the comment.
    const struct {
        const char* sql;
        std::optional<ChartDirective> want;
    } cases[] = {
        {"-- chart: line x=day y=visits,signups\nselect 1",
         ChartDirective{ChartKind::Line, "day", {"visits", "signups"}}},
        {"--CHART:Bar X=Region Y=Sales", ChartDirective{ChartKind::Bar, "Region", {"Sales"}}},
        {"---- chart: pie", ChartDirective{ChartKind::Pie, std::nullopt, {}}},
        {"-- chart: bar y=a, b", std::nullopt},
        {"-- chart: bar z=1", std::nullopt},
        {"-- chart:", std::nullopt},
        {"-- chart: donut", std::nullopt},
        {"-- chart: pie\n-- chart: bar y=a", ChartDirective{ChartKind::Pie, std::nullopt, {}}},
        {"SELECT 1 -- chart: bar", std::nullopt},
        {"/* chart: bar */", std::nullopt},
        {"-- chart: bar x= y=a,,b x=m", ChartDirective{ChartKind::Bar, "m", {"a", "b"}}},
        {"-- chart: bar\u00a0x=m\u3000y=a", ChartDirective{ChartKind::Bar, "m", {"a"}}},
        {"-- chart: bar y=a,\u00a0b", std::nullopt},
        {"-- chart: donut\r\n  -- chart: metric y=total\r\n",
         ChartDirective{ChartKind::Metric, std::nullopt, {"total"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_directive(c.sql), c.want) << c.sql;
}

// A result table that can be applied to several SQL texts. The leading 0 in apply is the key under
// which the pickers store a choice, read back below as settings.at(0). The tests leave types
// empty, so columns must be told apart without declared types.
struct Fixture {
    std::vector<std::string> names;
    std::vector<std::optional<std::string>> types;
    RowList rows;
    std::optional<ChartSpec> apply(std::string_view sql,
                                   const RememberedChart* remembered = nullptr) {
        return apply_directive({0, sql, names, types, rows}, remembered);
    }
};

Fixture daily() {
    return {
        {"day", "visits", "signups", "region"},
        {},
        RowList({{D("2024-01-01"), I(10), I(2), T("n")}, {D("2024-01-02"), I(12), I(3), T("s")}})};
}

TEST(ApplyDirective, DirectiveRecommendationAndNote) {
    Fixture f = daily();
    auto spec = f.apply("-- chart: line x=day y=visits,signups\nselect");
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->choice, (ChartChoice{ChartKind::Line, 0, {1, 2}}));
    EXPECT_TRUE(spec->from_directive);

    // visits exists but holds numbers, so it is no candidate for x and is reported as not found.
    // The whole comment is then dropped, its bar kind included, and the recommended line is used.
    spec = f.apply("-- chart: bar x=visits\nselect");
    EXPECT_EQ(spec->choice, (ChartChoice{ChartKind::Line, 0, {1, 2}}));
    EXPECT_FALSE(spec->from_directive);
    EXPECT_EQ(spec->note, "Column visits from the chart comment was not found");

    // Without x= the comment still holds, and x is filled in with column 0.
    spec = f.apply("-- chart: bar y=signups\nselect");
    EXPECT_EQ(spec->choice, (ChartChoice{ChartKind::Bar, 0, {2}}));

    spec = f.apply("-- chart: line y=a,b,c,d,e,f");
    EXPECT_EQ(spec->note, "Column a from the chart comment was not found");

    // The column is found, so there is no note, yet a metric does not suit this two-row table and
    // the recommendation stands.
    spec = f.apply("-- chart: metric y=visits");
    EXPECT_EQ(spec->choice.kind, ChartKind::Line);
    EXPECT_FALSE(spec->note);

    EXPECT_EQ(spec->x_candidates, (std::vector<std::size_t>{0, 3}));
    EXPECT_EQ(spec->y_candidates, (std::vector<std::size_t>{1, 2}));
}

TEST(ApplyDirective, SeriesCutToTheKindsLimit) {
    Fixture f{{"at", "a", "b", "c", "d", "e", "f"},
              {},
              RowList({{D("2024-01-01"), I(1), I(2), I(3), I(4), I(5), I(6)}})};
    // Extra series are cut from the end: six names keep the first five for a line, and two names
    // keep one for bars.
    EXPECT_EQ(f.apply("-- chart: line y=a,b,c,d,e,f")->choice.y,
              (std::vector<std::size_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(f.apply("-- chart: bar y=a,b")->choice.y, (std::vector<std::size_t>{1}));
}

TEST(ApplyDirective, MetricAndNoChart) {
    Fixture one{{"total"}, {}, RowList({{I(7)}})};
    auto spec = one.apply("-- chart: metric y=total");
    EXPECT_EQ(spec->choice, (ChartChoice{ChartKind::Metric, std::nullopt, {0}}));
    EXPECT_TRUE(spec->from_directive);

    // With no numeric column there is nothing to plot, so even an explicit comment gives no chart.
    Fixture text{{"name", "other"}, {}, RowList({{T("a"), T("b")}})};
    EXPECT_FALSE(text.apply("-- chart: bar x=name y=other"));
}

TEST(ApplyDirective, RememberedChoiceWhileTheTextIsUnchanged) {
    Fixture f = daily();
    const std::string sql = "-- chart: line x=day y=visits\nselect";
    // The remembered bars differ from the comment in kind, x and y, so the result shows which one
    // won. One added space in the SQL is enough to make the comment count again.
    RememberedChart remembered{{ChartKind::Bar, 3, {2}}, sql};
    EXPECT_EQ(f.apply(sql, &remembered)->choice, remembered.choice);
    EXPECT_FALSE(f.apply(sql, &remembered)->from_directive);
    EXPECT_EQ(f.apply(sql + " ", &remembered)->choice, (ChartChoice{ChartKind::Line, 0, {1}}));
}

TEST(ApplyDirective, RememberedChoiceThatNoLongerFitsGivesWay) {
    // The same text over a table that lost or changed columns: indexes past the result, or onto
    // columns of another class, must not draw an empty or wrong chart.
    Fixture narrower{
        {"day", "visits"}, {}, RowList({{D("2024-01-01"), I(10)}, {D("2024-01-02"), I(12)}})};
    const std::string sql = "select * from t";
    // Against two columns, the first case is out of range in x and y and the second only in its
    // last series. The third swaps the classes, with numbers as x and dates as y. The fourth is a
    // metric over two rows.
    const RememberedChart cases[] = {
        {{ChartKind::Bar, 3, {2}}, sql},
        {{ChartKind::Line, 0, {1, 7}}, sql},
        {{ChartKind::Bar, 1, {0}}, sql},
        {{ChartKind::Metric, std::nullopt, {1}}, sql},
    };
    for (const auto& remembered : cases)
        EXPECT_EQ(narrower.apply(sql, &remembered)->choice, (ChartChoice{ChartKind::Line, 0, {1}}));
}

TEST(ChartChoices, KindSwitchAndPickers) {
    Fixture f = daily();
    RememberedCharts settings;
    auto chart = f.apply("select");
    chart->choice = {ChartKind::Line, 0, {1, 2}};

    toggle_y(chart, 2, f.rows, settings);
    EXPECT_EQ(chart->choice.y, (std::vector<std::size_t>{1}));
    // Column 1 is the last series left, so toggling it off is refused.
    toggle_y(chart, 1, f.rows, settings);
    EXPECT_EQ(chart->choice.y, (std::vector<std::size_t>{1}));
    toggle_y(chart, 2, f.rows, settings);
    switch_kind(chart, ChartKind::Bar, settings);
    EXPECT_EQ(chart->choice, (ChartChoice{ChartKind::Bar, 0, {1}}));
    // Going to bars cut the series for good: returning to a line does not bring column 2 back.
    switch_kind(chart, ChartKind::Line, settings);
    EXPECT_EQ(chart->choice.y, (std::vector<std::size_t>{1}));
    toggle_y(chart, 2, f.rows, settings);
    switch_kind(chart, ChartKind::Bar, settings);
    // Bars hold one series, so toggling another column replaces {1} with {2} instead of adding to
    // it.
    toggle_y(chart, 2, f.rows, settings);
    EXPECT_EQ(chart->choice.y, (std::vector<std::size_t>{2}));

    // Not offered: nothing changes, the choice is stored all the same.
    switch_kind(chart, ChartKind::Metric, settings);
    EXPECT_EQ(chart->choice.kind, ChartKind::Bar);
    EXPECT_EQ(settings.at(0).choice, chart->choice);
    EXPECT_EQ(settings.at(0).sql, "select");

    std::optional<ChartSpec> none;
    // An empty chart is a no-op and stores nothing; the one entry comes from the calls above.
    switch_kind(none, ChartKind::Bar, settings);
    EXPECT_EQ(settings.size(), 1u);
}

TEST(ChartChoices, XForWhichPieFailsLeavesPie) {
    Fixture f{
        {"region", "id2", "sales"}, {}, RowList({{T("n"), T("a"), I(3)}, {T("s"), T("b"), I(-1)}})};
    RememberedCharts settings;
    auto chart = f.apply("select");
    chart->choice = {ChartKind::Pie, 0, {2}};
    // Pie is allowed by hand although sales holds -1, which cannot be a share of a whole. set_x
    // must drop it from the allowed kinds and move the choice to a kind that remains.
    chart->allowed_kinds = {ChartKind::Bar, ChartKind::Line, ChartKind::Pie};
    set_x(chart, 1, f.rows, settings);
    EXPECT_EQ(chart->choice.kind, ChartKind::Bar);
    EXPECT_EQ(chart->allowed_kinds, (std::vector{ChartKind::Bar, ChartKind::Line}));
}

TEST(ChartChoices, FiveSeriesLimit) {
    Fixture f{{"at", "a", "b", "c", "d", "e", "f"},
              {},
              RowList({{D("2024-01-01"), I(1), I(2), I(3), I(4), I(5), I(6)}})};
    RememberedCharts settings;
    auto chart = f.apply("select");
    EXPECT_TRUE(series_limit_reached(chart->choice));
    // The recommendation already holds five of the six series, so adding the sixth is refused,
    // while removing one below still works.
    toggle_y(chart, 6, f.rows, settings);
    EXPECT_EQ(chart->choice.y.size(), 5u);
    toggle_y(chart, 5, f.rows, settings);
    EXPECT_FALSE(series_limit_reached(chart->choice));
}

}  // namespace
}  // namespace velmo::ui::content::chart_model
