#pragma once

// What "Preview SQL…" shows before a commit: one line per row edit, the statement the edit runs
// with its values written in as literals, its key values as their columns compare them (so the
// line finds the row as the commit does); a statement that cannot be built shows as an SQL
// comment holding the reason, so the rest can still be read. A MongoDB collection's edits show
// as the shell commands the commit runs, values in the types they are written as; where those
// cannot be worked out (a refused value, a document gone, the server away) a comment says why,
// followed by the staged changes, commented out.

#include <string>
#include <utility>
#include <vector>

#include "db/driver/driver.h"
#include "db/driver/row_edit.h"

namespace velmo::ui::content::editing {

// (column, engine type) of the table's columns; a column not listed is written as it stands.
using PreviewColumnTypes = std::vector<std::pair<std::string, std::string>>;

std::vector<std::string> commit_preview_lines(const db::driver::Driver& driver,
                                              const std::string& schema, const std::string& table,
                                              const std::vector<db::driver::RowEdit>& edits,
                                              const db::driver::TableKeyInfo& key,
                                              const PreviewColumnTypes& types);

}  // namespace velmo::ui::content::editing
