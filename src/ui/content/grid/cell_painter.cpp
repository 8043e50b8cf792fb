/*
 * Paints a grid cell in layers: background, staging tint, value, strike line, buttons, then the
 * range highlight or the focus frame. paint works out the row's staging state and the room left
 * beside the buttons, and paint_value picks the form of the value, trying status chips and
 * structure kinds before the general forms for types and cell kinds. Values and staging are read
 * from the model's state at each paint, while colours and font are copies held since the last
 * refresh_look.
 */
#include "ui/content/grid/cell_painter.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "transfer/display.h"
#include "ui/appearance/grid_colors.h"
#include "ui/content/grid/grid_model.h"
#include "ui/content/grid/structure_marks.h"
#include "ui/kit/chip.h"
#include "ui/kit/icons.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::grid {

namespace {

using db::driver::CellKind;

constexpr int kPadding = 8;
// Side of the square jump button; jump_button_rect and the narrowing of the content in paint both
// use it, so text and button stay apart.
constexpr int kJumpButton = 16;

QColor faded(QColor color, double opacity) {
    return kit::with_opacity(color, opacity);
}

// The palette's own colour where the user or the theme family set one, else the role colour the
// staging opacities are made for (the kit's built-in grid colours are already pale backgrounds).
QColor palette_or_role(const QColor& palette, std::string_view builtin_key, std::string_view role) {
    const auto& theme = kit::Theme::global();
    // A colour equal to the theme's built-in one counts as not set. A user who picks exactly that
    // colour therefore gets the role colour too.
    if (palette.isValid() && palette != theme.color(builtin_key)) return palette;
    return theme.color(role);
}

QString one_line(std::string_view text, std::size_t limit) {
    // Cuts before folding into one line, so the folding handles a short piece however long the
    // value is.
    const std::string line =
        transfer::display::one_line(transfer::display::truncate_chars(text, limit).first);
    return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
}

using kit::q;

void draw_text(QPainter* p, const QRect& rect, const QString& text, const QColor& color,
               Qt::Alignment align = Qt::AlignLeft) {
    // The pen stays changed after the call; the save and restore in paint keep that from reaching
    // the next cell.
    p->setPen(color);
    const QString shown = p->fontMetrics().elidedText(text, Qt::ElideRight, rect.width());
    p->drawText(rect, static_cast<int>(align | Qt::AlignVCenter), shown);
}

QColor tone_color(const GridPalette& palette, transfer::display::StatusTone tone) {
    switch (tone) {
        case transfer::display::StatusTone::Success:
            return palette.success;
        case transfer::display::StatusTone::Danger:
            return palette.danger;
        case transfer::display::StatusTone::Warning:
            return palette.warning;
        case transfer::display::StatusTone::Neutral:
            // Neutral shares the muted colour after the switch. With no default label, a compiler
            // can warn when a tone is added and not handled here.
            break;
    }
    return palette.muted;
}

void draw_json_preview(QPainter* p, const QRect& rect, std::string_view text,
                       const GridPalette& palette) {
    p->setPen(palette.muted);
    // Measured with the painter's current font, so the cell font must be set before this is
    // called. The preview starts 4 px after the braces and is elided to the width that remains.
    const int marker = p->fontMetrics().horizontalAdvance(QStringLiteral("{}"));
    p->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("{}"));
    const std::string preview = transfer::display::collapsed_preview(text, 100).first;
    draw_text(p, rect.adjusted(marker + 4, 0, 0, 0), q(preview), palette.muted);
}

// A row marked for deletion writes its values in the deleted colour, whatever their kind.
GridPalette struck_through(GridPalette palette) {
    // Works on the by-value copy, so the painter's own palette is untouched. A text colour added
    // to GridPalette must be listed here too, or values drawn in it keep that colour in deleted
    // rows.
    for (QColor* ink : {&palette.foreground, &palette.muted, &palette.null, &palette.success,
                        &palette.warning, &palette.danger, &palette.primary})
        *ink = palette.deleted;
    return palette;
}

}  // namespace

GridPalette GridPalette::current() {
    const auto& theme = kit::Theme::global();
    const auto grid = appearance::GridColors::current();
    GridPalette p;
    p.background = theme.color("background");
    p.foreground = theme.color("foreground");
    p.muted = theme.color("muted.foreground");
    p.primary = theme.color("primary.background");
    p.primary_foreground = theme.color("primary.foreground");
    p.border = theme.color("border");
    p.success = theme.color("success.background");
    p.warning = theme.color("warning.background");
    p.danger = theme.color("danger.background");
    p.muted_background = theme.color("muted.background");
    // Without a valid colour of its own, NULL text takes the muted one.
    p.null = grid.null.isValid() ? grid.null : p.muted;
    p.modified = palette_or_role(grid.modified, kit::kGridModifiedColorKey, "warning.background");
    p.inserted = palette_or_role(grid.inserted, kit::kGridInsertedColorKey, "success.background");
    p.deleted = palette_or_role(grid.deleted, kit::kGridDeletedColorKey, "danger.background");
    p.selected = palette_or_role(grid.selected, kit::kGridSelectedColorKey, "primary.background");
    return p;
}

CellPainter::CellPainter(GridModel* model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {
    refresh_look();
}

// Replaces only the held copies and requests no repaint; cells show the new look when they are
// next painted.
void CellPainter::refresh_look() {
    palette_ = GridPalette::current();
    const auto& theme = kit::Theme::global();
    font_ = QFont(theme.mono_font_family());
    // Lets Qt fall back to a fixed-width font when the named family is not installed.
    font_.setStyleHint(QFont::Monospace);
    font_.setPixelSize(static_cast<int>(theme.mono_font_size()));
}

QSize CellPainter::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // Rows are fixed height and columns are sized by the grid's width rules, never by content.
    return {static_cast<int>(kDefaultColumnWidth), 28};
}

QRect CellPainter::jump_button_rect(const QRect& cell) {
    // QRect::right() is the last pixel inside the rectangle. For a cell at 0,0 of 100 by 28 the
    // button starts at x = 99 - 16 - 4 = 79 and y = 13 - 8 + 1 = 6.
    return {cell.right() - kJumpButton - 4, cell.center().y() - kJumpButton / 2 + 1, kJumpButton,
            kJumpButton};
}

QRect CellPainter::dropdown_rect(const QRect& cell) {
    return dropdown_trigger_rect(cell);
}

bool CellPainter::has_dropdown(std::size_t column) const {
    const GridState& s = model_->state();
    // Both are needed: without a handler no trigger is drawn and paint reserves no room for one.
    return s.on_dropdown && s.dropdown_columns.contains(column);
}

bool CellPainter::is_check_box(std::size_t row, std::size_t column) const {
    const GridState& s = model_->state();
    const auto kind = s.column_kinds.find(column);
    // Only columns of structure kind 1 qualify, and only with the exact texts "YES" or "NO".
    // paint_value draws the box for the same kind and texts, so change both together.
    if (kind == s.column_kinds.end() || kind->second != 1) return false;
    const CellValue* value = s.painted_value(row, column);
    return value && value->kind() == CellKind::Text &&
           (value->payload() == "YES" || value->payload() == "NO");
}

bool CellPainter::has_jump_button(std::size_t row, std::size_t column) const {
    const GridState& s = model_->state();
    // The column bound is checked here because columns() is indexed below. Rows staged as inserted
    // or deleted get no button, and neither does a NULL, which refers to no row.
    if (!s.on_open_reference || column >= s.column_count() || s.is_inserted_row(row) ||
        s.is_deleted_row(row))
        return false;
    const CellValue* value = s.painted_value(row, column);
    return value && !value->is_null() && s.foreign_keys.contains(s.columns()[column]);
}

void CellPainter::paint(QPainter* p, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const {
    const GridState& s = model_->state();
    const auto column_found = model_->data_column(index.column());
    // Leaves before save(), so save and restore stay paired; a view column with no data column is
    // not painted.
    if (!column_found) return;
    const std::size_t row = static_cast<std::size_t>(index.row());
    const std::size_t column = *column_found;
    const QRect cell = option.rect;

    p->save();
    p->setFont(font_);
    p->fillRect(cell, palette_.background);

    // Staging tints: inserted, deleted, modified, then rows chosen by their numbers.
    const bool inserted = s.is_inserted_row(row);
    // The three flags exclude one another, so at most one staging tint is laid. An edited cell in
    // a row marked for deletion counts as deleted only: it gets that tint, and its value is not
    // treated as staged.
    const bool deleted = !inserted && s.is_deleted_row(row);
    const bool modified = !inserted && !deleted && s.is_modified_cell(row, column);
    if (inserted)
        p->fillRect(cell, faded(palette_.inserted, appearance::kInsertedTint));
    else if (deleted)
        p->fillRect(cell, faded(palette_.deleted, appearance::kDeletedTint));
    else if (modified)
        p->fillRect(cell, faded(palette_.modified, appearance::kModifiedTint));
    else if (s.selected_rows.contains(row))
        p->fillRect(cell, faded(palette_.selected, appearance::kSelectedTint));

    // Text is confined to content, while tints, lines and buttons use the whole cell. In a cell
    // whose right() is 99, content ends at 91, at 73 with a jump button (which starts at 79), and
    // at 53 with a dropdown as well.
    QRect content = cell.adjusted(kPadding, 0, -kPadding, 0);
    const bool jump = has_jump_button(row, column);
    if (jump) content.setRight(content.right() - kJumpButton - 2);
    const bool dropdown = has_dropdown(column);
    if (dropdown) content.setRight(content.right() - 20);

    // A deleted row shows its loaded value struck through.
    const CellValue* value = s.painted_value(row, column, deleted);
    // A new row has no value here for a column not yet filled in. An explicit NULL is a value and
    // shows as NULL instead. In other rows a missing value draws nothing.
    if (inserted && !value) {
        draw_text(p, content, QStringLiteral("DEFAULT"), faded(palette_.null, 0.5));
    } else {
        paint_value(p, content, column, value, deleted ? struck_through(palette_) : palette_,
                    s.painted_number_text(row, column, deleted), inserted || modified);
    }
    // The line crosses the whole cell, not just the text, so short and empty values are visibly
    // struck too. It is drawn before the dropdown trigger, which stays on top.
    if (deleted) {
        p->setPen(QPen(palette_.deleted, 1));
        p->drawLine(cell.left() + 4, cell.center().y(), cell.right() - 4, cell.center().y());
    }
    if (dropdown) {
        draw_dropdown_trigger(p, cell, palette_);
    }
    if (jump) {
        const QRect button = jump_button_rect(cell);
        // The inset of 2 px on each side leaves 12 by 12, the size the icon is requested in.
        p->drawPixmap(button.adjusted(2, 2, -2, -2),
                      kit::icon_pixmap("icons/arrow-right.svg", palette_.muted, 12));
    }

    // The range highlight lies over everything; a single cell draws none.
    if (s.range_selection && s.range && !s.range->single() && s.range->contains(row, column)) {
        const CellRange& r = *s.range;
        const bool anchor = row == r.anchor_row && column == r.anchor_column;
        p->fillRect(cell, faded(palette_.primary, anchor ? 0.22 : 0.10));
        p->setPen(QPen(faded(palette_.primary, 0.75), 1));
        // Each cell draws only those of its sides that lie on the range's border, so the cells
        // together form one outline. In a range of rows 2 to 4, row 2 draws the top line, row 4
        // the bottom and row 3 neither; a one-row range draws both in the same cells.
        if (row == r.top()) p->drawLine(cell.topLeft(), cell.topRight());
        if (row == r.bottom()) p->drawLine(cell.bottomLeft(), cell.bottomRight());
        if (column == r.left()) p->drawLine(cell.topLeft(), cell.bottomLeft());
        if (column == r.right()) p->drawLine(cell.topRight(), cell.bottomRight());
    } else if (option.state & QStyle::State_HasFocus) {
        // Reached only when no range highlight covers the cell. drawRect with a 1 px pen extends
        // one pixel past the rectangle at the right and bottom, hence the shrinking below.
        p->setPen(QPen(faded(palette_.primary, 0.9), 1));
        p->drawRect(cell.adjusted(0, 0, -1, -1));
    }
    p->restore();
}

// The checks run from most to least specific and return at the first match, so their order decides
// what a value looks like.
void CellPainter::paint_value(QPainter* p, const QRect& rect, std::size_t column,
                              const CellValue* value, const GridPalette& colors,
                              std::string_view written, bool staged) const {
    const GridState& s = model_->state();
    if (!value) return;
    const std::string& type = s.column_type(column);
    const bool decimal = !type.empty() && transfer::display::is_decimal_type(type);
    const auto kind = type.empty() ? transfer::display::TypeKind::Other
                                   : transfer::display::column_type_kind(type);
    const auto scale = type.empty() ? std::nullopt : transfer::display::decimal_scale(type);

    // Typed text shows every digit it will send; the server applies the scale as it writes.
    std::optional<std::string> fixed;
    // Only staged text is exempt: typing 1.505 into a column of scale 2 keeps all three decimals,
    // whereas a staged value of another kind is still formatted.
    if (scale && !(staged && value->kind() == CellKind::Text))
        fixed = transfer::display::format_fixed_decimal(*value, *scale);
    // A number given a fixed-scale text counts as text here, so it too can become a chip or a
    // structure form.
    const bool text_path = fixed || value->kind() == CellKind::Text;

    if (text_path) {
        const std::string_view text = fixed ? std::string_view(*fixed) : value->payload();
        const std::string& name = s.columns()[column];
        // Chips come before the structure kinds. An empty text makes no chip and goes on to the
        // checks below.
        if (!text.empty() &&
            (s.choice_lists.contains(name) || transfer::display::is_status_column(name, type))) {
            kit::paint_chip(*p, rect, rect.left(), q(text),
                            tone_color(colors, transfer::display::status_tone(text)), true);
            return;
        }
        const auto structure_kind = s.column_kinds.find(column);
        if (structure_kind != s.column_kinds.end()) {
            // Kind 0 shows its text without the 100-character cut or any form chosen by type. An
            // empty one falls through to the Text case below.
            if (structure_kind->second == 0 && !text.empty()) {
                draw_text(p, rect, q(text), colors.foreground);
                return;
            }
            // Any other text in such a column is drawn by the general rules further down.
            if (structure_kind->second == 1 && (text == "YES" || text == "NO")) {
                draw_yes_no_box(p, rect, text == "YES", colors);
                return;
            }
            // Empty text is handed over as well, so these columns do not reach the EMPTY
            // placeholder.
            if (structure_kind->second >= 2) {
                draw_tag_list(p, rect, text, colors);
                return;
            }
        }
        if (fixed) {
            draw_text(p, rect, q(*fixed), colors.foreground, Qt::AlignRight);
            return;
        }
    }

    // Placeholders are settled before the column's type is considered, so a NULL in a boolean
    // column reads NULL and not as a mark.
    switch (value->kind()) {
        case CellKind::Null:
            draw_text(p, rect, QStringLiteral("NULL"), faded(colors.null, 0.5));
            return;
        case CellKind::Text:
            if (value->payload().empty()) {
                // In a structure grid an empty text leaves the cell blank.
                if (!s.structure_grid)
                    draw_text(p, rect, QStringLiteral("EMPTY"), faded(colors.null, 0.5));
                return;
            }
            break;
        default:
            break;
    }
    if (kind == transfer::display::TypeKind::Boolean) {
        // A value that cannot be read as a flag falls through and is drawn by its own kind.
        if (const auto flag = transfer::display::cell_as_bool(*value)) {
            const QRect box(rect.center().x() - 7, rect.center().y() - 7, 14, 14);
            if (*flag)
                draw_check_mark(p, box, colors.success);
            else
                draw_text(p, rect, QStringLiteral("-"), colors.muted, Qt::AlignHCenter);
            return;
        }
    }
    switch (value->kind()) {
        case CellKind::Int:
        case CellKind::UInt:
        case CellKind::Float:
            // Reuses the text the grid has already written for this number; otherwise it is
            // formatted below.
            if (!written.empty()) {
                draw_text(p, rect, q(written), colors.foreground, Qt::AlignRight);
                return;
            }
            // The temporary ValueText lives until the end of this statement, so its view is still
            // valid while q() reads it.
            draw_text(p, rect, q(transfer::display::ValueText(*value).view()), colors.foreground,
                      Qt::AlignRight);
            return;
        case CellKind::Text:
            if (kind == transfer::display::TypeKind::Json) {
                draw_json_preview(p, rect, value->payload(), colors);
                return;
            }
            // Decimal text without a fixed form, such as a typed value, is still right-aligned to
            // line up with the formatted numbers of its column.
            draw_text(p, rect, one_line(value->payload(), 100), colors.foreground,
                      decimal ? Qt::AlignRight : Qt::AlignLeft);
            return;
        case CellKind::Bytes:
            draw_text(p, rect, q(transfer::display::hex_preview(value->payload(), 64)),
                      faded(colors.muted, 0.6));
            return;
        case CellKind::DateTime: {
            const auto halves = transfer::display::split_datetime(value->payload());
            const QString date = q(halves.date);
            draw_text(p, rect, date, colors.foreground);
            if (!halves.time.empty()) {
                // The blank is measured with the date, so the muted time starts one character
                // after it. A value without a time draws the date alone.
                const int used = p->fontMetrics().horizontalAdvance(date + QLatin1Char(' '));
                draw_text(p, rect.adjusted(used, 0, 0, 0), q(halves.time), colors.muted);
            }
            return;
        }
        case CellKind::Bson:
            draw_json_preview(p, rect, value->payload(), colors);
            return;
        default:
            // NULL and empty text have already returned above; any other kind without a case draws
            // nothing.
            return;
    }
}

}  // namespace velmo::ui::content::grid
