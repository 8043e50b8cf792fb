#pragma once

// The look the server tab's table rows share: a line under each row in the border colour at half
// its opacity and, on a page that asks for it, the row under the pointer in the selection colour
// at 60 % opacity (the whole row, not only the cell).

#include <QStyledItemDelegate>
#include <optional>

class QTableView;

namespace velmo::ui::redis::server {

class RowLook : public QStyledItemDelegate {
  public:
    RowLook(QTableView* table, bool marks_hover);

    std::optional<int> hovered_row() const { return hovered_; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void hover(std::optional<int> row);

    QTableView* table_;
    std::optional<int> hovered_;
};

}  // namespace velmo::ui::redis::server
