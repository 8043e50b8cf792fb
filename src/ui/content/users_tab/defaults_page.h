#pragma once

// The Defaults page of the users tab: the groups of default privileges (owner, schema or all
// schemas, object type), each marked while changed, and the selected group's grid of privileges
// with Grantable.

#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "ui/content/users_tab/account_model.h"

class QLabel;
class QLayout;
class QListWidget;
class QVBoxLayout;

namespace velmo::ui::kit {
class Button;
}

namespace velmo::ui::content::users_tab {

// What the page draws.
struct DefaultsView {
    const UserDialect& dialect;
    const std::optional<UserState>& loaded;
    const UserState& edited;
    const std::vector<DefaultPrivilegeKey>& added;
    bool editable = false;
};

class DefaultsPage : public QWidget {
    Q_OBJECT

  public:
    explicit DefaultsPage(QWidget* parent = nullptr);

    // A selected group no longer listed gives way to the first one listed.
    void render(const DefaultsView& view, std::optional<DefaultPrivilegeKey>& selected);

    QListWidget* group_list() const { return groups_; }
    QWidget* grid() const { return default_grid_; }
    kit::Button* add_button() const { return add_group_; }

  signals:
    void group_selected(const DefaultPrivilegeKey& key);
    void add_group_requested();
    void privilege_set(const std::string& privilege, GrantState state);

  private:
    void render_grid(const DefaultsView& view, const DefaultPrivilegeKey& key);

    QListWidget* groups_ = nullptr;
    kit::Button* add_group_ = nullptr;
    QLabel* default_header_ = nullptr;
    QLabel* explanation_ = nullptr;
    QWidget* default_grid_ = nullptr;
    QLayout* default_rows_ = nullptr;
    QLabel* no_group_ = nullptr;
    bool pushing_rows_ = false;
    std::vector<DefaultPrivilegeKey> shown_groups_;
};

}  // namespace velmo::ui::content::users_tab
