#pragma once

// Drop and truncate of tables and views, and the tree's bookkeeping after a drop or a rename:
// the statement the confirmation shows per engine, its texts, and the edits of cached name lists.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::ui::object_ops {

enum class TableActionKind : std::uint8_t {
    DropView = 0,
    DropMaterializedView = 1,
    Truncate = 2,
    DropTable = 3,
};

// The statement shown before the action runs, and the one a view's drop runs; `dialect` 255 is
// MongoDB; the server's version picks ClickHouse's view drop.
std::string table_action_preview(TableActionKind kind, std::uint8_t dialect,
                                 const std::string& schema, const std::string& name,
                                 std::string_view server_version);

struct TableActionTexts {
    std::string title;
    std::string warning;
    std::string confirm_label;
};
TableActionTexts table_action_texts(TableActionKind kind, const std::string& name);
// The success notice of the action.
std::string table_action_done(TableActionKind kind, const std::string& name);

// The mongosh reference of a collection: db.name for plain identifiers, else
// db.getCollection('name').
std::string mongo_collection_ref(std::string_view name);
// A mongosh single-quoted string.
std::string mongo_quote_string(std::string_view text);

// Removes every entry equal to the name, keeping the order of the others.
void remove_from_list(std::vector<std::string>& names, const std::string& name);
// Replaces every entry equal to `old_name` and sorts by bytes (stable).
void rename_in_list(std::vector<std::string>& names, const std::string& old_name,
                    const std::string& new_name);

}  // namespace velmo::ui::object_ops
