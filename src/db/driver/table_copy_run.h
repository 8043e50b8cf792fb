#pragma once

// Runs the statements a driver's copy_table_statements built: the CREATE first, then the row
// copy. A copy that fails after its table was created drops that table again, so a failure never
// leaves an empty or half-filled copy behind.

#include <string>
#include <vector>

#include "db/driver/driver.h"

namespace velmo::db::driver {

DbResult<void> run_table_copy(const Driver& driver, const std::string& schema,
                              const std::string& new_table,
                              const std::vector<SqlWithParams>& statements);

}  // namespace velmo::db::driver
