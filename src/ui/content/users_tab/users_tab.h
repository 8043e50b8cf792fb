#pragma once

// The users and roles tab of one SQL connection: the account list on the left (searched as typed,
// status badges, row menu), the selected account or a new-account draft on the right over the
// pages General, Privileges, Membership, Defaults and Raw Grants. The tab owns the account's
// state, the toolbar and the list; each page is its own widget that draws what the tab hands it
// and tells of the user's edits, which the tab applies. Edits go into a copy of the account; the
// pending bar counts them, Run… shows the statements with every password as '********' and runs
// them in the background, then the list reloads. Loads carry the tab's generations and drop
// answers that no longer match the selection.

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/driver/driver.h"
#include "db/sql/privilege_changes.h"
#include "storage/connection_enums.h"
#include "ui/content/status_bar/status_bar.h"
#include "ui/content/users_tab/account_model.h"
#include "ui/content/users_tab/grant_changes.h"
#include "ui/kit/background_task.h"
#include "ui/kit/segmented.h"
#include "ui/kit/toast.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QStackedWidget;
class QTableView;

namespace velmo::ui::kit {
class Button;
class ErrorPanel;
class ElidedLabel;
}  // namespace velmo::ui::kit
namespace velmo::ui::content::editing {
class PendingBarWidget;
}

namespace velmo::ui::content::users_tab {

struct UsersTabContext {
    std::string connection_id;
    std::string database;
    std::shared_ptr<db::driver::Driver> driver;
    // The connection's write protection as its profile gives it now; none without a profile.
    std::function<std::optional<storage::WriteProtection>()> protection;
};

class UserListModel;
class GeneralPage;
class PrivilegesPage;
class MembershipPage;
class DefaultsPage;
class RawGrantsPage;

enum class SelectionKind : std::uint8_t { Nothing, NewAccount, Account };

class UsersTab : public QWidget {
    Q_OBJECT

  public:
    explicit UsersTab(UsersTabContext context, QWidget* parent = nullptr);
    ~UsersTab() override;

    // --- Requests of the toolbar, the list and the bar.
    void load_users();
    // Asks before dropping staged edits; then reloads.
    void refresh_guarded();
    // None: a new-account draft. Asks before dropping staged edits.
    void switch_account(const std::optional<AccountKey>& key);
    void select_account(const std::optional<AccountKey>& key);
    void discard_edits();
    void execute_changes();
    void request_delete(const UserEntry& account);
    // Closing: true when nothing asks; else the question runs `close` on confirmation.
    bool confirm_close(std::function<void()> close);
    void apply_filter();

    // --- Page edits (each guarded by the editability rule).
    void select_scope(const PrivilegeScope& scope);
    void add_scope(const PrivilegeScope& scope);
    void set_privilege(const std::string& privilege, GrantState state);
    void select_all_privileges();
    void clear_privileges();
    void add_membership(const std::string& role, const std::optional<std::string>& host);
    void remove_membership(const std::string& role, const std::optional<std::string>& host);
    void set_membership_flag(const std::string& role, const std::optional<std::string>& host,
                             MembershipFlag flag, bool value);
    void select_default_group(const DefaultPrivilegeKey& key);
    void add_default_group(const DefaultPrivilegeKey& key);
    void set_default_privilege_state(const std::string& privilege, GrantState state);
    void set_page(UserPage page);
    // Copies the raw grant text to the clipboard.
    void copy_raw_grants();

    // --- The loads' continuations (public so that a late answer can be replayed).
    void apply_user_list(std::uint64_t generation,
                         db::driver::DbResult<db::driver::UserListing> result);
    void apply_account_details(std::uint64_t generation, const UserEntry& account,
                               db::driver::DbResult<db::driver::UserDetails> result);
    // Dropped unless it was loaded for the account and selection now shown.
    void apply_effective_privileges(
        std::uint64_t generation, const AccountKey& account, const PrivilegeScope& scope,
        db::driver::DbResult<std::vector<db::driver::PrivilegeRow>> result);
    void load_effective_privileges();

    // --- What the tab holds and shows (tests read it).
    const std::vector<UserEntry>& accounts() const { return accounts_; }
    const std::vector<UserEntry>& rows() const { return rows_; }
    const std::optional<UserDialect>& dialect() const { return dialect_; }
    bool restricted() const { return restricted_; }
    bool list_loading() const { return list_loading_; }
    bool details_loading() const { return details_loading_; }
    bool executing() const { return executing_; }
    const std::optional<std::string>& list_error() const { return list_error_; }
    const std::optional<std::string>& details_error() const { return details_error_; }
    SelectionKind selection() const { return selection_; }
    const std::optional<AccountKey>& selected_key() const { return selected_key_; }
    const std::optional<UserState>& loaded() const { return loaded_; }
    const std::optional<UserState>& edited() const { return edited_; }
    const std::vector<std::string>& raw_grants() const { return raw_grants_; }
    const std::optional<PrivilegeScope>& selected_scope() const { return selected_scope_; }
    const std::optional<DefaultPrivilegeKey>& selected_default_group() const {
        return selected_group_;
    }
    std::vector<PrivilegeScope> scope_list() const;
    // What Add Role offers the account shown.
    std::vector<AccountKey> membership_candidates() const;
    std::vector<DefaultPrivilegeKey> default_group_list() const;
    // The privileges the account holds on the scope through roles, PUBLIC or ownership; none while
    // loading or never asked.
    std::optional<std::vector<std::string>> effective_privileges(const PrivilegeScope& scope) const;
    std::uint64_t details_generation() const { return details_generation_; }
    const std::map<std::string, std::string>& field_errors() const { return field_errors_; }
    const std::optional<std::string>& last_notice() const { return last_notice_; }
    bool has_prepared_statements() const { return prepared_.has_value(); }
    std::size_t pending_count() const;
    // Unsaved account edits or a new account not yet created: closing asks first.
    bool discard_question_needed() const;
    bool editable() const;
    bool read_only() const;
    UserPage page() const { return page_; }
    std::vector<UserPage> pages() const;

    QLineEdit* search_input() const { return search_; }
    QLineEdit* name_input() const;
    QLineEdit* host_input() const;
    QLineEdit* password_input() const;
    QLineEdit* limit_input(int index) const;
    QLineEdit* connection_limit_input() const;
    QLineEdit* valid_until_input() const;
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
    editing::PendingBarWidget* pending_bar() const { return bar_; }
    QCheckBox* attribute_box(const QString& id) const;
    QLabel* count_label() const { return count_; }
    kit::ElidedLabel* header() const { return header_; }
    QLabel* current_login_mark() const { return current_mark_; }
    QLabel* loading_mark() const { return loading_mark_; }
    QWidget* general_page() const;

  signals:
    // Every notice the tab shows (kind as kit::ToastKind), also pushed to the window.
    void notified(kit::ToastKind kind, const QString& text);
    // A load's answer or an execution's outcome was applied.
    void list_applied();
    void details_applied();
    void executed();

  private:
    void start_list_load();
    void build();
    QWidget* build_toolbar();
    QWidget* build_list();
    QWidget* build_pane();
    GeneralPage* build_general_page();
    // The pages but General, built when first shown or asked for.
    void ensure_page(UserPage page);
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
    void reset_inputs();
    void reset_page_selections();
    // After the loaded or edited grants changed wholesale.
    void recount_grants();
    void sync_inputs();
    void show_notice(kit::ToastKind kind, const QString& text);
    void ask_discard(std::function<void()> then);
    void confirm_change(db::driver::UserChange change, const QString& title,
                        const std::optional<std::string>& warning, bool is_delete);
    void show_change_preview(db::driver::DbResult<std::vector<db::driver::AccountStatement>> result,
                             QString title, std::optional<std::string> warning, bool is_delete);
    void run_prepared_statements(bool is_delete);
    std::optional<std::string> account_label_text() const;
    const UserEntry* selected_entry() const;
    bool editing_allowed() const { return edited_.has_value() && editable(); }
    std::string password_text() const;

    UsersTabContext context_;
    db::driver::SqlDialect engine_ = db::driver::kDialectNone;
    std::vector<UserEntry> accounts_;
    std::vector<UserEntry> rows_;
    std::optional<std::string> list_error_;
    std::optional<UserDialect> dialect_;
    bool restricted_ = false;
    bool list_loading_ = false;
    std::uint64_t list_generation_ = 0;
    kit::TaskSlot list_task_;

    SelectionKind selection_ = SelectionKind::Nothing;
    std::optional<AccountKey> selected_key_;
    std::optional<UserState> loaded_;
    std::optional<UserState> edited_;
    std::optional<std::string> details_error_;
    std::vector<std::string> raw_grants_;
    std::vector<PrivilegeScope> added_scopes_;
    std::optional<PrivilegeScope> selected_scope_;
    std::vector<DefaultPrivilegeKey> added_groups_;
    std::optional<DefaultPrivilegeKey> selected_group_;
    std::map<PrivilegeScope, std::optional<std::vector<std::string>>,
             db::sql::users::PrivilegeObjectLess>
        effective_cache_;
    std::optional<std::vector<db::driver::AccountStatement>> prepared_;
    std::optional<std::string> last_notice_;
    bool details_loading_ = false;
    std::uint64_t details_generation_ = 0;
    kit::TaskSlot details_task_;
    bool executing_ = false;
    UserPage page_ = UserPage::General;
    std::map<std::string, std::string> field_errors_;
    // The grants' differences by scope; told of every edit of the edited grants.
    GrantChanges grants_;

    // Toolbar and list.
    kit::Button* refresh_ = nullptr;
    kit::Button* new_ = nullptr;
    kit::Button* delete_ = nullptr;
    QLineEdit* search_ = nullptr;
    QLabel* read_only_label_ = nullptr;
    QLabel* count_ = nullptr;
    QStackedWidget* list_stack_ = nullptr;
    status_bar::BusyLine* list_status_ = nullptr;
    QLabel* restricted_hint_ = nullptr;
    kit::ErrorPanel* list_error_item_ = nullptr;
    QTableView* list_ = nullptr;
    UserListModel* list_model_ = nullptr;
    std::shared_ptr<const std::function<void(const UserEntry&, QWidget*)>> on_delete_;
    bool pushing_rows_ = false;

    // Account pane.
    QStackedWidget* pane_stack_ = nullptr;
    QLabel* pane_message_ = nullptr;
    kit::ErrorPanel* pane_error_item_ = nullptr;
    kit::ElidedLabel* header_ = nullptr;
    QLabel* current_mark_ = nullptr;
    QLabel* loading_mark_ = nullptr;
    kit::SegmentedStrip* page_bar_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    std::vector<UserPage> shown_pages_;

    // The pages; all but General stay null until first shown.
    GeneralPage* general_ = nullptr;
    PrivilegesPage* privileges_ = nullptr;
    MembershipPage* membership_ = nullptr;
    DefaultsPage* defaults_ = nullptr;
    RawGrantsPage* raw_ = nullptr;

    editing::PendingBarWidget* bar_ = nullptr;
};

}  // namespace velmo::ui::content::users_tab
