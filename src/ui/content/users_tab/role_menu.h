#pragma once

// The Add Role menu of the Membership page. A server may hold thousands of accounts: past a screen
// of them the menu lists the first ones that match a search field at its top, and says how many
// more there are, so it never fills the screen.

#include <QWidget>
#include <functional>
#include <vector>

#include "ui/content/users_tab/account_model.h"

namespace velmo::ui::content::users_tab {

// The most candidates the menu lists at once.
inline constexpr int kRoleMenuRows = 30;

// Opens the menu under `anchor`; `chosen` gets the candidate picked.
void open_role_menu(QWidget* anchor, const std::vector<AccountKey>& candidates,
                    std::function<void(const AccountKey&)> chosen);

}  // namespace velmo::ui::content::users_tab
