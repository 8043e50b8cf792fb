#include "ui/content/structure/row_numbers.h"

#include <QAbstractButton>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QTableWidget>
#include <algorithm>
#include <cmath>

#include "ui/content/grid/cell_painter.h"
#include "ui/content/grid/grid_headers.h"
#include "ui/content/grid/grid_state.h"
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
        auto* layout = new QHBoxLayout(corner);
        layout->setContentsMargins(0, 0, 0, 0);
        QLabel* label = grid::make_row_number_corner(corner);
        layout->addWidget(label);
        connect(&kit::Theme::global(), &kit::Theme::changed, label,
                [label] { grid::style_row_number_corner(label); });
    }
    // The grid selects one cell at a time: a number makes its row current in the same column.
    connect(this, &QHeaderView::sectionPressed, this,
            [this](int row) { grid_->setCurrentCell(row, std::max(grid_->currentColumn(), 0)); });
    connect(grid, &QTableWidget::currentCellChanged, this, [this] { viewport()->update(); });
}

QSize RowNumbers::sizeHint() const {
    const auto rows = static_cast<std::size_t>(std::max(grid_->rowCount(), 0));
    return {static_cast<int>(std::lround(grid::row_number_width(rows))),
            QHeaderView::sizeHint().height()};
}

void RowNumbers::paintSection(QPainter* painter, const QRect& rect, int logical_index) const {
    QFont font = grid_->font();
    font.setPixelSize(QFontInfo(font).pixelSize());
    grid::paint_row_number(painter, rect, grid::GridPalette::current(), font,
                           static_cast<std::size_t>(logical_index) + 1,
                           logical_index == grid_->currentRow(), false);
}

}  // namespace velmo::ui::content::structure
