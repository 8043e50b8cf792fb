/*
 * Builds a short-lived row widget for every paint and size request and draws it into the popup, so
 * no row widget outlives the call that made it. Painting and sizing both go through row() and take
 * the same side padding, which keeps the measured width in step with the drawn area.
 */
#include "ui/brand/engine_menu_rows.h"

#include <QApplication>
#include <QLayout>
#include <QPainter>

#include "ui/kit/sizes.h"

namespace velmo::ui::brand {

EngineMenuDelegate::EngineMenuDelegate(QComboBox* menu) : QStyledItemDelegate(menu), menu_(menu) {}

std::unique_ptr<EngineMenuItem> EngineMenuDelegate::row(const QModelIndex& index) const {
    const QVariant data = index.data(Qt::UserRole);
    std::optional<storage::DbKind> kind;
    // An invalid variant would convert to 0 and be cast to whichever kind has that value, so kind
    // stays empty instead.
    if (data.isValid()) kind = static_cast<storage::DbKind>(data.toInt());
    const bool selected = menu_ && index.row() == menu_->currentIndex();
    auto item =
        std::make_unique<EngineMenuItem>(index.data(Qt::DisplayRole).toString(), kind, selected);
    item->setAttribute(Qt::WA_DontShowOnScreen);
    return item;
}

void EngineMenuDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    // The hover and focus background stay the view's own; only the content is the menu row.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // Cleared after initStyleOption, which fills both from the index; otherwise the style would
    // draw them under the row.
    background.text.clear();
    background.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    auto item = row(index);
    const int padding = kit::rem_px(0.5);
    const QRect area = option.rect.adjusted(padding, 0, -padding, 0);
    item->resize(area.size());
    item->layout()->activate();
    painter->save();
    painter->translate(area.topLeft());
    // DrawChildren alone leaves out the item's own background, so the one just drawn shows
    // through.
    item->render(painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter->restore();
}

QSize EngineMenuDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    const QSize own = row(index)->sizeHint();
    const QSize base = QStyledItemDelegate::sizeHint(option, index);
    const int padding = kit::rem_px(0.5);
    // With a padding of 8, an item of 120x20 and a base of 90x24 give 136x28.
    return {std::max(base.width(), own.width() + 2 * padding),
            std::max(base.height(), own.height() + padding)};
}

void use_engine_menu_rows(QComboBox* menu) {
    menu->setItemDelegate(new EngineMenuDelegate(menu));
}

}  // namespace velmo::ui::brand
