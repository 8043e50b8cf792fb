/*
 * Keeps the state behind a tab that lists a server's accounts and edits one of them, and does the
 * server work in the background. A list load fills accounts_, then selects an account, whose
 * details load fills loaded_ (as the server has it) and edited_ (the draft). Edits change only the
 * draft; the pending count compares the two. Saving runs in two steps: the driver turns the draft
 * into statements for a preview, and run_prepared executes them once confirmed, after which the
 * list is loaded again. Counters bumped with each list load and selection let late answers be
 * recognised and dropped. The views learn of new state through signals, which are mostly emitted
 * after the fields are consistent.
 */
#include "ui/content/users_tab/users_tab_model.h"

#include <QPointer>
#include <algorithm>
#include <utility>

#include "lib/i18n.h"
#include "lib/log.h"
#include "ui/kit/text.h"

namespace velmo::ui::content::users_tab {

namespace {

using db::driver::AccountStatement;
using db::driver::DbResult;
using db::driver::PostgresAccountAttributes;
using db::driver::UserChange;

// Only Postgres attributes carry the mark: for another engine's attributes get_if gives null and
// the account counts as not predefined.
bool predefined(const UserEntry& account) {
    const auto* pg = std::get_if<PostgresAccountAttributes>(&account.attributes);
    return pg && pg->predefined;
}

}  // namespace

UsersTabModel::UsersTabModel(UsersTabContext context, QObject* parent)
    : QObject(parent), context_(std::move(context)) {
    // A context without a driver still constructs, with kDialectNone as its engine; the loads call
    // through the driver and need one.
    engine_ = context_.driver ? context_.driver->dialect() : db::driver::kDialectNone;
}

UsersTabModel::~UsersTabModel() = default;

void UsersTabModel::set_password_source(std::function<std::string()> source) {
    password_source_ = std::move(source);
}

// Without a source the password reads as empty, which save_change takes as no new password.
std::string UsersTabModel::password_text() const {
    return password_source_ ? password_source_() : std::string();
}

bool UsersTabModel::read_only() const {
    // Asked afresh on each call, so a changed protection takes effect without a reload. No
    // callback or no answer leaves an empty optional, which does not equal ReadOnly, so the tab
    // counts as writable.
    const auto protection = context_.protection ? context_.protection() : std::nullopt;
    return protection == storage::WriteProtection::ReadOnly;
}

bool UsersTabModel::editable() const {
    return account_editable({read_only(), restricted_, executing_}, loaded_, edited_);
}

std::size_t UsersTabModel::pending_count() const {
    if (!loaded_ || !edited_) return pending_change_count(loaded_, edited_, password_text());
    return change_count_besides_grants(*loaded_, *edited_, password_text()) + grants_.total();
}

void UsersTabModel::recount_grants() {
    // A named empty vector keeps both branches of the conditional lvalues, so choosing between
    // them copies no grants.
    static const std::vector<PrivilegeGrant> kNone;
    grants_.reset(loaded_ ? &loaded_->privileges : nullptr, edited_ ? edited_->privileges : kNone);
}

std::vector<UserPage> UsersTabModel::pages() const {
    // The dialect is unknown until a list load has succeeded; until then General is the one page.
    return dialect_ ? pages_for(*dialect_, !raw_grants_.empty())
                    : std::vector<UserPage>{UserPage::General};
}

// The fallback is written to page_, so it sticks: a page dropped for one account does not come
// back with the next. No signal is emitted, so this can be called while drawing.
UserPage UsersTabModel::fit_page() {
    const auto wanted = pages();
    if (std::find(wanted.begin(), wanted.end(), page_) == wanted.end()) page_ = UserPage::General;
    return page_;
}

// --- Loading.

void UsersTabModel::load_users() {
    // Started before the signal, so that listeners already see list_loading_ set.
    start_list_load();
    emit changed();
}

void UsersTabModel::start_list_load() {
    // Each load carries its own number. If two refreshes get 1 and 2, the answer numbered 1 finds
    // list_generation_ at 2 and is dropped.
    const auto generation = ++list_generation_;
    list_loading_ = true;
    // The background part captures a copy of the driver's shared_ptr and not the model, so the
    // driver stays alive for as long as the task holds it.
    list_task_.run(
        this, [driver = context_.driver] { return driver->list_users(); },
        [this, generation](DbResult<db::driver::UserListing> result) {
            apply_user_list(generation, std::move(result));
        });
}

void UsersTabModel::apply_user_list(std::uint64_t generation,
                                    DbResult<db::driver::UserListing> result) {
    // Leaves before list_loading_ is cleared, because the newer load is still running.
    if (generation != list_generation_) return;
    list_loading_ = false;
    if (result) {
        // The shown rows are positions in the old list: none until the search has run again.
        emit rows_about_to_change();
        shown_.clear();
        accounts_ = std::move(result->accounts);
        dialect_ = result->dialect;
        restricted_ = result->restricted;
        list_error_.reset();
    } else {
        // A failed load keeps the previous accounts, dialect and restriction; list_shown reports
        // the error ahead of them. The selection below then works on the old list.
        list_error_ = result.error().display();
    }
    // The account to select next; selecting refreshes the list itself, so it is refreshed once.
    std::optional<AccountKey> next;
    // A selected account that is still listed stays selected. If it is gone, or nothing was
    // selected, the connection's own account is taken, else the first one. A new-account draft is
    // left alone, so next stays empty for it.
    if (selection_ == SelectionKind::Account && selected_key_ &&
        std::any_of(accounts_.begin(), accounts_.end(),
                    [&](const UserEntry& e) { return key_of(e) == *selected_key_; }))
        next = *selected_key_;
    else if (selection_ != SelectionKind::NewAccount && !accounts_.empty()) {
        const auto current = std::find_if(accounts_.begin(), accounts_.end(),
                                          [](const UserEntry& e) { return e.is_current; });
        next = key_of(current != accounts_.end() ? *current : accounts_.front());
    }
    if (next) {
        // The key was just taken from accounts_, so select_account finds it and its refilter
        // completes the rows signals begun above. Details are loaded again even for the same
        // account, and their answer replaces the draft.
        select_account(next);
    } else {
        // Reached with a draft in progress or with an empty list. The draft is kept; otherwise no
        // account is left to show and its state is emptied.
        if (selection_ != SelectionKind::NewAccount) {
            selection_ = SelectionKind::Nothing;
            selected_key_.reset();
            loaded_.reset();
            edited_.reset();
            recount_grants();
            raw_grants_.clear();
        }
        refilter();
        emit changed();
    }
    // Emitted for a failed load too, once the selection has been settled.
    emit list_applied();
}

// A key selects that account and loads its details; no key starts a new-account draft, which is
// built here without asking the server.
void UsersTabModel::select_account(const std::optional<AccountKey>& key) {
    selection_ = key ? SelectionKind::Account : SelectionKind::NewAccount;
    selected_key_ = key;
    // Raising the number makes answers still on their way for the previous selection stale, both
    // details and effective privileges.
    const auto generation = ++details_generation_;
    details_error_.reset();
    field_errors_.clear();
    added_scopes_.clear();
    added_groups_.clear();
    // The cache is keyed by scope alone, so entries of the previous account would otherwise be
    // read as this one's.
    effective_cache_.clear();
    // Statements prepared for the previous selection must not be left for run_prepared.
    prepared_.reset();
    emit password_cleared();
    if (key) {
        const auto found = std::find_if(accounts_.begin(), accounts_.end(),
                                        [&](const UserEntry& e) { return key_of(e) == *key; });
        if (found == accounts_.end()) {
            emit changed();
            return;
        }
        const UserEntry& account = *found;
        // loaded_ and edited_ still hold the previous account here; apply_account_details replaces
        // them when the answer comes.
        details_loading_ = true;
        // The lambdas capture the entry by value, so a list load that replaces accounts_ meanwhile
        // does not affect them.
        details_task_.run(
            this,
            [driver = context_.driver, account] {
                return driver->user_details(account.name, account.host);
            },
            [this, generation, account](DbResult<db::driver::UserDetails> result) {
                apply_account_details(generation, account, std::move(result));
            });
        refilter();
        emit changed();
        return;
    }
    // A draft needs the dialect, which the first successful list load sets; switch_wanted tests
    // for it before a switch.
    if (!dialect_) return;
    details_task_.cancel();
    // An empty loaded_ beside a filled edited_ is how the other methods see a draft: Save sends no
    // loaded state and labels use the typed name.
    loaded_.reset();
    raw_grants_.clear();
    edited_ = new_account(*dialect_);
    // Has to follow both assignments above, since it compares loaded_ with edited_.
    recount_grants();
    details_loading_ = false;
    page_ = UserPage::General;
    reset_inputs();
    reset_page_selections();
    refilter();
    emit changed();
    emit draft_started();
}

void UsersTabModel::apply_account_details(std::uint64_t generation, const UserEntry& account,
                                          DbResult<db::driver::UserDetails> result) {
    // Also leaves details_loading_ alone, as it now belongs to the newer selection.
    if (generation != details_generation_) return;
    details_loading_ = false;
    if (!result) {
        loaded_.reset();
        edited_.reset();
        recount_grants();
        // With a restricted listing, a failure on somebody else's account is shown as a plain
        // explanation and the server's text goes to the log. For the connection's own account the
        // server's text is shown.
        if (restricted_ && !account.is_current) {
            lib::log::warn("Failed to read another account's privileges: " +
                           result.error().display());
            details_error_ = lib::i18n::translate("admin.users_tab.cannot_view_user_privileges");
        } else {
            details_error_ = result.error().display();
        }
        emit changed();
        emit details_applied();
        return;
    }
    // The latest answer is the one shown, so an earlier failure of the same load is gone.
    details_error_.reset();
    // Name, host and attributes come from the list entry and the rest from the details answer, so
    // a full refresh needs load_users and not only a new details load.
    UserState state;
    state.name = account.name;
    state.host = account.host;
    state.attributes = account.attributes;
    state.privileges = std::move(result->privileges);
    state.memberships = std::move(result->memberships);
    state.default_privileges = std::move(result->default_privileges);
    raw_grants_ = std::move(result->raw_grants);
    // Both start out equal, so there are no account changes to count until something is edited.
    loaded_ = state;
    edited_ = std::move(state);
    recount_grants();
    reset_inputs();
    // Order matters: the selections are picked from lists built on loaded_ and edited_, and
    // load_effective_privileges below reads the scope picked here.
    reset_page_selections();
    if (page_ == UserPage::RawGrants && raw_grants_.empty()) page_ = UserPage::General;
    load_effective_privileges();
    emit changed();
    emit details_applied();
}

void UsersTabModel::load_effective_privileges() {
    if (!selected_scope_ || !loaded_ || !dialect_ || !is_postgres(*dialect_)) return;
    if (effective_cache_.contains(*selected_scope_)) return;
    // An empty entry marks the scope as asked. Selecting scope A, then B, then A again sends two
    // requests, not three.
    effective_cache_[*selected_scope_] = std::nullopt;
    // The answer carries the account and selection it was asked for: a late answer for another
    // account never lands in this one's cache.
    const AccountKey account = key_of(*loaded_);
    const auto generation = details_generation_;
    const PrivilegeScope scope = *selected_scope_;
    // Run outside a task slot, because requests for several scopes may be under way at once and
    // each answer is wanted.
    kit::run_in_background(
        this,
        [driver = context_.driver, name = account.name, scope] {
            return driver->effective_privileges(name, scope);
        },
        [this, generation, account, scope](DbResult<std::vector<db::driver::PrivilegeRow>> result) {
            apply_effective_privileges(generation, account, scope, std::move(result));
        });
}

void UsersTabModel::apply_effective_privileges(
    std::uint64_t generation, const AccountKey& account, const PrivilegeScope& scope,
    DbResult<std::vector<db::driver::PrivilegeRow>> result) {
    if (generation != details_generation_ || !loaded_ || key_of(*loaded_) != account) return;
    // A failed answer is stored as an empty list: it reads as nothing held, and the scope is not
    // asked again until select_account empties the cache.
    std::vector<std::string> held;
    if (result)
        for (const auto& row : *result)
            if (row.granted) held.push_back(row.privilege);
    effective_cache_[scope] = std::move(held);
    emit changed();
}

std::optional<std::vector<std::string>> UsersTabModel::effective_privileges(
    const PrivilegeScope& scope) const {
    const auto found = effective_cache_.find(scope);
    // An unasked scope and one still loading both give none; an empty list means the answer has
    // arrived with nothing to show.
    return found == effective_cache_.end() ? std::nullopt : found->second;
}

// --- The list and its search.

void UsersTabModel::set_search(const std::string& typed) {
    // The query is kept, so a reloaded list is filtered by the same search.
    query_ = search_query(typed);
    refilter();
}

// Stores positions, not accounts: if the first and third of three accounts match, shown_ becomes
// {0, 2}. It must run again whenever accounts_ is replaced, as old positions may point past the
// end or at other accounts.
void UsersTabModel::refilter() {
    emit rows_about_to_change();
    shown_.clear();
    for (std::size_t i = 0; i < accounts_.size(); ++i)
        if (account_matches(query_, accounts_[i])) shown_.push_back(i);
    emit rows_changed();
}

// The row counts within shown_, not accounts_. With shown_ {0, 2} and the third account selected,
// the row is 1; if the search hides the account there is none.
std::optional<int> UsersTabModel::selected_row() const {
    if (selection_ != SelectionKind::Account || !selected_key_) return std::nullopt;
    for (std::size_t i = 0; i < shown_.size(); ++i)
        if (key_of(accounts_[shown_[i]]) == *selected_key_) return static_cast<int>(i);
    return std::nullopt;
}

// Looks in the whole list, so an account hidden by the search is still found. The pointer goes
// into accounts_ and is valid only until the next list is applied.
const UserEntry* UsersTabModel::selected_entry() const {
    if (selection_ != SelectionKind::Account || !selected_key_) return nullptr;
    const auto found = std::find_if(accounts_.begin(), accounts_.end(), [&](const UserEntry& e) {
        return key_of(e) == *selected_key_;
    });
    return found == accounts_.end() ? nullptr : &*found;
}

// --- Discarding.

bool UsersTabModel::switch_wanted(const std::optional<AccountKey>& key) const {
    // Choosing the account already selected is no switch, which keeps its draft from being
    // replaced by a fresh load.
    if (selection_ == SelectionKind::Account && key && selected_key_ == key) return false;
    if (!key && restricted_) return false;
    // Another account can be opened on a read-only connection; a new draft needs write access and
    // a known dialect.
    return key || (!read_only() && dialect_.has_value());
}

bool UsersTabModel::discard_question_needed() const {
    // A draft asks even when its count is zero.
    return selection_ == SelectionKind::NewAccount || pending_count() > 0;
}

QString UsersTabModel::discard_question_title() const {
    if (selection_ == SelectionKind::NewAccount)
        return kit::tr("admin.users_tab.confirm_discard_new_account");
    if (const auto label = account_label_text())
        return kit::tr("admin.users_tab.discard_changes_for_account",
                       {{"count", pending_count()}, {"label", *label}});
    return kit::tr("admin.users_tab.discard_changes_count", {{"count", pending_count()}});
}

void UsersTabModel::drop_draft_for_switch() {
    // For a new-account draft loaded_ is empty, so this empties edited_ as well. No signal is
    // emitted: the select_account that follows announces the new state.
    edited_ = loaded_;
    recount_grants();
    if (selection_ == SelectionKind::NewAccount) {
        selection_ = SelectionKind::Nothing;
        selected_key_.reset();
    }
}

void UsersTabModel::discard_edits() {
    if (selection_ == SelectionKind::NewAccount) {
        selection_ = SelectionKind::Nothing;
        selected_key_.reset();
        edited_.reset();
        recount_grants();
        // With nothing selected, the reloaded list picks the connection's own account or the first
        // one.
        load_users();
        return;
    }
    edited_ = loaded_;
    recount_grants();
    // Cleared before reset_page_selections, which builds its lists from these and could otherwise
    // select a scope or group just discarded.
    added_scopes_.clear();
    added_groups_.clear();
    emit password_cleared();
    reset_inputs();
    reset_page_selections();
    emit changed();
}

void UsersTabModel::reset_inputs() {
    if (!edited_) return;
    emit inputs_reset();
    // Cleared after the signal, so errors recorded by a directly connected slot while it refills
    // the inputs do not remain.
    field_errors_.clear();
}

void UsersTabModel::reset_page_selections() {
    if (!dialect_ || !edited_) return;
    const auto scopes = scope_list();
    selected_scope_ = scopes.empty() ? std::nullopt : std::optional(scopes.front());
    const auto groups = default_group_list();
    selected_group_ = groups.empty() ? std::nullopt : std::optional(groups.front());
}

// --- The pages' edits.

void UsersTabModel::read_inputs(
    const std::function<void(UserState&, std::map<std::string, std::string>&)>& read) {
    // The reader writes both the draft and the errors by field; a single error left there makes
    // save_change refuse. The signal below goes out even if nothing was read.
    if (edited_ && editable()) read(*edited_, field_errors_);
    emit changed();
}

void UsersTabModel::set_attribute(const AttributeFlag& flag, bool checked) {
    if (!editing_allowed() || !edited_) return;
    // The flag maps the attributes to the bool to write; a null result leaves the draft unchanged.
    if (bool* field = flag(edited_->attributes)) *field = checked;
    emit changed();
}

std::vector<AccountKey> UsersTabModel::membership_candidates() const {
    if (!dialect_ || !edited_) return {};
    // An existing account is identified by its loaded key, so a rename being typed does not change
    // whose candidates are asked for.
    return role_candidates(*dialect_, accounts_, key_of(loaded_ ? *loaded_ : *edited_),
                           edited_->memberships);
}

std::vector<PrivilegeScope> UsersTabModel::scope_list() const {
    if (!dialect_ || !edited_) return {};
    // Scopes picked by hand are handed over separately, since add_scope writes nothing to the
    // draft's privileges.
    return privilege_scopes(*dialect_, loaded_, edited_->privileges, added_scopes_);
}

std::vector<DefaultPrivilegeKey> UsersTabModel::default_group_list() const {
    if (!edited_) return {};
    return default_privilege_groups(loaded_, edited_->default_privileges, added_groups_);
}

std::vector<std::string> UsersTabModel::owner_names() const {
    std::vector<std::string> owners;
    owners.reserve(accounts_.size());
    for (const UserEntry& entry : accounts_) owners.push_back(entry.name);
    return owners;
}

void UsersTabModel::select_scope(const PrivilegeScope& scope) {
    selected_scope_ = scope;
    // Runs before the signal, so listeners find the scope already marked as asked.
    load_effective_privileges();
    emit changed();
}

void UsersTabModel::add_scope(const PrivilegeScope& scope) {
    // A scope added twice is stored once, but is selected either way.
    if (std::find(added_scopes_.begin(), added_scopes_.end(), scope) == added_scopes_.end())
        added_scopes_.push_back(scope);
    select_scope(scope);
}

void UsersTabModel::set_privilege(const std::string& privilege, GrantState state) {
    if (!edited_ || !editable() || !selected_scope_) return;
    set_grant_state(edited_->privileges, *selected_scope_, privilege, state);
    // Only the edited scope is compared again, which spares a full recount on each click.
    grants_.update(edited_->privileges, *selected_scope_);
    emit changed();
}

void UsersTabModel::select_all_privileges() {
    if (!edited_ || !editable() || !selected_scope_ || !dialect_) return;
    const GrantChanges::Scope* entry = grants_.find(*selected_scope_);
    const std::vector<PrivilegeGrant> before =
        entry ? entry->edited : std::vector<PrivilegeGrant>{};
    // Only privileges not granted at all are set; one in another state keeps it. With three in the
    // grid and one already granted, two are set. The test reads the scope's grants as they stood
    // before the loop, and grants_ is updated once at the end.
    for (const std::string& name : grid_privileges(*dialect_, *selected_scope_))
        if (grant_state(before, *selected_scope_, name) == GrantState::NotGranted)
            set_grant_state(edited_->privileges, *selected_scope_, name, GrantState::Granted);
    grants_.update(edited_->privileges, *selected_scope_);
    emit changed();
}

void UsersTabModel::clear_privileges() {
    if (!edited_ || !editable() || !selected_scope_) return;
    clear_scope_privileges(*edited_, *selected_scope_);
    grants_.update(edited_->privileges, *selected_scope_);
    emit changed();
}

void UsersTabModel::add_membership(const std::string& role,
                                   const std::optional<std::string>& host) {
    if (!edited_ || !editable()) return;
    RoleMembership membership;
    membership.role = role;
    membership.host = host;
    // A new membership starts with inherit and set on; its other flags keep the defaults of
    // RoleMembership.
    membership.inherit = true;
    membership.set = true;
    edited_->memberships.push_back(std::move(membership));
    emit changed();
}

void UsersTabModel::remove_membership(const std::string& role,
                                      const std::optional<std::string>& host) {
    if (!edited_ || !editable()) return;
    // The namespace is needed: inside the class the plain name means this method, which hides the
    // free function.
    users_tab::remove_membership(*edited_, role, host);
    emit changed();
}

void UsersTabModel::set_membership_flag(const std::string& role,
                                        const std::optional<std::string>& host, MembershipFlag flag,
                                        bool value) {
    if (!edited_ || !editable()) return;
    for (RoleMembership& m : edited_->memberships) {
        // Role and host must both match, and an absent host matches only an absent host. The loop
        // stops at the first match.
        if (m.role != role || m.host != host) continue;
        if (bool* field = membership_flag(m, flag)) *field = value;
        break;
    }
    emit changed();
}

void UsersTabModel::select_default_group(const DefaultPrivilegeKey& key) {
    selected_group_ = key;
    emit changed();
}

void UsersTabModel::add_default_group(const DefaultPrivilegeKey& key) {
    if (std::find(added_groups_.begin(), added_groups_.end(), key) == added_groups_.end())
        added_groups_.push_back(key);
    select_default_group(key);
}

void UsersTabModel::set_default_privilege_state(const std::string& privilege, GrantState state) {
    if (!edited_ || !editable() || !selected_group_) return;
    // Default privileges are not part of grants_, so no update of it is needed here.
    set_default_privilege(edited_->default_privileges, *selected_group_, privilege, state);
    emit changed();
}

void UsersTabModel::set_page(UserPage page) {
    // Whether the account offers the page is not tested here; fit_page does that.
    if (page_ == page) return;
    page_ = page;
    emit changed();
}

// --- Save and delete.

std::optional<std::string> UsersTabModel::account_label_text() const {
    if (!edited_) return std::nullopt;
    // The loaded name wins over the typed one, so titles name the account as the server knows it
    // during a rename.
    const UserState& named = loaded_ ? *loaded_ : *edited_;
    return account_label(named.name, named.host);
}

std::optional<UserChange> UsersTabModel::save_change() {
    // Input errors refuse the save without a notice; pending_bar gives the reason instead.
    if (!edited_ || !editable() || !field_errors_.empty()) return std::nullopt;
    // Refuses names that are empty or only blanks. The name is otherwise sent as typed: " bob"
    // passes with its space.
    if (edited_->name.find_first_not_of(" \t\r\n") == std::string::npos) {
        notify(kit::ToastKind::Warning, kit::tr("admin.users_tab.name_cannot_be_empty"));
        return std::nullopt;
    }
    UserChange::Save save;
    save.edited = *edited_;
    save.loaded = loaded_;
    const std::string password = password_text();
    // An empty password is left out of the change and not sent as an empty one.
    if (!password.empty()) save.new_password = password;
    return UserChange{std::move(save)};
}

void UsersTabModel::save() {
    auto change = save_change();
    if (!change || !edited_) return;
    std::optional<std::string> warning;
    // The warning compares the account before and after, so a new account has none.
    if (loaded_) warning = lockout_warning(accounts_, *loaded_, *edited_);
    prepare_change(std::move(*change), kit::q(confirm_save_title(loaded_, *edited_)), warning,
                   false);
}

bool UsersTabModel::row_deletable(const UserEntry& account) const {
    return !account.is_current && !read_only() && !predefined(account);
}

void UsersTabModel::request_delete(const UserEntry& account) {
    // Tests the conditions itself, whatever the caller offered, and includes restricted_, which
    // row_deletable does not look at.
    if (read_only() || restricted_ || account.is_current || predefined(account)) return;
    prepare_change(UserChange{UserChange::Drop{account}},
                   kit::q(confirm_delete_title(dialect_, account)), std::nullopt, true);
}

void UsersTabModel::prepare_change(UserChange change, const QString& title,
                                   const std::optional<std::string>& warning, bool is_delete) {
    // Turns null when the model is destroyed, which the callback checks before touching anything.
    QPointer<UsersTabModel> self(this);
    // A Save's statements (the server judges its role name) are for the draft as it was: edited
    // meanwhile, the answer is dropped and the next Save asks for the draft it then holds.
    std::optional<std::pair<std::optional<UserState>, std::string>> asked;
    // A delete does not depend on the draft, so no copy is kept for it and later edits do not drop
    // its answer.
    if (!is_delete) asked.emplace(edited_, password_text());
    prepare_task_.run(
        this,
        [driver = context_.driver, change = std::move(change)] {
            return driver->account_change_statements(change);
        },
        [self, title, warning, is_delete,
         asked = std::move(asked)](DbResult<std::vector<AccountStatement>> result) {
            if (!self) return;
            if (asked && (self->edited_ != asked->first || self->password_text() != asked->second))
                return;
            if (!result) {
                self->notify(kit::ToastKind::Error, kit::q(result.error().display()));
                return;
            }
            // No statements means there is nothing to confirm, so no preview is shown and
            // prepared_ is not set.
            if (result->empty()) {
                self->notify(kit::ToastKind::Info,
                             kit::tr("admin.users_tab.no_changes_to_execute"));
                return;
            }
            ChangePreview preview{{}, title, warning, is_delete};
            for (const AccountStatement& statement : *result)
                preview.statements.push_back(statement.preview);
            // Stored before the signal, since a directly connected slot may call run_prepared at
            // once. The preview holds only the display texts; these are the statements that run.
            self->prepared_ = std::move(*result);
            emit self->preview_ready(preview);
        });
}

void UsersTabModel::run_prepared(bool is_delete) {
    if (!prepared_) return;
    auto statements = std::move(*prepared_);
    // Moving the value out leaves the optional engaged; this reset is what makes a second
    // confirmation return early instead of running again.
    prepared_.reset();
    executing_ = true;
    // What the outcome needs is taken now, because the selection or draft may have changed by the
    // time it arrives. When renaming a to b, the label still says a, while the key is b, so the
    // reload selects the renamed account. A delete has no key.
    const auto label = account_label_text();
    std::optional<AccountKey> key;
    if (!is_delete && edited_) key = key_of(*edited_);
    const bool is_new = selection_ == SelectionKind::NewAccount;
    const bool postgres = dialect_ && is_postgres(*dialect_);
    QPointer<UsersTabModel> self(this);
    kit::run_in_background(
        this,
        [driver = context_.driver, statements = std::move(statements)] {
            return driver->apply_user_changes(statements);
        },
        [self, label, key, is_delete, is_new, postgres](DbResult<void> outcome) {
            if (self) self->apply_outcome(outcome, label, key, is_delete, is_new, postgres);
        });
    emit changed();
}

void UsersTabModel::apply_outcome(const DbResult<void>& outcome,
                                  const std::optional<std::string>& label,
                                  const std::optional<AccountKey>& key, bool is_delete, bool is_new,
                                  bool postgres) {
    executing_ = false;
    if (outcome) {
        QString text;
        if (is_delete)
            text = kit::tr("admin.users_tab.deleted");
        else if (is_new && key)
            text = kit::tr("admin.users_tab.created_account",
                           {{"label", account_label(key->name, key->host)}});
        else
            text = kit::tr("admin.users_tab.saved_account", {{"label", label.value_or("")}});
        notify(kit::ToastKind::Success, text);
        // The edits are saved, so the draft falls back to the loaded state until the reload brings
        // the new one; a new-account draft becomes empty.
        edited_ = loaded_;
        recount_grants();
        // Set before load_users, whose answer chooses the account to select from these two. After
        // a delete both are empty and the list's own choice applies.
        selection_ = key ? SelectionKind::Account : SelectionKind::Nothing;
        selected_key_ = key;
        emit password_cleared();
        load_users();
    } else {
        QString text =
            kit::tr("admin.users_tab.execution_failed", {{"error", outcome.error().display()}});
        if (is_delete && postgres)
            text += QLatin1Char('\n') + kit::tr("admin.users_tab.pg_drop_role_hint");
        const auto* change = outcome.error().as<db::driver::DbError::Change>();
        // Outside Postgres, an index of 1 or more is treated as earlier statements having taken
        // effect, so the draft is dropped and the server's state read again. At index 0, and for
        // Postgres, the draft stays and can be corrected and saved again.
        if (!postgres && change && change->index >= 1) {
            text += QLatin1Char('\n') + kit::tr("admin.users_tab.partially_applied_hint");
            edited_ = loaded_;
            recount_grants();
            // A created account now exists under its key: the reload selects it.
            if (is_new && key) {
                selection_ = SelectionKind::Account;
                selected_key_ = key;
            }
            emit password_cleared();
            load_users();
        }
        notify(kit::ToastKind::Error, text);
    }
    emit changed();
    // Emitted for success and failure alike, after the state is updated and any reload has been
    // started.
    emit executed();
}

void UsersTabModel::notify(kit::ToastKind kind, const QString& text) {
    // Kept before the signal, so last_notice already matches in a slot called by it.
    last_notice_ = text.toStdString();
    emit notified(kind, text);
}

// --- What the tab draws.

ListShown UsersTabModel::list_shown() const {
    // An error takes precedence even though accounts from an earlier load may still be held.
    // During a refresh the old accounts stay visible; the loading line appears only when there are
    // none.
    if (list_error_) return ListShown::Error;
    return list_loading_ && accounts_.empty() ? ListShown::Loading : ListShown::Accounts;
}

const char* UsersTabModel::restricted_hint_key() const {
    return without_user_management(dialect_) ? "admin.users_tab.no_user_management_list"
                                             : "admin.users_tab.cannot_list_users";
}

PaneShown UsersTabModel::pane_shown() const {
    if (details_error_) return PaneShown::Error;
    return edited_ && dialect_ ? PaneShown::Account : PaneShown::Message;
}

const char* UsersTabModel::pane_message_key() const {
    return details_loading_ ? "admin.pages.loading_user_page" : "admin.pages.select_account_left";
}

std::string UsersTabModel::pane_title() const {
    if (!edited_) return {};
    // Qualified for the same reason as in remove_membership: the method hides the free function.
    return users_tab::pane_title(selection_ == SelectionKind::NewAccount, dialect_, loaded_,
                                 *edited_);
}

bool UsersTabModel::current_login_shown() const {
    // The mark follows the account as the server has it, not a rename being typed.
    return loaded_ && std::any_of(accounts_.begin(), accounts_.end(), [&](const UserEntry& e) {
               return e.is_current && key_of(e) == key_of(*loaded_);
           });
}

ToolbarState UsersTabModel::toolbar() const {
    ToolbarState state;
    state.read_only = read_only();
    state.roles_only = roles_only(dialect_);
    // Busy, not disabled, while the list loads: its clicks are ignored meanwhile.
    state.refresh_busy = list_loading_;
    // Follows the same conditions as switch_wanted applies to a new draft.
    state.new_enabled = !state.read_only && !restricted_ && dialect_.has_value();
    state.new_tip = restricted_ ? cannot_manage_key(dialect_) : nullptr;
    const UserEntry* selected = selected_entry();
    state.delete_enabled = selected && !state.read_only && !restricted_ && !selected->is_current &&
                           !predefined(*selected);
    state.delete_tip = restricted_ ? cannot_manage_key(dialect_)
                       : selected && selected->is_current
                           ? "admin.users_tab.cannot_delete_current_account"
                           : "admin.users_tab.delete_selected_account";
    return state;
}

std::optional<PendingBarState> UsersTabModel::pending_bar() const {
    if (read_only() || !edited_) return std::nullopt;
    PendingBarState bar;
    bar.count = pending_count();
    const bool draft = selection_ == SelectionKind::NewAccount;
    // A draft keeps the bar even with nothing counted, and a run in progress keeps it for an
    // existing account.
    if (!draft && !executing_ && bar.count == 0) return std::nullopt;
    bar.busy = executing_;
    // The restriction is named before input errors, since correcting inputs would not lift it.
    if (restricted_)
        bar.disabled_reason = lib::i18n::translate(cannot_manage_key(dialect_));
    else if (!field_errors_.empty())
        bar.disabled_reason = lib::i18n::translate("admin.users_tab.fix_highlighted_inputs");
    if (draft)
        bar.summary =
            lib::i18n::translate(roles_only(dialect_) ? "admin.users_tab.new_role_unexecuted"
                                                      : "admin.users_tab.new_account_unexecuted");
    return bar;
}

}  // namespace velmo::ui::content::users_tab
