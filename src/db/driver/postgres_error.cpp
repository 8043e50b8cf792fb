/*
 * Turns a failed libpq call into a DbError. postgres_error_of prefers the server's structured
 * report from the result; without one it falls back to the message texts of the result and the
 * connection. Either pointer may be null, and the fallback always ends with a non-empty client
 * message.
 */
#include <libpq-fe.h>

#include "db/driver/db_error.h"

namespace velmo::db::driver {

namespace {

// An absent field stays distinct from an empty one. The text is copied because libpq frees it
// together with the result.
std::optional<std::string> result_field(const PGresult* result, int field) {
    const char* text = PQresultErrorField(result, field);
    if (text == nullptr) return std::nullopt;
    return std::string(text);
}

// libpq ends its messages with a line feed; the display adds its own line breaks.
std::string trimmed_message(const char* text) {
    std::string out = text != nullptr ? text : "";
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) {
        out.pop_back();
    }
    return out;
}

}  // namespace

PostgresError DbError::postgres_error_of(const pg_result* result, const pg_conn* connection) {
    PostgresError error;
    if (result != nullptr) {
        std::optional<std::string> sqlstate = result_field(result, PG_DIAG_SQLSTATE);
        std::optional<std::string> primary = result_field(result, PG_DIAG_MESSAGE_PRIMARY);
        // Only a report with both SQLSTATE and primary message counts as the server's; detail,
        // hint and position are optional extras.
        if (sqlstate && primary) {
            error.report = PostgresError::ServerReport{std::move(*sqlstate), std::move(*primary),
                                                       result_field(result, PG_DIAG_MESSAGE_DETAIL),
                                                       result_field(result, PG_DIAG_MESSAGE_HINT)};
            if (auto position = result_field(result, PG_DIAG_STATEMENT_POSITION)) {
                std::size_t value = 0;
                // Reads the leading digits: "17" gives 1, then 1 * 10 + 7 = 17. Statement
                // positions count from 1, so a value of 0 means none was read and the field stays
                // unset.
                for (const char c : *position) {
                    if (c < '0' || c > '9') break;
                    value = value * 10 + static_cast<std::size_t>(c - '0');
                }
                if (value > 0) error.report->position = value;
            }
            return error;
        }
        error.client_message = trimmed_message(PQresultErrorMessage(result));
    }
    if (connection != nullptr) {
        std::string connection_message = trimmed_message(PQerrorMessage(connection));
        if (error.client_message.empty()) {
            error.client_message = std::move(connection_message);
        } else if (!connection_message.empty()) {
            // The result's own message stays the main one, and the connection's is added as a
            // further source.
            error.sources.push_back(std::move(connection_message));
        }
    }
    if (error.client_message.empty()) error.client_message = "unknown PostgreSQL client error";
    return error;
}

DbError DbError::from_postgres(const pg_result* result, const pg_conn* connection) {
    return from_postgres(postgres_error_of(result, connection));
}

}  // namespace velmo::db::driver
