#pragma once

// The table view of a grid: fixed row heights, no word wrap, no Qt selection (the grid keeps its
// own range), the current index as the cursor. Mouse presses and drags build the range, a drag
// held past the top or bottom edge scrolls a row every 40 ms, keys move the cursor and extend
// the range (Shift with arrows, Home/End, Page keys; Ctrl+A for everything).

#include <QPointer>
#include <QTableView>
#include <QTimer>
#include <optional>

#include "ui/content/grid/copy_formats.h"
#include "ui/content/grid/selection.h"

class QLabel;

namespace velmo::ui::content::grid {

class GridModel;
class CellPainter;
class ColumnHeader;
class RowNumberHeader;

class GridView : public QTableView {
    Q_OBJECT

  public:
    GridView(GridModel* model, QWidget* parent = nullptr);

    GridModel* grid_model() const { return model_; }
    CellPainter* painter() const { return painter_; }
    ColumnHeader* column_header() const { return columns_; }
    RowNumberHeader* row_header() const { return rows_; }

    // The kit cursor as the copies read it (row mode after a single row-number click).
    std::optional<KitCursor> kit_cursor() const;
    std::optional<selection::Cell> cursor_cell() const;
    // Puts the cursor on a cell (data column) and scrolls it into view.
    void set_cursor_cell(selection::Cell cell);
    void set_row_cursor(std::size_t row);
    // Shift+arrow steps (the DataGrid key context's extend actions).
    void extend_by(long drow, long dcol);
    void scroll_to_row(std::size_t row);
    // Starts afresh after new data: no cursor, scrolled to the top-left.
    void reset_place();

    // What a grid without rows says under its icon; empty when it says nothing.
    QString empty_text() const;

    // The tooltip of what lies under a viewport point: the foreign-key jump button names its
    // action; elsewhere nothing.
    QString tooltip_at(QPoint point) const;

    // Applies the state's widths to the sections (and the row-number width).
    void apply_widths();
    int auto_scroll_direction() const { return auto_scroll_dir_; }
    // Every row's height in pixels (28 unless the owner sets its own).
    void set_row_height(int px);
    int row_height() const { return row_height_; }
    // Takes the theme's colours (also on every theme or grid-colour change).
    void apply_look();

  signals:
    void cell_menu_requested(std::size_t row, std::size_t column, QPoint global);
    void selection_changed();

  protected:
    void updateGeometries() override;
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    int sizeHintForColumn(int column) const override;
    int sizeHintForRow(int row) const override;

  private:
    std::optional<selection::Cell> cell_at(QPoint viewport_point) const;
    void update_auto_scroll(int y, bool held);
    void auto_scroll_tick();
    void changed();

    GridModel* model_;
    CellPainter* painter_;
    ColumnHeader* columns_;
    RowNumberHeader* rows_;
    QLabel* corner_;            // the row-number column's header
    QTimer auto_scroll_{this};  // "grid-auto-scroll"
    int auto_scroll_dir_ = 0;
    bool row_cursor_ = false;  // the cursor is a whole row (a single row-number click)
    bool applying_widths_ = false;
    int row_height_ = 0;
};

}  // namespace velmo::ui::content::grid
