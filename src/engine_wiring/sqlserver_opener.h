#pragma once

// The connection manager's SQL Server slot: its settings turned into the driver's and the driver
// opened with them.

#include "storage/engine_openers.h"

namespace velmo::engine_wiring {

storage::DbResult<storage::DriverHandle> open_sql_server(
    const storage::SqlServerConnectSettings& settings);

}  // namespace velmo::engine_wiring
