#pragma once

// What "Preview SQL…" shows before a commit: one line per row edit, the statement the edit runs
// with its values written in as literals; a statement that cannot be built shows as an SQL
// comment holding the reason, so the rest can still be read. A MongoDB collection's edits show
// as the shell commands the commit runs, values in the types they are written as (the staged
// values as they stand where the commit would refuse them).

#include <string>
#include <vector>

#include "db/driver/driver.h"
#include "db/driver/row_edit.h"

namespace velmo::ui::content::editing {

std::vector<std::string> commit_preview_lines(const db::driver::Driver& driver,
                                              const std::string& schema, const std::string& table,
                                              const std::vector<db::driver::RowEdit>& edits,
                                              const db::driver::TableKeyInfo& key);

}  // namespace velmo::ui::content::editing
