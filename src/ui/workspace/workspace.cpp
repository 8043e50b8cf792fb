/*
 * Puts one connection's side column, tab area, console and details panel together and passes their
 * signals between them. Visibility, widths, the left page and the host inset are plain members;
 * setters and signal handlers change them and then call render(), which carries them into the
 * widgets and drops calls made while it runs. Construction goes children, layout, wiring,
 * handlers, first render, because later steps use what earlier ones made. Splitter sizes are set
 * only when split_id() differs from the id applied last, and clearing that id forces them anew. A
 * factory at the end chooses between this view and the Redis one.
 */
#include "ui/workspace/workspace.h"

#include <QApplication>
#include <QFocusEvent>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/actions/action.h"
#include "ui/app_menu/menu_bar.h"
#include "ui/app_state/app_state.h"
#include "ui/app_state/connection_list.h"
#include "ui/brand/tag_color.h"
#include "ui/connection_switcher/connection_card.h"
#include "ui/connection_switcher/switcher_panel.h"
#include "ui/connection_switcher/switcher_slot.h"
#include "ui/kit/background_task.h"
#include "ui/kit/panel_motion.h"
#include "ui/kit/segmented.h"
#include "ui/kit/tab_order.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/redis/redis_workspace.h"
#include "ui/workspace/title_row.h"

namespace velmo::ui::workspace {

namespace {

// Wraps `child` without margins and returns the outer box. The box is what goes into the splitter,
// so name, size limits and visibility are set on it and the motion wrapper inside is left alone.
QWidget* full_box_on(QWidget* box, QWidget* child, const char* name) {
    box->setObjectName(name);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    return box;
}

QWidget* full_box(QWidget* child, QWidget* parent, const char* name) {
    return full_box_on(new QWidget(parent), child, name);
}

// A box painted in one theme colour; repaints when the theme changes (palettes set on widgets
// do not survive the application's style sheet).
class Surface : public QWidget {
  public:
    // Only the key is kept and the colour is looked up on each paint, so a theme change needs no
    // more than a repaint.
    Surface(std::string key, QWidget* parent) : QWidget(parent), key_(std::move(key)) {
        connect(&kit::Theme::global(), &kit::Theme::changed, this, [this] { update(); });
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), kit::Theme::global().color(key_));
    }

  private:
    std::string key_;
};

}  // namespace

// `manager` and `connection_list` may be null: make_workspace_view() passes null for both when
// there is no app state, and the list is checked before it is read.
Workspace::Workspace(std::shared_ptr<storage::ConnectionManager> manager,
                     app_state::ConnectionList* connection_list, std::string connection_id,
                     QWidget* parent, const ChildViews& views)
    : QWidget(parent),
      connection_id_(std::move(connection_id)),
      manager_(std::move(manager)),
      connection_list_(connection_list) {
    setObjectName("workspace");
    focus_handle_ = this;
    // Holds the focus for the workspace's keys but is no Tab stop: nothing shows it.
    setFocusPolicy(Qt::ClickFocus);
    // Made before the first render(), which asks whether the switcher is open.
    switcher_ = new connection_switcher::SwitcherSlot(this, [this] { render(); });
    card_width_ = connection_switcher::make_card_width();
    build_children(views);
    build_layout();
    wire();
    register_handlers();
    connect(&kit::Theme::global(), &kit::Theme::changed, this, [this] {
        update();
        // After the panel has sized its own parts for the new text size.
        kit::post_to(this, [this] {
            fit_details_minimum();
            fit_sidebar_width(true);
        });
    });
    render();
    // With this reason focusInEvent() does not look for a Tab stop but hands the focus on to the
    // content.
    focus_handle_->setFocus(Qt::OtherFocusReason);
}

// At a large text size the narrowest panel grows to what its header holds whole.
void Workspace::fit_details_minimum() {
    // The header's need is raised to the fixed minimum and then capped, so the minimum never
    // passes the maximum. With limits of, say, 260 and 600, a need of 300 gives 300 and a need of
    // 700 gives 600.
    const int least = std::max(static_cast<int>(kDetailsMin), details_->minimum_width());
    details_box_->setMinimumWidth(std::min(least, static_cast<int>(kDetailsMax)));
}

// The side column opens wide enough for its page switcher to read each page's name whole; a
// user's drag still sets it narrower, within its range.
void Workspace::fit_sidebar_width(bool new_text_size) {
    // Stays 0 while there is no page switcher, which leaves the stored width in force.
    int fit = 0;
    if (left_tabs_) {
        const QMargins m = tabs_layout_->contentsMargins();
        // The margins around the strip count too, and the result stops at the widest the column
        // may become.
        fit = std::min(left_tabs_->whole_width() + m.left() + m.right(),
                       static_cast<int>(kSidebarMax));
    }
    // Taken before the fit changes, so that the widths before and after can be compared.
    const float was = shown_sidebar_width();
    sidebar_fit_ = fit;
    // A new text size puts the fit back in force after a drag had ended it; a mere rebuild of the
    // strip leaves the user's width alone.
    if (new_text_size) sidebar_fitted_ = true;
    if (shown_sidebar_width() == was) return;
    // The column takes the new width, and the title row with it.
    applied_split_id_.clear();
    // When render() itself called this function, the nested call returns at once; the outer run
    // goes on, finds the cleared id and sets the sizes.
    render();
}

// With a stored width of 240 and a fit of 275 the column shows 275 while `sidebar_fitted_` holds.
// After a drag to 220 the flag is off and 220 stands, though narrower than the fit.
float Workspace::shown_sidebar_width() const {
    return sidebar_fitted_ ? std::max(sidebar_width_, static_cast<float>(sidebar_fit_))
                           : sidebar_width_;
}

Workspace::~Workspace() = default;

// Each pane is chosen by itself: a factory left empty in `given` is replaced by the one from
// standin_views(), so a host can supply just some of them.
void Workspace::build_children(const ChildViews& given) {
    const ChildViews fallback = standin_views();
    // Returns a reference into `given` or `fallback`, so both must live until the factory has been
    // called; here they last for the whole function.
    const auto pick = [&](const auto& mine, const auto& standin) -> const auto& {
        return mine ? mine : standin;
    };
    const ChildContext context{manager_, connection_list_.data(), connection_id_, this};
    sidebar_ = pick(given.sidebar, fallback.sidebar)(context);
    content_ = pick(given.content, fallback.content)(context);
    // One factory makes both library panes and only the mode differs. The favourites alone are
    // told the current connection.
    favorites_ = pick(given.library, fallback.library)(context, LibraryMode::Favorites);
    history_ = pick(given.library, fallback.library)(context, LibraryMode::History);
    favorites_->set_current_connection(connection_id_);
    details_ = pick(given.details, fallback.details)(context);
    console_ = pick(given.console, fallback.console)(context);
    search_ = pick(given.search, fallback.search)(context);
    sidebar_->setObjectName("sidebar");
    content_->setObjectName("content");
    details_->setObjectName("details-panel");
    console_->setObjectName("sql-console");
    search_->setObjectName("global-search");
}

// The panes already exist with the workspace as the parent offered to them; placing them in the
// boxes here makes them children of those boxes.
void Workspace::build_layout() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    menu_bar_ = new app_menu::AppMenuBar(this);
    title_ = new TitleRow(
        search_, menu_bar_, focus_handle_,
        [this](const std::string& action) { actions::dispatch(action, focus_handle_); },
        [this](QWidget* anchor) {
            // A new menu each time, deleting itself on closing, since popup() returns at once and
            // no member keeps it. It opens at the button's lower left corner.
            auto* menu = more_menu(this);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
        },
        this);
    root->addWidget(title_);
    // New texts or a badge change what the row asks for: fold the menus by what it asks now.
    title_->on_asked_width_changed([this] {
        auto state = title_->state();
        const TitleFlags flags = title_flags();
        // Ends the circle: apply() can cause another layout request and bring control back here,
        // where equal flags then stop it.
        if (flags == state.flags) return;
        state.flags = flags;
        title_->apply(state);
    });

    split_ = new QSplitter(Qt::Horizontal, this);
    split_->setObjectName("workspace-split");
    // A drag stops at a pane's minimum instead of closing it; panes disappear through the
    // visibility flags, which render() turns into hidden boxes.
    split_->setChildrenCollapsible(false);
    split_->setHandleWidth(1);
    root->addWidget(split_, 1);

    // Has no parent yet; the motion wrapper and `side_box_` take it over below, once it is filled.
    side_column_ = new Surface("sidebar.background", nullptr);
    side_column_->setObjectName("side-column");
    auto* column = new QVBoxLayout(side_column_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The card has a box of its own so that hiding it also removes its margins.
    card_box_ = new QWidget(side_column_);
    auto* card_layout = new QVBoxLayout(card_box_);
    card_layout->setContentsMargins(8, 8, 8, 0);
    card_view_ = new connection_switcher::ConnectionCardView({}, card_box_);
    card_layout->addWidget(card_view_);
    column->addWidget(card_box_);
    auto* tabs_box = new QWidget(side_column_);
    tabs_layout_ = new QVBoxLayout(tabs_box);
    // fit_sidebar_width() reads these margins back when it works out the column's width.
    tabs_layout_->setContentsMargins(8, 8, 8, 8);
    // Made here, before the lists below it, so Tab reaches it where it shows.
    left_tabs_ = new kit::SegmentedStrip(tabs_box);
    left_tabs_->setObjectName("left-tabs");
    tabs_layout_->addWidget(left_tabs_);
    column->addWidget(tabs_box);
    side_stack_ = new QStackedWidget(side_column_);
    // The order of adding fixes the page numbers that `left_tab_` uses: 0 objects, 1 favourites, 2
    // history.
    side_stack_->addWidget(sidebar_);
    side_stack_->addWidget(favorites_);
    side_stack_->addWidget(history_);
    column->addWidget(side_stack_, 1);
    side_box_ = full_box(
        kit::motion::animated("ws-sidebar-appear", kit::motion::EnterFrom::Left, side_column_),
        split_, "side-box");
    // The same limits to which on_split_resized() clamps, so the stored width and the box agree.
    side_box_->setMinimumWidth(static_cast<int>(kSidebarMin));
    side_box_->setMaximumWidth(static_cast<int>(kSidebarMax));
    split_->addWidget(side_box_);

    console_split_ = new QSplitter(Qt::Vertical, split_);
    console_split_->setObjectName("workspace-console-split");
    console_split_->setChildrenCollapsible(false);
    console_split_->setHandleWidth(1);
    // The tab area takes what the side panels leave: wide tab content (three query panes) is
    // fitted into it rather than making the window wider than the screen.
    console_split_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    console_split_->addWidget(content_);
    console_box_ = full_box(
        kit::motion::animated("ws-console-appear", kit::motion::EnterFrom::Bottom, console_),
        console_split_, "console-box");
    console_box_->setMinimumHeight(static_cast<int>(kConsoleMin));
    console_box_->setMaximumHeight(static_cast<int>(kConsoleMax));
    console_split_->addWidget(console_box_);
    // Hidden explicitly so that the first render() with the console switched on sees it go from
    // hidden to shown and gives it its starting height.
    console_box_->hide();
    split_->addWidget(console_split_);
    // Index 1 is the middle column: the extra width of a larger window goes to it while the side
    // panels keep theirs.
    split_->setStretchFactor(1, 1);

    details_box_ = full_box_on(
        new Surface("background", split_),
        kit::motion::animated("ws-details-appear", kit::motion::EnterFrom::Right, details_),
        "details-box");
    fit_details_minimum();
    details_box_->setMaximumWidth(static_cast<int>(kDetailsMax));
    split_->addWidget(details_box_);

    connect(split_, &QSplitter::splitterMoved, this, [this] {
        std::vector<float> sizes;
        // sizes() also lists hidden panes, with a size of 0. They are left out, so with the side
        // column hidden 0, 700, 300 becomes 700, 300.
        const auto all = split_->sizes();
        for (int i = 0; i < split_->count(); ++i) {
            if (split_->widget(i)->isVisibleTo(split_)) sizes.push_back(static_cast<float>(all[i]));
        }
        on_split_resized(sizes);
    });
}

// Signals from one pane arrive here and become calls on another. The workspace is the receiver of
// every connection, so none outlives it.
void Workspace::wire() {
    connect(favorites_, &LibraryPane::insert_sql, this,
            [this](const QString& sql) { content_->insert_sql(sql); });
    connect(history_, &LibraryPane::insert_sql, this,
            [this](const QString& sql) { content_->insert_sql(sql); });
    connect(search_, &SearchPane::table_requested, this,
            [this](const QString& schema, const QString& table) {
                // The search result names no database, so the sidebar's current one is added, or
                // an empty name when none is set.
                spawn_object_task({ObjectRequestKind::OpenTableTab,
                                   sidebar_->current_database().value_or(""), kit::to_utf8(schema),
                                   kit::to_utf8(table)});
            });
    connect(sidebar_, &SidebarPane::object_requested, this,
            [this](const ObjectRequest& request) { spawn_object_task(request); });
    connect(sidebar_, &SidebarPane::sql_requested, this, [this](const QString& sql) {
        // An empty text asks for a blank query tab.
        if (sql.isEmpty())
            content_->new_query_tab();
        else
            content_->open_sql(sql);
    });
    connect(sidebar_, &SidebarPane::titled_sql_requested, this,
            [this](const QString& title, const QString& sql) {
                content_->open_titled_sql(title, sql);
            });
    connect(sidebar_, &SidebarPane::object_event, this, [this](const ObjectEvent& event) {
        content_->apply_object_event(event);
        // Only these two kinds drop the panel's table information; other events go to the tabs
        // alone.
        if (event.kind == ObjectEventKind::DataChanged ||
            event.kind == ObjectEventKind::DatabaseRestored)
            details_->invalidate_table_info();
    });
    // Called once by hand, as the list may have been filled before the connection below exists.
    sync_connection_names();
    if (connection_list_) {
        connect(connection_list_, &app_state::ConnectionList::changed, this,
                [this] { sync_connection_names(); });
    }
    connect(sidebar_, &SidebarPane::changed, this, [this] {
        // Content and search get the new profile and database before drawing, and listeners to
        // state_changed() are told last, when the workspace already matches.
        sync_from_sidebar();
        render();
        emit state_changed();
    });
    connect(details_, &DetailsPane::close_requested, this, [this] {
        if (!details_visible_) return;
        details_visible_ = false;
        render();
    });
    connect(content_, &ContentPane::refresh_objects, this,
            [this](const QString&, const QString& database) {
                sidebar_->load_database_objects(kit::to_utf8(database), true);
                sidebar_->reload_databases();
            });
    connect(content_, &ContentPane::table_structure_changed, this,
            [this](const QString& schema, const QString& table) {
                sidebar_->reload_table_columns(kit::to_utf8(schema), kit::to_utf8(table));
            });
    connect(content_, &ContentPane::changed, this, [this] { on_content_changed(); });
    sync_from_sidebar();
}

void Workspace::on_content_changed() {
    app_state::schedule_session_save();
    const auto state = content_->state();
    QWidget* source = content_->active_detail_source();
    const auto target = content_->active_table_target();
    // With no tab open the panel is given no source, whatever widget the content still reports.
    details_->set_source(state.tab_count > 0 ? source : nullptr);
    // A table of another connection is not looked up in this sidebar, where one of the same name
    // could be selected by mistake.
    if (target && target->connection_id == connection_id_) {
        sidebar_->select_object(target->schema, target->table);
    }
    render();
}

void Workspace::sync_from_sidebar() {
    // Holds at most the sidebar's own connection. Without a record the empty map is still passed
    // on.
    ProfileMap profiles;
    if (const auto record = sidebar_->record()) {
        profiles.emplace(record->id, ConnectionProfile{record->name, record->write_protection});
    }
    content_->set_profiles(profiles);
    search_->set_database(sidebar_->current_database());
}

void Workspace::sync_connection_names() {
    // Without a list the library panes keep the names they have.
    if (!connection_list_) return;
    std::map<std::string, std::string> names;
    for (const auto& record : connection_list_->records()) names.emplace(record.id, record.name);
    favorites_->set_connection_names(names);
    history_->set_connection_names(names);
}

void Workspace::focus_content() {
    content_->take_focus();
}

void Workspace::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Tab coming in from beside the workspace (the rail) starts at its first part, Shift+Tab at
    // its last.
    const bool next = event->reason() == Qt::TabFocusReason;
    if (next || event->reason() == Qt::BacktabFocusReason) {
        // Uses the same order as focusNextPrevChild(), so entering and moving inside agree. With
        // no stop to offer, the focus goes on to the content below.
        const std::vector<QWidget*> stops = reading_order();
        if (!stops.empty()) {
            kit::focus_as_tab(next ? stops.front() : stops.back(), next);
            return;
        }
    }
    // Focus that lands on the workspace itself goes on into the content view.
    QTimer::singleShot(0, this, [this] {
        // Checked one turn of the event loop later: a widget that took the focus in the meantime
        // keeps it.
        if (QApplication::focusWidget() == this) focus_content();
    });
}

// Tab goes title row, side column, tab area, console, details panel, as they are read, not in the
// order their widgets were made: a tab opened later sits in the tab area.
bool Workspace::focusNextPrevChild(bool next) {
    QWidget* from = QApplication::focusWidget();
    const std::vector<QWidget*> stops = reading_order();
    const auto at = std::find(stops.begin(), stops.end(), from);
    // Focus on a widget outside the list, or no focus at all, is left to Qt's own order.
    if (at == stops.end()) return QWidget::focusNextPrevChild(next);
    // Steps within the list. With stops A, B, C, Tab on B goes to C; Tab on C and Shift+Tab on A
    // fall through to the code below.
    if (next ? at + 1 != stops.end() : at != stops.begin()) {
        kit::focus_as_tab(next ? *(at + 1) : *(at - 1), next);
        return true;
    }
    // Past the last stop: on to what lies beside the workspace (the rail), else round to the
    // first. Qt's own order would go on to a widget made late inside the workspace.
    QWidget* beside = kit::next_stop_outside(this, from, next);
    // The list cannot be empty here, since `from` was found in it, so front() and back() are
    // valid.
    kit::focus_as_tab(beside ? beside : next ? stops.front() : stops.back(), next);
    return true;
}

std::vector<QWidget*> Workspace::reading_order() const {
    // Content and console are named separately, though both lie in one splitter, which puts the
    // console after the tabs.
    return kit::tab_stops_in_parts(this, {title_, side_box_, content_, console_box_, details_box_});
}

void Workspace::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kit::Theme::global().color("background"));
}

void Workspace::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange) return;
    // The left tabs are built with their texts: build them anew in the new language.
    left_tabs_built_ = false;
    // While the side column is hidden the rebuild waits until it is shown again.
    render();
}

void Workspace::set_host_inset(float inset) {
    if (host_inset_ == inset) return;
    host_inset_ = inset;
    render();
}

void Workspace::set_left_tab(std::uint8_t tab) {
    // The page switcher calls this too; the early return keeps choosing the current page from
    // rendering again.
    if (left_tab_ == tab) return;
    left_tab_ = tab;
    render();
}

// `details_visible_` is what was asked for and outlives the last tab: the panel goes, its title
// button stays pressed, and a new tab brings the panel back.
bool Workspace::details_drawn() const {
    // A tab that feeds no rows still gets the panel; it says there is nothing to show.
    return details_visible_ && content_->state().tab_count > 0;
}

std::string Workspace::split_id() const {
    // Takes the stored width, not the fitted one, so a changed fit alone does not alter the id;
    // fit_sidebar_width() clears the applied id for that reason.
    return workspace::split_id(sidebar_visible_, details_drawn(), sidebar_width_, details_width_);
}

TitleFlags Workspace::title_flags() const {
    // The width the host gives the workspace: the window's less the rail while one shows. The
    // window's own width would keep the menus open where they no longer fit.
    const float viewport = static_cast<float>(width());
    return workspace::title_flags(viewport, host_inset_, menu_bar_ != nullptr,
                                  title_ ? title_->menus_need() : 0);
}

QWidget* Workspace::title_row() const {
    return title_;
}

// Expects the sizes of the visible panes from left to right: the first is the side column only
// while that shows, the last the details panel only while that is drawn.
void Workspace::on_split_resized(const std::vector<float>& sizes) {
    if (sizes.empty()) return;
    if (sidebar_visible_) {
        sidebar_width_ = std::clamp(sizes.front(), kSidebarMin, kSidebarMax);
        // A drag of either handle ends the fit. The width stored just above is the one on screen,
        // so the column does not jump.
        sidebar_fitted_ = false;
    }
    if (details_drawn()) details_width_ = std::clamp(sizes.back(), kDetailsMin, kDetailsMax);
    render();
}

void Workspace::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The width decides how the title row folds, so a resize has to work out the flags again.
    render();
}

std::optional<storage::StoredConnectionConfig> Workspace::stored_record() const {
    // The sidebar's record wins over the list's. When neither exists the result is empty.
    if (auto record = sidebar_->record()) return record;
    if (connection_list_) return connection_list_->find(connection_id_);
    return std::nullopt;
}

app_state::SharedMongoDriverSource Workspace::mongo_driver_source() const {
    return app_state::mongo_driver_source_for(stored_record(), manager_);
}

std::uint8_t Workspace::rail_status() const {
    return sidebar_->connection_state();
}

void Workspace::render() {
    // Changes made below can lead back here through a resize or a callback. Such a call is
    // dropped, not queued, so each step must come after those whose results it reads.
    if (rendering_) return;
    rendering_ = true;
    const auto content = content_->state();
    const auto record = sidebar_->record();

    // First: the switcher's texts set the column's narrowest width, which the title row follows.
    if (sidebar_visible_ && (!left_tabs_built_ || left_tabs_applied_ != left_tab_)) {
        // The strip is built with its selected page, so a page change needs a rebuild just as a
        // language change does.
        left_tabs_->build<std::uint8_t>(
            "left-tabs",
            kit::segment_pairs<std::uint8_t>({{0, kit::tr("shell.workspace.objects")},
                                              {1, kit::tr("shell.workspace.favorites")},
                                              {2, kit::tr("shell.workspace.history")}}),
            left_tab_, [this](const std::uint8_t& tab) { set_left_tab(tab); }, false);
        left_tabs_built_ = true;
        left_tabs_applied_ = left_tab_;
        fit_sidebar_width(false);
    }

    TitleRowState title;
    title.inset = host_inset_;
    title.sidebar_width = sidebar_visible_ ? shown_sidebar_width() : 0;
    title.flags = title_flags();
    // Positions count from 0. With three entries, position 2 allows back only and position 0
    // forward only; an empty history allows neither, since 0 + 1 < 0 is false.
    title.can_go_back = content.history_length > 0 && content.history_position != 0;
    title.can_go_forward = content.history_position + 1 < content.history_length;
    title.sidebar_pressed = sidebar_visible_;
    title.console_pressed = console_visible_;
    title.details_pressed = details_visible_;
    title.has_badge = record.has_value();
    if (record) {
        // A record with any other protection level leaves both marks off.
        title.read_only = record->write_protection == storage::WriteProtection::ReadOnly;
        title.guarded = record->write_protection == storage::WriteProtection::Confirm;
        title.badge_color = brand::tag_color(record->color);
    }
    title_->apply(title);

    if (sidebar_visible_) {
        auto card = sidebar_->connection_card();
        card_box_->setVisible(card.has_value());
        if (card) {
            if (sidebar_->database_switcher_model()) {
                // The callback is handed to the card, so it holds a guarded pointer that turns
                // null once the workspace is gone.
                QPointer<Workspace> self(this);
                card = std::move(*card).with_switcher(switcher_->is_open(), switcher_->panel(),
                                                      card_width_, [self](bool open, QWidget*) {
                                                          if (self) self->toggle_switcher(open);
                                                      });
            }
            card_view_->apply(std::move(*card));
        }
        // Any number but 0 and 1 shows the history, which keeps the index within the stack's
        // pages.
        side_stack_->setCurrentIndex(left_tab_ == 0 ? 0 : left_tab_ == 1 ? 1 : 2);
    }
    side_box_->setVisible(sidebar_visible_);

    // Read before the box is shown, to tell an opening from a later render: the starting height is
    // set once per opening, and a height the user drags afterwards stays while the console is
    // open.
    const bool console_was_shown = console_box_->isVisibleTo(console_split_);
    console_box_->setVisible(console_visible_);
    if (console_visible_ && !console_was_shown) {
        // Before the first layout the height may be tiny, so at least 400 is assumed. QSplitter
        // shares out the difference by proportion when the numbers do not add up to its real size.
        const int total = std::max(console_split_->height(), 400);
        console_split_->setSizes(
            {total - static_cast<int>(kConsoleInitial), static_cast<int>(kConsoleInitial)});
    }

    const bool details = details_drawn();
    details_box_->setVisible(details);
    const auto id = split_id();
    // Passing over an equal id keeps ordinary renders, such as those after a tab change, from
    // touching the panes' widths.
    if (id != applied_split_id_) {
        applied_split_id_ = id;
        split_->setProperty("element_id", QString::fromStdString(id));
        // At 1200 wide with 240 and 300 at the sides, the middle gets 660. Where the sides leave
        // less than 100 the middle still asks for 100, and a hidden pane asks for 0.
        const int total = std::max(split_->width(), 800);
        const int side = sidebar_visible_ ? static_cast<int>(shown_sidebar_width()) : 0;
        const int right = details ? static_cast<int>(details_width_) : 0;
        split_->setSizes({side, std::max(total - side - right, 100), right});
    }
    update_conditional_handlers();
    // Released last, so the whole pass above runs under the guard.
    rendering_ = false;
}

// A Redis request gets its own view, any other kind the SQL workspace. Without a global app state
// the manager is passed as null, and so is the connection list.
QWidget* make_workspace_view(const app_state::WorkspaceRequest& request) {
    auto* state = app_state::AppState::global();
    if (request.kind == app_state::WorkspaceKind::Redis) {
        auto* view = new redis::workspace::RedisWorkspace(
            state ? state->connection_manager() : nullptr, request.connection_id, request.record,
            request.window);
        // The AI tag follows a level set from a list at once, as the SQL sidebar's does.
        if (state) {
            auto* list = &state->connection_list();
            // The list is the sender and the view the receiver, so the connection ends when either
            // goes and the two captured pointers are not used after that.
            QObject::connect(list, &app_state::ConnectionList::changed, view,
                             [view, list, id = request.connection_id] {
                                 // A connection no longer in the list leaves the view at the level
                                 // it had.
                                 if (const auto record = list->find(id))
                                     view->apply_ai_access(record->ai_access);
                             });
        }
        return view;
    }
    return new Workspace(state ? state->connection_manager() : nullptr,
                         state ? &state->connection_list() : nullptr, request.connection_id,
                         request.window);
}

}  // namespace velmo::ui::workspace
