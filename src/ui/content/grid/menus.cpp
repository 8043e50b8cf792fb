/*
 * Turns a grid state and a clicked row or cell into lists of menu entries, with labels looked up
 * through i18n. Both builders return nothing when the state has no matching action handler, so a
 * caller has to test the result before reading it. The row menu is assembled without labels and
 * labelled in one recursive pass at the end, while cell entries get theirs as they are created.
 * Both share the range copy test, and the state is only read, so a finished menu does not follow
 * later changes to it.
 */
#include "ui/content/grid/menus.h"

#include "lib/i18n.h"
#include "transfer/display.h"

namespace velmo::ui::content::grid::menus {

namespace {

using db::driver::CellKind;
namespace i18n = lib::i18n;

// A missing value and a stored NULL both give 0, and that test has to come first because the later
// ones dereference the pointer. The number decides which filter operators cell_menu_model offers.
int value_kind(const CellValue* value) {
    if (!value || value->is_null()) return 0;
    if (value->kind() == CellKind::Text) return 1;
    if (value->kind() == CellKind::Bytes) return 2;
    return 3;
}

// Leaves the label empty for label_entries to fill. The format matters only to the copy commands;
// the others pass Tsv as a filler that row_menu_label ignores for them.
RowEntry action(RowMenuCommand command, CopyFormat format, std::string icon = {},
                bool danger = false) {
    RowEntry e;
    e.command = command;
    e.format = format;
    e.icon = std::move(icon);
    e.danger = danger;
    return e;
}

RowEntry separator() {
    RowEntry e;
    e.kind = RowEntry::Kind::Separator;
    return e;
}

// Only Action entries are labelled, so separators stay blank and the Copy As parent keeps the
// label it was given. The recursion reaches the actions nested in its groups.
void label_entries(std::vector<RowEntry>& entries, bool several, std::size_t n) {
    for (auto& e : entries) {
        if (e.kind == RowEntry::Kind::Action)
            e.label = row_menu_label(e.command, e.format, several, n);
        for (auto& group : e.groups) label_entries(group, several, n);
    }
}

// The menu action is cast to the same integer type that carries the filter operators, so one code
// type serves both.
CellEntry cell_action(CellMenuAction code, std::string label, std::string icon) {
    CellEntry e;
    e.code = static_cast<CellActionCode>(code);
    e.label = std::move(label);
    e.icon = std::move(icon);
    return e;
}

}  // namespace

// With several set, the row-specific commands use the text that takes the count n; otherwise n is
// ignored. Adding, restoring and page copies have a single wording either way.
std::string row_menu_label(RowMenuCommand command, CopyFormat format, bool several, std::size_t n) {
    auto pick = [&](std::string_view one, std::string_view many) {
        return several ? i18n::t(many, {{"n", n}}) : i18n::t(one);
    };
    switch (command) {
        case RowMenuCommand::AddRow:
            return i18n::t("table.row_menu.add_row");
        case RowMenuCommand::Duplicate:
            return pick("table.row_menu.duplicate_row", "table.row_menu.duplicate_row_selected");
        case RowMenuCommand::Delete:
            return pick("table.row_menu.delete_row", "table.row_menu.delete_row_selected");
        case RowMenuCommand::Restore:
            return i18n::t("table.row_menu.restore_row");
        case RowMenuCommand::Copy:
            switch (format) {
                case CopyFormat::Tsv:
                    return pick("table.row_menu.copy_tsv", "table.row_menu.copy_tsv_selected");
                case CopyFormat::Csv:
                    return pick("table.row_menu.copy_csv", "table.row_menu.copy_csv_selected");
                case CopyFormat::Json:
                    return pick("table.row_menu.copy_json", "table.row_menu.copy_json_selected");
                case CopyFormat::Insert:
                    return pick("table.row_menu.copy_insert",
                                "table.row_menu.copy_insert_selected");
            }
            // Reached only by a format outside the four cases, which then ends in the empty label
            // below.
            break;
        case RowMenuCommand::CopyPage:
            return format == CopyFormat::Json ? i18n::t("table.row_menu.copy_page_json")
                                              : i18n::t("table.row_menu.copy_page_csv");
    }
    return {};
}

// A range of one cell counts as no range. The in_list flag needs both a block exactly one column
// wide and SQL formats, so a block two columns wide still gets a target, but with the flag off.
std::optional<RangeCopyTarget> range_copy_target(const GridState& state) {
    if (!state.on_copy || !state.range || state.range->single()) return std::nullopt;
    const auto columns = selection::block_columns(state, *state.range);
    return RangeCopyTarget{columns.size() == 1 && state.sql_formats};
}

std::optional<RowMenu> row_menu_model(const GridState& state, std::size_t row,
                                      bool with_range_copy) {
    if (!state.on_row_action) return std::nullopt;
    RowMenu menu;
    menu.row = row;
    menu.selected = state.selected_rows.size();
    // The clicked row must itself be selected. With rows 2, 3 and 5 selected, a click on 3 gives
    // the plural labels with n = 3, while a click on 7 gives the singular ones although selected
    // is still 3.
    menu.several = menu.selected > 1 && state.selected_rows.contains(row);
    const bool marked_deleted = state.rows_editable && state.is_deleted_row(row);
    if (state.rows_editable) {
        if (state.can_add_rows) {
            menu.entries.push_back(action(RowMenuCommand::AddRow, CopyFormat::Tsv, "plus"));
            menu.entries.push_back(action(RowMenuCommand::Duplicate, CopyFormat::Tsv, "copy-plus"));
        }
        // Restore and Delete share one slot: a row already marked as deleted can only be restored.
        menu.entries.push_back(
            marked_deleted ? action(RowMenuCommand::Restore, CopyFormat::Tsv, "undo-2")
                           : action(RowMenuCommand::Delete, CopyFormat::Tsv, "trash", true));
        menu.entries.push_back(separator());
    }
    RowEntry copy_as;
    copy_as.kind = RowEntry::Kind::CopyAs;
    copy_as.label = i18n::t("table.row_menu.copy_as");
    copy_as.icon = "clipboard";
    std::vector<RowEntry> rows_group = {action(RowMenuCommand::Copy, CopyFormat::Tsv),
                                        action(RowMenuCommand::Copy, CopyFormat::Csv),
                                        action(RowMenuCommand::Copy, CopyFormat::Json)};
    // The Insert format needs editable rows as well as SQL formats, so a read-only grid offers
    // just the first three.
    if (state.rows_editable && state.sql_formats)
        rows_group.push_back(action(RowMenuCommand::Copy, CopyFormat::Insert));
    copy_as.groups.push_back(std::move(rows_group));
    copy_as.groups.push_back({action(RowMenuCommand::CopyPage, CopyFormat::Csv),
                              action(RowMenuCommand::CopyPage, CopyFormat::Json)});
    menu.entries.push_back(std::move(copy_as));
    // Must run after the last entry is added, since anything pushed later would keep an empty
    // label.
    label_entries(menu.entries, menu.several, menu.selected);
    if (with_range_copy) menu.range_copy = range_copy_target(state);
    return menu;
}

// Refuses the _id column, a cell with no value, and a Bson value with an empty payload. A column
// past the end skips the name test and is left to the value lookup.
bool can_delete_field(const GridState& state, std::size_t row, std::size_t column) {
    if (column < state.columns().size() && state.columns()[column] == "_id") return false;
    const CellValue* value = state.shown_value(row, column);
    if (!value) return false;
    return !(value->kind() == CellKind::Bson && value->payload().empty());
}

std::string filter_item_label(CellActionCode op, const CellValue* value) {
    std::string preview;
    if (!value || value->is_null()) {
        preview = "NULL";
    } else if (value->kind() == CellKind::Text || value->kind() == CellKind::DateTime) {
        preview = std::string(value->payload());
    } else {
        preview = transfer::display::value_text(*value);
    }
    // Flattening comes before the cut, so the limit of 30 characters applies to the text as it
    // will be shown.
    preview = transfer::display::one_line(preview);
    preview = transfer::display::truncate_chars(preview, 30).first;
    switch (op) {
        case 0:
            return "= " + preview;
        case 1:
            // The escapes are the UTF-8 bytes of the not-equal sign. The space after them also
            // ends the last hex escape, which would otherwise swallow a following hex digit.
            return "\xE2\x89\xA0 " + preview;
        case 6:
            return i18n::t("table.cell.filter_contains", {{"text", preview}});
        case 10:
            return "IS NULL";
        case 11:
            return "IS NOT NULL";
        default:
            return preview;
    }
}

std::optional<CellMenu> cell_menu_model(const GridState& state, std::size_t row,
                                        std::size_t column) {
    if (!state.on_cell_action) return std::nullopt;
    CellMenu menu;
    const CellValue* value = state.shown_value(row, column);
    menu.value_kind = value_kind(value);
    menu.selected_cells = selection::selected_cell_count(state, {row, column});
    menu.range_copy = range_copy_target(state);
    const std::size_t c = menu.selected_cells;
    // The bounds test guards the column name lookup, so a column out of range simply counts as no
    // foreign key.
    const bool foreign_key =
        column < state.columns().size() && state.foreign_keys.contains(state.columns()[column]);

    std::vector<CellEntry> copy_group;
    copy_group.push_back(cell_action(CellMenuAction::Copy, i18n::t("table.action.copy"), "copy"));
    if (c == 1 && state.sql_formats)
        copy_group.push_back(cell_action(CellMenuAction::CopyAsSqlLiteral,
                                         i18n::t("table.cell.copy_literal"), "square-code"));
    copy_group.push_back(cell_action(CellMenuAction::CopyColumnName,
                                     i18n::t("table.cell.copy_column_name"), "columns-3"));

    std::vector<CellEntry> edit_group;
    if (state.rows_editable) {
        const bool many = c >= 2;
        edit_group.push_back(cell_action(CellMenuAction::SetNull,
                                         many ? i18n::t("table.cell.set_null_selected", {{"n", c}})
                                              : i18n::t("table.cell.set_null"),
                                         "ban"));
        edit_group.push_back(cell_action(CellMenuAction::SetEmpty,
                                         many ? i18n::t("table.cell.set_empty_selected", {{"n", c}})
                                              : i18n::t("table.cell.set_empty"),
                                         "eraser"));
        if (state.document_fields && can_delete_field(state, row, column))
            edit_group.push_back(
                cell_action(CellMenuAction::DeleteField, i18n::t("table.tree.delete_field"), ""));
        if (c == 1)
            edit_group.push_back(
                cell_action(CellMenuAction::Edit, i18n::t("table.cell.edit"), "pencil"));
    }

    std::vector<CellEntry> find_group;
    // Filtering and jumping work from one value, so a selection of more cells leaves this group
    // empty.
    if (c == 1) {
        if (state.filter_menu && menu.value_kind != 2) {
            CellEntry filter;
            filter.kind = CellEntry::Kind::Filter;
            filter.label = i18n::t("table.cell.filter_by_value");
            filter.icon = "funnel";
            std::vector<CellActionCode> ops;
            // The codes are those filter_item_label switches on. A NULL gets just the two null
            // tests, text gets equal, not equal and contains, and other values the first two: a
            // number 42 yields "= 42" and its not-equal twin. Bytes never get here.
            if (menu.value_kind == 0)
                ops = {10, 11};
            else if (menu.value_kind == 1)
                ops = {0, 1, 6};
            else
                ops = {0, 1};
            for (const auto op : ops) filter.filters.emplace_back(op, filter_item_label(op, value));
            find_group.push_back(std::move(filter));
        }
        // A NULL in a foreign key column refers to no row, so it gets no jump entry.
        if (foreign_key && menu.value_kind != 0)
            find_group.push_back(cell_action(CellMenuAction::GoToReferencedRow,
                                             i18n::t("table.cell.jump_fk"), "external-link"));
    }

    // A separator goes in only before a non-empty group that follows earlier entries, so none can
    // lead, trail or double up. With read-only rows the edit group is empty, and copy and find are
    // split by a single separator.
    for (auto* group : {&copy_group, &edit_group, &find_group}) {
        if (group->empty()) continue;
        if (!menu.entries.empty()) {
            CellEntry sep;
            sep.kind = CellEntry::Kind::Separator;
            menu.entries.push_back(sep);
        }
        for (auto& e : *group) menu.entries.push_back(std::move(e));
    }
    return menu;
}

}  // namespace velmo::ui::content::grid::menus
