#pragma once

// The details panel's decisions without a window: what the header and the footer show for the
// current row, which page the body shows, what the table page says with no row, the order Tab
// walks the editable fields in, which fields are unfolded, what the footer's buttons may run,
// and the field edit in progress with what each of its steps hands to the table tab.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ui/content/details/details_texts.h"
#include "ui/content/details/table_info_cache.h"
#include "ui/content/table_tab/cell_commands.h"

namespace velmo::ui::content::details {

enum class DetailsMode : std::uint8_t { Fields = 0, Json = 1 };

// What the table information reads of a tab's structure editor while the tab shows its
// Structure view.
struct StructureInfo {
    bool loaded = false;
    std::optional<std::string> engine;
    std::optional<std::string> charset;
    std::optional<std::string> collation;
    std::optional<std::uint64_t> next_auto_increment;
    // The statements its draft would run, or the error that stopped them; none without a change.
    std::optional<std::expected<std::vector<std::string>, std::string>> pending;
    bool fk_rebuild_warning = false;
};

// What the table page shows.
struct TableInfoView {
    std::string name;
    bool structure = false;
    bool statistics = false;
    std::vector<Pair> tiles;
    std::vector<Pair> rows;
    // The structure editor's, while the tab shows its Structure view.
    std::optional<std::vector<Pair>> properties;
    std::optional<std::expected<std::vector<std::string>, std::string>> pending;
    bool fk_rebuild_warning = false;
};

// The header and footer for the current row (none: no row shown).
struct PanelChrome {
    std::string title;
    bool deleted_tag = false;
    bool mode_strip = false;
    bool search_row = false;
    std::string field_count;  // "" without a row
    bool footer = false;
    bool restore = false;
    bool remove = false;
    bool row_actions_enabled = false;  // Restore and Delete
    bool copy_insert = false;
};
PanelChrome panel_chrome(const std::optional<table_tab::RowDetail>& row, bool table_source,
                         DetailsMode mode);

// The field shown for `column`, if the row has one.
const RowDetailField* field_of(const table_tab::RowDetail& row, std::size_t column);

// A copy runs on any row; a restore or a delete only where the table may be written.
bool row_command_runs(grid::RowMenuCommand command, const table_tab::RowDetail& row);

// The table's figures are read for the Structure view, and for the data view with no row shown.
bool wants_table_info(bool structure_view, bool row_shown);

// The unfolded fields of one row of one source; another row starts with every field folded.
class UnfoldedFields {
  public:
    void follow(std::uint64_t source, std::size_t row);
    void toggle(std::size_t column);
    const std::set<std::size_t>& columns() const { return columns_; }

  private:
    std::optional<std::pair<std::uint64_t, std::size_t>> row_;
    std::set<std::size_t> columns_;
};

// The row a query result shows: the first selected, else the cursor's; none past the loaded rows.
std::optional<std::size_t> query_detail_row(const std::set<std::size_t>& selected,
                                            std::optional<std::size_t> cursor_row,
                                            std::size_t loaded);

enum class BodyPage : std::uint8_t { Fields, Json, NoSource, QueryEmpty, Table };
BodyPage body_page(bool has_row, DetailsMode mode, bool table_source, bool query_source);

// A table tab with no row shown.
struct TableCase {
    std::string name;
    // Set while the tab shows its Structure view.
    std::optional<StructureInfo> structure;
    // The tab has a driver and names a table.
    bool keyed = false;
    // The cache's entry for that table, if any.
    const TableInfoEntry* entry = nullptr;
    bool documents = false;
};
// The table page's view, or the message shown in its place.
std::variant<std::string, TableInfoView> table_page_view(const TableCase& input);

// The field edit in progress.
struct FieldEdit {
    std::optional<CellValue> initial;  // none: the DEFAULT marker
    std::size_t row = 0;
    std::size_t column = 0;
};

// How a field shows its value: `editing` keeps the field in edit on its inline editor.
FieldValueMode field_mode(const table_tab::RowDetail& row, const RowDetailField& field,
                          const std::optional<FieldEdit>& editing);
// The columns Tab walks: the fields the search shows that edit inline.
std::vector<std::size_t> tab_order(const table_tab::RowDetail& row, std::string_view query,
                                   const std::optional<FieldEdit>& editing);
// Tab (step 1) or Shift+Tab (-1) from `current`: `handled` is false when `current` is not in
// the order (the key stays with the editor); `next` is none past either end.
struct FocusMove {
    bool handled = false;
    std::optional<std::size_t> next;
};
FocusMove focus_move(const std::vector<std::size_t>& order, std::size_t current, int step);

// The edit in progress and whether its text is staged in the table tab.
class EditSession {
  public:
    enum class Send : std::uint8_t { Nothing, Text, Initial };
    struct Ended {
        FieldEdit edit;
        bool staged = false;
    };

    const std::optional<FieldEdit>& current() const { return edit_; }
    bool on(std::size_t column) const { return edit_ && edit_->column == column; }
    void begin(FieldEdit edit);
    // The editor shows `text`: a text other than the initial value is staged; back to it, the
    // initial value goes back in place of what was staged.
    Send flush(std::string_view text);
    // The edit ends; `staged` says its text is in the table tab.
    std::optional<Ended> finish();

  private:
    std::optional<FieldEdit> edit_;
    bool staged_ = false;
};

}  // namespace velmo::ui::content::details
