#pragma once

// Statements that give no rows (a restore's INSERTs) sent in one pipeline with one sync after
// them, so the server runs them back to back instead of waiting a round trip for each. Outside a
// transaction the server runs such a pipeline as one implicit transaction: a failure undoes the
// statements before it and skips those after it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "db/driver/db_error.h"

struct pg_conn;

namespace velmo::db::postgres {

struct PipelinedWrites {
    // The statements that ran to their end and stand: all of them, or none when one failed.
    std::size_t ran = 0;
    std::uint64_t last_affected = 0;
    // The first failure and its statement's place; none at its place when the connection broke.
    std::optional<driver::DbError> failure;
    std::optional<std::size_t> failed_at;
};

// Whether `run_pipelined_writes` may run on the connection: idle (no transaction of the user's
// whose failure would differ) and not CockroachDB, whose implicit transactions differ.
bool takes_pipelined_writes(const pg_conn* connection);

PipelinedWrites run_pipelined_writes(pg_conn* connection,
                                     std::span<const std::string_view> statements);

}  // namespace velmo::db::postgres
