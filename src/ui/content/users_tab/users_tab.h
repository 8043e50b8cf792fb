#pragma once

// The users and roles tab of one SQL connection: the account list on the left (searched as typed,
// status badges, row menu), the selected account or a new-account draft on the right over the
// pages General, Privileges, Membership, Defaults and Raw Grants. The state and its decisions live
// in `UsersTabModel`; the tab builds the toolbar, the list and the pages, hands the user's actions
// to the model and draws what it says. Each page is its own widget that draws what the tab hands
// it and tells of the user's edits. Run… shows the statements with every password as '********'.

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/content/status_bar/status_bar.h"
#include "ui/content/users_tab/account_model.h"
#include "ui/content/users_tab/users_tab_model.h"
#include "ui/kit/segmented.h"
#include "ui/kit/toast.h"
#include "ui/kit/toolbar_search.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QTableView;
class QVBoxLayout;

namespace velmo::ui::kit {
class Button;
class ErrorPanel;
class ElidedLabel;
}  // namespace velmo::ui::kit
namespace velmo::ui::content::editing {
class PendingBarWidget;
}

namespace velmo::ui::content::users_tab {

class UserListModel;
class GeneralPage;
class PrivilegesPage;
class MembershipPage;
class DefaultsPage;
class RawGrantsPage;

class UsersTab : public QWidget {
    Q_OBJECT

  public:
    explicit UsersTab(UsersTabContext context, QWidget* parent = nullptr);
    ~UsersTab() override;

    UsersTabModel& model() const { return *model_; }

    // --- Requests of the toolbar, the list and the bar.
    void load_users() { model_->load_users(); }
    // Asks before dropping staged edits; then reloads.
    void refresh_guarded();
    // None: a new-account draft. Asks before dropping staged edits.
    void switch_account(const std::optional<AccountKey>& key);
    void select_account(const std::optional<AccountKey>& key) { model_->select_account(key); }
    void discard_edits() { model_->discard_edits(); }
    void execute_changes() { model_->save(); }
    void request_delete(const UserEntry& account) { model_->request_delete(account); }
    // Closing: true when nothing asks; else the question runs `close` on confirmation.
    bool confirm_close(std::function<void()> close);
    void apply_filter();

    // --- Page edits (each guarded by the editability rule).
    void select_scope(const PrivilegeScope& scope) { model_->select_scope(scope); }
    void add_scope(const PrivilegeScope& scope) { model_->add_scope(scope); }
    void set_privilege(const std::string& privilege, GrantState state) {
        model_->set_privilege(privilege, state);
    }
    void select_all_privileges() { model_->select_all_privileges(); }
    void clear_privileges() { model_->clear_privileges(); }
    void add_membership(const std::string& role, const std::optional<std::string>& host) {
        model_->add_membership(role, host);
    }
    void remove_membership(const std::string& role, const std::optional<std::string>& host) {
        model_->remove_membership(role, host);
    }
    void set_membership_flag(const std::string& role, const std::optional<std::string>& host,
                             MembershipFlag flag, bool value) {
        model_->set_membership_flag(role, host, flag, value);
    }
    void select_default_group(const DefaultPrivilegeKey& key) { model_->select_default_group(key); }
    void add_default_group(const DefaultPrivilegeKey& key) { model_->add_default_group(key); }
    void set_default_privilege_state(const std::string& privilege, GrantState state) {
        model_->set_default_privilege_state(privilege, state);
    }
    void set_page(UserPage page) { model_->set_page(page); }
    // Copies the raw grant text to the clipboard.
    void copy_raw_grants();

    // --- The loads' continuations (public so that a late answer can be replayed).
    void apply_user_list(std::uint64_t generation,
                         db::driver::DbResult<db::driver::UserListing> result) {
        model_->apply_user_list(generation, std::move(result));
    }
    void apply_account_details(std::uint64_t generation, const UserEntry& account,
                               db::driver::DbResult<db::driver::UserDetails> result) {
        model_->apply_account_details(generation, account, std::move(result));
    }
    // Dropped unless it was loaded for the account and selection now shown.
    void apply_effective_privileges(
        std::uint64_t generation, const AccountKey& account, const PrivilegeScope& scope,
        db::driver::DbResult<std::vector<db::driver::PrivilegeRow>> result) {
        model_->apply_effective_privileges(generation, account, scope, std::move(result));
    }
    void load_effective_privileges() { model_->load_effective_privileges(); }

    // --- What the tab holds and shows (tests read it).
    const std::vector<UserEntry>& accounts() const { return model_->accounts(); }
    // The rows the list shows.
    auto rows() const { return model_->rows(); }
    const std::optional<UserDialect>& dialect() const { return model_->dialect(); }
    bool restricted() const { return model_->restricted(); }
    bool list_loading() const { return model_->list_loading(); }
    bool details_loading() const { return model_->details_loading(); }
    bool executing() const { return model_->executing(); }
    const std::optional<std::string>& list_error() const { return model_->list_error(); }
    const std::optional<std::string>& details_error() const { return model_->details_error(); }
    SelectionKind selection() const { return model_->selection(); }
    const std::optional<AccountKey>& selected_key() const { return model_->selected_key(); }
    const std::optional<UserState>& loaded() const { return model_->loaded(); }
    const std::optional<UserState>& edited() const { return model_->edited(); }
    const std::vector<std::string>& raw_grants() const { return model_->raw_grants(); }
    const std::optional<PrivilegeScope>& selected_scope() const { return model_->selected_scope(); }
    const std::optional<DefaultPrivilegeKey>& selected_default_group() const {
        return model_->selected_default_group();
    }
    std::vector<PrivilegeScope> scope_list() const { return model_->scope_list(); }
    // What Add Role offers the account shown.
    std::vector<AccountKey> membership_candidates() const {
        return model_->membership_candidates();
    }
    std::vector<DefaultPrivilegeKey> default_group_list() const {
        return model_->default_group_list();
    }
    // The privileges the account holds on the scope through roles, PUBLIC or ownership; none while
    // loading or never asked.
    std::optional<std::vector<std::string>> effective_privileges(
        const PrivilegeScope& scope) const {
        return model_->effective_privileges(scope);
    }
    std::uint64_t details_generation() const { return model_->details_generation(); }
    const std::map<std::string, std::string>& field_errors() const {
        return model_->field_errors();
    }
    const std::optional<std::string>& last_notice() const { return model_->last_notice(); }
    // The shown page is still to be built, after the list's new rows are painted.
    bool page_waiting() const { return page_posted_; }
    bool has_prepared_statements() const { return model_->has_prepared_statements(); }
    std::size_t pending_count() const { return model_->pending_count(); }
    // Unsaved account edits or a new account not yet created: closing asks first.
    bool discard_question_needed() const { return model_->discard_question_needed(); }
    bool editable() const { return model_->editable(); }
    bool read_only() const { return model_->read_only(); }
    UserPage page() const { return model_->page(); }
    std::vector<UserPage> pages() const { return model_->pages(); }

    QLineEdit* search_input() const { return search_; }
    QLineEdit* name_input();
    QLineEdit* host_input();
    QLineEdit* password_input();
    QLineEdit* limit_input(int index);
    QLineEdit* connection_limit_input();
    QLineEdit* valid_until_input();
    QTableView* list() const { return list_; }
    kit::SegmentedStrip* page_bar() const { return page_bar_; }
    // The pages but General are built when first shown or asked for.
    QListWidget* scope_list_widget();
    QListWidget* default_group_widget();
    QWidget* privilege_grid();
    QWidget* default_grid();
    QWidget* membership_rows();
    QPlainTextEdit* raw_text();
    kit::Button* new_button() const { return new_; }
    kit::Button* delete_button() const { return delete_; }
    kit::Button* refresh_button() const { return refresh_; }
    kit::Button* add_scope_button();
    kit::Button* add_role_button();
    kit::Button* add_group_button();
    // Made when first wanted: a tab with nothing staged never builds it.
    editing::PendingBarWidget* pending_bar();
    QCheckBox* attribute_box(const QString& id);
    QLabel* count_label() const { return count_; }
    kit::ElidedLabel* header() const { return header_; }
    QLabel* current_login_mark() const { return current_mark_; }
    QLabel* loading_mark() const { return loading_mark_; }
    QWidget* general_page();

  signals:
    // Every notice the tab shows (kind as kit::ToastKind), also pushed to the window.
    void notified(kit::ToastKind kind, const QString& text);
    // A load's answer or an execution's outcome was applied.
    void list_applied();
    void details_applied();
    void executed();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void build();
    void connect_model();
    // The list 26 rem wide, or narrower (down to 14 rem) where the account's page would be cut
    // beside it.
    void fit_list_width();
    QWidget* build_toolbar();
    QWidget* build_list();
    QWidget* build_pane();
    GeneralPage* build_general_page();
    // The pages, built when first shown or asked for.
    void ensure_page(UserPage page);
    bool page_built(UserPage page) const;
    // A page not built yet, while a new list's rows have not been painted in a tab on screen, is
    // built once the window has painted what is pending, so that the rows show first; true while
    // it waits. Asked for sooner, it is built and drawn then.
    bool page_waits(UserPage page);
    void show_waiting_page();
    GeneralPage* general();
    kit::ErrorPanel* error_panel(QStackedWidget* stack, kit::ErrorPanel** panel, const char* name);
    PrivilegesPage* privileges_page();
    MembershipPage* membership_page();
    DefaultsPage* defaults_page();
    RawGrantsPage* raw_grants_page();
    PrivilegesPage* build_privileges_page();
    MembershipPage* build_membership_page();
    DefaultsPage* build_defaults_page();
    RawGrantsPage* build_raw_page();
    void render();
    void render_toolbar();
    void render_list_pane();
    void render_pane();
    void render_page();
    void render_bar();
    void keep_bar_last();
    // Lets go of the list's rows before the model fills them again.
    void hold_rows();
    // Shows the model's rows in the list and selects the selected account's row.
    void show_rows();
    void place_list_widths();
    void show_notice(kit::ToastKind kind, const QString& text);
    void ask_discard(std::function<void()> then);
    void show_change_preview(const ChangePreview& preview);

    UsersTabModel* model_ = nullptr;

    // Toolbar and list.
    kit::Button* refresh_ = nullptr;
    kit::Button* new_ = nullptr;
    kit::Button* delete_ = nullptr;
    kit::ToolbarSearch* search_ = nullptr;
    QLabel* read_only_label_ = nullptr;
    QLabel* count_ = nullptr;
    QStackedWidget* list_stack_ = nullptr;
    status_bar::BusyLine* list_status_ = nullptr;
    QLabel* restricted_hint_ = nullptr;
    QWidget* restricted_box_ = nullptr;
    kit::ErrorPanel* list_error_item_ = nullptr;
    QTableView* list_ = nullptr;
    UserListModel* list_model_ = nullptr;
    std::shared_ptr<const std::function<void(const UserEntry&, QWidget*)>> on_delete_;
    bool pushing_rows_ = false;
    double list_scale_ = 1.0;  // the text scale the list's widths were placed at

    // Account pane.
    QStackedWidget* pane_stack_ = nullptr;
    QLabel* pane_message_ = nullptr;
    kit::ErrorPanel* pane_error_item_ = nullptr;
    kit::ElidedLabel* header_ = nullptr;
    QLabel* current_mark_ = nullptr;
    QLabel* loading_mark_ = nullptr;
    kit::SegmentedStrip* page_bar_ = nullptr;
    QStackedWidget* pages_ = nullptr;

    // The pages; all but General stay null until first shown.
    GeneralPage* general_ = nullptr;
    PrivilegesPage* privileges_ = nullptr;
    MembershipPage* membership_ = nullptr;
    DefaultsPage* defaults_ = nullptr;
    RawGrantsPage* raw_ = nullptr;
    bool page_posted_ = false;     // the shown page's build waits for the pending paint
    bool rows_unpainted_ = false;  // a new list's rows, not painted yet

    editing::PendingBarWidget* bar_ = nullptr;
    QWidget* body_ = nullptr;
    QWidget* pane_ = nullptr;
    QScrollArea* pane_scroll_ = nullptr;
    std::optional<AccountKey> pane_key_;  // the account and page the pane last showed
    UserPage pane_page_ = UserPage::General;
    QVBoxLayout* right_column_ = nullptr;  // the pane, then the pending bar once it is made
};

}  // namespace velmo::ui::content::users_tab
