/*
 * Sends an empty query over libpq's non-blocking calls and follows it to the end of its answer.
 * check_valid computes one deadline at the start, and both its sending and its receiving loop wait
 * through wait_for against it. The connection's blocking mode is changed for the duration and put
 * back on each way out after that change.
 */
#include "db/postgres/validity_check.h"

#include <libpq-fe.h>
#include <poll.h>

namespace velmo::db::postgres {

namespace {

// libpq ends its messages with a line break, which is trimmed so the text can stand inside a
// sentence. An empty message gets a fixed text, so the error is not blank.
std::string client_error(PGconn* connection) {
    std::string text = PQerrorMessage(connection);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text.empty() ? "connection to the server was lost" : text;
}

// Waits until the socket is ready for `events` or the deadline passes; false when it passed.
bool wait_for(PGconn* connection, short events, std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    // Worked out anew on each call, so several waits share one limit. Less than a full millisecond
    // left rounds down to zero and counts as passed.
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd ready{PQsocket(connection), events, 0};
    // A hang-up or socket error also makes poll return a positive count; the libpq call that
    // follows is then what reports it.
    return ::poll(&ready, 1, static_cast<int>(left)) > 0;
}

}  // namespace

std::expected<void, std::string> check_valid(PGconn* connection, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto ran_out = [&] {
        return std::unexpected("the server did not answer within " +
                               std::to_string(limit.count() / 1000) + " seconds");
    };
    if (PQstatus(connection) != CONNECTION_OK) return std::unexpected(client_error(connection));
    const int was_nonblocking = PQisnonblocking(connection);
    // In blocking mode, sending or flushing could wait on a full socket without regard to the
    // deadline.
    PQsetnonblocking(connection, 1);
    const auto restore = [&] { PQsetnonblocking(connection, was_nonblocking); };
    // An empty query runs nothing, yet the server must answer it, with PGRES_EMPTY_QUERY.
    if (PQsendQuery(connection, "") == 0) {
        restore();
        return std::unexpected(client_error(connection));
    }
    // The query goes out in full before its answer is awaited.
    while (true) {
        const int flushed = PQflush(connection);
        if (flushed == 0) break;
        if (flushed < 0) {
            restore();
            return std::unexpected(client_error(connection));
        }
        // Input is watched as well as output: a server that is itself stuck sending may not read
        // until its data has been taken in, so the loop consumes it and flushes again.
        if (!wait_for(connection, POLLOUT | POLLIN, deadline)) {
            restore();
            return ran_out();
        }
        if (PQconsumeInput(connection) == 0) {
            restore();
            return std::unexpected(client_error(connection));
        }
    }
    bool answered = false;
    while (true) {
        // PQgetResult would block while libpq is busy, so it is called when a result or the end is
        // already at hand.
        while (PQisBusy(connection) == 0) {
            PGresult* result = PQgetResult(connection);
            // A null result ends the exchange and leaves the connection ready for the next query.
            // Success is reported here, not at the empty-query result, for that reason.
            if (result == nullptr) {
                restore();
                if (answered) return {};
                return std::unexpected(client_error(connection));
            }
            answered = PQresultStatus(result) == PGRES_EMPTY_QUERY;
            PQclear(result);
            if (!answered) {
                // Read the exchange to its end, then say what the server said.
                while ((result = PQgetResult(connection)) != nullptr) PQclear(result);
                restore();
                return std::unexpected(client_error(connection));
            }
        }
        if (!wait_for(connection, POLLIN, deadline)) {
            restore();
            return ran_out();
        }
        if (PQconsumeInput(connection) == 0) {
            restore();
            return std::unexpected(client_error(connection));
        }
    }
}

}  // namespace velmo::db::postgres
