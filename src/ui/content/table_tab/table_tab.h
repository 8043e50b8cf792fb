#pragma once

// A table's rows in a tab: the filter bar, the data grid and the bottom bar (paging, limit, count,
// selection statistics). Structure and pages load in the background; the newest load wins.

#include <QWidget>

#include <memory>

#include "db/driver/driver.h"
#include "ui/content/editing/commit_session.h"
#include "ui/content/table_tab/table_tab_model.h"

class QLabel;
class QSpinBox;

namespace velmo::ui::kit {
class Button;
}
namespace velmo::ui::content::grid {
class DataGrid;
}
namespace velmo::ui::content::editing {
class PendingBarWidget;
}

namespace velmo::ui::content::table_tab {

class FilterBar;

class TableTab : public QWidget {
    Q_OBJECT

  public:
    TableTab(std::shared_ptr<db::driver::Driver> driver, TableAddress address, std::int64_t page_size,
             QWidget* parent = nullptr);

    const TableTabModel& model() const { return model_; }
    grid::DataGrid* grid() const { return grid_; }
    FilterBar* filter_bar() const { return filter_bar_; }

    // Loads the page the model asks for; `keep_view` keeps the place for a refresh.
    void load_page(bool keep_view = false);
    void load_structure();
    void count_rows();
    void apply_filter();
    void clear_filter();
    void next_page();
    void previous_page();
    void set_limit(int limit);
    void set_sort(std::optional<db::driver::SortSpec> sort);

    // The schema the driver's calls take: the schema, else the database.
    std::string driver_schema() const;
    bool loading() const { return loading_; }

    // Staged edits: set by the grid's menus, written by Commit with the engine's row edits.
    std::size_t pending_count() const;
    bool committing() const { return commit_.committing(); }
    void commit();
    void discard();

  signals:
    void page_shown();
    void count_shown();
    void structure_shown();

  private:
    void on_row_action(int command, std::size_t row);
    void on_cell_action(std::uint8_t code, std::size_t row, std::size_t column);
    void edits_changed();
    void show_status();
    void show_error(const QString& error);

    std::shared_ptr<db::driver::Driver> driver_;
    TableTabModel model_;
    FilterBar* filter_bar_;
    QWidget* structure_error_box_;
    QLabel* structure_error_;
    QLabel* error_;
    grid::DataGrid* grid_;
    kit::Button* previous_;
    kit::Button* next_;
    QLabel* range_;
    QSpinBox* limit_;
    kit::Button* count_;
    QLabel* summary_;
    editing::PendingBarWidget* pending_bar_;
    editing::CommitSession commit_;
    std::uint64_t rows_shown_ = 0;
    bool loading_ = false;
};

}  // namespace velmo::ui::content::table_tab
