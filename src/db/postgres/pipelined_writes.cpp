#include "db/postgres/pipelined_writes.h"

#include <libpq-fe.h>

#include <string>

#include "db/postgres/errors.h"
#include "db/postgres/query.h"

namespace velmo::db::postgres {

bool takes_pipelined_writes(const pg_conn* connection) {
    return PQtransactionStatus(connection) == PQTRANS_IDLE &&
           PQpipelineStatus(connection) == PQ_PIPELINE_OFF &&
           PQparameterStatus(connection, "crdb_version") == nullptr;
}

namespace {

driver::DbError broken(pg_conn* connection) {
    return map_error(nullptr, connection);
}

// One query's answers read to their end: its first error, else its last result; neither when
// the connection broke.
struct Answer {
    OwnedResult error;
    OwnedResult last;
};

Answer read_answer(pg_conn* connection) {
    // Rows a statement gives anyway (RETURNING) come one by one and are dropped.
    PQsetSingleRowMode(connection);
    Answer answer;
    while (PGresult* next = PQgetResult(connection)) {
        if (PQresultStatus(next) == PGRES_FATAL_ERROR && !answer.error)
            answer.error.reset(next);
        else
            answer.last.reset(next);
    }
    return answer;
}

// Reads what is left up to the sync, dropping it: the answers of `queries` at most, each ending
// in a null; false when the connection broke first.
bool drain_to_sync(pg_conn* connection, std::size_t queries) {
    for (std::size_t idle = 0; idle <= queries;) {
        PGresult* next = PQgetResult(connection);
        if (next == nullptr) {
            if (PQstatus(connection) != CONNECTION_OK) return false;
            ++idle;
            continue;
        }
        const bool sync = PQresultStatus(next) == PGRES_PIPELINE_SYNC;
        PQclear(next);
        if (sync) return true;
        if (PQstatus(connection) != CONNECTION_OK) return false;
    }
    return false;
}

bool send(pg_conn* connection, const char* text) {
    return PQsendQueryParams(connection, text, 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
}

}  // namespace

PipelinedWrites run_pipelined_writes(pg_conn* connection,
                                     std::span<const std::string_view> statements) {
    PipelinedWrites outcome;
    if (PQenterPipelineMode(connection) != 1) {
        outcome.failure = broken(connection);
        return outcome;
    }
    // libpq reads the server's answers while a send would block, so a long pipeline cannot
    // stall on a server waiting for its answers to be read.
    std::string text;
    bool sent = true;
    for (const std::string_view statement : statements) {
        text.assign(statement);
        sent = send(connection, "BEGIN") && send(connection, text.c_str()) &&
               send(connection, "COMMIT");
        if (!sent) break;
    }
    if (!sent || PQpipelineSync(connection) != 1) {
        outcome.failure = broken(connection);
        PQexitPipelineMode(connection);
        return outcome;
    }
    std::size_t unread = 3 * statements.size();
    for (std::size_t i = 0; i < statements.size() && !outcome.failure; ++i) {
        std::uint64_t affected = 0;
        for (int part = 0; part < 3 && !outcome.failure; ++part) {
            --unread;
            Answer answer = read_answer(connection);
            if (answer.error) {
                outcome.failure = map_error(answer.error.get(), connection);
                outcome.placed = true;
            } else if (!answer.last || PQstatus(connection) != CONNECTION_OK) {
                outcome.failure = broken(connection);
            } else if (PQresultStatus(answer.last.get()) == PGRES_PIPELINE_ABORTED) {
                // Skipped for a failure that had no answer of its own.
                outcome.failure = map_error(answer.last.get(), connection);
            } else if (part == 1) {
                affected = affected_count(answer.last.get());
            } else if (part == 2 &&
                       std::string_view(PQcmdStatus(answer.last.get())) == "ROLLBACK") {
                outcome.failure =
                    driver::DbError::query("The statement's transaction was rolled back");
                outcome.placed = true;
            }
        }
        if (outcome.failure) break;
        ++outcome.ran;
        outcome.last_affected = affected;
    }
    if (outcome.failure && !outcome.placed) return outcome;
    if (!drain_to_sync(connection, unread)) {
        if (!outcome.failure) outcome.failure = broken(connection);
        outcome.placed = false;
        return outcome;
    }
    PQexitPipelineMode(connection);
    // A statement that failed left its transaction failed: rolled back, as alone it would be.
    if (PQtransactionStatus(connection) != PQTRANS_IDLE &&
        !run_simple(connection, "ROLLBACK").has_value())
        outcome.left_open = true;
    return outcome;
}

}  // namespace velmo::db::postgres
