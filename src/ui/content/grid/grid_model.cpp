/*
 * Serves a grid state to Qt as a table whose columns are the visible data columns. Cell texts and
 * column headers first turn the model column into a data column and then read the state, so hiding
 * a column shifts the model columns after it. A change of shape goes through a model reset, while
 * a change of look is just a signal that leaves Qt's indexes alone.
 */
#include "ui/content/grid/grid_model.h"

#include "ui/content/grid/copy_formats.h"

namespace velmo::ui::content::grid {

GridModel::GridModel(QObject* parent) : QAbstractTableModel(parent) {}

void GridModel::install(std::shared_ptr<const ResultSet> result) {
    beginResetModel();
    // The swap sits between the two reset calls because row and column counts change with it;
    // views must not use indexes of the old shape.
    state_.set_result(std::move(result));
    endResetModel();
}

void GridModel::reload() {
    beginResetModel();
    endResetModel();
}

void GridModel::repaint() {
    emit repaint_requested();
}

// With data column 1 of four hidden, model column 1 gives data column 2 and model column 3 gives
// nothing.
std::optional<std::size_t> GridModel::data_column(int model_column) const {
    const auto& visible = state_.visible_columns();
    if (model_column < 0 || static_cast<std::size_t>(model_column) >= visible.size())
        return std::nullopt;
    return visible[static_cast<std::size_t>(model_column)];
}

int GridModel::model_column(std::size_t data_column) const {
    const auto position = state_.visible_position(data_column);
    return position ? static_cast<int>(*position) : -1;
}

int GridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(state_.row_count());
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(state_.visible_columns().size());
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    const auto column = data_column(index.column());
    if (!column) return {};
    return QString::fromStdString(
        cell_text(state_, static_cast<std::size_t>(index.row()), *column));
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical) {
        if (role != Qt::DisplayRole) return {};
        // Sections count from 0 and rows are shown from 1: section 0 at a page offset of 100 reads
        // 101.
        return QString::number(static_cast<qulonglong>(section) + state_.row_offset + 1);
    }
    const auto column = data_column(section);
    if (!column || *column >= state_.columns().size()) return {};
    const QString name = QString::fromStdString(state_.columns()[*column]);
    if (role == Qt::DisplayRole) return name;
    if (role == Qt::ToolTipRole) {
        const std::string& type = state_.column_type(*column);
        if (type.empty()) return {};
        return name + QStringLiteral(" \u00B7 ") + QString::fromStdString(type);
    }
    return {};
}

}  // namespace velmo::ui::content::grid
