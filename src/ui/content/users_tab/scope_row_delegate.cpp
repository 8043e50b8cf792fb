/*
 * Paints a scope row over the background drawn by the base class, reserving space from both edges
 * inward. The dot takes a fixed strip at the left, the count takes what its digits need at the
 * right, and the two text lines share the rest. Fonts, colours and padding come from the same
 * helpers in paint and sizeHint, so a change of font scale or padding must be made in both.
 */
#include "ui/content/users_tab/scope_row_delegate.h"

#include <QPainter>

#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::users_tab {

void ScopeRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    paint_row_background(painter, option, index);

    const kit::Theme& theme = kit::Theme::global();
    const QRect area = content_rect(option);
    const int gap = kit::rem_px(0.375);
    const int dot = kit::rem_px(0.375);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (index.data(Qt::UserRole).toBool()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme.color("warning.background"));
        painter->drawEllipse(QRect(area.left(), area.center().y() - dot / 2, dot, dot));
    }
    // On a selected row the muted parts take the row's text colour, so that they stand out from
    // the highlight.
    const bool selected = option.state & QStyle::State_Selected;
    const QColor text = text_color(option);
    const QColor muted = selected ? text : theme.color("muted.foreground");
    QFont small = kit::scaled_font(option.font, 0.75);
    int right = area.right();
    // A missing count reads as 0, which draws no number and leaves its space to the text.
    const int count = index.data(kScopeCountRole).toInt();
    if (count > 0) {
        const QString number = QString::number(count);
        const QFontMetrics metrics(small);
        const int width = metrics.horizontalAdvance(number);
        painter->setFont(small);
        painter->setPen(muted);
        painter->drawText(QRect(right - width, area.top(), width, area.height()),
                          Qt::AlignVCenter | Qt::AlignRight, number);
        right -= width + gap;
    }
    // The dot's strip is kept on rows without a dot too, so titles line up and do not shift when a
    // scope becomes changed.
    const int left = area.left() + dot + gap;
    const QRect column(left, area.top(), std::max(0, right - left), area.height());
    QFont title = kit::scaled_font(option.font, 0.875);
    const QFontMetrics title_metrics(title);
    painter->setFont(title);
    painter->setPen(text);
    // The title sits at the bottom of the upper half and the kind at the top of the lower half, so
    // in a 40 pixel column both meet at its middle, 20 pixels down.
    painter->drawText(column.adjusted(0, 0, 0, -column.height() / 2),
                      Qt::AlignBottom | Qt::AlignLeft,
                      title_metrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                               Qt::ElideRight, column.width()));
    painter->setFont(small);
    painter->setPen(muted);
    painter->drawText(column.adjusted(0, column.height() / 2, 0, 0), Qt::AlignTop | Qt::AlignLeft,
                      QFontMetrics(small).elidedText(index.data(kScopeKindRole).toString(),
                                                     Qt::ElideRight, column.width()));
    painter->restore();
}

QSize ScopeRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const int lines = QFontMetrics(kit::scaled_font(option.font, 0.875)).height() +
                      QFontMetrics(kit::scaled_font(option.font, 0.75)).height();
    // No width of its own, as a side row: the list gives each row its width.
    return {0, lines + 2 * kit::rem_px(0.25)};
}

}  // namespace velmo::ui::content::users_tab
