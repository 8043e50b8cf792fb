#include "ui/content/editing/commit_preview.h"

#include "db/mongo/driver/mongo_driver.h"
#include "db/mongo/driver/shell_statements.h"
#include "db/sql/param_binding.h"
#include "db/sql/row_edit_statements.h"
#include "db/sql/sql_literal.h"
#include "db/sql/sqlserver_text.h"
#include "lib/i18n.h"

namespace velmo::ui::content::editing {

namespace {

// A reason on one line, so it stays inside a line comment.
std::string one_line(std::string reason) {
    for (char& c : reason)
        if (c == '\n' || c == '\r') c = ' ';
    return reason;
}

// The edit with its key values as their columns compare them, as the commit looks the row up,
// and a number typed into a BIT column as the number the commit stores.
db::driver::RowEdit compared_key(db::driver::SqlDialect dialect, db::driver::RowEdit edit,
                                 const PreviewColumnTypes& types) {
    const auto compare = [&](std::vector<db::driver::ColumnValue>& values, bool bits_only) {
        for (auto& value : values)
            for (const auto& [name, type] : types)
                if (name == value.column &&
                    (!bits_only || db::sql::is_mysql_bit_type(dialect, type)))
                    value.value = db::sql::compared_value(dialect, value.value, type);
    };
    if (auto* insert = std::get_if<db::driver::RowEdit::Insert>(&edit.value))
        compare(insert->values, true);
    if (auto* update = std::get_if<db::driver::RowEdit::Update>(&edit.value)) {
        compare(update->key, false);
        compare(update->changes, true);
    }
    if (auto* remove = std::get_if<db::driver::RowEdit::Delete>(&edit.value))
        compare(remove->key, false);
    return edit;
}

}  // namespace

std::vector<std::string> commit_preview_lines(const db::driver::Driver& driver,
                                              const std::string& schema, const std::string& table,
                                              const std::vector<db::driver::RowEdit>& edits,
                                              const db::driver::TableKeyInfo& key,
                                              const PreviewColumnTypes& types) {
    const db::driver::SqlDialect dialect = driver.dialect();
    // A collection's edits are shell commands, not SQL.
    if (dialect == db::driver::kDialectNone) {
        const auto* mongo = driver.extension<db::mongo::MongoDriver>();
        if (mongo == nullptr) return db::mongo::edit_statements(table, edits);
        auto commands = mongo->row_edit_commands(schema, table, edits);
        if (commands) return *commands;
        // What would run cannot be known: say so, and show what is staged only under that word.
        std::vector<std::string> lines{
            "// " + lib::i18n::t("table.commit.commands_unknown",
                                 {{"err", one_line(commands.error().display())}}),
            "// " + lib::i18n::t("table.commit.staged_values")};
        for (auto& line : db::mongo::edit_statements(table, edits))
            lines.push_back("// " + one_line(std::move(line)));
        return lines;
    }
    std::vector<std::string> lines;
    lines.reserve(edits.size());
    for (const auto& edit : edits) {
        // Refused as the commit refuses it, before anything runs.
        if (dialect == db::driver::kDialectSqlServer) {
            if (auto refused = db::sql::tsql_uncomparable_key_refusal(edit, types)) {
                lines.push_back("-- " + one_line(refused->display()));
                continue;
            }
        }
        const auto compared = compared_key(dialect, edit, types);
        auto statement = db::sql::row_edit_statement(dialect, schema, table, compared,
                                                     key.limit_to_one_row, key.row_id_column);
        if (!statement) {
            lines.push_back("-- " + one_line(statement.error().display()));
            continue;
        }
        // As the commit writes a spatial value: under its own SRID.
        if (dialect == db::driver::kDialectSqlServer)
            db::sql::tsql_keep_spatial_srids(*statement, compared, types);
        // As the commit writes a DuckDB text holding JSON: read as its nested values first.
        if (dialect == db::driver::kDialectDuckDb)
            *statement = db::sql::duckdb_edit_read_types(*statement, compared, types);
        lines.push_back(db::sql_params::inline_params(dialect, *statement) + ";");
    }
    return lines;
}

}  // namespace velmo::ui::content::editing
