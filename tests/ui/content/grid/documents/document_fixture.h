/*
 * Rows built with the short cell helpers go into data_grid, and a view given the GridHost reads
 * them through grid() and writes through stage_cell and add_column. Both sides share the one
 * GridState inside data_grid, so a test can also change it directly.
 */
#pragma once

// A host for the document views over a real data grid: staging writes the grid's own record of
// staged edits, new fields become grid columns, refusals and notices are recorded.

#include <string>
#include <utility>
#include <vector>

#include "db/driver/query_result.h"
#include "ui/content/editing/pending_changes.h"
#include "ui/content/grid/data_grid.h"
#include "ui/content/grid/documents/document_host.h"

namespace velmo::ui::content::grid::documents::testing {

using db::driver::CellValue;
using db::driver::ResultColumn;
using db::driver::ResultSet;

inline CellValue B(std::string_view text) {
    return CellValue::from_bson(text);
}
inline CellValue T(std::string_view text) {
    return CellValue::from_text(text);
}
inline CellValue I(std::int64_t n) {
    return CellValue::from_int(n);
}
// Fills the slot of a field that one document lacks while another has given the grid its column.
inline CellValue absent() {
    return CellValue::from_bson("");
}

inline ResultSet documents(std::vector<std::string> columns,
                           std::vector<std::vector<CellValue>> rows) {
    std::vector<ResultColumn> list;
    for (auto& name : columns) list.push_back({std::move(name), std::nullopt});
    ResultSet result(std::move(list));
    for (auto& row : rows) result.append_row(std::move(row));
    return result;
}

class GridHost : public DocumentHost {
  public:
    GridHost() = default;

    const GridState& grid() const override { return data_grid.state(); }
    // Only a refusal that is asked to explain leaves a notice.
    bool may_edit(bool explain) override {
        if (!editable && explain) notices.emplace_back(kit::ToastKind::Warning, "read-only");
        return editable;
    }
    bool edits_held() const override { return held; }
    // Row numbers run through the loaded rows first, then the inserted ones: with 2 loaded rows,
    // row 3 is inserted[1]. A row past both stores nothing, yet still counts in stagings.
    void stage_cell(std::size_t row, std::size_t column, CellValue value) override {
        GridState& s = data_grid.state();
        ++stagings;
        if (row < s.loaded_rows()) {
            // Without a loaded value nothing is staged. Edits are keyed by loaded_index(row), not
            // by row itself.
            const CellValue* original = s.loaded_value(row, column);
            if (original)
                editing::stage_cell(s.pending, s.loaded_index(row), column, std::move(value),
                                    *original);
        } else if (row - s.loaded_rows() < s.pending.inserted.size()) {
            auto& inserted = s.pending.inserted[row - s.loaded_rows()];
            // An inserted row may hold fewer cells than the grid has columns: writing column 4 of
            // a 2-cell row grows it to 5.
            if (column >= inserted.size()) inserted.resize(column + 1);
            inserted[column] = std::move(value);
        }
        data_grid.repaint_cells();
    }
    std::size_t add_column(const std::string& name) override {
        return data_grid.append_column(name, CellValue::from_bson(""));
    }
    // Replaces the whole selection. Clearing the grid's selected_rows later leaves selected_row
    // set, so a test must reset both.
    void select_row(std::size_t row) override {
        data_grid.state().selected_rows = {row};
        selected_row = row;
    }
    void notify(kit::ToastKind kind, const std::string& text) override {
        notices.emplace_back(kind, text);
    }

    DataGrid data_grid;
    bool editable = true;
    bool held = false;  // a refusal that passes by itself
    int stagings = 0;
    std::optional<std::size_t> selected_row;
    std::vector<std::pair<kit::ToastKind, std::string>> notices;
};

}  // namespace velmo::ui::content::grid::documents::testing
