#pragma once

// What a data grid shows and how: the loaded rows (a result set moved in, never copied), a copy of
// the owner's staged edits drawn over them, column metadata, the selection, the sort in force,
// presentation switches and the owner's callbacks. No Qt: the model, the painter, the menus and the
// copies read it, and headless tests drive it directly.
//
// Rows are grid rows: the loaded rows in display order first, then the inserted rows. Columns are
// data columns (indexes into the result's columns); only the Qt model speaks visible columns.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/driver/query_result.h"
#include "db/driver/range_reader.h"
#include "db/driver/row_window.h"
#include "db/driver/sql_dialect.h"

namespace velmo::ui::content::grid {

using db::driver::CellValue;
using db::driver::ResultSet;

inline constexpr float kDefaultColumnWidth = 150.0f;
// A row-number column's width: 20 + 7.5 px per digit of the largest number it shows (at least
// one digit).
float row_number_width(std::size_t largest);

// Staged changes as the owner keeps them. Loaded rows are named by their index in the result (so
// a local sort does not move an edit to another row); inserted rows follow in the order added.
struct PendingEdits {
    std::map<std::pair<std::size_t, std::size_t>, CellValue> updates;
    std::set<std::size_t> deleted;
    std::vector<std::vector<std::optional<CellValue>>> inserted;  // absent: the default applies

    bool empty() const { return updates.empty() && deleted.empty() && inserted.empty(); }
};

struct CellRange {
    std::size_t anchor_row = 0;
    std::size_t anchor_column = 0;
    std::size_t focus_row = 0;
    std::size_t focus_column = 0;

    std::size_t top() const { return std::min(anchor_row, focus_row); }
    std::size_t bottom() const { return std::max(anchor_row, focus_row); }
    std::size_t left() const { return std::min(anchor_column, focus_column); }
    std::size_t right() const { return std::max(anchor_column, focus_column); }
    bool single() const { return anchor_row == focus_row && anchor_column == focus_column; }
    bool contains(std::size_t row, std::size_t column) const {
        return row >= top() && row <= bottom() && column >= left() && column <= right();
    }
    std::size_t cell_count() const { return (bottom() - top() + 1) * (right() - left() + 1); }
    friend bool operator==(const CellRange&, const CellRange&) = default;
};

struct GridSort {
    std::string column;
    bool descending = false;
    friend bool operator==(const GridSort&, const GridSort&) = default;
};

// The four texts of a column's foreign-key reference: constraint, schema, table, column.
struct ForeignKeyRef {
    std::string constraint;
    std::string schema;
    std::string table;
    std::string column;
};

enum class RowMenuCommand : std::uint8_t {
    AddRow = 0,
    Duplicate = 1,
    Delete = 2,
    Restore = 3,
    Copy = 4,
    CopyPage = 5
};
enum class CopyFormat : std::uint8_t { Tsv = 0, Csv = 1, Json = 2, Insert = 3 };
enum class RangeCopy : std::uint8_t { Copy = 0, CopyWithColumnNames = 1, CopyAsInList = 2 };
// Codes below 14 are filter operators of the filter bar.
enum class CellMenuAction : std::uint8_t {
    Copy = 14,
    CopyAsSqlLiteral = 15,
    CopyColumnName = 16,
    SetNull = 17,
    SetEmpty = 18,
    DeleteField = 19,
    Edit = 20,
    GoToReferencedRow = 22,
};
using CellActionCode = std::uint8_t;

using SortCallback = std::function<void(std::optional<GridSort>)>;
using RowActionCallback = std::function<void(RowMenuCommand, CopyFormat, std::size_t row)>;
using CellActionCallback = std::function<void(CellActionCode, std::size_t row, std::size_t col)>;
using CopyCallback = std::function<void(RangeCopy)>;
using CellCallback = std::function<void(std::size_t row, std::size_t column)>;

class GridState {
  public:
    GridState();

    // --- data -------------------------------------------------------------------------------
    // Installs a result: columns, rows and types replaced, selection and sort order cleared.
    void set_result(std::shared_ptr<const ResultSet> result);
    const std::shared_ptr<const ResultSet>& result() const { return result_; }
    const std::vector<std::string>& columns() const { return columns_; }
    std::size_t column_count() const { return columns_.size(); }
    std::size_t loaded_rows() const { return result_ ? result_->row_count() : 0; }
    std::size_t row_count() const { return loaded_rows() + pending.inserted.size(); }

    // Display order of the loaded rows: grid row -> row of the result. Empty: the result's order.
    void set_row_order(std::vector<std::uint32_t> order);
    const std::vector<std::uint32_t>& row_order() const { return order_; }
    std::size_t loaded_index(std::size_t grid_row) const {
        return order_.empty() ? grid_row : order_[grid_row];
    }

    // The loaded value of a cell, ignoring staging; null past the rows or columns.
    const CellValue* loaded_value(std::size_t row, std::size_t column) const;
    // The value the grid shows: a staged value first, an inserted row's cell, else the loaded
    // value. Null for an inserted cell left to the default and for cells outside the grid.
    const CellValue* shown_value(std::size_t row, std::size_t column) const;
    // The value a painted cell shows: `shown_value`'s (`loaded_value`'s when `as_loaded`), with
    // a loaded row of a lazy range not yet filled read through the state's row window instead of
    // filling the range, so scrolling through a large result keeps it at the size it came in.
    // It lasts until the next call. GUI thread only: it moves the state's one window.
    const CellValue* painted_value(std::size_t row, std::size_t column,
                                   bool as_loaded = false) const;
    // The text of the number `painted_value` just gave for the same cell, where the window wrote
    // it as it decoded the row's range; empty otherwise (a staged value, a row read in place).
    std::string_view painted_number_text(std::size_t row, std::size_t column,
                                         bool as_loaded = false) const;
    // A reader of the loaded rows for `copied_value`, for one copy's thread. Rows in an order of
    // their own would have a range decoded for nearly every row: they are read in place (a local
    // sort has filled them anyway).
    db::driver::RangeReader copy_reader() const {
        return db::driver::RangeReader(result_.get(), !order_.empty());
    }
    // `shown_value`'s, with a loaded row of a lazy range not yet filled read through `reader`
    // (this state's `copy_reader`, the result unchanged since) instead of filling the range, so a
    // copy going over every row holds one range's cells beside the result. It lasts until `reader`
    // reads another range.
    const CellValue* copied_value(std::size_t row, std::size_t column,
                                  db::driver::RangeReader& reader) const;
    // The cells of loaded row `row` as `copied_value` reads them, for a copy to read a row once;
    // empty for an inserted row and while edits are staged (each value is then read alone).
    std::span<const CellValue> copied_cells(std::size_t row,
                                            db::driver::RangeReader& reader) const {
        if (!pending.updates.empty() || row >= loaded_rows()) return {};
        return reader.row(loaded_index(row));
    }
    bool is_inserted_row(std::size_t row) const { return row >= loaded_rows(); }
    bool is_deleted_row(std::size_t row) const;
    bool is_modified_cell(std::size_t row, std::size_t column) const;

    // The type name of a column ("" when unknown).
    const std::string& column_type(std::size_t column) const;
    void set_column_types(std::unordered_map<std::string, std::string> types);
    const std::unordered_map<std::string, std::string>& column_types() const { return types_; }

    // --- columns shown ------------------------------------------------------------------------
    void set_hidden_columns(std::unordered_set<std::string> hidden);
    const std::unordered_set<std::string>& hidden_columns() const { return hidden_; }
    bool is_column_hidden(std::size_t column) const;
    // Data columns in visible order.
    const std::vector<std::size_t>& visible_columns() const { return visible_; }
    // Visible column (row-number column first when shown) to data column.
    std::optional<std::size_t> data_column_index(std::size_t visible) const;
    // Data column to its index among the visible data columns; nothing when hidden.
    std::optional<std::size_t> visible_position(std::size_t column) const;

    // --- widths -------------------------------------------------------------------------------
    float column_width(std::size_t column) const {
        return column < column_widths.size() ? column_widths[column] : kDefaultColumnWidth;
    }
    // Widths the user dragged, per visible column (row-number column first when shown).
    void apply_column_widths(const std::vector<float>& visible_widths);
    // The row-number column's width for the rows this grid can show.
    float row_number_width() const;

    std::vector<float> column_widths;
    std::unordered_map<std::string, float> kept_widths;

    // --- metadata -----------------------------------------------------------------------------
    std::vector<std::string> primary_key;
    std::unordered_map<std::string, ForeignKeyRef> foreign_keys;
    std::unordered_map<std::string, std::vector<std::string>> choice_lists;
    std::unordered_map<std::size_t, std::uint8_t> column_kinds;  // structure grids
    std::set<std::size_t> dropdown_columns;
    bool is_primary_key(std::string_view name) const;

    PendingEdits pending;
    std::optional<GridSort> sort;

    // --- selection ----------------------------------------------------------------------------
    std::optional<CellRange> range;
    std::set<std::size_t> selected_rows;
    std::optional<std::size_t> row_anchor;
    bool dragging = false;
    std::int8_t auto_scroll_dir = 0;
    void clear_selection();

    // --- switches -----------------------------------------------------------------------------
    std::size_t row_offset = 0;
    db::driver::SqlDialect dialect = db::driver::kDialectPostgres;
    // Copies as SQL write floats as their bytes: a ClickHouse server that reads float text
    // inexactly.
    bool floats_as_bytes = false;
    bool awaiting_result = false;
    bool table_empty_state = false;
    // A table tab's grid: empty, it says why under a smaller icon, or nothing while a load starts.
    bool table_tab = false;
    // Said by an empty grid in place of the table's texts (a tab that shows no table yet).
    std::string empty_hint;
    bool filter_active = false;
    bool rows_editable = false;
    bool can_add_rows = true;
    bool structure_grid = false;
    bool row_numbers = false;
    bool range_selection = false;
    bool backslash_escapes = false;
    bool filter_menu = false;
    bool sql_formats = true;
    bool document_fields = false;
    // A query tab's result: its copies are named in the query's words, and a document result's
    // SQL literals are written as MySQL's.
    bool query_result = false;
    std::optional<std::pair<std::size_t, std::size_t>> editing;
    // Completions listed under the open cell editor (structure grids), one of them highlighted.
    std::vector<std::string> suggestions;
    std::optional<std::size_t> suggestion_highlight;

    // --- callbacks (set by the owner) ---------------------------------------------------------
    SortCallback on_sort;
    RowActionCallback on_row_action;
    CellActionCallback on_cell_action;
    CopyCallback on_copy;
    CellCallback on_open_reference;
    CellCallback on_check_toggle;
    CellCallback on_dropdown;
    std::function<void(std::size_t index)> on_suggestion_pick;

  private:
    void refresh_columns();

    // Which of the two a loaded value is read through.
    enum class Read : std::uint8_t { Filling, Painting, Copying };
    const CellValue* value_of(std::size_t row, std::size_t column, Read read,
                              db::driver::RangeReader* reader = nullptr) const;
    const CellValue* loaded_of(std::size_t row, std::size_t column, Read read,
                               db::driver::RangeReader* reader = nullptr) const;

    std::shared_ptr<const ResultSet> result_;
    // After `result_`, so it lets go of its copies before the result goes.
    mutable db::driver::RowWindow painted_rows_;
    std::vector<std::uint32_t> order_;
    std::vector<std::string> columns_;
    std::unordered_map<std::string, std::string> types_;
    std::unordered_set<std::string> hidden_;
    std::vector<std::size_t> visible_;
    std::vector<std::size_t> visible_position_;  // per data column; npos when hidden
};

}  // namespace velmo::ui::content::grid
