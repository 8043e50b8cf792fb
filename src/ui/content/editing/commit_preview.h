#pragma once

// What "Preview SQL…" shows before a commit: one line per row edit, the statement the edit runs
// with its values written in as literals; a statement that cannot be built shows as an SQL
// comment holding the reason, so the rest can still be read. A MongoDB collection's edits show
// as the shell commands they stand for.

#include <string>
#include <vector>

#include "db/driver/row_edit.h"
#include "db/driver/sql_dialect.h"

namespace velmo::ui::content::editing {

std::vector<std::string> commit_preview_lines(db::driver::SqlDialect dialect,
                                              const std::string& schema, const std::string& table,
                                              const std::vector<db::driver::RowEdit>& edits,
                                              const db::driver::TableKeyInfo& key);

}  // namespace velmo::ui::content::editing
