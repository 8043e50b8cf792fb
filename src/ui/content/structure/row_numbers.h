#pragma once

// The structure grid's row numbers: 1, 2, … drawn as the data grid draws its own, under a "#"
// corner, as wide as the largest number needs. A click on a number makes its row current.

#include <QHeaderView>

class QTableWidget;

namespace velmo::ui::content::structure {

class RowNumbers : public QHeaderView {
    Q_OBJECT

  public:
    // Installs itself as the grid's vertical header.
    explicit RowNumbers(QTableWidget* grid);

  protected:
    void paintSection(QPainter* painter, const QRect& rect, int logical_index) const override;
    QSize sizeHint() const override;

  private:
    QTableWidget* grid_;
};

}  // namespace velmo::ui::content::structure
