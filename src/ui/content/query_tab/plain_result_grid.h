#pragma once

// The plain table view over a result set that the result area uses until the data grid lands.

#include <QAbstractTableModel>

#include <memory>

#include "ui/content/query_tab/result_grid.h"

class QTableView;

namespace velmo::ui::content::query_tab {

// Shows the cells of one result set; owns the set while it is shown.
class ResultTableModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    using QAbstractTableModel::QAbstractTableModel;

    void set_result(std::vector<db::driver::ResultColumn> columns, db::driver::ResultSet rows);
    db::driver::ResultSet take_rows();
    const db::driver::ResultSet& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    std::vector<db::driver::ResultColumn> columns_;
    db::driver::ResultSet rows_;
};

class PlainResultGrid : public ResultGrid {
  public:
    explicit PlainResultGrid(QWidget* parent);
    ~PlainResultGrid() override;

    QWidget* widget() override;
    void install(std::vector<db::driver::ResultColumn> columns, db::driver::ResultSet rows) override;
    db::driver::ResultSet take_rows() override;
    std::size_t row_count() const override;
    ResultTableModel* model() const { return model_; }

  private:
    QTableView* view_ = nullptr;
    ResultTableModel* model_ = nullptr;
};

}  // namespace velmo::ui::content::query_tab
