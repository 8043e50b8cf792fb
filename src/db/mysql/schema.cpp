#include "db/mysql/schema.h"

#include <fmt/format.h>

#include <map>

#include "db/mysql/driver.h"
#include "db/sql/quoting.h"

namespace velmo::db::mysql {

using driver::CellValue;
using driver::DbError;
using driver::ResultSet;

namespace {

std::string text(const CellValue& cell) {
    return sql::mysql_cell_text(cell);
}

std::optional<std::string> optional_text(const CellValue& cell) {
    if (cell.is_null()) return std::nullopt;
    return sql::mysql_cell_text(cell);
}

DbResult<ResultSet> rows_of(Connection& connection, std::string_view sql,
                            std::vector<CellValue> params) {
    auto result = query_rows(connection, sql, &params);
    if (!result) return std::unexpected(std::move(result.error()));
    if (auto* rows = result->statements.empty()
                         ? nullptr
                         : std::get_if<ResultSet>(&result->statements.front()))
        return std::move(*rows);
    return ResultSet{};
}

}  // namespace

std::optional<std::string> column_default_text(const std::optional<std::string>& raw,
                                               sql::MySqlFlavor flavor) {
    if (!raw) return std::nullopt;
    if (flavor != sql::MySqlFlavor::MariaDb) return raw;
    // MariaDB writes defaults as SQL: NULL, a quoted literal, or an expression.
    if (*raw == "NULL") return std::nullopt;
    if (raw->size() >= 2 && raw->front() == '\'' && raw->back() == '\'') {
        std::string value;
        const std::string_view inner(raw->data() + 1, raw->size() - 2);
        for (std::size_t i = 0; i < inner.size(); ++i) {
            if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'')
                ++i;
            else if (inner[i] == '\\' && i + 1 < inner.size()) {
                ++i;
                switch (inner[i]) {
                    case 'n':
                        value += '\n';
                        continue;
                    case 't':
                        value += '\t';
                        continue;
                    case 'r':
                        value += '\r';
                        continue;
                    case '0':
                        value += '\0';
                        continue;
                    default:
                        break;
                }
            }
            value += inner[i];
        }
        return value;
    }
    return raw;
}

DbResult<driver::TableColumns> read_columns(Connection& connection, const std::string& schema,
                                            const std::string& table, sql::MySqlFlavor flavor) {
    auto columns =
        rows_of(connection,
                "SELECT column_name, data_type, column_type, is_nullable, column_default, extra, "
                "column_comment, collation_name, column_key FROM information_schema.columns WHERE "
                "table_schema = ? AND table_name = ? ORDER BY ordinal_position",
                {CellValue::from_text(schema), CellValue::from_text(table)});
    if (!columns) return std::unexpected(std::move(columns.error()));
    auto references = rows_of(
        connection,
        "SELECT column_name, constraint_name, referenced_table_schema, referenced_table_name, "
        "referenced_column_name FROM information_schema.key_column_usage WHERE table_schema = ? "
        "AND table_name = ? AND referenced_table_name IS NOT NULL ORDER BY constraint_name, "
        "ordinal_position",
        {CellValue::from_text(schema), CellValue::from_text(table)});
    if (!references) return std::unexpected(std::move(references.error()));
    auto primary = rows_of(connection,
                           "SELECT column_name FROM information_schema.statistics WHERE "
                           "table_schema = ? AND table_name = ? AND index_name = 'PRIMARY' ORDER "
                           "BY seq_in_index",
                           {CellValue::from_text(schema), CellValue::from_text(table)});
    if (!primary) return std::unexpected(std::move(primary.error()));

    std::map<std::string, driver::ColumnReference> first_reference;
    const ResultSet& refs = *references;
    for (std::size_t i = 0; i < refs.row_count(); ++i)
        first_reference.try_emplace(
            text(refs.cell(i, 0)),
            driver::ColumnReference{text(refs.cell(i, 1)), text(refs.cell(i, 2)),
                                    text(refs.cell(i, 3)), text(refs.cell(i, 4))});
    driver::TableColumns out;
    const ResultSet& rows = (*columns);
    for (std::size_t i = 0; i < rows.row_count(); ++i) {
        driver::ColumnDescription column;
        column.name = text(rows.cell(i, 0));
        column.data_type = text(rows.cell(i, 1));
        column.column_type = text(rows.cell(i, 2));
        column.nullable = text(rows.cell(i, 3)) == "YES";
        column.default_value = column_default_text(optional_text(rows.cell(i, 4)), flavor);
        column.extra = text(rows.cell(i, 5));
        column.comment = text(rows.cell(i, 6));
        column.collation = optional_text(rows.cell(i, 7));
        if (auto ref = first_reference.find(column.name); ref != first_reference.end())
            column.foreign_key = ref->second;
        if (column.data_type == "enum" || column.data_type == "set")
            column.enum_values = driver::type_arguments(column.column_type);
        if (column.extra.find("GENERATED") != std::string::npos)
            out.read_only_columns.push_back(column.name);
        out.columns.push_back(std::move(column));
    }
    for (std::size_t i = 0; i < (*primary).row_count(); ++i)
        out.primary_key.push_back(text((*primary).cell(i, 0)));
    return out;
}

DbResult<std::vector<driver::ForeignKeyInfo>> read_foreign_keys(Connection& c,
                                                                const std::string& schema,
                                                                const std::string& table) {
    auto keys = rows_of(
        c,
        "SELECT k.constraint_name, k.column_name, k.referenced_table_schema, "
        "k.referenced_table_name, k.referenced_column_name, r.update_rule, r.delete_rule FROM "
        "information_schema.key_column_usage k JOIN information_schema.referential_constraints r "
        "ON r.constraint_schema = k.constraint_schema AND r.constraint_name = k.constraint_name "
        "AND r.table_name = k.table_name WHERE k.table_schema = ? AND k.table_name = ? AND "
        "k.referenced_table_name IS NOT NULL ORDER BY k.constraint_name, k.ordinal_position",
        {CellValue::from_text(schema), CellValue::from_text(table)});
    if (!keys) return std::unexpected(std::move(keys.error()));
    std::vector<driver::ForeignKeyInfo> keys_out;
    const ResultSet& fk = (*keys);
    for (std::size_t i = 0; i < fk.row_count(); ++i) {
        const std::string name = text(fk.cell(i, 0));
        if (keys_out.empty() || keys_out.back().name != name) {
            driver::ForeignKeyInfo key;
            key.name = name;
            key.referenced_schema = text(fk.cell(i, 2));
            key.referenced_table = text(fk.cell(i, 3));
            key.on_update = text(fk.cell(i, 5));
            key.on_delete = text(fk.cell(i, 6));
            keys_out.push_back(std::move(key));
        }
        keys_out.back().columns.push_back(text(fk.cell(i, 1)));
        keys_out.back().referenced_columns.push_back(text(fk.cell(i, 4)));
    }

    return keys_out;
}

DbResult<std::vector<driver::ColumnDescription>> MysqlDriver::table_columns(
    const std::string& schema, const std::string& table) const {
    auto flavor = detect_flavor();
    if (!flavor) return std::unexpected(std::move(flavor.error()));
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    auto columns = read_columns(**connection, schema, table, *flavor);
    if (!columns) return std::unexpected(std::move(columns.error()));
    return std::move(columns->columns);
}

DbResult<driver::TableDescription> MysqlDriver::describe_table(const std::string& schema,
                                                               const std::string& table) const {
    auto flavor = detect_flavor();
    if (!flavor) return std::unexpected(std::move(flavor.error()));
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    Connection& c = **connection;
    driver::TableDescription description;
    auto columns = read_columns(c, schema, table, *flavor);
    if (!columns) return std::unexpected(std::move(columns.error()));
    description.columns = std::move(*columns);

    const std::vector<CellValue> address{CellValue::from_text(schema), CellValue::from_text(table)};
    auto indexes = rows_of(c,
                           "SELECT index_name, non_unique, column_name, sub_part, index_type, "
                           "index_comment, collation FROM information_schema.statistics WHERE "
                           "table_schema = ? AND table_name = ? ORDER BY index_name = 'PRIMARY' "
                           "DESC, index_name, seq_in_index",
                           address);
    if (!indexes) return std::unexpected(std::move(indexes.error()));
    const ResultSet& ix = (*indexes);
    for (std::size_t i = 0; i < ix.row_count(); ++i) {
        const std::string name = text(ix.cell(i, 0));
        if (description.indexes.empty() || description.indexes.back().name != name) {
            driver::IndexInfo index;
            index.name = name;
            index.primary = name == "PRIMARY";
            index.unique = sql::mysql_cell_integer(ix.cell(i, 1)).value_or(1) == 0;
            index.method = text(ix.cell(i, 4));
            index.comment = text(ix.cell(i, 5));
            description.indexes.push_back(std::move(index));
        }
        driver::IndexColumnInfo part;
        part.column = optional_text(ix.cell(i, 2));
        if (auto prefix = sql::mysql_cell_integer(ix.cell(i, 3)); prefix && *prefix > 0)
            part.prefix_length = static_cast<std::uint32_t>(*prefix);
        if (auto order = optional_text(ix.cell(i, 6))) part.descending = *order == "D";
        description.indexes.back().columns.push_back(std::move(part));
    }

    auto keys = read_foreign_keys(c, schema, table);
    if (!keys) return std::unexpected(std::move(keys.error()));
    description.foreign_keys = std::move(*keys);

    if (*flavor != sql::MySqlFlavor::Tidb) {
        auto triggers = rows_of(c,
                                "SELECT trigger_name, action_timing, event_manipulation, "
                                "action_statement FROM information_schema.triggers WHERE "
                                "event_object_schema = ? AND event_object_table = ? ORDER BY "
                                "trigger_name",
                                address);
        if (!triggers) return std::unexpected(std::move(triggers.error()));
        const ResultSet& tr = (*triggers);
        for (std::size_t i = 0; i < tr.row_count(); ++i)
            description.triggers.push_back({text(tr.cell(i, 0)), text(tr.cell(i, 1)),
                                            text(tr.cell(i, 2)), text(tr.cell(i, 3))});
    }

    auto info = rows_of(c,
                        "SELECT table_comment FROM information_schema.tables WHERE "
                        "table_schema = ? AND table_name = ?",
                        address);
    if (!info) return std::unexpected(std::move(info.error()));
    if (!(*info).empty())
        if (auto comment = optional_text((*info).cell(0, 0)); comment && !comment->empty())
            description.comment = comment;

    auto ddl = query_rows(
        c, "SHOW CREATE TABLE " + sql::qualified_name(driver::kDialectMySql, schema, table));
    if (!ddl) return std::unexpected(std::move(ddl.error()));
    const ResultSet& created = first_rows_or_empty(*ddl);
    if (!created.empty() && created.column_count() >= 2) description.ddl = text(created.cell(0, 1));
    return description;
}

DbResult<driver::RelationList> MysqlDriver::list_relations(const std::string& schema) const {
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    Connection& c = **connection;
    const std::vector<CellValue> at{CellValue::from_text(schema)};
    auto tables = rows_of(c,
                          "SELECT table_name, table_type FROM information_schema.tables WHERE "
                          "table_schema = ? ORDER BY table_name",
                          at);
    if (!tables) return std::unexpected(std::move(tables.error()));
    auto columns = rows_of(c,
                           "SELECT table_name, column_name, column_type, is_nullable FROM "
                           "information_schema.columns WHERE table_schema = ? ORDER BY "
                           "table_name, ordinal_position",
                           at);
    if (!columns) return std::unexpected(std::move(columns.error()));
    auto indexed = rows_of(c,
                           "SELECT DISTINCT table_name, column_name FROM "
                           "information_schema.statistics WHERE table_schema = ?",
                           at);
    if (!indexed) return std::unexpected(std::move(indexed.error()));

    driver::RelationList list;
    std::map<std::string, std::size_t> position;
    for (std::size_t i = 0; i < (*tables).row_count(); ++i) {
        driver::Relation relation;
        relation.name = text((*tables).cell(i, 0));
        relation.is_view = text((*tables).cell(i, 1)) == "VIEW";
        position[relation.name] = list.relations.size();
        list.relations.push_back(std::move(relation));
    }
    std::map<std::pair<std::string, std::string>, bool> in_index;
    for (std::size_t i = 0; i < (*indexed).row_count(); ++i)
        in_index[{text((*indexed).cell(i, 0)), text((*indexed).cell(i, 1))}] = true;
    for (std::size_t i = 0; i < (*columns).row_count(); ++i) {
        const std::string table = text((*columns).cell(i, 0));
        auto at_table = position.find(table);
        if (at_table == position.end()) continue;
        driver::RelationColumn column;
        column.name = text((*columns).cell(i, 1));
        column.data_type = text((*columns).cell(i, 2));
        column.nullable = text((*columns).cell(i, 3)) == "YES";
        column.indexed = in_index.contains({table, column.name});
        list.relations[at_table->second].columns.push_back(std::move(column));
    }
    for (const auto& relation : list.relations) {
        if (relation.is_view) continue;
        auto described = read_foreign_keys(c, schema, relation.name);
        if (!described) return std::unexpected(std::move(described.error()));
        for (auto& key : *described) list.foreign_keys.emplace_back(relation.name, std::move(key));
    }
    return list;
}

}  // namespace velmo::db::mysql
