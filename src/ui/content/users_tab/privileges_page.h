#pragma once

// The Privileges page of the users tab: the scopes the account holds grants on (each with its count
// and a mark while changed) and the selected scope's grid of privileges, with Grantable per
// privilege where the engine grants it per privilege, and the privileges the account already holds
// another way marked "existing". The scope list is drawn again only when its scopes change, and the
// grid's rows are kept per scope, so a tick restyles only its own row.

#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/content/users_tab/account_model.h"
#include "ui/content/users_tab/grant_changes.h"

class QCheckBox;
class QLabel;
class QLayout;
class QListWidget;
class QVBoxLayout;

namespace velmo::ui::kit {
class Button;
class ElidedLabel;
}  // namespace velmo::ui::kit

namespace velmo::ui::content::users_tab {

// What the page draws.
struct PrivilegesView {
    const UserDialect& dialect;
    const std::optional<UserState>& loaded;
    const UserState& edited;
    const GrantChanges& grants;
    const std::vector<PrivilegeScope>& added;
    // What the account holds on a scope through roles, PUBLIC or ownership; none while loading.
    std::function<std::optional<std::vector<std::string>>(const PrivilegeScope&)> effective;
    bool editable = false;
};

class PrivilegesPage : public QWidget {
    Q_OBJECT

  public:
    explicit PrivilegesPage(QWidget* parent = nullptr);

    // A selected scope no longer listed gives way to the first one listed.
    void render(const PrivilegesView& view, std::optional<PrivilegeScope>& selected);

    QListWidget* scope_list() const { return scopes_; }
    QWidget* grid() const { return grid_; }
    kit::Button* add_button() const { return add_scope_; }

  signals:
    void scope_selected(const PrivilegeScope& scope);
    void add_scope_requested();
    void privilege_set(const std::string& privilege, GrantState state);
    void select_all_requested();
    void clear_requested();

  private:
    void fit_grid_header();
    void render_grid(const PrivilegesView& view, const std::optional<PrivilegeScope>& selected);

    QListWidget* scopes_ = nullptr;
    kit::Button* add_scope_ = nullptr;
    kit::ElidedLabel* grid_header_ = nullptr;
    QLabel* grid_note_ = nullptr;
    kit::Button* select_all_ = nullptr;
    kit::Button* clear_ = nullptr;
    QWidget* grid_ = nullptr;
    QLayout* grid_rows_ = nullptr;
    QLabel* no_scope_ = nullptr;
    bool pushing_rows_ = false;

    // What the shown scope list was built from.
    std::vector<PrivilegeScope> shown_scopes_;
    std::vector<const GrantChanges::Scope*> shown_scope_grants_;  // per scope, none without grants
    std::uint64_t shown_scopes_version_ = ~std::uint64_t{0};
    std::vector<PrivilegeScope> shown_added_scopes_;
    std::vector<std::pair<std::size_t, bool>> shown_scope_state_;  // count and changed mark drawn

    // The grid's kept rows and the scope and privilege names they were built for.
    struct PrivilegeRow {
        QWidget* row = nullptr;
        QLabel* dot = nullptr;
        QCheckBox* box = nullptr;
        QCheckBox* grantable = nullptr;
        QLabel* existing = nullptr;
        bool changed = false;
        bool styled = false;
    };
    std::vector<PrivilegeRow> privilege_rows_;
    std::optional<std::pair<PrivilegeScope, std::vector<std::string>>> grid_built_for_;
};

}  // namespace velmo::ui::content::users_tab
