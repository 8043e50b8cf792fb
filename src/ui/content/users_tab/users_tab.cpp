#include "ui/content/users_tab/users_tab.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "lib/log.h"
#include "ui/actions/action.h"
#include "ui/content/editing/pending_bar.h"
#include "ui/content/status_bar/status_bar.h"
#include "ui/content/users_tab/defaults_page.h"
#include "ui/content/users_tab/delete_user_menu.h"
#include "ui/content/users_tab/general_page.h"
#include "ui/content/users_tab/membership_page.h"
#include "ui/content/users_tab/page_parts.h"
#include "ui/content/users_tab/privileges_page.h"
#include "ui/content/users_tab/raw_grants_page.h"
#include "ui/content/users_tab/role_menu.h"
#include "ui/content/users_tab/scope_picker.h"
#include "ui/content/users_tab/user_list.h"
#include "ui/danger_dialog/statement_confirmation.h"
#include "ui/discard_dialog/discard_dialog.h"
#include "ui/kit/button.h"
#include "ui/kit/card.h"
#include "ui/kit/copy.h"
#include "ui/kit/dialog.h"
#include "ui/kit/error_panel.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/shortcuts/shortcuts.h"
#include "ui/ui_helpers/danger_menu_label.h"

namespace velmo::ui::content::users_tab {

namespace {

using db::driver::AccountStatement;
using db::driver::DbResult;
using db::driver::PostgresAccountAttributes;
using db::driver::UserChange;

}  // namespace

UsersTab::UsersTab(UsersTabContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
    engine_ = context_.driver ? context_.driver->dialect() : db::driver::kDialectNone;
    // The server reads the list while the widgets are built; its answer is applied once the
    // event loop runs again.
    start_list_load();
    build();
    // The commit shortcut anywhere inside the tab runs the staged change as Run… does.
    actions::on_action(this, "table_tab::CommitChanges",
                       [this](const actions::Action&) { execute_changes(); });
    connect(&kit::Theme::global(), &kit::Theme::changed, this, [this] { render(); });
    render();
}

UsersTab::~UsersTab() = default;

bool UsersTab::read_only() const {
    const auto protection = context_.protection ? context_.protection() : std::nullopt;
    return protection == storage::WriteProtection::ReadOnly;
}

bool UsersTab::editable() const {
    return account_editable({read_only(), restricted_, executing_}, loaded_, edited_);
}

std::string UsersTab::password_text() const {
    return general_->password();
}

std::size_t UsersTab::pending_count() const {
    if (!loaded_ || !edited_) return pending_change_count(loaded_, edited_, password_text());
    return change_count_besides_grants(*loaded_, *edited_, password_text()) + grants_.total();
}

void UsersTab::recount_grants() {
    static const std::vector<PrivilegeGrant> kNone;
    grants_.reset(loaded_ ? &loaded_->privileges : nullptr, edited_ ? edited_->privileges : kNone);
}

std::vector<UserPage> UsersTab::pages() const {
    return dialect_ ? pages_for(*dialect_, !raw_grants_.empty())
                    : std::vector<UserPage>{UserPage::General};
}

// --- The pages' parts, for the tests and the window.

QWidget* UsersTab::general_page() const {
    return general_;
}
QCheckBox* UsersTab::attribute_box(const QString& id) const {
    return general_->attribute_box(id);
}
QLineEdit* UsersTab::name_input() const {
    return general_->name_input();
}
QLineEdit* UsersTab::host_input() const {
    return general_->host_input();
}
QLineEdit* UsersTab::password_input() const {
    return general_->password_input();
}
QLineEdit* UsersTab::limit_input(int index) const {
    return general_->limit_input(index);
}
QLineEdit* UsersTab::connection_limit_input() const {
    return general_->connection_limit_input();
}
QLineEdit* UsersTab::valid_until_input() const {
    return general_->valid_until_input();
}
QListWidget* UsersTab::scope_list_widget() {
    return privileges_page()->scope_list();
}
QWidget* UsersTab::privilege_grid() {
    return privileges_page()->grid();
}
kit::Button* UsersTab::add_scope_button() {
    return privileges_page()->add_button();
}
QWidget* UsersTab::membership_rows() {
    return membership_page()->rows();
}
kit::Button* UsersTab::add_role_button() {
    return membership_page()->add_button();
}
QListWidget* UsersTab::default_group_widget() {
    return defaults_page()->group_list();
}
QWidget* UsersTab::default_grid() {
    return defaults_page()->grid();
}
kit::Button* UsersTab::add_group_button() {
    return defaults_page()->add_button();
}
QPlainTextEdit* UsersTab::raw_text() {
    return raw_grants_page()->text();
}

// --- Building the widgets once.

void UsersTab::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(build_toolbar());
    auto* body = new QWidget(this);
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(build_list());
    // The account list's right border.
    auto* divider = new QFrame(body);
    divider->setObjectName(QStringLiteral("users-list-border"));
    divider->setFixedWidth(1);
    divider->setStyleSheet(QStringLiteral("background: %1;")
                               .arg(kit::css_color(kit::Theme::global().color("border"))));
    row->addWidget(divider);
    row->addWidget(build_pane(), 1);
    column->addWidget(body, 1);
}

QWidget* UsersTab::build_toolbar() {
    auto* toolbar = new QWidget(this);
    toolbar->setObjectName(QStringLiteral("users-toolbar"));
    toolbar->setAttribute(Qt::WA_StyledBackground);
    toolbar->setStyleSheet(QStringLiteral("#users-toolbar { border-bottom: 1px solid %1; }")
                               .arg(kit::css_color(kit::Theme::global().color("border"))));
    auto* tools = new QHBoxLayout(toolbar);
    tools->setContentsMargins(8, 8, 8, 8);
    refresh_ = new kit::Button(kit::ButtonStyle::Ghost, QString(), toolbar);
    refresh_->setObjectName(QStringLiteral("users-refresh"));
    refresh_->set_icon_path(QStringLiteral("icons/refresh-cw.svg"));
    refresh_->setToolTip(kit::tr("admin.users_tab.refresh_shortcut",
                                 {{"key", shortcuts::display_keystroke("secondary-r")}}));
    new_ = new kit::Button(kit::ButtonStyle::Secondary, kit::tr("admin.users_tab.new_user_button"),
                           toolbar);
    new_->setObjectName(QStringLiteral("users-new"));
    new_->set_icon_path(QStringLiteral("icons/plus.svg"));
    delete_ = new kit::Button(kit::ButtonStyle::Secondary,
                              kit::tr("admin.users_tab.delete_ellipsis"), toolbar);
    delete_->setObjectName(QStringLiteral("users-delete"));
    delete_->set_icon_path(QStringLiteral("icons/trash.svg"));
    search_ = new QLineEdit(toolbar);
    search_->setObjectName(QStringLiteral("users-search"));
    search_->setPlaceholderText(kit::tr("admin.users_tab.search_users_placeholder"));
    read_only_label_ = new QLabel(kit::tr("admin.users_tab.read_only_connection"), toolbar);
    count_ = new QLabel(toolbar);
    count_->setObjectName(QStringLiteral("users-count"));
    for (QLabel* small : {read_only_label_, count_})
        small->setFont(kit::scaled_font(small->font(), 0.875));
    for (QWidget* w : std::initializer_list<QWidget*>{refresh_, new_, delete_, search_})
        tools->addWidget(w);
    tools->addStretch(1);
    tools->addWidget(read_only_label_);
    tools->addWidget(count_);
    connect(refresh_, &QPushButton::clicked, this, [this] {
        if (!list_loading_) refresh_guarded();
    });
    connect(new_, &QPushButton::clicked, this, [this] { switch_account(std::nullopt); });
    connect(delete_, &QPushButton::clicked, this, [this] {
        if (const UserEntry* entry = selected_entry()) request_delete(*entry);
    });
    connect(search_, &QLineEdit::textChanged, this, [this] { apply_filter(); });
    return toolbar;
}

// The account list on the left.
QWidget* UsersTab::build_list() {
    list_stack_ = new QStackedWidget(this);
    list_stack_->setObjectName(QStringLiteral("users-list-pane"));
    auto* loading_page = new QWidget(list_stack_);
    loading_page->setObjectName(QStringLiteral("users-list-status"));
    list_status_ = status_bar::text_item(QString(), loading_page);
    (new QVBoxLayout(loading_page))->addWidget(list_status_, 0, Qt::AlignCenter);
    list_stack_->addWidget(loading_page);
    auto* list_box = new QWidget(list_stack_);
    auto* list_column = new QVBoxLayout(list_box);
    list_column->setContentsMargins(0, 0, 0, 0);
    restricted_hint_ = new QLabel(kit::tr("admin.users_tab.cannot_list_users"), list_box);
    restricted_hint_->setObjectName(QStringLiteral("users-restricted-hint"));
    restricted_hint_->setWordWrap(true);
    restricted_hint_->setContentsMargins(kit::rem_px(0.5), kit::rem_px(0.5), kit::rem_px(0.5),
                                         kit::rem_px(0.5));
    QFont small = restricted_hint_->font();
    small.setPixelSize(kit::rem_px(0.875));
    restricted_hint_->setFont(small);
    list_ = new QTableView(list_box);
    list_->setObjectName(QStringLiteral("users-list"));
    list_->setFrameShape(QFrame::NoFrame);
    list_model_ = new UserListModel(engine_ == db::driver::kDialectMySql, list_);
    list_->setModel(list_model_);
    list_->setItemDelegate(new UserListDelegate(list_));
    list_->setWordWrap(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->verticalHeader()->hide();
    list_->horizontalHeader()->setStretchLastSection(true);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_column->addWidget(restricted_hint_);
    list_column->addWidget(list_, 1);
    list_stack_->addWidget(list_box);
    list_error_item_ = new kit::ErrorPanel(QStringLiteral("error-text"), list_stack_);
    list_error_item_->setObjectName(QStringLiteral("users-list-error"));
    list_stack_->addWidget(list_error_item_);
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (pushing_rows_) return;
        const auto selected = list_->selectionModel()->selectedRows();
        if (selected.isEmpty()) return;
        const int index = selected.front().row();
        if (index < 0 || static_cast<std::size_t>(index) >= rows_.size()) return;
        switch_account(key_of(rows_[static_cast<std::size_t>(index)]));
    });
    // The row menu's Delete… reaches the tab only while it exists.
    on_delete_ = std::make_shared<const DeleteAccount<UserEntry>>(
        [self = QPointer<UsersTab>(this)](const UserEntry& account, QWidget*) {
            if (self) self->request_delete(account);
        });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const int index = list_->rowAt(at.y());
        if (index < 0 || static_cast<std::size_t>(index) >= rows_.size()) return;
        const UserEntry account = rows_[static_cast<std::size_t>(index)];
        auto* menu = new QMenu(list_);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QAction* remove = add_danger_action(menu, kit::tr("admin.users_tab.delete_user_menu"));
        const auto* pg = std::get_if<PostgresAccountAttributes>(&account.attributes);
        remove->setEnabled(!account.is_current && !read_only() && !(pg && pg->predefined));
        connect(remove, &QAction::triggered, this,
                [this, click = delete_user_menu_click(account, on_delete_)] {
                    click(kit::window_of(this));
                });
        menu->popup(list_->viewport()->mapToGlobal(at));
    });
    return list_stack_;
}

// The account pane on the right, the pending bar under it.
QWidget* UsersTab::build_pane() {
    auto* right = new QWidget(this);
    auto* right_column = new QVBoxLayout(right);
    right_column->setContentsMargins(0, 0, 0, 0);
    right_column->setSpacing(0);
    pane_stack_ = new QStackedWidget(right);
    pane_message_ = new QLabel(pane_stack_);
    pane_message_->setObjectName(QStringLiteral("user-pane-message"));
    pane_message_->setAlignment(Qt::AlignCenter);
    pane_message_->setWordWrap(true);
    kit::use_text_color(pane_message_, "muted.foreground");
    pane_stack_->addWidget(pane_message_);
    auto* pane = new QWidget(pane_stack_);
    auto* pane_column = new QVBoxLayout(pane);
    pane_column->setContentsMargins(16, 12, 16, 8);
    auto* header_line = new QHBoxLayout;
    header_line->setSpacing(kit::rem_px(0.5));
    header_ = new kit::ElidedLabel(QString(), pane);
    header_->setObjectName(QStringLiteral("user-header"));
    QFont header_font = header_->font();
    header_font = kit::scaled_font(header_font, 1.25);
    header_font.setWeight(QFont::DemiBold);
    header_->setFont(header_font);
    current_mark_ = muted(kit::tr("admin.pages.current_login"));
    current_mark_->setObjectName(QStringLiteral("user-header-current"));
    current_mark_->setWordWrap(false);
    current_mark_->setFont(kit::scaled_font(current_mark_->font(), 0.875));
    loading_mark_ = muted(kit::tr("admin.pages.loading"));
    loading_mark_->setObjectName(QStringLiteral("user-header-loading"));
    loading_mark_->setWordWrap(false);
    loading_mark_->setFont(kit::scaled_font(loading_mark_->font(), 0.875));
    header_line->addWidget(header_, 1);
    header_line->addWidget(current_mark_);
    header_line->addWidget(loading_mark_);
    page_bar_ = new kit::SegmentedStrip(pane);
    pages_ = new QStackedWidget(pane);
    // The other pages stand in as empty widgets until first shown: a tab opened to look at a
    // list never builds them.
    pages_->addWidget(build_general_page());
    for (int i = 1; i <= static_cast<int>(UserPage::RawGrants); ++i) pages_->addWidget(new QWidget);
    // The pages scroll inside the pane; their contents never make the pane taller than the tab.
    for (int i = 0; i < pages_->count(); ++i)
        pages_->widget(i)->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    // Nor wider: a page built late (the privilege grid) must not widen the window the user sized;
    // in a narrow pane it is cut at the right instead.
    pages_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    pane_column->addLayout(header_line);
    pane_column->addWidget(page_bar_);
    pane_column->addWidget(pages_, 1);
    pane_stack_->addWidget(pane);
    pane_error_item_ = new kit::ErrorPanel(QStringLiteral("error-text"), pane_stack_);
    pane_error_item_->setObjectName(QStringLiteral("user-details-error"));
    pane_stack_->addWidget(pane_error_item_);
    right_column->addWidget(pane_stack_, 1);
    bar_ = new editing::PendingBarWidget(right);
    right_column->addWidget(bar_);
    return right;
}

void UsersTab::ensure_page(UserPage page) {
    QWidget* built = nullptr;
    switch (page) {
        case UserPage::General:
            return;
        case UserPage::Privileges:
            if (!privileges_) built = privileges_ = build_privileges_page();
            break;
        case UserPage::Membership:
            if (!membership_) built = membership_ = build_membership_page();
            break;
        case UserPage::Defaults:
            if (!defaults_) built = defaults_ = build_defaults_page();
            break;
        case UserPage::RawGrants:
            if (!raw_) built = raw_ = build_raw_page();
            break;
    }
    if (!built) return;
    const int index = static_cast<int>(page);
    QWidget* stand_in = pages_->widget(index);
    const bool current = pages_->currentIndex() == index;
    built->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    pages_->insertWidget(index, built);
    pages_->removeWidget(stand_in);
    stand_in->deleteLater();
    if (current) pages_->setCurrentIndex(index);
}

PrivilegesPage* UsersTab::privileges_page() {
    ensure_page(UserPage::Privileges);
    return privileges_;
}

MembershipPage* UsersTab::membership_page() {
    ensure_page(UserPage::Membership);
    return membership_;
}

DefaultsPage* UsersTab::defaults_page() {
    ensure_page(UserPage::Defaults);
    return defaults_;
}

RawGrantsPage* UsersTab::raw_grants_page() {
    ensure_page(UserPage::RawGrants);
    return raw_;
}

// --- The pages' edits come back to the tab, which applies them to the edited copy.

GeneralPage* UsersTab::build_general_page() {
    general_ = new GeneralPage;
    connect(general_, &GeneralPage::inputs_edited, this, [this] { sync_inputs(); });
    connect(general_, &GeneralPage::attribute_toggled, this,
            [this](const AttributeFlag& flag, bool checked) {
                if (!editing_allowed()) return;
                if (bool* field = flag(edited_->attributes)) *field = checked;
                render();
            });
    return general_;
}

PrivilegesPage* UsersTab::build_privileges_page() {
    auto* page = new PrivilegesPage;
    connect(page, &PrivilegesPage::scope_selected, this,
            [this](const PrivilegeScope& scope) { select_scope(scope); });
    connect(page, &PrivilegesPage::add_scope_requested, this, [this] {
        if (!dialect_ || !editing_allowed()) return;
        QPointer<UsersTab> self(this);
        ScopePicker::open(kit::window_of(this), context_.driver, *dialect_, std::nullopt,
                          [self](const ScopePicker::Picked& picked) {
                              if (self) self->add_scope(std::get<PrivilegeScope>(picked));
                          });
    });
    connect(page, &PrivilegesPage::privilege_set, this,
            [this](const std::string& privilege, GrantState state) {
                set_privilege(privilege, state);
            });
    connect(page, &PrivilegesPage::select_all_requested, this, [this] { select_all_privileges(); });
    connect(page, &PrivilegesPage::clear_requested, this, [this] { clear_privileges(); });
    return page;
}

MembershipPage* UsersTab::build_membership_page() {
    auto* page = new MembershipPage;
    connect(page, &MembershipPage::add_role_requested, this, [this, page] {
        if (!editing_allowed() || !dialect_) return;
        QPointer<UsersTab> self(this);
        open_role_menu(page->add_button(), membership_candidates(), [self](const AccountKey& key) {
            if (self) self->add_membership(key.name, key.host);
        });
    });
    connect(
        page, &MembershipPage::flag_set, this,
        [this](const std::string& role, const std::optional<std::string>& host, MembershipFlag flag,
               bool value) { set_membership_flag(role, host, flag, value); });
    connect(page, &MembershipPage::remove_requested, this,
            [this](const std::string& role, const std::optional<std::string>& host) {
                remove_membership(role, host);
            });
    return page;
}

DefaultsPage* UsersTab::build_defaults_page() {
    auto* page = new DefaultsPage;
    connect(page, &DefaultsPage::group_selected, this,
            [this](const DefaultPrivilegeKey& key) { select_default_group(key); });
    connect(page, &DefaultsPage::add_group_requested, this, [this] {
        if (!dialect_ || !editing_allowed()) return;
        std::vector<std::string> owners;
        owners.reserve(accounts_.size());
        for (const UserEntry& entry : accounts_) owners.push_back(entry.name);
        QPointer<UsersTab> self(this);
        ScopePicker::open(kit::window_of(this), context_.driver, *dialect_, std::move(owners),
                          [self](const ScopePicker::Picked& picked) {
                              if (self)
                                  self->add_default_group(std::get<DefaultPrivilegeKey>(picked));
                          });
    });
    connect(page, &DefaultsPage::privilege_set, this,
            [this](const std::string& privilege, GrantState state) {
                set_default_privilege_state(privilege, state);
            });
    return page;
}

RawGrantsPage* UsersTab::build_raw_page() {
    auto* page = new RawGrantsPage;
    connect(page, &RawGrantsPage::copy_requested, this, [this] { copy_raw_grants(); });
    return page;
}

// --- Loading.

void UsersTab::load_users() {
    start_list_load();
    render();
}

void UsersTab::start_list_load() {
    const auto generation = ++list_generation_;
    list_loading_ = true;
    list_task_.run(
        this, [driver = context_.driver] { return driver->list_users(); },
        [this, generation](DbResult<db::driver::UserListing> result) {
            apply_user_list(generation, std::move(result));
        });
}

void UsersTab::apply_user_list(std::uint64_t generation, DbResult<db::driver::UserListing> result) {
    if (generation != list_generation_) return;
    list_loading_ = false;
    if (result) {
        accounts_ = std::move(result->accounts);
        dialect_ = result->dialect;
        restricted_ = result->restricted;
        list_error_.reset();
    } else {
        list_error_ = result.error().display();
    }
    // The account to select next; selecting refreshes the list itself, so it is refreshed once.
    std::optional<AccountKey> next;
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
        select_account(next);
    } else {
        if (selection_ != SelectionKind::NewAccount) {
            selection_ = SelectionKind::Nothing;
            selected_key_.reset();
            loaded_.reset();
            edited_.reset();
            recount_grants();
            raw_grants_.clear();
        }
        apply_filter();
    }
    emit list_applied();
}

void UsersTab::select_account(const std::optional<AccountKey>& key) {
    selection_ = key ? SelectionKind::Account : SelectionKind::NewAccount;
    selected_key_ = key;
    const auto generation = ++details_generation_;
    details_error_.reset();
    field_errors_.clear();
    added_scopes_.clear();
    added_groups_.clear();
    effective_cache_.clear();
    prepared_.reset();
    general_->clear_password();
    if (key) {
        const auto found = std::find_if(accounts_.begin(), accounts_.end(),
                                        [&](const UserEntry& e) { return key_of(e) == *key; });
        if (found == accounts_.end()) {
            render();
            return;
        }
        const UserEntry& account = *found;
        details_loading_ = true;
        details_task_.run(
            this,
            [driver = context_.driver, account] {
                return driver->user_details(account.name, account.host);
            },
            [this, generation, account](DbResult<db::driver::UserDetails> result) {
                apply_account_details(generation, account, std::move(result));
            });
        apply_filter();
        render();
        return;
    }
    if (!dialect_) return;
    details_task_.cancel();
    loaded_.reset();
    raw_grants_.clear();
    edited_ = new_account(*dialect_);
    recount_grants();
    details_loading_ = false;
    page_ = UserPage::General;
    reset_inputs();
    reset_page_selections();
    apply_filter();
    render();
    general_->name_input()->setFocus(Qt::OtherFocusReason);
}

void UsersTab::apply_account_details(std::uint64_t generation, const UserEntry& account,
                                     DbResult<db::driver::UserDetails> result) {
    if (generation != details_generation_) return;
    details_loading_ = false;
    if (!result) {
        loaded_.reset();
        edited_.reset();
        recount_grants();
        if (restricted_ && !account.is_current) {
            lib::log::warn("Failed to read another account's privileges: " +
                           result.error().display());
            details_error_ = lib::i18n::translate("admin.users_tab.cannot_view_user_privileges");
        } else {
            details_error_ = result.error().display();
        }
        render();
        emit details_applied();
        return;
    }
    UserState state;
    state.name = account.name;
    state.host = account.host;
    state.attributes = account.attributes;
    state.privileges = std::move(result->privileges);
    state.memberships = std::move(result->memberships);
    state.default_privileges = std::move(result->default_privileges);
    raw_grants_ = std::move(result->raw_grants);
    loaded_ = state;
    edited_ = std::move(state);
    recount_grants();
    reset_inputs();
    reset_page_selections();
    if (page_ == UserPage::RawGrants && raw_grants_.empty()) page_ = UserPage::General;
    load_effective_privileges();
    render();
    emit details_applied();
}

void UsersTab::load_effective_privileges() {
    if (!selected_scope_ || !loaded_ || !dialect_ || !is_postgres(*dialect_)) return;
    if (effective_cache_.contains(*selected_scope_)) return;
    effective_cache_[*selected_scope_] = std::nullopt;
    // The answer carries the account and selection it was asked for: a late answer for another
    // account never lands in this one's cache.
    const AccountKey account = key_of(*loaded_);
    const auto generation = details_generation_;
    const PrivilegeScope scope = *selected_scope_;
    kit::run_in_background(
        this,
        [driver = context_.driver, name = account.name, scope] {
            return driver->effective_privileges(name, scope);
        },
        [this, generation, account, scope](DbResult<std::vector<db::driver::PrivilegeRow>> result) {
            apply_effective_privileges(generation, account, scope, std::move(result));
        });
}

void UsersTab::apply_effective_privileges(std::uint64_t generation, const AccountKey& account,
                                          const PrivilegeScope& scope,
                                          DbResult<std::vector<db::driver::PrivilegeRow>> result) {
    if (generation != details_generation_ || !loaded_ || key_of(*loaded_) != account) return;
    std::vector<std::string> held;
    if (result)
        for (const auto& row : *result)
            if (row.granted) held.push_back(row.privilege);
    effective_cache_[scope] = std::move(held);
    render();
}

std::optional<std::vector<std::string>> UsersTab::effective_privileges(
    const PrivilegeScope& scope) const {
    const auto found = effective_cache_.find(scope);
    return found == effective_cache_.end() ? std::nullopt : found->second;
}

void UsersTab::discard_edits() {
    if (selection_ == SelectionKind::NewAccount) {
        selection_ = SelectionKind::Nothing;
        selected_key_.reset();
        edited_.reset();
        recount_grants();
        load_users();
        return;
    }
    edited_ = loaded_;
    recount_grants();
    added_scopes_.clear();
    added_groups_.clear();
    general_->clear_password();
    reset_inputs();
    reset_page_selections();
    render();
}

void UsersTab::reset_inputs() {
    if (!edited_) return;
    general_->fill(*edited_);
    field_errors_.clear();
}

void UsersTab::reset_page_selections() {
    if (!dialect_ || !edited_) return;
    const auto scopes = scope_list();
    selected_scope_ = scopes.empty() ? std::nullopt : std::optional(scopes.front());
    const auto groups = default_group_list();
    selected_group_ = groups.empty() ? std::nullopt : std::optional(groups.front());
}

void UsersTab::sync_inputs() {
    if (edited_ && editable()) general_->read_into(*edited_, field_errors_);
    render();
}

void UsersTab::apply_filter() {
    const std::string query = search_query(search_->text().toStdString());
    std::vector<UserEntry> shown;
    for (const UserEntry& entry : accounts_)
        if (account_matches(query, entry)) shown.push_back(entry);
    pushing_rows_ = true;
    list_->clearSelection();
    list_model_->set_rows(&rows_, [&] { rows_ = std::move(shown); });
    list_->setColumnWidth(0, list_model_->mysql_family() ? 150 : 180);
    if (list_model_->mysql_family()) list_->setColumnWidth(1, 110);
    std::optional<int> selected_row;
    if (selection_ == SelectionKind::Account && selected_key_) {
        for (std::size_t i = 0; i < rows_.size() && !selected_row; ++i)
            if (key_of(rows_[i]) == *selected_key_) selected_row = static_cast<int>(i);
    }
    if (selected_row) {
        list_->selectRow(*selected_row);
        list_->scrollTo(list_model_->index(*selected_row, 0));
    }
    pushing_rows_ = false;
    render();
}

// --- Discarding.

bool UsersTab::discard_question_needed() const {
    return selection_ == SelectionKind::NewAccount || pending_count() > 0;
}

void UsersTab::ask_discard(std::function<void()> then) {
    QString title;
    if (selection_ == SelectionKind::NewAccount) {
        title = kit::tr("admin.users_tab.confirm_discard_new_account");
    } else if (const auto label = account_label_text()) {
        title = kit::tr("admin.users_tab.discard_changes_for_account",
                        {{"count", pending_count()}, {"label", *label}});
    } else {
        title = kit::tr("admin.users_tab.discard_changes_count", {{"count", pending_count()}});
    }
    QPointer<UsersTab> self(this);
    discard_dialog::confirm_discard(kit::window_of(this), title,
                                    kit::tr("admin.users_tab.discard_unrun_changes"), std::nullopt,
                                    [self, then = std::move(then)](QWidget*) {
                                        if (!self) return;
                                        self->edited_ = self->loaded_;
                                        self->recount_grants();
                                        if (self->selection_ == SelectionKind::NewAccount) {
                                            self->selection_ = SelectionKind::Nothing;
                                            self->selected_key_.reset();
                                        }
                                        then();
                                    });
}

void UsersTab::switch_account(const std::optional<AccountKey>& key) {
    if (selection_ == SelectionKind::Account && key && selected_key_ == key) return;
    if (!key && restricted_) return;
    if (!key && (read_only() || !dialect_)) return;
    if (discard_question_needed()) {
        QPointer<UsersTab> self(this);
        ask_discard([self, key] {
            if (self) self->select_account(key);
        });
        apply_filter();  // the list shows the account still selected while the question is open
        return;
    }
    select_account(key);
}

void UsersTab::refresh_guarded() {
    if (!discard_question_needed()) {
        load_users();
        return;
    }
    QPointer<UsersTab> self(this);
    ask_discard([self] {
        if (self) self->load_users();
    });
}

bool UsersTab::confirm_close(std::function<void()> close) {
    if (!discard_question_needed()) return true;
    ask_discard(std::move(close));
    return false;
}

// --- Executing.

std::optional<std::string> UsersTab::account_label_text() const {
    if (!edited_) return std::nullopt;
    const UserState& named = loaded_ ? *loaded_ : *edited_;
    return account_label(named.name, named.host);
}

const UserEntry* UsersTab::selected_entry() const {
    if (selection_ != SelectionKind::Account || !selected_key_) return nullptr;
    const auto found = std::find_if(accounts_.begin(), accounts_.end(), [&](const UserEntry& e) {
        return key_of(e) == *selected_key_;
    });
    return found == accounts_.end() ? nullptr : &*found;
}

void UsersTab::execute_changes() {
    if (!edited_ || !editable() || !field_errors_.empty()) return;
    if (edited_->name.find_first_not_of(" \t\r\n") == std::string::npos) {
        show_notice(kit::ToastKind::Warning, kit::tr("admin.users_tab.name_cannot_be_empty"));
        return;
    }
    UserChange::Save save;
    save.edited = *edited_;
    save.loaded = loaded_;
    const std::string password = password_text();
    if (!password.empty()) save.new_password = password;
    std::optional<std::string> warning;
    if (loaded_) warning = lockout_warning(accounts_, *loaded_, *edited_);
    const QString title = q(confirm_save_title(loaded_, *edited_));
    confirm_change(UserChange{std::move(save)}, title, warning, false);
}

void UsersTab::request_delete(const UserEntry& account) {
    if (read_only() || restricted_ || account.is_current) return;
    if (const auto* pg = std::get_if<PostgresAccountAttributes>(&account.attributes);
        pg && pg->predefined)
        return;
    confirm_change(UserChange{UserChange::Drop{account}},
                   q(confirm_delete_title(dialect_, account)), std::nullopt, true);
}

void UsersTab::confirm_change(UserChange change, const QString& title,
                              const std::optional<std::string>& warning, bool is_delete) {
    QPointer<UsersTab> self(this);
    kit::run_in_background(
        this,
        [driver = context_.driver, change = std::move(change)] {
            return driver->account_change_statements(change);
        },
        [self, title, warning, is_delete](DbResult<std::vector<AccountStatement>> result) {
            if (self) self->show_change_preview(std::move(result), title, warning, is_delete);
        });
}

void UsersTab::show_change_preview(DbResult<std::vector<AccountStatement>> result, QString title,
                                   std::optional<std::string> warning, bool is_delete) {
    if (!result) {
        show_notice(kit::ToastKind::Error, q(result.error().display()));
        return;
    }
    if (result->empty()) {
        show_notice(kit::ToastKind::Info, kit::tr("admin.users_tab.no_changes_to_execute"));
        return;
    }
    danger_dialog::DangerDialogRequest request;
    for (const AccountStatement& statement : *result) request.statements << q(statement.preview);
    prepared_ = std::move(*result);
    request.title = std::move(title);
    if (warning)
        request.notices_before.push_back(
            {kit::tr(*warning), statement_dialog::NoticeKind::Warning});
    request.confirm_label = kit::tr(is_delete ? "admin.users_tab.delete_account_button"
                                    : warning ? "admin.users_tab.execute_anyway_button"
                                              : "admin.users_tab.execute_user_changes");
    request.confirm_style =
        is_delete || warning ? kit::ButtonStyle::Danger : kit::ButtonStyle::Primary;
    request.preview_id = "user-change-preview";
    QPointer<UsersTab> self(this);
    request.on_confirm = [self, is_delete](QWidget*) {
        if (self) self->run_prepared_statements(is_delete);
    };
    request.on_cancel = [self](QWidget*) {
        if (self) self->prepared_.reset();
    };
    danger_dialog::build_danger_dialog(std::move(request), kit::window_of(this));
}

void UsersTab::run_prepared_statements(bool is_delete) {
    if (!prepared_) return;
    auto statements = std::move(*prepared_);
    prepared_.reset();
    executing_ = true;
    struct Carried {
        std::optional<std::string> label;
        std::optional<AccountKey> key;
        bool is_delete = false;
        bool is_new = false;
        bool is_postgres = false;
    };
    Carried carried;
    carried.label = account_label_text();
    if (!is_delete && edited_) carried.key = key_of(*edited_);
    carried.is_delete = is_delete;
    carried.is_new = selection_ == SelectionKind::NewAccount;
    carried.is_postgres = dialect_ && is_postgres(*dialect_);
    QPointer<UsersTab> self(this);
    kit::run_in_background(
        this,
        [driver = context_.driver, statements = std::move(statements)] {
            return driver->apply_user_changes(statements);
        },
        [self, carried](DbResult<void> outcome) {
            if (!self) return;
            UsersTab& tab = *self;
            tab.executing_ = false;
            if (outcome) {
                QString text;
                if (carried.is_delete)
                    text = kit::tr("admin.users_tab.deleted");
                else if (carried.is_new && carried.key)
                    text =
                        kit::tr("admin.users_tab.created_account",
                                {{"label", account_label(carried.key->name, carried.key->host)}});
                else
                    text = kit::tr("admin.users_tab.saved_account",
                                   {{"label", carried.label.value_or("")}});
                tab.show_notice(kit::ToastKind::Success, text);
                tab.edited_ = tab.loaded_;
                tab.recount_grants();
                tab.selection_ = carried.key ? SelectionKind::Account : SelectionKind::Nothing;
                tab.selected_key_ = carried.key;
                tab.general_->clear_password();
                tab.load_users();
            } else {
                QString text = kit::tr("admin.users_tab.execution_failed",
                                       {{"error", outcome.error().display()}});
                if (carried.is_delete && carried.is_postgres)
                    text += QLatin1Char('\n') + kit::tr("admin.users_tab.pg_drop_role_hint");
                const auto* change = outcome.error().as<db::driver::DbError::Change>();
                if (!carried.is_postgres && change && change->index >= 1) {
                    text += QLatin1Char('\n') + kit::tr("admin.users_tab.partially_applied_hint");
                    tab.edited_ = tab.loaded_;
                    tab.recount_grants();
                    // A created account now exists under its key: the reload selects it.
                    if (carried.is_new && carried.key) {
                        tab.selection_ = SelectionKind::Account;
                        tab.selected_key_ = carried.key;
                    }
                    tab.general_->clear_password();
                    tab.load_users();
                }
                tab.show_notice(kit::ToastKind::Error, text);
            }
            tab.render();
            emit tab.executed();
        });
    render();
}

void UsersTab::show_notice(kit::ToastKind kind, const QString& text) {
    last_notice_ = text.toStdString();
    emit notified(kind, text);
    if (QWidget* window = kit::window_of(this))
        kit::push_notification(window, kit::make_notification(kind, text));
    render();
}

std::vector<AccountKey> UsersTab::membership_candidates() const {
    if (!dialect_ || !edited_) return {};
    return role_candidates(*dialect_, accounts_, key_of(loaded_ ? *loaded_ : *edited_),
                           edited_->memberships);
}

std::vector<PrivilegeScope> UsersTab::scope_list() const {
    if (!dialect_ || !edited_) return {};
    return privilege_scopes(*dialect_, loaded_, edited_->privileges, added_scopes_);
}

std::vector<DefaultPrivilegeKey> UsersTab::default_group_list() const {
    if (!edited_) return {};
    return default_privilege_groups(loaded_, edited_->default_privileges, added_groups_);
}

void UsersTab::select_scope(const PrivilegeScope& scope) {
    selected_scope_ = scope;
    load_effective_privileges();
    render();
}

void UsersTab::add_scope(const PrivilegeScope& scope) {
    if (std::find(added_scopes_.begin(), added_scopes_.end(), scope) == added_scopes_.end())
        added_scopes_.push_back(scope);
    select_scope(scope);
}

void UsersTab::set_privilege(const std::string& privilege, GrantState state) {
    if (!edited_ || !editable() || !selected_scope_) return;
    set_grant_state(edited_->privileges, *selected_scope_, privilege, state);
    grants_.update(edited_->privileges, *selected_scope_);
    render();
}

void UsersTab::select_all_privileges() {
    if (!edited_ || !editable() || !selected_scope_ || !dialect_) return;
    const GrantChanges::Scope* entry = grants_.find(*selected_scope_);
    const std::vector<PrivilegeGrant> before =
        entry ? entry->edited : std::vector<PrivilegeGrant>{};
    for (const std::string& name : grid_privileges(*dialect_, *selected_scope_))
        if (grant_state(before, *selected_scope_, name) == GrantState::NotGranted)
            set_grant_state(edited_->privileges, *selected_scope_, name, GrantState::Granted);
    grants_.update(edited_->privileges, *selected_scope_);
    render();
}

void UsersTab::clear_privileges() {
    if (!edited_ || !editable() || !selected_scope_) return;
    clear_scope_privileges(*edited_, *selected_scope_);
    grants_.update(edited_->privileges, *selected_scope_);
    render();
}

void UsersTab::add_membership(const std::string& role, const std::optional<std::string>& host) {
    if (!edited_ || !editable()) return;
    RoleMembership membership;
    membership.role = role;
    membership.host = host;
    membership.inherit = true;
    membership.set = true;
    edited_->memberships.push_back(std::move(membership));
    render();
}

void UsersTab::remove_membership(const std::string& role, const std::optional<std::string>& host) {
    if (!edited_ || !editable()) return;
    users_tab::remove_membership(*edited_, role, host);
    render();
}

void UsersTab::set_membership_flag(const std::string& role, const std::optional<std::string>& host,
                                   MembershipFlag flag, bool value) {
    if (!edited_ || !editable()) return;
    for (RoleMembership& m : edited_->memberships) {
        if (m.role != role || m.host != host) continue;
        if (bool* field = membership_flag(m, flag)) *field = value;
        break;
    }
    render();
}

void UsersTab::select_default_group(const DefaultPrivilegeKey& key) {
    selected_group_ = key;
    render();
}

void UsersTab::add_default_group(const DefaultPrivilegeKey& key) {
    if (std::find(added_groups_.begin(), added_groups_.end(), key) == added_groups_.end())
        added_groups_.push_back(key);
    select_default_group(key);
}

void UsersTab::set_default_privilege_state(const std::string& privilege, GrantState state) {
    if (!edited_ || !editable() || !selected_group_) return;
    set_default_privilege(edited_->default_privileges, *selected_group_, privilege, state);
    render();
}

void UsersTab::set_page(UserPage page) {
    if (page_ == page) return;
    page_ = page;
    render();
}

void UsersTab::copy_raw_grants() {
    kit::copy_with_notice_in_window(q(raw_grants_text(raw_grants_)),
                                    kit::tr("admin.pages.what_raw_grants"), kit::window_of(this));
}

// --- Drawing.

void UsersTab::render() {
    render_toolbar();
    render_list_pane();
    render_pane();
    render_bar();
}

void UsersTab::render_toolbar() {
    const bool ro = read_only();
    const bool roles = roles_only(dialect_);
    // Busy, not disabled, while the list loads: its clicks are ignored meanwhile.
    refresh_->set_loading(list_loading_, QStringLiteral("icons/refresh-cw.svg"));
    new_->setText(
        kit::tr(roles ? "admin.users_tab.new_role_button" : "admin.users_tab.new_user_button"));
    new_->setEnabled(!ro && !restricted_ && dialect_.has_value());
    new_->setToolTip(restricted_ ? kit::tr(cannot_manage_key(dialect_)) : QString());
    const UserEntry* selected = selected_entry();
    const auto* pg =
        selected ? std::get_if<PostgresAccountAttributes>(&selected->attributes) : nullptr;
    delete_->setEnabled(selected && !ro && !restricted_ && !selected->is_current &&
                        !(pg && pg->predefined));
    delete_->setToolTip(restricted_ ? kit::tr(cannot_manage_key(dialect_))
                        : selected && selected->is_current
                            ? kit::tr("admin.users_tab.cannot_delete_current_account")
                            : kit::tr("admin.users_tab.delete_selected_account"));
    read_only_label_->setVisible(ro);
    count_->setText(
        kit::tr("admin.users_tab.count_and_object_label",
                {{"p0", accounts_.size()},
                 {"p1", lib::i18n::translate(roles ? "admin.users_tab.noun_role"
                                                   : "admin.users_tab.noun_account")}}));
}

void UsersTab::render_list_pane() {
    // Sizes in rem follow the theme's base text size, read again at every drawing: the pane
    // 26 rem wide, its rows 1.85 rem high, the search box 14 rem wide.
    list_stack_->setFixedWidth(kit::rem_px(26));
    list_->verticalHeader()->setDefaultSectionSize(kit::rem_px(1.85));
    search_->setFixedWidth(kit::rem_px(14));
    if (list_error_) {
        list_error_item_->set_text(q(*list_error_));
        list_stack_->setCurrentWidget(list_error_item_);
    } else if (list_loading_ && accounts_.empty()) {
        list_status_->set_text(kit::tr("admin.users_tab.loading_users_list"));
        list_stack_->setCurrentIndex(0);
    } else {
        restricted_hint_->setText(kit::tr(without_user_management(dialect_)
                                              ? "admin.users_tab.no_user_management_list"
                                              : "admin.users_tab.cannot_list_users"));
        restricted_hint_->setVisible(restricted_);
        list_stack_->setCurrentIndex(1);
    }
}

void UsersTab::render_pane() {
    if (details_error_) {
        pane_error_item_->set_text(q(*details_error_));
        pane_stack_->setCurrentWidget(pane_error_item_);
        return;
    }
    if (!edited_ || !dialect_) {
        pane_message_->setText(kit::tr(details_loading_ ? "admin.pages.loading_user_page"
                                                        : "admin.pages.select_account_left"));
        pane_stack_->setCurrentIndex(0);
        return;
    }
    pane_stack_->setCurrentIndex(1);
    header_->set_full_text(
        q(pane_title(selection_ == SelectionKind::NewAccount, dialect_, loaded_, *edited_)));
    // The marks follow the account as the server has it, not a rename being typed.
    current_mark_->setVisible(
        loaded_ && std::any_of(accounts_.begin(), accounts_.end(), [&](const UserEntry& e) {
            return e.is_current && key_of(e) == key_of(*loaded_);
        }));
    loading_mark_->setVisible(details_loading_);
    const auto wanted = pages();
    if (std::find(wanted.begin(), wanted.end(), page_) == wanted.end()) page_ = UserPage::General;
    pushing_rows_ = true;
    // Only the pages that fit the account are offered.
    static const char* const kLabels[] = {
        "admin.users_tab.page_general", "admin.users_tab.page_privileges",
        "admin.users_tab.page_members", "admin.users_tab.page_defaults",
        "admin.users_tab.page_raw"};
    std::vector<std::pair<UserPage, QString>> offered;
    offered.reserve(wanted.size());
    for (UserPage p : wanted) offered.emplace_back(p, kit::tr(kLabels[static_cast<int>(p)]));
    page_bar_->build<UserPage>(
        QStringLiteral("user-pages"), kit::segment_pairs(std::move(offered)), page_,
        [this](const UserPage& page) { set_page(page); }, false);
    shown_pages_ = wanted;
    pushing_rows_ = false;
    ensure_page(page_);
    pages_->setCurrentIndex(static_cast<int>(page_));
    render_page();
}

// Only the shown page is drawn; the others are drawn when shown.
void UsersTab::render_page() {
    if (!edited_) return;
    const bool can_edit = editable();
    switch (page_) {
        case UserPage::General:
            general_->render(dialect_, loaded_, *edited_, can_edit, field_errors_);
            break;
        case UserPage::Privileges:
            // The pages but General show only once the server's dialect is known.
            if (dialect_)
                privileges_->render({.dialect = *dialect_,
                                     .loaded = loaded_,
                                     .edited = *edited_,
                                     .grants = grants_,
                                     .added = added_scopes_,
                                     .effective =
                                         [this](const PrivilegeScope& scope) {
                                             return effective_privileges(scope);
                                         },
                                     .editable = can_edit},
                                    selected_scope_);
            break;
        case UserPage::Membership:
            if (dialect_)
                membership_->render(*dialect_, loaded_, *edited_, can_edit,
                                    !membership_candidates().empty());
            break;
        case UserPage::Defaults:
            if (dialect_)
                defaults_->render({.dialect = *dialect_,
                                   .loaded = loaded_,
                                   .edited = *edited_,
                                   .added = added_groups_,
                                   .editable = can_edit},
                                  selected_group_);
            break;
        case UserPage::RawGrants:
            raw_->show_grants(raw_grants_);
            break;
    }
}

void UsersTab::render_bar() {
    const std::size_t count = !read_only() && edited_ ? pending_count() : 0;
    const bool shown = !read_only() && edited_ &&
                       (selection_ == SelectionKind::NewAccount || executing_ || count > 0);
    if (!shown) {
        bar_->show_bar(std::nullopt);
        return;
    }
    std::optional<std::string> reason;
    if (restricted_)
        reason = lib::i18n::translate(cannot_manage_key(dialect_));
    else if (!field_errors_.empty())
        reason = lib::i18n::translate("admin.users_tab.fix_highlighted_inputs");
    QPointer<UsersTab> self(this);
    auto bar = editing::not_run_summary("users", count)
                   .busy(executing_, lib::i18n::translate("admin.users_tab.executing_user_changes"))
                   .with_disabled_reason(reason)
                   .with_discard([self] {
                       if (self) self->discard_edits();
                   })
                   .with_commit([self] {
                       if (self) self->execute_changes();
                   });
    if (selection_ == SelectionKind::NewAccount)
        bar = std::move(bar).with_summary(
            lib::i18n::translate(roles_only(dialect_) ? "admin.users_tab.new_role_unexecuted"
                                                      : "admin.users_tab.new_account_unexecuted"));
    bar_->show_bar(std::move(bar));
}

}  // namespace velmo::ui::content::users_tab
