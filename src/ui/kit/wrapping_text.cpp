/*
 * Measures and paints the text with one routine, so the height reported for a width is the height
 * the lines take when drawn in it. Each call builds a fresh layout from the current text and font,
 * and no result is kept between calls.
 */
#include "ui/kit/wrapping_text.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <optional>

#include "ui/kit/copy.h"
#include "ui/kit/text.h"

namespace velmo::ui::kit {

namespace {

// Lays `text` out in `width`, each line placed below the last; the height it takes.
qreal lay_out(QTextLayout& layout, qreal width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const qreal leading = QFontMetricsF(layout.font()).leading();
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        height += leading;
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

}  // namespace

WrappingText::WrappingText(QString text, QWidget* parent)
    : QWidget(parent), text_(std::move(text)) {
    // Ignored lets a layout make the widget narrower or wider than its hint, and the flag makes it
    // ask heightForWidth for the width it settles on.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int WrappingText::heightForWidth(int width) const {
    const auto margins = contentsMargins();
    QTextLayout layout(text_, font());
    // At least 1, so margins wider than the widget never give a line a zero or negative width.
    const qreal inner = std::max(1, width - margins.left() - margins.right());
    return static_cast<int>(std::ceil(lay_out(layout, inner))) + margins.top() + margins.bottom();
}

QSize WrappingText::sizeHint() const {
    const auto margins = contentsMargins();
    // Rounded up, so that a lost fraction of a pixel does not force a wrap at the hinted width.
    const int one_line =
        static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text_)));
    const int width = one_line + margins.left() + margins.right();
    return {width, heightForWidth(width)};
}

QSize WrappingText::minimumSizeHint() const {
    const auto margins = contentsMargins();
    return {fontMetrics().averageCharWidth() + margins.left() + margins.right(),
            fontMetrics().height() + margins.top() + margins.bottom()};
}

void WrappingText::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new font changes every hint, so the parent layout has to ask again.
    if (event->type() == QEvent::FontChange) updateGeometry();
}

void WrappingText::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(kit::tr("common.copy"), this,
                   [this] { copy_with_notice_in_window(text_, std::nullopt, window()); });
    menu.exec(event->globalPos());
}

void WrappingText::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    QTextLayout layout(text_, font());
    const QRect room = contentsRect();
    lay_out(layout, room.width());
    layout.draw(&painter, room.topLeft());
}

}  // namespace velmo::ui::kit
