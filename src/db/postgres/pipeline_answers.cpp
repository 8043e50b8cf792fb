/*
 * Queues queries and collects their results in the order sent, relying on libpq's pipeline rule
 * that a null ends each query's results.
 */
#include "db/postgres/pipeline_answers.h"

#include <libpq-fe.h>

namespace velmo::db::postgres {

bool send(PGconn* connection, const std::string& text, int result_format) {
    return PQsendQueryParams(connection, text.c_str(), 0, nullptr, nullptr, nullptr, nullptr,
                             result_format) == 1;
}

bool receive(PGconn* connection, std::size_t first, std::size_t end, Answers& answers) {
    for (std::size_t i = first; i < end && i < answers.results.size(); ++i) {
        OwnedResult last;
        for (;;) {
            PGresult* next = PQgetResult(connection);
            if (!next) break;
            const bool sync = PQresultStatus(next) == PGRES_PIPELINE_SYNC;
            last.reset(next);
            // A sync here means fewer answers came than expected; count then covers only the
            // answers stored before it.
            if (sync) return false;
        }
        answers.results[i] = std::move(last);
        answers.count = i + 1;
        if (PQstatus(connection) != CONNECTION_OK) return false;
    }
    // Reads on to the sync, so that no result is left over for the next reader.
    while (PGresult* next = PQgetResult(connection)) {
        const bool sync = PQresultStatus(next) == PGRES_PIPELINE_SYNC;
        PQclear(next);
        if (sync) return true;
        if (PQstatus(connection) != CONNECTION_OK) return false;
    }
    return false;
}

bool failed(const OwnedResult& result) {
    // A missing result counts as a fatal error, so an unanswered query is reported as failed.
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    return status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
}

}  // namespace velmo::db::postgres
