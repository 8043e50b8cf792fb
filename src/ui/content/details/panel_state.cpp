/*
 * Turns the shown row, its source and the edit in progress into plain values for a panel to apply.
 * The free functions keep no state. UnfoldedFields remembers which row its columns belong to, and
 * EditSession carries one edit from begin through any number of flushes to finish. Tab movement is
 * built in layers: field_mode says how a field is shown, tab_order collects the inline ones, and
 * focus_move steps through that list.
 */
#include "ui/content/details/panel_state.h"

#include <algorithm>

#include "lib/i18n.h"

namespace velmo::ui::content::details {

PanelChrome panel_chrome(const std::optional<table_tab::RowDetail>& row, bool table_source,
                         DetailsMode mode) {
    PanelChrome chrome;
    if (!row) {
        chrome.title = lib::i18n::t("shell.details.title");
        return chrome;
    }
    chrome.title = lib::i18n::t("shell.details.title_with_row", {{"row", row->title}});
    chrome.deleted_tag = row->marked_deleted;
    chrome.mode_strip = true;
    chrome.search_row = mode == DetailsMode::Fields;
    chrome.field_count = lib::i18n::t("shell.details.field_count", {{"count", row->fields.size()}});
    chrome.footer = true;
    // Restore and remove exclude each other, and a query result gets neither. On a table that may
    // not be written the button still shows, but disabled.
    chrome.restore = table_source && row->marked_deleted;
    chrome.remove = table_source && !row->marked_deleted;
    chrome.row_actions_enabled = row->table_editable;
    chrome.copy_insert = table_source;
    return chrome;
}

const RowDetailField* field_of(const table_tab::RowDetail& row, std::size_t column) {
    const auto found = std::ranges::find(row.fields, column, &RowDetailField::column);
    return found == row.fields.end() ? nullptr : &*found;
}

bool row_command_runs(grid::RowMenuCommand command, const table_tab::RowDetail& row) {
    return command == grid::RowMenuCommand::Copy || row.table_editable;
}

bool wants_table_info(bool structure_view, bool row_shown) {
    return structure_view || !row_shown;
}

// Call this before reading columns(). The source is part of the key because row numbers repeat
// between sources: going from row 5 of source 1 to row 5 of source 2 folds everything, while a
// refresh of the same row keeps the set.
void UnfoldedFields::follow(std::uint64_t source, std::size_t row) {
    const std::pair key{source, row};
    if (row_ == key) return;
    columns_.clear();
    row_ = key;
}

void UnfoldedFields::toggle(std::size_t column) {
    // erase returns how many it removed, so 0 means the column was folded and is now added.
    if (!columns_.erase(column)) columns_.insert(column);
}

std::optional<std::size_t> query_detail_row(const std::set<std::size_t>& selected,
                                            std::optional<std::size_t> cursor_row,
                                            std::size_t loaded) {
    // The set is ordered, so the first selected row is the lowest: {3, 7} gives 3 wherever the
    // cursor is. If that row is not loaded the result is none, with no fallback to the cursor.
    const auto row = selected.empty() ? cursor_row : std::optional(*selected.begin());
    if (!row || *row >= loaded) return std::nullopt;
    return row;
}

BodyPage body_page(bool has_row, DetailsMode mode, bool table_source, bool query_source) {
    if (has_row) return mode == DetailsMode::Json ? BodyPage::Json : BodyPage::Fields;
    if (query_source) return BodyPage::QueryEmpty;
    return table_source ? BodyPage::Table : BodyPage::NoSource;
}

std::variant<std::string, TableInfoView> table_page_view(const TableCase& input) {
    const bool structure = input.structure.has_value();
    // The structure view cannot show anything before its options are loaded. After that, figures
    // that are missing, loading or failed only leave `statistics` false, while in the data view
    // they replace the whole page with a message.
    if (structure && !input.structure->loaded)
        return lib::i18n::t("shell.details.loading_table_structure");
    if (!structure && !input.keyed) return lib::i18n::t("shell.details.select_row_to_view_details");
    TableInfoView view;
    view.name = input.name;
    view.structure = structure;
    if (input.keyed) {
        const TableInfoEntry* entry = input.entry;
        if (!entry || std::holds_alternative<TableInfoLoading>(entry->state)) {
            if (!structure) return lib::i18n::t("shell.details_panel.loading_table_info");
        } else if (const auto* failed = std::get_if<TableInfoFailed>(&entry->state)) {
            if (!structure)
                return lib::i18n::t("shell.details.read_failed", {{"err", failed->error}});
        } else {
            const auto& loaded = std::get<TableInfoLoaded>(entry->state);
            auto figures = table_statistics(loaded.info, input.documents);
            view.tiles = std::move(figures.tiles);
            view.rows = std::move(figures.rows);
            if (!structure && loaded.engine) {
                std::vector<Pair> front{{lib::i18n::t("shell.details.engine"), *loaded.engine}};
                if (loaded.sorting_key)
                    front.emplace_back(lib::i18n::t("shell.details.sorting_key"),
                                       *loaded.sorting_key);
                // These go ahead of the figures, engine first. A sorting key without an engine is
                // not shown.
                view.rows.insert(view.rows.begin(), front.begin(), front.end());
            }
            view.statistics = true;
        }
    }
    if (structure) {
        const StructureInfo& info = *input.structure;
        view.properties = table_property_rows(info.engine, info.charset, info.collation,
                                              info.next_auto_increment);
        view.pending = info.pending;
        view.fk_rebuild_warning = info.fk_rebuild_warning;
    }
    return view;
}

FieldValueMode field_mode(const table_tab::RowDetail& row, const RowDetailField& field,
                          const std::optional<FieldEdit>& editing) {
    // Both row and column must match, so an edit left on another row does not turn this row's
    // field into an editor.
    const bool being_edited = editing && editing->row == row.row && editing->column == field.column;
    return field_value_mode(row.editable, field, being_edited);
}

std::vector<std::size_t> tab_order(const table_tab::RowDetail& row, std::string_view query,
                                   const std::optional<FieldEdit>& editing) {
    std::vector<std::size_t> order;
    for (const auto& field : row.fields)
        if (field_matches(field.name, query) &&
            field_mode(row, field, editing) == FieldValueMode::Inline)
            order.push_back(field.column);
    return order;
}

FocusMove focus_move(const std::vector<std::size_t>& order, std::size_t current, int step) {
    const auto at = std::ranges::find(order, current);
    if (at == order.end()) return {};
    // Signed, so a step back from the first field gives -1 instead of wrapping round. With the
    // order {1, 4, 6}, a step of 1 from 4 gives 6, from 6 it is handled with no next, and from 5
    // it is not handled.
    const auto position = static_cast<long>(at - order.begin()) + step;
    if (position < 0 || position >= static_cast<long>(order.size())) return {true, std::nullopt};
    return {true, order[static_cast<std::size_t>(position)]};
}

// Replaces any edit in progress without reporting it, so call finish first if its outcome matters.
void EditSession::begin(FieldEdit edit) {
    edit_ = std::move(edit);
    staged_ = false;
}

// The staged flag makes the return to the initial value a single event: a changed text answers
// Text on each call, the first call after it is changed back answers Initial, and later ones
// Nothing.
EditSession::Send EditSession::flush(std::string_view text) {
    if (!edit_) return Send::Nothing;
    if (edit_text_differs(edit_->initial, text)) {
        staged_ = true;
        return Send::Text;
    }
    if (!staged_) return Send::Nothing;
    staged_ = false;
    return Send::Initial;
}

std::optional<EditSession::Ended> EditSession::finish() {
    if (!edit_) return std::nullopt;
    // Built before the reset, since it takes over the edit's contents. A second finish returns
    // none.
    Ended ended{std::move(*edit_), staged_};
    edit_.reset();
    staged_ = false;
    return ended;
}

}  // namespace velmo::ui::content::details
