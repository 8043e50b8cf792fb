/*
 * Paints one row of the object tree from left to right and works out how much room it needs. A
 * shared frame draws the background, then a running x position moves from the indent past the
 * chevron and the icon to where the text starts. The content of the row comes through the roles of
 * ObjectTreeModel, so the delegate fits only views on that model. The size hint adds up the same
 * parts, so a change of spacing in the painting needs the same change there.
 */
#include "ui/sidebar/row_delegate.h"

#include <QPainter>
#include <algorithm>

#include "ui/kit/icons.h"
#include "ui/kit/item_frame.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"
#include "ui/sidebar/object_tree_model.h"

namespace velmo::ui::sidebar {

void RowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const {
    QStyleOptionViewItem item = option;
    // Fills the copy with the model's font, icon and background for this row; the option passed in
    // is const.
    initStyleOption(&item, index);
    const bool selected = item.state & QStyle::State_Selected;
    if (selected) item.backgroundBrush = {};
    const QString label = index.data(ObjectTreeModel::kLabelRole).toString();
    const QString suffix = index.data(ObjectTreeModel::kSuffixRole).toString();
    // The style draws the row's background and selection; the indent, the chevron and the
    // icon are drawn here.
    const QIcon icon = item.icon;
    // With the icon and its feature flag gone, the style neither draws the icon nor sets space
    // aside for it at its usual place.
    item.icon = QIcon();
    item.features &= ~QStyleOptionViewItem::HasDecoration;
    QRect text = kit::paint_item_frame(painter, item).adjusted(2, 0, -2, 0);
    const auto& theme = kit::Theme::global();
    const int gap = kit::rem_px(0.25);
    int x = item.rect.left() + index.data(ObjectTreeModel::kIndentRole).toInt();
    const auto chevron =
        static_cast<ObjectTreeModel::Chevron>(index.data(ObjectTreeModel::kChevronRole).toInt());
    if (chevron != ObjectTreeModel::Chevron::None) {
        // x is a painter coordinate while chevron_rect wants the indent from the row's left edge,
        // hence the subtraction.
        const QRect box = chevron_rect(item.rect, x - item.rect.left());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (index.data(ObjectTreeModel::kToggleHoverRole).toBool()) {
            painter->setPen(Qt::NoPen);
            // Darker than the hovered row it sits in.
            painter->setBrush(theme.color("secondary.hover.background"));
            // The box is as tall as the row, so the shorter side makes the hover mark a square. A
            // 16 by 26 pixel box at the top of the view gives a 16 pixel square starting at y 4,
            // since the centre is 12.
            const int side = std::min(box.width(), box.height());
            const QRect square(box.center().x() - side / 2, box.center().y() - side / 2, side,
                               side);
            painter->drawRoundedRect(square, theme.radius(), theme.radius());
        }
        const int size = kit::rem_px(0.875);
        const QPixmap mark =
            kit::icon_pixmap(chevron == ObjectTreeModel::Chevron::Open ? "icons/chevron-down.svg"
                                                                       : "icons/chevron-right.svg",
                             theme.color("muted.foreground"), size);
        painter->drawPixmap(box.center().x() - size / 2, box.center().y() - size / 2, mark);
        painter->restore();
        // QRect's right is the last pixel inside the box, so the next free one is a pixel further.
        x = box.right() + 1 + gap;
    }
    if (!icon.isNull()) {
        const int size = item.decorationSize.height();
        icon.paint(painter, QRect(x, item.rect.center().y() - size / 2, size, size));
        x += size + gap;
    }
    // Only the left edge moves; the frame's right margin stays, and the text never starts left of
    // the frame's own text area.
    text.setLeft(std::max(text.left(), x));
    const QVariant foreground = index.data(Qt::ForegroundRole);
    // The selection's colour wins over the model's, so muted and alert rows stay readable when
    // selected. A row without a colour of its own uses the palette.
    const QColor text_colour = selected ? item.palette.color(QPalette::HighlightedText)
                               : foreground.canConvert<QBrush>()
                                   ? foreground.value<QBrush>().color()
                                   : item.palette.color(QPalette::Text);
    painter->save();
    const QFontMetrics label_metrics(item.font);
    // The label may take the full width; the suffix gets what is left.
    const QString shown = label_metrics.elidedText(label, Qt::ElideRight, text.width());
    painter->setFont(item.font);
    painter->setPen(text_colour);
    painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, shown);
    // A label of 60 pixels with an average character of 7 uses 67, which leaves 33 of 100 for the
    // suffix. A label that fills the width leaves none, and the suffix is dropped.
    const int used = label_metrics.horizontalAdvance(shown) + label_metrics.averageCharWidth();
    if (!suffix.isEmpty() && used < text.width()) {
        const QFont font = index.data(ObjectTreeModel::kSuffixFontRole).value<QFont>();
        const QFontMetrics metrics(font);
        const QRect rest = text.adjusted(used, 0, 0, 0);
        painter->setFont(font);
        painter->setPen(selected ? text_colour : theme.color("muted.foreground"));
        painter->drawText(rest, Qt::AlignVCenter | Qt::AlignLeft,
                          metrics.elidedText(suffix, Qt::ElideRight, rest.width()));
    }
    painter->restore();
}

QSize RowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The base width covers the display text, label and suffix together, in the label's font.
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.rwidth() += index.data(ObjectTreeModel::kIndentRole).toInt();
    if (index.data(ObjectTreeModel::kChevronRole).toInt() !=
        static_cast<int>(ObjectTreeModel::Chevron::None))
        size.rwidth() += kit::rem_px(1.25);
    // One height for every row (the tree takes the first row's for all): room for the
    // 0.875 rem labels with their descenders, whatever the first row's smaller heading.
    size.setHeight(std::max(size.height(), kit::rem_px(1.625)));
    const QString suffix = index.data(ObjectTreeModel::kSuffixRole).toString();
    if (!suffix.isEmpty()) {
        const QFont font = index.data(ObjectTreeModel::kSuffixFontRole).value<QFont>();
        // The display text already counts the suffix in the label's font; this adds the
        // difference of the suffix's own.
        const int own = QFontMetrics(font).horizontalAdvance(suffix);
        const QFont label_font = index.data(Qt::FontRole).value<QFont>();
        // A suffix 80 pixels wide in its own font and 70 in the label's adds 10. A narrower one
        // adds nothing, so the hint is never reduced.
        size.rwidth() += std::max(0, own - QFontMetrics(label_font).horizontalAdvance(suffix));
    }
    return size;
}

}  // namespace velmo::ui::sidebar
