/*
 * Builds the welcome page: a sidebar of views and tools beside a main area with a search, an
 * engine filter and a stack that shows a spinner, the connection list or a message. Search, filter
 * and view choice flow through `apply_filter` into the shown rows and then `refresh`, which asks
 * `page` what the stack must show. Changes of the connection list or theme end in `refresh` too.
 * Connecting, dialogs and file choice go through `WelcomeServices`, so they can be replaced. The
 * constructor must build both areas before it registers actions and sets texts, since those steps
 * use their widgets.
 */
#include "ui/welcome/welcome_view.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "connection_url/address_text.h"
#include "storage/connection_manager.h"
#include "storage/engine_options.h"
#include "ui/actions/action.h"
#include "ui/actions/catalogue.h"
#include "ui/app_menu/menu_bar.h"
#include "ui/app_state/app_state.h"
#include "ui/app_state/windows.h"
#include "ui/brand/engine_menu_rows.h"
#include "ui/kit/button.h"
#include "ui/kit/font_weight.h"
#include "ui/kit/icons.h"
#include "ui/kit/placeholder_width.h"
#include "ui/kit/sheet_state.h"
#include "ui/kit/sizes.h"
#include "ui/kit/spinner.h"
#include "ui/kit/text.h"
#include "ui/kit/text_color_sheet.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/kit/wrapped_label.h"
#include "ui/library/name_prompt/name_prompt.h"
#include "ui/shortcuts/shortcuts.h"
#include "ui/title_bar/fixed_title_bar.h"
#include "ui/title_bar/frameless.h"
#include "ui/ui_helpers/danger_menu_label.h"
#include "ui/welcome/list/connection_list_view.h"
#include "ui/welcome/list/shown_rows.h"
#include "ui/welcome/sample/sample_database.h"
#include "ui/welcome/sidebar/sidebar_items.h"
#include "ui/welcome/transfer_picker/transfer_window.h"

namespace velmo::ui::welcome {
namespace {

using connection_list::ListView;
namespace a = actions;

// The order here is the order of the filter's entries. The "all kinds" entry is added before them,
// so MySQL sits at index 1 and DuckDB at 12. `apply_filter` reads the kind from an entry's data
// and not from its index, so the list can be reordered freely.
constexpr storage::DbKind kAllKinds[] = {
    storage::DbKind::MySql,   storage::DbKind::MariaDb,     storage::DbKind::Postgres,
    storage::DbKind::Sqlite,  storage::DbKind::ClickHouse,  storage::DbKind::Redis,
    storage::DbKind::MongoDb, storage::DbKind::SqlServer,   storage::DbKind::Valkey,
    storage::DbKind::TiDb,    storage::DbKind::CockroachDb, storage::DbKind::DuckDb,
};

QColor muted_color() {
    return kit::Theme::global().color("muted.foreground");
}

// Works on a copy of the base font, so the family and other traits carry over and the widget's own
// font stays as it is. The size is in rem: with 16 px interface text, 0.875 gives 14 px.
QFont sized_font(const QFont& base, double size_rem, QFont::Weight weight) {
    QFont font = base;
    font.setPixelSize(kit::rem_px(size_rem));
    return kit::with_drawn_weight(font, weight);
}

// The kind filter draws its entries as engine rows. Its list of entries, which the engine rows
// need, is made when it first opens: the window shows only the closed box.
class KindFilter : public QComboBox {
  public:
    using QComboBox::QComboBox;

    void showPopup() override {
        // The flag lets the engine rows be attached once, and this must come before the base call
        // so that the first popup already opens with them.
        if (!engine_rows_) {
            engine_rows_ = true;
            brand::use_engine_menu_rows(this);
        }
        QComboBox::showPopup();
    }

  private:
    bool engine_rows_ = false;
};

}  // namespace

// The functions the running application uses. They look up the application state and the
// connection list when called, not when made, so the set can be created early; where those are
// missing, a function does nothing or works without them.
WelcomeServices default_welcome_services() {
    WelcomeServices services;
    services.connect = [](const std::string& id, QWidget*) {
        app_state::windows::open_connection(id, app_state::return_window());
    };
    services.connect_in_new_window = [](const std::string& id) {
        auto* state = app_state::AppState::global();
        app_state::connect_by_id(id, app_state::WindowRef{},
                                 state ? state->welcome_window() : nullptr);
    };
    services.cancel_connecting = [](const std::string& id) { app_state::cancel_opening(id); };
    services.is_connecting = [](const std::string& id) { return app_state::is_connecting(id); };
    services.open_connection_window = [](std::optional<storage::StoredConnectionConfig> record) {
        app_state::windows::open_connection_window(std::move(record));
    };
    services.confirm = [](QWidget* window, const QString& title, const QString& message,
                          const QString& confirm_label, std::function<void()> confirmed) {
        // Without an application state or a registered confirm view the question is not shown and
        // `confirmed` never runs, so the action that asked for it does not happen.
        auto* state = app_state::AppState::global();
        if (state && state->views().confirm) {
            state->views().confirm(window, title, message, confirm_label, std::move(confirmed));
        }
    };
    services.choose_file = [](QWidget* window, bool save,
                              const QString& suggested) -> std::optional<QString> {
        const QString filter = kit::tr("connection.welcome.connection_file_filter");
        QString path = save ? QFileDialog::getSaveFileName(window, QString(), suggested, filter)
                            : QFileDialog::getOpenFileName(window, QString(), QString(), filter);
        // A cancelled file dialog returns an empty path, which becomes no value here; callers then
        // stop without touching a file.
        if (path.isEmpty()) return std::nullopt;
        return path;
    };
    services.ask_name = [](QWidget* window, const QString& title, const QString& initial,
                           std::function<void(const std::string&)> named) {
        library_panel::open_name_prompt(
            title, initial,
            [named = std::move(named)](const std::string& name, QWidget*) { named(name); }, window);
    };
    services.connection_url = [](const storage::StoredConnectionConfig& record,
                                 bool with_password) -> std::optional<QString> {
        // The stored secret is read only when the caller asks for a URL with the password. When no
        // secret comes back, the password stays unset and the address is built without one.
        std::optional<std::string> password;
        if (with_password) {
            auto* list = connection_list::ConnectionList::of_app();
            if (list && list->manager()) {
                auto secret =
                    list->manager()->secret(record, storage::SecretKind::DatabasePassword);
                if (secret) password = *secret;
            }
        }
        return QString::fromStdString(connection_url::connection_address(record, password));
    };
    // `mode` travels as a plain number and is cast to `TransferMode` here. `open_transfer` is
    // given 0 for backup and 1 for restore, so the numbering of that enum has to agree with those
    // two values.
    services.open_transfer_picker = [](QWidget* window, int mode) {
        auto* list = connection_list::ConnectionList::of_app();
        auto* view = window ? window->findChild<WelcomeView*>() : nullptr;
        std::optional<std::string> selected;
        // The connection selected in the list is passed on as the one to preselect. A window
        // without a welcome view leaves it unset and the picker opens with no preference.
        if (view) selected = view->shown_rows().state().selected_id();
        if (list) {
            transfer_picker::open_transfer_window(static_cast<transfer_picker::TransferMode>(mode),
                                                  list->manager(), list->records(), selected);
        }
    };
    return services;
}

WelcomeView::WelcomeView(connection_list::ConnectionList* list, WelcomeServices services,
                         QWidget* parent)
    : QWidget(parent), list_(list), services_(std::move(services)) {
    setObjectName(QStringLiteral("welcome-view"));
    shortcuts::set_key_context(this, "Welcome");
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // The drawn title bar across the whole window holds the application menu, as every window's
    // does, and the close button.
    auto* menu = new app_menu::AppMenuBar;
    title_bar_ = title_bar::render_title_bar(
        title_bar::FixedTitleBar(false, false).child(menu).background("sidebar.background"), this);
    title_bar_->setObjectName(QStringLiteral("welcome-title-bar"));
    root->addWidget(title_bar_);
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(build_sidebar());
    layout->addWidget(build_main(), 1);
    root->addLayout(layout, 1);

    // The page also works without a list: `page` then reports loading, and the methods that need
    // records check for null first.
    if (list_)
        connect(list_, &connection_list::ConnectionList::changed, this, &WelcomeView::refresh);
    if (auto* state = app_state::AppState::global()) {
        connect(state, &app_state::AppState::connecting_changed, this, [this] {
            // The list view is built when there are rows to show, so a connection can start
            // opening before it exists. There is nothing to redraw then, as the view asks for the
            // connecting state through its own check.
            if (list_view_) list_view_->connecting_changed();
        });
    }
    register_actions();
    // A theme change can alter both colours and the interface text size. Spacing is renewed before
    // the search is placed, because `place_search` measures with the margins and gaps set here.
    connect(&kit::Theme::global(), &kit::Theme::changed, this, [this] {
        apply_sidebar_look();
        apply_main_spacing();
        refresh();
        place_search();
    });
    if (kit::sheet_free())
        connect(&kit::SheetState::global(), &kit::SheetState::sheets_arrived, this,
                &WelcomeView::apply_sidebar_look);
    // Comes last because it fills the texts the widgets were created without and then calls
    // `refresh`, which reads the shown rows and both areas.
    retranslate();
}

// Runs while the sidebar is built, on each theme change and, in sheet-free mode, when the sheets
// arrive. It sets everything anew from the current theme, so it may be called any number of times.
void WelcomeView::apply_sidebar_look() {
    const auto& theme = kit::Theme::global();
    const QString background = kit::css_color(theme.color("sidebar.background"));
    const QString border = kit::css_color(theme.color("border"));
    kit::set_face_sheet(
        sidebar_,
        QStringLiteral("#welcome-sidebar { background: %1; border-right: 1px solid %2; }")
            .arg(background, border),
        theme.color("sidebar.background"), Qt::RightEdge, theme.color("border"));
    // Sized from the interface text, again after each change of it.
    sidebar_->setFixedWidth(kit::rem_px(12.5));
    // All distances follow the interface text: with 16 px text the margins are 8 px at the sides
    // and 12 px above and below, and the spacing is 2 px. The gap between the two sections does
    // not exist yet on the first call, hence the null check.
    if (auto* column = sidebar_->layout()) {
        column->setContentsMargins(kit::rem_px(0.5), kit::rem_px(0.75), kit::rem_px(0.5),
                                   kit::rem_px(0.75));
        column->setSpacing(kit::rem_px(0.125));
        if (sidebar_gap_)
            sidebar_gap_->changeSize(0, kit::rem_px(0.75), QSizePolicy::Minimum,
                                     QSizePolicy::Fixed);
        // A layout does not notice that a spacer it holds has changed size; without this the old
        // gap would stay until something else caused a new layout.
        column->invalidate();
    }
}

// Maps a view to its sidebar entry. `refresh` uses the result without a null check, so a view
// added to its loop needs a case here too.
sidebar::NavItem* WelcomeView::nav_item(ListView view) const {
    switch (view) {
        case ListView::All:
            return all_item_;
        case ListView::Starred:
            return starred_item_;
        case ListView::Recent:
            return recent_item_;
    }
    return nullptr;
}

// Creates the entries without text; `retranslate` fills in the captions and labels, both at the
// end of construction and after a language change.
QWidget* WelcomeView::build_sidebar() {
    auto* side = new QWidget(this);
    sidebar_ = side;
    side->setObjectName(QStringLiteral("welcome-sidebar"));
    side->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(side);
    // Needs `sidebar_` and its column layout to exist already, since it styles the one and sets
    // the margins of the other. Called any earlier, the first layout would keep the default
    // margins.
    apply_sidebar_look();
    workspace_caption_ = sidebar::section_label(QString(), side);
    column->addWidget(workspace_caption_);
    all_item_ = new sidebar::NavItem(QStringLiteral("welcome-view-all"), QString(),
                                     QStringLiteral("icons/database.svg"), side);
    starred_item_ = new sidebar::NavItem(QStringLiteral("welcome-view-starred"), QString(),
                                         QStringLiteral("brand/star-filled.svg"), side);
    recent_item_ = new sidebar::NavItem(QStringLiteral("welcome-view-recent"), QString(),
                                        QStringLiteral("icons/clock.svg"), side);
    for (auto [item, view] :
         {std::pair{all_item_, ListView::All}, std::pair{starred_item_, ListView::Starred},
          std::pair{recent_item_, ListView::Recent}}) {
        // Chosen before anything polishes the items: restyling a polished item costs a full
        // repolish.
        item->set_selected(view == view_);
        column->addWidget(item);
        connect(item, &QPushButton::clicked, this, [this, view] { set_view(view); });
    }
    // Kept as a member because `apply_sidebar_look` resizes it with the text. The layout owns it
    // once it is added. The height given here equals the one used there, so the first look is
    // already right.
    sidebar_gap_ = new QSpacerItem(0, kit::rem_px(0.75), QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addSpacerItem(sidebar_gap_);
    tools_caption_ = sidebar::section_label(QString(), side);
    column->addWidget(tools_caption_);
    import_export_item_ = sidebar::action_item(QStringLiteral("welcome-import-export"), QString(),
                                               QStringLiteral("icons/arrow-up-down.svg"), side);
    backup_item_ = sidebar::action_item(QStringLiteral("welcome-backup"), QString(),
                                        QStringLiteral("icons/database-backup.svg"), side);
    restore_item_ = sidebar::action_item(QStringLiteral("welcome-restore"), QString(),
                                         QStringLiteral("icons/archive-restore.svg"), side);
    sample_item_ = sidebar::action_item(QStringLiteral("welcome-sample"), QString(),
                                        QStringLiteral("icons/table.svg"), side);
    for (auto* item : {import_export_item_, backup_item_, restore_item_, sample_item_})
        column->addWidget(item);
    column->addStretch();
    connect(import_export_item_, &QPushButton::clicked, this, [this] {
        // The menu lives on the stack and is filled anew for each click. That works because
        // `show_menu_at` returns only after the menu has closed. The point is the entry's lower
        // left corner, so the menu drops down from it.
        QMenu menu(this);
        fill_import_export_menu(menu);
        show_menu_at(menu,
                     import_export_item_->mapToGlobal(QPoint(0, import_export_item_->height())));
    });
    connect(backup_item_, &QPushButton::clicked, this, [this] { open_transfer(0); });
    connect(restore_item_, &QPushButton::clicked, this, [this] { open_transfer(1); });
    connect(sample_item_, &QPushButton::clicked, this, &WelcomeView::open_sample_database);
    return side;
}

// Sized from the interface text, again after each change of it.
void WelcomeView::apply_main_spacing() {
    // Expects the column layout and `header_` to be set, which is why `build_main` calls it only
    // after making both.
    auto* column = main_area_->layout();
    column->setContentsMargins(kit::rem_px(1), kit::rem_px(0.75), kit::rem_px(1), kit::rem_px(0.5));
    column->setSpacing(kit::rem_px(0.5));
    header_->setSpacing(kit::rem_px(0.5));
}

// Creates the search row, the status line and the stack of pages. Only the loading page is put
// into the stack here; the list and the message page join it when `refresh` first needs them.
QWidget* WelcomeView::build_main() {
    main_area_ = new QWidget(this);
    main_area_->setObjectName(QStringLiteral("welcome-main"));
    auto* column = new QVBoxLayout(main_area_);
    auto* header = new QHBoxLayout;
    header_ = header;
    apply_main_spacing();
    search_ = new QLineEdit(main_area_);
    search_->setObjectName(QStringLiteral("welcome-search"));
    shortcuts::set_key_context(search_, "WelcomeSearch");
    header->addWidget(search_, 1);
    kind_filter_ = new KindFilter(main_area_);
    kind_filter_->setObjectName(QStringLiteral("welcome-kind-filter"));
    // The first entry carries an invalid value, which `apply_filter` reads as no restriction on
    // the kind. Its text comes from `retranslate`, which addresses it by index 0, so it must stay
    // the first entry.
    kind_filter_->addItem(QString(), QVariant());
    for (auto kind : kAllKinds) {
        kind_filter_->addItem(
            QString::fromStdString(std::string(storage::engine_display_name(kind))),
            QVariant(static_cast<int>(kind)));
    }
    header->addWidget(kind_filter_);
    new_connection_ = new kit::Button(kit::ButtonStyle::Primary, QString(), main_area_);
    new_connection_->setObjectName(QStringLiteral("welcome-new-connection"));
    new_connection_->set_icon_path(QStringLiteral("icons/plus.svg"));
    header->addWidget(new_connection_);
    column->addLayout(header);

    status_ = new QLabel(main_area_);
    status_->setObjectName(QStringLiteral("welcome-status"));
    status_->hide();
    column->addWidget(status_);

    body_ = new QStackedWidget(main_area_);
    // While the list loads: the kit's turning spinner, centred.
    loading_ = new QWidget(body_);
    loading_->setObjectName(QStringLiteral("welcome-loading"));
    auto* loading_column = new QVBoxLayout(loading_);
    loading_column->addWidget(new kit::Spinner(kit::Spinner::large_size(), loading_), 0,
                              Qt::AlignCenter);
    // The first page added gets index 0, and `refresh` selects the spinner by that index. Another
    // page added before it would be shown in its place while the list loads.
    body_->addWidget(loading_);
    // Has to exist before the search and filter signals are connected below, because
    // `apply_filter` hands its result to it.
    rows_ = new list::ShownRows(list_, this);
    column->addWidget(body_, 1);

    // The search and the filter take a new text size after the theme's change is announced.
    for (QWidget* watched :
         {main_area_, static_cast<QWidget*>(search_), static_cast<QWidget*>(kind_filter_)})
        watched->installEventFilter(this);
    // Connected only after the filter has been filled: adding the first entry to an empty combo
    // box changes its current index, which would otherwise run `apply_filter` in the middle of
    // construction.
    connect(search_, &QLineEdit::textChanged, this, &WelcomeView::apply_filter);
    connect(kind_filter_, &QComboBox::currentIndexChanged, this, &WelcomeView::apply_filter);
    connect(new_connection_, &QPushButton::clicked, this, [this] {
        if (services_.open_connection_window) services_.open_connection_window(std::nullopt);
    });
    return main_area_;
}

// Asking for the view builds it if needed, so the result is not null even while another page is
// showing.
list::ConnectionListView* WelcomeView::list_view() {
    return &built_list_view();
}

// Creates the list view on the first call and returns the same one afterwards. The view reports
// what the user wants by signals carrying an id or a group name, and the handlers here turn them
// into services, menus or list changes.
list::ConnectionListView& WelcomeView::built_list_view() {
    if (list_view_) return *list_view_;
    list_view_ = new list::ConnectionListView(*rows_, body_);
    list_view_->set_drop_area(main_area_);
    // The view asks this for a connection's state instead of keeping its own copy. With no such
    // service set, no connection counts as being opened.
    list_view_->set_connecting_check([this](const std::string& id) {
        return services_.is_connecting && services_.is_connecting(id);
    });
    body_->addWidget(list_view_);
    connect(list_view_, &list::ConnectionListView::connect_requested, this,
            [this](const std::string& id) {
                if (services_.connect) services_.connect(id, window());
            });
    connect(list_view_, &list::ConnectionListView::cancel_requested, this,
            [this](const std::string& id) {
                if (services_.cancel_connecting) services_.cancel_connecting(id);
            });
    connect(list_view_, &list::ConnectionListView::edit_requested, this,
            [this](const std::string& id) {
                // The signal carries only an id, so the record is looked up at the moment of
                // editing and the form gets its current values. An id no longer in the list opens
                // nothing.
                auto record = list_ ? list_->find(id) : std::nullopt;
                if (record && services_.open_connection_window)
                    services_.open_connection_window(std::move(record));
            });
    connect(list_view_, &list::ConnectionListView::connection_menu_requested, this,
            [this](const std::string& id, const QPoint& pos) {
                QMenu menu(this);
                fill_connection_menu(menu, id);
                show_menu_at(menu, pos);
            });
    connect(list_view_, &list::ConnectionListView::group_menu_requested, this,
            [this](const std::string& name, const QPoint& pos) {
                QMenu menu(this);
                fill_group_menu(menu, name);
                show_menu_at(menu, pos);
            });
    connect(list_view_, &list::ConnectionListView::move_requested, this,
            &WelcomeView::move_connection);
    return *list_view_;
}

// One page serves the empty, no-match, no-starred, no-recent and load-failed states; `refresh`
// swaps its icon, title and visible parts. It is built the first time one of them occurs, and
// further calls return at once.
void WelcomeView::build_empty_page() {
    if (empty_page_) return;
    auto* page = new QWidget(body_);
    page->setObjectName(QStringLiteral("welcome-empty"));
    auto* column = new QVBoxLayout(page);
    column->addStretch();
    empty_icon_ = new QLabel(page);
    empty_icon_->setAlignment(Qt::AlignCenter);
    column->addWidget(empty_icon_);
    empty_title_ = new kit::WrappedLabel(page);
    empty_title_->setObjectName(QStringLiteral("welcome-empty-title"));
    empty_title_->setAlignment(Qt::AlignCenter);
    column->addWidget(empty_title_);
    empty_hint_ = new kit::WrappedLabel(page);
    empty_hint_->setObjectName(QStringLiteral("welcome-empty-hint"));
    empty_hint_->setAlignment(Qt::AlignCenter);
    column->addWidget(empty_hint_);
    empty_buttons_ = new QWidget(page);
    auto* buttons = new QHBoxLayout(empty_buttons_);
    // No side margins: at 20 px text the two buttons need the page's whole width.
    const QMargins margins = buttons->contentsMargins();
    buttons->setContentsMargins(0, margins.top(), 0, margins.bottom());
    buttons->addStretch();
    empty_new_ = new kit::Button(kit::ButtonStyle::Primary, QString(), empty_buttons_);
    empty_new_->setObjectName(QStringLiteral("welcome-empty-new"));
    empty_new_->set_icon_path(QStringLiteral("icons/plus.svg"));
    empty_sample_ = new kit::Button(kit::ButtonStyle::Secondary, QString(), empty_buttons_);
    empty_sample_->setObjectName(QStringLiteral("welcome-empty-sample"));
    empty_sample_->set_icon_path(QStringLiteral("icons/database.svg"));
    buttons->addWidget(empty_new_);
    buttons->addWidget(empty_sample_);
    buttons->addStretch();
    column->addWidget(empty_buttons_);
    column->addStretch();
    connect(empty_new_, &QPushButton::clicked, this, [this] {
        if (services_.open_connection_window) services_.open_connection_window(std::nullopt);
    });
    connect(empty_sample_, &QPushButton::clicked, this, &WelcomeView::open_sample_database);
    // `retranslate` skips these buttons while the page does not exist, so a page built later has
    // to take its texts in the current language itself.
    empty_new_->setText(kit::tr("connection.list.new_connection"));
    empty_sample_->setText(kit::tr("connection.list.open_sample_database"));
    body_->addWidget(page);
    empty_page_ = page;
}

// Sets the fixed texts. The widths of the filter and the button depend on their words, so the
// search is placed again afterwards. The final `refresh` renews the texts that depend on state,
// such as the status line and the message page.
void WelcomeView::retranslate() {
    workspace_caption_->setText(kit::tr("connection.welcome.workspace"));
    tools_caption_->setText(kit::tr("connection.welcome.tools"));
    all_item_->set_label(kit::tr("connection.welcome.all_connections"));
    starred_item_->set_label(kit::tr("connection.welcome.starred"));
    recent_item_->set_label(kit::tr("connection.welcome.recent"));
    import_export_item_->set_label(kit::tr("connection.welcome.import_export_action"));
    backup_item_->set_label(kit::tr("connection.welcome.backup_database_welcome_action"));
    restore_item_->set_label(kit::tr("connection.welcome.restore_database_welcome_action"));
    sample_item_->set_label(kit::tr("connection.welcome.sample_database"));
    search_->setPlaceholderText(kit::tr("connection.welcome.find_connections_placeholder"));
    // Changes only the text of the first entry, so the chosen kind and the filter built from it
    // stay as they are.
    kind_filter_->setItemText(0, kit::tr("connection.welcome.all_kinds"));
    new_connection_->setText(kit::tr("connection.welcome.new_connection"));
    place_search();
    if (empty_page_) {
        empty_new_->setText(kit::tr("connection.list.new_connection"));
        empty_sample_->setText(kit::tr("connection.list.open_sample_database"));
    }
    refresh();
}

// Uses the first paint as the sign that the window is showing, and `painted_` keeps the work to
// that one time. The timer has the search field as its context, so it does not fire if the field
// is destroyed first.
bool WelcomeView::event(QEvent* event) {
    if (event->type() == QEvent::Paint && !painted_) {
        painted_ = true;
        // The clear button's icon loads every image plugin: that waits until the window shows.
        QTimer::singleShot(0, search_, [search = search_] { search->setClearButtonEnabled(true); });
    }
    return QWidget::event(event);
}

// Placing the search depends on the width of the main area and on the fonts of the watched
// widgets. A resize therefore counts only for the main area, a font change for any of the three.
// The event is only observed and goes on to the base class.
bool WelcomeView::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == main_area_ && event->type() == QEvent::Resize) ||
        event->type() == QEvent::FontChange)
        place_search();
    return QWidget::eventFilter(watched, event);
}

// Moves the search between the header row and a row of its own above it, depending on whether its
// placeholder still fits beside the filter and the button. It may be called often, as it changes
// the layouts only when the answer changes.
void WelcomeView::place_search() {
    auto* column = qobject_cast<QVBoxLayout*>(main_area_->layout());
    if (!column || !header_) return;
    const QMargins margins = column->contentsMargins();
    const int room = main_area_->width() - margins.left() - margins.right();
    // The two gaps are those between the three widgets of the header. With a filter of 130 px, a
    // button of 150 px and a spacing of 8 px this is 296 px. A placeholder of 220 px then needs
    // 516 px: in a room of 508 px the search gets its own row, in 568 px it stays in the header.
    const int beside = kind_filter_->sizeHint().width() + new_connection_->sizeHint().width() +
                       2 * header_->spacing();
    const bool own_row = kit::placeholder_width(*search_) + beside > room;
    const bool in_header = header_->indexOf(search_) >= 0;
    // True when the search is already where it belongs: on its own row and absent from the header,
    // or the reverse. Returning here avoids a new layout on every resize step.
    if (own_row == !in_header) return;
    if (own_row) {
        header_->removeWidget(search_);
        // The stretch takes the place of the search, which had filled the free width, and so keeps
        // the filter and the button at the right edge.
        header_->insertStretch(0, 1);
        column->insertWidget(0, search_);
    } else {
        column->removeWidget(search_);
        // Item 0 is the stretch inserted when the search left. `takeAt` hands over its ownership,
        // so it has to be deleted here; left in, it would share the free width with the search.
        delete header_->takeAt(0);
        header_->insertWidget(0, search_, 1);
    }
}

void WelcomeView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(event);
}

// The new view takes effect through the filter, and the `refresh` at the end of `apply_filter`
// marks the matching sidebar entry.
void WelcomeView::set_view(ListView view) {
    view_ = view;
    apply_filter();
}

// Builds the whole filter afresh from the search text, the sidebar view and the kind box, so
// nothing of an earlier filter lingers. The rows are updated first because `refresh` chooses the
// page by whether any are left.
void WelcomeView::apply_filter() {
    connection_list::ConnectionListFilter filter;
    filter.search_text = search_->text().toStdString();
    filter.view = view_;
    const QVariant kind = kind_filter_->currentData();
    if (kind.isValid()) filter.kind = static_cast<storage::DbKind>(kind.toInt());
    rows_->set_filter(std::move(filter));
    refresh();
}

// Decides what the stack shows, and the order of the checks is the rule. Loading comes first,
// since an unread list has no meaningful rows. Rows that exist are shown even if there was a load
// error. After that the error outranks the search and the view as the reason for showing nothing.
WelcomeView::Page WelcomeView::page() const {
    if (!list_ || list_->loading()) return Page::Loading;
    if (!rows_->state().rows().empty()) return Page::List;
    // Nothing read is not nothing stored: an empty list would hide the connections on disk.
    if (list_->load_error()) return Page::LoadFailed;
    // The text is judged by its search key and not as typed, so input that reduces to an empty key
    // does not count as a search.
    if (!connection_list::search_key(search_->text().toStdString()).empty()) return Page::NoMatch;
    switch (view_) {
        case ListView::All:
            return Page::Empty;
        case ListView::Starred:
            return Page::NoStarred;
        case ListView::Recent:
            return Page::NoRecent;
    }
    return Page::Empty;
}

QString WelcomeView::empty_text() const {
    return empty_title_ ? empty_title_->text() : QString();
}

// Brings the counts, the selection marks, the status line and the page in line with the current
// state. It reads everything anew and can be called after any change, but only once both areas are
// built.
void WelcomeView::refresh() {
    std::size_t starred = 0;
    if (list_) {
        // Counted over all records and not over the shown rows, so typing a search does not change
        // the numbers in the sidebar.
        for (const auto& record : list_->records()) starred += record.starred ? 1 : 0;
        all_item_->set_count(list_->records().size());
    }
    starred_item_->set_count(starred);
    for (auto view : {ListView::All, ListView::Starred, ListView::Recent})
        nav_item(view)->set_selected(view == view_);

    const std::size_t unreadable = list_ ? list_->unreadable_count() : 0;
    status_->setVisible(unreadable > 0);
    if (unreadable > 0) {
        status_->setText(kit::tr("connection.welcome.status_unreadable", {{"count", unreadable}}));
        kit::set_text_color(status_, muted_color());
    }

    const Page current = page();
    // Must come before the switch below: each case other than loading and list writes into the
    // labels of this page, which do not exist until it is built.
    if (current != Page::Loading && current != Page::List) build_empty_page();
    if (empty_page_) {
        // The buttons and the hint belong to the `Empty` page alone; the other messages show just
        // the icon and title. The loading mark follows `sample_in_progress_`, so the button shows
        // that the sample database is being opened.
        empty_buttons_->setVisible(current == Page::Empty);
        empty_hint_->setVisible(current == Page::Empty);
        empty_sample_->set_loading(sample_in_progress_, QStringLiteral("icons/database.svg"));
    }
    const QColor icon_color = [] {
        QColor color = kit::Theme::global().color("muted.foreground");
        color.setAlphaF(0.3);
        return color;
    }();
    // Fills the message page and brings it to the front. Fonts and colours are set on each call
    // because the page does not listen to the theme itself; a theme change reaches it through
    // `refresh`.
    auto empty = [&](const char* icon, const QString& title) {
        empty_icon_->setPixmap(kit::icon_pixmap(icon, icon_color, 32));
        empty_title_->setText(title);
        const QFont title_font = sized_font(font(), 1, QFont::Medium);
        kit::set_text_color(empty_title_, muted_color(), &title_font);
        empty_hint_->setText(kit::tr("connection.list.welcome_empty_hint"));
        const QFont hint_font = sized_font(font(), 0.875, QFont::Normal);
        kit::set_text_color(empty_hint_, muted_color(), &hint_font);
        body_->setCurrentWidget(empty_page_);
    };
    switch (current) {
        case Page::Loading:
            body_->setCurrentIndex(0);
            break;
        case Page::List:
            body_->setCurrentWidget(&built_list_view());
            break;
        case Page::NoMatch:
            empty("icons/database.svg", kit::tr("connection.list.no_matching_connections"));
            break;
        case Page::Empty:
            empty("icons/database.svg", kit::tr("connection.list.no_connections_yet"));
            break;
        case Page::NoStarred:
            empty("icons/star.svg", kit::tr("connection.list.no_starred_connections"));
            break;
        case Page::NoRecent:
            empty("icons/clock.svg", kit::tr("connection.list.no_recent_connections"));
            break;
        case Page::LoadFailed:
            // `page` gives this result only when there is a list, so `list_` is not null here. The
            // message names the file and the error to tell a failed read from an empty list.
            empty("icons/database.svg", kit::tr("app_state.connections.load_failed",
                                                {{"path", list_->manager()->path().string()},
                                                 {"err", list_->load_error().value_or("")}}));
            break;
    }
}

void WelcomeView::register_actions() {
    a::on_action(this, std::string(a::welcome::NewConnection), [this](const a::Action&) {
        if (services_.open_connection_window) services_.open_connection_window(std::nullopt);
    });
    a::on_action(this, std::string(a::welcome::DeleteConnection),
                 [this](const a::Action&) { delete_selected_connection(); });
    a::on_action(this, std::string(a::welcome::FocusSearch), [this](const a::Action&) {
        search_->setFocus(Qt::ShortcutFocusReason);
        search_->selectAll();
    });
    a::on_action(this, std::string(a::welcome::MoveConnectionUp),
                 [this](const a::Action&) { move_selected_connection(-1); });
    a::on_action(this, std::string(a::welcome::MoveConnectionDown),
                 [this](const a::Action&) { move_selected_connection(1); });
    // Bound to the search field and not to the whole page, so the selection can be moved through
    // the list while the focus stays in the search. Return then connects through
    // `confirm_selection`.
    a::on_action(search_, std::string(a::welcome::SearchUp),
                 [this](const a::Action&) { built_list_view().select_previous(); });
    a::on_action(search_, std::string(a::welcome::SearchDown),
                 [this](const a::Action&) { built_list_view().select_next(); });
    a::on_action(this, std::string(a::workspace::BackupDatabase),
                 [this](const a::Action&) { open_transfer(0); });
    a::on_action(this, std::string(a::workspace::RestoreDatabase),
                 [this](const a::Action&) { open_transfer(1); });
    // Clearing the field emits its text change, so the full list comes back through `apply_filter`
    // without a further call.
    a::on_action(this, std::string(a::kit_ui::Cancel), [this](const a::Action&) {
        if (!search_->text().isEmpty()) search_->clear();
    });
    connect(search_, &QLineEdit::returnPressed, this,
            [this] { built_list_view().confirm_selection(); });
    // Ctrl+1 to Ctrl+9 open the first nine connections. Qt numbers the digit keys in sequence, so
    // `Key_0 + 3` is `Key_3`. The window context lets them work wherever the focus is in the
    // window.
    for (int n = 1; n <= 9; ++n) {
        auto* shortcut =
            new QShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_0 + n)), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, n] { open_nth_connection(n); });
    }
}

void WelcomeView::open_transfer(int mode) {
    if (services_.open_transfer_picker) services_.open_transfer_picker(window(), mode);
}

// `n` counts from 1, as on the keys. A number with no matching connection yields no id and nothing
// happens.
void WelcomeView::open_nth_connection(int n) {
    if (auto id = rows_->state().nth_connection(n); id && services_.connect)
        services_.connect(*id, window());
}

// Opens the sample database in the background of the page, with `sample_in_progress_` refusing a
// second start meanwhile. Each way out has to clear the flag and refresh, or the button would stay
// in its loading state and refuse later clicks: no manager, a start that fails, and the completion
// callback.
void WelcomeView::open_sample_database() {
    if (sample_in_progress_) return;
    sample_in_progress_ = true;
    refresh();
    auto* state = app_state::AppState::global();
    auto manager = list_ ? list_->manager() : nullptr;
    if (!manager) {
        sample_in_progress_ = false;
        refresh();
        return;
    }
    // The hooks and the completion callback may run after the page has closed, so they hold
    // guarded pointers that turn null and not a plain `this`.
    QPointer<WelcomeView> self(this);
    sample::SampleHooks hooks;
    hooks.add_if_missing = [list = QPointer<connection_list::ConnectionList>(list_)](
                               storage::StoredConnectionConfig record) {
        // A record already in the list under this id is left alone, so opening the sample again
        // does not overwrite what is stored for it.
        if (list && !list->contains(record.id)) list->upsert(std::move(record));
    };
    // Prefers the page's own service. If the page is gone or has none, the application state opens
    // the connection, so closing the welcome window does not stop it.
    hooks.connect = [self](const std::string& id, QWidget* origin) {
        if (self && self->services_.connect) {
            self->services_.connect(id, origin);
        } else if (app_state::AppState::global()) {
            app_state::connect_by_id(id, app_state::return_window(), origin);
        }
    };
    hooks.notify_failed = [](QWidget* origin, const QString& text) {
        kit::push_notification(origin, kit::make_notification(kit::ToastKind::Error, text));
    };
    (void)state;
    const bool started = sample::open_sample_database(manager, window(), std::move(hooks), [self] {
        if (!self) return;
        self->sample_in_progress_ = false;
        self->refresh();
    });
    if (!started) {
        sample_in_progress_ = false;
        refresh();
    }
}

void WelcomeView::move_connection(const std::string& id,
                                  const connection_list::DropTarget& target) {
    if (list_) list_->move_connection(id, target.group, target.anchor, window());
}

// `step` is -1 for up and 1 for down. It moves the connection through the same list call as a drop
// with the mouse, and does nothing without a selection or when `step_target` finds no place to go.
void WelcomeView::move_selected_connection(int step) {
    const auto& filter = rows_->filter();
    // The keys obey the same rule as dragging: under a filter that does not accept a drag, the
    // shown order is not one to rearrange.
    if (!list::accepts_drag(filter) || !list_) return;
    const auto id = rows_->state().selected_id();
    if (!id) return;
    if (auto target =
            connection_list::step_target(list_->records(), rows_->state().rows(), *id, step)) {
        list_->move_connection(*id, target->group, target->anchor, window());
        // Keep the moved connection selected at its new row.
        const auto& rows = rows_->state().rows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // The rows are searched by id because the old index no longer fits after the move.
            // Rows that are not connections give a null id and are passed over.
            if (const auto* row_id = connection_list::connection_id(rows[i]);
                row_id && *row_id == *id) {
                built_list_view().select_row(i);
                break;
            }
        }
    }
}

void WelcomeView::delete_selected_connection() {
    if (auto id = rows_->state().selected_id()) confirm_delete(*id);
}

// Looks up the record only to name it in the question. The answer may come later, so the callback
// carries the id and a guarded pointer, and deletes nothing if the page has closed by then.
void WelcomeView::confirm_delete(const std::string& id) {
    auto record = list_ ? list_->find(id) : std::nullopt;
    if (!record || !services_.confirm) return;
    QPointer<WelcomeView> self(this);
    services_.confirm(
        window(), kit::tr("connection.welcome.confirm_delete_connection", {{"name", record->name}}),
        kit::tr("connection.welcome.delete_connection_warning_desc_windows"),
        kit::tr("connection.welcome.delete"), [self, id] {
            if (self && self->list_) self->list_->delete_connection(id, self->window());
        });
}

// `exec` blocks until the menu closes, which is what lets the callers keep their menus on the
// stack.
void WelcomeView::show_menu_at(QMenu& menu, const QPoint& global_pos) {
    menu.exec(global_pos);
}

// Fills the menu for one connection. Labels and enabled states come from the record as it is now,
// while the entries carry only the id and act on the list as it is when chosen. An unknown id
// leaves the menu empty.
void WelcomeView::fill_connection_menu(QMenu& menu, const std::string& id) {
    auto record = list_ ? list_->find(id) : std::nullopt;
    if (!record) return;
    QPointer<WelcomeView> self(this);
    menu.setObjectName(QStringLiteral("welcome-connection-menu"));
    menu.addAction(kit::plain_label(kit::tr("connection.menu.connect")), this, [this, id] {
        if (services_.connect) services_.connect(id, window());
    });
    menu.addAction(kit::plain_label(kit::tr("connection.menu.open_new_window")), this, [this, id] {
        if (services_.connect_in_new_window) services_.connect_in_new_window(id);
    });
    menu.addAction(kit::plain_label(kit::tr("connection.menu.edit")), this, [this, id] {
        auto found = list_ ? list_->find(id) : std::nullopt;
        if (found && services_.open_connection_window)
            services_.open_connection_window(std::move(found));
    });
    menu.addAction(kit::plain_label(kit::tr("connection.menu.duplicate")), this,
                   [this, id] { list_->duplicate_connection(id, window()); });
    // A database file has no password to put in its URL.
    const bool file = storage::is_database_file_kind(record->kind);
    // The first pass adds the plain URL, the second the one with the password. A SQLite connection
    // therefore gets one entry and a PostgreSQL connection two.
    for (bool with_password : {false, true}) {
        if (with_password && file) continue;
        auto* copy = menu.addAction(kit::plain_label(kit::tr(
            with_password ? "connection.menu.copy_url_password" : "connection.menu.copy_url")));
        copy->setEnabled(static_cast<bool>(services_.connection_url));
        connect(copy, &QAction::triggered, this, [this, id, with_password] {
            auto found = list_ ? list_->find(id) : std::nullopt;
            if (!found || !services_.connection_url) return;
            // The success message appears only when there was a URL to copy; otherwise the
            // clipboard keeps what it had.
            if (auto url = services_.connection_url(*found, with_password)) {
                QApplication::clipboard()->setText(*url);
                kit::push_notification(
                    window(), kit::make_notification(kit::ToastKind::Success,
                                                     kit::tr("connection.welcome.url_copied")));
            }
        });
    }
    auto* groups = menu.addMenu(kit::plain_label(kit::tr("connection.menu.move_to_group")));
    groups
        ->addAction(kit::plain_label(kit::tr("connection.menu.ungrouped")), this,
                    [this, id] { list_->set_group(id, std::nullopt, window()); })
        ->setEnabled(record->group.has_value());
    for (const auto& name : list_->group_names()) {
        auto* entry = groups->addAction(kit::plain_label(QString::fromStdString(name)), this,
                                        [this, id, name] { list_->set_group(id, name, window()); });
        // The group the connection is already in cannot be chosen. An ungrouped connection has no
        // group, which differs from every name, so all the groups are enabled and "ungrouped" is
        // the disabled one.
        entry->setEnabled(record->group != name);
    }
    groups->addSeparator();
    groups->addAction(kit::plain_label(kit::tr("connection.menu.new_group")), this, [this, id] {
        if (!services_.ask_name) return;
        QPointer<WelcomeView> self(this);
        services_.ask_name(window(), kit::tr("connection.welcome.new_group_title"), QString(),
                           [self, id](const std::string& name) {
                               if (self) self->list_->set_group(id, name, self->window());
                           });
    });
    menu.addAction(kit::plain_label(kit::tr("connection.menu.export")), this,
                   [this, id] { export_connections(std::vector<std::string>{id}); });
    menu.addSeparator();
    connect(add_danger_action(&menu, kit::tr("connection.welcome.delete_connection_menu_item")),
            &QAction::triggered, this, [this, id] { confirm_delete(id); });
    // The label shows the star as it was when the menu was filled, and the entry itself toggles
    // whatever is set.
    menu.addAction(kit::plain_label(kit::tr(record->starred ? "connection.menu.remove_star"
                                                            : "connection.menu.add_star")),
                   this, [this, id] { list_->toggle_star(id, window()); });
}

void WelcomeView::fill_group_menu(QMenu& menu, const std::string& name) {
    menu.setObjectName(QStringLiteral("welcome-group-menu"));
    menu.addAction(kit::plain_label(kit::tr("connection.menu.rename_group")), this, [this, name] {
        if (!services_.ask_name) return;
        QPointer<WelcomeView> self(this);
        services_.ask_name(window(), kit::tr("connection.welcome.rename_group_title"),
                           QString::fromStdString(name), [self, name](const std::string& typed) {
                               if (self) self->list_->rename_group(name, typed, self->window());
                           });
    });
    // Dissolving is a rename to no name, in contrast to the entry above, which passes the typed
    // one.
    menu.addAction(kit::plain_label(kit::tr("connection.menu.dissolve_group")), this,
                   [this, name] { list_->rename_group(name, std::nullopt, window()); });
    menu.addAction(kit::plain_label(kit::tr("connection.menu.export_group")), this, [this, name] {
        std::vector<std::string> ids;
        // Members are gathered on the click and from all records, so connections hidden by a
        // search or filter are exported with their group.
        for (const auto& record : list_->records()) {
            if (record.group == name) ids.push_back(record.id);
        }
        export_connections(std::move(ids));
    });
}

void WelcomeView::fill_import_export_menu(QMenu& menu) {
    menu.setObjectName(QStringLiteral("welcome-import-export-menu"));
    menu.addAction(kit::plain_label(kit::tr("connection.welcome.import_connections")), this,
                   &WelcomeView::import_connections);
    menu.addAction(kit::plain_label(kit::tr("connection.welcome.export_all_connections")), this,
                   [this] { export_connections(std::nullopt); });
}

void WelcomeView::import_connections() {
    if (!services_.choose_file || !list_) return;
    if (auto path = services_.choose_file(window(), false, QString()))
        list_->import_connections(path->toStdString(), window());
}

// No value for `ids` means all connections, as the import and export menu asks for; a list names
// exactly those to write, such as the single id from a connection's menu. A cancelled file choice
// ends it without an export.
void WelcomeView::export_connections(std::optional<std::vector<std::string>> ids) {
    if (!services_.choose_file || !list_) return;
    if (auto path =
            services_.choose_file(window(), true, kit::tr("connection.welcome.export_file_name")))
        list_->export_connections(path->toStdString(), std::move(ids), window());
}

// Opens the sample database from any window. If the window holds a welcome page, that page does
// it, so its button shows the progress and its guard against a second start applies. Otherwise the
// same steps run on the application's list, with no completion callback since there is no page to
// update.
void open_sample_database_from(QWidget* window) {
    if (auto* view = window ? window->findChild<WelcomeView*>() : nullptr) {
        view->open_sample_database();
        return;
    }
    auto* list = connection_list::ConnectionList::of_app();
    if (!list || !list->manager()) return;
    sample::SampleHooks hooks;
    hooks.add_if_missing = [list = QPointer<connection_list::ConnectionList>(list)](
                               storage::StoredConnectionConfig record) {
        if (list && !list->contains(record.id)) list->upsert(std::move(record));
    };
    hooks.connect = [](const std::string& id, QWidget* origin) {
        app_state::connect_by_id(id, app_state::return_window(), origin);
    };
    hooks.notify_failed = [](QWidget* origin, const QString& text) {
        kit::push_notification(origin, kit::make_notification(kit::ToastKind::Error, text));
    };
    (void)sample::open_sample_database(list->manager(), window, std::move(hooks), {});
}

// Creates the page over the application's connection list with the default services. The window
// becomes its parent and so deletes it. Only a top-level window is made frameless; a page placed
// inside another widget leaves that one as it is.
QWidget* make_welcome_view(QWidget* window) {
    // The welcome window draws its own caption.
    if (window && window->isWindow()) title_bar::make_frameless(window);
    return new WelcomeView(connection_list::ConnectionList::of_app(), default_welcome_services(),
                           window);
}

}  // namespace velmo::ui::welcome
