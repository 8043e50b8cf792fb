/*
 * Builds the users tab from a toolbar, an account list and an account pane, and keeps them in step
 * with a model that owns the state. The user's actions go to the model or through a discard
 * question first; the model's signals come back and lead to a redraw from its current state. Pages
 * of the pane are built on first need, and one due right after a new list waits until that list
 * has been painted. Changes of rows are bracketed by hold_rows and show_rows, with pushing_rows_
 * telling the tab's own selection changes from the user's. Widths are worked out anew after
 * drawings, resizes and layout requests.
 */
#include "ui/content/users_tab/users_tab.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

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
#include "ui/kit/after_paint.h"
#include "ui/kit/background_task.h"
#include "ui/kit/button.h"
#include "ui/kit/card.h"
#include "ui/kit/copy.h"
#include "ui/kit/dialog.h"
#include "ui/kit/error_panel.h"
#include "ui/kit/follow_font.h"
#include "ui/kit/header_label.h"
#include "ui/kit/sizes.h"
#include "ui/kit/tab_order.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/toolbar_row.h"
#include "ui/kit/weighted_row.h"
#include "ui/shortcuts/shortcuts.h"
#include "ui/ui_helpers/danger_menu_label.h"

namespace velmo::ui::content::users_tab {

namespace {

constexpr int kToolbarGap = 6;  // the style's own gap between a row's parts

}  // namespace

UsersTab::UsersTab(UsersTabContext context, QWidget* parent)
    : QWidget(parent), model_(new UsersTabModel(std::move(context), this)) {
    // The server reads the list while the widgets are built; its answer is applied once the
    // event loop runs again.
    model_->load_users();
    // Before connect_model, because the handlers connected there use the list, its model and the
    // stacks without asking whether they exist.
    build();
    connect_model();
    // The commit shortcut anywhere inside the tab runs the staged change as Run… does.
    actions::on_action(this, "table_tab::CommitChanges",
                       [this](const actions::Action&) { execute_changes(); });
    connect(&kit::Theme::global(), &kit::Theme::changed, this, [this] {
        // A new text size places the list's widths again; a dragged one stays otherwise.
        if (kit::text_scale() != list_scale_) place_list_widths();
        render();
        // Once the page's own parts have their new sizes.
        kit::post_to(this, [this] { fit_list_width(); });
    });
    render();
}

UsersTab::~UsersTab() = default;

void UsersTab::connect_model() {
    UsersTabModel* m = model_;
    connect(m, &UsersTabModel::changed, this, [this] { render(); });
    // The list reads the model's vectors in place, so its reset must be open before they change
    // and closed after: hold_rows opens it, show_rows closes it.
    connect(m, &UsersTabModel::rows_about_to_change, this, [this] { hold_rows(); });
    connect(m, &UsersTabModel::rows_changed, this, [this] { show_rows(); });
    // A General page built later is filled when it is built.
    connect(m, &UsersTabModel::inputs_reset, this, [this] {
        if (general_) general_->fill(*model_->edited());
    });
    connect(m, &UsersTabModel::password_cleared, this, [this] {
        if (general_) general_->clear_password();
    });
    // Goes through general() rather than general_, so a draft started before the page was ever
    // shown builds it and has a field to focus.
    connect(m, &UsersTabModel::draft_started, this,
            [this] { general()->name_input()->setFocus(Qt::OtherFocusReason); });
    // The typed password stays in the General page's field and is fetched from there on request.
    // Without that page nothing can have been typed, so the answer is empty.
    m->set_password_source([this] { return general_ ? general_->password() : std::string(); });
    connect(m, &UsersTabModel::notified, this, &UsersTab::show_notice);
    connect(m, &UsersTabModel::preview_ready, this, &UsersTab::show_change_preview);
    // Connected before the forwarding below: Qt calls slots in the order of connection, so whoever
    // listens to the tab's own list_applied already finds the new rows marked as unpainted.
    connect(m, &UsersTabModel::list_applied, this, [this] { rows_unpainted_ = true; });
    connect(m, &UsersTabModel::list_applied, this, &UsersTab::list_applied);
    connect(m, &UsersTabModel::details_applied, this, &UsersTab::details_applied);
    connect(m, &UsersTabModel::executed, this, &UsersTab::executed);
}

// --- The pages' parts, for the tests and the window.

QWidget* UsersTab::general_page() {
    // The accessors from here on are not plain getters: asking for a part builds its page when
    // there is none yet, and also ends a wait for the list's first paint, which redraws the pane.
    return general();
}
QCheckBox* UsersTab::attribute_box(const QString& id) {
    return general()->attribute_box(id);
}
QLineEdit* UsersTab::name_input() {
    return general()->name_input();
}
QLineEdit* UsersTab::host_input() {
    return general()->host_input();
}
QLineEdit* UsersTab::password_input() {
    return general()->password_input();
}
QLineEdit* UsersTab::limit_input(int index) {
    return general()->limit_input(index);
}
QLineEdit* UsersTab::connection_limit_input() {
    return general()->connection_limit_input();
}
QLineEdit* UsersTab::valid_until_input() {
    return general()->valid_until_input();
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
    body_ = body;
    // Must stay a box layout: fit_list_width casts it to QBoxLayout and turns it from
    // left-to-right to top-to-bottom when the tab is too narrow for both sides.
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(build_list());
    // The account list's right border.
    auto* divider = new QFrame(body);
    // fit_list_width finds the line by this name, to make it one pixel wide beside the list or one
    // pixel high under it.
    divider->setObjectName(QStringLiteral("users-list-border"));
    divider->setFixedWidth(1);
    kit::use_theme_sheet(
        divider, [] { return QStringLiteral("background: %1;").arg(kit::theme_css("border")); });
    row->addWidget(divider);
    row->addWidget(build_pane(), 1);
    column->addWidget(body, 1);
}

QWidget* UsersTab::build_toolbar() {
    auto* toolbar = new QWidget(this);
    // The name is used twice more: by the style sheet's selector just below, and by
    // render_list_pane, which looks among the tab's direct children. The toolbar must therefore
    // remain a direct child.
    toolbar->setObjectName(QStringLiteral("users-toolbar"));
    toolbar->setAttribute(Qt::WA_StyledBackground);
    kit::use_theme_sheet(toolbar, [] {
        return QStringLiteral("#users-toolbar { border-bottom: 1px solid %1; }")
            .arg(kit::theme_css("border"));
    });
    // The buttons and the search at the left, the counts at the right; where the search would be
    // squeezed below its least width, the counts take a line of their own below.
    auto* line = new kit::WeightedRow;
    toolbar->setLayout(line);
    auto* tools = new QHBoxLayout;
    auto* counts = new QHBoxLayout;
    // The list type is written out because the pointers are of different classes, from which no
    // common element type can be deduced; the loop below has two of one class and needs none.
    for (QBoxLayout* box : std::initializer_list<QBoxLayout*>{line, tools, counts})
        box->setSpacing(kToolbarGap);
    for (QBoxLayout* box : {tools, counts}) box->setContentsMargins(0, 0, 0, 0);
    line->add_layout(tools, 1);
    line->add_layout(counts, 0);
    line->stack_when_short();
    refresh_ = new kit::Button(kit::ButtonStyle::Ghost, QString(), toolbar);
    refresh_->setObjectName(QStringLiteral("users-refresh"));
    refresh_->set_icon_path(QStringLiteral("icons/refresh-cw.svg"));
    shortcuts::set_tooltip_naming_key(refresh_, "admin.users_tab.refresh_shortcut", "data.refresh");
    new_ = new kit::Button(kit::ButtonStyle::Secondary, kit::tr("admin.users_tab.new_user_button"),
                           toolbar);
    new_->setObjectName(QStringLiteral("users-new"));
    new_->set_icon_path(QStringLiteral("icons/plus.svg"));
    delete_ = new kit::Button(kit::ButtonStyle::Secondary,
                              kit::tr("admin.users_tab.delete_ellipsis"), toolbar);
    delete_->setObjectName(QStringLiteral("users-delete"));
    delete_->set_icon_path(QStringLiteral("icons/trash.svg"));
    search_ = new kit::ToolbarSearch(toolbar);
    search_->setObjectName(QStringLiteral("users-search"));
    search_->setPlaceholderText(kit::tr("admin.users_tab.search_users_placeholder"));
    read_only_label_ = new QLabel(kit::tr("admin.users_tab.read_only_connection"), toolbar);
    count_ = new QLabel(toolbar);
    count_->setObjectName(QStringLiteral("users-count"));
    for (QLabel* small : {read_only_label_, count_}) kit::follow_rem_font(small, 0.875);
    for (QWidget* w : std::initializer_list<QWidget*>{refresh_, new_, delete_, search_})
        tools->addWidget(w);
    tools->addStretch(1);
    counts->addWidget(read_only_label_);
    counts->addWidget(count_);
    connect(refresh_, &QPushButton::clicked, this, [this] {
        // A click during a load is dropped, before any discard question, so that it does not ask
        // for a second load on top of the running one.
        if (!model_->list_loading()) refresh_guarded();
    });
    // No key stands for a new account. It takes the same way as a click on a row, so unrun changes
    // are asked about here too.
    connect(new_, &QPushButton::clicked, this, [this] { switch_account(std::nullopt); });
    connect(delete_, &QPushButton::clicked, this, [this] {
        if (const UserEntry* entry = model_->selected_entry()) request_delete(*entry);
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
    // Index 0 of the stack; the box with the table, added below, is index 1. render_list_pane
    // switches by these numbers, so the order of the two calls counts. The error panel is appended
    // later and moves neither.
    list_stack_->addWidget(loading_page);
    auto* list_box = new QWidget(list_stack_);
    auto* list_column = new QVBoxLayout(list_box);
    list_column->setContentsMargins(0, 0, 0, 0);
    // The hint's inset is its box's: a label's own margins are cleared when it is polished again
    // while hidden.
    restricted_box_ = new QWidget(list_box);
    auto* hint_inset = new QVBoxLayout(restricted_box_);
    restricted_hint_ = new QLabel(kit::tr("admin.users_tab.cannot_list_users"), restricted_box_);
    restricted_hint_->setObjectName(QStringLiteral("users-restricted-hint"));
    restricted_hint_->setWordWrap(true);
    hint_inset->addWidget(restricted_hint_);
    kit::follow_rem_gaps(hint_inset, 0, 0.5);
    kit::follow_rem_font(restricted_hint_, 0.875);
    list_ = new QTableView(list_box);
    list_->setObjectName(QStringLiteral("users-list"));
    list_->setFrameShape(QFrame::NoFrame);
    // The server family is read once, here: it fixes the number of columns for the life of the
    // tab, three with a host column and two without.
    list_model_ = new UserListModel(model_->engine() == db::driver::kDialectMySql, list_);
    list_->setModel(list_model_);
    list_->setItemDelegate(new UserListDelegate(list_));
    list_->setWordWrap(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->verticalHeader()->hide();
    // Rows 1.85 rem high; set again once the new font is in, as the header's least height
    // follows the font and would keep a row from shrinking to a smaller size.
    kit::follow_text_size(list_, [list = list_] {
        list->verticalHeader()->setDefaultSectionSize(kit::rem_px(1.85));
    });
    list_->horizontalHeader()->setStretchLastSection(true);
    // Kept through the restyle that follows a size change, which gives the header the
    // application's font back.
    kit::follow_font(list_->horizontalHeader(),
                     [](const QFont& font) { return kit::header_label_font(font); });
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Lets eventFilter see the first paint of a new list, which is what a page held back by
    // page_waits is waiting for.
    list_->viewport()->installEventFilter(this);
    list_column->addWidget(restricted_box_);
    list_column->addWidget(list_, 1);
    list_stack_->addWidget(list_box);
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // hold_rows and show_rows clear and set the selection themselves. Without this test a mere
        // reload of the rows would count as the user choosing an account, and could even raise the
        // discard question.
        if (pushing_rows_) return;
        const auto selected = list_->selectionModel()->selectedRows();
        // Losing the selection is not a switch: the account in the pane stays until another row is
        // chosen.
        if (selected.isEmpty()) return;
        const int index = selected.front().row();
        const auto rows = model_->rows();
        if (index < 0 || static_cast<std::size_t>(index) >= rows.size()) return;
        switch_account(key_of(rows[index]));
    });
    // The row menu's Delete… reaches the tab only while it exists.
    on_delete_ = std::make_shared<const DeleteAccount<UserEntry>>(
        [self = QPointer<UsersTab>(this)](const UserEntry& account, QWidget*) {
            if (self) self->request_delete(account);
        });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The row comes from the pointer's height, not from the selection; below the last row
        // rowAt gives -1 and no menu opens.
        const int index = list_->rowAt(at.y());
        const auto rows = model_->rows();
        if (index < 0 || static_cast<std::size_t>(index) >= rows.size()) return;
        const UserEntry& account = rows[index];
        auto* menu = new QMenu(list_);
        // popup returns at once and leaves the menu open, so nothing here can delete it; closing
        // it does.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QAction* remove = add_danger_action(menu, kit::tr("admin.users_tab.delete_user_menu"));
        remove->setEnabled(model_->row_deletable(account));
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
    // Index 0 of the pane's stack, with the scroll area as index 1; render_pane switches by these
    // numbers, and an error panel comes after both.
    pane_stack_->addWidget(pane_message_);
    // Where the tab is narrower than the account's page needs, the pane scrolls sideways as a
    // whole, page bar and all, rather than cut it.
    pane_scroll_ = new QScrollArea(pane_stack_);
    pane_scroll_->setObjectName(QStringLiteral("user-pane-scroll"));
    pane_scroll_->setFrameShape(QFrame::NoFrame);
    pane_scroll_->setWidgetResizable(true);
    pane_scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made without a parent; the scroll area takes ownership in setWidget below.
    auto* pane = new QWidget;
    pane_ = pane;
    auto* pane_column = new QVBoxLayout(pane);
    pane_column->setContentsMargins(16, 12, 16, 8);
    auto* header_line = new QHBoxLayout;
    header_ = new kit::ElidedLabel(QString(), pane);
    header_->setObjectName(QStringLiteral("user-header"));
    // 1.25 times the text around it, which is the interface text once the application's new
    // font is in.
    kit::follow_font(header_, [header = header_](const QFont&) {
        QFont title = kit::scaled_font(header->parentWidget()->font(), 1.25);
        title.setWeight(QFont::DemiBold);
        return title;
    });
    current_mark_ = muted(kit::tr("admin.pages.current_login"));
    current_mark_->setObjectName(QStringLiteral("user-header-current"));
    current_mark_->setWordWrap(false);
    kit::follow_rem_font(current_mark_, 0.875);
    loading_mark_ = muted(kit::tr("admin.pages.loading"));
    loading_mark_->setObjectName(QStringLiteral("user-header-loading"));
    loading_mark_->setWordWrap(false);
    kit::follow_rem_font(loading_mark_, 0.875);
    header_line->addWidget(header_, 1);
    header_line->addWidget(current_mark_);
    header_line->addWidget(loading_mark_);
    page_bar_ = new kit::SegmentedStrip(pane);
    pages_ = new QStackedWidget(pane);
    // The pages stand in as empty widgets until first shown: a tab opened to look at a list
    // never builds them, and the list shows before the first account's page is built.
    for (int i = 0; i <= static_cast<int>(UserPage::RawGrants); ++i) pages_->addWidget(new QWidget);
    // The pages scroll inside the pane; their contents never make the pane taller than the tab.
    for (int i = 0; i < pages_->count(); ++i)
        pages_->widget(i)->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    // Nor wider: a page built late (the privilege grid) must not widen the window the user sized;
    // the pane takes the page's width itself (fit_list_width) and scrolls sideways in a narrow tab.
    pages_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    pane_column->addLayout(header_line);
    kit::follow_rem_gaps(header_line, 0.5);
    pane_column->addWidget(page_bar_);
    pane_column->addWidget(pages_, 1);
    // Brings the pane's layout requests to eventFilter, which then has the least width worked out
    // again.
    pane->installEventFilter(this);
    pane_scroll_->setWidget(pane);
    pane_stack_->addWidget(pane_scroll_);
    right_column->addWidget(pane_stack_, 1);
    // Kept because the pending bar is added to this column later, when there is first something to
    // show in it.
    right_column_ = right_column;
    return right;
}

// The list's and the pane's error panels are made when a load first fails.
kit::ErrorPanel* UsersTab::error_panel(QStackedWidget* stack, kit::ErrorPanel** panel,
                                       const char* name) {
    // The panel is remembered in the caller's own member, passed by address, so later failures
    // reuse it and only change its text. Being appended, it leaves the fixed indexes 0 and 1 of
    // both stacks alone.
    if (!*panel) {
        *panel = new kit::ErrorPanel(QStringLiteral("error-text"), stack);
        (*panel)->setObjectName(QString::fromLatin1(name));
        stack->addWidget(*panel);
    }
    return *panel;
}

void UsersTab::ensure_page(UserPage page) {
    // Stays null when the page exists already, in which case the call ends after the switch and
    // costs next to nothing; callers need not check first.
    QWidget* built = nullptr;
    switch (page) {
        case UserPage::General:
            // The builder of this page sets general_ itself, while the other four return a page
            // that is stored here.
            if (!general_) built = build_general_page();
            break;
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
    // What the page's contents need is read again once they are laid out anew.
    auto* area = qobject_cast<QScrollArea*>(built);
    (area && area->widget() ? area->widget() : built)->installEventFilter(this);
    // An inputs_reset sent before this page existed had no page to fill, so the General fields
    // take the edited state now. The other pages get their contents when they are drawn.
    if (const auto& edited = model_->edited(); general_ == built && edited) general_->fill(*edited);
}

GeneralPage* UsersTab::general() {
    ensure_page(UserPage::General);
    // Also draws the page that may still be waiting for the list's first paint, so a caller does
    // not work on a pane that a delayed drawing is yet to change. The page asked for and the page
    // waiting can be two different ones. The other four getters do the same.
    show_waiting_page();
    return general_;
}

PrivilegesPage* UsersTab::privileges_page() {
    ensure_page(UserPage::Privileges);
    show_waiting_page();
    return privileges_;
}

MembershipPage* UsersTab::membership_page() {
    ensure_page(UserPage::Membership);
    show_waiting_page();
    return membership_;
}

DefaultsPage* UsersTab::defaults_page() {
    ensure_page(UserPage::Defaults);
    show_waiting_page();
    return defaults_;
}

RawGrantsPage* UsersTab::raw_grants_page() {
    ensure_page(UserPage::RawGrants);
    show_waiting_page();
    return raw_;
}

// --- The pages' edits go to the model.

GeneralPage* UsersTab::build_general_page() {
    general_ = new GeneralPage(pages_);
    connect(general_, &GeneralPage::inputs_edited, this, [this] {
        // The model hands out its edited state and its map of errors, and the page writes both in
        // one pass; the values and the complaints about them thus come from the same reading of
        // the fields.
        model_->read_inputs([this](UserState& edited, std::map<std::string, std::string>& errors) {
            general_->read_into(edited, errors);
        });
    });
    connect(general_, &GeneralPage::attribute_toggled, model_, &UsersTabModel::set_attribute);
    return general_;
}

PrivilegesPage* UsersTab::build_privileges_page() {
    auto* page = new PrivilegesPage;
    connect(page, &PrivilegesPage::scope_selected, model_, &UsersTabModel::select_scope);
    connect(page, &PrivilegesPage::add_scope_requested, this, [this] {
        // The dialect is dereferenced below, so a request made before it is known ends here, as
        // does one made while editing is not allowed.
        if (!model_->dialect() || !model_->editing_allowed()) return;
        // The picker answers later, perhaps after the tab and its model are gone; the guarded
        // pointer then turns the answer into nothing. The role menu and the default groups below
        // are handled in the same way.
        QPointer<UsersTabModel> model(model_);
        // No owner names are passed, and the answer is read as a PrivilegeScope.
        // build_defaults_page passes the owners and reads a DefaultPrivilegeKey. The argument and
        // the type in std::get belong together, as std::get throws when the value holds the other
        // type.
        ScopePicker::open(kit::window_of(this), model_->driver(), *model_->dialect(), std::nullopt,
                          [model](const ScopePicker::Picked& picked) {
                              if (model) model->add_scope(std::get<PrivilegeScope>(picked));
                          });
    });
    connect(page, &PrivilegesPage::privilege_set, model_, &UsersTabModel::set_privilege);
    connect(page, &PrivilegesPage::select_all_requested, model_,
            &UsersTabModel::select_all_privileges);
    connect(page, &PrivilegesPage::clear_requested, model_, &UsersTabModel::clear_privileges);
    return page;
}

MembershipPage* UsersTab::build_membership_page() {
    auto* page = new MembershipPage;
    connect(page, &MembershipPage::add_role_requested, this, [this, page] {
        if (!model_->editing_allowed() || !model_->dialect()) return;
        QPointer<UsersTabModel> model(model_);
        open_role_menu(page->add_button(), model_->membership_candidates(),
                       [model](const AccountKey& key) {
                           if (model) model->add_membership(key.name, key.host);
                       });
    });
    connect(page, &MembershipPage::flag_set, model_, &UsersTabModel::set_membership_flag);
    connect(page, &MembershipPage::remove_requested, model_, &UsersTabModel::remove_membership);
    return page;
}

DefaultsPage* UsersTab::build_defaults_page() {
    auto* page = new DefaultsPage;
    connect(page, &DefaultsPage::group_selected, model_, &UsersTabModel::select_default_group);
    connect(page, &DefaultsPage::add_group_requested, this, [this] {
        // The same two conditions as for a scope, with the dialect needed for the picker below.
        if (!model_->dialect() || !model_->editing_allowed()) return;
        QPointer<UsersTabModel> model(model_);
        ScopePicker::open(kit::window_of(this), model_->driver(), *model_->dialect(),
                          model_->owner_names(), [model](const ScopePicker::Picked& picked) {
                              if (model)
                                  model->add_default_group(std::get<DefaultPrivilegeKey>(picked));
                          });
    });
    connect(page, &DefaultsPage::privilege_set, model_,
            &UsersTabModel::set_default_privilege_state);
    return page;
}

RawGrantsPage* UsersTab::build_raw_page() {
    auto* page = new RawGrantsPage;
    connect(page, &RawGrantsPage::copy_requested, this, [this] { copy_raw_grants(); });
    return page;
}

void UsersTab::apply_filter() {
    model_->set_search(search_->text().toStdString());
}

void UsersTab::hold_rows() {
    // Set before clearSelection, which fires selectionChanged at once, and left set on return:
    // show_rows lowers it when the rows are in. Calling this twice in a row does no harm, since
    // begin_rows ignores the second call.
    pushing_rows_ = true;
    list_->clearSelection();
    list_model_->begin_rows();
}

void UsersTab::place_list_widths() {
    // Remembered so that the theme handler can tell a new text size, which places the widths
    // again, from a change of colours, which does not.
    list_scale_ = kit::text_scale();
    list_->setColumnWidth(0, kit::scaled_px(list_model_->mysql_family() ? 150 : 180));
    // On the MySQL family the host column follows the name. The status column gets no width on
    // either kind of server, as the last section stretches over what is left.
    if (list_model_->mysql_family()) list_->setColumnWidth(1, kit::scaled_px(110));
}

void UsersTab::show_rows() {
    // Needed when no rows_about_to_change came first, as in switch_account, which calls this only
    // to put the highlight back; after one it changes nothing.
    hold_rows();
    // The list keeps pointers to the model's own vectors, so these must be the model's lasting
    // members and not temporaries. The next change to them has to go through hold_rows again.
    list_model_->end_rows(&model_->accounts(), &model_->shown());
    // A width dragged by hand thus lasts until the rows are next shown.
    place_list_widths();
    if (const auto selected_row = model_->selected_row()) {
        // Still under pushing_rows_, so selecting the model's account here does not come back as a
        // request to switch to it.
        list_->selectRow(*selected_row);
        list_->scrollTo(list_model_->index(*selected_row, 0));
    }
    pushing_rows_ = false;
}

// --- Discarding.

void UsersTab::ask_discard(std::function<void()> then) {
    // The question stays open while the event loop runs, so the model may be gone by the time of
    // the answer; then neither the discard nor `then` happens.
    QPointer<UsersTabModel> model(model_);
    discard_dialog::confirm_discard(kit::window_of(this), model_->discard_question_title(),
                                    kit::tr("admin.users_tab.discard_unrun_changes"), std::nullopt,
                                    [model, then = std::move(then)](QWidget*) {
                                        if (!model) return;
                                        // The draft is dropped before `then` runs, so the switch,
                                        // reload or close that follows starts without it.
                                        model->drop_draft_for_switch();
                                        then();
                                    });
}

void UsersTab::switch_account(const std::optional<AccountKey>& key) {
    if (!model_->switch_wanted(key)) return;
    if (discard_question_needed()) {
        // ask_discard guards the model, but this step calls the tab, so it guards the tab as well.
        QPointer<UsersTab> self(this);
        ask_discard([self, key] {
            if (self) self->select_account(key);
        });
        show_rows();  // the list shows the account still selected while the question is open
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
    // True means the caller may close at once, and `close` is not called. False means the question
    // is open and `close` runs later if the user agrees, so the caller must not close by itself
    // then.
    if (!discard_question_needed()) return true;
    ask_discard(std::move(close));
    return false;
}

// --- Executing.

void UsersTab::show_change_preview(const ChangePreview& preview) {
    danger_dialog::DangerDialogRequest request;
    for (const std::string& statement : preview.statements) request.statements << q(statement);
    request.title = preview.title;
    const auto& warning = preview.warning;
    const bool is_delete = preview.is_delete;
    if (warning)
        request.notices_before.push_back(
            {kit::tr(*warning), statement_dialog::NoticeKind::Warning});
    // Deleting decides the label before a warning does: a deletion with a warning still reads as a
    // deletion, a change with a warning offers to execute anyway, and a plain change has the
    // ordinary label. The style below is the danger one in the first two cases.
    request.confirm_label = kit::tr(is_delete ? "admin.users_tab.delete_account_button"
                                    : warning ? "admin.users_tab.execute_anyway_button"
                                              : "admin.users_tab.execute_user_changes");
    request.confirm_style =
        is_delete || warning ? kit::ButtonStyle::Danger : kit::ButtonStyle::Primary;
    request.preview_id = "user-change-preview";
    QPointer<UsersTabModel> model(model_);
    // The dialog holds texts for display; the statements to run stay prepared in the model.
    // Confirming runs them and cancelling drops them, and is_delete is copied in because the
    // preview is gone by then.
    request.on_confirm = [model, is_delete](QWidget*) {
        if (model) model->run_prepared(is_delete);
    };
    request.on_cancel = [model](QWidget*) {
        if (model) model->drop_prepared();
    };
    danger_dialog::build_danger_dialog(std::move(request), kit::window_of(this));
}

void UsersTab::show_notice(kit::ToastKind kind, const QString& text) {
    // Sent even when the tab is in no window, where a toast has no place to appear.
    emit notified(kind, text);
    if (QWidget* window = kit::window_of(this))
        kit::push_notification(window, kit::make_notification(kind, text));
    render();
}

void UsersTab::copy_raw_grants() {
    kit::copy_with_notice_in_window(q(raw_grants_text(model_->raw_grants())),
                                    kit::tr("admin.pages.what_raw_grants"), kit::window_of(this));
}

// --- Drawing.

void UsersTab::render() {
    // Nothing tells these four what changed: they read the model again, so a drawing may be
    // repeated at any time and has to give the same picture for the same state.
    render_toolbar();
    render_list_pane();
    render_pane();
    render_bar();
}

void UsersTab::render_toolbar() {
    const ToolbarState state = model_->toolbar();
    refresh_->set_loading(state.refresh_busy, QStringLiteral("icons/refresh-cw.svg"));
    new_->setText(kit::tr(state.roles_only ? "admin.users_tab.new_role_button"
                                           : "admin.users_tab.new_user_button"));
    new_->setEnabled(state.new_enabled);
    // The tip may be null, which gives an empty tooltip; the key must not reach kit::tr then.
    new_->setToolTip(state.new_tip ? kit::tr(state.new_tip) : QString());
    delete_->setEnabled(state.delete_enabled);
    delete_->setToolTip(kit::tr(state.delete_tip));
    read_only_label_->setVisible(state.read_only);
    // Counts the accounts themselves and not the rows shown, so a search leaves the number as it
    // is.
    count_->setText(
        kit::tr("admin.users_tab.count_and_object_label",
                {{"p0", model_->accounts().size()},
                 {"p1", lib::i18n::translate(state.roles_only ? "admin.users_tab.noun_role"
                                                              : "admin.users_tab.noun_account")}}));
}

void UsersTab::render_list_pane() {
    // Sizes in rem follow the theme's base text size, read again at every drawing: the pane
    // 26 rem wide, the search box 14 rem wide and at least 6, the toolbar 2.5 rem high a line.
    fit_list_width();
    search_->set_width(kit::rem_px(14));
    search_->setMinimumWidth(kit::rem_px(6));
    kit::size_growing_toolbar_row(
        findChild<QWidget*>(QStringLiteral("users-toolbar"), Qt::FindDirectChildrenOnly));
    switch (model_->list_shown()) {
        case ListShown::Error:
            error_panel(list_stack_, &list_error_item_, "users-list-error")
                ->set_text(q(model_->list_error().value_or(std::string())));
            list_stack_->setCurrentWidget(list_error_item_);
            break;
        case ListShown::Loading:
            list_status_->set_text(kit::tr("admin.users_tab.loading_users_list"));
            list_stack_->setCurrentIndex(0);
            break;
        case ListShown::Accounts:
            // Set before the box is shown or hidden, as the wording depends on the model and is
            // not fixed when the label is made.
            restricted_hint_->setText(kit::tr(model_->restricted_hint_key()));
            restricted_box_->setVisible(model_->restricted());
            list_stack_->setCurrentIndex(1);
            break;
    }
}

void UsersTab::fit_list_width() {
    int need = 0;
    // A message or an error asks for no width: need stays 0, the pane's minimum falls away and the
    // list can have its full width.
    if (pane_stack_->currentWidget() == pane_scroll_) {
        // The page bar sets the floor, so its segments are not cut even above a narrow page.
        need = page_bar_->whole_width();
        // A page scrolls inside itself: what its contents need, beside its own scroll bar.
        QWidget* page = pages_->currentWidget();
        if (auto* area = qobject_cast<QScrollArea*>(page); area && area->widget())
            need =
                std::max(need, area->widget()->minimumSizeHint().width() + 2 * area->frameWidth() +
                                   area->verticalScrollBar()->sizeHint().width());
        else if (page)
            need = std::max(need, page->minimumSizeHint().width());
        const QMargins m = pane_->layout()->contentsMargins();
        need += m.left() + m.right();
    }
    // The body spans the tab, whose width is the new one already while the body's is not.
    const int divider = 1;
    // At a larger text the list gives way before the pane is cut, down to the width it has at
    // the default text size; its rows scroll sideways there. Narrower still, the list stands
    // above the pane, and a pane wider than the tab scrolls sideways.
    constexpr double kDefaultTextPx = 14.0;  // the theme's own text size
    const double text_px = kit::Theme::global().font_size();
    // At a text size of 14 this is 14 * 14 = 196 pixels. At 20 it is still 196, because the size
    // is capped at 14; at 12 it is 168.
    const int least = static_cast<int>(std::lround(14 * std::min(text_px, kDefaultTextPx)));
    // An example with text size 14: a tab of 1000 with a need of 700 leaves 1000 - 1 - 700 = 299,
    // which the list takes. A tab of 800 leaves 99, less than 196, so the two are stacked. In a
    // very wide tab the list stops at 26 rem.
    const int fit = std::clamp(width() - divider - need, least, kit::rem_px(26));
    const bool stacked = width() - divider - need < least;
    // The scroll area resizes the pane to its own width but not below this minimum, and from there
    // on it scrolls sideways. Set before the early return, since the need can change while the
    // list's size does not.
    pane_->setMinimumWidth(need);
    auto* row = static_cast<QBoxLayout*>(body_->layout());
    const auto direction = stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    // Stacked, the list's height follows the text size as its width does beside the pane.
    const int height = kit::rem_px(12);
    // Resizes, drawings and layout requests all end up here, mostly with nothing new, so the
    // layout work below is skipped when direction and size already fit. Stacked, the height is
    // compared; side by side, the width.
    if (direction == row->direction() &&
        (stacked ? height == list_stack_->minimumHeight() && height == list_stack_->maximumHeight()
                 : fit == list_stack_->width() && fit == list_stack_->minimumWidth()))
        return;
    row->setDirection(direction);
    auto* border = body_->findChild<QWidget*>(QStringLiteral("users-list-border"));
    // A fixed size is a minimum and a maximum at once. The limits of the other arrangement are
    // therefore lifted first; otherwise a list stacked above the pane would keep its old narrow
    // width. The border needs the same treatment.
    if (stacked) {
        list_stack_->setMinimumWidth(0);
        list_stack_->setMaximumWidth(QWIDGETSIZE_MAX);
        list_stack_->setFixedHeight(height);
        border->setMinimumWidth(0);
        border->setMaximumWidth(QWIDGETSIZE_MAX);
        border->setFixedHeight(divider);
    } else {
        // The way back: the fixed height is lifted, so the list fills the body's height again.
        list_stack_->setMinimumHeight(0);
        list_stack_->setMaximumHeight(QWIDGETSIZE_MAX);
        list_stack_->setFixedWidth(fit);
        border->setMinimumHeight(0);
        border->setMaximumHeight(QWIDGETSIZE_MAX);
        border->setFixedWidth(divider);
    }
    // Laid out at once, so the list's border stands beside it in the frame now drawn.
    body_->layout()->activate();
}

void UsersTab::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // After the base class, and read from the tab's own width, which is already the new one here.
    fit_list_width();
}

void UsersTab::render_pane() {
    // Error and Message return early and leave header, page bar and pages as they were; these are
    // drawn again once an account is shown.
    switch (model_->pane_shown()) {
        case PaneShown::Error:
            error_panel(pane_stack_, &pane_error_item_, "user-details-error")
                ->set_text(q(model_->details_error().value_or(std::string())));
            pane_stack_->setCurrentWidget(pane_error_item_);
            return;
        case PaneShown::Message:
            pane_message_->setText(kit::tr(model_->pane_message_key()));
            pane_stack_->setCurrentIndex(0);
            return;
        case PaneShown::Account:
            break;
    }
    pane_stack_->setCurrentIndex(1);
    header_->set_full_text(q(model_->pane_title()));
    current_mark_->setVisible(model_->current_login_shown());
    loading_mark_->setVisible(model_->details_loading());
    const UserPage page = model_->fit_page();
    // Another account or page starts at the pane's left edge, however far the last was scrolled.
    if (model_->selected_key() != pane_key_ || page != pane_page_) {
        pane_key_ = model_->selected_key();
        pane_page_ = page;
        pane_scroll_->horizontalScrollBar()->setValue(0);
    }
    pushing_rows_ = true;
    // Only the pages that fit the account are offered.
    static const char* const kLabels[] = {
        "admin.users_tab.page_general", "admin.users_tab.page_privileges",
        "admin.users_tab.page_members", "admin.users_tab.page_defaults",
        "admin.users_tab.page_raw"};
    // The labels are indexed by the page's value, so their order must be that of UserPage, and a
    // new page needs its label in the matching place.
    std::vector<std::pair<UserPage, QString>> offered;
    for (UserPage p : model_->pages())
        offered.emplace_back(p, kit::tr(kLabels[static_cast<int>(p)]));
    page_bar_->build<UserPage>(
        QStringLiteral("user-pages"), kit::segment_pairs(std::move(offered)), page,
        [this](const UserPage& chosen) { set_page(chosen); }, false);
    pushing_rows_ = false;
    if (page_waits(page)) {
        fit_list_width();
        return;
    }
    // render_page uses the page's pointer without a check, so the page has to be built before it
    // is drawn.
    ensure_page(page);
    pages_->setCurrentIndex(static_cast<int>(page));
    render_page();
    // Last, because the least width depends on what render_page has just put into the page.
    fit_list_width();
}

bool UsersTab::page_built(UserPage page) const {
    switch (page) {
        case UserPage::General:
            return general_ != nullptr;
        case UserPage::Privileges:
            return privileges_ != nullptr;
        case UserPage::Membership:
            return membership_ != nullptr;
        case UserPage::Defaults:
            return defaults_ != nullptr;
        case UserPage::RawGrants:
            return raw_ != nullptr;
    }
    return false;
}

bool UsersTab::eventFilter(QObject* watched, QEvent* event) {
    // The new rows count as painted from here on, and pages are built without waiting until the
    // next list_applied.
    if (event->type() == QEvent::Paint && watched == list_->viewport()) rows_unpainted_ = false;
    // A new text size reaches the pane's parts after the tab has placed its list: the pane's
    // least width is taken again once they have theirs.
    if (event->type() == QEvent::LayoutRequest && watched != list_->viewport())
        kit::post_to(this, [this] { fit_list_width(); });
    // The filter merely listens; the event goes on to the widget it was meant for.
    return QWidget::eventFilter(watched, event);
}

bool UsersTab::page_waits(UserPage page) {
    // There is no reason to wait when the page exists or the rows have been painted. A hidden tab
    // does not wait either, since it gets no paint that could end the wait.
    if (page_built(page) || !rows_unpainted_ || !isVisible()) return false;
    pages_->setCurrentIndex(static_cast<int>(page));  // its empty stand-in meanwhile
    // Several drawings can fall into one wait; the flag keeps them to a single posted call.
    if (!page_posted_) {
        page_posted_ = true;
        kit::post_after_paint(this, [this] { show_waiting_page(); });
    }
    return true;
}

void UsersTab::show_waiting_page() {
    // Reached from the posted call or from a page getter, whichever comes first. That one lowers
    // the flag, and the later one returns here without drawing again.
    if (!page_posted_) return;
    page_posted_ = false;
    // Reads the model anew, because during the wait the account or page may have changed or an
    // error taken its place. Built before render_pane, whose page_waits would otherwise put it off
    // once more.
    if (model_->pane_shown() == PaneShown::Account) ensure_page(model_->fit_page());
    render_pane();
}

// Only the shown page is drawn; the others are drawn when shown.
void UsersTab::render_page() {
    const auto& edited = model_->edited();
    // Without an edited state there is nothing to draw, and the page keeps what it showed.
    if (!edited) return;
    const auto& dialect = model_->dialect();
    const auto& loaded = model_->loaded();
    const bool can_edit = model_->editable();
    switch (model_->page()) {
        case UserPage::General:
            general_->render(dialect, loaded, *edited, can_edit, model_->field_errors());
            break;
        case UserPage::Privileges:
            // The pages but General show only once the server's dialect is known.
            if (dialect) {
                // A local copy goes to the page and from there to settle_scope, so the model is
                // told the selection after the drawing and not during it. The default groups below
                // follow the same order.
                auto scope = model_->selected_scope();
                privileges_->render({.dialect = *dialect,
                                     .loaded = loaded,
                                     .edited = *edited,
                                     .grants = model_->grants(),
                                     .added = model_->added_scopes(),
                                     .effective =
                                         [this](const PrivilegeScope& scope) {
                                             return model_->effective_privileges(scope);
                                         },
                                     .editable = can_edit},
                                    scope);
                model_->settle_scope(scope);
            }
            break;
        case UserPage::Membership:
            if (dialect)
                membership_->render(*dialect, loaded, *edited, can_edit,
                                    !model_->membership_candidates().empty());
            break;
        case UserPage::Defaults:
            if (dialect) {
                auto group = model_->selected_default_group();
                defaults_->render({.dialect = *dialect,
                                   .loaded = loaded,
                                   .edited = *edited,
                                   .added = model_->added_groups(),
                                   .editable = can_edit},
                                  group);
                model_->settle_default_group(group);
            }
            break;
        case UserPage::RawGrants:
            raw_->show_grants(model_->raw_grants());
            break;
    }
}

editing::PendingBarWidget* UsersTab::pending_bar() {
    // Made on the first call, so a tab in which nothing is ever changed has no bar.
    if (!bar_) {
        // Made hidden, under the pane.
        bar_ = new editing::PendingBarWidget(right_column_->parentWidget());
        right_column_->addWidget(bar_);
        keep_bar_last();
    }
    return bar_;
}

void UsersTab::render_bar() {
    const auto state = model_->pending_bar();
    if (!state) {
        // Uses the member and not pending_bar(), which would build a bar just to hide it.
        if (bar_) bar_->show_bar(std::nullopt);
        return;
    }
    // The bar keeps the two handlers beyond this drawing, so they hold a guarded pointer instead
    // of the model itself.
    QPointer<UsersTabModel> model(model_);
    auto bar =
        editing::not_run_summary("users", state->count)
            .busy(state->busy, lib::i18n::translate("admin.users_tab.executing_user_changes"))
            .with_disabled_reason(state->disabled_reason)
            .with_discard([model] {
                if (model) model->discard_edits();
            })
            .with_commit([model] {
                if (model) model->save();
            });
    // A summary from the model takes the place of the counted one made above.
    if (state->summary) bar = std::move(bar).with_summary(*state->summary);
    pending_bar()->show_bar(std::move(bar));
    keep_bar_last();
}

void UsersTab::keep_bar_last() {
    // Under the pages, so read after them, also after those built since the bar was made.
    kit::place_stops_after(kit::last_stop_in(this, bar_), bar_);
}

}  // namespace velmo::ui::content::users_tab
