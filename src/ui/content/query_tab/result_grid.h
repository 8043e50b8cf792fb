#pragma once

// The grid the result area shows a result's rows in, behind the small interface the query tab
// needs of it: rows in and out (moved), the count, and the staged edits the guards ask about.

#include <QWidget>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/driver/query_result.h"
#include "db/driver/sql_dialect.h"
#include "ui/content/schema_cache/schema_cache.h"

namespace velmo::db::driver {
class Driver;
}

namespace velmo::ui::content::query_tab {

class ResultGrid {
  public:
    virtual ~ResultGrid() = default;
    virtual QWidget* widget() = 0;
    // Takes over the rows (moved, never copied) and shows them under the columns.
    virtual void install(std::vector<db::driver::ResultColumn> columns,
                         db::driver::ResultSet rows) = 0;
    // Hands the shown rows back and is left empty.
    virtual db::driver::ResultSet take_rows() = 0;
    virtual std::size_t row_count() const = 0;
    // A run is going and has no result yet: the empty grid shows that it is loading.
    virtual void show_waiting(bool /*waiting*/) {}
    // The dialect copies as SQL are written in, and whether their floats go as bytes (a
    // ClickHouse server that reads float text inexactly).
    virtual void set_dialect(db::driver::SqlDialect, bool /*floats_as_bytes*/) {}
    // Staged edits of the shown result, for the run and close guards.
    virtual std::size_t staged_change_count() const { return 0; }
    // The open cell editor holds typed text not staged yet (the pending bar counts it).
    virtual bool editor_holds_value() const { return false; }
    // Stages what the open cell editor holds for its cell and closes it.
    virtual void take_open_editor() {}
    // Closes the open cell editor without its text and stages NULL; false when none is open.
    virtual bool set_open_editor_null() { return false; }
    // Marks the selected rows, or the cursor's, for deletion as the row menu's Delete does.
    virtual void delete_selected_rows() {}
    // Drops them and a value still typed in a cell; `announce` tells the user when staged edits
    // went (the discard key does, a run's guard does not).
    virtual void discard_staged(bool /*announce*/) {}
    // Commits the staged edits as the grid's own Commit does; false when nothing started.
    virtual bool commit_staged() { return false; }
    // Asked before a commit of staged edits runs: write at once, show the statements first, or
    // refuse (the asker says why).
    enum class CommitAnswer { Go, Confirm, Refuse };
    virtual void set_commit_gate(std::function<CommitAnswer()> /*gate*/) {}
    // Where the next installed rows come from, so that they can be edited in place; rows of a
    // read-only connection are never editable. The store keeps the structures read for that.
    virtual void set_source(std::shared_ptr<const db::driver::Driver>, std::string /*statement*/,
                            bool /*read_only_connection*/, StructureStore /*store*/) {}
    // A commit of staged edits is running: no run or result switch until it answers.
    virtual bool committing() const { return false; }
    // The shown rows, read in place by the chart and the export; a holder must let go before the
    // rows are taken out, or taking them costs a copy.
    virtual std::shared_ptr<const db::driver::ResultSet> shown_rows() const { return nullptr; }
    // Why the shown result cannot be edited in place; empty while it can or is being checked.
    virtual std::string read_only_reason() const { return {}; }
    // Called when the read-only reason changes and when the selection's statistics line changes
    // (empty without a range).
    virtual void set_listeners(std::function<void()> /*edit_state_changed*/,
                               std::function<void(const QString&)> /*summary_changed*/) {}
};

using ResultGridFactory = std::function<std::unique_ptr<ResultGrid>(QWidget* parent)>;

// The maker every new query tab uses: the data grid.
ResultGridFactory& result_grid_factory();

}  // namespace velmo::ui::content::query_tab
