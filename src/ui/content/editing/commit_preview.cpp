#include "ui/content/editing/commit_preview.h"

#include "db/mongo/driver/mongo_driver.h"
#include "db/mongo/driver/shell_statements.h"
#include "db/sql/param_binding.h"
#include "db/sql/row_edit_statements.h"

namespace velmo::ui::content::editing {

std::vector<std::string> commit_preview_lines(const db::driver::Driver& driver,
                                              const std::string& schema, const std::string& table,
                                              const std::vector<db::driver::RowEdit>& edits,
                                              const db::driver::TableKeyInfo& key) {
    const db::driver::SqlDialect dialect = driver.dialect();
    // A collection's edits are shell commands, not SQL.
    if (dialect == db::driver::kDialectNone) {
        if (const auto* mongo = driver.extension<db::mongo::MongoDriver>())
            if (auto commands = mongo->row_edit_commands(schema, table, edits)) return *commands;
        return db::mongo::edit_statements(table, edits);
    }
    std::vector<std::string> lines;
    lines.reserve(edits.size());
    for (const auto& edit : edits) {
        const auto statement = db::sql::row_edit_statement(dialect, schema, table, edit,
                                                           key.limit_to_one_row, key.row_id_column);
        if (!statement) {
            std::string reason = statement.error().display();
            // A line break in the reason would end the comment.
            for (char& c : reason)
                if (c == '\n' || c == '\r') c = ' ';
            lines.push_back("-- " + reason);
            continue;
        }
        lines.push_back(db::sql_params::inline_params(dialect, *statement) + ";");
    }
    return lines;
}

}  // namespace velmo::ui::content::editing
