#include "ui/content/query_tab/data_grid_result.h"

#include "ui/content/grid/data_grid.h"

namespace velmo::ui::content::query_tab {

DataGridResult::DataGridResult(QWidget* parent) : grid_(new grid::DataGrid(parent)) {
    grid_->setObjectName("result-grid");
}

QWidget* DataGridResult::widget() {
    return grid_;
}

void DataGridResult::install(std::vector<db::driver::ResultColumn> columns, db::driver::ResultSet rows) {
    if (rows.column_count() == 0) {
        grid_->clear();
        return;
    }
    grid::GridOptions options;
    options.local_sort = true;
    options.dialect = dialect_;
    grid_->set_result(std::move(rows), std::move(options));
    // The result's own column list may lack types the run reported beside it.
    grid::GridState& state = grid_->state();
    auto types = state.column_types();
    for (const auto& column : columns)
        if (column.type_name && !column.type_name->empty()) types[column.name] = *column.type_name;
    state.set_column_types(std::move(types));
    state.can_add_rows = false;
    grid_->repaint_cells();
}

db::driver::ResultSet DataGridResult::take_rows() {
    return grid_->take_result();
}

std::size_t DataGridResult::row_count() const {
    return grid_->state().loaded_rows();
}

std::size_t DataGridResult::staged_change_count() const {
    const auto& pending = grid_->state().pending;
    return pending.updates.size() + pending.deleted.size() + pending.inserted.size();
}

ResultGridFactory& result_grid_factory() {
    static ResultGridFactory factory = [](QWidget* parent) -> std::unique_ptr<ResultGrid> {
        return std::make_unique<DataGridResult>(parent);
    };
    return factory;
}

void DataGridResult::discard_staged() {
    grid_->state().pending = {};
    grid_->repaint_cells();
}

}  // namespace velmo::ui::content::query_tab
