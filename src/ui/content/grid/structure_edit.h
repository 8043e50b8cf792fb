#pragma once

// Editing the cells of a structure grid: which cells open the editor, which toggle YES/NO, the
// suggestion list under the editor (every option on opening and on the dropdown trigger, narrowed
// as the user types), how Enter, a lost focus and a picked suggestion end the edit, and which
// structure load may refill the grid. The draft, its checks and the statements built from it are
// the structure view's: it answers through `StructureDraftAccess`.
//
//   StructureCellEditing cells(grid.state(), view);
//   cells.begin_cell_edit(row, 1);        // the Type cell: editor open, all type names listed
//   cells.on_text_changed("INT");         // the list narrows to the names holding "int"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/driver/sql_dialect.h"
#include "ui/content/grid/grid_state.h"
#include "ui/content/grid/structure_cells.h"

namespace velmo::ui::content::grid::structure_cells {

enum class SubTab : std::uint8_t { Columns = 0, Indexes = 1, ForeignKeys = 2, Triggers = 3 };

// The columns sub-tab's cells with suggestions and the YES/NO cells.
inline constexpr std::size_t kTypeColumn = 1;
inline constexpr std::size_t kToggleColumn = 2;  // Nullable, and Unique of the indexes
inline constexpr std::size_t kDefaultColumn = 3;
inline constexpr std::size_t kExtraColumn = 4;

// What the structure view answers for its grid.
class StructureDraftAccess {
  public:
    virtual ~StructureDraftAccess() = default;
    virtual bool loaded() const = 0;
    virtual bool executing() const = 0;
    virtual bool read_only() const = 0;
    // The connection's dialect (MongoDB and no driver count as 0).
    virtual db::driver::SqlDialect dialect() const = 0;
    // The cell's text as the editor shows it, or why it cannot be edited.
    virtual std::expected<std::string, std::string> cell_text(SubTab tab, std::size_t row,
                                                              std::size_t column) const = 0;
    virtual bool row_marked_deleted(SubTab tab, std::size_t row) const = 0;
    // Applies a text to a cell of the draft (a refusal is the view's own notice).
    virtual void apply_cell_value(SubTab tab, std::size_t row, std::size_t column,
                                  const std::string& text) = 0;
    virtual void warn(const std::string& text) = 0;
    // Fill the cell editor with the text and focus it, after the current event.
    virtual void open_editor(const std::string& text) = 0;
    // The keyboard focus back to the grid; a redraw; the edited row scrolled into view.
    virtual void focus_grid() = 0;
    virtual void redraw() = 0;
    virtual void scroll_to_row(std::size_t row) = 0;
};

class StructureCellEditing {
  public:
    StructureCellEditing(GridState& grid, StructureDraftAccess& view);

    SubTab sub_tab = SubTab::Columns;

    const std::optional<std::pair<std::size_t, std::size_t>>& edited() const { return edited_; }
    const std::string& starting_text() const { return starting_text_; }
    const std::string& editor_text() const { return editor_text_; }

    // A click on a cell (or its check box): opens the editor or toggles YES/NO.
    void begin_cell_edit(std::size_t row, std::size_t column);
    // The dropdown trigger: opens the cell, or shows and hides its full list.
    void on_dropdown_click(std::size_t row, std::size_t column);
    std::vector<std::string> suggestion_options(SuggestionKind kind) const;
    void update_suggestions_for_text(const std::string& text);
    void show_all_suggestions(const std::string& text);
    void pick_suggestion(std::size_t index, bool commit);

    // The cell editor's events.
    void on_text_changed(const std::string& text);
    void on_enter();
    void on_focus_lost();

    // Applies the editor's text when it changed; false without an open edit.
    bool commit_cell_edit();
    // Closes the edit without applying; false without an open edit.
    bool end_cell_edit();

    // Structure loads: each started load gets the next number; only the newest may land.
    std::uint64_t start_load() { return ++load_sequence_; }
    bool is_current_load(std::uint64_t sequence) const { return sequence == load_sequence_; }

  private:
    std::optional<SuggestionKind> edited_kind() const;
    void set_suggestions(std::vector<std::string> list, std::optional<std::size_t> highlight);

    GridState& grid_;
    StructureDraftAccess& view_;
    std::optional<std::pair<std::size_t, std::size_t>> edited_;
    std::string starting_text_;
    std::string editor_text_;
    std::uint64_t load_sequence_ = 0;
};

}  // namespace velmo::ui::content::grid::structure_cells
