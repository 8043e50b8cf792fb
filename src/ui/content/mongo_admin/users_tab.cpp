/*
 * Shows a server's MongoDB users in a searchable table whose rows carry buttons to edit roles,
 * change the password or delete. reload() fetches the list through the driver; a good answer goes
 * into the model, whose reset makes the tab place its row buttons anew, and a failed one only
 * fills the error box. A search takes the same reset path without asking the server. The button
 * table is indexed by shown row, so it holds for one filtered list and is rebuilt at each reset.
 * Focus is noted before a reset and given back after it. Actions check the read-only state again
 * before they open a dialog.
 */
#include "ui/content/mongo_admin/users_tab.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

#include "db/mongo/driver/mongo_driver.h"
#include "ui/content/mongo_admin/admin_page_state.h"
#include "ui/content/mongo_admin/user_dialogs.h"
#include "ui/danger_dialog/danger_dialog.h"
#include "ui/danger_dialog/statement_confirmation.h"
#include "ui/kit/button.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"

namespace velmo::ui::content::mongo_admin {

namespace admin = db::mongo::admin;

namespace {

// Both are pixels. The row height also sets how far beyond the view buttons are placed, so a row
// must really be this tall for the two-row margin to hold.
constexpr int kButton = 28;
constexpr int kRowHeight = 36;
// place_row_buttons() stores a button by its position here, while row_button() looks it up by the
// action's numeric value: the order here has to follow the enum's values.
constexpr UserAction kActionsInOrder[] = {UserAction::EditRoles, UserAction::ChangePassword,
                                          UserAction::Delete};

// {"SCRAM-SHA-1", "SCRAM-SHA-256"} becomes "SCRAM-SHA-1, SCRAM-SHA-256". The separator depends on
// the text so far being non-empty, so a leading empty part adds nothing, not even a comma.
QString joined_or_dash(const std::vector<std::string>& parts) {
    if (parts.empty()) return QStringLiteral("\u2014");
    std::string out;
    for (const auto& part : parts) out += (out.empty() ? "" : ", ") + part;
    return QString::fromStdString(out);
}

// As in the three lookups below, the switch has no default, so compilers that check enum switches
// can point at an action without a case. The return after it serves only values outside the
// enumerators.
const char* icon_of(UserAction action) {
    switch (action) {
        case UserAction::EditRoles:
            return "icons/shield-check.svg";
        case UserAction::ChangePassword:
            return "icons/key-round.svg";
        case UserAction::Delete:
            return "icons/trash.svg";
    }
    return "";
}

const char* tooltip_of(UserAction action) {
    switch (action) {
        case UserAction::EditRoles:
            return "admin.mongo_users_tab.roles";
        case UserAction::ChangePassword:
            return "admin.mongo_users_tab.password";
        case UserAction::Delete:
            return "admin.mongo_users_tab.delete";
    }
    return "";
}

// Names the action and the user it acts on, so a screen reader tells one row's button from the
// next.
const char* name_of(UserAction action) {
    switch (action) {
        case UserAction::EditRoles:
            return "admin.mongo_users_tab.edit_roles_of";
        case UserAction::ChangePassword:
            return "admin.mongo_users_tab.change_password_of";
        case UserAction::Delete:
            return "admin.mongo_users_tab.delete_user_named";
    }
    return "";
}

// The row number is appended to this, as in "edit-roles-3". That number is the position in the
// filtered list, so the same user can have another object name after a search.
const char* id_of(UserAction action) {
    switch (action) {
        case UserAction::EditRoles:
            return "edit-roles";
        case UserAction::ChangePassword:
            return "change-pwd";
        case UserAction::Delete:
            return "delete-user";
    }
    return "";
}

}  // namespace

MongoUsersModel::MongoUsersModel(QObject* parent) : QAbstractTableModel(parent) {}

// The tab listens to both ends of this reset: at the start it notes the focus, at the end it sizes
// its buttons by rowCount(). The filter must therefore be applied before endResetModel().
void MongoUsersModel::set_users(std::vector<admin::MongoUserInfo> users) {
    beginResetModel();
    // The theme's monospace font, resolved once per listing rather than per cell.
    const auto& theme = kit::Theme::global();
    mono_ = QFont(theme.mono_font_family());
    mono_.setPixelSize(static_cast<int>(theme.mono_font_size()));
    small_ = QFont();
    small_.setPixelSize(kit::rem_px(0.75));
    users_ = std::move(users);
    // lowered_[i] holds the search texts of users_[i], and refilter() reads the two by the same
    // index, so they are always refilled together. They are computed here once so that typing in
    // the search does not prepare them again.
    lowered_.clear();
    lowered_.reserve(users_.size());
    for (const auto& user : users_) lowered_.push_back(admin::search_texts(user));
    refilter();
    endResetModel();
}

// Signals changed data rather than a reset, which would drop every row's buttons. An empty list is
// skipped because its last row would be -1, which gives no valid index.
void MongoUsersModel::retranslate() {
    emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, kColumns - 1));
}

void MongoUsersModel::set_search(std::string_view search) {
    std::string needle = admin::search_needle(search);
    // repaint_tab() calls this at every repaint, mostly with an unchanged search. Without this
    // return each of those calls would reset the model and rebuild the buttons.
    if (needle == needle_) return;
    beginResetModel();
    needle_ = std::move(needle);
    refilter();
    endResetModel();
}

// shown_ maps a table row to an index in users_: if only users 1 and 4 match, it is {1, 4} and row
// 1 shows user 4. Callers run it between beginResetModel() and endResetModel(), as it changes the
// row count without any signal.
void MongoUsersModel::refilter() {
    shown_.clear();
    for (std::size_t i = 0; i < users_.size(); ++i) {
        if (admin::texts_match(needle_, lowered_[i])) shown_.push_back(i);
    }
}

int MongoUsersModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells in a flat table have no children.
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int MongoUsersModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant MongoUsersModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto& user = shown(index.row());
    switch (role) {
        // The tooltip repeats the cell's text, so a value elided in a narrow column can still be
        // read in full.
        case Qt::DisplayRole:
        case Qt::ToolTipRole: {
            switch (index.column()) {
                case kUser:
                    return QString::fromStdString(user.user);
                case kDatabase:
                    return QString::fromStdString(user.db);
                case kRoles: {
                    std::vector<std::string> roles;
                    roles.reserve(user.roles.size());
                    for (const auto& entry : user.roles)
                        roles.push_back(admin::role_entry_text(entry));
                    return joined_or_dash(roles);
                }
                case kMechanisms:
                    return joined_or_dash(user.mechanisms);
                // The actions column has no text; the view shows the row's button cell there.
                default:
                    return {};
            }
        }
        case Qt::FontRole:
            if (index.column() == kMechanisms) return small_;
            // The mechanisms column lies beyond the roles too, so it has to be handled before this
            // line.
            if (index.column() > kRoles) return {};
            return mono_;
        case Qt::ForegroundRole:
            if (index.column() == kMechanisms)
                return kit::Theme::global().color("muted.foreground");
            return {};
        case Qt::BackgroundRole:
            // Shaded by the position in the shown list, so filtering keeps the rows alternating.
            if (index.row() % 2 == 0) return {};
            return kit::with_opacity(kit::Theme::global().color("table.head.background"), 0.4);
        default:
            return {};
    }
}

QVariant MongoUsersModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    // Must come before the display-role check below, which returns for every other role. The title
    // is right-aligned to stand over the buttons, which are pushed to the right of their cell.
    if (role == Qt::TextAlignmentRole && section == kActions)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    if (role != Qt::DisplayRole) return {};
    // Indexed by column number, so the keys have to stay in the order of the model's column
    // constants.
    static constexpr const char* kKeys[] = {
        "admin.mongo_users_tab.user", "admin.mongo_users_tab.auth_database",
        "admin.mongo_users_tab.roles", "admin.mongo_users_tab.auth_mechanism",
        "admin.mongo_users_tab.actions"};
    return section >= 0 && section < kColumns ? kit::tr(kKeys[section]) : QVariant();
}

// The order matters near the end: the widgets and connections have to exist before the closing
// reload(), which repaints the tab at once and whose answer relies on the reset signals to place
// buttons.
MongoUsersTab::MongoUsersTab(std::shared_ptr<db::driver::Driver> driver, std::string connection_id,
                             std::function<bool()> read_only, QWidget* parent)
    : QWidget(parent),
      driver_(std::move(driver)),
      connection_id_(std::move(connection_id)),
      read_only_(std::move(read_only)) {
    setObjectName("mongo-users-tab");
    model_ = new MongoUsersModel(this);
    auto* column = scrolled_column(this, "mongo-users-scroll", 1);
    auto* content = column->parentWidget();
    // The name has to be the one given to scrolled_column() above, because scroll_ is dereferenced
    // further down.
    scroll_ = findChild<QScrollArea*>(QStringLiteral("mongo-users-scroll"));
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(content);
    kit::set_text_following_language(title, "admin.mongo_users_tab.users_privileges_title");
    title->setFont(title_font(title->font()));
    title->setObjectName("mongo-users-title");
    count_ = new QLabel(content);
    count_->setObjectName("mongo-users-count");
    style_caption(count_, 0.75);
    search_ = new QLineEdit(content);
    search_->setObjectName("mongo-users-search");
    kit::set_placeholder_following_language(search_, "admin.mongo_users_tab.search_mongo_users");
    search_->setClearButtonEnabled(true);
    search_->setFixedWidth(kit::rem_px(18));
    new_user_ = new kit::Button(kit::ButtonStyle::Primary, QString(), content);
    kit::set_text_following_language(new_user_, "admin.mongo_users_tab.new_user");
    new_user_->setObjectName("mongo-users-new");
    new_user_->set_size(kit::ButtonSize::Small);
    new_user_->set_icon_path("icons/plus.svg");
    refresh_ = new kit::Button(kit::ButtonStyle::Secondary, QString(), content);
    kit::set_text_following_language(refresh_, "admin.mongo_users_tab.refresh");
    refresh_->setObjectName("mongo-users-refresh");
    refresh_->set_size(kit::ButtonSize::Small);
    refresh_->set_icon_path("icons/refresh-cw.svg");
    header->addWidget(title);
    header->addWidget(count_);
    header->addStretch(1);
    header->addWidget(search_);
    header->addWidget(new_user_);
    header->addWidget(refresh_);
    column->addLayout(header);

    error_box_ = new QLabel(content);
    error_box_->setObjectName("mongo-users-error");
    error_box_->setWordWrap(true);
    // Error text can come from the server; as plain text, any markup in it is shown literally
    // instead of being rendered.
    error_box_->setTextFormat(Qt::PlainText);
    error_box_->hide();
    column->addWidget(error_box_);

    table_ = new QTableView(content);
    table_->setObjectName("mongo-users-table");
    table_->setModel(model_);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(kRowHeight);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    // The striping comes from the model's background role, so the view's own is off.
    table_->setAlternatingRowColors(false);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideRight);
    table_->setMouseTracking(true);
    // Tab goes from one row button to the next rather than moving an unseen current cell.
    table_->setTabKeyNavigation(false);
    auto* head = table_->horizontalHeader();
    // Sets every column, so the stretch for the roles column has to follow it. Both need the model
    // set already, since the header has no sections before that.
    head->setSectionResizeMode(QHeaderView::Fixed);
    head->setSectionResizeMode(MongoUsersModel::kRoles, QHeaderView::Stretch);
    style_caption_header(head, 0.5, 0.75);
    table_->setColumnWidth(MongoUsersModel::kUser, kit::rem_px(10));
    table_->setColumnWidth(MongoUsersModel::kDatabase, kit::rem_px(10));
    table_->setColumnWidth(MongoUsersModel::kMechanisms, kit::rem_px(14));
    // The buttons' 7 rem and the row's padding at its end.
    table_->setColumnWidth(MongoUsersModel::kActions, kit::rem_px(7) + kit::rem_px(0.75));
    part_rows(table_);
    column->addWidget(table_);
    column->addStretch(1);

    // The search reaches the model through repaint_tab(), which reads the field's text itself.
    connect(search_, &QLineEdit::textChanged, this, [this] { repaint_tab(); });
    connect(refresh_, &QPushButton::clicked, this, [this] { reload(); });
    connect(new_user_, &QPushButton::clicked, this, [this] { open_create_user(); });
    // Every reset of the rows (a load, a search) drops the cells' buttons; they are placed anew.
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { remember_focus(); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { reset_row_buttons(); });
    // The delete icon is drawn in a theme colour when its button is made, so a theme change needs
    // the buttons remade.
    connect(&kit::Theme::global(), &kit::Theme::changed, this, [this] { restyle_row_buttons(); });
    kit::follow_language(this, [this] {
        model_->retranslate();
        restyle_row_buttons();
        repaint_tab();
    });
    // Rows coming into view get their buttons, whether scrolled to, uncovered by a resize, or
    // moved up as what stands above the table shrinks (an error hidden, a smaller text size).
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { place_visible_buttons(); });
    scroll_->viewport()->installEventFilter(this);
    table_->installEventFilter(this);
    reload();
}

// Only watches: the event is passed on to the base class and still reaches its widget.
bool MongoUsersTab::eventFilter(QObject* watched, QEvent* event) {
    const bool resized = watched == scroll_->viewport() && event->type() == QEvent::Resize;
    if (resized || (watched == table_ && event->type() == QEvent::Move)) place_visible_buttons();
    return QWidget::eventFilter(watched, event);
}

void MongoUsersTab::reset_row_buttons() {
    // The view has let go of the old cells at its own reset.
    buttons_.assign(static_cast<std::size_t>(model_->rowCount()), {});
    fit_rows(table_);
    place_visible_buttons();
    restore_focus();
}

// Runs at reload() and again just before a reset. When no row button has the focus but it counts
// as lost, refocus_ is left as it is, so a row stored earlier, as delete_user() does, survives
// until the rows are back.
void MongoUsersTab::remember_focus() {
    const auto focused = focused_button();
    if (focused.first >= 0) {
        refocus_ = focused;
        return;
    }
    // The focus went elsewhere since (the search, another button): that is where it stays.
    if (!focus_lost()) refocus_ = {-1, 0};
}

// Focus on the scroll area, the table or anything inside the table counts as lost, so a row button
// may take it. Focus on the search field or a header button does not, and is left alone.
bool MongoUsersTab::focus_lost() const {
    const QWidget* focus = window()->focusWidget();
    return !focus || focus == scroll_ || focus == table_ || table_->isAncestorOf(focus);
}

// The cell that had the focus is gone: its successor takes it, the same button of the same row
// or of the new last row, or the list itself when it is empty.
void MongoUsersTab::restore_focus() {
    // Taken and cleared in one step, so a remembered button is used for one reset only; row -1
    // means none.
    const auto [row, at] = std::exchange(refocus_, {-1, 0});
    if (row < 0 || !focus_lost()) return;
    if (buttons_.empty()) {
        table_->setFocus(Qt::OtherFocusReason);
        return;
    }
    // With row 4 remembered and three rows left, the target is min(4, 2) = 2, the new last row.
    const int target = std::min(row, static_cast<int>(buttons_.size()) - 1);
    auto& placed = buttons_[static_cast<std::size_t>(target)];
    // The target can lie outside the view and so have no buttons yet. Placing them fills the very
    // entry `placed` refers to, as buttons_ is not resized.
    if (!placed[0]) place_row_buttons(target);
    kit::Button* button = placed[at];
    button->setFocus(Qt::OtherFocusReason);
    // Scrolled into sight, which places the rows around it and their Tab order.
    scroll_->ensureWidgetVisible(button);
}

void MongoUsersTab::restyle_row_buttons() {
    // Read before the loop, because remaking the row replaces the button this search looks for.
    const auto [focused_row, focused_at] = focused_button();
    for (std::size_t row = 0; row < buttons_.size(); ++row)
        if (buttons_[row][0]) place_row_buttons(static_cast<int>(row));
    // The focus moves to the remade button rather than going with the old one's deletion.
    if (focused_row >= 0)
        buttons_[static_cast<std::size_t>(focused_row)][focused_at]->setFocus(Qt::OtherFocusReason);
    // A new text size changes the header's height: the table stays as tall as all its rows.
    fit_rows(table_);
}

// Real buttons for thousands of rows would cost seconds at every load and search: the rows in
// sight and two beyond each edge have theirs, so Tab onto one past the edge scrolls it in and
// places more.
void MongoUsersTab::place_visible_buttons() {
    // Example: with the view's top at table y 360 and 300 pixels high, top is 360 - 72 = 288 and
    // bottom 659 + 72 = 731. At 36 pixels a row that gives rows 8 to 20, where 10 to 18 are in
    // sight.
    if (buttons_.empty()) return;
    QWidget* port = table_->viewport();
    const QRect seen = scroll_->viewport()->rect();
    const int beyond = 2 * kRowHeight;
    const int top = port->mapFrom(scroll_->viewport(), seen.topLeft()).y() - beyond;
    const int bottom = port->mapFrom(scroll_->viewport(), seen.bottomLeft()).y() + beyond;
    const int last_row = static_cast<int>(buttons_.size()) - 1;
    const int first = top < 0 ? 0 : table_->rowAt(top);
    int last = table_->rowAt(bottom);
    // rowAt() gives -1 below the last row, as when the list ends inside the view.
    if (last < 0) last = last_row;
    // The table lies wholly above the view (first) or below it (bottom). Without the second check,
    // a negative bottom would have become the last row above, and every row would get buttons.
    if (first < 0 || bottom < 0) return;
    drop_far_buttons(first, last);
    bool placed = false;
    for (int row = first; row <= last; ++row) {
        if (buttons_[static_cast<std::size_t>(row)][0]) continue;
        place_row_buttons(row);
        placed = true;
    }
    // With nothing new the focus chain is still in order, so plain scrolling skips the relinking.
    if (!placed) return;
    // A cell made later joins the end of the focus chain: Tab goes through the rows in order.
    // The rows placed before take the read-only level the new ones were made at.
    const bool read_only = this->read_only();
    QWidget* previous = table_;
    for (const auto& row : buttons_) {
        if (!row[0]) continue;
        for (kit::Button* button : row) {
            button->setEnabled(!read_only);
            QWidget::setTabOrder(previous, button);
            previous = button;
        }
    }
}

// Scrolling through thousands of rows would otherwise leave every row's buttons alive: those
// more than a screen away go, but for the focused row and its neighbours, which Tab goes to next.
void MongoUsersTab::drop_far_buttons(int first, int last) {
    // For rows 8 to 20 the span is 13, so rows up to 33 keep their buttons and row 34 loses them.
    // The slack saves remaking buttons at each small scroll back and forth.
    const int span = last - first + 1;
    const int focused = focused_button().first;
    for (std::size_t row = 0; row < buttons_.size(); ++row) {
        const int at = static_cast<int>(row);
        if (!buttons_[row][0] || (at >= first - span && at <= last + span) ||
            (focused >= 0 && std::abs(at - focused) <= 1))
            continue;
        // Emptied along with the cell, which the view deletes once it is given no widget; an empty
        // first slot is what marks the row for placing when it comes back into view.
        buttons_[row] = {};
        table_->setIndexWidget(model_->index(at, MongoUsersModel::kActions), nullptr);
    }
}

// The window's focus, kept while another window is active, as a row and a button of that row.
std::pair<int, std::size_t> MongoUsersTab::focused_button() const {
    const QWidget* focus = window()->focusWidget();
    if (!focus) return {-1, 0};
    for (std::size_t row = 0; row < buttons_.size(); ++row)
        for (std::size_t at = 0; at < buttons_[row].size(); ++at)
            if (buttons_[row][at] && buttons_[row][at] == focus) return {static_cast<int>(row), at};
    return {-1, 0};
}

// Makes the cell for a row, or replaces the one it has, and records its buttons. The click
// handlers keep the row number, which is good only until the next reset, when the cells go too.
void MongoUsersTab::place_row_buttons(int row) {
    const bool read_only = this->read_only();
    const QColor danger = kit::Theme::global().color("danger.background");
    QPointer<MongoUsersTab> self(this);
    // Created without a parent; setIndexWidget() at the end hands it to the table.
    auto* cell = new QWidget;
    auto* line = new QHBoxLayout(cell);
    line->setContentsMargins(0, 0, kit::rem_px(0.75), 0);
    line->setSpacing(kit::rem_px(0.25));
    line->addStretch(1);
    auto& placed = buttons_[static_cast<std::size_t>(row)];
    const admin::MongoUserInfo& user = model_->shown(row);
    for (std::size_t i = 0; i < std::size(kActionsInOrder); ++i) {
        const UserAction action = kActionsInOrder[i];
        auto* button = new kit::Button(kit::ButtonStyle::Ghost, QString(), cell);
        button->setObjectName(QStringLiteral("%1-%2").arg(id_of(action)).arg(row));
        button->set_compact(true);
        if (action == UserAction::Delete)
            button->setIcon(kit::icon(icon_of(action), danger));
        else
            button->set_icon_path(QString::fromLatin1(icon_of(action)));
        button->setFixedSize(kButton, kButton);
        button->setToolTip(kit::tr(tooltip_of(action)));
        button->setAccessibleName(kit::tr(name_of(action), {{"user", user.user}, {"db", user.db}}));
        button->setEnabled(!read_only);
        connect(button, &QPushButton::clicked, this, [self, row, action] {
            if (self) self->run_action(row, action);
        });
        line->addWidget(button);
        placed[i] = button;
    }
    // Replacing a cell deletes the one it had.
    table_->setIndexWidget(model_->index(row, MongoUsersModel::kActions), cell);
}

// Null also for a valid row that has no buttons at the moment because it is far from the view.
QPushButton* MongoUsersTab::row_button(int row, UserAction action) const {
    if (row < 0 || static_cast<std::size_t>(row) >= buttons_.size()) return nullptr;
    return buttons_[static_cast<std::size_t>(row)][static_cast<std::size_t>(action)];
}

void MongoUsersTab::reload() {
    remember_focus();
    // Noted before the repaint at the end disables the refresh button, since a disabled button
    // cannot keep the focus.
    refocus_refresh_ = window()->focusWidget() == refresh_;
    loading_ = true;
    load_.run(
        this,
        [driver = driver_]() -> std::expected<std::vector<admin::MongoUserInfo>, std::string> {
            auto client = mongo_client(driver);
            if (!client) return std::unexpected(client.error());
            auto users = admin::list_users(**client);
            if (!users) return std::unexpected(users.error().display());
            return std::move(*users);
        },
        [this](std::expected<std::vector<admin::MongoUserInfo>, std::string> result) {
            loading_ = false;
            if (result) {
                // Only a successful answer replaces the rows. After a failure the previous list
                // stays, with the error above it.
                model_->set_users(std::move(*result));
                error_.reset();
            } else {
                error_ = result.error();
            }
            repaint_tab();
            // Has to follow repaint_tab(), which enables the button again. If the focus has moved
            // to another control meanwhile, it stays there.
            if (std::exchange(refocus_refresh_, false) && focus_lost())
                refresh_->setFocus(Qt::OtherFocusReason);
            emit applied();
        });
    // Shows the loading state by disabling the refresh button until the answer arrives.
    repaint_tab();
}

void MongoUsersTab::notify(kit::ToastKind kind, const QString& text) {
    emit notified(kind, text);
    kit::push_notification(window(), kit::make_notification(kind, text));
}

// Asks again at the moment of the action, because a button's enabled state dates from the last
// repaint or placement. True means the user was warned and the caller must stop.
bool MongoUsersTab::refused(const char* text_key) {
    if (!read_only()) return false;
    notify(kit::ToastKind::Warning, kit::tr(text_key));
    return true;
}

void MongoUsersTab::run_action(int row, UserAction action) {
    // The row comes from a button's handler and is checked against the list as it is now.
    if (row < 0 || row >= model_->rowCount()) return;
    // A copy: a reload while a dialog is open does not change what the dialog edits.
    const admin::MongoUserInfo user = model_->shown(row);
    switch (action) {
        case UserAction::EditRoles:
            open_edit_roles(user);
            break;
        case UserAction::ChangePassword:
            open_change_password(user);
            break;
        case UserAction::Delete:
            delete_user(user);
            break;
    }
}

void MongoUsersTab::open_create_user() {
    if (refused("admin.mongo_users_tab.readonly_cannot_create_user")) return;
    open_create_user_dialog(this);
}

void MongoUsersTab::open_edit_roles(const admin::MongoUserInfo& user) {
    if (refused("admin.mongo_users_tab.readonly_cannot_modify_role")) return;
    open_edit_roles_dialog(this, user);
}

void MongoUsersTab::open_change_password(const admin::MongoUserInfo& user) {
    if (refused("admin.mongo_users_tab.readonly_cannot_modify_password")) return;
    open_change_password_dialog(this, user);
}

void MongoUsersTab::delete_user(const admin::MongoUserInfo& user) {
    if (refused("admin.mongo_users_tab.readonly_cannot_delete_user")) return;
    QPointer<MongoUsersTab> self(this);
    // The confirmation takes the focus from the row's button: it is given back after the reload.
    const auto drop = [self, driver = driver_, name = user.user, db = user.db,
                       focused = focused_button()](QWidget*) {
        if (!self) return true;
        kit::run_in_background(
            self.data(),
            [driver, name, db]() -> std::expected<void, std::string> {
                return run_logged(driver, admin::drop_user_log_text(db, name),
                                  [&](const db::mongo::ClientPool& client) {
                                      return admin::drop_user(client, db, name);
                                  });
            },
            [self, name, focused](std::expected<void, std::string> outcome) {
                // The tab may have been closed while the command ran; the user is dropped all the
                // same, but there is nothing left to update.
                if (!self) return;
                // Told only once the server dropped the user, never at the confirmation.
                if (outcome) {
                    self->notify(kit::ToastKind::Success,
                                 kit::tr("admin.mongo_users_tab.deleted_user_notify",
                                         {{"u_name_notify", name}}));
                    // Stored before reload(), whose remember_focus() keeps it while the focus is
                    // lost. After deleting row 2 of five, the focus lands on the delete button of
                    // the new row 2, the former row 3.
                    if (self->focus_lost() && focused.first >= 0) self->refocus_ = focused;
                    self->reload();
                } else {
                    // The list is not reloaded, as the drop did not succeed. The message stays
                    // until a later load replaces or clears it.
                    self->error_ = outcome.error();
                    self->repaint_tab();
                }
            });
        return true;
    };
    danger_dialog::confirm(
        window(), kit::tr("admin.mongo_users_tab.confirm_delete_user", {{"u_name", user.user}}),
        kit::tr("admin.mongo_users_tab.delete_user"),
        kit::tr("admin.mongo_users_tab.delete_user_warning",
                {{"u_name", user.user}, {"u_db", user.db}}),
        drop);
}

// Brings the widgets in line with the tab's state; it asks nothing of the server, so it can run at
// every key typed in the search.
void MongoUsersTab::repaint_tab() {
    refresh_->setEnabled(!loading_);
    const bool read_only = this->read_only();
    new_user_->setEnabled(!read_only);
    // Can reset the model and so rebuild buttons_, which is why the loop over the buttons comes
    // after it.
    model_->set_search(kit::to_utf8(search_->text()));
    for (const auto& row : buttons_)
        for (kit::Button* button : row)
            if (button) button->setEnabled(!read_only);
    // Counts all loaded users, not just those the search leaves in view.
    count_->setText(kit::tr("admin.mongo_users_tab.total_users_count",
                            {{"p0", std::to_string(model_->users().size())}}));
    error_box_->setVisible(error_.has_value());
    if (error_) {
        error_box_->setText(QString::fromStdString(*error_));
        style_danger_box(error_box_, true);
    }
    table_->viewport()->update();
}

}  // namespace velmo::ui::content::mongo_admin
