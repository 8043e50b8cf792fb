#pragma once

// A MySQL-family table's CREATE TABLE as a script writes it: read in a UTC session, so a TIMESTAMP
// DEFAULT means the same instant under the script's own TIME_ZONE='+00:00' line.

#include <string>

#include "db/driver/driver.h"

namespace velmo::transfer {

// On a session of its own.
db::driver::DbResult<std::string> utc_create_table(const db::driver::Driver& driver,
                                                   const std::string& database,
                                                   const std::string& table);
// On `session`, which is left in UTC.
db::driver::DbResult<std::string> utc_create_table(db::driver::QuerySession& session,
                                                   const std::string& database,
                                                   const std::string& table);

}  // namespace velmo::transfer
