/*
 * Turns what libpq knows about a failure into the driver's error values and texts. Where there is
 * a result, its server report fields are preferred and client messages are the fallback; a failed
 * sign-in has no result, so its report is parsed out of the message text instead. A second group
 * of functions checks client_encoding and words the refusals and notices for a session that has
 * moved away from UTF-8. Nothing is kept between calls, and libpq's strings are copied out, so an
 * error outlives the result or connection it was read from.
 */
#include "db/postgres/errors.h"

#include <fmt/format.h>
#include <libpq-fe.h>

#include <cctype>

namespace velmo::db::postgres {

namespace {

// libpq ends its messages with a newline, which would show up in displayed text. Only the tail is
// cut, so "a\nb \n" becomes "a\nb" and the breaks inside a multi-line message stay.
std::string trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.remove_suffix(1);
    return std::string(text);
}

// Five characters, each a digit or a capital: "28P01" passes, "28p01" and "2801" do not. The casts
// to unsigned char matter because the <cctype> functions are undefined for negative char values,
// which UTF-8 bytes can be.
bool is_sqlstate(std::string_view code) {
    if (code.size() != 5) return false;
    for (char c : code) {
        if (!std::isdigit(static_cast<unsigned char>(c)) &&
            !std::isupper(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// libpq answers null for a field the report lacks and otherwise a pointer into the result, valid
// only until that is cleared, hence the copy.
std::optional<std::string> result_field(const PGresult* result, int field) {
    const char* text = PQresultErrorField(result, field);
    if (text == nullptr) return std::nullopt;
    return std::string(text);
}

}  // namespace

driver::PostgresError error_of(const pg_result* result, const pg_conn* connection) {
    driver::PostgresError error;
    if (result != nullptr) {
        std::optional<std::string> sqlstate = result_field(result, PG_DIAG_SQLSTATE);
        std::optional<std::string> primary = result_field(result, PG_DIAG_MESSAGE_PRIMARY);
        // Errors libpq raises itself usually carry no SQLSTATE, so a result without both fields is
        // not taken as a server report and falls through to the plain messages below.
        if (sqlstate && primary) {
            error.report =
                driver::PostgresError::ServerReport{std::move(*sqlstate), std::move(*primary),
                                                    result_field(result, PG_DIAG_MESSAGE_DETAIL),
                                                    result_field(result, PG_DIAG_MESSAGE_HINT)};
            // The position arrives as decimal text and counts characters from 1. "42" builds up as
            // 4, then 4 * 10 + 2 = 42; text that starts with no digit leaves 0, which counts as no
            // position.
            if (auto position = result_field(result, PG_DIAG_STATEMENT_POSITION)) {
                std::size_t value = 0;
                for (const char c : *position) {
                    if (c < '0' || c > '9') break;
                    value = value * 10 + static_cast<std::size_t>(c - '0');
                }
                if (value > 0) error.report->position = value;
            }
            error.report->column = result_field(result, PG_DIAG_COLUMN_NAME);
            return error;
        }
        error.client_message =
            trimmed(PQresultErrorMessage(result) ? PQresultErrorMessage(result) : "");
    }
    // Reached only without a server report. The result's text stays the main message and the
    // connection's is added as a source; with a null result or a blank text, the connection's
    // message takes the lead.
    if (connection != nullptr) {
        std::string connection_message =
            trimmed(PQerrorMessage(connection) ? PQerrorMessage(connection) : "");
        if (error.client_message.empty()) {
            error.client_message = std::move(connection_message);
        } else if (!connection_message.empty()) {
            error.sources.push_back(std::move(connection_message));
        }
    }
    if (error.client_message.empty()) error.client_message = "unknown PostgreSQL client error";
    return error;
}

driver::DbError map_error(const pg_result* result, const pg_conn* connection) {
    return driver::DbError::from_postgres(error_of(result, connection));
}

std::string error_text(const driver::PostgresError& error) {
    return error.text();
}

driver::PostgresError connection_error_from_message(std::string_view message) {
    driver::PostgresError error;
    const std::string whole = trimmed(message);
    // The whole text is kept even when a report is found below, so the lead with the server's
    // address is not lost.
    error.client_message = whole;
    // The server's part reads "<severity>:  <SQLSTATE>: <message>", possibly after libpq's
    // "connection to server at ... failed: ".
    for (std::string_view severity : {"FATAL:  ", "ERROR:  "}) {
        const auto at = whole.find(severity);
        if (at == std::string::npos) continue;
        std::string_view rest = std::string_view(whole).substr(at + severity.size());
        // Seven characters are the code plus ": ", so the length test also keeps substr(7) below
        // from starting past the end. For "FATAL:  28P01: no entry", rest is "28P01: no entry" and
        // the message becomes "no entry".
        if (rest.size() < 7 || !is_sqlstate(rest.substr(0, 5)) || rest.substr(5, 2) != ": ")
            continue;
        driver::PostgresError::ServerReport report;
        report.sqlstate = std::string(rest.substr(0, 5));
        std::string_view text = rest.substr(7);
        // Verbose messages may go on with further lines such as LOCATION; only the first is the
        // message. With no newline, find gives npos and substr takes everything.
        const auto line_end = text.find('\n');
        report.message = trimmed(text.substr(0, line_end));
        error.report = std::move(report);
        break;
    }
    return error;
}

driver::DbError connection_error(const pg_conn* connection) {
    const char* message = connection != nullptr ? PQerrorMessage(connection) : nullptr;
    driver::PostgresError error =
        connection_error_from_message(message != nullptr ? message : "connection failed");
    if (error.client_message.empty()) error.client_message = "connection failed";
    // libpq reports this when the server asked for a password and none was available, which
    // differs from a password that was rejected. The null test has to come first.
    error.password_needed = connection != nullptr && PQconnectionNeedsPassword(connection) != 0;
    // A rejected sign-in must stay the Postgres kind so that 28P01 asks for the password again.
    return driver::DbError::postgres(std::move(error));
}

driver::DbError client_error(std::string_view message) {
    driver::PostgresError error;
    error.client_message = trimmed(message);
    if (error.client_message.empty()) error.client_message = "unknown PostgreSQL client error";
    return driver::DbError::postgres(std::move(error));
}

driver::DbError nul_parameter_refused() {
    driver::PostgresError error;
    // Filled in as a server report, not a client message, so sqlstate_of yields 22021 just as for
    // a refusal the server sent.
    error.report = driver::PostgresError::ServerReport{
        "22021", "invalid byte sequence for encoding \"UTF8\": 0x00", std::nullopt, std::nullopt};
    return driver::DbError::postgres(std::move(error));
}

std::optional<driver::DbError> nul_in_statement(std::string_view sql) {
    if (sql.find('\0') == std::string_view::npos) return std::nullopt;
    return nul_parameter_refused();
}

std::optional<std::string> moved_encoding(const pg_conn* connection) {
    const char* encoding = PQparameterStatus(connection, "client_encoding");
    // libpq returns null for a parameter the server has not reported, which is taken as not moved.
    if (encoding == nullptr || std::string_view(encoding) == "UTF8") return std::nullopt;
    // SQL_ASCII converts nothing: where the database holds UTF-8 or bytes unchecked (which makes
    // the connection's own encoding SQL_ASCII), texts pass as they are.
    const char* server = PQparameterStatus(connection, "server_encoding");
    // With client SQL_ASCII, a UTF8 or SQL_ASCII server counts as unmoved, while a LATIN1 server
    // makes this return "SQL_ASCII", since its bytes would arrive unconverted.
    if (std::string_view(encoding) == "SQL_ASCII" && server != nullptr &&
        (std::string_view(server) == "UTF8" || std::string_view(server) == "SQL_ASCII"))
        return std::nullopt;
    return std::string(encoding);
}

driver::DbError encoding_refusal(std::string_view encoding, EncodingAftermath aftermath) {
    std::string_view after = "the work stopped there, with nothing more sent in that encoding";
    if (aftermath == EncodingAftermath::RowsRefused)
        after = "the rows it read came in that encoding, so none are returned";
    else if (aftermath == EncodingAftermath::SessionClosed)
        after = "client_encoding could not be set back, so the session was closed";
    return client_error(fmt::format(
        "client_encoding was set to {} (by the statement, a trigger or a function), but every "
        "text is sent and read as UTF-8: {}",
        encoding, after));
}

std::string encoding_put_back_notice(std::string_view encoding, bool connection_closed) {
    return fmt::format(
        "client_encoding was set to {} (by the statement, a trigger or a function), but every "
        "text is sent and read as UTF-8: the statement ran and its work stands, its rows are not "
        "shown, and {}",
        encoding,
        connection_closed ? "the connection that read them was closed"
                          : "the session's client_encoding is UTF8 again");
}

std::optional<driver::DbError> encoding_moved(const pg_conn* connection) {
    if (auto encoding = moved_encoding(connection)) return encoding_refusal(*encoding);
    return std::nullopt;
}

bool holds_nul(const std::optional<std::string>& text) {
    return text && text->find('\0') != std::string::npos;
}

// A change wrapper is unwrapped by recursion until another kind is met. A Postgres error with only
// a client message has no code and gives none.
std::optional<std::string> sqlstate_of(const driver::DbError& error) {
    if (const auto* change = error.as<driver::DbError::Change>())
        return sqlstate_of(*change->error);
    if (const auto* pg = error.as<driver::DbError::Postgres>()) {
        if (pg->error.report) return pg->error.report->sqlstate;
    }
    return std::nullopt;
}

std::string notice_text(const pg_result* notice) {
    auto field = [&](int code) -> std::optional<std::string> {
        const char* text = PQresultErrorField(notice, code);
        if (text == nullptr) return std::nullopt;
        return std::string(text);
    };
    std::string out = field(PG_DIAG_SEVERITY).value_or("NOTICE");
    out += ": ";
    // The argument of value_or is evaluated even when the primary message exists; that is fine
    // because PQresultErrorMessage returns an empty string, not null, when it has nothing.
    out += field(PG_DIAG_MESSAGE_PRIMARY).value_or(trimmed(PQresultErrorMessage(notice)));
    if (auto detail = field(PG_DIAG_MESSAGE_DETAIL)) out += "\nDETAIL: " + *detail;
    if (auto hint = field(PG_DIAG_MESSAGE_HINT)) out += "\nHINT: " + *hint;
    return out;
}

}  // namespace velmo::db::postgres
