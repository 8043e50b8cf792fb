/*
 * Builds one parameterised MERGE that writes a batch of imported rows into a table where some keys
 * may already exist. merge_rows_statement checks the columns, rows and key columns first, then has
 * value_rows write the source rows and fill the parameter list together, so markers and values
 * stay in step. The conflict policy decides whether matched rows get an UPDATE part; unmatched
 * rows are inserted either way.
 */
#include "db/sql/sqlserver_import.h"

#include <fmt/format.h>

#include <algorithm>

#include "db/sql/import_statement.h"
#include "db/sql/quoting.h"
#include "db/sql/sqlserver_types.h"

namespace velmo::db::sql::sqlserver {

using driver::CellValue;
using driver::DbError;

namespace {

std::string q(std::string_view name) {
    return quote_ident(5, name);
}

// The type text goes into the SQL unquoted, so it is used only when sqlserver_is_plain_type_text
// accepts it; otherwise a bare NULL is written.
std::string null_of(const ImportColumn& column) {
    return sqlserver_is_plain_type_text(column.type) ? "CAST(NULL AS " + column.type + ")" : "NULL";
}

// The VALUES rows with @Pn markers for the non-null cells.
std::string value_rows(const std::vector<ImportColumn>& columns,
                       const std::vector<std::vector<CellValue>>& rows,
                       std::vector<CellValue>& params) {
    std::string out;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        out += r ? ", (" : "(";
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i) out += ", ";
            // A row shorter than the column list is padded with NULLs, and cells beyond the last
            // column are ignored.
            if (i >= rows[r].size() || rows[r][i].is_null()) {
                out += null_of(columns[i]);
                continue;
            }
            // The value is pushed before its marker is written, so numbering starts at @P1 and
            // runs on across rows: (7, null) and (8, x) in columns without a plain type give (@P1,
            // NULL), (@P2, @P3).
            params.push_back(rows[r][i]);
            out += fmt::format("@P{}", params.size());
        }
        out += ")";
    }
    return out;
}

std::string column_list(const std::vector<ImportColumn>& columns, std::string_view prefix = {}) {
    std::string out;
    for (std::size_t i = 0; i < columns.size(); ++i)
        out += (i ? ", " : "") + std::string(prefix) + q(columns[i].name);
    return out;
}

}  // namespace

std::expected<driver::SqlWithParams, DbError> merge_rows_statement(
    std::string_view schema, std::string_view table, const std::vector<ImportColumn>& columns,
    const driver::ConflictPolicy& policy, const std::vector<std::vector<CellValue>>& rows) {
    if (columns.empty() || rows.empty())
        return std::unexpected(DbError::invalid_data("No columns or rows to insert"));
    const std::vector<std::string>* keys = policy.key_columns();
    if (keys == nullptr)
        return std::unexpected(DbError::invalid_data("Conflict key columns must all be imported"));
    std::vector<std::string> names;
    for (const auto& c : columns) names.push_back(c.name);
    if (auto imported = check_keys_imported(names, *keys); !imported)
        return std::unexpected(imported.error());
    const auto* replace = std::get_if<driver::ConflictPolicy::Replace>(&policy.value);
    const std::vector<driver::ResetColumn>* resets = replace ? &replace->reset_columns : nullptr;
    const bool update = !std::holds_alternative<driver::ConflictPolicy::Skip>(policy.value);
    driver::SqlWithParams out;
    const std::string values = value_rows(columns, rows, out.params);
    std::string on;
    for (const auto& k : *keys)
        on += (on.empty() ? "" : " AND ") + ("[tgt]." + q(k) + " = [src]." + q(k));
    std::string set;
    if (update) {
        for (const auto& c : columns)
            if (std::find(keys->begin(), keys->end(), c.name) == keys->end())
                set += (set.empty() ? "" : ", ") + ("[tgt]." + q(c.name) + " = [src]." + q(c.name));
        if (resets)
            for (const auto& r : *resets)
                set += (set.empty() ? "" : ", ") + ("[tgt]." + q(r.name) + " = DEFAULT");
    }
    // HOLDLOCK keeps the key range locked until the transaction ends, so another session cannot
    // insert the same key between the match test and the insert.
    out.sql = "MERGE INTO " + q(schema) + "." + q(table) +
              " WITH (HOLDLOCK) AS [tgt] USING (VALUES " + values + ") AS [src] (" +
              column_list(columns) + ") ON " + on;
    // The text is empty for Skip, and also for an updating policy when all columns are keys and
    // nothing is reset; leaving the clause out avoids an UPDATE SET with no assignments.
    if (!set.empty()) out.sql += " WHEN MATCHED THEN UPDATE SET " + set;
    out.sql += " WHEN NOT MATCHED THEN INSERT (" + column_list(columns) + ") VALUES (" +
               column_list(columns, "[src].") + ");";
    return out;
}

}  // namespace velmo::db::sql::sqlserver
