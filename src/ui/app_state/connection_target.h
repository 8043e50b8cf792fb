#pragma once

// The one-line description of where a stored connection points, shown by the stand-in views and
// their switcher card: "user@host:port · database", or the file name for SQLite and DuckDB.

#include <string>

#include "storage/connection_record.h"

namespace velmo::ui::app_state {

std::string connection_target_label(const storage::StoredConnectionConfig& record);

}  // namespace velmo::ui::app_state
