#pragma once

// The decisions of one table tab, without a window: which table, the page window, the sort and
// the applied filter, the page request they make, and whether a load's answer is still wanted
// (a newer load of the same kind drops an older one's answer).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/grid_query.h"
#include "db/driver/sql_dialect.h"
#include "db/driver/table_catalog.h"
#include "ui/content/grid/documents/view_switch.h"
#include "ui/content/table_tab/filter_draft.h"
#include "ui/content/table_tab/paging.h"

namespace velmo::ui::content::table_tab {

struct TableAddress {
    std::string database;
    std::string schema;  // empty where the engine has none
    std::string table;
};

// One answer awaited: its ticket must still be the newest of its kind when it lands.
class LoadTicket {
  public:
    std::uint64_t issue() { return ++newest_; }
    bool current(std::uint64_t ticket) const { return ticket == newest_; }

  private:
    std::uint64_t newest_ = 0;
};

enum class StructureState { Loading, Loaded, Failed };

// What the table's structure view tells its tab.
enum class StructureEvent : std::uint8_t {
    DraftChanged,    // its staged structure changes changed
    ApplyRequested,  // it is about to run its statements
    Applied,         // they ran: the table may have other columns now
    ApplyFailed,     // they did not all run
    NewTrigger,      // a new trigger's statement to open in a query tab
};

// What the tab's main area shows; JSON and Tree are for a collection's documents only.
using ViewMode = grid::documents::ViewMode;

class TableTabModel {
  public:
    TableTabModel(TableAddress address, std::int64_t page_size);

    const TableAddress& address() const { return address_; }
    // The engine's dialect, by which a condition takes its column's type.
    void set_dialect(db::driver::SqlDialect dialect) { dialect_ = dialect; }
    // The table took a new name: the same rows, read and written under it from now on.
    void rename_table(std::string name) { address_.table = std::move(name); }
    Paging& paging() { return paging_; }
    const Paging& paging() const { return paging_; }

    // The sort and filter start again from the first page; the count is then unknown.
    void set_sort(std::optional<db::driver::SortSpec> sort);
    // The table's new shape: the sort may name a column that went; the page stays.
    void drop_sort() { query_.sort.reset(); }
    const std::optional<db::driver::SortSpec>& sort() const { return query_.sort; }
    void apply_filter(std::vector<db::driver::FilterCondition> conditions);
    void clear_filter();
    bool filtered() const { return !query_.conditions.empty(); }
    const db::driver::GridQuery& query() const { return query_; }
    // The query as the server is asked it: each condition knows its column's type, once the
    // structure is loaded, so a typed value compares as a value of that type.
    db::driver::GridQuery typed_query() const { return {typed(query_.conditions), query_.sort}; }
    std::vector<db::driver::FilterCondition> typed(
        std::vector<db::driver::FilterCondition> conditions) const;

    db::driver::PageRequest page_request() const;

    // Structure: loaded once, retried by the user after a failure.
    StructureState structure_state() const { return structure_state_; }
    const std::string& structure_error() const { return structure_error_; }
    const std::vector<db::driver::ColumnDescription>& columns() const { return columns_; }
    void structure_started();
    void structure_loaded(std::vector<db::driver::ColumnDescription> columns,
                          std::vector<std::string> primary_key = {});
    const std::vector<std::string>& primary_key() const { return primary_key_; }
    void structure_failed(std::string error);
    std::vector<std::string> column_names() const;

    // The count of the filter in force, once asked for.
    const std::optional<std::uint64_t>& row_count() const { return count_; }
    void count_loaded(std::uint64_t count) { count_ = count; }
    // The rows may have changed (a refresh): the count is unknown again.
    void count_stale() { count_.reset(); }

    LoadTicket page_tickets;
    LoadTicket count_tickets;
    LoadTicket structure_tickets;

  private:
    TableAddress address_;
    Paging paging_;
    db::driver::SqlDialect dialect_ = db::driver::kDialectNone;
    db::driver::GridQuery query_;
    StructureState structure_state_ = StructureState::Loading;
    std::string structure_error_;
    std::vector<db::driver::ColumnDescription> columns_;
    std::vector<std::string> primary_key_;
    std::optional<std::uint64_t> count_;
};

}  // namespace velmo::ui::content::table_tab
