/*
 * Serves the rows of the processes grid to a view and paints the cells that need more than plain
 * text. The model stores the rows alone and works out texts, fonts, colours and ids when the view
 * asks for them. The delegate never sees a row: it reads the text, the own-session flag and the
 * chip tone through the model's roles. Rows appear in the order `set_rows` got them, so they have
 * to be filtered and sorted before that call.
 */
#include "ui/content/processes_tab/process_grid.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "transfer/display.h"
#include "ui/kit/chip.h"
#include "ui/kit/element_id_role.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::process_tab {

namespace {

constexpr std::size_t kTooltipCharacters = 500;

// Counted in characters, so a character outside the BMP is neither split nor counted twice.
QString tooltip_of(const QString& text) {
    return kit::q(transfer::display::truncate_chars(kit::to_utf8(text), kTooltipCharacters).first);
}

}  // namespace

// The function may be empty; `headerData` tests it before calling it.
ProcessModel::ProcessModel(std::function<bool(int column)> offers_hint, QObject* parent)
    : QAbstractTableModel(parent), offers_hint_(std::move(offers_hint)) {}

// The reset makes attached views drop their selection and current cell, so a caller that wants to
// keep them has to set them again afterwards.
void ProcessModel::set_rows(std::vector<ProcessRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// A valid parent asks for the children of a cell, and a table's cells have none.
int ProcessModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ProcessModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant ProcessModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const ProcessRow& row = rows_[static_cast<std::size_t>(index.row())];
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
            return cell_text(row, column);
        case Qt::ToolTipRole: {
            // The ID and the time get no tooltip.
            if (column == 0 || column == 5) return {};
            const QString text = cell_text(row, column);
            if (text.isEmpty()) return {};
            // Only the statement is cut for its tooltip; it can be far longer than the other
            // texts.
            return column == 6 ? tooltip_of(text) : text;
        }
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(
                Qt::AlignVCenter | (column == 0 || column == 5 ? Qt::AlignRight : Qt::AlignLeft));
        case Qt::FontRole:
            if (column == 0 || column == 6) {
                QFont font(kit::Theme::global().mono_font_family());
                // The ID takes the fixed-width family but keeps the default size; only the
                // statement follows the theme's size for such text.
                if (column == 6)
                    font.setPixelSize(static_cast<int>(kit::Theme::global().mono_font_size()));
                return font;
            }
            return {};
        case Qt::ForegroundRole:
            if (row.is_current) return kit::Theme::global().color("muted.foreground");
            return {};
        case kOwnSessionRole:
            return row.is_current;
        case kChipToneRole:
            // The tone travels as an int, which `ProcessCellDelegate::paint` casts back.
            return static_cast<int>(state_tone(row.state));
        case kit::kElementIdRole:
            // Cells are numbered through row by row: with seven columns, row 2 and column 3 give 2
            // × 7 + 3 = 17. A cell's id therefore goes with its place, not with its process, and
            // changes hands when the rows are sorted anew.
            return kit::painted_element_id("proc-td",
                                           static_cast<std::size_t>(index.row()) * kColumnCount +
                                               static_cast<std::size_t>(column));
        default:
            return {};
    }
}

QVariant ProcessModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) return column_header(section);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignVCenter |
                                   (section == 0 || section == 5 ? Qt::AlignRight : Qt::AlignLeft));
    if (role == kit::kElementIdRole && offers_hint_ && offers_hint_(section))
        return kit::painted_element_id("proc-th-sort", static_cast<std::size_t>(section));
    return {};
}

void ProcessCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const int column = index.column();
    const QString text = index.data(Qt::DisplayRole).toString();
    const bool own = index.data(kOwnSessionRole).toBool();
    // Two cells are drawn by hand: a state that is not empty, and the user of the tab's own
    // session. The rest, an empty state included, goes to the standard painting, so no chip is
    // drawn without text.
    if (!((column == 4 && !text.isEmpty()) || (column == 1 && own))) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The background and selection as usual, then the text and chip of our own.
    paint_background(painter, option, index);
    const QRect cell = option.rect;
    if (column == 4) {
        kit::paint_chip(
            *painter, cell, cell.left() + 4, text,
            chip_colour(option, static_cast<kit::ChipTone>(index.data(kChipToneRole).toInt())),
            false);
        return;
    }
    // The view uses the same painter for the cells that follow, so the pen is put back afterwards.
    painter->save();
    // The name in the muted chip's colour, which reads on the selection as the chip beside it.
    painter->setPen(chip_colour(option, kit::ChipTone::Muted));
    const QFontMetrics metrics(option.font);
    const QString badge = kit::tr("admin.process_tab.this_session_badge");
    const int badge_width = kit::chip_width(QFontMetrics(kit::chip_font()), badge, true);
    const int gap = kit::rem_px(0.375);
    // The badge gets its room first and the name is cut to what is left, less 4 px at either edge.
    // A cell of 200 px with a badge of 90 and a gap of 6 leaves 200 - 8 - 90 - 6 = 96 px; a cell
    // too narrow leaves 0, not a negative width.
    const int text_room = std::max(0, cell.width() - 8 - badge_width - gap);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, text_room);
    // The box is only as wide as the shown name, so the badge follows right after it instead of
    // standing at the cell's far edge.
    const QRect text_box(cell.left() + 4, cell.top(), metrics.horizontalAdvance(shown),
                         cell.height());
    painter->drawText(text_box, Qt::AlignVCenter | Qt::AlignLeft, shown);
    painter->restore();
    kit::paint_chip(*painter, cell, text_box.left() + text_box.width() + gap, badge,
                    chip_colour(option, kit::ChipTone::Muted), true);
}

}  // namespace velmo::ui::content::process_tab
