#pragma once

// The describe_table answer: a table's columns, keys, indexes and size figures as one JSON object.

#include <string>

#include "db/driver/driver.h"
#include "mcp/tools/tool_error.h"

namespace velmo::mcp::capability {

// The description of `table` in `database`; a table the database does not know is a DB_ERROR.
// Size figures the database cannot give leave "table_info" out and say why under "warnings".
ToolOutcome describe_table(const db::driver::Driver& driver, const std::string& database,
                           const std::string& table);

}  // namespace velmo::mcp::capability
