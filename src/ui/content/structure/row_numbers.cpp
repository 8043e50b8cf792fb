/*
 * Stands in as the table's vertical header and handles left clicks on numbers itself. A click goes
 * to choose, which updates the set of chosen rows and then brings the grid's current cell in line;
 * painting reads the same set. The link runs both ways, since a change of current cell clears the
 * set, and choosing_ is what stops choose from undoing its own work.
 */
#include "ui/content/structure/row_numbers.h"

#include <QAbstractButton>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTableWidget>
#include <algorithm>
#include <cmath>

#include "ui/content/grid/cell_painter.h"
#include "ui/content/grid/grid_headers.h"
#include "ui/content/grid/grid_state.h"
#include "ui/content/grid/selection.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::structure {

RowNumbers::RowNumbers(QTableWidget* grid) : QHeaderView(Qt::Vertical, grid), grid_(grid) {
    setSectionResizeMode(QHeaderView::Fixed);
    setSectionsClickable(true);
    setHighlightSections(false);
    grid->setVerticalHeader(this);
    grid->setCornerButtonEnabled(false);
    // The "#" fills the table's corner button, which sits over the numbers.
    if (auto* corner = grid->findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly)) {
        // The layout keeps the label stretched over the button when its size changes.
        auto* layout = new QHBoxLayout(corner);
        layout->setContentsMargins(0, 0, 0, 0);
        QLabel* label = grid::make_row_number_corner(corner);
        layout->addWidget(label);
        connect(&kit::Theme::global(), &kit::Theme::changed, label,
                [label] { grid::style_row_number_corner(label); });
    }
    // Without the flag, the setCurrentCell call in choose would come back here and drop the row
    // just chosen.
    connect(grid, &QTableWidget::currentCellChanged, this, [this] {
        if (!choosing_) forget_choice();
    });
    // The choice is stored as row indexes, which would point at other rows after an insert, a
    // removal or a reset.
    QAbstractItemModel* rows = grid->model();
    connect(rows, &QAbstractItemModel::rowsInserted, this, &RowNumbers::forget_choice);
    connect(rows, &QAbstractItemModel::rowsRemoved, this, &RowNumbers::forget_choice);
    connect(rows, &QAbstractItemModel::modelReset, this, &RowNumbers::forget_choice);
}

void RowNumbers::choose(int row, Qt::KeyboardModifiers modifiers) {
    grid::selection::pick_rows(
        chosen_, anchor_, static_cast<std::size_t>(row), modifiers.testFlag(Qt::ShiftModifier),
        modifiers.testFlag(Qt::ControlModifier) || modifiers.testFlag(Qt::MetaModifier));
    choosing_ = true;
    // The grid selects one cell at a time: one chosen row is current in the same column, several
    // leave no current cell.
    if (chosen_.size() == 1) {
        // currentColumn is -1 when no cell is current; the row then becomes current in column 0.
        grid_->setCurrentCell(static_cast<int>(*chosen_.begin()),
                              std::max(grid_->currentColumn(), 0));
    } else {
        grid_->clearSelection();
        // Clearing the selection leaves the current index in place, so it is cleared separately.
        grid_->selectionModel()->clearCurrentIndex();
    }
    choosing_ = false;
    // Choosing can leave the grid's current cell as it was, so the repaint can't wait for a
    // signal.
    viewport()->update();
}

void RowNumbers::forget_choice() {
    chosen_.clear();
    anchor_.reset();
    viewport()->update();
}

void RowNumbers::mousePressEvent(QMouseEvent* event) {
    // The index is -1 below the last row; such presses and other buttons keep the stock behaviour.
    const int row = logicalIndexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || row < 0) {
        QHeaderView::mousePressEvent(event);
        return;
    }
    choose(row, event->modifiers());
    event->accept();
}

// Dragging over the numbers chooses nothing more.
void RowNumbers::mouseMoveEvent(QMouseEvent* event) {
    // Passing a left drag on would let QHeaderView start its own section selection.
    if (event->buttons().testFlag(Qt::LeftButton))
        event->accept();
    else
        QHeaderView::mouseMoveEvent(event);
}

void RowNumbers::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        event->accept();
    else
        QHeaderView::mouseReleaseEvent(event);
}

QSize RowNumbers::sizeHint() const {
    const auto rows = static_cast<std::size_t>(std::max(grid_->rowCount(), 0));
    // The width follows the row count, which is also the largest number drawn; only the height is
    // the stock one.
    return {static_cast<int>(std::lround(grid::row_number_width(rows))),
            QHeaderView::sizeHint().height()};
}

void RowNumbers::paintSection(QPainter* painter, const QRect& rect, int logical_index) const {
    QFont font = grid_->font();
    // A font set in points reports a pixel size of -1, so the resolved size is taken from
    // QFontInfo.
    font.setPixelSize(QFontInfo(font).pixelSize());
    // Sections and chosen_ count from 0, the drawn numbers from 1: section 0 shows 1.
    grid::paint_row_number(painter, rect, grid::GridPalette::current(), font,
                           static_cast<std::size_t>(logical_index) + 1,
                           chosen_.contains(static_cast<std::size_t>(logical_index)), false);
}

}  // namespace velmo::ui::content::structure
