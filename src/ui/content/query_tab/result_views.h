#pragma once

// Which view of the result section is drawn for the view the user picked, and which switcher
// buttons are offered. A fallback never changes the picked value.

#include <cstdint>

#include "ui/content/query_tab/statement_result.h"

namespace velmo::ui::content::query_tab {

// The view picked with the switcher.
enum class ResultPane : std::uint8_t { Data = 0, Messages = 1, Plan = 2, Graph = 3, Chart = 4 };

struct ViewInput {
    ResultPane picked = ResultPane::Data;
    const StatementResult* entry = nullptr;  // the active result, none past the end
    bool chart_for_active = false;           // the tab's chart belongs to the active result
};

// Plan and Graph fall back to Data without a read plan, Graph to Plan for a plan without
// figures, Chart to Data when the chart belongs to another result.
ResultPane shown_view(const ViewInput& input);

struct OfferedViews {
    bool plan = false;
    bool graph = false;
    bool chart = false;
    bool raw_output = false;  // Data is labelled "Raw Output"
};
OfferedViews offered_views(const ViewInput& input);

}  // namespace velmo::ui::content::query_tab
