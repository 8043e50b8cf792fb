/*
 * Shows the grid and turns mouse and keyboard input into changes of the selection held in the grid
 * state. Qt's current index serves as the cursor, with a flag telling whether it stands for a cell
 * or a whole row; Qt's own selection is switched off. Handlers change the state first and then
 * call `changed`, which repaints and tells listeners. Column widths travel both ways between state
 * and header, with a guard that stops them from echoing. A timer keeps a drag going while the
 * pointer is above or below the rows.
 */
#include "ui/content/grid/grid_view.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <cmath>

#include "lib/i18n.h"
#include "ui/actions/action.h"
#include "ui/actions/catalogue.h"
#include "ui/appearance/grid_colors.h"
#include "ui/content/grid/cell_painter.h"
#include "ui/content/grid/column_widths.h"
#include "ui/content/grid/grid_headers.h"
#include "ui/content/grid/grid_model.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::grid {

namespace {
constexpr int kRowHeight = 28;
constexpr int kAutoScrollMs = 40;
}  // namespace

GridView::GridView(GridModel* model, QWidget* parent)
    : QTableView(parent),
      model_(model),
      painter_(new CellPainter(model, this)),
      columns_(new ColumnHeader(model, painter_, this)),
      rows_(new RowNumberHeader(model, painter_, this)),
      corner_(make_row_number_corner(this)) {
    corner_->hide();
    setHorizontalHeader(columns_);
    setVerticalHeader(rows_);
    setModel(model_);
    setItemDelegate(painter_);
    // The selected cells and rows live in the grid state and are drawn from there, so Qt must not
    // keep a second selection beside them.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setMouseTracking(false);
    set_row_height(kRowHeight);
    setShowGrid(true);
    setGridStyle(Qt::SolidLine);
    setFocusPolicy(Qt::StrongFocus);
    // Tab goes on to the next control, as from any other; the arrows move between the cells.
    setTabKeyNavigation(false);

    apply_look();
    connect(&kit::Theme::global(), &kit::Theme::changed, this, &GridView::apply_look);
    connect(&appearance::GridColorsNotifier::global(), &appearance::GridColorsNotifier::changed,
            this, &GridView::apply_look);

    auto_scroll_.setObjectName("grid-auto-scroll");
    auto_scroll_.setInterval(kAutoScrollMs);
    connect(&auto_scroll_, &QTimer::timeout, this, &GridView::auto_scroll_tick);
    // The headers are widgets with viewports of their own; updating the table's viewport alone
    // would leave their highlights stale.
    connect(model_, &GridModel::repaint_requested, this, [this] {
        viewport()->update();
        columns_->viewport()->update();
        rows_->viewport()->update();
    });
    connect(columns_, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        // `apply_widths` resizes sections too. Without this guard its rounded pixels would
        // overwrite the state's widths, turning 150.4 into 150.
        if (applying_widths_) return;
        const auto column = model_->data_column(section);
        GridState& s = model_->state();
        if (!column || *column >= s.column_count()) return;
        // Installing a result does not size this vector, so it may be shorter than the column
        // list. It grows before being indexed, with the default width for columns not yet resized.
        if (s.column_widths.size() < s.column_count())
            s.column_widths.resize(s.column_count(), kDefaultColumnWidth);
        s.column_widths[*column] = static_cast<float>(size);
        s.kept_widths[s.columns()[*column]] = static_cast<float>(size);
    });
    connect(rows_, &RowNumberHeader::row_clicked, this,
            [this](int row, Qt::KeyboardModifiers modifiers) {
                GridState& s = model_->state();
                selection::select_rows(s, static_cast<std::size_t>(row),
                                       modifiers.testFlag(Qt::ShiftModifier),
                                       modifiers.testFlag(Qt::ControlModifier) ||
                                           modifiers.testFlag(Qt::MetaModifier));
                // A single selected row gets the row cursor. With none or several selected, no one
                // row stands for the selection, so the cursor is removed.
                if (s.selected_rows.size() == 1) {
                    set_row_cursor(*s.selected_rows.begin());
                } else {
                    row_cursor_ = false;
                    setCurrentIndex({});
                }
                changed();
            });
    connect(columns_, &ColumnHeader::auto_width_requested, this, [this](int section) {
        const auto column = model_->data_column(section);
        if (!column) return;
        GridState& s = model_->state();
        const float width = auto_column_width(WidthInputs::from(s), *column);
        if (s.column_widths.size() < s.column_count())
            s.column_widths.resize(s.column_count(), kDefaultColumnWidth);
        s.column_widths[*column] = width;
        // The width goes to the state first and reaches the header from there, so the header and
        // the state agree.
        apply_widths();
    });
}

// Runs once at construction and again whenever the theme or the grid colours change. The painter
// refreshes its look first, since the repaints at the end draw with it.
void GridView::apply_look() {
    painter_->refresh_look();
    const auto& theme = kit::Theme::global();
    style_row_number_corner(corner_);
    QPalette colors = palette();
    colors.setColor(QPalette::Base, theme.color("background"));
    colors.setColor(QPalette::Window, theme.color("background"));
    colors.setColor(QPalette::Text, theme.color("foreground"));
    setPalette(colors);
    viewport()->setPalette(colors);
    // The three arguments are put in together, and the third fills both places marked %3, the
    // headers and the corner.
    setStyleSheet(QStringLiteral("QTableView { gridline-color: %1; background: %2; border: none; }"
                                 " QHeaderView { background: %3; border: none; }"
                                 " QTableCornerButton::section { background: %3; border: none; }")
                      .arg(kit::css_color(theme.color("border")),
                           kit::css_color(theme.color("background")),
                           kit::css_color(theme.color("muted.background"))));
    viewport()->update();
    columns_->viewport()->update();
    rows_->viewport()->update();
}

// Gives nothing while the cursor stands for a whole row, even though Qt's current index still
// names some column then.
std::optional<selection::Cell> GridView::cursor_cell() const {
    const QModelIndex current = currentIndex();
    if (!current.isValid() || row_cursor_) return std::nullopt;
    const auto column = model_->data_column(current.column());
    if (!column) return std::nullopt;
    return selection::Cell{static_cast<std::size_t>(current.row()), *column};
}

std::optional<KitCursor> GridView::kit_cursor() const {
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return std::nullopt;
    KitCursor cursor;
    cursor.row = static_cast<std::size_t>(current.row());
    // A row cursor is reported without a column, because the column of the current index is just a
    // leftover of the last cell.
    if (row_cursor_) {
        cursor.mode = KitCursor::Mode::Row;
        return cursor;
    }
    cursor.column = model_->data_column(current.column());
    return cursor;
}

void GridView::set_cursor_cell(selection::Cell cell) {
    const int column = model_->model_column(cell.column);
    // A hidden column has no model column, so the cursor stays where it was.
    if (column < 0) return;
    row_cursor_ = false;
    const QModelIndex index = model_->index(static_cast<int>(cell.row), column);
    // NoUpdate moves the current index without asking Qt to select anything.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    scrollTo(index);
}

void GridView::set_row_cursor(std::size_t row) {
    const QModelIndex index =
        model_->index(static_cast<int>(row), std::max(0, currentIndex().column()));
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    row_cursor_ = true;
    scrollTo(index);
}

// Brings the row into view without moving the cursor, which a drag or a Shift extension must leave
// in place.
void GridView::scroll_to_row(std::size_t row) {
    const QModelIndex index =
        model_->index(static_cast<int>(row), std::max(0, currentIndex().column()));
    scrollTo(index);
    viewport()->update();
}

// Puts the view back at the top left with no cursor. The range and selected rows in the grid state
// are not touched here; `GridState::clear_selection` drops those.
void GridView::reset_place() {
    row_cursor_ = false;
    auto_scroll_.stop();
    auto_scroll_dir_ = 0;
    if (selectionModel()) selectionModel()->clear();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
}

void GridView::apply_widths() {
    const GridState& s = model_->state();
    // Raised for the whole loop because each `resizeSection` that changes a width emits
    // `sectionResized`, and the handler would write it back into the state.
    applying_widths_ = true;
    for (int section = 0; section < model_->columnCount(); ++section) {
        const auto column = model_->data_column(section);
        if (column)
            columns_->resizeSection(section,
                                    static_cast<int>(std::lround(s.column_width(*column))));
    }
    applying_widths_ = false;
    rows_->setVisible(s.row_numbers);
    rows_->setFixedWidth(static_cast<int>(std::lround(s.row_number_width())));
    // The row-number header may have appeared, gone or changed width, so the layout and the corner
    // over it have to be worked out again.
    updateGeometries();
}

int GridView::sizeHintForColumn(int column) const {
    const auto data = model_->data_column(column);
    // Model columns past the visible ones have no data column to measure and fall back to the
    // default width.
    if (!data) return static_cast<int>(kDefaultColumnWidth);
    return static_cast<int>(auto_column_width(WidthInputs::from(model_->state()), *data));
}

// All rows share one height, so no cell is measured.
int GridView::sizeHintForRow(int) const {
    return row_height_;
}

void GridView::set_row_height(int px) {
    // At least 1, because the page keys divide the viewport height by this value.
    row_height_ = std::max(1, px);
    rows_->setMinimumSectionSize(row_height_);
    rows_->setDefaultSectionSize(row_height_);
}

// Takes a point in viewport coordinates and gives a grid row with a data column, the form the
// selection functions and callbacks use. Empty space beside or below the cells gives nothing.
std::optional<selection::Cell> GridView::cell_at(QPoint point) const {
    const QModelIndex index = indexAt(point);
    if (!index.isValid()) return std::nullopt;
    const auto column = model_->data_column(index.column());
    if (!column) return std::nullopt;
    return selection::Cell{static_cast<std::size_t>(index.row()), *column};
}

// To be called after the state has changed: listeners may read the new selection as soon as the
// signal arrives.
void GridView::changed() {
    model_->repaint();
    emit selection_changed();
}

void GridView::updateGeometries() {
    // The base class lays out the headers first, and the corner takes its width from one and its
    // height from the other.
    QTableView::updateGeometries();
    corner_->setVisible(rows_->isVisible());
    if (!corner_->isVisible()) return;
    corner_->setGeometry(frameWidth(), frameWidth(), rows_->width(), columns_->height());
    corner_->raise();
}

// The jump button is painted, not a widget, so its tooltip has to be found by testing the point
// against the button's rectangle in that cell.
QString GridView::tooltip_at(QPoint point) const {
    const auto cell = cell_at(point);
    if (!cell || !painter_->has_jump_button(cell->row, cell->column) ||
        !CellPainter::jump_button_rect(visualRect(indexAt(point))).contains(point))
        return {};
    return QString::fromStdString(lib::i18n::t("table.cell.open_referenced_row"));
}

bool GridView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // With no text here the event goes on to the base class, so other tooltips keep working.
        if (const QString tip = tooltip_at(help->pos()); !tip.isEmpty()) {
            QToolTip::showText(help->globalPos(), tip, viewport());
            return true;
        }
    }
    return QTableView::viewportEvent(event);
}

void GridView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    const QPoint point = event->position().toPoint();
    const auto cell = cell_at(point);
    // A press outside the cells is left to Qt and does not change the grid's own selection.
    if (!cell) {
        QTableView::mousePressEvent(event);
        return;
    }
    GridState& s = model_->state();
    if (event->button() == Qt::LeftButton) {
        const QRect rect = visualRect(indexAt(point));
        // The jump button is tested before anything that selects, so a click on it opens the
        // reference and leaves the selection as it was.
        if (painter_->has_jump_button(cell->row, cell->column) &&
            CellPainter::jump_button_rect(rect).contains(point)) {
            // Calls a copy of the callback, which stays alive even if the owner replaces
            // `on_open_reference` while it runs.
            if (auto open = s.on_open_reference) open(cell->row, cell->column);
            event->accept();
            return;
        }
        // Structure cells: the dropdown trigger and the YES/NO box act on their own; the
        // owner's handler runs after this event, since it may open an editor over the cell.
        const std::size_t r = cell->row;
        const std::size_t c = cell->column;
        if (painter_->has_dropdown(c) && CellPainter::dropdown_rect(rect).contains(point)) {
            auto handler = s.on_dropdown;
            // Handler, row and column are captured by value since this event is over when they are
            // used. With `this` as the timer's context, the call is dropped if the view is
            // destroyed first.
            QTimer::singleShot(0, this, [handler, r, c] { handler(r, c); });
            event->accept();
            return;
        }
        if (s.on_check_toggle && painter_->is_check_box(r, c)) {
            auto handler = s.on_check_toggle;
            QTimer::singleShot(0, this, [handler, r, c] { handler(r, c); });
            event->accept();
            return;
        }
        // Read before the drag begins, so a Shift press can extend from the old cursor. Such a
        // press then leaves the cursor in place, while a plain one moves it to the pressed cell.
        const auto cursor = cursor_cell();
        selection::begin_drag(s, *cell, event->modifiers().testFlag(Qt::ShiftModifier), cursor);
        if (!event->modifiers().testFlag(Qt::ShiftModifier)) set_cursor_cell(*cell);
        changed();
        event->accept();
        return;
    }
    if (event->button() == Qt::RightButton) {
        selection::select_for_menu(s, *cell);
        // A right click inside a range of several cells keeps the cursor, as the menu is for the
        // whole range. Any other right click moves it to the clicked cell.
        if (!(s.range && !s.range->single() && s.range->contains(cell->row, cell->column)))
            set_cursor_cell(*cell);
        changed();
        // Sent after `changed`, so the menu is built on the selection the click produced.
        emit cell_menu_requested(cell->row, cell->column, event->globalPosition().toPoint());
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

void GridView::mouseMoveEvent(QMouseEvent* event) {
    const bool held = event->buttons().testFlag(Qt::LeftButton);
    GridState& s = model_->state();
    const QPoint point = event->position().toPoint();
    // Gets the raw y, since positions outside the viewport are what start the scrolling; the
    // clamped probe below would hide them.
    update_auto_scroll(point.y(), held);
    if (!held) {
        selection::end_drag(s);
        return;
    }
    // Outside the rows the column still follows the pointer; the row is the auto-scroll's.
    QPoint probe = point;
    // In a viewport 400 px high, a pointer at y 450 is probed at 399, which finds the column under
    // it on the lowest row in view.
    probe.setY(std::clamp(point.y(), 0, viewport()->height() - 1));
    probe.setX(std::clamp(point.x(), 0, viewport()->width() - 1));
    if (const auto cell = cell_at(probe)) {
        // Many moves stay within one cell, so the repaint and the signal wait until `drag_to`
        // reports a change.
        if (selection::drag_to(s, *cell, true)) changed();
    }
    event->accept();
}

void GridView::mouseReleaseEvent(QMouseEvent* event) {
    selection::end_drag(model_->state());
    auto_scroll_.stop();
    // The direction must return to 0 with the timer: `update_auto_scroll` starts the timer when
    // the direction changes, so a stale value would keep the next drag from scrolling.
    auto_scroll_dir_ = 0;
    event->accept();
}

void GridView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Double clicks open the cell editor of the grid's owner; the Qt editor is never used.
    if (const auto cell = cell_at(event->position().toPoint()))
        emit doubleClicked(indexAt(event->position().toPoint()));
    event->accept();
}

// Starts, turns or stops the scrolling for a pointer at viewport height `y`. The direction is kept
// in the view and in the state, and a tick goes on just while the two agree.
void GridView::update_auto_scroll(int y, bool held) {
    GridState& s = model_->state();
    if (!held) {
        selection::end_drag(s);
        auto_scroll_.stop();
        auto_scroll_dir_ = 0;
        return;
    }
    if (!s.dragging) return;
    int wanted = 0;
    if (y < 0)
        wanted = -1;
    else if (y > viewport()->height())
        wanted = 1;
    if (wanted == 0) {
        auto_scroll_.stop();
        auto_scroll_dir_ = 0;
        s.auto_scroll_dir = 0;
        return;
    }
    // Calling `start` on a running timer begins its interval again. Doing so on every move would
    // hold back the tick for as long as the mouse keeps moving.
    if (wanted != auto_scroll_dir_) {
        auto_scroll_dir_ = wanted;
        s.auto_scroll_dir = static_cast<std::int8_t>(wanted);
        auto_scroll_.start();
    }
}

void GridView::auto_scroll_tick() {
    GridState& s = model_->state();
    // `GridState::clear_selection` empties the range and zeroes the state's direction, so a
    // selection cleared during a drag ends the scrolling at the next tick.
    if (!s.dragging || !s.range || s.auto_scroll_dir != auto_scroll_dir_ || auto_scroll_dir_ == 0) {
        auto_scroll_.stop();
        return;
    }
    const long rows = static_cast<long>(s.row_count());
    // Worked out in signed numbers: from row 0 going up the sum is -1 and is clamped to 0, where
    // an unsigned one would wrap to a huge row. The inner max keeps the upper bound at 0 for an
    // empty grid.
    const long next = std::clamp(static_cast<long>(s.range->focus_row) + auto_scroll_dir_, 0L,
                                 std::max(0L, rows - 1));
    // At the first or last row nothing changes and nothing is repainted, but the timer runs on
    // until the pointer returns or the button is released.
    if (static_cast<std::size_t>(next) != s.range->focus_row) {
        s.range->focus_row = static_cast<std::size_t>(next);
        scroll_to_row(s.range->focus_row);
        changed();
    }
}

void GridView::extend_by(long drow, long dcol) {
    GridState& s = model_->state();
    // Passes the cursor along so an extension can begin where there is no range yet. Scrolling
    // follows the range's focus, while the cursor keeps its place.
    if (selection::extend_focus(s, cursor_cell(), drow, dcol) && s.range) {
        scroll_to_row(s.range->focus_row);
        const int column = model_->model_column(s.range->focus_column);
        // `scroll_to_row` works with the cursor's column, so a second scroll is needed to bring
        // the focus column into view.
        if (column >= 0) scrollTo(model_->index(static_cast<int>(s.range->focus_row), column));
        changed();
    }
}

void GridView::keyPressEvent(QKeyEvent* event) {
    GridState& s = model_->state();
    const auto modifiers = event->modifiers();
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    if (event->matches(QKeySequence::SelectAll)) {
        selection::select_all(s);
        changed();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        // Copy goes through the action catalogue rather than straight to the state, so the key
        // runs the same action as other places that dispatch it.
        actions::dispatch(actions::data_grid::CopySelection, this);
        event->accept();
        return;
    }
    if (shift && s.row_count() > 0 && s.column_count() > 0) {
        // One row less than fits, so a row of the old page stays in sight: 560 px at 28 px a row
        // gives 19. A very low viewport still moves by one row.
        const long page = std::max(1, viewport()->height() / row_height_ - 1);
        const auto& visible = s.visible_columns();
        // Home and End start from the focus of the range, else from the cursor, else from the
        // first cell.
        const auto focus = s.range ? selection::Cell{s.range->focus_row, s.range->focus_column}
                                   : cursor_cell().value_or(selection::Cell{});
        std::optional<selection::Cell> target;
        switch (event->key()) {
            case Qt::Key_Up:
                extend_by(-1, 0);
                event->accept();
                return;
            case Qt::Key_Down:
                extend_by(1, 0);
                event->accept();
                return;
            case Qt::Key_Left:
                extend_by(0, -1);
                event->accept();
                return;
            case Qt::Key_Right:
                extend_by(0, 1);
                event->accept();
                return;
            case Qt::Key_PageUp:
                extend_by(-page, 0);
                event->accept();
                return;
            case Qt::Key_PageDown:
                extend_by(page, 0);
                event->accept();
                return;
            case Qt::Key_Home:
                // Ctrl+Shift+Home goes to the first row in the same column. Without Ctrl it stays
                // in the row and goes to the first visible column, given as a data column.
                target = ctrl ? selection::Cell{0, focus.column}
                              : selection::Cell{focus.row, visible.empty() ? 0 : visible.front()};
                break;
            case Qt::Key_End:
                target = ctrl ? selection::Cell{s.row_count() - 1, focus.column}
                              : selection::Cell{focus.row, visible.empty() ? 0 : visible.back()};
                break;
            default:
                break;
        }
        // Shift with a key not handled above leaves no target and falls through to Qt's handling
        // below.
        if (target) {
            if (selection::extend_to(s, cursor_cell(), *target) && s.range) {
                const int column = model_->model_column(s.range->focus_column);
                if (column >= 0)
                    scrollTo(model_->index(static_cast<int>(s.range->focus_row), column));
                changed();
            }
            event->accept();
            return;
        }
    }
    // Qt moves the current index itself; comparing it before and after shows whether the key moved
    // the cursor. An arrow pressed at the edge of the grid leaves both equal, and the selection
    // stays.
    const QModelIndex before = currentIndex();
    QTableView::keyPressEvent(event);
    const QModelIndex after = currentIndex();
    if (after.isValid() && after != before) {
        // A plain move starts a new selection at the cursor.
        row_cursor_ = false;
        if (const auto column = model_->data_column(after.column())) {
            const auto row = static_cast<std::size_t>(after.row());
            // The new range has its anchor and focus on the same cell, ready for a later Shift
            // extension. Grids without range selection just lose their selected rows.
            if (s.range_selection) s.range = CellRange{row, *column, row, *column};
            s.selected_rows.clear();
            s.row_anchor.reset();
        }
        changed();
    }
}

void GridView::paintEvent(QPaintEvent* event) {
    // The base class paints first, so the texts and icon below lie over the empty table. With any
    // row present, loaded or inserted, nothing more is drawn.
    QTableView::paintEvent(event);
    const GridState& s = model_->state();
    if (s.row_count() > 0) return;
    QPainter p(viewport());
    const GridPalette& palette = painter_->palette();
    const QRect area = viewport()->rect();
    // Checked before the empty texts, since a grid still waiting for its result cannot yet be
    // called empty.
    if (s.awaiting_result) {
        p.setPen(palette.muted);
        p.drawText(area, Qt::AlignCenter,
                   QString::fromStdString(lib::i18n::t("table.grid.loading")));
        return;
    }
    const QString text = empty_text();
    if (s.table_tab) {
        // No text: a load has just started (or failed); nothing shows until it has its answer.
        if (text.isEmpty()) return;
        // The empty state of the views: a 32 px icon at 40 %, half a rem above its text, the two
        // centred together.
        const int icon_size = 32;
        const int gap = kit::rem_px(0.5);
        const int text_height = p.fontMetrics().height();
        // Centres icon, gap and text as one block: with a gap of 8 and text 16 px high the block
        // is 56 px, so it starts 28 px above the centre.
        const int top = area.center().y() - (icon_size + gap + text_height) / 2;
        p.drawPixmap(
            area.center().x() - icon_size / 2, top,
            kit::icon_pixmap("icons/inbox.svg", kit::with_opacity(palette.muted, 0.4), icon_size));
        p.setPen(palette.muted);
        p.drawText(QRect(area.left(), top + icon_size + gap, area.width(), text_height),
                   Qt::AlignHCenter, text);
        return;
    }
    const int icon_size = 48;
    const QPixmap icon =
        kit::icon_pixmap("icons/inbox.svg", kit::with_opacity(palette.muted, 0.6), icon_size);
    // The icon is lifted 12 px to make room for the text: around a centre at y 300 it starts at
    // 264, and the text starts at 320.
    const QPoint at(area.center().x() - icon_size / 2, area.center().y() - icon_size / 2 - 12);
    p.drawPixmap(at, icon);
    if (!text.isEmpty()) {
        p.setPen(palette.muted);
        p.drawText(QRect(area.left(), at.y() + icon_size + 8, area.width(), 24), Qt::AlignHCenter,
                   text);
    }
}

// The owner's hint wins over the table's own texts, which need `table_empty_state`. With an active
// filter the text speaks of no matching rows, otherwise of no rows.
QString GridView::empty_text() const {
    const GridState& s = model_->state();
    if (s.awaiting_result || s.row_count() > 0) return {};
    if (!s.empty_hint.empty()) return QString::fromStdString(s.empty_hint);
    if (!s.table_empty_state) return {};
    return QString::fromStdString(
        lib::i18n::t(s.filter_active ? "table.empty.no_matching_rows" : "table.empty.no_rows"));
}

}  // namespace velmo::ui::content::grid
