#pragma once

// The users and roles tab in the content view: the tab with the record saved for it (its
// database), asking before it closes over staged account edits.

#include "ui/content/tab_kind/tab_view.h"
#include "ui/content/users_tab/users_tab.h"

namespace velmo::ui::content {

class UsersView : public TabView {
    Q_OBJECT

  public:
    UsersView(users_tab::UsersTabContext context, QWidget* parent = nullptr);

    std::optional<session_state::TabSession> session_record() const override {
        return session_state::tab::Users{database_};
    }
    bool confirm_close(std::function<void()> close) override {
        return tab_->confirm_close(std::move(close));
    }
    bool has_pending_work() const override { return tab_->pending_count() > 0; }
    // A new account not yet created asks too, though nothing is marked.
    bool needs_close_confirm() const override { return tab_->discard_question_needed(); }
    void refresh() override { tab_->refresh_guarded(); }
    users_tab::UsersTab* users_tab() const { return tab_; }

  private:
    std::string database_;
    users_tab::UsersTab* tab_ = nullptr;
};

}  // namespace velmo::ui::content
