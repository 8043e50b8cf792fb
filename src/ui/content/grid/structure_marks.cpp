/*
 * Paints the structure grid's check boxes, key tags and dropdown triggers straight onto the
 * painter it is given. Colours come from the palette passed in, and icons are tinted to match.
 * Apart from the hover background of the trigger, the painter's pen and brush are not restored, so
 * a caller must set its own before drawing on.
 */
#include "ui/content/grid/structure_marks.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "ui/content/grid/cell_painter.h"
#include "ui/kit/icons.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::grid {

void draw_check_mark(QPainter* p, const QRect& box, const QColor& color) {
    const QPixmap icon = kit::icon_pixmap("icons/check.svg", color, box.height());
    if (!icon.isNull()) {
        p->drawPixmap(box, icon);
        return;
    }
    // Without the icon, two strokes form the mark. In a 12-pixel box at the origin they run from
    // (3, 5) to (4, 8) and on to (9, 3).
    p->setPen(QPen(color, 2));
    p->drawLine(box.left() + 3, box.center().y(), box.center().x() - 1, box.bottom() - 3);
    p->drawLine(box.center().x() - 1, box.bottom() - 3, box.right() - 2, box.top() + 3);
}

void draw_yes_no_box(QPainter* p, const QRect& rect, bool yes, const GridPalette& palette) {
    const int size = 16;
    const QRect box(rect.center().x() - size / 2, rect.center().y() - size / 2, size, size);
    p->setPen(QPen(yes ? palette.primary : palette.border, 1));
    p->setBrush(yes ? palette.primary : QColor(Qt::transparent));
    // The half-pixel inset puts the one-pixel outline on pixel centres, so it is not spread over
    // two pixels.
    p->drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    // Cleared so that shapes drawn later with this painter are not filled by accident.
    p->setBrush(Qt::NoBrush);
    if (yes) draw_check_mark(p, box.adjusted(2, 2, -2, -2), palette.primary_foreground);
}

void draw_tag_list(QPainter* p, const QRect& rect, std::string_view text,
                   const GridPalette& palette) {
    int x = rect.left();
    std::size_t at = 0;
    const QFontMetrics metrics = p->fontMetrics();
    // Leaves 3 pixels above and below within the cell: a 24-pixel cell and a 15-pixel font give
    // min(18, 17) = 17.
    const int height = std::min(rect.height() - 6, metrics.height() + 2);
    // `at` may equal the text's size after a trailing ", ", which yields an empty piece that is
    // skipped. Pieces that would start at or past the right edge are not drawn.
    while (at <= text.size() && x < rect.right()) {
        const std::size_t next = text.find(", ", at);
        const std::string_view piece =
            text.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
        if (!piece.empty()) {
            const QString label =
                QString::fromUtf8(piece.data(), static_cast<qsizetype>(piece.size()));
            if (piece == "PK") {
                const QPixmap key = kit::icon_pixmap("icons/key.svg", palette.warning, 12);
                p->drawPixmap(x, rect.center().y() - 6, key);
                p->setPen(palette.warning);
                p->drawText(
                    QRect(x + 14, rect.top(), metrics.horizontalAdvance(label) + 2, rect.height()),
                    Qt::AlignLeft | Qt::AlignVCenter, label);
                // The 12-pixel key and a 2-pixel gap come before the label, and 8 pixels after it.
                x += 14 + metrics.horizontalAdvance(label) + 8;
            } else {
                // The 12 extra pixels are the 6 of padding on either side of the label.
                const int width = metrics.horizontalAdvance(label) + 12;
                const QRect tag(x, rect.center().y() - height / 2, width, height);
                p->setPen(Qt::NoPen);
                p->setBrush(palette.muted_background);
                p->drawRoundedRect(tag, 4, 4);
                p->setBrush(Qt::NoBrush);
                p->setPen(palette.muted);
                // The tag is as wide as its label: nothing to elide.
                p->drawText(tag.adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter, label);
                x += width + 4;
            }
        }
        if (next == std::string_view::npos) break;
        // Steps over the two characters of the separator. For "PK, UNI" the pieces start at 0 and
        // 4.
        at = next + 2;
    }
}

QRect dropdown_trigger_rect(const QRect& cell) {
    // For a cell 100 by 24 at the origin this gives x 79 and y 4: right() is 99, so 5 pixels stay
    // free on the right, and 4 above and below.
    return {cell.right() - 20, cell.center().y() - 8 + 1, 16, 16};
}

void draw_dropdown_trigger(QPainter* p, const QRect& cell, const GridPalette& palette,
                           bool pointer_over) {
    const QRect trigger = dropdown_trigger_rect(cell);
    if (pointer_over) {
        const auto radius = kit::Theme::global().radius();
        // Saved and restored so that antialiasing, pen and brush do not carry over to the cells
        // painted next.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(palette.muted_background);
        p->drawRoundedRect(trigger, radius, radius);
        p->restore();
    }
    p->drawPixmap(trigger.adjusted(2, 2, -2, -2),
                  kit::icon_pixmap("icons/chevron-down.svg", palette.muted, 12));
}

}  // namespace velmo::ui::content::grid
