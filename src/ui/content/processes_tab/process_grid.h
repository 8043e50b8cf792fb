#pragma once

// The grid of the processes tab: a table model over the shown rows and the delegate that draws the
// state as a chip and marks the tab's own session with "This session".

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <functional>
#include <vector>

#include "ui/content/processes_tab/process_rows.h"
#include "ui/kit/chip.h"

namespace velmo::ui::content::process_tab {

class ProcessModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    // `offers_hint(column)` answers afresh whether the header shows the column's sort hint.
    explicit ProcessModel(std::function<bool(int column)> offers_hint = {},
                          QObject* parent = nullptr);

    void set_rows(std::vector<ProcessRow> rows);
    const std::vector<ProcessRow>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    std::function<bool(int column)> offers_hint_;
    std::vector<ProcessRow> rows_;
};

class ProcessCellDelegate : public kit::ChipCellDelegate {
    Q_OBJECT

  public:
    using kit::ChipCellDelegate::ChipCellDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

// The role under which the model hands out a row's own-session flag and the state's chip tone.
// Under kit::kElementIdRole a cell gives its id, "proc-td-" and row × 7 + column, and a header
// section the id of its sort hint, "proc-th-sort-" and the column, while the hint is shown.
inline constexpr int kOwnSessionRole = Qt::UserRole + 1;
inline constexpr int kChipToneRole = Qt::UserRole + 2;

}  // namespace velmo::ui::content::process_tab
