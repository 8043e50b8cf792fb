/*
 * Serves a collection key's rows to the table view, tints them by their staged state and works out
 * column widths. View column 0 is the row number, so value column c is view column c + 1. rows_
 * keeps loaded rows first and pending ones last; load_rows() relies on that order when appending,
 * and sync_staged() rebuilds the pending tail. estimates_ runs parallel to columns_, while kept
 * widths are stored by column key and so outlast a reload.
 */
#include "ui/redis/key_tab/key_grid.h"

#include <QBrush>
#include <QFont>
#include <algorithm>

#include "transfer/display.h"
#include "ui/appearance/grid_colors.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"
#include "ui/redis/key_tab/value_text.h"

namespace velmo::ui::redis::key_tab {

namespace {

// Scales the alpha the colour already has: 0.8 with a factor of 0.5 gives 0.4. The clamp keeps the
// result in the range setAlphaF() accepts.
QColor faded(QColor color, double factor) {
    color.setAlphaF(static_cast<float>(std::clamp(color.alphaF() * factor, 0.0, 1.0)));
    return color;
}

}  // namespace

int KeyGridModel::rowCount(const QModelIndex& parent) const {
    // The table is flat, so a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int KeyGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size()) + 1;
}

QVariant KeyGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const auto& row = rows_[static_cast<std::size_t>(index.row())];
    if (index.column() == 0) {
        // The number is the position in the grid, counted from 1, and not an index within the key.
        if (role == Qt::DisplayRole) return index.row() + 1;
        if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        if (role == Qt::ForegroundRole) return kit::Theme::global().color("muted.foreground");
        return {};
    }
    const auto c = static_cast<std::size_t>(index.column() - 1);
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            // A row may hold fewer texts than there are columns; the rest show empty.
            return c < row.texts.size() ? QString::fromStdString(row.texts[c]) : QString();
        case Qt::TextAlignmentRole:
            return QVariant((c < columns_.size() && is_numeric_column(columns_[c])
                                 ? Qt::AlignRight
                                 : Qt::AlignLeft) |
                            Qt::AlignVCenter);
        case Qt::BackgroundRole: {
            const auto colors = appearance::GridColors::current();
            // The order of these checks sets the precedence: deleted covers the whole row, then a
            // changed cell, then a pending row.
            if (row.state == RowState::Deleted)
                return faded(colors.deleted, appearance::kDeletedTint);
            // Compared cell by cell, so a cell equal to its loaded value gets no modified tint
            // even if its neighbour changed.
            if (c < row.loaded.size() && c < row.cells.size() && row.loaded[c] != row.cells[c]) {
                return faded(colors.modified, appearance::kModifiedTint);
            }
            if (row.pending) return faded(colors.inserted, appearance::kInsertedTint);
            return {};
        }
        case kStruckRole:
            return row.state == RowState::Deleted;
        default:
            return {};
    }
}

QVariant KeyGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) {
        if (section == 0) return QStringLiteral("#");
        const auto c = static_cast<std::size_t>(section - 1);
        return c < columns_.size() ? QString::fromStdString(column_title(columns_[c])) : QVariant();
    }
    if (section == 0 && role == Qt::ForegroundRole)
        return QBrush(kit::Theme::global().color("muted.foreground"));
    if (section == 0 && role == Qt::FontRole) {
        QFont font;
        font.setPixelSize(kit::rem_px(0.75));
        return font;
    }
    if (role == Qt::TextAlignmentRole) {
        if (section == 0) return QVariant(Qt::AlignCenter);
        const auto c = static_cast<std::size_t>(section - 1);
        return QVariant((c < columns_.size() && is_numeric_column(columns_[c]) ? Qt::AlignRight
                                                                               : Qt::AlignLeft) |
                        Qt::AlignVCenter);
    }
    return {};
}

// As pending rows come last, this count is also the index of the first pending row.
std::size_t KeyGridModel::loaded_count() const {
    return static_cast<std::size_t>(
        std::count_if(rows_.begin(), rows_.end(), [](const KeyRow& r) { return !r.pending; }));
}

// When appending, columns is not read, so the new rows must fit the columns already set. Otherwise
// rows_ becomes exactly what is passed in, and earlier pending rows are gone until sync_staged()
// adds them.
void KeyGridModel::load_rows(const std::vector<std::string>& columns, std::vector<KeyRow> rows,
                             bool append) {
    if (append) {
        const auto first = rows_.size();
        // New rows go before the pending ones, which always come last.
        const auto at = static_cast<std::ptrdiff_t>(loaded_count());
        // beginInsertRows() needs a last row not before the first, so an empty page is skipped.
        // With 100 loaded and 2 pending rows, 50 new ones take rows 100 to 149 and the pending
        // ones move to 150 and 151.
        if (!rows.empty()) {
            beginInsertRows({}, static_cast<int>(at),
                            static_cast<int>(at + static_cast<std::ptrdiff_t>(rows.size()) - 1));
            rows_.insert(rows_.begin() + at, std::make_move_iterator(rows.begin()),
                         std::make_move_iterator(rows.end()));
            endInsertRows();
        }
        fit_column_widths(first > 0 ? static_cast<std::size_t>(at) : 0);
        return;
    }
    beginResetModel();
    columns_ = columns;
    rows_ = std::move(rows);
    // Estimates only grow while fitting, so a full load starts them again from the column titles.
    estimates_.clear();
    for (const auto& key : columns_) estimates_.push_back(text_width_estimate(column_title(key)));
    endResetModel();
    fit_column_widths(0);
}

// Pending rows are removed and built anew, so repeated calls do not duplicate them. Without a kind
// only that removal happens. The model reset makes the view drop its selection.
void KeyGridModel::sync_staged(std::optional<CollectionKind> kind, const StagedKeyEdits& staged) {
    beginResetModel();
    std::erase_if(rows_, [](const KeyRow& r) { return r.pending; });
    if (kind) {
        for (auto& row : rows_) row.apply_staged(*kind, staged);
        for (std::size_t i = 0; i < staged.new_rows().size(); ++i) {
            rows_.push_back(KeyRow::pending_row(*kind, staged.new_rows()[i], i));
        }
    }
    endResetModel();
}

// Measures rows from first on and only ever widens the estimates, so after an append the earlier
// rows need no second look.
void KeyGridModel::fit_column_widths(std::size_t first) {
    for (std::size_t r = first; r < rows_.size(); ++r) {
        const auto& texts = rows_[r].texts;
        for (std::size_t j = 0; j < texts.size() && j < estimates_.size(); ++j) {
            // A long text counts as its first 100 characters and the cut mark.
            const std::string cut = transfer::display::truncate_chars(texts[j], 100).first;
            estimates_[j] = std::max(estimates_[j], text_width_estimate(cut));
        }
    }
    if (columnCount() > 0) emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

// A kept width is returned as it is, without scale or limits. Otherwise, at scale 1, an estimate
// of 60 gives 100, one of 20 is raised to 80 and one of 400 is cut to 320.
int KeyGridModel::column_width(std::size_t i, float scale) const {
    if (i >= columns_.size()) return static_cast<int>(80.0f * scale);
    if (auto it = kept_.find(columns_[i]); it != kept_.end()) return it->second;
    return static_cast<int>(
        std::clamp((estimates_[i] + 40.0f) * scale, 80.0f * scale, 320.0f * scale));
}

// widths starts with the row number column, hence the offset of one. Columns beyond its end keep
// what they had.
void KeyGridModel::keep_column_widths(const std::vector<int>& widths) {
    for (std::size_t i = 0; i < columns_.size() && i + 1 < widths.size(); ++i)
        kept_[columns_[i]] = widths[i + 1];
}

}  // namespace velmo::ui::redis::key_tab
