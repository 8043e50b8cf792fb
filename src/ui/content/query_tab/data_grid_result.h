#pragma once

// The result area's grid: the data grid behind the query tab's `ResultGrid` interface. The shown
// result set moves into the grid and back out, never copied. The grid is built in its page when
// first shown or given rows: a tab that has not run, or shows only messages, never builds it.

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "ui/content/query_tab/result_grid.h"

namespace velmo::ui::content::grid {
class DataGrid;
}
namespace velmo::ui::content::editing {
class ResultEditing;
}

namespace velmo::ui::content::query_tab {

class DataGridResult : public ResultGrid {
  public:
    explicit DataGridResult(QWidget* parent);

    QWidget* widget() override;
    void install(std::vector<db::driver::ResultColumn> columns,
                 db::driver::ResultSet rows) override;
    db::driver::ResultSet take_rows() override;
    std::size_t row_count() const override;
    void set_dialect(db::driver::SqlDialect dialect, bool floats_as_bytes) override {
        dialect_ = dialect;
        floats_as_bytes_ = floats_as_bytes;
    }
    void show_waiting(bool waiting) override;
    std::size_t staged_change_count() const override;
    bool editor_holds_value() const override;
    void take_open_editor() override;
    bool set_open_editor_null() override;
    void delete_selected_rows() override;
    void discard_staged(bool announce) override;
    bool commit_staged() override;
    void set_commit_gate(std::function<CommitAnswer()> gate) override;
    void set_source(std::shared_ptr<const db::driver::Driver> driver, std::string statement,
                    bool read_only_connection, StructureStore store) override;
    bool committing() const override;
    std::shared_ptr<const db::driver::ResultSet> shown_rows() const override;
    std::string read_only_reason() const override;
    void set_listeners(std::function<void()> edit_state_changed,
                       std::function<void(const QString&)> summary_changed) override;
    // Build the grid if it is not built yet.
    grid::DataGrid* grid();
    editing::ResultEditing* editing();
    // The grid once built, else null; `built` runs once it is, before it takes any rows.
    grid::DataGrid* built_grid() const { return grid_; }
    void when_built(std::function<void()> built) { when_built_.push_back(std::move(built)); }

  private:
    void build();

    QWidget* page_;
    grid::DataGrid* grid_ = nullptr;
    editing::ResultEditing* editing_ = nullptr;  // owned by the grid
    bool waiting_ = false;
    std::function<CommitAnswer()> commit_gate_;
    std::function<void()> edit_state_changed_;
    std::function<void(const QString&)> summary_changed_;
    std::vector<std::function<void()>> when_built_;
    std::shared_ptr<bool> quiet_ = std::make_shared<bool>(false);
    std::shared_ptr<const db::driver::Driver> source_driver_;
    std::string source_statement_;
    bool source_read_only_ = false;
    StructureStore source_store_;
    db::driver::SqlDialect dialect_ = db::driver::kDialectPostgres;
    bool floats_as_bytes_ = false;
};

}  // namespace velmo::ui::content::query_tab
