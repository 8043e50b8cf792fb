#pragma once

// Points a stored connection record at a test server.

#include <cstdint>

#include "servers/test_servers.h"
#include "storage/connection_record.h"

namespace velmo::test_servers {

inline void point_at(storage::StoredConnectionConfig& record, const PostgresServer& pg) {
    record.host = pg.host;
    record.port = static_cast<std::uint16_t>(pg.port);
    record.user = pg.user;
    record.database = pg.database;
}

}  // namespace velmo::test_servers
