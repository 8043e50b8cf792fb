#include "ui/content/query_tab/result_views.h"

#include <algorithm>

namespace velmo::ui::content::query_tab {

bool plan_is_measured(const StatementResult& entry) {
    if (!entry.has_plan()) return false;
    const auto& roots = (*entry.plan)->roots;
    return std::ranges::any_of(
        roots, [](const auto& root) { return db::explain::plan_is_measured(root); });
}

ResultPane shown_view(const ViewInput& input) {
    const bool has_plan = input.entry && input.entry->has_plan();
    switch (input.picked) {
        case ResultPane::Messages:
            return ResultPane::Messages;
        case ResultPane::Plan:
            return has_plan ? ResultPane::Plan : ResultPane::Data;
        case ResultPane::Graph:
            if (!has_plan) return ResultPane::Data;
            return plan_is_measured(*input.entry) ? ResultPane::Graph : ResultPane::Plan;
        case ResultPane::Chart:
            return input.chart_for_active ? ResultPane::Chart : ResultPane::Data;
        case ResultPane::Data:
            break;
    }
    return ResultPane::Data;
}

OfferedViews offered_views(const ViewInput& input) {
    OfferedViews offered;
    offered.plan = input.entry && input.entry->has_plan();
    offered.graph = offered.plan && plan_is_measured(*input.entry);
    offered.raw_output = offered.plan;
    offered.chart = input.chart_for_active;
    return offered;
}

}  // namespace velmo::ui::content::query_tab
