/*
 * Maps the picked view to the one that can be drawn for the active result, and says which views to
 * offer. Both functions are pure and test the same conditions, so for one input an offered plan,
 * graph or chart is also the view shown when picked.
 */
#include "ui/content/query_tab/result_views.h"

namespace velmo::ui::content::query_tab {

ResultPane shown_view(const ViewInput& input) {
    // The null test comes first, as there may be no active result; then plan and graph fall back
    // to Data.
    const bool has_plan = input.entry && input.entry->has_plan();
    switch (input.picked) {
        case ResultPane::Messages:
            return ResultPane::Messages;
        case ResultPane::Plan:
            return has_plan ? ResultPane::Plan : ResultPane::Data;
        case ResultPane::Graph:
            return has_plan ? ResultPane::Graph : ResultPane::Data;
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
    offered.graph = offered.plan;
    offered.raw_output = offered.plan;
    offered.chart = input.chart_for_active;
    return offered;
}

}  // namespace velmo::ui::content::query_tab
