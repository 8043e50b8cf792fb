#include "ui/content/users_tab/users_tab.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <limits>
#include <set>
#include <utility>

#include "lib/log.h"
#include "ui/actions/action.h"
#include "ui/content/editing/pending_bar.h"
#include "ui/content/users_tab/role_menu.h"
#include "ui/content/users_tab/scope_picker.h"
#include "ui/content/users_tab/user_list.h"
#include "ui/danger_dialog/statement_confirmation.h"
#include "ui/discard_dialog/discard_dialog.h"
#include "ui/kit/button.h"
#include "ui/kit/copy.h"
#include "ui/kit/dialog.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::content::users_tab {

namespace {

using db::driver::AccountStatement;
using db::driver::ClickHouseAccountAttributes;
using db::driver::DbResult;
using db::driver::MySqlAccountAttributes;
using db::driver::PostgresAccountAttributes;
using db::driver::SqlServerAccountAttributes;
using db::driver::UserChange;

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

QLabel* marker() {
    auto* dot = new QLabel;
    dot->setFixedSize(6, 6);
    dot->setObjectName(QStringLiteral("user-field-marker"));
    return dot;
}

void set_marker(QLabel* dot, bool modified) {
    dot->setProperty("modified", modified);
    dot->setStyleSheet(modified ? QStringLiteral("background: %1; border-radius: 3px;")
                                      .arg(kit::Theme::global().color("primary.background").name())
                                : QStringLiteral("background: transparent;"));
}

QString changed_style(bool changed) {
    return changed ? QStringLiteral("background: %1;")
                         .arg(kit::Theme::global().color(kit::kGridModifiedColorKey).name())
                   : QString();
}

QLabel* muted(const QString& text) {
    auto* label = new QLabel(text);
    label->setStyleSheet(
        QStringLiteral("color: %1;").arg(kit::Theme::global().color("muted.foreground").name()));
    label->setWordWrap(true);
    return label;
}

void clear_layout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();  // gone from view and from searches at once, deleted later
            w->deleteLater();
        }
        if (QLayout* l = item->layout()) clear_layout(l);
        delete item;
    }
}

std::optional<std::uint64_t> parse_unsigned(const std::string& text) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::optional<std::int32_t> parse_int(const std::string& text) {
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::string trimmed(const QString& text) {
    return text.trimmed().toStdString();
}

// The flag of one engine's attributes; null while the account is of another engine.
template <typename Record>
std::function<bool*(db::driver::AccountAttributes&)> flag_of(bool Record::*member) {
    return [member](db::driver::AccountAttributes& attributes) -> bool* {
        auto* record = std::get_if<Record>(&attributes);
        return record ? &(record->*member) : nullptr;
    };
}

}  // namespace

// One check box of the General page bound to a flag of the account's attributes.
struct UsersTab::Attribute {
    QString id;
    QCheckBox* box = nullptr;
    QLabel* dot = nullptr;
    QWidget* row = nullptr;
    std::size_t variant = 0;
    bool drafts_only = false;
    std::function<bool*(db::driver::AccountAttributes&)> flag;
};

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

// The typed password goes without being copied anywhere.
void UsersTab::clear_password() {
    filling_inputs_ = true;
    password_->clear();
    filling_inputs_ = false;
}

std::string UsersTab::password_text() const {
    return password_->text().toStdString();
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
    return dialect_ ? pages_for(*dialect_) : std::vector<UserPage>{UserPage::General};
}

QCheckBox* UsersTab::attribute_box(const QString& id) const {
    for (const auto& a : attributes_)
        if (a->id == id) return a->box;
    return nullptr;
}

// --- Building the widgets once.

void UsersTab::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* toolbar = new QWidget(this);
    toolbar->setObjectName(QStringLiteral("users-toolbar"));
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
    search_->setFixedWidth(224);
    read_only_label_ = new QLabel(kit::tr("admin.users_tab.read_only_connection"), toolbar);
    count_ = new QLabel(toolbar);
    count_->setObjectName(QStringLiteral("users-count"));
    for (QWidget* w : std::initializer_list<QWidget*>{refresh_, new_, delete_, search_})
        tools->addWidget(w);
    tools->addStretch(1);
    tools->addWidget(read_only_label_);
    tools->addWidget(count_);
    column->addWidget(toolbar);
    connect(refresh_, &QPushButton::clicked, this, [this] {
        if (!list_loading_) refresh_guarded();
    });
    connect(new_, &QPushButton::clicked, this, [this] { switch_account(std::nullopt); });
    connect(delete_, &QPushButton::clicked, this, [this] {
        if (const UserEntry* entry = selected_entry()) request_delete(*entry);
    });
    connect(search_, &QLineEdit::textChanged, this, [this] { apply_filter(); });

    auto* body = new QWidget(this);
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // Left: the account list.
    list_stack_ = new QStackedWidget(body);
    list_stack_->setFixedWidth(416);
    list_status_ = new QLabel(list_stack_);
    list_status_->setObjectName(QStringLiteral("users-list-status"));
    list_status_->setWordWrap(true);
    list_status_->setAlignment(Qt::AlignCenter);
    list_stack_->addWidget(list_status_);
    auto* list_box = new QWidget(list_stack_);
    auto* list_column = new QVBoxLayout(list_box);
    list_column->setContentsMargins(0, 0, 0, 0);
    restricted_hint_ = new QLabel(kit::tr("admin.users_tab.cannot_list_users"), list_box);
    restricted_hint_->setObjectName(QStringLiteral("users-restricted-hint"));
    restricted_hint_->setWordWrap(true);
    restricted_hint_->setContentsMargins(8, 8, 8, 8);
    list_ = new QTableView(list_box);
    list_->setObjectName(QStringLiteral("users-list"));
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
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (pushing_rows_) return;
        const auto selected = list_->selectionModel()->selectedRows();
        if (selected.isEmpty()) return;
        const int index = selected.front().row();
        if (index < 0 || static_cast<std::size_t>(index) >= rows_.size()) return;
        switch_account(key_of(rows_[static_cast<std::size_t>(index)]));
    });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const int index = list_->rowAt(at.y());
        if (index < 0 || static_cast<std::size_t>(index) >= rows_.size()) return;
        const UserEntry account = rows_[static_cast<std::size_t>(index)];
        auto* menu = new QMenu(list_);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QAction* remove = menu->addAction(kit::tr("admin.users_tab.delete_user_menu"));
        const auto* pg = std::get_if<PostgresAccountAttributes>(&account.attributes);
        remove->setEnabled(!account.is_current && !read_only() && !(pg && pg->predefined));
        QPointer<UsersTab> self(this);
        connect(remove, &QAction::triggered, this, [self, account] {
            QMetaObject::invokeMethod(
                qApp,
                [self, account] {
                    if (self) self->request_delete(account);
                },
                Qt::QueuedConnection);
        });
        menu->popup(list_->viewport()->mapToGlobal(at));
    });
    row->addWidget(list_stack_);

    // Right: the account pane with the pending bar under it.
    auto* right = new QWidget(body);
    auto* right_column = new QVBoxLayout(right);
    right_column->setContentsMargins(0, 0, 0, 0);
    right_column->setSpacing(0);
    pane_stack_ = new QStackedWidget(right);
    pane_message_ = new QLabel(pane_stack_);
    pane_message_->setObjectName(QStringLiteral("user-pane-message"));
    pane_message_->setAlignment(Qt::AlignCenter);
    pane_message_->setWordWrap(true);
    pane_stack_->addWidget(pane_message_);
    auto* pane = new QWidget(pane_stack_);
    auto* pane_column = new QVBoxLayout(pane);
    pane_column->setContentsMargins(16, 12, 16, 8);
    header_ = new QLabel(pane);
    header_->setObjectName(QStringLiteral("user-header"));
    QFont header_font = header_->font();
    header_font = kit::scaled_font(header_font, 1.25);
    header_font.setWeight(QFont::DemiBold);
    header_->setFont(header_font);
    page_bar_ = new QTabBar(pane);
    page_bar_->setObjectName(QStringLiteral("user-pages"));
    page_bar_->setExpanding(false);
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
    pane_column->addWidget(header_);
    pane_column->addWidget(page_bar_);
    pane_column->addWidget(pages_, 1);
    pane_stack_->addWidget(pane);
    connect(page_bar_, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0 && static_cast<std::size_t>(index) < shown_pages_.size())
            set_page(shown_pages_[static_cast<std::size_t>(index)]);
    });
    right_column->addWidget(pane_stack_, 1);
    bar_ = new editing::PendingBarWidget(right);
    right_column->addWidget(bar_);
    row->addWidget(right, 1);
    column->addWidget(body, 1);
}

void UsersTab::ensure_page(UserPage page) {
    QWidget* built = nullptr;
    switch (page) {
        case UserPage::General:
            return;
        case UserPage::Privileges:
            if (!scopes_) built = build_privileges_page();
            break;
        case UserPage::Membership:
            if (!members_) built = build_membership_page();
            break;
        case UserPage::Defaults:
            if (!groups_) built = build_defaults_page();
            break;
        case UserPage::RawGrants:
            if (!raw_) built = build_raw_page();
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

QWidget* UsersTab::build_general_page() {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("user-page-general"));
    auto* column = new QVBoxLayout(page);
    general_notice_ = muted(QString());
    column->addWidget(general_notice_);
    auto* form = new QFormLayout;
    column->addLayout(form);

    auto add_input = [&](const char* object_name, const char* label_key,
                         const char* placeholder_key, const char* error_key) {
        auto* input = new QLineEdit;
        input->setObjectName(QString::fromLatin1(object_name));
        input->setPlaceholderText(kit::tr(placeholder_key));
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* dot = marker();
        line->addWidget(dot);
        auto* cell = new QVBoxLayout;
        cell->addWidget(input);
        if (error_key) {
            auto* error = new QLabel;
            error->setObjectName(QStringLiteral("user-field-error-") +
                                 QString::fromLatin1(error_key));
            error->setStyleSheet(QStringLiteral("color: %1;")
                                     .arg(kit::Theme::global().color("danger.background").name()));
            error->hide();
            cell->addWidget(error);
            error_labels_[error_key] = error;
        }
        line->addLayout(cell, 1);
        form->addRow(kit::tr(label_key), row);
        input_rows_[input] = row;
        input_labels_[input] = form->labelForField(row);
        input_markers_[input] = dot;
        connect(input, &QLineEdit::textChanged, this, [this] { sync_inputs(); });
        return input;
    };
    name_ = add_input("user-name", "admin.users_tab.field_name", "admin.users_tab.name_placeholder",
                      nullptr);
    host_ = add_input("user-host", "admin.users_tab.field_host", "admin.users_tab.host_placeholder",
                      nullptr);
    password_ = add_input("user-password", "admin.users_tab.field_password",
                          "admin.users_tab.leave_blank_unchanged", nullptr);
    password_->setEchoMode(QLineEdit::Password);
    limits_.push_back(add_input("user-max-queries", "admin.users_tab.field_max_queries",
                                "admin.users_tab.limit_zero_unlimited", "max_queries_per_hour"));
    limits_.push_back(add_input("user-max-updates", "admin.users_tab.field_max_updates",
                                "admin.users_tab.limit_zero_unlimited", "max_updates_per_hour"));
    limits_.push_back(add_input("user-max-connections", "admin.users_tab.field_max_connections",
                                "admin.users_tab.limit_zero_unlimited",
                                "max_connections_per_hour"));
    limits_.push_back(add_input("user-max-user-connections",
                                "admin.users_tab.field_max_user_connections",
                                "admin.users_tab.limit_zero_unlimited", "max_user_connections"));
    connection_limit_ = add_input("user-connection-limit", "admin.users_tab.field_connection_limit",
                                  "admin.users_tab.blank_unlimited", "connection_limit");
    valid_until_ = add_input("user-valid-until", "admin.users_tab.field_valid_until",
                             "admin.users_tab.valid_until_placeholder", nullptr);
    default_database_ = add_input("user-default-database", "admin.users_tab.field_default_database",
                                  "admin.users_tab.default_database_placeholder", nullptr);

    auto add_box = [&](const char* id, const char* label_key, std::size_t variant,
                       std::function<bool*(db::driver::AccountAttributes&)> flag,
                       bool drafts_only) {
        auto attribute = std::make_unique<Attribute>();
        attribute->id = QString::fromLatin1(id);
        attribute->variant = variant;
        attribute->drafts_only = drafts_only;
        attribute->flag = std::move(flag);
        attribute->row = new QWidget;
        auto* line = new QHBoxLayout(attribute->row);
        line->setContentsMargins(0, 0, 0, 0);
        attribute->dot = marker();
        attribute->box = new QCheckBox(kit::tr(label_key));
        attribute->box->setObjectName(QString::fromLatin1(id));
        line->addWidget(attribute->dot);
        line->addWidget(attribute->box, 1);
        column->addWidget(attribute->row);
        Attribute* raw = attribute.get();
        connect(attribute->box, &QCheckBox::toggled, this, [this, raw](bool checked) {
            if (filling_inputs_ || !editing_allowed()) return;
            if (bool* flag = raw->flag(edited_->attributes)) *flag = checked;
            render();
        });
        attributes_.push_back(std::move(attribute));
    };
    add_box("user-account-locked", "admin.users_tab.account_locked", 0,
            flag_of(&MySqlAccountAttributes::account_locked), false);
    add_box("user-password-expired", "admin.users_tab.password_expired", 0,
            flag_of(&MySqlAccountAttributes::password_expired), false);
    add_box("user-login", "admin.users_tab.attr_login", 1,
            flag_of(&PostgresAccountAttributes::login), false);
    add_box("user-inherit", "admin.users_tab.attr_inherit", 1,
            flag_of(&PostgresAccountAttributes::inherit), false);
    add_box("user-createdb", "admin.users_tab.attr_createdb", 1,
            flag_of(&PostgresAccountAttributes::createdb), false);
    add_box("user-createrole", "admin.users_tab.attr_createrole", 1,
            flag_of(&PostgresAccountAttributes::createrole), false);
    add_box("user-superuser", "admin.users_tab.attr_superuser", 1,
            flag_of(&PostgresAccountAttributes::superuser), false);
    add_box("user-replication", "admin.users_tab.attr_replication", 1,
            flag_of(&PostgresAccountAttributes::replication), false);
    add_box("user-bypassrls", "admin.users_tab.attr_bypassrls", 1,
            flag_of(&PostgresAccountAttributes::bypassrls), false);
    add_box("user-create-as-role", "admin.users_tab.attr_create_as_role", 2,
            flag_of(&ClickHouseAccountAttributes::is_role), true);
    add_box("user-login-disabled", "admin.users_tab.attr_login_disabled", 3,
            flag_of(&SqlServerAccountAttributes::disabled), false);
    add_box("user-check-policy", "admin.users_tab.attr_check_policy", 3,
            flag_of(&SqlServerAccountAttributes::check_policy), false);
    column->addStretch(1);
    scroll->setWidget(page);
    return scroll;
}

QWidget* UsersTab::build_privileges_page() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("user-page-privileges"));
    auto* row = new QHBoxLayout(page);
    auto* left = new QVBoxLayout;
    scopes_ = new QListWidget;
    scopes_->setObjectName(QStringLiteral("user-scope-list"));
    scopes_->setFixedWidth(260);
    scopes_->setUniformItemSizes(true);  // every row has two lines: no layout pass over thousands
    add_scope_ = new kit::Button(kit::ButtonStyle::Secondary, kit::tr("admin.pages.add_object"));
    add_scope_->setObjectName(QStringLiteral("user-add-scope"));
    left->addWidget(scopes_, 1);
    left->addWidget(add_scope_);
    row->addLayout(left);
    connect(scopes_, &QListWidget::currentRowChanged, this, [this](int index) {
        if (pushing_rows_ || index < 0 || static_cast<std::size_t>(index) >= shown_scopes_.size())
            return;
        select_scope(shown_scopes_[static_cast<std::size_t>(index)]);
    });
    connect(add_scope_, &QPushButton::clicked, this, [this] {
        if (!dialect_ || !editing_allowed()) return;
        QPointer<UsersTab> self(this);
        ScopePicker::open(kit::window_of(this), context_.driver, *dialect_, std::nullopt,
                          [self](const ScopePicker::Picked& picked) {
                              if (self) self->add_scope(std::get<PrivilegeScope>(picked));
                          });
    });

    auto* right_box = new QWidget;
    right_box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* right = new QVBoxLayout(right_box);
    right->setContentsMargins(0, 0, 0, 0);
    auto* head = new QHBoxLayout;
    grid_header_ = new QLabel;
    grid_header_->setObjectName(QStringLiteral("user-priv-header"));
    QFont bold = grid_header_->font();
    bold.setWeight(QFont::DemiBold);
    grid_header_->setFont(bold);
    select_all_ = new kit::Button(kit::ButtonStyle::Ghost, kit::tr("admin.pages.select_all"));
    select_all_->setObjectName(QStringLiteral("user-priv-all"));
    select_all_->set_size(kit::ButtonSize::Small);
    clear_ = new kit::Button(kit::ButtonStyle::Ghost, kit::tr("admin.pages.clear"));
    clear_->setObjectName(QStringLiteral("user-priv-none"));
    clear_->set_size(kit::ButtonSize::Small);
    head->addWidget(grid_header_, 1);
    head->addWidget(select_all_);
    head->addWidget(clear_);
    right->addLayout(head);
    grid_note_ = muted(QString());
    right->addWidget(grid_note_);
    no_scope_ = muted(kit::tr("admin.pages.no_object_grants"));
    right->addWidget(no_scope_);
    grid_ = new QWidget;
    grid_->setObjectName(QStringLiteral("user-priv-grid"));
    grid_rows_ = new QVBoxLayout(grid_);
    grid_rows_->setContentsMargins(0, 0, 0, 0);
    grid_rows_->addStretch(1);
    // A server scope offers some forty privileges: the grid scrolls rather than grow the page.
    auto* grid_scroll = new QScrollArea;
    grid_scroll->setWidgetResizable(true);
    grid_scroll->setFrameShape(QFrame::NoFrame);
    grid_scroll->setWidget(grid_);
    right->addWidget(grid_scroll, 1);
    row->addWidget(right_box, 1);
    connect(select_all_, &QPushButton::clicked, this, [this] { select_all_privileges(); });
    connect(clear_, &QPushButton::clicked, this, [this] { clear_privileges(); });
    return page;
}

QWidget* UsersTab::build_membership_page() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("user-page-membership"));
    auto* column = new QVBoxLayout(page);
    members_ = new QWidget;
    members_->setObjectName(QStringLiteral("user-members"));
    member_rows_ = new QVBoxLayout(members_);
    member_rows_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(members_);
    add_role_ = new kit::Button(kit::ButtonStyle::Secondary, kit::tr("admin.pages.add_role"));
    add_role_->setObjectName(QStringLiteral("member-add"));
    auto* line = new QHBoxLayout;
    line->addWidget(add_role_);
    line->addStretch(1);
    column->addLayout(line);
    column->addStretch(1);
    connect(add_role_, &QPushButton::clicked, this, [this] {
        if (!editing_allowed() || !dialect_) return;
        QPointer<UsersTab> self(this);
        open_role_menu(add_role_, role_candidates(*dialect_, accounts_, *edited_),
                       [self](const AccountKey& key) {
                           if (self) self->add_membership(key.name, key.host);
                       });
    });
    return page;
}

QWidget* UsersTab::build_defaults_page() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("user-page-defaults"));
    auto* row = new QHBoxLayout(page);
    auto* left = new QVBoxLayout;
    groups_ = new QListWidget;
    groups_->setObjectName(QStringLiteral("default-group-list"));
    groups_->setFixedWidth(260);
    groups_->setUniformItemSizes(true);
    add_group_ =
        new kit::Button(kit::ButtonStyle::Secondary, kit::tr("admin.pages.add_default_group"));
    add_group_->setObjectName(QStringLiteral("default-add-group"));
    left->addWidget(groups_, 1);
    left->addWidget(add_group_);
    row->addLayout(left);
    connect(groups_, &QListWidget::currentRowChanged, this, [this](int index) {
        if (pushing_rows_ || index < 0 || static_cast<std::size_t>(index) >= shown_groups_.size())
            return;
        select_default_group(shown_groups_[static_cast<std::size_t>(index)]);
    });
    connect(add_group_, &QPushButton::clicked, this, [this] {
        if (!dialect_ || !editing_allowed()) return;
        std::vector<std::string> owners;
        for (const UserEntry& entry : accounts_) owners.push_back(entry.name);
        QPointer<UsersTab> self(this);
        ScopePicker::open(kit::window_of(this), context_.driver, *dialect_, std::move(owners),
                          [self](const ScopePicker::Picked& picked) {
                              if (self)
                                  self->add_default_group(std::get<DefaultPrivilegeKey>(picked));
                          });
    });
    auto* right_box = new QWidget;
    right_box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* right = new QVBoxLayout(right_box);
    right->setContentsMargins(0, 0, 0, 0);
    default_header_ = new QLabel;
    QFont bold = default_header_->font();
    bold.setWeight(QFont::DemiBold);
    default_header_->setFont(bold);
    right->addWidget(default_header_);
    default_grid_ = new QWidget;
    default_grid_->setObjectName(QStringLiteral("default-priv-grid"));
    default_rows_ = new QVBoxLayout(default_grid_);
    default_rows_->setContentsMargins(0, 0, 0, 0);
    right->addWidget(default_grid_);
    right->addStretch(1);
    row->addWidget(right_box, 1);
    return page;
}

QWidget* UsersTab::build_raw_page() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("user-page-raw"));
    auto* column = new QVBoxLayout(page);
    raw_ = new QPlainTextEdit;
    raw_->setObjectName(QStringLiteral("user-raw-grants"));
    raw_->setReadOnly(true);
    QFont mono(kit::Theme::global().mono_font_family());
    raw_->setFont(mono);
    copy_raw_ = new kit::Button(kit::ButtonStyle::Secondary, kit::tr("admin.pages.copy"));
    copy_raw_->setObjectName(QStringLiteral("user-raw-copy"));
    copy_raw_->set_icon_path(QStringLiteral("icons/copy.svg"));
    auto* line = new QHBoxLayout;
    line->addStretch(1);
    line->addWidget(copy_raw_);
    column->addLayout(line);
    column->addWidget(raw_, 1);
    connect(copy_raw_, &QPushButton::clicked, this, [this] { copy_raw_grants(); });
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
        select_account(*next);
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
    clear_password();
    if (key) {
        const auto found = std::find_if(accounts_.begin(), accounts_.end(),
                                        [&](const UserEntry& e) { return key_of(e) == *key; });
        if (found == accounts_.end()) {
            render();
            return;
        }
        const UserEntry account = *found;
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
    name_->setFocus(Qt::OtherFocusReason);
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
    clear_password();
    reset_inputs();
    reset_page_selections();
    render();
}

void UsersTab::reset_inputs() {
    if (!edited_) return;
    filling_inputs_ = true;
    name_->setText(q(edited_->name));
    host_->setText(q(edited_->host.value_or("")));
    if (const auto* my = std::get_if<MySqlAccountAttributes>(&edited_->attributes)) {
        limits_[0]->setText(QString::number(my->max_queries_per_hour));
        limits_[1]->setText(QString::number(my->max_updates_per_hour));
        limits_[2]->setText(QString::number(my->max_connections_per_hour));
        limits_[3]->setText(QString::number(my->max_user_connections));
    } else if (const auto* pg = std::get_if<PostgresAccountAttributes>(&edited_->attributes)) {
        connection_limit_->setText(pg->connection_limit ? QString::number(*pg->connection_limit)
                                                        : QString());
        valid_until_->setText(q(pg->valid_until.value_or("")));
    } else if (const auto* ss = std::get_if<SqlServerAccountAttributes>(&edited_->attributes)) {
        default_database_->setText(q(ss->default_database.value_or("")));
    }
    filling_inputs_ = false;
    field_errors_.clear();
}

void UsersTab::reset_page_selections() {
    if (!dialect_ || !edited_) return;
    const auto scopes = scope_list();
    selected_scope_ = scopes.empty() ? std::nullopt : std::optional(scopes.front());
    const auto groups = default_group_list();
    selected_group_ = groups.empty() ? std::nullopt : std::optional(groups.front());
}

// Copies the inputs' texts into the edited copy; a number that does not parse keeps the old value
// and records a message under its field.
void UsersTab::sync_inputs() {
    if (filling_inputs_) return;
    if (edited_ && editable()) {
        edited_->name = trimmed(name_->text());
        if (std::holds_alternative<MySqlAccountAttributes>(edited_->attributes))
            edited_->host = trimmed(host_->text());
        static const char* const kLimitKeys[] = {"max_queries_per_hour", "max_updates_per_hour",
                                                 "max_connections_per_hour",
                                                 "max_user_connections"};
        if (auto* my = std::get_if<MySqlAccountAttributes>(&edited_->attributes)) {
            std::uint64_t* targets[] = {&my->max_queries_per_hour, &my->max_updates_per_hour,
                                        &my->max_connections_per_hour, &my->max_user_connections};
            for (std::size_t i = 0; i < 4; ++i) {
                const std::string text = trimmed(limits_[i]->text());
                const auto value =
                    text.empty() ? std::optional<std::uint64_t>(0) : parse_unsigned(text);
                if (value) {
                    *targets[i] = *value;
                    field_errors_.erase(kLimitKeys[i]);
                } else {
                    field_errors_[kLimitKeys[i]] =
                        lib::i18n::translate("admin.users_tab.non_negative_int");
                }
            }
        } else if (auto* pg = std::get_if<PostgresAccountAttributes>(&edited_->attributes)) {
            const std::string text = trimmed(connection_limit_->text());
            if (text.empty()) {
                pg->connection_limit.reset();
                field_errors_.erase("connection_limit");
            } else if (const auto value = parse_int(text)) {
                // Any negative number is the server's "no limit".
                if (*value < 0)
                    pg->connection_limit.reset();
                else
                    pg->connection_limit = *value;
                field_errors_.erase("connection_limit");
            } else {
                field_errors_["connection_limit"] =
                    lib::i18n::translate("admin.users_tab.int_or_unlimited");
            }
            const std::string until = trimmed(valid_until_->text());
            pg->valid_until = until.empty() ? std::nullopt : std::optional(until);
        } else if (auto* ss = std::get_if<SqlServerAccountAttributes>(&edited_->attributes)) {
            const std::string database = trimmed(default_database_->text());
            ss->default_database = database.empty() ? std::nullopt : std::optional(database);
        }
    }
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
        show_notice(2, kit::tr("admin.users_tab.name_cannot_be_empty"));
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
    confirm_change(UserChange{std::move(save)}, title, std::move(warning), false);
}

void UsersTab::request_delete(const UserEntry& account) {
    if (read_only() || restricted_ || account.is_current) return;
    if (const auto* pg = std::get_if<PostgresAccountAttributes>(&account.attributes);
        pg && pg->predefined)
        return;
    confirm_change(UserChange{UserChange::Drop{account}},
                   q(confirm_delete_title(dialect_, account)), std::nullopt, true);
}

void UsersTab::confirm_change(UserChange change, QString title, std::optional<std::string> warning,
                              bool is_delete) {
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
        show_notice(3, q(result.error().display()));
        return;
    }
    if (result->empty()) {
        show_notice(0, kit::tr("admin.users_tab.no_changes_to_execute"));
        return;
    }
    danger_dialog::DangerDialogRequest request;
    for (const AccountStatement& statement : *result) request.statements << q(statement.preview);
    prepared_ = std::move(*result);
    request.title = title;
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
                tab.show_notice(1, text);
                tab.edited_ = tab.loaded_;
                tab.recount_grants();
                tab.selection_ = carried.key ? SelectionKind::Account : SelectionKind::Nothing;
                tab.selected_key_ = carried.key;
                tab.clear_password();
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
                    tab.clear_password();
                    tab.load_users();
                }
                tab.show_notice(3, text);
            }
            tab.render();
            emit tab.executed();
        });
    render();
}

void UsersTab::show_notice(int kind, const QString& text) {
    last_notice_ = text.toStdString();
    emit notified(kind, text);
    if (QWidget* window = kit::window_of(this))
        kit::push_notification(window,
                               kit::make_notification(static_cast<kit::ToastKind>(kind), text));
    render();
}

// --- Page edits.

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
    if (!editing_allowed() || !selected_scope_) return;
    set_grant_state(edited_->privileges, *selected_scope_, privilege, state);
    grants_.update(edited_->privileges, *selected_scope_);
    render();
}

void UsersTab::select_all_privileges() {
    if (!editing_allowed() || !selected_scope_ || !dialect_) return;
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
    if (!editing_allowed() || !selected_scope_) return;
    clear_scope_privileges(*edited_, *selected_scope_);
    grants_.update(edited_->privileges, *selected_scope_);
    render();
}

void UsersTab::add_membership(const std::string& role, const std::optional<std::string>& host) {
    if (!editing_allowed()) return;
    RoleMembership membership;
    membership.role = role;
    membership.host = host;
    membership.inherit = true;
    membership.set = true;
    edited_->memberships.push_back(std::move(membership));
    render();
}

void UsersTab::remove_membership(const std::string& role, const std::optional<std::string>& host) {
    if (!editing_allowed()) return;
    users_tab::remove_membership(*edited_, role, host);
    render();
}

void UsersTab::set_membership_flag(const std::string& role, const std::optional<std::string>& host,
                                   int flag, bool value) {
    if (!editing_allowed()) return;
    for (RoleMembership& m : edited_->memberships) {
        if (m.role != role || m.host != host) continue;
        bool* flags[] = {&m.admin, &m.inherit, &m.set, &m.is_default};
        *flags[flag] = value;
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
    if (!editing_allowed() || !selected_group_) return;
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
    refresh_->setEnabled(!list_loading_);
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
    if (list_error_) {
        list_status_->setText(q(*list_error_));
        list_stack_->setCurrentIndex(0);
    } else if (list_loading_ && accounts_.empty()) {
        list_status_->setText(kit::tr("admin.users_tab.loading_users_list"));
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
        pane_message_->setText(q(*details_error_));
        pane_stack_->setCurrentIndex(0);
        return;
    }
    if (!edited_) {
        pane_message_->setText(kit::tr(details_loading_ ? "admin.users_tab.loading_details"
                                                        : "admin.users_tab.select_account"));
        pane_stack_->setCurrentIndex(0);
        return;
    }
    pane_stack_->setCurrentIndex(1);
    const QString label = q(account_label(edited_->name, edited_->host));
    header_->setText(selection_ == SelectionKind::NewAccount && edited_->name.empty()
                         ? kit::tr(roles_only(dialect_) ? "admin.users_tab.new_role_button"
                                                        : "admin.users_tab.new_user_button")
                         : label);
    auto wanted = pages();
    if (selection_ == SelectionKind::NewAccount)  // nothing to show of a draft's raw grants
        std::erase(wanted, UserPage::RawGrants);
    if (std::find(wanted.begin(), wanted.end(), page_) == wanted.end()) page_ = UserPage::General;
    pushing_rows_ = true;
    if (wanted != shown_pages_) {
        while (page_bar_->count() > 0) page_bar_->removeTab(0);
        static const char* const kLabels[] = {
            "admin.users_tab.page_general", "admin.users_tab.page_privileges",
            "admin.users_tab.page_members", "admin.users_tab.page_defaults",
            "admin.users_tab.page_raw"};
        for (UserPage p : wanted) page_bar_->addTab(kit::tr(kLabels[static_cast<int>(p)]));
        shown_pages_ = wanted;
    }
    const auto at =
        std::find(shown_pages_.begin(), shown_pages_.end(), page_) - shown_pages_.begin();
    page_bar_->setCurrentIndex(static_cast<int>(at));
    pushing_rows_ = false;
    ensure_page(page_);
    pages_->setCurrentIndex(static_cast<int>(page_));
    switch (page_) {
        case UserPage::General:
            render_general();
            break;
        case UserPage::Privileges:
            render_privileges();
            break;
        case UserPage::Membership:
            render_memberships();
            break;
        case UserPage::Defaults:
            render_defaults();
            break;
        case UserPage::RawGrants:
            raw_->setPlainText(q(raw_grants_text(raw_grants_)));
            break;
    }
}

void UsersTab::render_general() {
    const bool can_edit = editable();
    const bool fresh = !loaded_.has_value();
    const std::size_t variant = edited_->attributes.index();
    auto show_input = [&](QLineEdit* input, bool shown, bool modified) {
        input_rows_[input]->setVisible(shown);
        if (QWidget* label = input_labels_[input]) label->setVisible(shown);
        input->setEnabled(can_edit);
        set_marker(input_markers_[input], !fresh && modified);
    };
    const auto* my_before =
        loaded_ ? std::get_if<MySqlAccountAttributes>(&loaded_->attributes) : nullptr;
    const auto* my_now = std::get_if<MySqlAccountAttributes>(&edited_->attributes);
    const auto* pg_before =
        loaded_ ? std::get_if<PostgresAccountAttributes>(&loaded_->attributes) : nullptr;
    const auto* pg_now = std::get_if<PostgresAccountAttributes>(&edited_->attributes);
    const auto* ss_before =
        loaded_ ? std::get_if<SqlServerAccountAttributes>(&loaded_->attributes) : nullptr;
    const auto* ss_now = std::get_if<SqlServerAccountAttributes>(&edited_->attributes);
    show_input(name_, true, loaded_ && loaded_->name != edited_->name);
    show_input(host_, my_now != nullptr, loaded_ && loaded_->host != edited_->host);
    show_input(password_, true, !password_->text().isEmpty());
    const std::uint64_t MySqlAccountAttributes::*limit_fields[] = {
        &MySqlAccountAttributes::max_queries_per_hour,
        &MySqlAccountAttributes::max_updates_per_hour,
        &MySqlAccountAttributes::max_connections_per_hour,
        &MySqlAccountAttributes::max_user_connections};
    for (std::size_t i = 0; i < 4; ++i)
        show_input(limits_[i], my_now != nullptr,
                   my_before && my_now && my_before->*limit_fields[i] != my_now->*limit_fields[i]);
    show_input(connection_limit_, pg_now != nullptr,
               pg_before && pg_now && pg_before->connection_limit != pg_now->connection_limit);
    show_input(valid_until_, pg_now != nullptr,
               pg_before && pg_now && pg_before->valid_until != pg_now->valid_until);
    show_input(default_database_, ss_now != nullptr,
               ss_before && ss_now && ss_before->default_database != ss_now->default_database);
    for (const auto& [key, label] : error_labels_) {
        const auto found = field_errors_.find(key);
        label->setVisible(found != field_errors_.end());
        if (found != field_errors_.end()) label->setText(q(found->second));
    }
    filling_inputs_ = true;
    for (const auto& a : attributes_) {
        const bool shown = a->variant == variant && (!a->drafts_only || fresh);
        a->row->setVisible(shown);
        if (!shown) continue;
        bool* now = a->flag(edited_->attributes);
        a->box->setChecked(now && *now);
        a->box->setEnabled(can_edit);
        bool modified = false;
        if (loaded_ && loaded_->attributes.index() == variant) {
            auto before = loaded_->attributes;
            bool* then = a->flag(before);
            modified = then && now && *then != *now;
        }
        set_marker(a->dot, modified);
    }
    filling_inputs_ = false;
    QString notice;
    if (pg_now && pg_now->predefined) notice = kit::tr("admin.users_tab.predefined_notice");
    if (const auto* ch =
            loaded_ ? std::get_if<ClickHouseAccountAttributes>(&loaded_->attributes) : nullptr;
        ch && !ch->storage.empty() && ch->storage != "local_directory")
        notice = kit::tr("admin.users_tab.config_file_notice");
    general_notice_->setText(notice);
    general_notice_->setVisible(!notice.isEmpty());
}

void UsersTab::render_privileges() {
    // The scope list is built again only when a scope gained its first grant or lost its last,
    // or one was added; otherwise only the rows whose count or mark moved are touched.
    pushing_rows_ = true;
    if (shown_scopes_version_ != grants_.scopes_version() || shown_added_scopes_ != added_scopes_) {
        shown_scopes_ = scope_list();
        shown_scopes_version_ = grants_.scopes_version();
        shown_added_scopes_ = added_scopes_;
        scopes_->clear();
        shown_scope_texts_.clear();
        shown_scope_state_.assign(shown_scopes_.size(),
                                  {std::numeric_limits<std::size_t>::max(), false});
        shown_scope_grants_.clear();
        for (const PrivilegeScope& scope : shown_scopes_) {
            shown_scope_grants_.push_back(grants_.find(scope));
            shown_scope_texts_.push_back(q(scope_label(scope)) + QLatin1Char('\n') +
                                         q(scope_kind_label(scope, *dialect_)));
            scopes_->addItem(shown_scope_texts_.back());
        }
    }
    const std::vector<PrivilegeScope>& scopes = shown_scopes_;
    if (selected_scope_ &&
        std::find(scopes.begin(), scopes.end(), *selected_scope_) == scopes.end())
        selected_scope_.reset();
    if (!selected_scope_ && !scopes.empty()) selected_scope_ = scopes.front();
    const QBrush changed_brush(kit::Theme::global().color(kit::kGridModifiedColorKey));
    for (std::size_t i = 0; i < scopes.size(); ++i) {
        const GrantChanges::Scope* grants = shown_scope_grants_[i];
        const std::pair<std::size_t, bool> state{grants ? grants->edited.size() : 0,
                                                 loaded_ && grants && grants->differs};
        if (state == shown_scope_state_[i]) continue;
        shown_scope_state_[i] = state;
        QListWidgetItem* item = scopes_->item(static_cast<int>(i));
        item->setText(state.first
                          ? shown_scope_texts_[i] + QStringLiteral("  ·  %1").arg(state.first)
                          : shown_scope_texts_[i]);
        item->setData(Qt::UserRole, state.second);
        item->setBackground(state.second ? changed_brush : QBrush());
    }
    const auto at = selected_scope_
                        ? std::find(scopes.begin(), scopes.end(), *selected_scope_) - scopes.begin()
                        : -1;
    scopes_->setCurrentRow(static_cast<int>(at));
    pushing_rows_ = false;
    add_scope_->setEnabled(editable());
    render_privilege_grid();
}

void UsersTab::render_privilege_grid() {
    const bool has_scope = selected_scope_.has_value();
    no_scope_->setVisible(!has_scope);
    grid_header_->setVisible(has_scope);
    select_all_->setVisible(has_scope);
    clear_->setVisible(has_scope);
    grid_note_->hide();
    if (!has_scope) {
        clear_layout(grid_rows_);
        privilege_rows_.clear();
        grid_built_for_.reset();
        return;
    }
    const bool can_edit = editable();
    select_all_->setEnabled(can_edit);
    clear_->setEnabled(can_edit);
    const PrivilegeScope scope = *selected_scope_;
    grid_header_->setText(q(scope_heading(scope, *dialect_)));
    const auto names = grid_privileges(*dialect_, scope);
    std::vector<std::string> existing;
    const char* note_key = nullptr;
    if (is_postgres(*dialect_)) {
        existing = effective_privileges(scope).value_or(std::vector<std::string>{});
        note_key = "admin.pages.obtained_via_role_or_public";
    } else if (is_mysql(*dialect_)) {
        existing = inherited_privileges(edited_->privileges, scope, names);
        note_key = "admin.pages.inherited_from_larger_scope";
    }
    if (!existing.empty() && note_key) {
        grid_note_->setText(kit::tr("admin.pages.inherited_privileges_note",
                                    {{"inherited_note", lib::i18n::translate(note_key)}}));
        grid_note_->show();
    }
    const bool per_privilege = !is_mysql(*dialect_);
    // The rows are built once per scope and kept: a tick only changes their states, so nothing
    // is laid out or styled again but the row that changed.
    if (grid_built_for_ != std::pair(scope, names)) {
        clear_layout(grid_rows_);
        grid_rows_->addStretch(1);
        privilege_rows_.clear();
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string& name = names[i];
            PrivilegeRow built;
            built.row = new QWidget;
            built.row->setObjectName(QStringLiteral("user-priv-row-%1").arg(i));
            built.row->setAttribute(Qt::WA_StyledBackground);
            auto* line = new QHBoxLayout(built.row);
            line->setContentsMargins(4, 2, 4, 2);
            built.box = new QCheckBox(
                name == "GRANT OPTION" ? kit::tr("admin.pages.grant_option_checkbox") : q(name),
                built.row);
            built.box->setObjectName(QStringLiteral("user-priv-%1").arg(i));
            line->addWidget(built.box, 1);
            connect(built.box, &QCheckBox::toggled, this, [this, name](bool checked) {
                QMetaObject::invokeMethod(
                    this,
                    [this, name, checked] { set_privilege(name, granted_box_state(checked)); },
                    Qt::QueuedConnection);
            });
            if (per_privilege) {
                built.grantable = new QCheckBox(kit::tr("admin.pages.grantable"), built.row);
                built.grantable->setObjectName(QStringLiteral("user-priv-grantable-%1").arg(i));
                line->addWidget(built.grantable);
                connect(built.grantable, &QCheckBox::toggled, this, [this, name](bool checked) {
                    QMetaObject::invokeMethod(
                        this,
                        [this, name, checked] {
                            set_privilege(name, grantable_box_state(checked));
                        },
                        Qt::QueuedConnection);
                });
            }
            grid_rows_->insertWidget(grid_rows_->count() - 1, built.row);
            privilege_rows_.push_back(built);
        }
        grid_built_for_ = std::pair(scope, names);
    }
    // The scope's own grants, not the account's thousands, are looked through per row.
    static const std::vector<PrivilegeGrant> kNone;
    const GrantChanges::Scope* on_scope = grants_.find(scope);
    const std::vector<PrivilegeGrant>& edited_here = on_scope ? on_scope->edited : kNone;
    const std::vector<PrivilegeGrant>& loaded_here = on_scope && loaded_ ? on_scope->loaded : kNone;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        PrivilegeRow& shown = privilege_rows_[i];
        const GrantState state = grant_state(edited_here, scope, name);
        const GrantState was = grant_state(loaded_here, scope, name);
        const bool changed = loaded_.has_value() && state != was;
        if (!shown.styled || shown.changed != changed) {
            shown.row->setProperty("changed", changed);
            shown.row->setStyleSheet(changed_style(changed));
            shown.changed = changed;
            shown.styled = true;
        }
        {
            const QSignalBlocker quiet(shown.box);
            shown.box->setChecked(state != GrantState::NotGranted);
        }
        shown.box->setEnabled(can_edit);
        if (shown.grantable) {
            const QSignalBlocker quiet(shown.grantable);
            shown.grantable->setChecked(state == GrantState::Grantable);
            shown.grantable->setEnabled(can_edit && state != GrantState::NotGranted);
        }
        const bool mark = state == GrantState::NotGranted &&
                          std::find(existing.begin(), existing.end(), name) != existing.end();
        if (mark && !shown.existing) {
            shown.existing = muted(kit::tr("admin.pages.existing"));
            shown.existing->setObjectName(QStringLiteral("user-priv-existing-%1").arg(i));
            shown.row->layout()->addWidget(shown.existing);
        }
        if (shown.existing) shown.existing->setVisible(mark);
    }
}

void UsersTab::render_memberships() {
    clear_layout(member_rows_);
    const bool can_edit = editable();
    add_role_->setEnabled(can_edit);
    if (edited_->memberships.empty()) {
        member_rows_->addWidget(muted(kit::tr("admin.pages.no_memberships")));
        return;
    }
    bool show_admin = true, show_inherit = false, show_set = false, show_default = false;
    if (const auto* my = std::get_if<UserDialect::MySql>(&dialect_->value)) {
        show_admin = my->flavor != 3;
        show_default = true;
    } else if (const auto* pg = std::get_if<UserDialect::Postgres>(&dialect_->value)) {
        show_inherit = show_set = pg->membership_options;
    }
    int index = 0;
    for (const RoleMembership& m : edited_->memberships) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("member-row-%1").arg(index++));
        row->setAttribute(Qt::WA_StyledBackground);
        const bool changed = loaded_ && membership_changed(loaded_->memberships, m);
        row->setProperty("changed", changed);
        row->setStyleSheet(changed_style(changed));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(4, 2, 4, 2);
        line->addWidget(new QLabel(q(account_label(m.role, m.host))), 1);
        auto option = [&](const char* id, const char* key, bool value, int flag) {
            auto* box = new QCheckBox(kit::tr(key), row);
            box->setObjectName(QString::fromLatin1(id));
            box->setChecked(value);
            box->setEnabled(can_edit);
            line->addWidget(box);
            connect(box, &QCheckBox::toggled, this,
                    [this, role = m.role, host = m.host, flag](bool checked) {
                        QMetaObject::invokeMethod(
                            this,
                            [this, role, host, flag, checked] {
                                set_membership_flag(role, host, flag, checked);
                            },
                            Qt::QueuedConnection);
                    });
        };
        if (show_admin) option("member-admin", "admin.pages.member_admin", m.admin, 0);
        if (show_inherit) option("member-inherit", "admin.pages.member_inherit", m.inherit, 1);
        if (show_set) option("member-set", "admin.pages.member_set", m.set, 2);
        if (show_default) option("member-default", "admin.pages.member_default", m.is_default, 3);
        auto* remove = new kit::Button(kit::ButtonStyle::Ghost, kit::tr("admin.pages.remove"), row);
        remove->setObjectName(QStringLiteral("member-remove"));
        remove->setEnabled(can_edit);
        line->addWidget(remove);
        connect(remove, &QPushButton::clicked, this, [this, role = m.role, host = m.host] {
            QMetaObject::invokeMethod(
                this, [this, role, host] { remove_membership(role, host); }, Qt::QueuedConnection);
        });
        member_rows_->addWidget(row);
    }
}

void UsersTab::render_defaults() {
    const auto groups = default_group_list();
    if (selected_group_ &&
        std::find(groups.begin(), groups.end(), *selected_group_) == groups.end())
        selected_group_.reset();
    if (!selected_group_ && !groups.empty()) selected_group_ = groups.front();
    pushing_rows_ = true;
    if (groups != shown_groups_) {
        groups_->clear();
        for (std::size_t i = 0; i < groups.size(); ++i) groups_->addItem(QString());
        shown_groups_ = groups;
    }
    const QBrush changed_brush(kit::Theme::global().color(kit::kGridModifiedColorKey));
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const DefaultPrivilegeKey& key = groups[i];
        QListWidgetItem* item = groups_->item(static_cast<int>(i));
        item->setText(q(key.owner) + QLatin1Char('\n') + q(object_type_label(key.object_type)) +
                      QStringLiteral(" · ") +
                      (key.schema ? q(*key.schema) : kit::tr("admin.picker.all_schemas")));
        const bool changed = loaded_ && default_group_changed(loaded_->default_privileges,
                                                              edited_->default_privileges, key);
        item->setData(Qt::UserRole, changed);
        item->setBackground(changed ? changed_brush : QBrush());
    }
    const auto at = selected_group_
                        ? std::find(groups.begin(), groups.end(), *selected_group_) - groups.begin()
                        : -1;
    groups_->setCurrentRow(static_cast<int>(at));
    pushing_rows_ = false;
    const bool can_edit = editable();
    add_group_->setEnabled(can_edit);
    clear_layout(default_rows_);
    if (!selected_group_) {
        default_header_->setText(QString());
        default_rows_->addWidget(muted(kit::tr("admin.pages.no_default_privileges")));
        return;
    }
    const DefaultPrivilegeKey key = *selected_group_;
    default_header_->setText(q(object_type_label(key.object_type)) + QStringLiteral(" · ") +
                             q(key.owner) + QStringLiteral(" · ") +
                             (key.schema ? q(*key.schema) : kit::tr("admin.picker.all_schemas")));
    const auto names = default_grid_privileges(*dialect_, key.object_type);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        const GrantState state = default_privilege_state(edited_->default_privileges, key, name);
        const GrantState was = loaded_
                                   ? default_privilege_state(loaded_->default_privileges, key, name)
                                   : GrantState::NotGranted;
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("default-priv-row-%1").arg(i));
        row->setAttribute(Qt::WA_StyledBackground);
        row->setProperty("changed", loaded_.has_value() && state != was);
        row->setStyleSheet(changed_style(loaded_.has_value() && state != was));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(4, 2, 4, 2);
        auto* box = new QCheckBox(q(name), row);
        box->setObjectName(QStringLiteral("default-priv-%1").arg(i));
        box->setChecked(state != GrantState::NotGranted);
        box->setEnabled(can_edit);
        auto* grantable = new QCheckBox(kit::tr("admin.pages.grantable"), row);
        grantable->setObjectName(QStringLiteral("default-priv-grantable-%1").arg(i));
        grantable->setChecked(state == GrantState::Grantable);
        grantable->setEnabled(can_edit && state != GrantState::NotGranted);
        line->addWidget(box, 1);
        line->addWidget(grantable);
        connect(box, &QCheckBox::toggled, this, [this, name](bool checked) {
            QMetaObject::invokeMethod(
                this,
                [this, name, checked] {
                    set_default_privilege_state(name, granted_box_state(checked));
                },
                Qt::QueuedConnection);
        });
        connect(grantable, &QCheckBox::toggled, this, [this, name](bool checked) {
            QMetaObject::invokeMethod(
                this,
                [this, name, checked] {
                    set_default_privilege_state(name, grantable_box_state(checked));
                },
                Qt::QueuedConnection);
        });
        default_rows_->addWidget(row);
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
