/*
 * Loads a table's description in the background, lays the user's draft from history_ over it and
 * redraws toolbar, grid and pending bar from both through show_state. A cell edit runs from
 * begin_cell_edit through commit_cell_edit_of and apply_draft_edit to commit_draft. A run goes
 * from apply_changes through finish_planning, show_preview and start_execution to finish_apply,
 * which reloads when the database changed. reset and load raise generation_, by which results and
 * editors begun earlier are recognised and dropped. set_target has to come before ensure_loaded,
 * because load returns at once without a driver, database and table.
 */
#include "ui/content/structure/structure_view.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <utility>

#include "db/sql/clickhouse/structure_plan.h"
#include "db/sql/column_definition.h"
#include "db/structure/change_list.h"
#include "lib/i18n.h"
#include "ui/actions/action.h"
#include "ui/appearance/grid_colors.h"
#include "ui/content/editing/pending_bar.h"
#include "ui/content/grid/cell_painter.h"
#include "ui/content/grid/column_widths.h"
#include "ui/content/grid/page_install.h"
#include "ui/content/grid/structure_marks.h"
#include "ui/content/structure/apply_notices.h"
#include "ui/content/structure/cell_delegate.h"
#include "ui/content/structure/cell_suggestions.h"
#include "ui/content/structure/format.h"
#include "ui/content/structure/key_summary.h"
#include "ui/content/structure/row_numbers.h"
#include "ui/content/structure/section_grid.h"
#include "ui/content/structure/status_page.h"
#include "ui/danger_dialog/statement_confirmation.h"
#include "ui/kit/background_task.h"
#include "ui/kit/button.h"
#include "ui/kit/copy.h"
#include "ui/kit/icons.h"
#include "ui/kit/panel_motion.h"
#include "ui/kit/placeholder_edit.h"
#include "ui/kit/search_fold.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/kit/weighted_row.h"
#include "ui/object_ops/skip_index_form.h"
#include "ui/object_ops/table_options_form.h"
#include "ui/shortcuts/shortcuts.h"
#include "ui/sidebar/templates.h"
#include "ui/sql_view/sql_view.h"

namespace velmo::ui::content::structure {

namespace {

namespace draft_ns = db::structure;
using kit::q;

}  // namespace

StructureView::StructureView(QWidget* parent) : QWidget(parent) {
    setObjectName("structure-view");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The sections are picked in the table tab's bottom bar (`sections`, `set_section`).
    auto* toolbar_row = new QWidget(this);
    toolbar_row_ = toolbar_row;
    toolbar_row->setObjectName("structure-toolbar");
    // One line 2.5 rem high; where the buttons and the search box do not fit side by side, the
    // box stands below the buttons at the toolbar's whole width.
    toolbar_row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* line = new kit::WeightedRow;
    toolbar_row->setLayout(line);
    auto* toolbar = new QHBoxLayout;
    toolbar_buttons_ = toolbar;
    toolbar->setContentsMargins(0, 0, 0, 0);
    line->add_layout(toolbar, 1);
    copy_ddl_ = new kit::Button(kit::ButtonStyle::Ghost, kit::tr("common.copy"), this);
    copy_ddl_->setObjectName("btn-copy-ddl");
    copy_ddl_->set_icon_path("icons/copy.svg");
    connect(copy_ddl_, &QPushButton::clicked, this, [this] { copy_ddl(); });
    toolbar->addWidget(copy_ddl_);
    new_trigger_ =
        new kit::Button(kit::ButtonStyle::Ghost, kit::tr("query.structure.triggers"), this);
    new_trigger_->setObjectName("btn-new-trigger");
    new_trigger_->set_icon_path("icons/plus.svg");
    new_trigger_->setToolTip(kit::tr("query.structure.trigger_template_tip"));
    connect(new_trigger_, &QPushButton::clicked, this, [this] { open_trigger_template(); });
    toolbar->addWidget(new_trigger_);
    add_ = new kit::Button(kit::ButtonStyle::Ghost, QString(), this);
    add_->setObjectName("btn-structure-add");
    add_->set_icon_path("icons/plus.svg");
    shortcuts::set_tooltip_naming_key(add_, "query.structure.add_row_tip", "data.add_row");
    delete_ = new kit::Button(kit::ButtonStyle::Ghost, QString(), this);
    delete_->setObjectName("btn-structure-delete");
    delete_->setToolTip(kit::tr("query.structure.delete_restore_row_tip"));
    connect(add_, &QPushButton::clicked, this, [this] { add_row(); });
    connect(delete_, &QPushButton::clicked, this, [this] { delete_or_restore_row(); });
    toolbar->addWidget(add_);
    toolbar->addWidget(delete_);
    key_summary_ = new KeySummaryView(this);
    toolbar->addWidget(key_summary_);
    toolbar->addStretch(1);
    table_options_ = new kit::Button(kit::ButtonStyle::Ghost,
                                     kit::tr("query.structure.table_options_ellipsis"), this);
    table_options_->setObjectName("btn-table-options");
    table_options_->set_icon_path("icons/settings-2.svg");
    table_options_->setToolTip(kit::tr("query.structure.table_options_tip"));
    connect(table_options_, &QPushButton::clicked, this, [this] { open_table_options_form(); });
    toolbar->addWidget(table_options_);
    search_ = new kit::PlaceholderEdit(this);
    search_->setObjectName("structure-search");
    search_->setPlaceholderText(kit::tr("query.structure.search_columns_or_types"));
    search_->addAction(
        kit::icon("icons/search.svg", kit::Theme::global().color("muted.foreground")),
        QLineEdit::LeadingPosition);
    search_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The needle is trimmed and folded here, since search passes it on unchanged to search_column,
    // which expects it folded.
    connect(search_, &QLineEdit::textChanged, this,
            [this](const QString& text) { search(kit::search_fold(text.trimmed())); });
    line->add_widget(search_, 0);
    line->stack_when_short();
    size_toolbar();
    layout->addWidget(toolbar_row);

    body_ = new QStackedWidget(this);
    status_ = new StatusPage(this);
    grid_ = new QTableWidget(this);
    grid_->setObjectName("structure-grid");
    // Tab goes on to the next control, as from the data grid; the arrows move between the cells.
    grid_->setTabKeyNavigation(false);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setItemDelegate(new CellDelegate(this));
    // Escape closes the editor without its text: the edit is over.
    connect(grid_->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
                // Qt's item delegates send this hint for Escape; on other hints cell_edit_ stays
                // for the commit path to clear. The bar is refreshed because the abandoned text no
                // longer counts as a change.
                if (hint == QAbstractItemDelegate::RevertModelCache) {
                    cell_edit_.reset();
                    show_pending_bar();
                }
            });
    new RowNumbers(grid_);
    grid_->verticalHeader()->setDefaultSectionSize(kit::rem_px(1.85));
    // A text size chosen while the view is open sizes its rows and columns again.
    connect(&kit::Theme::global(), &kit::Theme::changed, this, [this] {
        size_toolbar();
        grid_->verticalHeader()->setDefaultSectionSize(kit::rem_px(1.85));
        if (state_ == StructureLoadState::Loaded) place_widths();
    });
    grid_->horizontalHeader()->setStretchLastSection(true);
    // A bold header over the selected cell would not fit the capped Nullable width.
    grid_->horizontalHeader()->setHighlightSections(false);
    // Widths the user drags are kept per section by header text; the rebuild's own are not.
    connect(grid_->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int width) {
                // placing_widths_ is true while place_widths sets its own widths. Recorded here,
                // those would pass for widths the user dragged, and the next fit would neither cap
                // nor shrink them.
                if (placing_widths_ || column < 0 || column >= grid_->columnCount()) return;
                if (auto* item = grid_->horizontalHeaderItem(column))
                    user_widths_[section_][item->text()] = width;
            });
    connect(grid_, &QTableWidget::currentCellChanged, this, [this] { show_row_buttons(); });
    // eventFilter sees the viewport's hover, press, double click and resize events before the grid
    // handles them.
    grid_->viewport()->installEventFilter(this);
    // Cells draw their dropdown trigger while the pointer is over them.
    grid_->viewport()->setAttribute(Qt::WA_Hover);
    shortcuts::set_key_context(grid_, "StructureGrid");
    // The table tab's row, run and discard keys act on the structure while it has the focus.
    actions::on_action(this, "table_tab::AddRow", [this](const actions::Action&) { add_row(); });
    actions::on_action(this, "table_tab::DeleteRow",
                       [this](const actions::Action&) { delete_or_restore_row(); });
    actions::on_action(this, "table_tab::CommitChanges",
                       [this](const actions::Action&) { apply_changes(); });
    actions::on_action(this, "table_tab::DiscardChanges",
                       [this](const actions::Action&) { discard_changes(); });
    actions::on_action(grid_, "structure_grid::UndoStructureChange",
                       [this](const actions::Action&) { undo(); });
    actions::on_action(grid_, "structure_grid::DeleteStructureRow",
                       [this](const actions::Action&) { delete_or_restore_row(); });
    actions::on_action(grid_, "structure_grid::EditStructureCell", [this](const actions::Action&) {
        // Enter in the open editor confirms it: the editor leaving the focus commits its text.
        if (QWidget* focus = QApplication::focusWidget();
            focus && focus != grid_ && grid_->isAncestorOf(focus)) {
            grid_->setFocus();
            return;
        }
        const auto index = grid_->currentIndex();
        if (index.isValid())
            begin_cell_edit(static_cast<std::size_t>(index.row()),
                            static_cast<std::size_t>(index.column()));
    });
    // A click flips a YES/NO cell or opens the cell's editor. The first click of a double click
    // has already flipped a YES/NO cell: the second leaves it; a click on the cell whose editor
    // is open leaves that editor to the click.
    connect(grid_, &QTableWidget::cellClicked, this, [this](int row, int column) {
        const auto at = std::pair(static_cast<std::size_t>(row), static_cast<std::size_t>(column));
        // The flag is read and cleared first, whatever the column, so it holds back one click at
        // most and cannot linger for a later one.
        if (std::exchange(second_click_, false) && is_toggle_cell(section_, at.second)) return;
        if (cell_edit_ == at) return;
        begin_cell_edit(at.first, at.second);
    });
    ddl_ = new sql_view::SqlView(false, this);
    ddl_->setObjectName("structure-ddl");
    body_->addWidget(status_);
    body_->addWidget(grid_);
    body_->addWidget(ddl_);
    layout->addWidget(body_, 1);

    pending_bar_ = new editing::PendingBarWidget(this);
    layout->addWidget(pending_bar_);
    // This comes last because show_state touches the toolbar buttons, status page, grid, DDL view
    // and pending bar, which must all exist by then.
    show_state();
}

// MySQL is the fallback without a driver or when the driver names no dialect, so display code has
// a dialect to work with. Code that must not act on the fallback, such as apply_changes, tests the
// driver's own dialect for kDialectNone.
db::driver::SqlDialect StructureView::dialect() const {
    if (!driver_) return db::driver::kDialectMySql;
    const auto code = driver_->dialect();
    return code == db::driver::kDialectNone ? db::driver::kDialectMySql : code;
}

StructureStanding StructureView::standing() const {
    // The values are matched by position, so they must keep the field order of StructureStanding;
    // swapped booleans would still compile.
    return {dialect(),  state_,         description_ != nullptr, section_,
            executing_, is_read_only(), ddl_->text().isEmpty()};
}

// The answer counts for ApplyRequested, where false stops the run. Without a sink the answer is
// true, so the view also works on its own.
bool StructureView::emit_event(StructureViewEvent event, const std::string& text) {
    return sink_ ? sink_(event, text) : true;
}

void StructureView::toast(kit::ToastKind kind, const QString& text) {
    kit::push_notification(window(), kit::make_notification(kind, text));
}

// Nothing is loaded here: the view stays at NotLoaded until a load is asked for. The section and
// the user's column widths survive the change of table; finish_load moves to Columns if the new
// engine lacks the section.
void StructureView::set_target(std::shared_ptr<db::driver::Driver> driver,
                               std::optional<std::string> connection_id,
                               std::optional<std::string> database,
                               std::optional<std::string> table) {
    driver_ = std::move(driver);
    connection_id_ = std::move(connection_id);
    database_ = std::move(database);
    table_ = std::move(table);
    reset();
}

void StructureView::reset() {
    // A running load, a plan being made and an editor opened on the old draft each carry the
    // number they began with, so raising it keeps their results out of the new state.
    ++generation_;
    restore_.reset();
    state_ = StructureLoadState::NotLoaded;
    description_.reset();
    failure_.clear();
    history_.clear();
    cell_edit_.reset();
    planned_.reset();
    show_state();
}

// A repeated call does nothing while a load runs or after one has succeeded; after a failure it
// tries again.
void StructureView::ensure_loaded() {
    if (state_ == StructureLoadState::NotLoaded || state_ == StructureLoadState::Failed) load();
}

void StructureView::load() {
    if (!driver_ || !database_ || !table_) return;
    // Each load gets a number of its own. If load 4 is still running when load 5 begins, its late
    // result carries 4 against a generation_ of 5 and finish_load drops it.
    const std::uint64_t generation = ++generation_;
    state_ = StructureLoadState::Loading;
    show_state();
    // The worker holds the driver by shared pointer and the names by value, so it does not read
    // the view's fields from its thread, and a set_target meanwhile cannot take them away.
    kit::run_in_background(
        this,
        [driver = driver_, database = *database_, table = *table_] {
            return driver->describe_table(database, table);
        },
        [this, generation](db::driver::DbResult<db::driver::TableDescription> result) {
            finish_load(generation, std::move(result));
        });
}

void StructureView::finish_load(std::uint64_t generation,
                                db::driver::DbResult<db::driver::TableDescription> result) {
    if (generation != generation_) return;
    if (!result) {
        // A failed reload has no rows to return to; keeping the place would make a later load jump
        // to it.
        restore_.reset();
        state_ = StructureLoadState::Failed;
        failure_ = q(result.error().display());
    } else {
        // The description is shared and const because apply_changes hands the same object to a
        // worker, which may still read it after a reset here has let go of it.
        description_ = std::make_shared<const db::driver::TableDescription>(std::move(*result));
        // The text goes in before show_state, since standing reads it back to decide whether Copy
        // is enabled.
        ddl_->set_text(q(description_->ddl));
        state_ = StructureLoadState::Loaded;
        reset_grid_ = true;
        // Engines without foreign keys or triggers never show those sections.
        if (!offers(section_)) section_ = StructureSection::Columns;
    }
    // The grid has to be rebuilt before the place is restored: the new rows exist only afterwards,
    // and this first rebuild clears the selection.
    show_state();
    // The exchange empties restore_ whatever follows, so a place serves one load.
    if (const auto place = std::exchange(restore_, std::nullopt);
        place && state_ == StructureLoadState::Loaded) {
        // The selected row follows its entry by name; a vanished one lands beside it.
        const auto map = grid::map_rows_by_key(place->keys, grid_row_keys()).nearest;
        // A place taken with no row selected holds row -1; that, or a row beyond the map, ends in
        // no selection.
        const auto row = place->row >= 0 && static_cast<std::size_t>(place->row) < map.size()
                             ? map[static_cast<std::size_t>(place->row)]
                             : std::nullopt;
        if (row && grid_->columnCount() > 0) {
            grid_->setCurrentCell(static_cast<int>(*row),
                                  std::clamp(place->column, 0, grid_->columnCount() - 1));
        } else {
            grid_->setCurrentIndex(QModelIndex());
            grid_->clearSelection();
        }
        // The scroll ranges follow the new rows only once the grid is laid out.
        grid_->doItemsLayout();
        grid_->verticalScrollBar()->setValue(place->vertical);
        grid_->horizontalScrollBar()->setValue(place->horizontal);
    }
    // The wish for focus is cleared on a failed load too, so it does not carry over to a later
    // one.
    if (std::exchange(refocus_grid_, false) && state_ == StructureLoadState::Loaded)
        grid_->setFocus();
    // Sent after a failed load as well, so a receiver has to look at the state; a result dropped
    // for its generation sends nothing.
    emit loaded();
}

// The names are read from the first column as displayed, so the same call describes the old rows
// before a rebuild and the new ones after it. finish_apply stores the first set and finish_load
// matches it against the second.
std::vector<grid::RowKey> StructureView::grid_row_keys() const {
    // An entry's name identifies its row across a reload; a row without one keeps its number.
    std::vector<grid::RowKey> keys(static_cast<std::size_t>(std::max(grid_->rowCount(), 0)));
    for (int r = 0; r < grid_->rowCount(); ++r) {
        const QTableWidgetItem* item = grid_->item(r, 0);
        if (item && !item->text().isEmpty())
            keys[static_cast<std::size_t>(r)] = std::vector<db::driver::CellValue>{
                db::driver::CellValue::from_text(kit::to_utf8(item->text()))};
    }
    return keys;
}

// Callers change the fields first and then call this. It may run again at any time: without
// reset_grid_ the rebuild keeps widths and, where its row still exists, the current cell.
void StructureView::show_state() {
    // Comparing with the section last shown sends the signal once per change, whoever made it,
    // including the fallback in finish_load. Receivers run before the toolbar and body have
    // followed.
    if (shown_section_ != section_) {
        shown_section_ = section_;
        emit section_changed();
    }
    const StructureToolbar toolbar = structure_toolbar(standing());
    table_options_->setVisible(toolbar.table_options);
    table_options_->setEnabled(toolbar.table_options_enabled);
    add_->setVisible(toolbar.row_buttons);
    delete_->setVisible(toolbar.row_buttons);
    add_->setText(kit::tr(toolbar.add_key));
    // key_summary is set only when the description is read, so the dereference holds.
    if (toolbar.key_summary) key_summary_->show_summary(key_summary(*description_));
    key_summary_->setVisible(toolbar.key_summary);
    copy_ddl_->setVisible(toolbar.copy_ddl);
    copy_ddl_->setEnabled(toolbar.copy_ddl_enabled);
    new_trigger_->setVisible(toolbar.new_trigger);
    search_->setVisible(toolbar.search);
    switch (structure_body(state_, section_)) {
        case StructureBody::Reading:
            status_->show_text(kit::tr("query.structure.reading_structure"));
            body_->setCurrentWidget(status_);
            break;
        case StructureBody::Failed:
            status_->show_error(failure_);
            body_->setCurrentWidget(status_);
            break;
        case StructureBody::Ddl:
            body_->setCurrentWidget(ddl_);
            // The hidden grid is rebuilt too, so its rows, cell kinds and dropdown columns no
            // longer belong to the section just left.
            rebuild_grid();
            break;
        case StructureBody::Grid:
            body_->setCurrentWidget(grid_);
            rebuild_grid();
            // Emptiness is judged after the rebuild, so draft rows count: a table without indexes
            // but with one drafted index shows the grid.
            if (grid_->rowCount() == 0) {
                status_->show_icon_text("icons/inbox.svg", kit::tr(empty_section_key(section_)));
                body_->setCurrentWidget(status_);
            }
            break;
    }
    show_pending_bar();
    show_row_buttons();
}

std::size_t StructureView::pending_change_count() const {
    // A text equal to the one the editor opened with adds nothing, so merely opening a cell does
    // not raise the bar. Otherwise the count includes the text as if it were committed.
    if (!cell_edit_ || editor_text_ == cell_edit_start_ || state_ != StructureLoadState::Loaded ||
        !description_)
        return change_count();
    const auto caps = driver_ ? driver_->capabilities() : db::driver::kDefaultCapabilities;
    return structure::pending_change_count(
        history_.draft(), *description_, schema(), dialect(), caps,
        OpenEditor{section_, cell_edit_->first, cell_edit_->second, editor_text_.toStdString()});
}

void StructureView::show_pending_bar() {
    const std::size_t count = pending_change_count();
    // The bar stays while something runs even with nothing in the draft, as when a ClickHouse skip
    // index is added or dropped by its own statement.
    if (count == 0 && !executing_) {
        pending_bar_->show_bar(std::nullopt);
        return;
    }
    pending_bar_->show_bar(editing::not_run_summary("structure", count)
                               .busy(executing_, lib::i18n::t("query.structure.executing"))
                               .with_discard([this] { discard_changes(); })
                               .with_commit([this] { apply_changes(); }));
}

// The text is kept aside and counted on trial; it enters the draft when the edit is committed.
void StructureView::editor_text_changed(const QString& text) {
    editor_text_ = text;
    show_pending_bar();
}

// Follows both the selection and the draft: the same row reads Delete, then Restore once it is
// marked. Without a selection it reads Delete.
void StructureView::show_row_buttons() {
    const auto row = selected_row();
    const auto button =
        delete_button(row && draft_ns::is_marked_deleted(history_.draft(), section_, *row));
    delete_->setText(kit::tr(button.text_key));
    delete_->set_icon_path(button.icon);
}

void StructureView::rebuild_grid() {
    if (state_ != StructureLoadState::Loaded || !description_) return;
    // A load or a section switch starts the grid afresh: fitted widths, no selection (unless a
    // run's reload restores it). A draft change keeps widths, selection and scroll position.
    const bool reset = std::exchange(reset_grid_, false);
    const auto& d = *description_;
    // Read before clear, which drops the selection together with the items and headers.
    const int kept_row = grid_->currentRow();
    const int kept_column = grid_->currentColumn();
    const int kept_columns = grid_->columnCount();
    grid_->clear();
    // The table as loaded, with the draft laid over it: a changed row marks only the cells that
    // differ from the loaded entry, new rows follow the loaded ones, deleted rows keep their
    // loaded texts.
    auto table = format::section_table(dialect(), section_, d, schema());
    const QStringList& header = table.headers;
    grid_->setColumnCount(static_cast<int>(header.size()));
    grid_->setHorizontalHeaderLabels(header);
    const std::vector<MarkedRow> rows =
        marked_rows(table.rows, section_, d, history_.draft(), schema());
    auto cells = section_cells(section_, is_read_only());
    column_kinds_ = std::move(cells.kinds);
    dropdown_columns_ = std::move(cells.dropdowns);
    // The count comes from the merged rows rather than the loaded ones, because drafted rows
    // follow at the end.
    grid_->setRowCount(static_cast<int>(rows.size()));
    const auto marks = grid::GridPalette::current();
    const QColor changed = kit::with_opacity(marks.modified, appearance::kModifiedTint);
    const QColor added = kit::with_opacity(marks.inserted, appearance::kInsertedTint);
    const QColor deleted = kit::with_opacity(marks.deleted, appearance::kDeletedTint);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].cells.size(); ++c) {
            const format::Cell& cell = rows[r].cells[c];
            const Mark mark = rows[r].marks[c];
            // A missing value is displayed as the word NULL; kNullRole tells it apart from a cell
            // whose text really is NULL.
            auto* item = new QTableWidgetItem(cell ? q(*cell) : QStringLiteral("NULL"));
            item->setData(kNullRole, !cell.has_value());
            item->setData(kMarkRole, static_cast<int>(mark));
            // The grid has no edit triggers of its own, but editItem in begin_cell_edit still
            // needs the item to be editable.
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
            if (!cell) item->setForeground(palette().color(QPalette::PlaceholderText));
            QFont font = item->font();
            if (!cell) font.setItalic(true);
            if (mark == DeletedRow) font.setStrikeOut(true);
            item->setFont(font);
            if (mark == ChangedCell) item->setBackground(changed);
            if (mark == NewRow) item->setBackground(added);
            if (mark == DeletedRow) item->setBackground(deleted);
            grid_->setItem(static_cast<int>(r), static_cast<int>(c), item);
        }
    }
    // ClickHouse has neither Extra nor Collation.
    const bool clickhouse = dialect() == db::driver::kDialectClickHouse;
    // Every column is set, shown or hidden, because the hidden state belongs to the header and
    // outlives the contents. Otherwise going from ClickHouse's Columns to Indexes would leave
    // those two positions hidden.
    for (int c = 0; c < grid_->columnCount(); ++c)
        grid_->setColumnHidden(c, clickhouse && section_ == StructureSection::Columns &&
                                      (c == static_cast<int>(draft_ns::kColumnExtra) ||
                                       c == static_cast<int>(draft_ns::kColumnCollation)));
    std::vector<std::string> headers;
    for (const auto& text : header) headers.push_back(kit::to_utf8(text));
    // Measured on every rebuild, even when the widths in place are kept, so a later resize or
    // change of text size fits the present texts.
    measured_widths_ = measured_widths(headers, rows);
    // A different number of columns brings columns without a fitted width, so widths are placed
    // even without a reset.
    if (reset || kept_columns != grid_->columnCount()) place_widths();
    if (reset) {
        // The invalid index removes the current cell, which clearing the selection alone would
        // leave in place.
        grid_->setCurrentIndex(QModelIndex());
        grid_->clearSelection();
        grid_->scrollToTop();
    } else if (kept_row >= 0 && kept_row < grid_->rowCount()) {
        // A kept column of -1 becomes 0. A row that is gone is not replaced: with row 5 current,
        // an undo that shrinks the grid to five rows leaves no current cell.
        grid_->setCurrentCell(kept_row, std::max(kept_column, 0));
    }
}

void StructureView::size_toolbar() {
    // A minimum rather than a fixed height leaves room for the search box to stand below the
    // buttons.
    toolbar_row_->setMinimumHeight(kit::rem_px(2.5));
    QLayout* line = toolbar_row_->layout();
    line->setContentsMargins(kit::rem_px(0.75), 0, kit::rem_px(0.75), 0);
    line->setSpacing(kit::rem_px(0.5));
    toolbar_buttons_->setSpacing(kit::rem_px(0.5));
    // At least 14 rem; wider, up to its whole placeholder, where the toolbar has room.
    search_->setMinimumWidth(kit::rem_px(14));
}

void StructureView::place_widths() {
    // Widths are matched to columns by position, so measures taken for another number of columns
    // are not used.
    if (measured_widths_.size() != static_cast<std::size_t>(grid_->columnCount())) return;
    // Measures and caps fit the default 13 px text; larger text needs them larger.
    const auto scale = static_cast<float>(kit::text_scale());
    // Scaling a copy keeps repeated calls from compounding: a measure of 100 at scale 1.25 gives
    // 125 each time, not 125 and then 156.
    std::vector<float> widths = measured_widths_;
    for (float& width : widths) width *= scale;
    std::vector<bool> user_set(widths.size(), false);
    const auto& kept = user_widths_[section_];
    for (std::size_t c = 0; c < widths.size(); ++c)
        if (auto* item = grid_->horizontalHeaderItem(static_cast<int>(c)))
            if (auto found = kept.find(item->text()); found != kept.end()) {
                // A dragged width is already in the pixels the user chose, so it replaces the
                // scaled measure instead of being multiplied.
                widths[c] = static_cast<float>(found->second);
                user_set[c] = true;
            }
    if (section_ == StructureSection::Columns) {
        // Before the grid is laid out the viewport may be 0 wide. The caps then apply but nothing
        // is shrunk, and since fitted_width_ becomes 0 the first resize to a real width, say 900,
        // fits the columns again.
        const int viewport = grid_->viewport()->width();
        fit_column_widths(widths, user_set, viewport > 0, static_cast<float>(viewport), scale);
        fitted_width_ = viewport;
    }
    // setColumnWidth reports each change through sectionResized during the call, so the flag has
    // to span the whole loop.
    placing_widths_ = true;
    for (std::size_t c = 0; c < widths.size(); ++c)
        grid_->setColumnWidth(static_cast<int>(c), static_cast<int>(widths[c]));
    placing_widths_ = false;
}

// The point is in viewport coordinates, as indexAt and visualRect use them. A cell comes back only
// for a dropdown column with the point inside the trigger, not elsewhere in the cell.
std::optional<std::pair<std::size_t, std::size_t>> StructureView::trigger_at(QPoint point) const {
    const auto at = grid_->indexAt(point);
    if (!at.isValid() || !dropdown_columns_.contains(static_cast<std::size_t>(at.column())) ||
        !grid::dropdown_trigger_rect(grid_->visualRect(at)).contains(point))
        return std::nullopt;
    return std::pair(static_cast<std::size_t>(at.row()), static_cast<std::size_t>(at.column()));
}

void StructureView::point_at_trigger(std::optional<std::pair<std::size_t, std::size_t>> cell) {
    // Moves within one trigger end here, without touching the cursor or repainting.
    if (cell == trigger_under_pointer_) return;
    if (cell)
        grid_->viewport()->setCursor(Qt::PointingHandCursor);
    else
        grid_->viewport()->unsetCursor();
    // The exchange stores the new cell and yields the old one, so both are redrawn: the one the
    // pointer left and the one it reached. Either may be empty.
    for (const auto& redrawn : {std::exchange(trigger_under_pointer_, cell), cell})
        if (redrawn)
            grid_->viewport()->update(grid_->visualRect(grid_->model()->index(
                static_cast<int>(redrawn->first), static_cast<int>(redrawn->second))));
}

bool StructureView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == grid_->viewport() && event->type() == QEvent::HoverMove)
        point_at_trigger(trigger_at(static_cast<QHoverEvent*>(event)->position().toPoint()));
    if (watched == grid_->viewport() &&
        (event->type() == QEvent::HoverLeave || event->type() == QEvent::Leave))
        point_at_trigger(std::nullopt);
    // The grid reports the second press of a double click as a click of its own.
    if (watched == grid_->viewport() && event->type() == QEvent::MouseButtonPress) {
        // A new press begins a new click. Without this, a double click whose release never became
        // a click would swallow a later one on a YES/NO cell.
        second_click_ = false;
        // A press on a cell's dropdown opens that cell with its whole list.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto trigger = trigger_at(mouse->position().toPoint());
        if (mouse->button() == Qt::LeftButton && trigger) {
            const std::pair place = *trigger;
            // The open cell's own trigger shows its whole list, or hides it while it shows.
            CellSuggestions* list = nullptr;
            // An editor that has closed may still be among the grid's children, so each list is
            // matched by the cell its line edit belongs to instead of taking the first one found.
            for (auto* candidate : grid_->findChildren<CellSuggestions*>()) {
                if (edit_place(qobject_cast<QLineEdit*>(candidate->parent())) == place)
                    list = candidate;
            }
            if (cell_edit_ == place && list)
                list->toggle_all();
            else
                begin_cell_edit(place.first, place.second);
            // The press is consumed, so the grid does not also take it for a selection or the
            // start of a click.
            return true;
        }
    }
    // Qt sends press, release, double click and release in that order; the flag set here meets the
    // click made by the second release. On YES the first click gives NO and the second leaves it
    // there.
    if (watched == grid_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const auto at = grid_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        second_click_ =
            at.isValid() && is_toggle_cell(section_, static_cast<std::size_t>(at.column()));
    }
    // A wider or narrower grid fits the Columns section again, once per width.
    if (watched == grid_->viewport() && event->type() == QEvent::Resize &&
        section_ == StructureSection::Columns && state_ == StructureLoadState::Loaded &&
        grid_->viewport()->width() != fitted_width_)
        place_widths();
    return QWidget::eventFilter(watched, event);
}

std::vector<std::string> StructureView::cell_suggestions() const {
    if (!cell_edit_ || !description_) return {};
    return editor_suggestions(history_.draft(), section_, *description_, schema(), dialect(),
                              cell_edit_->first, cell_edit_->second);
}

void StructureView::copy_ddl() {
    if (state_ != StructureLoadState::Loaded || ddl_->text().isEmpty()) return;
    kit::copy_with_notice_in_window(ddl_->text(), QStringLiteral("DDL"), window());
}

void StructureView::open_trigger_template() {
    // The driver's own dialect is tested because dialect would answer MySQL for an unknown engine
    // and yield a template that does not fit it. The text is handed to the sink and not run here.
    if (!table_ || !driver_ || driver_->dialect() == db::driver::kDialectNone) return;
    const auto text =
        sidebar::template_text(sidebar::TemplateKind::Trigger, driver_->dialect(), *table_);
    if (text) emit_event(StructureViewEvent::NewTrigger, *text);
}

std::vector<StructureSection> StructureView::sections() const {
    return offered_sections(dialect(),
                            driver_ ? driver_->capabilities() : db::driver::kDefaultCapabilities);
}

// Asks for the current driver, so the answer can change with set_target.
bool StructureView::offers(StructureSection section) const {
    const auto offered = sections();
    return std::ranges::find(offered, section) != offered.end();
}

void StructureView::set_section(StructureSection section) {
    if (!offers(section)) section = StructureSection::Columns;
    // The open text has to be committed while section_ still names the section it was typed in,
    // because commit_open_editor matches the editor against it and records the edit under it.
    commit_open_editor();
    section_ = section;
    // Clears an edit for which no matching editor was found, so its row and column are not taken
    // for a cell of the new section.
    cell_edit_.reset();
    reset_grid_ = true;
    show_state();
}

void StructureView::search(const QString& text) {
    if (text.isEmpty() || state_ != StructureLoadState::Loaded || !description_) return;
    if (section_ != StructureSection::Columns) set_section(StructureSection::Columns);
    // The search covers the loaded names and types, not drafted ones. The index found serves as
    // the grid row because drafted rows come after the loaded ones.
    const auto row = search_column(description_->columns.columns, text);
    if (!row) return;
    grid_->setCurrentCell(static_cast<int>(*row), 0);
    grid_->scrollToItem(grid_->item(static_cast<int>(*row), 0));
}

// The callback is asked on each call, so a connection that turns read-only takes effect on the
// next action.
bool StructureView::is_read_only() const {
    // A view without a connection id is never read-only.
    return connection_id_ && read_only_ && read_only_();
}

// Returns true, with the warning already shown, when the caller has to stop.
bool StructureView::refuse_if_read_only() {
    if (!is_read_only()) return false;
    toast(kit::ToastKind::Warning, kit::tr("query.structure.readonly_cannot_modify_structure"));
    return true;
}

// Draft changes other than undo and reset pass through here. If the history does not take the
// draft, there is neither a redraw nor an event; otherwise the view is redrawn before the receiver
// hears of it.
void StructureView::commit_draft(draft_ns::StructureDraft next) {
    if (!history_.commit(std::move(next))) return;
    show_state();
    emit_event(StructureViewEvent::DraftChanged);
}

void StructureView::apply_draft_edit(StructureSection section, std::size_t row, std::size_t column,
                                     const std::string& text) {
    if (refuse_if_read_only() || state_ != StructureLoadState::Loaded || !description_) return;
    // The edit is made on a copy, so a refused one leaves the draft and its history untouched and
    // shows just the reason.
    draft_ns::StructureDraft next = history_.draft();
    const auto caps = driver_ ? driver_->capabilities() : db::driver::kDefaultCapabilities;
    auto done = draft_ns::edit_cell(next, section, *description_, schema(), dialect(), caps, row,
                                    column, text);
    if (!done) {
        toast(kit::ToastKind::Warning, q(done.error()));
        return;
    }
    commit_draft(std::move(next));
}

void StructureView::discard_changes() {
    cell_edit_.reset();
    if (change_count() == 0 || refuse_if_read_only() || state_ != StructureLoadState::Loaded)
        return;
    // The empty draft is committed as a further step instead of clearing the history, so undo can
    // bring the discarded changes back.
    commit_draft({});
}

void StructureView::undo() {
    cell_edit_.reset();
    // Undo is blocked while a plan is made or run; a draft changed during planning would make
    // finish_planning drop the plan.
    if (executing_ || !history_.undo()) return;
    show_state();
    // The tab's unsaved notice and the details panel's pending statements follow the undone draft.
    emit_event(StructureViewEvent::DraftChanged);
}

std::optional<std::size_t> StructureView::selected_row() const {
    const int row = grid_->currentRow();
    return row < 0 ? std::nullopt : std::optional(static_cast<std::size_t>(row));
}

void StructureView::add_row() {
    // This check also guarantees that description_ is set, on which the lines below rely.
    if (!rows_editable(standing())) return;
    if (refuse_if_read_only()) return;
    const std::optional<std::string>& engine = description_->options.engine;
    switch (add_row_run(section_, dialect(), engine)) {
        case AddRowRun::SkipIndexForm:
            open_skip_index_form();
            return;
        case AddRowRun::EngineRefusesForeignKeys:
            // An engine that refuses foreign keys is always named.
            toast(kit::ToastKind::Warning, kit::tr("query.structure.engine_no_foreign_keys",
                                                   {{"engine", engine.value_or(std::string())}}));
            return;
        case AddRowRun::DraftRow:
            break;
    }
    // The open text has to enter the draft before the copy below is taken, or the new draft would
    // be built without it.
    commit_open_editor();
    // Committing may have called the sink, so the state and the read-only setting are checked once
    // more.
    if (refuse_if_read_only() || state_ != StructureLoadState::Loaded) return;
    draft_ns::StructureDraft next = history_.draft();
    const auto row = draft_ns::add_row(next, section_, *description_, schema());
    if (!row) return;
    commit_draft(std::move(next));
    // commit_draft has rebuilt the grid by now; before that the new row would not exist to be
    // selected.
    grid_->setCurrentCell(static_cast<int>(*row), 0);
    begin_cell_edit(*row, 0);
}

void StructureView::delete_or_restore_row() {
    // Nothing happens while an editor is open, so a row is not marked deleted under the text being
    // typed into it.
    if (executing_ || !draft_ns::editable_section(section_) || cell_edit_) return;
    const auto row = selected_row();
    if (!row) {
        toast(kit::ToastKind::Warning, kit::tr("query.structure.select_row_first"));
        return;
    }
    if (refuse_if_read_only() || state_ != StructureLoadState::Loaded || !description_) return;
    const bool clickhouse_index =
        section_ == StructureSection::Indexes && dialect() == db::driver::kDialectClickHouse;
    // For a ClickHouse index the row is used as an index into the loaded list below, so a row
    // beyond it has to stop here.
    if (clickhouse_index && (!database_ || !table_ || *row >= description_->indexes.size())) return;
    // The short circuit matters: in other sections the row does not refer to an index and must not
    // be looked up in that list.
    const auto run =
        delete_row_run(section_, dialect(), clickhouse_index && description_->indexes[*row].primary,
                       draft_ns::is_marked_deleted(history_.draft(), section_, *row));
    if (run == DeleteRowRun::RefuseSortingKey) {
        toast(kit::ToastKind::Warning, kit::tr("query.structure.pk_determined_by_options"));
        return;
    }
    if (run == DeleteRowRun::DropSkipIndex) {
        const auto& index = description_->indexes[*row];
        draft_ns::TableChangePlan plan;
        plan.statements.push_back(
            db::sql::clickhouse::drop_skip_index_statement(*database_, *table_, index.name));
        // The preview is queued to open after the current click or key handler has returned. The
        // plan travels by value and the view through a QPointer, since it may be gone by then.
        QPointer<StructureView> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, plan] {
                if (self) self->show_preview(plan, 1);
            },
            Qt::QueuedConnection);
        return;
    }
    draft_ns::StructureDraft next = history_.draft();
    if (run == DeleteRowRun::Restore) {
        draft_ns::restore_row(next, section_, *row);
    } else {
        draft_ns::delete_row(next, section_, *description_, *row);
    }
    commit_draft(std::move(next));
}

// Leads either to an immediate flip or to an open editor. A section that cannot be edited now is
// passed over silently, while read-only, a deleted row or a cell that refuses editing shows a
// warning.
void StructureView::begin_cell_edit(std::size_t row, std::size_t column) {
    if (!rows_editable(standing())) return;
    if (refuse_if_read_only()) return;
    if (draft_ns::is_marked_deleted(history_.draft(), section_, row)) {
        toast(kit::ToastKind::Warning, kit::tr("query.structure.row_marked_deleted_restore"));
        return;
    }
    // The text comes from the draft over the loaded entry, not from the grid item, whose display
    // may differ, as with NULL.
    auto text = draft_ns::cell_edit_text(history_.draft(), section_, *description_, schema(),
                                         dialect(), row, column);
    if (!text) {
        toast(kit::ToastKind::Warning, q(text.error()));
        return;
    }
    if (is_toggle_cell(section_, column)) {
        // Anything other than YES becomes YES. The flip goes straight into the draft, so
        // cell_edit_ stays empty and no editor opens.
        apply_draft_edit(section_, row, column, *text == "YES" ? "NO" : "YES");
        return;
    }
    // The place and both texts are set before editItem, because cell_suggestions and the pending
    // count read them once an editor exists.
    cell_edit_ = std::pair(row, column);
    cell_edit_start_ = q(*text);
    editor_text_ = cell_edit_start_;
    if (auto* item = grid_->item(static_cast<int>(row), static_cast<int>(column))) {
        grid_->setCurrentItem(item);
        grid_->editItem(item);
    }
}

void StructureView::edit_next_cell(std::optional<std::pair<std::size_t, std::size_t>> from,
                                   int step) {
    const int columns = grid_->columnCount();
    // An edit that is already open, for instance one begun by a click meanwhile, keeps its place
    // and the walk stops.
    if (!from || columns == 0 || cell_edit_) return;
    // Row by row, as the grid's own Tab walks.
    const int at = static_cast<int>(from->first) * columns + static_cast<int>(from->second) + step;
    // With 8 columns, a step of 1 from row 2, column 7 gives 2 * 8 + 7 + 1 = 24, which is row 3,
    // column 0. A step of -1 from the first cell gives -1 and stays where it is.
    if (at < 0 || at >= grid_->rowCount() * columns) return;
    const auto row = static_cast<std::size_t>(at / columns);
    const auto column = static_cast<std::size_t>(at % columns);
    grid_->setCurrentCell(static_cast<int>(row), static_cast<int>(column));
    // Passing over a YES/NO cell must not flip it, nor a cell that cannot be edited complain.
    if (is_toggle_cell(section_, column) || !description_ ||
        draft_ns::is_marked_deleted(history_.draft(), section_, row) ||
        !draft_ns::cell_edit_text(history_.draft(), section_, *description_, schema(), dialect(),
                                  row, column))
        return;
    begin_cell_edit(row, column);
}

// Describes the edit open at this moment with its section, generation and starting text, then
// takes the same path as an editor that kept its own OpenedEdit.
void StructureView::commit_cell_edit(const QString& text) {
    commit_cell_edit_of({section_, generation_, cell_edit_, cell_edit_start_}, text);
}

void StructureView::commit_open_editor() {
    if (!cell_edit_) return;
    // The section is compared as well as the cell, because the same row and column exist in
    // several sections. The first match ends the search.
    for (auto* line : grid_->findChildren<QLineEdit*>())
        if (edit_place(line) == cell_edit_ &&
            line->property("structure-section").toInt() == static_cast<int>(section_)) {
            commit_cell_edit(line->text());
            return;
        }
}

void StructureView::commit_cell_edit_of(const OpenedEdit& edit, const QString& text) {
    if (!edit.at) return;
    // An edit opened before a reset belongs to a draft that is gone.
    if (edit.generation != generation_) return;
    // A late commit from an earlier editor must not clear the record of a newer one, so the cell
    // and section have to match first.
    if (cell_edit_ == edit.at && edit.section == section_) cell_edit_.reset();
    if (text == edit.start) return;
    const auto [row, column] = *edit.at;
    // The edit's own section is used rather than section_: a text typed in Columns still lands
    // there if the view has moved on to Indexes.
    apply_draft_edit(edit.section, row, column, text.toStdString());
    // The rebuild closed any editor opened meanwhile, unapplied.
    cell_edit_.reset();
    grid_->setFocus();
}

void StructureView::apply_changes() {
    if (state_ != StructureLoadState::Loaded || !description_ || !database_ || !table_) return;
    // The text still in the editor is committed before the count, so a run includes it, and a
    // table whose sole change is that text is not taken for unchanged.
    commit_open_editor();
    if (change_count() == 0 || executing_) return;
    if (refuse_if_read_only()) return;
    if (!driver_ || driver_->dialect() == db::driver::kDialectNone) return;
    // The sink is asked before executing_ is set, so a refusal leaves no busy state to undo.
    if (!emit_event(StructureViewEvent::ApplyRequested)) return;
    const std::size_t count = change_count();
    executing_ = true;
    show_state();
    const std::uint64_t generation = generation_;
    // The change list is built here, before the worker starts, so the worker does not read the
    // history. The copy of the draft goes to finish_planning, which compares it with the draft as
    // it stands then.
    kit::run_in_background(
        this,
        [driver = driver_, database = *database_, table = *table_, description = description_,
         changes = draft_ns::build_change_list(history_.draft(), *description_)] {
            return draft_ns::plan_changes(*driver, database, table, *description, changes);
        },
        [this, generation, draft = history_.draft(),
         count](std::expected<draft_ns::TableChangePlan, draft_ns::PlanFailure> plan) {
            finish_planning(generation, draft, std::move(plan), count);
        });
}

void StructureView::finish_planning(
    std::uint64_t generation, const draft_ns::StructureDraft& planned_draft,
    std::expected<draft_ns::TableChangePlan, draft_ns::PlanFailure> plan, std::size_t count) {
    // Cleared before the checks below, so a plan that is dropped or refused does not leave the
    // view busy.
    executing_ = false;
    show_state();
    // The draft was let go or changed (discarded, options staged) while its plan was made and
    // its names judged: nothing runs and no refusal shows for it, and the tab waiting on the
    // change is told so rather than kept waiting.
    if (generation != generation_ || history_.draft() != planned_draft) {
        emit_event(StructureViewEvent::ApplyFailed);
        return;
    }
    if (!plan) {
        emit_event(StructureViewEvent::ApplyFailed);
        const auto [kind, text] = plan_failure_notice(plan.error());
        toast(kind, text);
        // Sent for a refused plan as well as a good one, but not for a plan dropped above.
        emit planned_ready();
        return;
    }
    planned_ = *plan;
    emit planned_ready();
    if (show_preview_) {
        show_preview(*plan, count);
    } else {
        emit_event(StructureViewEvent::ApplyFailed);  // nothing runs until a preview confirms
    }
}

// Draft runs and the single statements of ClickHouse skip indexes both end up here. The plan is
// executed from on_confirm; until then it is just shown.
void StructureView::show_preview(const draft_ns::TableChangePlan& plan, std::size_t count) {
    danger_dialog::DangerDialogRequest request;
    request.statements = preview_statements(plan);
    for (const char* key : preview_note_keys(dialect(), plan.statements.size()))
        request.notices_after.push_back({kit::tr(key), statement_dialog::NoticeKind::Warning});
    request.title = kit::tr("query.structure.confirm_execute_changes", {{"count", count}});
    request.description = kit::tr("query.structure.statements_will_run");
    request.confirm_label = kit::tr("query.structure.run");
    request.preview_id = "structure-preview";
    request.dialect = dialect();
    request.confirm_style = kit::ButtonStyle::Danger;
    // The dialog is built on the window and may outlast this view, so both callbacks check the
    // pointer first.
    QPointer<StructureView> self(this);
    // The closing dialog hands the window's focus back to the grid, not to the next field in line.
    request.on_confirm = [self, plan](QWidget*) {
        if (!self) return;
        self->grid_->setFocus();
        self->start_execution(plan);
    };
    request.on_cancel = [self](QWidget*) {
        if (!self) return;
        self->grid_->setFocus();
        // Cancelling reports ApplyFailed, so a receiver that agreed to ApplyRequested learns that
        // nothing ran.
        self->emit_event(StructureViewEvent::ApplyFailed);
    };
    danger_dialog::build_danger_dialog(std::move(request), window());
}

void StructureView::start_execution(draft_ns::TableChangePlan plan) {
    if (!driver_ || !database_) return;
    // While this is set the row buttons are hidden and cell edits do not begin; finish_apply
    // clears it.
    executing_ = true;
    show_state();
    kit::run_in_background(
        this,
        [driver = driver_, database = *database_, plan = std::move(plan)] {
            return draft_ns::execute_plan(*driver, database, plan);
        },
        [this](const draft_ns::ApplyOutcome& outcome) { finish_apply(outcome); });
}

void StructureView::finish_apply(const draft_ns::ApplyOutcome& outcome) {
    executing_ = false;
    // The branch asks whether the database changed. If it did, the loaded rows may be out of date
    // and are read again; if not, the draft stays for another try.
    if (outcome.changed_database()) {
        const GridPlace place{grid_->currentRow(), grid_->currentColumn(),
                              grid_->verticalScrollBar()->value(),
                              grid_->horizontalScrollBar()->value(), grid_row_keys()};
        // The reload hides the grid, which drops its focus; the reloaded grid takes it back.
        refocus_grid_ = grid_->hasFocus();
        reset();
        // Set after reset, which clears restore_, and before load, whose result uses it.
        restore_ = place;
        load();
        emit_event(StructureViewEvent::Applied);
    } else {
        show_state();
        emit_event(StructureViewEvent::ApplyFailed);
    }
    const auto [kind, text] = outcome_notice(outcome);
    toast(kind, text);
    emit apply_finished();
}

// An empty optional means there is nothing to list; an error inside outcome means the listing was
// tried and failed. The dialect test compares codes by number, so a code above SQL Server's gets
// no listing.
std::optional<StructureView::PendingStatements> StructureView::pending_statements() const {
    if (change_count() == 0 || state_ != StructureLoadState::Loaded || !description_ ||
        !database_ || !table_ || !driver_ || driver_->dialect() > db::driver::kDialectSqlServer)
        return std::nullopt;
    auto listing = draft_ns::list_pending_statements(
        driver_->dialect(), driver_->capabilities(), *database_, *table_, *description_,
        draft_ns::build_change_list(history_.draft(), *description_));
    PendingStatements out{{}, listing.references_pending, executing_};
    if (listing.statements)
        out.outcome = std::move(*listing.statements);
    else
        out.outcome = std::unexpected(listing.statements.error().display());
    return out;
}

// Returns the refusal as text for the form to show instead of a toast, and an empty optional once
// the options are in the draft.
std::optional<std::string> StructureView::stage_table_options(const std::string& comment,
                                                              const std::string& ttl,
                                                              const std::string& settings) {
    if (is_read_only()) return kit::to_utf8(kit::tr("query.structure.readonly_no_structure"));
    if (state_ != StructureLoadState::Loaded || !description_)
        return kit::to_utf8(kit::tr("query.structure.structure_not_loaded"));
    // Staging works on a copy, so an error part way leaves the current draft as it was.
    draft_ns::StructureDraft next = history_.draft();
    if (auto staged = draft_ns::stage_table_options(next.table_options, description_->options,
                                                    comment, ttl, settings);
        !staged)
        return staged.error();
    commit_draft(std::move(next));
    return std::nullopt;
}

void StructureView::open_table_options_form() {
    if (state_ != StructureLoadState::Loaded || !description_) return;
    if (refuse_if_read_only()) return;
    // The form opens with the staged options laid over the loaded ones, so opening it a second
    // time shows what was entered before.
    const auto options =
        draft_ns::apply_option_overrides(history_.draft().table_options, description_->options);
    std::vector<object_ops::DefinitionItem> definition;
    for (auto& [label, value] : format::clickhouse_definition(options))
        definition.push_back({std::move(label), std::move(value)});
    QPointer<StructureView> self(this);
    auto* form = new object_ops::TableOptionsForm(
        q(database_.value_or("") + "." + table_.value_or("")), q(options.engine.value_or("")),
        options.comment.value_or(""), options.ttl.value_or(""), options.settings.value_or(""),
        definition,
        [self](const std::string& comment, const std::string& ttl,
               const std::string& settings) -> std::optional<std::string> {
            // The form can outlive the view; it then gets a message instead of a call into a
            // deleted object.
            if (!self) return kit::to_utf8(kit::tr("query.structure.structure_closed"));
            return self->stage_table_options(comment, ttl, settings);
        });
    object_ops::open_table_options_dialog(window(), form);
}

// The statement from the form goes straight to the preview as a plan of one, bypassing the draft,
// so it neither raises the pending count nor can be undone there.
void StructureView::open_skip_index_form() {
    if (!database_ || !table_) return;
    QPointer<StructureView> self(this);
    auto* form = new object_ops::SkipIndexForm(*database_, *table_, [self](std::string statement) {
        if (!self) return;
        draft_ns::TableChangePlan plan;
        plan.statements.push_back(std::move(statement));
        self->show_preview(plan, 1);
    });
    object_ops::open_skip_index_dialog(window(), form);
}

}  // namespace velmo::ui::content::structure
