#pragma once

// The grid the result area shows a result's rows in, behind the small interface the query tab
// needs of it: rows in and out (moved), the count, and the staged edits the guards ask about.

#include <QWidget>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "db/driver/query_result.h"
#include "db/driver/sql_dialect.h"

namespace velmo::ui::content::query_tab {

class ResultGrid {
  public:
    virtual ~ResultGrid() = default;
    virtual QWidget* widget() = 0;
    // Takes over the rows (moved, never copied) and shows them under the columns.
    virtual void install(std::vector<db::driver::ResultColumn> columns, db::driver::ResultSet rows) = 0;
    // Hands the shown rows back and is left empty.
    virtual db::driver::ResultSet take_rows() = 0;
    virtual std::size_t row_count() const = 0;
    // The dialect copies as SQL are written in.
    virtual void set_dialect(db::driver::SqlDialect) {}
    // Staged edits of the shown result, for the run and close guards.
    virtual std::size_t staged_change_count() const { return 0; }
    virtual void discard_staged() {}
};

using ResultGridFactory = std::function<std::unique_ptr<ResultGrid>(QWidget* parent)>;

// The maker every new query tab uses: the data grid.
ResultGridFactory& result_grid_factory();

}  // namespace velmo::ui::content::query_tab
