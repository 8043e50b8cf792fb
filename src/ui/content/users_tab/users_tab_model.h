#pragma once

// The users tab's state and decisions, free of widgets: the account list and its search, the
// selection, the loaded account and its draft with every page's edits, the pages offered, what may
// be edited, the pending count, the discard question, and Save (the change it sends, its preview,
// the run and its outcome). The tab draws what this says and hands it the user's actions; the
// loads and the run happen in the background and answers that no longer match the selection are
// dropped. The typed password stays in its input: the model reads it through a source when it
// counts or saves.

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ranges>
#include <string>
#include <vector>

#include "db/driver/driver.h"
#include "db/sql/privilege_changes.h"
#include "storage/connection_enums.h"
#include "ui/content/users_tab/account_model.h"
#include "ui/content/users_tab/grant_changes.h"
#include "ui/kit/background_task.h"
#include "ui/kit/toast_kind.h"

namespace velmo::ui::content::users_tab {

struct UsersTabContext {
    std::string connection_id;
    std::string database;
    std::shared_ptr<db::driver::Driver> driver;
    // The connection's write protection as its profile gives it now; none without a profile.
    std::function<std::optional<storage::WriteProtection>()> protection;
};

enum class SelectionKind : std::uint8_t { Nothing, NewAccount, Account };

// What the pending bar shows; none when hidden.
struct PendingBarState {
    std::size_t count = 0;
    bool busy = false;
    std::optional<std::string> disabled_reason;
    // A draft's own summary instead of the count.
    std::optional<std::string> summary;
};

// The toolbar's buttons and their tooltips' text keys.
struct ToolbarState {
    bool refresh_busy = false;
    bool roles_only = false;
    bool new_enabled = false;
    const char* new_tip = nullptr;
    bool delete_enabled = false;
    const char* delete_tip = nullptr;
    bool read_only = false;
};

// What the list side shows: the load's error, the loading line, or the accounts (with the hint of
// a restricted listing).
enum class ListShown : std::uint8_t { Error, Loading, Accounts };
// What the account pane shows: the details' error, a message (loading, or select an account), or
// the account's pages.
enum class PaneShown : std::uint8_t { Error, Message, Account };

// A change prepared by the server for confirmation.
struct ChangePreview {
    std::vector<std::string> statements;
    QString title;
    std::optional<std::string> warning;
    bool is_delete = false;
};

class UsersTabModel : public QObject {
    Q_OBJECT

  public:
    explicit UsersTabModel(UsersTabContext context, QObject* parent = nullptr);
    ~UsersTabModel() override;

    // The typed password, read when the edits are counted or saved.
    void set_password_source(std::function<std::string()> source);

    // --- Loads.
    void load_users();
    void select_account(const std::optional<AccountKey>& key);
    void apply_user_list(std::uint64_t generation,
                         db::driver::DbResult<db::driver::UserListing> result);
    void apply_account_details(std::uint64_t generation, const UserEntry& account,
                               db::driver::DbResult<db::driver::UserDetails> result);
    // Dropped unless it was loaded for the account and selection now shown.
    void apply_effective_privileges(
        std::uint64_t generation, const AccountKey& account, const PrivilegeScope& scope,
        db::driver::DbResult<std::vector<db::driver::PrivilegeRow>> result);
    void load_effective_privileges();

    // --- Search.
    void set_search(const std::string& typed);

    // --- Switching away from the draft.
    // Whether a switch to `key` (none: a new draft) is wanted at all.
    bool switch_wanted(const std::optional<AccountKey>& key) const;
    // Unsaved account edits or a new account not yet created: switching or closing asks first.
    bool discard_question_needed() const;
    QString discard_question_title() const;
    // The question was answered with Discard: the draft goes, the selection stays to be replaced.
    void drop_draft_for_switch();
    void discard_edits();

    // --- Page edits (each guarded by the editability rule).
    // The General page's inputs read into the draft.
    void read_inputs(
        const std::function<void(UserState&, std::map<std::string, std::string>&)>& read);
    void set_attribute(const AttributeFlag& flag, bool checked);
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
    // The page shown: the one chosen while the account offers it, else General.
    UserPage fit_page();
    // The selection a page settled on while drawing (a selection no longer listed gives way).
    void settle_scope(const std::optional<PrivilegeScope>& scope) { selected_scope_ = scope; }
    void settle_default_group(const std::optional<DefaultPrivilegeKey>& key) {
        selected_group_ = key;
    }

    // --- Save and delete: the server prepares the statements, `preview_ready` shows them, the
    // confirmation runs them.
    // The change Save sends; none while nothing may be saved. An empty name is told as a notice.
    std::optional<db::driver::UserChange> save_change();
    void save();
    void request_delete(const UserEntry& account);
    void run_prepared(bool is_delete);
    void drop_prepared() { prepared_.reset(); }
    // Whether the account's row menu offers Delete….
    bool row_deletable(const UserEntry& account) const;

    // --- What the tab holds and shows.
    const std::vector<UserEntry>& accounts() const { return accounts_; }
    // The accounts the search leaves, in list order: read in place over `accounts()`, whose
    // positions they are, so a search copies no account.
    auto rows() const {
        return std::views::transform(
            shown_, [this](std::size_t at) -> const UserEntry& { return accounts_[at]; });
    }
    const std::vector<std::size_t>& shown() const { return shown_; }
    const std::optional<UserDialect>& dialect() const { return dialect_; }
    db::driver::SqlDialect engine() const { return engine_; }
    const std::shared_ptr<db::driver::Driver>& driver() const { return context_.driver; }
    bool restricted() const { return restricted_; }
    bool list_loading() const { return list_loading_; }
    bool details_loading() const { return details_loading_; }
    bool executing() const { return executing_; }
    const std::optional<std::string>& list_error() const { return list_error_; }
    const std::optional<std::string>& details_error() const { return details_error_; }
    SelectionKind selection() const { return selection_; }
    const std::optional<AccountKey>& selected_key() const { return selected_key_; }
    const UserEntry* selected_entry() const;
    std::optional<int> selected_row() const;
    const std::optional<UserState>& loaded() const { return loaded_; }
    const std::optional<UserState>& edited() const { return edited_; }
    const std::vector<std::string>& raw_grants() const { return raw_grants_; }
    const std::optional<PrivilegeScope>& selected_scope() const { return selected_scope_; }
    const std::optional<DefaultPrivilegeKey>& selected_default_group() const {
        return selected_group_;
    }
    const std::vector<PrivilegeScope>& added_scopes() const { return added_scopes_; }
    const std::vector<DefaultPrivilegeKey>& added_groups() const { return added_groups_; }
    const GrantChanges& grants() const { return grants_; }
    std::vector<PrivilegeScope> scope_list() const;
    // What Add Role offers the account shown.
    std::vector<AccountKey> membership_candidates() const;
    std::vector<DefaultPrivilegeKey> default_group_list() const;
    // The owners the Defaults page's picker offers.
    std::vector<std::string> owner_names() const;
    // The privileges the account holds on the scope through roles, PUBLIC or ownership; none while
    // loading or never asked.
    std::optional<std::vector<std::string>> effective_privileges(const PrivilegeScope& scope) const;
    std::uint64_t details_generation() const { return details_generation_; }
    const std::map<std::string, std::string>& field_errors() const { return field_errors_; }
    const std::optional<std::string>& last_notice() const { return last_notice_; }
    bool has_prepared_statements() const { return prepared_.has_value(); }
    std::size_t pending_count() const;
    bool editable() const;
    bool editing_allowed() const { return edited_.has_value() && editable(); }
    bool read_only() const;
    UserPage page() const { return page_; }
    std::vector<UserPage> pages() const;
    ListShown list_shown() const;
    // The text key of the hint over a restricted listing.
    const char* restricted_hint_key() const;
    PaneShown pane_shown() const;
    const char* pane_message_key() const;
    // The account pane's title, and whether the account shown is the connection's own.
    std::string pane_title() const;
    bool current_login_shown() const;
    ToolbarState toolbar() const;
    std::optional<PendingBarState> pending_bar() const;

  signals:
    // Anything shown changed.
    void changed();
    // The filtered rows are about to be filled again: nothing may read them until rows_changed.
    void rows_about_to_change();
    // The filtered rows or the selected row changed; nothing else did (a search keystroke redraws
    // only the list), else `changed` follows.
    void rows_changed();
    // The General page's inputs are to be filled again from the draft.
    void inputs_reset();
    // The typed password is to go.
    void password_cleared();
    // A new-account draft was started.
    void draft_started();
    void notified(kit::ToastKind kind, const QString& text);
    void preview_ready(const ChangePreview& preview);
    // A load's answer or an execution's outcome was applied.
    void list_applied();
    void details_applied();
    void executed();

  private:
    void start_list_load();
    void refilter();
    void reset_inputs();
    void reset_page_selections();
    // After the loaded or edited grants changed wholesale.
    void recount_grants();
    void notify(kit::ToastKind kind, const QString& text);
    void prepare_change(db::driver::UserChange change, const QString& title,
                        const std::optional<std::string>& warning, bool is_delete);
    void apply_outcome(const db::driver::DbResult<void>& outcome,
                       const std::optional<std::string>& label,
                       const std::optional<AccountKey>& key, bool is_delete, bool is_new,
                       bool postgres);
    std::optional<std::string> account_label_text() const;
    std::string password_text() const;

    UsersTabContext context_;
    std::function<std::string()> password_source_;
    db::driver::SqlDialect engine_ = db::driver::kDialectNone;
    std::vector<UserEntry> accounts_;
    std::vector<std::size_t> shown_;  // positions in accounts_
    std::string query_;
    std::optional<std::string> list_error_;
    std::optional<UserDialect> dialect_;
    bool restricted_ = false;
    bool list_loading_ = false;
    std::uint64_t list_generation_ = 0;
    kit::TaskSlot list_task_;
    // The statements of a Save or delete being made; a newer one drops the older's answer.
    kit::TaskSlot prepare_task_;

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
};

}  // namespace velmo::ui::content::users_tab
