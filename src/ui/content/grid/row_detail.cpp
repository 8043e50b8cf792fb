/*
 * Builds one field per column of a row, in column order, hidden columns included. The two builders
 * differ in their source: one overlays staged edits and takes types from a map given by the
 * caller, the other reads loaded cells and the grid's own types. Neither changes the state.
 */
#include "ui/content/grid/row_detail.h"

namespace velmo::ui::content::grid {

std::vector<RowDetailField> table_row_detail_fields(
    const GridState& state, std::size_t row,
    const std::optional<std::unordered_map<std::string, std::string>>& types) {
    std::vector<RowDetailField> fields;
    fields.reserve(state.column_count());
    for (std::size_t c = 0; c < state.column_count(); ++c) {
        RowDetailField field;
        field.column = c;
        field.name = state.columns()[c];
        // Tested first because a new row has no loaded value to fall back on. Each of its fields
        // counts as changed, even one left without a value.
        if (state.is_inserted_row(row)) {
            if (const CellValue* value = state.shown_value(row, c)) field.value = *value;
            field.changed = true;
        } else if (state.is_modified_cell(row, c)) {
            // The dereference relies on a modified cell having a shown value; a cell staged as
            // NULL is still a value, not an absent one.
            field.value = *state.shown_value(row, c);
            field.changed = true;
        } else if (const CellValue* value = state.loaded_value(row, c)) {
            field.value = *value;
        }
        // Without the map, or for a column it lacks, the type stays an empty string.
        if (types) {
            const auto found = types->find(field.name);
            if (found != types->end()) field.type = found->second;
        }
        const auto choices = state.choice_lists.find(field.name);
        if (choices != state.choice_lists.end()) field.choices = choices->second;
        field.primary_key = state.is_primary_key(field.name);
        fields.push_back(std::move(field));
    }
    return fields;
}

// Takes a loaded row's index; a cell the row lacks leaves the value absent, and `changed` stays
// false throughout.
std::vector<RowDetailField> result_row_detail_fields(const GridState& state, std::size_t row) {
    std::vector<RowDetailField> fields;
    fields.reserve(state.column_count());
    for (std::size_t c = 0; c < state.column_count(); ++c) {
        RowDetailField field;
        field.column = c;
        field.name = state.columns()[c];
        if (const CellValue* value = state.loaded_value(row, c)) field.value = *value;
        field.type = state.column_type(c);
        field.primary_key = state.is_primary_key(field.name);
        fields.push_back(std::move(field));
    }
    return fields;
}

}  // namespace velmo::ui::content::grid
