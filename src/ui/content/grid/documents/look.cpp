/*
 * Supplies the fonts and colours for drawing documents and paints a document's card.
 * `row_stripe_color` picks the status colour that `paint_document_card` takes as its stripe, with
 * an invalid colour meaning no stripe.
 */
#include "ui/content/grid/documents/look.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "ui/kit/mono_font.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::grid::documents {

QFont mono_font() {
    return kit::mono_font();
}

QFont small_font(const QFont& base) {
    QFont font = base;
    // A base of 13 pixels gives 11 and one of 10 stops at 9. A font sized in points reports -1
    // pixels and gets 11.
    font.setPixelSize(std::max(9, base.pixelSize() > 0 ? base.pixelSize() - 2 : 11));
    return font;
}

QColor theme_color(std::string_view key) {
    return kit::Theme::global().color(key);
}

void paint_document_card(QPainter& painter, const QRectF& box, bool selected,
                         const QColor& stripe) {
    const auto& theme = kit::Theme::global();
    const double radius = theme.radius();
    QColor background = theme.color("group_box.background");
    QColor border = theme.color("border");
    if (selected) {
        border = theme.color("primary.background");
        background = kit::with_opacity(border, 0.08);
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(box, radius, radius);
    painter.fillPath(outline, background);
    painter.setPen(QPen(border, 1));
    painter.drawPath(outline);
    if (stripe.isValid()) {
        // The clip keeps the square stripe inside the card's rounded corners; `restore` below
        // removes it again.
        painter.setClipPath(outline);
        painter.fillRect(QRectF(box.left(), box.top(), 3, box.height()), stripe);
    }
    painter.restore();
}

QColor row_stripe_color(const GridState& grid, std::size_t row) {
    // The first match wins: a deleted row with staged values shows as deleted. The cell scan comes
    // last, as it may visit every column.
    if (grid.is_deleted_row(row)) return theme_color("danger.background");
    if (grid.is_inserted_row(row)) return theme_color("success.background");
    for (std::size_t column = 0; column < grid.column_count(); ++column)
        if (grid.is_modified_cell(row, column)) return theme_color("warning.background");
    return {};
}

}  // namespace velmo::ui::content::grid::documents
