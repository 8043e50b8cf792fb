#include "ui/content/query_tab/data_grid_result.h"

#include <QMessageBox>

#include "ui/content/editing/result_editing.h"
#include "ui/content/grid/data_grid.h"
#include "ui/kit/toast.h"

namespace velmo::ui::content::query_tab {

DataGridResult::DataGridResult(QWidget* parent)
    : grid_(new grid::DataGrid(parent)), editing_(new editing::ResultEditing(grid_)) {
    grid_->setObjectName("result-grid");
    // A failed commit keeps its edits staged and says why in a box; a commit or discard that
    // went through is told in a notification.
    QObject::connect(
        editing_->editor(), &editing::GridEditor::message, grid_,
        [grid = grid_](const QString& text, bool error) {
            if (!error) {
                kit::push_notification(grid->window(),
                                       kit::make_notification(kit::ToastKind::Info, text));
                return;
            }
            auto* box = new QMessageBox(QMessageBox::Warning, grid->window()->windowTitle(), text,
                                        QMessageBox::Ok, grid->window());
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        });
}

void DataGridResult::set_source(std::shared_ptr<const db::driver::Driver> driver,
                                std::string statement) {
    source_driver_ = std::move(driver);
    source_statement_ = std::move(statement);
}

bool DataGridResult::committing() const {
    return editing_->editor()->committing();
}

std::shared_ptr<const db::driver::ResultSet> DataGridResult::shown_rows() const {
    return grid_->state().result();
}

std::string DataGridResult::read_only_reason() const {
    return editing_->read_only_reason();
}

void DataGridResult::set_listeners(std::function<void()> edit_state_changed,
                                   std::function<void(const QString&)> summary_changed) {
    QObject::connect(editing_, &editing::ResultEditing::editability_changed, grid_,
                     [edit_state_changed](bool, const QString&) { edit_state_changed(); });
    QObject::connect(grid_, &grid::DataGrid::selection_summary_changed, grid_,
                     [summary_changed](const QString& summary) { summary_changed(summary); });
}

QWidget* DataGridResult::widget() {
    return grid_;
}

void DataGridResult::install(std::vector<db::driver::ResultColumn> columns,
                             db::driver::ResultSet rows) {
    if (rows.column_count() == 0) {
        grid_->clear();
        editing_->on_result(nullptr, {}, {});
        return;
    }
    grid::GridOptions options;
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
    const auto origins =
        state.result() ? state.result()->origins : decltype(state.result()->origins){};
    editing_->on_result(source_driver_, source_statement_, origins);
}

db::driver::ResultSet DataGridResult::take_rows() {
    return grid_->take_result();
}

std::size_t DataGridResult::row_count() const {
    return grid_->state().loaded_rows();
}

std::size_t DataGridResult::staged_change_count() const {
    return editing::change_count(grid_->state().pending);
}

ResultGridFactory& result_grid_factory() {
    static ResultGridFactory factory = [](QWidget* parent) -> std::unique_ptr<ResultGrid> {
        return std::make_unique<DataGridResult>(parent);
    };
    return factory;
}

void DataGridResult::discard_staged(bool announce) {
    *quiet_ = !announce;
    editing_->editor()->discard(false);
    *quiet_ = false;
}

bool DataGridResult::commit_staged() {
    return editing_->editor()->commit();
}

}  // namespace velmo::ui::content::query_tab
