/*
 * Maps a table action to its statement, its confirmation texts and its success notice, and edits
 * cached name lists in place after a drop or a rename. MongoDB gets a shell call on the
 * collection, while other dialects go through the SQL statement builders. The two view kinds share
 * their texts and differ only in the flag given to the drop builder.
 */
#include "ui/object_ops/table_actions.h"

#include <algorithm>

#include "db/mongo/shell/references.h"
#include "db/mongo/shell/text_writer.h"
#include "db/sql/object_statements.h"
#include "lib/i18n.h"

namespace velmo::ui::object_ops {
namespace {

namespace i18n = lib::i18n;

// The same value is the default `dialect` of jobs::TableAction; the two must stay equal.
constexpr std::uint8_t kNone = 255;

}  // namespace

std::string mongo_quote_string(std::string_view text) {
    return db::mongo::shell::quote_string(text);
}

std::string mongo_collection_ref(std::string_view name) {
    return db::mongo::shell::collection_ref(name);
}

std::string table_action_preview(TableActionKind kind, std::uint8_t dialect,
                                 const std::string& schema, const std::string& name,
                                 std::string_view server_version) {
    // Decided before the switch, so the SQL builders do not receive 255. Schema and server version
    // play no part here, and each kind but Truncate becomes a drop: for a collection named orders
    // the results are db.orders.deleteMany({}) and db.orders.drop().
    if (dialect == kNone)
        return mongo_collection_ref(name) +
               (kind == TableActionKind::Truncate ? ".deleteMany({})" : ".drop()");
    switch (kind) {
        case TableActionKind::Truncate:
            return db::sql::truncate_table_statement(dialect, schema, name).sql;
        case TableActionKind::DropTable:
            return db::sql::drop_table_statement(dialect, schema, name).sql;
        case TableActionKind::DropView:
        case TableActionKind::DropMaterializedView:
            return db::sql::drop_view_statement(dialect, schema, name,
                                                kind == TableActionKind::DropMaterializedView,
                                                server_version)
                .sql;
    }
    // Reached only by a value outside the four enumerators. With no default label, a compiler can
    // warn when a new kind is not handled.
    return {};
}

TableActionTexts table_action_texts(TableActionKind kind, const std::string& name) {
    switch (kind) {
        case TableActionKind::Truncate:
            return {i18n::t("shell.table_ops.confirm_truncate_table", {{"table", name}}),
                    i18n::t("shell.table_ops.truncate_table_warning_desc"),
                    i18n::t("shell.table_ops.truncate_table_confirm_btn")};
        case TableActionKind::DropTable:
            return {i18n::t("shell.table_ops.confirm_drop_table", {{"table", name}}),
                    i18n::t("shell.table_ops.drop_table_warning_desc"),
                    i18n::t("shell.table_ops.drop_table_confirm_btn")};
        case TableActionKind::DropView:
        case TableActionKind::DropMaterializedView:
            break;
    }
    return {i18n::t("shell.table_ops.confirm_drop_view", {{"view", name}}),
            i18n::t("shell.table_ops.drop_view_warning_desc"),
            i18n::t("shell.table_ops.drop_view_confirm_btn")};
}

std::string table_action_done(TableActionKind kind, const std::string& name) {
    switch (kind) {
        case TableActionKind::Truncate:
            return i18n::t("shell.table_ops.truncated_table_notify", {{"table", name}});
        case TableActionKind::DropTable:
            return i18n::t("shell.table_ops.dropped_table_notify", {{"table", name}});
        case TableActionKind::DropView:
        case TableActionKind::DropMaterializedView:
            break;
    }
    return i18n::t("shell.table_ops.dropped_view_notify", {{"view", name}});
}

void remove_from_list(std::vector<std::string>& names, const std::string& name) {
    std::erase(names, name);
}

void rename_in_list(std::vector<std::string>& names, const std::string& old_name,
                    const std::string& new_name) {
    // Sorting has to follow the replacement because the new name may belong elsewhere: renaming a
    // to d in {a, b, c} gives {d, b, c}, then {b, c, d}. The list is sorted even when the old name
    // was not in it.
    std::ranges::replace(names, old_name, new_name);
    std::ranges::stable_sort(names);
}

}  // namespace velmo::ui::object_ops
