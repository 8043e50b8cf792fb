/*
 * Applies the user's picks to the current chart and stores the outcome under its result index.
 * Without a chart nothing changes.
 */
#include "ui/content/chart_model/chart_choices.h"

#include <algorithm>

#include "ui/content/chart_model/recommend.h"

namespace velmo::ui::content::chart_model {

void remember(const std::optional<ChartSpec>& chart, RememberedCharts& settings) {
    if (!chart) return;
    settings[chart->result_index] = RememberedChart{chart->choice, chart->sql};
}

void switch_kind(std::optional<ChartSpec>& chart, ChartKind kind, RememberedCharts& settings) {
    // A kind that is not allowed leaves the choice alone, yet the current choice is still stored.
    if (chart && std::ranges::find(chart->allowed_kinds, kind) != chart->allowed_kinds.end()) {
        chart->choice.kind = kind;
        normalise_for_kind(chart->choice);
    }
    remember(chart, settings);
}

void set_x(std::optional<ChartSpec>& chart, std::size_t column, const RowSource& rows,
           RememberedCharts& settings) {
    if (!chart) return;
    chart->choice.x = column;
    refresh_allowed_kinds(*chart, rows);
    remember(chart, settings);
}

bool series_limit_reached(const ChartChoice& chart) {
    return chart.kind == ChartKind::Line && chart.y.size() > 4;
}

void toggle_y(std::optional<ChartSpec>& chart, std::size_t column, const RowSource& rows,
              RememberedCharts& settings) {
    if (!chart) return;
    auto& y = chart->choice.y;
    // A line chart keeps one to five series: its last one cannot be switched off, and a sixth
    // column is ignored. Other kinds hold a single column, replaced on each call.
    if (chart->choice.kind == ChartKind::Line) {
        const auto at = std::ranges::find(y, column);
        if (at != y.end()) {
            if (y.size() > 1) y.erase(at);
        } else if (y.size() <= 4) {
            y.push_back(column);
        }
    } else {
        y = {column};
    }
    refresh_allowed_kinds(*chart, rows);
    // Comes last because it stores the choice as it stands at the call.
    remember(chart, settings);
}

}  // namespace velmo::ui::content::chart_model
