/*
 * Builds the sidebar pane, a filter field, the object tree and a status bar with the New button,
 * and drives it from a SidebarModel. Clicks, menus and loads change the model, and
 * build_tree_items then turns it into the rows the tree shows. Server work runs in the background
 * on copies of the manager and the record; load results come back with the generation they started
 * under, and the model may refuse them. A full load leads to a chosen schema, whose objects are
 * read next, then the columns of its expanded tables. The workspace hears of it through requests,
 * object events and changed().
 */
#include "ui/sidebar/sidebar_view.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "db/sql/object_statements.h"
#include "lib/white_space.h"
#include "storage/driver_opening.h"
#include "storage/engine_options.h"
#include "ui/app_state/app_state.h"
#include "ui/app_state/connection_list.h"
#include "ui/brand/tag_color.h"
#include "ui/connection_status/status_bar.h"
#include "ui/danger_dialog/danger_dialog.h"
#include "ui/kit/background_task.h"
#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/kit/follow_font.h"
#include "ui/kit/icons.h"
#include "ui/kit/item_frame.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/library/name_prompt/name_prompt.h"
#include "ui/object_ops/dialect_of_kind.h"
#include "ui/object_ops/menu_view.h"
#include "ui/sidebar/engine_groups.h"
#include "ui/sidebar/object_tree_model.h"
#include "ui/sidebar/row_delegate.h"
#include "ui/sidebar/sidebar_jobs.h"
#include "ui/sidebar/sidebar_menus.h"
#include "ui/sidebar/sidebar_switcher.h"
#include "ui/sidebar/templates.h"

namespace velmo::ui::sidebar {
namespace {

using storage::DbKind;

using kit::q;

// The rows that offer a context menu of their own.
bool has_row_menu(const RowRef& ref) {
    // Decides only whether a right press marks the row. row_menu chooses and builds the menu by
    // its own switch, so a row type added to one has to be added to the other, or a row is marked
    // without a menu or opens one unmarked.
    switch (ref.type) {
        case RowRef::Type::Folder:
            return ref.folder != FolderKind::Dictionaries;
        case RowRef::Type::Table:
        case RowRef::Type::View:
        case RowRef::Type::Routine:
        case RowRef::Type::SchemaObject:
            return true;
        default:
            return false;
    }
}

}  // namespace

SidebarView::SidebarView(std::string connection_id,
                         std::shared_ptr<storage::ConnectionManager> manager, QWidget* parent)
    : SidebarPane(parent),
      manager_(std::move(manager)),
      model_(std::move(connection_id),
             ModelServices{[](const std::string& id) { return app_state::last_database(id); }}) {
    // The sign-in and the catalogue reads run while the widgets are built.
    start_full_load(model_.begin_full_load());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 0, 8, 0);
    column->setSpacing(6);
    filter_ = new QLineEdit(this);
    filter_->setObjectName("sidebar-filter");
    filter_->setClearButtonEnabled(true);
    // Kept as a callable because the placeholder has to be fitted again whenever its text changes;
    // apply_texts runs it at the end of construction and after a language change.
    fit_filter_placeholder_ = workspace::keep_filter_placeholder_whole(filter_);
    filter_->addAction(
        kit::icon("icons/filter.svg", kit::Theme::global().color("muted.foreground"), 14),
        QLineEdit::LeadingPosition);
    column->addWidget(filter_);
    // Filtering works on what the model already holds: the rows are rebuilt for each change of the
    // text, and nothing is read from the server.
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
        model_.set_filter(kit::to_utf8(text));
        build_tree_items();
    });

    tree_model_ = new ObjectTreeModel(this);
    tree_ = new QTreeView(this);
    tree_->setObjectName("sidebar-tree");
    tree_->setModel(tree_model_);
    tree_->setHeaderHidden(true);
    tree_->setUniformRowHeights(true);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    tree_->setFrameShape(QFrame::NoFrame);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setItemDelegate(new RowDelegate(tree_));
    // The rows are sized in rem; the tree keeps the first row's height for all until laid out
    // again.
    kit::follow_text_size(tree_, [tree = tree_] { tree->doItemsLayout(); });
    // The rows draw their own indent and chevrons; a table's rows are its siblings.
    tree_->setIndentation(0);
    tree_->setRootIsDecorated(false);
    // A double click on a table keeps its tab and leaves its columns as they are; folders still
    // open and close on it (below).
    tree_->setExpandsOnDoubleClick(false);
    tree_->viewport()->installEventFilter(this);
    // The application-wide filter lets a press in any other widget end the row highlight. A
    // viewport event therefore passes eventFilter twice, first for the application and then for
    // the viewport, unless the first call returns true. A chevron press returns true and so
    // toggles once; the other steps give the same result when repeated.
    qApp->installEventFilter(this);
    column->addWidget(tree_, 1);
    connect(tree_, &QTreeView::clicked, this,
            [this](const QModelIndex& index) { on_row_clicked(tree_model_->id_of(index)); });
    // The click before it opened the table as the preview; the second click keeps its tab.
    connect(tree_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        set_active_row(std::nullopt);
        // The rows may have changed since the first click, so the id is looked up again and an
        // unknown one is ignored.
        const auto it = model_.row_refs().find(tree_model_->id_of(index));
        if (it == model_.row_refs().end()) return;
        const auto type = it->second.type;
        if (type == RowRef::Type::Folder) {
            tree_->setExpanded(index, !tree_->isExpanded(index));
            return;
        }
        if (!model_.selected_schema) return;
        // A child table's second click is one more single click: its preview stays.
        if (type != RowRef::Type::Table && type != RowRef::Type::View) return;
        request_object(workspace::ObjectRequestKind::OpenTableTabPinned, *model_.selected_schema,
                       it->second.name);
    });
    // Enter on the current row does what a click on it does.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        // The widget context limits the shortcut to a focused tree, so Enter in the filter field
        // does not open a row.
        auto* enter = new QShortcut(QKeySequence(key), tree_, nullptr, nullptr, Qt::WidgetShortcut);
        connect(enter, &QShortcut::activated, this,
                [this] { on_row_clicked(tree_model_->id_of(tree_->currentIndex())); });
    }
    // Folders open and close in the tree and remember their state.
    auto on_toggle = [this](const QModelIndex& index, bool expanded) {
        // The tree model is told even during a rebuild, since it keeps the folder's open state for
        // drawing.
        tree_model_->set_folder_open(index, expanded);
        // build_tree_items expands rows itself and sets restoring_ meanwhile. Without this test
        // those signals would be stored as if the user had opened the folders.
        if (restoring_) return;
        const auto it = model_.row_refs().find(tree_model_->id_of(index));
        if (it != model_.row_refs().end() && it->second.type == RowRef::Type::Folder)
            model_.toggle_folder(it->second.folder, expanded);
    };
    connect(tree_, &QTreeView::expanded, this,
            [on_toggle](const QModelIndex& i) { on_toggle(i, true); });
    connect(tree_, &QTreeView::collapsed, this,
            [on_toggle](const QModelIndex& i) { on_toggle(i, false); });
    connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const auto index = tree_->indexAt(pos);
        // Empty space below the rows opens the database menu, which marks no row.
        if (!index.isValid()) set_active_row(std::nullopt);
        // An empty id, from a point below the rows, gives the database menu; a row that has no
        // menu gives null and nothing pops up.
        if (QMenu* menu = row_menu(tree_model_->id_of(index))) {
            // popup returns at once and the menu's parent is the view, so without this attribute
            // each opened menu would stay alive as long as the view does.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(tree_->viewport()->mapToGlobal(pos));
        }
    });

    new_button_ = new kit::Button(kit::ButtonStyle::Ghost, {}, this);
    new_button_->setObjectName("sidebar-add");
    new_button_->set_compact(true);
    new_button_->set_icon_path("icons/plus.svg");
    // Stays disabled until build_tree_items finds the schemas loaded.
    new_button_->setEnabled(false);
    connect(new_button_, &QPushButton::clicked, this, [this] {
        QMenu* menu = new_menu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // Opens upwards, as the button sits at the bottom of the pane: a menu 120 pixels high gets
        // its top at -120, so its lower edge meets the top of the button.
        menu->popup(new_button_->mapToGlobal(QPoint(0, -menu->sizeHint().height())));
    });
    auto bar = connection_status::status_bar_for(nullptr, false, std::nullopt, {});
    bar.trailing = {new_button_};
    status_ = new connection_status::ConnectionStatusBarView(std::move(bar), this);
    column->addWidget(status_);
    // These two calls come last because they use the widgets above: apply_texts sets the button's
    // tooltip, and show_full_load fills the tree and gives status_ a new bar.
    apply_texts();
    show_full_load();
}

void SidebarView::apply_texts() {
    fit_filter_placeholder_();
    new_button_->setToolTip(kit::tr("shell.sidebar.new"));
}

void SidebarView::changeEvent(QEvent* event) {
    SidebarPane::changeEvent(event);
    if (event->type() != QEvent::LanguageChange) return;
    apply_texts();
    // Folder and status rows carry their texts.
    build_tree_items();
}

// The id is held by the model and by the tree model, so both are changed here and nowhere else. An
// empty optional ends the highlight. The early return makes repeated calls cheap, which matters
// because most presses in the application come through here.
void SidebarView::set_active_row(const std::optional<std::string>& id) {
    if (model_.active_row_id == id) return;
    model_.active_row_id = id;
    tree_model_->set_active(id);
}

// Gives the id of the row whose chevron lies under the point, in viewport coordinates. A row
// without a chevron has an empty rectangle, which contains no point, so it never matches.
std::optional<std::string> SidebarView::toggle_at(const QPoint& pos) const {
    auto id = tree_model_->id_of(tree_->indexAt(pos));
    if (id.empty() || !toggle_rect(id).contains(pos)) return std::nullopt;
    return id;
}

QRect SidebarView::toggle_rect(const std::string& row_id) const {
    const auto index = tree_model_->index_of(row_id);
    if (!index.isValid() || index.data(ObjectTreeModel::kChevronRole).toInt() ==
                                static_cast<int>(ObjectTreeModel::Chevron::None))
        return {};
    // The tree's own indentation is off, so the chevron's place is worked out from the row's
    // rectangle and the indent the model gives for it.
    return chevron_rect(tree_->visualRect(index), index.data(ObjectTreeModel::kIndentRole).toInt());
}

// A press on a chevron folds or unfolds its row and goes no further: a table's chevron does not
// open the table.
bool SidebarView::press_chevron(const QPoint& pos) {
    const auto id = toggle_at(pos);
    if (!id) return false;
    set_active_row(std::nullopt);
    const auto index = tree_model_->index_of(*id);
    const auto it = model_.row_refs().find(*id);
    // A table's columns are not its children in the tree, so setExpanded could not show them; the
    // model adds or drops their rows and the tree is rebuilt. Other rows are real parents and open
    // in place.
    if (it != model_.row_refs().end() && it->second.type == RowRef::Type::Table)
        toggle_table_columns(it->second.name);
    else
        tree_->setExpanded(index, !tree_->isExpanded(index));
    return true;
}

bool SidebarView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tree_->viewport()) {
        switch (event->type()) {
            case QEvent::HoverMove:
            case QEvent::HoverEnter: {
                const auto id = toggle_at(static_cast<QHoverEvent*>(event)->position().toPoint());
                // Only a table's chevron gets a hover look of its own, and table rows are told by
                // an id that starts with tbl. Over other rows the mark is cleared.
                const bool table = id && id->starts_with("tbl");
                tree_model_->set_hovered_toggle(table ? id : std::nullopt);
                return false;
            }
            case QEvent::HoverLeave:
                tree_model_->set_hovered_toggle(std::nullopt);
                return false;
            // A quick second press arrives as a double click in place of a press, so it has to
            // fold too: two fast clicks open and close the row. Taking the release as well keeps
            // the tree from emitting clicked, which would open the table.
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseButtonRelease: {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                if (mouse->button() != Qt::LeftButton || !toggle_at(mouse->position().toPoint()))
                    break;
                // The release ends nothing: the press already folded the row.
                if (event->type() != QEvent::MouseButtonRelease)
                    press_chevron(mouse->position().toPoint());
                return true;
            }
            default:
                break;
        }
    }
    // Events that are not presses go to the base class from here on; the cast below relies on this
    // test.
    if (event->type() != QEvent::MouseButtonPress) return SidebarPane::eventFilter(watched, event);
    const auto* press = static_cast<QMouseEvent*>(event);
    if (watched == tree_->viewport()) {
        if (press->button() == Qt::LeftButton) {
            set_active_row(std::nullopt);
        } else if (press->button() == Qt::RightButton) {
            // A right press marks the row its menu will act on, or clears the mark when the row
            // has none. The id is empty below the last row and then matches no entry.
            const auto id = tree_model_->id_of(tree_->indexAt(press->position().toPoint()));
            const auto it = model_.row_refs().find(id);
            const bool menu = it != model_.row_refs().end() && has_row_menu(it->second);
            set_active_row(menu ? std::optional<std::string>(id) : std::nullopt);
            // The tree's selection stays on the opened object; the menu comes with its own event.
            return true;
        }
        return false;
    }
    // A press anywhere outside the tree, its row menus included, ends the highlight.
    if (model_.active_row_id) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // A press is also delivered to the QWindow behind the widgets, which is no widget: the
        // cast gives null and the highlight stays until the widget itself gets the press. The
        // event is not consumed, so the pressed widget works as usual.
        if (widget && widget != tree_ && !tree_->isAncestorOf(widget)) set_active_row(std::nullopt);
    }
    return false;
}

// ---- loads -------------------------------------------------------------------------------

void SidebarView::rebuild_tree() {
    // begin_full_load comes first because it gives the generation the result must carry and sets
    // the state that show_full_load then displays.
    start_full_load(model_.begin_full_load());
    show_full_load();
}

void SidebarView::show_full_load() {
    build_tree_items();
    // The login is shown only while the schemas are loaded.
    refresh_status();
    emit changed();
}

// The shared manager is copied into the job, which keeps it alive even if the view is closed
// before the job ends. Without a manager no load runs.
void SidebarView::start_full_load(std::uint64_t generation) {
    if (!manager_) return;
    auto manager = manager_;
    kit::run_in_background(
        this, [manager, id = model_.connection_id] { return full_load_job(*manager, id); },
        [this, generation](std::expected<FullLoad, std::string> result) {
            // The model compares the generation and says what comes next. Nothing means there is
            // nothing to show, so neither the tree nor the status bar is touched.
            const auto next = model_.apply_full_load(generation, std::move(result));
            if (next.step == AfterFullLoad::Step::Nothing) return;
            refresh_status();
            after_full_load(next);
            // select_schema and set_database can already have emitted this, so listeners may hear
            // it twice for one load. The steps that only rebuild rows depend on this one.
            emit changed();
        });
}

void SidebarView::after_full_load(const AfterFullLoad& next) {
    if (next.step == AfterFullLoad::Step::Nothing) return;
    // Where the tree's schemas are the server's databases, a restored selection is one of them.
    if (restored_database_ && model_.kind() && schema_is_database(*model_.kind())) {
        // Taken out before it is used, so a restored choice counts once and a later reload does
        // not go back to it. If the server no longer lists that name, the usual step below
        // applies.
        const std::string restored = std::move(*restored_database_);
        restored_database_.reset();
        if (model_.entry(restored)) {
            select_schema(restored);
            return;
        }
    }
    switch (next.step) {
        case AfterFullLoad::Step::Nothing:
            return;
        case AfterFullLoad::Step::Rebuild:
            build_tree_items();
            return;
        case AfterFullLoad::Step::SetDatabase:
            // Usually leads to one more full load: when the model accepts the name, set_database
            // signs in to it and rebuilds the tree, and the schema is chosen by that second load.
            set_database(next.name);
            return;
        case AfterFullLoad::Step::SelectSchema:
            // Choosing nothing itself, the tree still keeps what was selected before a reload.
            if (!auto_first_choice_ && !next.kept && model_.kind() &&
                schema_is_database(*model_.kind()) && !model_.connection->database) {
                // The databases stay listed with none selected. A selection kept over a reload, or
                // a record that names its own database, goes on to select_schema instead.
                build_tree_items();
                return;
            }
            select_schema(next.name);
            return;
    }
}

// Reads only the list again, under a generation of its own, without the new sign-in state that
// rebuild_tree shows.
void SidebarView::reload_databases() {
    const auto generation = model_.begin_database_reload();
    // A reload begins only with a connection.
    if (!generation || !manager_ || !model_.connection) return;
    auto manager = manager_;
    kit::run_in_background(
        this,
        [manager, record = *model_.connection] { return database_reload_job(*manager, record); },
        [this, generation = *generation](DatabaseListReload result) {
            if (!model_.apply_database_reload(generation, std::move(result))) return;
            build_tree_items();
            emit changed();
        });
}

// Reads the tables, views and other objects of one schema; force asks for a read even if the model
// has them. If a query tab names app while the tree lists the schemas of app and public is
// selected, a forced call finds no entry app and reads public again.
void SidebarView::load_database_objects(const std::string& named, bool force) {
    // A query tab names its database; where the tree lists that database's schemas, the schema
    // shown is the one read again.
    const std::string schema =
        force && !model_.entry(named) && model_.selected_schema ? *model_.selected_schema : named;
    if (!model_.begin_objects_load(schema, force)) {
        // No read is needed, but the rows still have to follow a changed selection.
        build_tree_items();
        return;
    }
    build_tree_items();
    // A load begins only with a connection.
    if (!manager_ || !model_.connection) return;
    auto manager = manager_;
    // Taken after begin_objects_load, so that the result carries the number the model expects for
    // this load.
    const auto generation = model_.load_generation;
    kit::run_in_background(
        this,
        [manager, record = *model_.connection, schema, shown = std::weak_ptr<const int>(alive_)] {
            // The job must not touch the view, which may be gone by now. The weak pointer to
            // alive_ expires with the view and lets the job ask whether its result is still
            // wanted.
            return objects_job(*manager, record, schema, [&shown] { return !shown.expired(); });
        },
        [this, generation, schema](std::expected<SchemaObjects, std::string> result) {
            // A refused result changes nothing, so the rows and the expanded tables are left to
            // the load that replaced it.
            if (!model_.apply_objects(generation, schema, std::move(result))) return;
            // Expanded tables keep showing their columns, read again.
            for (const auto& key : model_.reload_expanded_columns(schema)) load_table_columns(key);
            build_tree_items();
            emit changed();
        });
}

// A copy: the rebuild drops the row the name came from.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void SidebarView::toggle_table_columns(std::string table) {
    // The model flips the table and says whether its columns have to be read. The rows are rebuilt
    // before that read, so the table opens at once and its columns follow.
    const bool load = model_.toggle_table(table);
    build_tree_items();
    if (!load || !model_.selected_schema) return;
    load_table_columns({*model_.selected_schema, table});
}

// Drops the columns the model holds and rebuilds the rows at once; a new read starts only if the
// model asks for it.
void SidebarView::reload_table_columns(const std::string& schema, const std::string& table) {
    const TableKey key{schema, table};
    const bool load = model_.forget_columns(key);
    build_tree_items();
    if (load) load_table_columns(key);
}

void SidebarView::load_table_columns(const TableKey& key) {
    if (!manager_ || !model_.connection) return;
    auto manager = manager_;
    // Columns share the generation of the objects load. A read started before a newer load carries
    // the older number, so the model can tell it apart.
    const auto generation = model_.load_generation;
    kit::run_in_background(
        this,
        [manager, record = *model_.connection, key] {
            return columns_job(*manager, record, key.first, key.second);
        },
        [this, generation, key](auto result) {
            if (!model_.apply_columns(generation, key, std::move(result))) return;
            build_tree_items();
        });
}

// ---- choices -----------------------------------------------------------------------------

void SidebarView::select_schema(const std::string& name) {
    // A name the model does not accept ends here, so it is neither remembered nor sent to the
    // workspace.
    if (!model_.select_schema(name)) return;
    // Only a schema that is itself a database is remembered. With a catalog, set_database
    // remembers the database, and a schema such as public must not overwrite it.
    if (const auto kind = model_.kind(); kind && schema_is_database(*kind))
        app_state::remember_last_database(model_.connection_id, name);
    request_object(workspace::ObjectRequestKind::UseSession, name, {});
    // Not forced: a schema whose objects are already held is shown without another read.
    load_database_objects(name, false);
    emit changed();
}

void SidebarView::set_database(const std::string& database) {
    if (!model_.set_database(database)) return;
    // Has to come before rebuild_tree: the full load is given just the connection's id and signs
    // in through the manager, which must know the new database by then.
    if (manager_) manager_->set_database(model_.connection_id, database);
    app_state::remember_last_database(model_.connection_id, database);
    rebuild_tree();
}

// Saved records of other connections arrive here too, since install_sidebar passes on every one.
// The model's answer decides whether this tree is loaded again.
void SidebarView::apply_connection_update(const storage::StoredConnectionConfig& record) {
    if (!model_.apply_connection_update(record)) return;
    rebuild_tree();
}

void SidebarView::refresh() {
    rebuild_tree();
    // The tables' structures read before the refresh are read again too.
    emit object_event({workspace::ObjectEventKind::ConnectionRefreshed, {}, {}, {}, {}});
}

void SidebarView::apply_ai_access(storage::AiAccess level) {
    // Called for each change of the connection list, mostly with the level already shown, and then
    // nothing is drawn. A new level changes only the status bar, so no load is started.
    if (!model_.connection || model_.connection->ai_access == level) return;
    model_.connection->ai_access = level;
    refresh_status();
}

void SidebarView::set_auto_first_choice(bool on) {
    auto_first_choice_ = on;
}

void SidebarView::restore_selection(std::optional<std::string> database) {
    // Only stored here. after_full_load uses it when a full load is applied, so a call made later
    // waits for the next reload, and engines whose schemas are not databases leave it unused.
    restored_database_ = std::move(database);
}

void SidebarView::focus_filter() {
    filter_->setFocus(Qt::ShortcutFocusReason);
    filter_->selectAll();
}

// Marks an object without opening it. A row that does not exist yet is no problem: the choice is
// kept in the model, and build_tree_items marks the row once it appears.
void SidebarView::select_object(const std::string& schema, const std::string& table) {
    const TableKey key{schema, table};
    if (model_.selected_table == key) return;
    model_.selected_table = key;
    show_selected_row();
}

void SidebarView::show_selected_row() {
    if (const auto id = model_.selected_row_id()) {
        const auto index = tree_model_->index_of(*id);
        // Changing the current index does not emit clicked, so marking a row never opens a tab.
        if (index.isValid()) tree_->setCurrentIndex(index);
    }
}

// Also from a menu or after a create: the tree marks the opened object as it does for a click.
void SidebarView::open_table(const std::string& schema, const std::string& table) {
    model_.selected_table = TableKey{schema, table};
    show_selected_row();
    request_object(workspace::ObjectRequestKind::OpenTableTab, schema, table);
}

void SidebarView::on_row_clicked(const std::string& id) {
    set_active_row(std::nullopt);
    const auto it = model_.row_refs().find(id);
    if (it == model_.row_refs().end()) return;
    // Points into the model's rows, which a rebuild drops. The retry case is the one that rebuilds
    // here, and it does not read ref afterwards.
    const auto& ref = it->second;
    switch (ref.type) {
        case RowRef::Type::Table:
        case RowRef::Type::View:
        case RowRef::Type::ChildTable:
            if (model_.selected_schema) open_table(*model_.selected_schema, ref.name);
            return;
        case RowRef::Type::Routine:
            if (model_.selected_schema)
                open_routine(*model_.selected_schema, {ref.name, ref.detail, ref.routine_kind});
            return;
        case RowRef::Type::SchemaObject:
            if (model_.selected_schema)
                open_object(*model_.selected_schema, {ref.name, ref.detail, ref.object_kind});
            return;
        case RowRef::Type::Retry:
            // An id ending in load-failed also ends in failed, hence the second test. A plain
            // failed row stands for the connection and starts a full load; the others read only
            // the selected schema's objects again.
            if (id.ends_with("failed") && !id.ends_with("load-failed"))
                rebuild_tree();
            else if (model_.selected_schema)
                load_database_objects(*model_.selected_schema, false);
            return;
        default:
            return;
    }
}

// ---- rows --------------------------------------------------------------------------------

void SidebarView::build_tree_items() {
    // Nothing can be created before the schemas are known.
    new_button_->setEnabled(model_.schemas.state == SchemaListState::State::Loaded);
    auto rows = model_.build_tree_items();
    // Replacing the rows loses the scroll position, so it is noted here and put back at the end.
    const int scroll = tree_->verticalScrollBar()->value();
    // The ids and open states are copied out first because the rows are moved into the tree model
    // below, and an index to expand exists only after that.
    std::vector<std::pair<std::string, bool>> expansion;
    expansion.reserve(rows.size());
    for (const auto& row : rows) expansion.emplace_back(row.id, row.expanded);
    // Tells on_toggle that the expansions below are not the user's. It must be cleared again
    // before returning, or folders would stop remembering their state.
    restoring_ = true;
    tree_model_->set_mongo(model_.is_mongo());
    tree_model_->set_rows(std::move(rows));
    for (const auto& [id, expanded] : expansion)
        if (expanded) tree_->expand(tree_model_->index_of(id));
    show_selected_row();
    restoring_ = false;
    // Comes after show_selected_row, because making a row current can scroll it into view and
    // would move the tree on each background update.
    tree_->verticalScrollBar()->setValue(scroll);
}

void SidebarView::refresh_status() {
    const auto* record = model_.connection ? &*model_.connection : nullptr;
    auto bar = connection_status::status_bar_for(
        record, model_.schemas.state == SchemaListState::State::Loaded, model_.security, {});
    // Each bar is built from nothing, so the New button has to be handed over again or the new bar
    // would not hold it.
    bar.trailing = {new_button_};
    status_->apply(std::move(bar));
}

// ---- what the workspace reads --------------------------------------------------------------

std::uint8_t SidebarView::connection_state() const {
    switch (model_.schemas.state) {
        case SchemaListState::State::Connecting:
            return 0;
        case SchemaListState::State::Loaded:
            return 1;
        case SchemaListState::State::Failed:
            return 2;
    }
    // Reached only by a state the switch does not name, which then counts as connecting.
    return 0;
}

bool SidebarView::connected() const {
    return model_.schemas.state == SchemaListState::State::Loaded;
}

std::optional<storage::StoredConnectionConfig> SidebarView::record() const {
    return model_.connection;
}

std::optional<std::string> SidebarView::current_database() const {
    // The catalog wins: with current database app and schema public selected this gives app.
    // Without one, the selected schema is the answer where schemas are databases; otherwise there
    // is none, and the transfers fall back to the schema's name.
    if (model_.database_catalog) return model_.database_catalog->current;
    if (const auto kind = model_.kind(); kind && schema_is_database(*kind))
        return model_.selected_schema;
    return std::nullopt;
}

std::optional<std::string> SidebarView::current_schema() const {
    return model_.selected_schema;
}

std::optional<connection_switcher::ConnectionCard> SidebarView::connection_card() const {
    return sidebar::connection_card(model_);
}

std::optional<connection_switcher::SwitcherModel> SidebarView::database_switcher_model() {
    auto out = switcher_sections(model_);
    if (!out) return std::nullopt;
    // Noted now because the section numbers belong to the model built here; on_select must read
    // them by the same layout even if the tree has changed since.
    const bool catalog = model_.database_catalog.has_value();
    QPointer<SidebarView> self(this);
    if (model_.can_create_database()) {
        out->create = connection_switcher::SwitchCreateEntry(
            kit::to_utf8(kit::tr(catalog ? "shell.sidebar.new_db_full_menu"
                                         : "shell.sidebar.new_db_short_menu")),
            [self](QWidget*) {
                if (self) self->open_create_database_prompt();
            });
        out->create->disabled = read_only();
    } else if (model_.is_mongo()) {
        // MongoDB has an entry of its own because create_database refuses that kind.
        out->create = connection_switcher::SwitchCreateEntry(
            kit::to_utf8(kit::tr("shell.sidebar.new_db_short_menu")), [self](QWidget*) {
                if (self) self->new_mongo_database();
            });
        out->create->disabled = read_only();
    } else if (out->sections.empty()) {
        // With neither a section nor a create entry the switcher would open empty.
        return std::nullopt;
    }
    out->on_select = [self, catalog](std::uint64_t section, const std::string& value, QWidget*) {
        if (!self) return;
        // With a catalog, section 0 holds the databases: choosing sales there switches the
        // connection to it, while public from section 1 only selects a schema. Without a catalog
        // each section holds schemas, section 0 included.
        if (catalog && section == 0)
            self->set_database(value);
        else
            self->select_schema(value);
    };
    return out;
}

// ---- menus and operations ------------------------------------------------------------------

bool SidebarView::can_create_database() const {
    return model_.can_create_database();
}

std::uint8_t SidebarView::dialect() const {
    return model_.dialect();
}

bool SidebarView::read_only() const {
    return model_.read_only();
}

void SidebarView::notify(kit::ToastKind kind, const QString& text) {
    kit::push_notification(window(), kit::make_notification(kind, text));
}

// Gives the menu for a row, the database menu for an empty id, or null for a row that offers none.
// The view is the menu's parent, and the caller arranges its deletion on close.
QMenu* SidebarView::row_menu(const std::string& row_id) {
    auto* menu = new QMenu(this);
    menu->setObjectName("sidebar-row-menu");
    const auto it = model_.row_refs().find(row_id);
    if (it != model_.row_refs().end() && model_.selected_schema) {
        // Copies, because a load that ends while the menu is being built or is open may replace
        // the rows these come from.
        const RowRef ref = it->second;
        const std::string schema = *model_.selected_schema;
        switch (ref.type) {
            case RowRef::Type::Table:
            case RowRef::Type::View:
            case RowRef::Type::Routine:
            case RowRef::Type::SchemaObject:
                add_row_entries(menu, ref, schema);
                return menu;
            case RowRef::Type::Folder:
                // A folder may have no entries for this engine; it then falls through to the
                // deletion below.
                fill_entries(menu, folder_menu_entries(model_, ref.folder), ref);
                if (!menu->isEmpty()) return menu;
                break;
            default:
                break;
        }
    }
    // A row without a menu of its own still keeps the database menu closed.
    if (!row_id.empty()) {
        delete menu;
        return nullptr;
    }
    fill_entries(menu, database_menu_entries(model_), {});
    return menu;
}

QMenu* SidebarView::new_menu() {
    auto* menu = new QMenu(this);
    menu->setObjectName("sidebar-new-menu");
    fill_entries(menu, new_menu_entries(model_), {});
    return menu;
}

void SidebarView::fill_entries(QMenu* menu, const std::vector<object_ops::MenuEntry>& entries,
                               const RowRef& ref) {
    QPointer<SidebarView> self(this);
    const std::string schema = model_.selected_schema.value_or("");
    // The entry acts on the row and schema the menu was opened for, held by value, even if another
    // schema has been selected by the time it is chosen.
    object_ops::fill_menu(menu, entries, [self, ref, schema](const object_ops::MenuEntry& entry) {
        if (self) self->run_entry(entry, ref, schema);
    });
}

// On a loaded tree this reads the selected schema and the database list again without a full load.
// In any other state there is nothing to refresh in place, so held columns are dropped and
// everything is loaded anew.
void SidebarView::refresh_objects() {
    if (model_.schemas.state == SchemaListState::State::Loaded) {
        if (model_.selected_schema) load_database_objects(*model_.selected_schema, true);
        reload_databases();
        return;
    }
    model_.table_columns.clear();
    rebuild_tree();
}

void SidebarView::open_create_database_prompt() {
    // The prompt stays open until the database exists, so a refused name can be corrected. One
    // create runs at a time, and its success closes the prompt only while it still holds that
    // name: text edited meanwhile is kept.
    struct Prompt {
        QPointer<kit::Dialog> dialog;
        bool creating = false;
    };
    // Shared because the confirm callback is made before the dialog exists; the pointer is filled
    // in when open_name_prompt returns. It holds the dialog weakly, so the two do not keep each
    // other alive.
    auto prompt = std::make_shared<Prompt>();
    QPointer<SidebarView> self(this);
    prompt->dialog = library_panel::open_name_prompt(
        kit::tr("shell.sidebar.new_database"), {},
        [self, prompt](const std::string& name, QWidget*) {
            // Disabling the button does not cover every way to confirm, so the flag also stops a
            // second create while one is running.
            if (!self || prompt->creating) return;
            const auto set_creating = [prompt](bool creating) {
                prompt->creating = creating;
                if (prompt->dialog) prompt->dialog->confirm_button()->setEnabled(!creating);
            };
            set_creating(true);
            const bool started = self->create_database(
                name,
                [prompt, set_creating, name] {
                    set_creating(false);
                    auto* input = prompt->dialog
                                      ? prompt->dialog->findChild<QLineEdit*>("name-input")
                                      : nullptr;
                    // Compared after trimming: if shop was created, a field holding shop with a
                    // space behind it closes the prompt, while shop2 leaves it open.
                    if (input && lib::trim_white_space(kit::to_utf8(input->text())) == name)
                        prompt->dialog->close();
                },
                [set_creating] { set_creating(false); });
            // A create that was refused at once calls neither callback, so the button is enabled
            // again here.
            if (!started) set_creating(false);
        },
        window(), false);
}

// Returns whether the statement was started. On false neither callback is called, so the caller
// has to undo its own state; after true the outcome arrives through created or failed as long as
// the window lives.
bool SidebarView::create_database(const std::string& name, const std::function<void()>& created,
                                  const std::function<void()>& failed) {
    if (name.empty() || !manager_) return false;
    // MongoDB creates databases through its own operations.
    const auto kind = model_.connection ? model_.connection->kind : DbKind::MySql;
    if (kind == DbKind::MongoDb || kind == DbKind::Redis || kind == DbKind::Valkey) return false;
    if (read_only()) {
        notify(kit::ToastKind::Warning, kit::tr("shell.mongo_ops.readonly_cannot_create_db"));
        return false;
    }
    auto statement = db::sql::create_database_statement(dialect(), name);
    // No statement could be made for this dialect and name, so nothing is sent.
    if (!statement) return false;
    auto manager = manager_;
    const bool catalog = model_.database_catalog.has_value();
    // The window hears of a failure even when the tree was closed meanwhile.
    QPointer<QWidget> target(window());
    QPointer<SidebarView> self(this);
    kit::run_in_background(
        target.data(),
        [manager, id = model_.connection_id, sql = std::move(statement->sql), name] {
            return statement_job(*manager, id, sql, {{"Database name", name}});
        },
        [self, target, name, catalog, created, failed](std::expected<void, std::string> result) {
            // Runs before the window test, so that the caller's state is reset on a failure in
            // either case.
            if (!result && failed) failed();
            if (!target) return;
            if (!result) {
                kit::push_notification(
                    target, kit::make_notification(kit::ToastKind::Error,
                                                   kit::tr("shell.sidebar.failed_create_database",
                                                           {{"err", result.error()}})));
                return;
            }
            // Comes before the test of self because the prompt belongs to the window and should
            // close even when the tree is gone.
            if (created) created();
            if (!self) return;
            if (catalog) {
                // With a catalog the new database needs a connection to itself, so the tree
                // switches over to it. The other engines list it among their schemas, where a
                // reload and a selection are enough.
                self->set_database(name);
                return;
            }
            self->model_.table_columns.clear();
            self->rebuild_tree();
            self->select_schema(name);
        });
    return true;
}

// ---- registration ----------------------------------------------------------------------------

void install_sidebar() {
    // Registers the factory through which the workspace creates sidebars. The returned view
    // belongs to the parent in the context.
    workspace::child_views().sidebar =
        [](const workspace::ChildContext& context) -> workspace::SidebarPane* {
        auto* view = new SidebarView(context.connection_id, context.manager, context.parent);
        // An edited record reaches every open tree of that connection.
        if (context.connection_list) {
            // The view is the context object, so the connection ends with it and the plain pointer
            // in the callback is not used after its deletion.
            QObject::connect(context.connection_list, &app_state::ConnectionList::saved, view,
                             [view](const storage::StoredConnectionConfig& record) {
                                 view->apply_connection_update(record);
                             });
            // A level set from a list (welcome, preferences) changes the record without a save
            // of it: the status bar's AI tag follows at once.
            auto* list = context.connection_list;
            QObject::connect(list, &app_state::ConnectionList::changed, view, [view, list] {
                // The connection may have been removed from the list, and the view then keeps the
                // level it has. The list is itself the sender, so it exists whenever this runs.
                if (const auto record = list->find(view->model().connection_id))
                    view->apply_ai_access(record->ai_access);
            });
        }
        return view;
    };
}

}  // namespace velmo::ui::sidebar
