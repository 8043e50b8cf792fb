#pragma once

// The Membership page of the users tab: one row per role the account is a member of, with the
// options the engine has (admin, inherit, set, default role), each row marked while changed, and
// Add Role under them.

#include <QWidget>
#include <optional>
#include <string>

#include "ui/content/users_tab/account_model.h"

class QVBoxLayout;

namespace velmo::ui::kit {
class Button;
}

namespace velmo::ui::content::users_tab {

class MembershipPage : public QWidget {
    Q_OBJECT

  public:
    explicit MembershipPage(QWidget* parent = nullptr);

    // Add Role is disabled while the account is not editable or there is no role to offer.
    void render(const UserDialect& dialect, const std::optional<UserState>& loaded,
                const UserState& edited, bool editable, bool has_candidates);

    QWidget* rows() const { return members_; }
    kit::Button* add_button() const { return add_role_; }

  signals:
    void add_role_requested();
    void flag_set(const std::string& role, const std::optional<std::string>& host,
                  MembershipFlag flag, bool value);
    void remove_requested(const std::string& role, const std::optional<std::string>& host);

  private:
    QWidget* members_ = nullptr;
    QVBoxLayout* member_rows_ = nullptr;
    kit::Button* add_role_ = nullptr;
};

}  // namespace velmo::ui::content::users_tab
