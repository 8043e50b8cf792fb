/*
 * Paints the grid's column headers and row numbers and turns mouse events on them into signals;
 * sorting, selecting and resizing to content are left to whoever receives these. Both headers read
 * the GridState through the model at each paint, so a state change shows only after a repaint.
 * Between events the column header remembers just the hovered and the pressed section. Painting,
 * hovering, pressing and releasing all take the sort control's place from sort_control_rect, which
 * keeps the drawn and the clickable area the same.
 */
#include "ui/content/grid/grid_headers.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>
#include <utility>

#include "ui/content/grid/cell_painter.h"
#include "ui/content/grid/grid_model.h"
#include "ui/kit/icons.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::grid {

namespace {
// Side of the square sort control in pixels; the 14 pixel icon fits it with a margin of 2 on each
// side.
constexpr int kSortControl = 18;
}

ColumnHeader::ColumnHeader(GridModel* model, CellPainter* painter, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), model_(model), painter_(painter) {
    setSectionsClickable(false);  // the sort cycle is ours, not QHeaderView's
    setSectionResizeMode(QHeaderView::Interactive);
    setHighlightSections(false);
    setMinimumSectionSize(32);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The sort control under the pointer takes a background.
    setMouseTracking(true);
}

QSize ColumnHeader::sizeHint() const {
    QSize size = QHeaderView::sizeHint();
    size.setHeight(32);
    return size;
}

// In viewport coordinates, so the result follows horizontal scrolling and compares directly with
// mouse positions. A section at x 100, 120 wide and 32 high, gives a control at x 196, y 7.
QRect ColumnHeader::sort_control_rect(int section) const {
    const int x = sectionViewportPosition(section);
    const int width = sectionSize(section);
    return {x + width - kSortControl - 6, (height() - kSortControl) / 2, kSortControl,
            kSortControl};
}

void ColumnHeader::paintSection(QPainter* p, const QRect& rect, int logical_index) const {
    const GridState& s = model_->state();
    const GridPalette& palette = painter_->palette();
    const auto column = model_->data_column(logical_index);
    p->save();
    const kit::Theme& theme = kit::Theme::global();
    p->fillRect(rect, theme.color("table.head.background"));
    p->setPen(palette.border);
    p->drawLine(rect.bottomLeft(), rect.bottomRight());
    p->drawLine(rect.topRight(), rect.bottomRight());
    // A section without a data column gets only background and borders. The bounds test also
    // protects the column lookup below, and the painter must be restored on this early exit too.
    if (!column || *column >= s.column_count()) {
        p->restore();
        return;
    }
    // A range of one cell does not tint its header; only a larger one marks the columns it spans.
    const bool in_range =
        s.range && !s.range->single() && *column >= s.range->left() && *column <= s.range->right();
    if (in_range) p->fillRect(rect, kit::with_opacity(palette.primary, 0.10));

    QRect text_rect = rect.adjusted(8, 0, -6, 0);
    const std::string& name = s.columns()[*column];
    if (s.is_primary_key(name)) {
        const QPixmap key = kit::icon_pixmap("icons/key-round.svg", palette.warning, 14);
        p->drawPixmap(text_rect.left(), rect.center().y() - 7, key);
        // The label moves by the icon's 14 pixels and a gap of 4.
        text_rect.setLeft(text_rect.left() + 18);
    }
    // Without a sort handler the column counts as unsorted and no control is drawn;
    // mousePressEvent and mouseMoveEvent make the same test, so nothing invisible reacts.
    const bool sorted = s.on_sort && s.sort && s.sort->column == name;
    if (s.on_sort) {
        const QRect control = sort_control_rect(logical_index);
        text_rect.setRight(control.left() - 4);
        if (!sorted && hovered_ == logical_index) {
            const auto radius = theme.radius();
            p->setRenderHint(QPainter::Antialiasing);
            p->setPen(Qt::NoPen);
            p->setBrush(theme.color("secondary.background"));
            p->drawRoundedRect(control, radius, radius);
        }
        // The sort is dereferenced only when sorted is true, which implies that it is set.
        const char* icon = !sorted              ? "icons/chevrons-up-down.svg"
                           : s.sort->descending ? "icons/arrow-down.svg"
                                                : "icons/arrow-up.svg";
        p->drawPixmap(control.adjusted(2, 2, -2, -2),
                      kit::icon_pixmap(icon, sorted ? palette.primary : palette.muted, 14));
    }
    QFont font = p->font();
    // Set before the text is elided below: the metrics come from the painter's current font, and
    // the heavier weight needs more width.
    font.setWeight(QFont::DemiBold);
    p->setFont(font);
    p->setPen(in_range ? palette.primary : theme.color("table.head.foreground"));
    const QString label = QString::fromStdString(name);
    p->drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter,
                p->fontMetrics().elidedText(label, Qt::ElideRight, text_rect.width()));
    p->restore();
}

// A press on the sort control is kept from QHeaderView and only remembered; the release decides
// whether it counts. The control ends 6 pixels before the section's right edge and the resize zone
// covers the last 4, so the two do not overlap there.
void ColumnHeader::mousePressEvent(QMouseEvent* event) {
    // Drops a press whose release never arrived, so it cannot fire on a later one.
    pressed_ = -1;
    const int section = logicalIndexAt(event->position().toPoint());
    // Presses on a section border resize the column, as QHeaderView does.
    const int border = 4;
    const int x = event->position().toPoint().x();
    const bool on_border =
        section >= 0 && (x >= sectionViewportPosition(section) + sectionSize(section) - border ||
                         (section > 0 && x <= sectionViewportPosition(section) + border));
    if (event->button() == Qt::LeftButton && section >= 0 && !on_border &&
        sort_control_rect(section).contains(event->position().toPoint()) &&
        model_->state().on_sort) {
        pressed_ = section;
        event->accept();
        return;
    }
    QHeaderView::mousePressEvent(event);
}

void ColumnHeader::mouseReleaseEvent(QMouseEvent* event) {
    if (pressed_ >= 0) {
        const int section = pressed_;
        // Cleared before the signal, so whatever a slot sets off finds no press pending. Letting
        // go outside the control cancels the click.
        pressed_ = -1;
        if (sort_control_rect(section).contains(event->position().toPoint()))
            emit sort_clicked(section);
        event->accept();
        return;
    }
    QHeaderView::mouseReleaseEvent(event);
}

void ColumnHeader::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const int section = logicalIndexAt(at);
    // A held button suppresses the hover, so dragging a column border across other sections does
    // not light up their controls.
    const bool over = event->buttons() == Qt::NoButton && section >= 0 && model_->state().on_sort &&
                      sort_control_rect(section).contains(at);
    hover(over ? section : -1);
    // Still needed after the hover test, as QHeaderView does the border dragging and its cursor
    // here.
    QHeaderView::mouseMoveEvent(event);
}

bool ColumnHeader::viewportEvent(QEvent* event) {
    // No move event follows once the pointer has left, so without this the last control would stay
    // highlighted.
    if (event->type() == QEvent::Leave) hover(-1);
    return QHeaderView::viewportEvent(event);
}

void ColumnHeader::hover(int section) {
    // With mouse tracking on, moves arrive constantly; a repaint is asked for only when the
    // section changes. The whole viewport is updated, which covers both the old and the new
    // section.
    if (std::exchange(hovered_, section) != section) viewport()->update();
}

// Works anywhere in a section, not just on its border. Qt sends this in place of the second press,
// so pressed_ stays -1 and the release that follows emits no second sort_clicked.
void ColumnHeader::mouseDoubleClickEvent(QMouseEvent* event) {
    const int section = logicalIndexAt(event->position().toPoint());
    if (section >= 0) {
        emit auto_width_requested(section);
        event->accept();
        return;
    }
    QHeaderView::mouseDoubleClickEvent(event);
}

RowNumberHeader::RowNumberHeader(GridModel* model, CellPainter* painter, QWidget* parent)
    : QHeaderView(Qt::Vertical, parent), model_(model), painter_(painter) {
    setSectionResizeMode(QHeaderView::Fixed);
    setDefaultSectionSize(28);
    setSectionsClickable(false);
    setHighlightSections(false);
}

QSize RowNumberHeader::sizeHint() const {
    return {static_cast<int>(std::lround(model_->state().row_number_width())),
            QHeaderView::sizeHint().height()};
}

// Takes everything as arguments, so it can paint a number without a RowNumberHeader. The font is a
// copy and may be changed freely. The two tints are translucent and add up when a row is both
// selected and in the range.
void paint_row_number(QPainter* p, const QRect& rect, const GridPalette& palette, QFont font,
                      std::size_t number, bool selected, bool in_range) {
    p->save();
    p->fillRect(rect, kit::Theme::global().color("background"));
    if (selected) p->fillRect(rect, kit::with_opacity(palette.selected, 0.08));
    if (in_range) p->fillRect(rect, kit::with_opacity(palette.primary, 0.10));
    p->setPen(palette.border);
    p->drawLine(rect.topRight(), rect.bottomRight());
    p->drawLine(rect.bottomLeft(), rect.bottomRight());
    // One pixel smaller than the given font but at least 9: 13 becomes 12. A font sized in points
    // reports -1 and also ends at 9.
    font.setPixelSize(std::max(9, font.pixelSize() - 1));
    p->setFont(font);
    p->setPen(in_range ? palette.primary : palette.muted);
    p->drawText(rect.adjusted(2, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter,
                QString::number(number));
    p->restore();
}

QLabel* make_row_number_corner(QWidget* parent) {
    auto* corner = new QLabel(QStringLiteral("#"), parent);
    corner->setObjectName("row-number-header");
    corner->setAlignment(Qt::AlignCenter);
    // Mouse events pass through the label to the widget beneath it.
    corner->setAttribute(Qt::WA_TransparentForMouseEvents);
    style_row_number_corner(corner);
    return corner;
}

// The colours are written into the style sheet as text, so this has to be called again after a
// theme change.
void style_row_number_corner(QLabel* corner) {
    const auto& theme = kit::Theme::global();
    corner->setStyleSheet(QStringLiteral("QLabel { font-size: 12px; color: %1; background: %2; }")
                              .arg(kit::css_color(theme.color("muted.foreground")),
                                   kit::css_color(theme.color("muted.background"))));
}

void RowNumberHeader::paintSection(QPainter* p, const QRect& rect, int logical_index) const {
    const GridState& s = model_->state();
    const auto row = static_cast<std::size_t>(logical_index);
    const bool in_range =
        s.range && !s.range->single() && row >= s.range->top() && row <= s.range->bottom();
    // Selection and range use the row's index in the loaded rows, and only the printed number adds
    // the offset: row 0 at offset 200 shows 201.
    paint_row_number(p, rect, painter_->palette(), painter_->cell_font(), row + s.row_offset + 1,
                     s.selected_rows.contains(row), in_range);
}

// Acts on the press and does not call QHeaderView, so what a click selects depends on the receiver
// and the modifiers passed to it. A press below the last row has no section and emits nothing.
void RowNumberHeader::mousePressEvent(QMouseEvent* event) {
    const int row = logicalIndexAt(event->position().toPoint());
    if (row < 0) return;
    if (event->button() == Qt::LeftButton) {
        emit row_clicked(row, event->modifiers());
    } else if (event->button() == Qt::RightButton) {
        emit row_menu_requested(row, event->globalPosition().toPoint());
    }
    event->accept();
}

// Moves and releases are swallowed as well, because QHeaderView never saw the press they belong
// to.
void RowNumberHeader::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
}

void RowNumberHeader::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

}  // namespace velmo::ui::content::grid
