#pragma once

// The parameters form: one row per parameter of the statements about to run (its label, the
// declared type under it, a value input and a NULL toggle), filled with the tab's last values.
// Enter moves to the next row and runs from the last one, Ctrl+Enter runs from any row; Run hands
// the entered values on exactly as typed (NULL where toggled), Cancel drops the request.

#include <QWidget>
#include <functional>
#include <vector>

#include "db/sql/param_binding.h"

namespace velmo::ui::kit {
class Dialog;
}

namespace velmo::ui::content::query_tab {

using ParamsEntered = std::function<void(db::sql_params::ParamValues values)>;

// More rows than this and the list scrolls within a capped height.
inline constexpr std::size_t kParamRowsUnscrolled = 8;

kit::Dialog* open_param_form(QWidget* owner, std::vector<db::sql_params::ParamPrompt> prompts,
                             const db::sql_params::ParamValues& last, ParamsEntered on_run);

}  // namespace velmo::ui::content::query_tab
