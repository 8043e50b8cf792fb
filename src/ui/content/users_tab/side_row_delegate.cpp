/*
 * Draws the rows of a side list: a rounded background that depends on the row's state, then one
 * line of elided text. The background, content rectangle and text colour are separate helpers so
 * that a derived delegate can reuse them around its own drawing. use_side_rows installs a delegate
 * and turns on the hover tracking that the background relies on.
 */
#include "ui/content/users_tab/side_row_delegate.h"

#include <QListWidget>
#include <QPainter>

#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::users_tab {

namespace {

constexpr double kHoverOpacity = 0.6;

}  // namespace

// Picks one fill by priority: hover, then selection, then the item's own background brush. A
// selected row under the pointer therefore shows the weaker hover shade.
void SideRowDelegate::paint_row_background(QPainter* painter, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) {
    const kit::Theme& theme = kit::Theme::global();
    const QColor highlight = theme.color("list.active.background");
    QColor fill;
    if (option.state & QStyle::State_MouseOver)
        fill = kit::with_opacity(highlight, kHoverOpacity);
    else if (option.state & QStyle::State_Selected)
        fill = highlight;
    else if (const QVariant brush = index.data(Qt::BackgroundRole); brush.canConvert<QBrush>())
        fill = brush.value<QBrush>().color();
    // A row in none of these states keeps the invalid default colour and is left unpainted.
    if (!fill.isValid() || fill.alpha() == 0) return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    const double radius = theme.radius();
    painter->drawRoundedRect(QRectF(option.rect), radius, radius);
    painter->restore();
}

// The inset is twice as wide at the sides as above and below. The vertical part must match the
// padding that sizeHint adds, or the text would lose height.
QRect SideRowDelegate::content_rect(const QStyleOptionViewItem& option) {
    return option.rect.adjusted(kit::rem_px(0.5), kit::rem_px(0.25), -kit::rem_px(0.5),
                                -kit::rem_px(0.25));
}

// Follows selection alone, so hovering changes a row's background but not its text.
QColor SideRowDelegate::text_color(const QStyleOptionViewItem& option) {
    return option.state & QStyle::State_Selected ? option.palette.highlightedText().color()
                                                 : option.palette.text().color();
}

void SideRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    paint_row_background(painter, option, index);
    const QRect area = content_rect(option);
    painter->save();
    painter->setFont(option.font);
    painter->setPen(text_color(option));
    painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft,
                      option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                                    Qt::ElideRight, area.width()));
    painter->restore();
}

QSize SideRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // No width of its own: the list gives each row its width. The width of the rect an earlier
    // layout left would keep the rows wider than a narrowed list, under a needless scroll bar.
    return {0, option.fontMetrics.height() + 2 * kit::rem_px(0.25)};
}

// The list does not take ownership of the delegate, so the caller must keep it alive as long as
// the list uses it.
void use_side_rows(QListWidget* list, SideRowDelegate* delegate) {
    list->setItemDelegate(delegate);
    // The hover shade: the view tells the delegate which row is under the pointer.
    list->setMouseTracking(true);
    // Rows are painted on the viewport, so the hover attribute belongs there and not on the list
    // itself.
    list->viewport()->setAttribute(Qt::WA_Hover);
}

}  // namespace velmo::ui::content::users_tab
