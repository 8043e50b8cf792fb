#pragma once

// The one delegate that paints every cell of a grid: the value by its kind and its column's type
// (NULL and EMPTY placeholders, numbers right-aligned, fixed-scale decimals, booleans, status
// chips, one-line JSON, hex previews of bytes, split date-times, structure check boxes and tag
// lists), the staging tints and the range highlight. No widget per cell; a cell is formatted only
// when painted.

#include <QColor>
#include <QFont>
#include <QStyledItemDelegate>
#include <string_view>

#include "ui/content/grid/grid_state.h"

namespace velmo::ui::content::grid {

class GridModel;

// The colours a grid paints with, taken from the theme and the grid palette.
struct GridPalette {
    QColor background;
    QColor foreground;
    QColor muted;
    QColor primary;
    QColor primary_foreground;
    QColor border;
    QColor success;
    QColor warning;
    QColor danger;
    QColor muted_background;
    QColor null;
    QColor modified;
    QColor inserted;
    QColor deleted;
    QColor selected;

    static GridPalette current();
};

class CellPainter : public QStyledItemDelegate {
    Q_OBJECT

  public:
    explicit CellPainter(GridModel* model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Re-reads colours and fonts (theme change).
    void refresh_look();
    const GridPalette& palette() const { return palette_; }
    const QFont& cell_font() const { return font_; }

    // Where the foreign-key jump button of a cell sits within the cell's rectangle.
    static QRect jump_button_rect(const QRect& cell);
    bool has_jump_button(std::size_t row, std::size_t column) const;
    // The structure grid's dropdown trigger (columns with suggestions) and YES/NO check box.
    static QRect dropdown_rect(const QRect& cell);
    bool has_dropdown(std::size_t column) const;
    bool is_check_box(std::size_t row, std::size_t column) const;

  private:
    // `written`: the number's text where the grid's window wrote it already; `staged`: the value
    // is a pending edit's, not the server's.
    void paint_value(QPainter* painter, const QRect& rect, std::size_t column,
                     const CellValue* value, const GridPalette& colors,
                     std::string_view written = {}, bool staged = false) const;

    GridModel* model_;
    GridPalette palette_;
    QFont font_;
};

}  // namespace velmo::ui::content::grid
