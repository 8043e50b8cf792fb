#pragma once

// An engine's client library reads a statement's text up to its first NUL byte and would run the
// part before it as the whole statement.

#include <optional>
#include <string_view>

#include "db/driver/db_error.h"

namespace velmo::db::driver {

// The refusal of a statement text holding a NUL byte, or none.
std::optional<DbError> nul_in_statement(std::string_view sql);

}  // namespace velmo::db::driver
