#pragma once

// What the structure grid shows of a section, without a window: the loaded rows with the draft
// laid over them and each cell's mark, which cells edit as toggles or offer a dropdown, and the
// widths the texts ask for.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/driver/driver.h"
#include "db/structure/draft.h"
#include "ui/content/structure/format.h"

namespace velmo::ui::content::structure {

// A cell that differs from the loaded one, a new row, a row to be dropped.
enum Mark : std::uint8_t { Unmarked, ChangedCell, NewRow, DeletedRow };

struct MarkedRow {
    format::Row cells;
    std::vector<Mark> marks;
};

// The section's rows as loaded with the draft over them: a changed row marks only the cells that
// differ from the loaded entry, new rows follow the loaded ones, deleted rows keep their loaded
// texts.
std::vector<MarkedRow> marked_rows(const std::vector<format::Row>& loaded,
                                   db::structure::StructureSection section,
                                   const db::driver::TableDescription& table,
                                   const db::structure::StructureDraft& draft,
                                   const std::string& schema);

struct SectionCells {
    // Column → 0 a type, 1 a YES/NO toggle, 2 the key badges.
    std::map<std::size_t, std::uint8_t> kinds;
    std::set<std::size_t> dropdowns;
};
SectionCells section_cells(db::structure::StructureSection section, bool read_only);
// A YES/NO cell (Nullable, Unique): it flips instead of opening an editor.
bool is_toggle_cell(db::structure::StructureSection section, std::size_t column);
// What the editor of a Columns cell offers: type names, Extra words, or the defaults that fit the
// row's type; nothing elsewhere.
std::vector<std::string> editor_suggestions(const db::structure::StructureDraft& draft,
                                            db::structure::StructureSection section,
                                            const db::driver::TableDescription& table,
                                            const std::string& schema,
                                            db::driver::SqlDialect dialect, std::size_t row,
                                            std::size_t column);

// Each column as wide as its widest text (the header's too) plus the cell's room, within the
// grid's automatic bounds.
std::vector<float> measured_widths(const std::vector<std::string>& headers,
                                   const std::vector<MarkedRow>& rows);

// The Columns section's widths: Nullable, Default and Extra capped, then, with `fit`, what the
// first six columns take beyond `available` given up by Extra, Default, Name and Type down to
// their floors. Widths the user set are neither capped nor shrunk. Caps and floors are those of
// the default text size times `scale`, so a larger text size cuts no header.
void fit_column_widths(std::vector<float>& widths, const std::vector<bool>& user_set, bool fit,
                       float available, float scale = 1.0f);

}  // namespace velmo::ui::content::structure
