#include "ui/kit/chip.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"

namespace velmo::ui::kit {

std::string_view chip_tone_key(ChipTone tone) {
    switch (tone) {
        case ChipTone::Primary:
            return "primary.background";
        case ChipTone::Muted:
            return "muted.foreground";
        case ChipTone::Success:
            return "success.background";
        case ChipTone::Danger:
            return "danger.background";
        case ChipTone::Warning:
            return "warning.background";
    }
    return "muted.foreground";
}

BoxLook chip_look(ChipTone tone, bool bordered) {
    const QColor c = Theme::global().color(chip_tone_key(tone));
    BoxLook look;
    look.height_px = 20;
    look.padding_x_rem = 0.5;
    look.radius_px = 6;
    look.font_rem = 0.75;
    look.mono = true;
    look.border_px = bordered ? 1 : 0;
    look.text = c;
    look.background = with_opacity(c, 0.12);
    look.border_color = with_opacity(c, 0.3);
    return look;
}

Chip::Chip(QString label, ChipTone tone, bool bordered, QWidget* parent)
    : ThemedLabel(std::move(label), {}, parent), tone_(tone), bordered_(bordered) {
    set_look_source([this] { return chip_look(tone_, bordered_); });
}

void Chip::set_tone(ChipTone tone) {
    tone_ = tone;
    restyle();
}

void Chip::set_bordered(bool bordered) {
    bordered_ = bordered;
    restyle();
}

int paint_chip(QPainter& painter, const QRect& cell, int left, const QString& text, ChipTone tone,
               bool bordered) {
    const QColor colour = Theme::global().color(chip_tone_key(tone));
    painter.save();
    QFont font = painter.font();
    font = scaled_font(font, 0.85);
    painter.setFont(font);
    // Measured with the painter's own metrics, so the text the box was made for fits it.
    const QFontMetrics metrics = painter.fontMetrics();
    const int height = std::min(cell.height() - 4, metrics.height() + 4);
    const int available = cell.right() - 4 - left;
    if (available < 16) {
        painter.restore();
        return left;
    }
    const int width = std::min(metrics.horizontalAdvance(text) + 18, available);
    const QRect box(left, cell.top() + (cell.height() - height) / 2, width, height);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(bordered ? QPen(with_opacity(colour, 0.3), 1) : Qt::NoPen);
    painter.setBrush(with_opacity(colour, 0.12));
    painter.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.setPen(colour);
    const QRect inner = box.adjusted(7, 0, -7, 0);
    painter.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft,
                     metrics.elidedText(text, Qt::ElideRight, inner.width() + 2));
    painter.restore();
    return box.right();
}

Chip* chip(QString label, ChipTone tone, bool bordered, QWidget* parent) {
    return new Chip(std::move(label), tone, bordered, parent);
}

void ChipCellDelegate::paint_background(QPainter* painter, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    base.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);
}

}  // namespace velmo::ui::kit
