#pragma once

// The parameters form: one value input per parameter of the statements about to run, filled
// with the tab's last values; Run hands the entered values on, Cancel drops the request.

#include <QWidget>
#include <functional>
#include <vector>

#include "db/sql/param_binding.h"

namespace velmo::ui::content::query_tab {

using ParamsEntered = std::function<void(db::sql_params::ParamValues values)>;

void open_param_form(QWidget* owner, std::vector<db::sql_params::ParamPrompt> prompts,
                     const db::sql_params::ParamValues& last, ParamsEntered on_run);

}  // namespace velmo::ui::content::query_tab
