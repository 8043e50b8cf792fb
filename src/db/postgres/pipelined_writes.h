#pragma once

// Statements that give no rows (a restore's INSERTs) sent in one pipeline with one sync after
// them, so the server runs them back to back instead of waiting a round trip for each. Each goes
// in a transaction of its own (BEGIN, the statement, COMMIT), so it commits as it would alone:
// its own transaction time, a check deferred to its commit failing it there. The first failure
// makes the server skip everything after it up to the sync, so nothing after it runs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "db/driver/db_error.h"

struct pg_conn;

namespace velmo::db::postgres {

struct PipelinedWrites {
    // The statements committed, in order, before the failure or all of them.
    std::size_t ran = 0;
    std::uint64_t last_affected = 0;
    // Statement `ran`'s failure, or (`placed` false) a broken connection, where statements after
    // those counted may have run unanswered.
    std::optional<driver::DbError> failure;
    bool placed = false;
    // A failed statement's transaction could not be rolled back: the connection must close.
    bool left_open = false;
};

// Whether `run_pipelined_writes` may run on the connection: idle (the script's own transaction
// stays as the script has it) and not CockroachDB, whose transactions differ.
bool takes_pipelined_writes(const pg_conn* connection);

PipelinedWrites run_pipelined_writes(pg_conn* connection,
                                     std::span<const std::string_view> statements);

}  // namespace velmo::db::postgres
