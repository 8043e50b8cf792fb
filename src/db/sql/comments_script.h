#pragma once

// The COMMENT ON statements of a DuckDB backup folder ("comments.sql"), run after its schema and
// data scripts on restore.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "db/driver/db_error.h"

namespace velmo::restore {

// Runs one statement; its result is not needed.
using StatementCallback =
    std::function<std::expected<void, db::driver::DbError>(const std::string&)>;

// Runs the statements of "comments.sql" in file order, reading the file as a stream. A folder
// without the file succeeds without running anything; the first failure stops the run, and the
// statements before it stay applied.
std::expected<void, db::driver::DbError> run_comments_script(
    const std::filesystem::path& folder, const StatementCallback& run_statement);

}  // namespace velmo::restore
