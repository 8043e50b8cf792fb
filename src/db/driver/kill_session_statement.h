#pragma once

#include <cstdint>
#include <expected>

#include "db/driver/db_error.h"
#include "db/driver/sql_dialect.h"
#include "db/driver/sql_with_params.h"

namespace velmo::db::driver {

// The statement that cancels (or, with terminate, ends) another session of the dialect, built
// and not run; engines that cannot do it answer the unsupported-operation error naming the gap.
std::expected<SqlWithParams, DbError> kill_session_statement(SqlDialect dialect,
                                                             std::uint64_t session_id,
                                                             bool terminate);

}  // namespace velmo::db::driver
