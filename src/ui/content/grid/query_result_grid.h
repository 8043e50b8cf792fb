#pragma once

// The data grid behind the query tab's result-grid interface. Header only, so the grid's library
// does not depend on the query tab's: whoever joins the two makes the factory use it:
//
//   query_tab::result_grid_factory() = [](QWidget* parent) {
//       return std::make_unique<grid::QueryResultGrid>(parent);
//   };

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/content/grid/data_grid.h"
#include "ui/content/query_tab/result_grid.h"

namespace velmo::ui::content::grid {

class QueryResultGrid : public query_tab::ResultGrid {
  public:
    explicit QueryResultGrid(QWidget* parent, GridOptions options = default_options())
        : grid_(new DataGrid(parent)), options_(std::move(options)) {}

    // A query result: row numbers, range selection and a sort made in the grid.
    static GridOptions default_options() {
        GridOptions options;
        options.local_sort = true;
        return options;
    }

    QWidget* widget() override { return grid_; }
    DataGrid* grid() const { return grid_; }
    // The connection's dialect, for SQL literals and IN lists of the next results.
    void set_dialect(db::driver::SqlDialect dialect) override { options_.dialect = dialect; }

    void install(std::vector<db::driver::ResultColumn> columns, db::driver::ResultSet rows) override {
        grid_->set_result(std::move(rows), options_);
        GridState& state = grid_->state();
        // The result's own column list may lack types the run reported beside it.
        std::unordered_map<std::string, std::string> types = state.column_types();
        for (const auto& column : columns)
            if (column.type_name && !column.type_name->empty()) types[column.name] = *column.type_name;
        state.set_column_types(std::move(types));
        state.can_add_rows = false;
        grid_->repaint_cells();
    }
    db::driver::ResultSet take_rows() override { return grid_->take_result(); }
    std::size_t row_count() const override { return grid_->state().loaded_rows(); }
    std::size_t staged_change_count() const override {
        const PendingEdits& pending = grid_->state().pending;
        return pending.updates.size() + pending.deleted.size() + pending.inserted.size();
    }
    void discard_staged() override {
        grid_->state().pending = {};
        grid_->repaint_cells();
    }

  private:
    DataGrid* grid_;  // owned by its Qt parent
    GridOptions options_;
};

}  // namespace velmo::ui::content::grid
