#pragma once

// The structure grid's item delegate: it paints YES/NO cells as check boxes, Key cells as badges
// and the dropdown of cells with suggestions, and runs the cell editor, which opens with the
// draft's text, offers the cell's suggestions and hands what was typed back to the view for the
// cell and section it was opened on.

#include <QStyledItemDelegate>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "ui/content/structure/section_grid.h"

class QLineEdit;

namespace velmo::ui::content::structure {

class StructureView;

// Item data of the grid's cells: the NULL marker, and how the cell is tinted.
inline constexpr int kNullRole = Qt::UserRole + 1;
inline constexpr int kMarkRole = Qt::UserRole + 2;

// The cell an editor was opened for; none for a widget that is no structure editor.
std::optional<std::pair<std::size_t, std::size_t>> edit_place(const QLineEdit* line);

class CellDelegate : public QStyledItemDelegate {
  public:
    explicit CellDelegate(StructureView* view);
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    // The editor of a cell with a dropdown leaves its trigger free to be clicked.
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    bool eventFilter(QObject* object, QEvent* event) override;

  private:
    StructureView* view_;
};

}  // namespace velmo::ui::content::structure
