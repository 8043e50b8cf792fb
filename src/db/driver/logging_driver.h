#pragma once

// The statement-logging wrapper every SQL and MongoDB driver is handed out in: it records the
// statement text an operation is about to run in the connection's log, then forwards the call
// unchanged and returns the wrapped driver's answer as it is.

#include <memory>

#include "db/driver/driver.h"
#include "db/driver/statement_log.h"

namespace velmo::db::driver {

std::shared_ptr<Driver> make_logging_driver(std::shared_ptr<Driver> inner,
                                            std::shared_ptr<StatementLog> log);

// The session wrapper: every statement the user runs is recorded with the source `user`.
std::unique_ptr<QuerySession> make_logging_session(std::unique_ptr<QuerySession> inner,
                                                   std::shared_ptr<StatementLog> log);

}  // namespace velmo::db::driver
