#pragma once

// The result area's grid: the data grid behind the query tab's `ResultGrid` interface. The shown
// result set moves into the grid and back out, never copied.

#include "ui/content/query_tab/result_grid.h"

namespace velmo::ui::content::grid {
class DataGrid;
}

namespace velmo::ui::content::query_tab {

class DataGridResult : public ResultGrid {
  public:
    explicit DataGridResult(QWidget* parent);

    QWidget* widget() override;
    void install(std::vector<db::driver::ResultColumn> columns, db::driver::ResultSet rows) override;
    db::driver::ResultSet take_rows() override;
    std::size_t row_count() const override;
    void set_dialect(db::driver::SqlDialect dialect) override { dialect_ = dialect; }
    std::size_t staged_change_count() const override;
    void discard_staged() override;
    grid::DataGrid* grid() const { return grid_; }

  private:
    grid::DataGrid* grid_;
    db::driver::SqlDialect dialect_ = db::driver::kDialectPostgres;
};

}  // namespace velmo::ui::content::query_tab
