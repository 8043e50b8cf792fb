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

// Reads what is left up to the sync, dropping it; false when the connection broke first.
bool drain_to_sync(pg_conn* connection) {
    for (int idle = 0; idle < 2;) {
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
        if (PQsendQueryParams(connection, text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) !=
            1) {
            sent = false;
            break;
        }
    }
    if (!sent || PQpipelineSync(connection) != 1) {
        outcome.failure = broken(connection);
        PQexitPipelineMode(connection);
        return outcome;
    }
    for (std::size_t i = 0; i < statements.size(); ++i) {
        // Rows a statement gives anyway (RETURNING) come one by one and are dropped.
        PQsetSingleRowMode(connection);
        OwnedResult last;
        while (PGresult* next = PQgetResult(connection)) {
            const ExecStatusType status = PQresultStatus(next);
            if (status == PGRES_FATAL_ERROR && !outcome.failure) {
                outcome.failure = map_error(next, connection);
                outcome.failed_at = i;
            }
            last.reset(next);
        }
        if (PQstatus(connection) != CONNECTION_OK) {
            if (!outcome.failure) outcome.failure = broken(connection);
            outcome.failed_at.reset();
            return outcome;
        }
        if (!last) {
            outcome.failure = broken(connection);
            outcome.failed_at.reset();
            return outcome;
        }
        if (PQresultStatus(last.get()) == PGRES_PIPELINE_ABORTED && !outcome.failure) {
            // Skipped for a failure this pipeline does not name: none of it stands.
            outcome.failure = map_error(last.get(), connection);
        }
        if (!outcome.failure) outcome.last_affected = affected_count(last.get());
    }
    if (!drain_to_sync(connection)) {
        if (!outcome.failure) outcome.failure = broken(connection);
        outcome.failed_at.reset();
        return outcome;
    }
    PQexitPipelineMode(connection);
    if (!outcome.failure) outcome.ran = statements.size();
    return outcome;
}

}  // namespace velmo::db::postgres
