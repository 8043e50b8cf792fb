/*
 * Prepares what the structure grid shows and how its cells are edited. marked_rows lays the draft
 * over the loaded rows and gives each cell a mark; the other functions decide which cells get a
 * dropdown, a toggle or suggestions, and how wide the columns are. measured_widths takes the
 * marked rows, and fit_column_widths then trims a list of widths in place. Nothing is stored here,
 * so a changed draft needs a new call.
 */
#include "ui/content/structure/section_grid.h"

#include <algorithm>

#include "ui/content/grid/column_widths.h"
#include "ui/content/grid/structure_cells.h"

namespace velmo::ui::content::structure {

namespace draft_ns = db::structure;
using db::structure::StructureSection;

// Draft ids are positions in the loaded list, so the loaded rows stay first and in order, and new
// ones follow. With 4 loaded rows, id 3 is the last of them and the first new row lands at index
// 4.
std::vector<MarkedRow> marked_rows(const std::vector<format::Row>& loaded,
                                   db::structure::StructureSection section,
                                   const db::driver::TableDescription& table,
                                   const db::structure::StructureDraft& draft,
                                   const std::string& schema) {
    std::vector<MarkedRow> rows;
    rows.reserve(loaded.size());
    for (const auto& cells : loaded)
        rows.push_back({cells, std::vector<Mark>(cells.size(), Unmarked)});
    // Taken before any row is added, so an id past the loaded rows is ignored and can't hit a new
    // row.
    const std::size_t base = rows.size();
    const auto overlay = [&](std::size_t id, format::Row cells) {
        if (id >= base) return;
        MarkedRow& row = rows[id];
        // Only cells whose text differs are replaced and marked, so an entry edited back to its
        // loaded text shows no change. The bounds cover rows of unequal length.
        for (std::size_t c = 0; c < row.cells.size() && c < cells.size(); ++c)
            if (cells[c] != row.cells[c]) {
                row.cells[c] = std::move(cells[c]);
                row.marks[c] = ChangedCell;
            }
    };
    const auto add_new = [&](format::Row cells) {
        // The width is read first because the move on the next line leaves the cells empty.
        const std::size_t width = cells.size();
        rows.push_back({std::move(cells), std::vector<Mark>(width, NewRow)});
    };
    switch (section) {
        case StructureSection::Columns: {
            // An id is checked against this list before its name is read for the badges; the check
            // in overlay would come too late.
            const auto& columns = table.columns.columns;
            // The badges describe the table as loaded, whatever name the draft gave the column.
            for (const auto& [id, column] : draft.changed_columns)
                if (id < columns.size())
                    overlay(id, format::column_row_cells(
                                    column, format::key_badges(table, columns[id].name)));
            // A new column is in no loaded index or key, so its Key cell is empty.
            for (const auto& column : draft.new_columns)
                add_new(format::column_row_cells(column, ""));
            break;
        }
        case StructureSection::Indexes:
            for (const auto& [id, index] : draft.changed_indexes)
                overlay(id, format::index_row_cells(index));
            for (const auto& index : draft.new_indexes) add_new(format::index_row_cells(index));
            break;
        case StructureSection::ForeignKeys:
            for (const auto& [id, key] : draft.changed_foreign_keys)
                overlay(id, format::foreign_key_row_cells(key, schema));
            for (const auto& key : draft.new_foreign_keys)
                add_new(format::foreign_key_row_cells(key, schema));
            break;
        default:
            break;
    }
    // Runs after the overlay on purpose: a row both changed and deleted goes back to its loaded
    // texts, with every cell marked deleted. The loop ends at base, so new rows are never touched.
    if (draft_ns::editable_section(section)) {
        for (std::size_t id = 0; id < base; ++id)
            if (draft_ns::is_marked_deleted(draft, section, id))
                rows[id] = {loaded[id], std::vector<Mark>(loaded[id].size(), DeletedRow)};
    }
    return rows;
}

// Read-only takes away the dropdowns of the Columns section but keeps the kinds. Sections other
// than Columns and Indexes get an empty result.
SectionCells section_cells(db::structure::StructureSection section, bool read_only) {
    SectionCells out;
    if (section == StructureSection::Columns) {
        out.kinds = {
            {draft_ns::kColumnType, 0}, {draft_ns::kColumnNullable, 1}, {draft_ns::kColumnKey, 2}};
        if (!read_only)
            out.dropdowns = {draft_ns::kColumnType, draft_ns::kColumnDefault,
                             draft_ns::kColumnExtra};
    } else if (section == StructureSection::Indexes) {
        out.kinds = {{draft_ns::kIndexUnique, 1}, {draft_ns::kIndexType, 0}};
    }
    return out;
}

bool is_toggle_cell(StructureSection section, std::size_t column) {
    return (section == StructureSection::Columns && column == draft_ns::kColumnNullable) ||
           (section == StructureSection::Indexes && column == draft_ns::kIndexUnique);
}

std::vector<std::string> editor_suggestions(const draft_ns::StructureDraft& draft,
                                            StructureSection section,
                                            const db::driver::TableDescription& table,
                                            const std::string& schema,
                                            db::driver::SqlDialect dialect, std::size_t row,
                                            std::size_t column) {
    namespace cells = grid::structure_cells;
    // Other sections have no suggestions, whatever the column.
    if (section != StructureSection::Columns) return {};
    switch (column) {
        case draft_ns::kColumnType:
            return cells::suggestions(cells::SuggestionKind::TypeNames, dialect);
        case draft_ns::kColumnExtra:
            return cells::suggestions(cells::SuggestionKind::ExtraAttributes, dialect);
        // Suitable defaults depend on the type, so the row's type text is read with the draft in
        // hand; if there is none, an empty type is passed on.
        case draft_ns::kColumnDefault: {
            const auto type = draft_ns::cell_edit_text(draft, section, table, schema, dialect, row,
                                                       draft_ns::kColumnType);
            return cells::default_suggestions_for_type(dialect, type ? *type : std::string());
        }
        default:
            return {};
    }
}

// A column is as wide as its header or its widest cell, whichever is larger. Unset cells are
// measured as the word NULL, and rows too short for a column are passed over.
std::vector<float> measured_widths(const std::vector<std::string>& headers,
                                   const std::vector<MarkedRow>& rows) {
    std::vector<float> widths(headers.size(), 0.0f);
    for (std::size_t c = 0; c < widths.size(); ++c) {
        float widest = grid::text_width(headers[c]);
        for (const auto& row : rows)
            if (c < row.cells.size())
                widest = std::max(widest, grid::text_width(row.cells[c].value_or("NULL")));
        // The extra 40 is added before the clamp, so the limits apply to the final width.
        widths[c] = std::clamp(widest + 40.0f, grid::kMinAutoWidth, grid::kMaxAutoWidth);
    }
    return widths;
}

void fit_column_widths(std::vector<float>& widths, const std::vector<bool>& user_set, bool fit,
                       float available, float scale) {
    // Guards the fixed column numbers below: a section of five columns, such as Indexes, is left
    // as it is.
    if (widths.size() < 6) return;
    // A column beyond the end of user_set counts as not set by the user.
    const auto set = [&](std::size_t c) { return c < user_set.size() && user_set[c]; };
    // These caps apply even when fit is false, and spare the widths the user has set.
    for (const auto& [column, cap] :
         {std::pair<std::size_t, float>{2, 64.0f}, {3, 160.0f}, {4, 150.0f}})
        if (!set(column)) widths[column] = std::min(widths[column], cap * scale);
    if (!fit) return;
    float sum = 0;
    // Only the first six columns count towards the available width; later ones may run past it.
    for (std::size_t c = 0; c < 6; ++c) sum += widths[c];
    float excess = sum - available;
    // Columns give way in this order, each down to its floor before the next is touched. At scale
    // 1 with an excess of 100, column 4 at 150 gives 90 and stops at 60, then column 3 at 160
    // gives the last 10 and stays at 150.
    for (const auto& [column, floor] :
         {std::pair<std::size_t, float>{4, 60.0f}, {3, 60.0f}, {0, 120.0f}, {1, 120.0f}}) {
        if (excess <= 0) break;
        if (set(column)) continue;
        // The inner max keeps a column already below its floor from growing. If all four reach
        // their floors, the remaining excess stays.
        const float give = std::min(excess, std::max(widths[column] - floor * scale, 0.0f));
        widths[column] -= give;
        excess -= give;
    }
}

}  // namespace velmo::ui::content::structure
