#pragma once

// The Qt model over a grid's state. It holds nothing of its own: rows, columns and texts come from
// the `GridState` it owns, and a cell is formatted only when asked (the painter reads the state
// directly and never goes through QVariant). Model columns are the visible data columns; the row
// numbers live in the vertical header.

#include <QAbstractTableModel>
#include <memory>

#include "ui/content/grid/grid_state.h"

namespace velmo::ui::content::grid {

class GridModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    explicit GridModel(QObject* parent = nullptr);

    GridState& state() { return state_; }
    const GridState& state() const { return state_; }

    // Installs a result and resets the model.
    void install(std::shared_ptr<const ResultSet> result);
    // The state changed in ways the view must re-read (rows, columns, hidden columns).
    void reload();
    // Only the look changed (selection, staging): repaint, same shape.
    void repaint();

    // Model column to data column; nothing past the visible columns.
    std::optional<std::size_t> data_column(int model_column) const;
    int model_column(std::size_t data_column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

  signals:
    void repaint_requested();

  private:
    GridState state_;
};

}  // namespace velmo::ui::content::grid
