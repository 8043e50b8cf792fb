/*
 * Paints a table's cells with a line under each and, where hover marking is on, tracks the pointer
 * through the viewport's events: eventFilter finds the row, hover stores it and asks for a
 * repaint, and paint compares it with each cell's row.
 */
#include "ui/redis/server/row_look.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTableView>

#include "ui/kit/theme.h"

namespace velmo::ui::redis::server {

RowLook::RowLook(QTableView* table, bool marks_hover) : QStyledItemDelegate(table), table_(table) {
    if (!marks_hover) return;
    // Without mouse tracking, moves arrive only while a button is held.
    table->setMouseTracking(true);
    table->viewport()->installEventFilter(this);
}

void RowLook::paint(QPainter* painter, const QStyleOptionViewItem& option,
                    const QModelIndex& index) const {
    const auto& theme = kit::Theme::global();
    // The fill goes under the text, so it comes before the base paint; an empty hovered_ equals no
    // row.
    if (hovered_ == index.row())
        painter->fillRect(option.rect, kit::with_opacity(theme.color("selection.background"), 0.6));
    QStyledItemDelegate::paint(painter, option, index);
    painter->save();
    painter->setPen(kit::with_opacity(theme.color("border"), 0.5));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
}

bool RowLook::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove) {
        const auto index = table_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        hover(index.isValid() ? std::optional(index.row()) : std::nullopt);
    } else if (event->type() == QEvent::Leave) {
        hover(std::nullopt);
    }
    // Not the delegate's own filter, which takes what it watches for an open editor.
    return QObject::eventFilter(watched, event);  // NOLINT(bugprone-parent-virtual-call)
}

void RowLook::hover(std::optional<int> row) {
    // Moves within one row cause no repaint.
    if (row == hovered_) return;
    hovered_ = row;
    table_->viewport()->update();
}

}  // namespace velmo::ui::redis::server
