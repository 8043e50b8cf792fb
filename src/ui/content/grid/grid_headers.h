#pragma once

// The grid's two headers. Column headers show the primary-key mark, the name, a tooltip with the
// type, and the sort control; a click moves the sort on (descending, ascending, none) by asking the
// owner, never by sorting here. Row numbers count from the page offset and select whole rows
// (Shift extends from the anchor, Ctrl toggles).

#include <QHeaderView>

class QLabel;

namespace velmo::ui::content::grid {

class GridModel;
class CellPainter;
struct GridPalette;

// One row-number cell as every grid draws it: the number right-aligned in the muted colour (the
// primary colour inside a cell range), over the selection tint when its row is selected.
void paint_row_number(QPainter* painter, const QRect& rect, const GridPalette& palette, QFont font,
                      std::size_t number, bool selected, bool in_range);
// The "#" over a grid's row numbers; styled again with the theme's muted colours on each call.
QLabel* make_row_number_corner(QWidget* parent);
void style_row_number_corner(QLabel* corner);

class ColumnHeader : public QHeaderView {
    Q_OBJECT

  public:
    ColumnHeader(GridModel* model, CellPainter* painter, QWidget* parent = nullptr);

    // The rectangle of a section's sort control, in header coordinates.
    QRect sort_control_rect(int section) const;
    // The section whose sort control is under the pointer, or -1.
    int hovered_sort_control() const { return hovered_; }

  signals:
    void sort_clicked(int section);
    void auto_width_requested(int section);

  protected:
    void paintSection(QPainter* painter, const QRect& rect, int logical_index) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    QSize sizeHint() const override;

  private:
    void hover(int section);

    GridModel* model_;
    CellPainter* painter_;
    int pressed_ = -1;
    int hovered_ = -1;
};

class RowNumberHeader : public QHeaderView {
    Q_OBJECT

  public:
    RowNumberHeader(GridModel* model, CellPainter* painter, QWidget* parent = nullptr);

  signals:
    void row_clicked(int row, Qt::KeyboardModifiers modifiers);
    void row_menu_requested(int row, QPoint global);

  protected:
    void paintSection(QPainter* painter, const QRect& rect, int logical_index) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    QSize sizeHint() const override;

  private:
    GridModel* model_;
    CellPainter* painter_;
};

}  // namespace velmo::ui::content::grid
