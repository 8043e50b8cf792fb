#pragma once

// One line per applied filter condition, as the chips over the grid show them while the filter
// bar is hidden (name IS NULL, age ≥ "30", id IN (1, 2), the raw text whole); and which condition
// of the applied filter stands for which row of the bar, so removing a chip can untick its row.

#include <optional>
#include <string>

#include "db/driver/grid_query.h"
#include "ui/content/table_tab/filter_draft.h"

namespace velmo::ui::content::table_tab {

// Values and list items longer than 30 characters are cut to 30 and "…".
std::string condition_summary(const db::driver::FilterCondition& condition);

// The applied draft without the condition at `position` (the enabled rows in order, then the
// raw text): that row unticked, or the raw text emptied. None for a position past the filter.
std::optional<FilterDraft> without_condition(const FilterDraft& applied, std::size_t position);

}  // namespace velmo::ui::content::table_tab
