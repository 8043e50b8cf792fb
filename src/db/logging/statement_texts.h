#pragma once

// The texts the statement log shows for operations that do not hand a single built statement to
// the engine: the batched-import summary, row edits and the dictionary reload. None where the
// builder refuses the dialect or the arguments.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/row_edit.h"
#include "db/driver/sql_dialect.h"
#include "db/driver/sql_with_params.h"

namespace velmo::db::logging {

// The statement with its bound values written in.
std::string inlined_text(driver::SqlDialect dialect, const driver::SqlWithParams& statement);

// "-- batched import", a line break, then INSERT INTO schema.table (columns) VALUES and an
// ellipsis: one entry for the whole import, never the rows.
std::string import_summary_text(driver::SqlDialect dialect, std::string_view schema,
                                std::string_view table, const std::vector<std::string>& columns);

// The edit as the engine runs it, values written in.
std::optional<std::string> row_edit_text(driver::SqlDialect dialect, std::string_view schema,
                                         std::string_view table, const driver::RowEdit& edit,
                                         const driver::TableKeyInfo& key);

}  // namespace velmo::db::logging
