#pragma once

// Staged grid edits written in one transaction. Each update or delete must touch exactly the row
// shown: its key is counted first and the statement's own row count is checked, so a vanished
// row, a duplicate, or a row that appeared meanwhile fails the change and rolls everything back.

#include <cstdint>
#include <optional>
#include <string>

#include "db/driver/row_edit.h"

namespace velmo::db::postgres {

using driver::row_count_error;

}  // namespace velmo::db::postgres
