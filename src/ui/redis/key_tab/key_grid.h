#pragma once

// The grid of a key's elements as an item model: a row-number column, then the listing's columns.
// Changed cells, rows marked for deletion and added rows are tinted with the grid colours of the
// theme. Its painter is in key_grid_delegate.h.

#include <QAbstractTableModel>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/redis/key_tab/key_rows.h"

namespace velmo::ui::redis::key_tab {

inline constexpr int kRowNumberWidth = 56;

class KeyGridModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    // True for the data cells of a row marked for deletion, whose text is struck through.
    static constexpr int kStruckRole = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Replaces columns and rows, or appends rows (the widths grow from the new rows only).
    void load_rows(const std::vector<std::string>& columns, std::vector<KeyRow> rows, bool append);
    // Drops the pending rows, lays the staged edits over the loaded ones, appends the pending ones.
    void sync_staged(std::optional<CollectionKind> kind, const StagedKeyEdits& staged);
    // The user dragged a column border: `widths` of every table column, the row numbers first.
    void keep_column_widths(const std::vector<int>& widths);

    const std::vector<KeyRow>& rows() const { return rows_; }
    const std::vector<std::string>& columns() const { return columns_; }
    std::size_t loaded_count() const;
    // Width of data column i: kept by the user, else the estimate + 40 in 80..320, all times
    // `scale` for a text larger than 13 px.
    int column_width(std::size_t i, float scale = 1.0f) const;

  private:
    void fit_column_widths(std::size_t first);

    std::vector<std::string> columns_;
    std::vector<KeyRow> rows_;
    std::vector<float> estimates_;
    std::map<std::string, int> kept_;
};

}  // namespace velmo::ui::redis::key_tab
