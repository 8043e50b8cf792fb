/*
 * Turns a structure draft into one ordered list of changes and collects the new names that such a
 * list introduces. The order follows dependencies: foreign keys and indexes go before the columns
 * they use are touched, and come back once the columns are in place. The resulting list is what
 * the engine planners take, and typed_names reads the same list for the name check.
 */
#include "db/structure/change_list.h"

#include <type_traits>

#include "lib/white_space.h"

namespace velmo::db::structure {

std::vector<sql::StructureChange> build_change_list(const StructureDraft& draft,
                                                    const driver::TableDescription& description) {
    std::vector<sql::StructureChange> list;
    const auto& columns = description.columns.columns;
    const auto& indexes = description.indexes;
    const auto& keys = description.foreign_keys;
    // Ids are positions in the description, so one past its end, as after a reload with fewer
    // keys, is skipped. The same holds for indexes and columns below.
    for (std::size_t id : draft.deleted_foreign_keys)
        if (id < keys.size()) list.emplace_back(sql::DropForeignKey{keys[id].name});
    // A changed key is dropped under its existing name here and added in its new form near the
    // end; both loops test the id alike, so neither half appears alone.
    for (const auto& [id, key] : draft.changed_foreign_keys)
        if (id < keys.size()) list.emplace_back(sql::DropForeignKey{keys[id].name});
    for (std::size_t id : draft.deleted_indexes)
        if (id < indexes.size()) list.emplace_back(sql::DropIndex{indexes[id].name});
    for (const auto& [id, index] : draft.changed_indexes)
        if (id < indexes.size()) list.emplace_back(sql::DropIndex{indexes[id].name});
    for (std::size_t id : draft.deleted_columns)
        if (id < columns.size()) list.emplace_back(sql::DropColumn{columns[id].name});
    for (const auto& [id, column] : draft.changed_columns)
        if (id < columns.size()) list.emplace_back(sql::ModifyColumn{columns[id].name, column, {}});
    for (const auto& column : draft.new_columns) list.emplace_back(sql::AddColumn{column, {}});
    // Added after the columns, so an index may use a new one. The existing name goes along to mark
    // it as a replacement.
    for (const auto& [id, index] : draft.changed_indexes)
        if (id < indexes.size()) list.emplace_back(sql::AddIndex{index, indexes[id].name});
    for (const auto& index : draft.new_indexes) list.emplace_back(sql::AddIndex{index});
    for (const auto& [id, key] : draft.changed_foreign_keys)
        if (id < keys.size()) list.emplace_back(sql::AddForeignKey{key});
    for (const auto& key : draft.new_foreign_keys) list.emplace_back(sql::AddForeignKey{key});
    if (draft.table_options) list.emplace_back(sql::SetTableOptions{*draft.table_options});
    return list;
}

std::vector<driver::NewName> typed_names(const std::vector<sql::StructureChange>& changes) {
    std::vector<driver::NewName> names;
    // Empty names are left out, so an unnamed key or index is not checked.
    const auto add = [&](const char* field, std::string_view name) {
        if (!name.empty()) names.push_back({field, std::string(name)});
    };
    for (const auto& change : changes) {
        std::visit(
            [&](const auto& c) {
                using Change = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<Change, sql::AddColumn>) {
                    add("Column name", lib::trim_white_space(c.column.name));
                } else if constexpr (std::is_same_v<Change, sql::ModifyColumn>) {
                    // A column whose trimmed name is unchanged, such as " id " for "id",
                    // introduces no new name.
                    if (lib::trim_white_space(c.column.name) != c.old_name)
                        add("Column name", lib::trim_white_space(c.column.name));
                } else if constexpr (std::is_same_v<Change, sql::AddIndex>) {
                    add("Index name", lib::trim_white_space(c.index.name));
                } else if constexpr (std::is_same_v<Change, sql::AddForeignKey>) {
                    add("Foreign key name", c.key.name);
                }
            },
            change);
    }
    return names;
}

}  // namespace velmo::db::structure
