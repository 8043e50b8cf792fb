/*
 * Answers a table's description as one JSON object, built from two driver calls of unequal weight.
 * The description itself must succeed and hold at least one column, or the tool answers an error.
 * The size and row estimate are extra, so their failure only adds a warning. The helpers turn the
 * driver's structures into arrays, keeping the driver's order.
 */
#include "mcp/read_tools/describe_table.h"

#include "db/driver/db_error.h"

namespace velmo::mcp::capability {
namespace {

// Null keeps a missing value apart from an empty one: a column without a default gives null, a
// default of empty text gives "".
Json optional_text(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

Json optional_number(const std::optional<std::uint64_t>& number) {
    return number ? Json(*number) : Json(nullptr);
}

Json columns_json(const std::vector<db::driver::ColumnDescription>& columns) {
    Json out = Json::array();
    for (const auto& column : columns) {
        // The type prefers column_type and falls back to data_type when that is empty. With
        // "varchar(20)" and "varchar" the reply says "varchar(20)".
        out.push_back(Json{
            {"name", column.name},
            {"type", column.column_type.empty() ? column.data_type : column.column_type},
            {"nullable", column.nullable},
            {"default", optional_text(column.default_value)},
            {"comment", column.comment},
        });
    }
    return out;
}

Json indexes_json(const std::vector<db::driver::IndexInfo>& indexes) {
    Json out = Json::array();
    for (const auto& index : indexes) {
        Json columns = Json::array();
        // An index part is a column or an expression, so an index on lower(email) and id gives
        // ["lower(email)", "id"]. A part with neither still adds "", which keeps the positions
        // right.
        for (const auto& part : index.columns)
            columns.push_back(part.column ? *part.column : part.expression.value_or(""));
        out.push_back(Json{{"name", index.name},
                           {"primary", index.primary},
                           {"unique", index.unique},
                           {"type", index.method},
                           {"columns", std::move(columns)}});
    }
    return out;
}

Json foreign_keys_json(const std::vector<db::driver::ForeignKeyInfo>& keys) {
    Json out = Json::array();
    for (const auto& key : keys) {
        // The driver's schema is reported as ref_database, in line with the "database" key of the
        // reply.
        out.push_back(Json{{"name", key.name},
                           {"columns", key.columns},
                           {"ref_database", key.referenced_schema},
                           {"ref_table", key.referenced_table},
                           {"ref_columns", key.referenced_columns},
                           {"on_update", key.on_update},
                           {"on_delete", key.on_delete}});
    }
    return out;
}

}  // namespace

ToolOutcome describe_table(const db::driver::Driver& driver, const std::string& database,
                           const std::string& table) {
    auto description = driver.describe_table(database, table);
    if (!description) return std::unexpected(db_error(description.error()));
    // Some engines describe a missing table as one without columns.
    if (description->columns.columns.empty())
        return std::unexpected(tool_error(
            "DB_ERROR",
            truncate_utf8("Table not found: " + database + "." + table, kForeignErrorBytes)));
    Json out{{"database", database},
             {"table", table},
             {"columns", columns_json(description->columns.columns)},
             {"primary_key", description->columns.primary_key},
             {"indexes", indexes_json(description->indexes)},
             {"foreign_keys", foreign_keys_json(description->foreign_keys)}};
    auto info = driver.table_info(database, table);
    if (info) {
        // The comment from table_info wins whenever it is set, even if empty; the description's
        // comment is used only when it is absent.
        out["table_info"] =
            Json{{"row_estimate", optional_number(info->row_estimate)},
                 {"total_size", optional_number(info->total_size)},
                 {"comment", optional_text(info->comment ? info->comment : description->comment)}};
    } else {
        // Only the message is kept, not the error code, because the call as a whole succeeds. A
        // reply holds either table_info or warnings, never both.
        out["warnings"] =
            Json::array({"table_info unavailable: " + db_error(info.error()).message});
    }
    return out;
}

}  // namespace velmo::mcp::capability
