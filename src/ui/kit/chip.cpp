/*
 * Turns a tone into a theme colour and that colour into one box look, which serves both the Chip
 * widget and the chips painted straight into item view cells. Chip hands its base class a function
 * that builds the look from its current tone and border, so its setters store a value and restyle.
 * paint_chip() draws the same look by hand, with the font and width from chip_font() and
 * chip_width(). The delegate helpers prepare a cell for it by drawing the item without its text
 * and choosing a colour that suits the selection.
 */
#include "ui/kit/chip.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>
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
    // Reached only by a value outside the cases above, which is then shown as Muted.
    return "muted.foreground";
}

BoxLook chip_look(ChipTone tone, bool bordered) {
    return chip_look(Theme::global().color(chip_tone_key(tone)), bordered);
}

// A single colour supplies the whole look: full strength for the text, 0.12 opacity for the fill
// and 0.3 for the border. The height, radius and border are in pixels, while the padding and font
// scale with the rem.
BoxLook chip_look(const QColor& c, bool bordered) {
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
    // The function reads the members when it is called, not now, so a later tone or border needs
    // no new source.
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

void Chip::elide_at_end() {
    // Once eliding, text() may be the cut text; a second call must not take that as the full one.
    if (elides_) return;
    elides_ = true;
    full_ = text();
    fit_text();
}

QSize Chip::sizeHint() const {
    QSize hint = ThemedLabel::sizeHint();
    if (!elides_) return hint;
    // The label measures the text it shows; the chip asks for the whole one.
    const QFontMetrics metrics = fontMetrics();
    // Swaps the shown text's width for the full one's: a hint of 66 px with 50 px shown and 120 px
    // in full becomes 136. Otherwise a cut chip would ask only for its cut width and could stay
    // cut when room returns.
    hint.rwidth() += metrics.horizontalAdvance(full_) - metrics.horizontalAdvance(text());
    return hint;
}

void Chip::resizeEvent(QResizeEvent* event) {
    ThemedLabel::resizeEvent(event);
    if (elides_) fit_text();
}

void Chip::fit_text() {
    const QString shown =
        fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, contentsRect().width()));
    const bool cut = shown != full_;
    // Setting a text can start a new layout and so another resize that leads back here; skipping
    // an unchanged text lets that settle.
    if (shown != text()) setText(shown);
    setToolTip(cut ? full_ : QString());
}

QFont chip_font() {
    // The tone is arbitrary here, as the font size is the same for them all.
    const BoxLook look = chip_look(ChipTone::Muted, false);
    QFont font(Theme::global().mono_font_family());
    font.setStyleHint(QFont::Monospace);
    // Qt refuses a pixel size of zero or less, hence the floor of 1.
    font.setPixelSize(std::max(1, rem_px(look.font_rem)));
    return font;
}

// The metrics must be those of chip_font() for the result to match the painted box. With 8 px
// padding and a border, a 40 px text gives 40 + 16 + 2 = 58.
int chip_width(const QFontMetrics& metrics, const QString& text, bool bordered) {
    const BoxLook look = chip_look(ChipTone::Muted, bordered);
    return metrics.horizontalAdvance(text) + 2 * rem_px(look.padding_x_rem) + 2 * look.border_px;
}

int paint_chip(QPainter& painter, const QRect& cell, int left, const QString& text, ChipTone tone,
               bool bordered) {
    return paint_chip(painter, cell, left, text, Theme::global().color(chip_tone_key(tone)),
                      bordered);
}

int paint_chip(QPainter& painter, const QRect& cell, int left, const QString& text,
               const QColor& colour, bool bordered) {
    const BoxLook look = chip_look(colour, bordered);
    // QRect::right() is the last column inside the cell. For a cell ending at 99 and a left of 20,
    // 75 px are available, so the box ends at 94 at the latest.
    const int available = cell.right() - 4 - left;
    // Too narrow for a chip: nothing is drawn, and returning `left` unchanged tells the caller
    // that no room was used.
    if (available < 16) return left;
    painter.save();
    painter.setFont(chip_font());
    // Measured with the painter's own metrics, so the text the box was made for fits it.
    const QFontMetrics metrics = painter.fontMetrics();
    const int height = std::min(cell.height(), look.height_px);
    const int width = std::min(chip_width(metrics, text, bordered), available);
    const QRect box(left, cell.top() + (cell.height() - height) / 2, width, height);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(look.border_px > 0 ? QPen(look.border_color, look.border_px) : Qt::NoPen);
    painter.setBrush(look.background);
    // A pen is centred on its path, so moving the path in by half the border keeps the stroke
    // within the box.
    const qreal inset = look.border_px > 0 ? look.border_px / 2.0 : 0.0;
    painter.drawRoundedRect(QRectF(box).adjusted(inset, inset, -inset, -inset), look.radius_px,
                            look.radius_px);
    painter.setPen(look.text);
    // Mirrors chip_width(): a bordered 58 px box loses 9 px on each side, which leaves exactly the
    // 40 px text.
    const int padding = rem_px(look.padding_x_rem) + look.border_px;
    const QRect inner = box.adjusted(padding, 0, -padding, 0);
    // The box was sized by the label's width in whole pixels, which can fall a fraction short of
    // its glyphs: a label that fits so is drawn whole, the fraction over the padding.
    const bool whole = metrics.horizontalAdvance(text) <= inner.width();
    constexpr int kAlign = Qt::AlignVCenter | Qt::AlignLeft;
    painter.drawText(inner, whole ? kAlign | Qt::TextDontClip : kAlign,
                     whole ? text : metrics.elidedText(text, Qt::ElideRight, inner.width()));
    painter.restore();
    // This is the last column of the box, not the one after it, so a following chip needs its own
    // gap added.
    return box.right();
}

Chip* chip(QString label, ChipTone tone, bool bordered, QWidget* parent) {
    return new Chip(std::move(label), tone, bordered, parent);
}

void ChipCellDelegate::paint_background(QPainter* painter, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    // Must follow initStyleOption(), which fills the text in from the index. The style then draws
    // the rest of the item, such as the selection, leaving the text area for chips.
    base.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);
}

QColor ChipCellDelegate::chip_colour(const QStyleOptionViewItem& option, ChipTone tone) {
    // On a selected row the tone gives way to the palette's highlighted text colour, which is
    // meant to be read against the selection.
    if (option.state & QStyle::State_Selected)
        return option.palette.color(QPalette::HighlightedText);
    return Theme::global().color(chip_tone_key(tone));
}

}  // namespace velmo::ui::kit
