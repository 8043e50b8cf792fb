#pragma once

// The General page (interface language, restoring the last workspace, keeping connections alive)
// and the Data page (rows per page, query row limit, statement timeout, query parameters).

#include <string>

#include "ui/preferences_window/settings_page.h"

namespace velmo::ui::preferences_window {

// `system_language` is what the "system" choice resolves to now ("zh-CN" or "en").
SettingsPage* make_general_page(PreferenceAccess access, const std::string& system_language);
SettingsPage* make_data_page(PreferenceAccess access);

// The select's options from (value, label) pairs.
std::vector<SelectOption> select_options(
    const std::vector<std::pair<std::string, std::string>>& choices);

}  // namespace velmo::ui::preferences_window
