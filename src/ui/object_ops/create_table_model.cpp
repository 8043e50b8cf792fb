#include "ui/object_ops/create_table_model.h"

#include "db/driver/table_definition.h"
#include "db/sql/create_table/dispatch/create_table_statements.h"
#include "lib/i18n.h"
#include "lib/white_space.h"

namespace velmo::ui::object_ops {

std::expected<std::vector<db::driver::SqlWithParams>, std::string> create_table_statements(
    std::uint8_t dialect, const std::string& schema, const std::string& table,
    const std::vector<NewColumn>& columns) {
    const std::string name(lib::trim_white_space(table));
    if (name.empty()) return std::unexpected(lib::i18n::t("query.table_forms.table_name_required"));
    std::vector<db::driver::ColumnDef> defs;
    db::driver::IndexDef primary;
    primary.kind = db::driver::IndexKind::Primary;
    for (const auto& column : columns) {
        const std::string column_name(lib::trim_white_space(column.name));
        const std::string type(lib::trim_white_space(column.type));
        if (column_name.empty() && type.empty()) continue;
        if (column_name.empty())
            return std::unexpected(lib::i18n::t("query.table_forms.column_name_required"));
        if (type.empty())
            return std::unexpected(
                lib::i18n::t("query.table_forms.column_type_required", {{"column", column_name}}));
        db::driver::ColumnDef def;
        def.name = column_name;
        def.data_type = type;
        def.nullable = !column.not_null && !column.primary_key;
        defs.push_back(std::move(def));
        if (column.primary_key) primary.columns.push_back({column_name, {}, {}, false});
    }
    if (defs.empty()) return std::unexpected(lib::i18n::t("query.table_forms.columns_required"));
    std::vector<db::driver::IndexDef> indexes;
    if (!primary.columns.empty()) indexes.push_back(std::move(primary));
    auto built = db::sql::create_table_form::create_table_statements(dialect, schema, name, defs,
                                                                     indexes, {}, {});
    if (!built) return std::unexpected(built.error().display());
    return std::move(*built);
}

NewColumn first_column(std::uint8_t dialect) {
    return {"id", dialect == 5 ? "int" : dialect == 4 ? "UInt64" : "integer", true, true};
}

}  // namespace velmo::ui::object_ops
