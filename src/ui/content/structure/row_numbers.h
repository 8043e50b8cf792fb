#pragma once

// The structure grid's row numbers: 1, 2, … drawn as the data grid draws its own, under a "#"
// corner, as wide as the largest number needs. A click on a number chooses its row, Shift widens
// the choice from the anchor and Ctrl adds or drops a row; one chosen row becomes the current one.
// Moving the current cell otherwise, or new rows, end the choice.

#include <QHeaderView>
#include <cstddef>
#include <optional>
#include <set>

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
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void choose(int row, Qt::KeyboardModifiers modifiers);
    void forget_choice();

    QTableWidget* grid_;
    std::set<std::size_t> chosen_;
    std::optional<std::size_t> anchor_;
    bool choosing_ = false;
};

}  // namespace velmo::ui::content::structure
