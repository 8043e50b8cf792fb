/*
 * Shows a count as a widget or painted straight into a list row, both with the measures and
 * colours of count_pill_look. The painted pill grows leftwards from a given right edge, and the
 * left edge it returns tells the caller where the free room ends.
 */
#include "ui/kit/count_pill.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"

namespace velmo::ui::kit {

BoxLook count_pill_look() {
    const Theme& theme = Theme::global();
    BoxLook look;
    look.min_width_px = 18;
    look.height_px = 18;
    look.padding_x_rem = 0.375;
    look.radius_px = 9;  // half the height: semicircular ends, a circle for one digit
    look.font_rem = 0.75;
    look.background = theme.color("muted.background");
    look.text = theme.color("muted.foreground");
    return look;
}

// The look is passed as a function, not as a value, since its colours depend on the active theme.
CountPill::CountPill(std::uint64_t count, QWidget* parent)
    : ThemedLabel(QString::number(count), count_pill_look, parent), count_(count) {}

void CountPill::set_count(std::uint64_t count) {
    count_ = count;
    setText(QString::number(count));
}

CountPill* count_pill(std::uint64_t count, QWidget* parent) {
    return new CountPill(count, parent);
}

namespace {

QFont pill_font(QFont font) {
    font.setPixelSize(rem_px(count_pill_look().font_rem));
    return font;
}

}  // namespace

int count_pill_width(std::uint64_t count, const QFont& font) {
    const BoxLook look = count_pill_look();
    const QFontMetrics metrics(pill_font(font));
    // With 6 px of padding, a number 5 px wide needs 17 px and is raised to 18, while one 20 px
    // wide gets 32.
    return std::max(look.min_width_px, metrics.horizontalAdvance(QString::number(count)) +
                                           2 * rem_px(look.padding_x_rem));
}

int paint_count_pill(QPainter& painter, const QRect& cell, int right, std::uint64_t count) {
    const BoxLook look = count_pill_look();
    const int width = count_pill_width(count, painter.font());
    // In a row 30 px high the pill starts (30 - 18) / 2 = 6 px below the top.
    const QRect box(right - width, cell.top() + (cell.height() - look.height_px) / 2, width,
                    look.height_px);
    // The row's font, pen and brush come back at restore, for whatever the caller draws next.
    painter.save();
    painter.setFont(pill_font(painter.font()));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(look.background);
    painter.drawRoundedRect(box, look.radius_px, look.radius_px);
    painter.setPen(look.text);
    painter.drawText(box, Qt::AlignCenter, QString::number(count));
    painter.restore();
    return box.left();
}

}  // namespace velmo::ui::kit
