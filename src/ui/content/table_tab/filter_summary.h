#pragma once

// One line per applied filter condition, as the chips over the grid show them while the filter
// bar is hidden (name IS NULL, age ≥ "30", id IN (1, 2), the raw text whole).

#include <string>

#include "db/driver/grid_query.h"
#include "ui/content/table_tab/filter_draft.h"

namespace velmo::ui::content::table_tab {

// Values and list items longer than 30 characters are cut to 30 and "…".
std::string condition_summary(const db::driver::FilterCondition& condition);

}  // namespace velmo::ui::content::table_tab
