/*
 * Condenses a client library error and the server's reply into a ClientError, then picks the
 * user's text by error domain and code. client_error has to run first, because error_message
 * relies on the code name and the single-write flag it takes from the reply. query_failed and
 * command_error wrap that text in a DbError.
 */
#include "db/mongo/error_message.h"

#include <mongoc/mongoc.h>

#include <string_view>

namespace velmo::db::mongo {

namespace {

constexpr std::string_view kSignInFailed =
    "Authentication failed: incorrect username, password, or auth source";
constexpr std::uint32_t kAuthenticationFailedCode = 18;

// Cuts at the first newline and drops a carriage return before it, so "refused\r\ndetails" becomes
// "refused". Text without a newline is returned whole.
std::string first_line(std::string_view message) {
    const auto end = message.find('\n');
    if (end == std::string_view::npos) return std::string(message);
    auto line = message.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return std::string(line);
}

}  // namespace

ClientError client_error(const bson_error_t& error, const bson_t* reply) {
    ClientError result{error, {}, false};
    // An empty BSON document takes 5 bytes: a 4-byte length and the closing zero. Anything that
    // short has no fields to look up.
    if (!reply || reply->len <= 5) return result;
    bson_iter_t iter;
    if (bson_iter_init_find(&iter, reply, "codeName") && BSON_ITER_HOLDS_UTF8(&iter)) {
        result.code_name = bson_iter_utf8(&iter, nullptr);
    }
    bson_iter_t writes;
    if (bson_iter_init_find(&writes, reply, "writeErrors") && BSON_ITER_HOLDS_ARRAY(&writes)) {
        bson_iter_t element;
        if (bson_iter_recurse(&writes, &element)) {
            int count = 0;
            while (bson_iter_next(&element)) ++count;
            // True for exactly one entry; an empty array or several errors leave the ordinary
            // server wording in force.
            result.single_write_error = count == 1;
        }
    }
    return result;
}

std::string error_message(const ClientError& error) {
    const auto& e = error.error;
    if (e.domain == MONGOC_ERROR_CLIENT && e.code == MONGOC_ERROR_CLIENT_AUTHENTICATE) {
        return std::string(kSignInFailed);
    }
    if (e.domain == MONGOC_ERROR_SERVER_SELECTION) {
        return "Cannot connect to server: " + first_line(e.message);
    }
    // A lone write error skips this branch and keeps the server's message without a suffix.
    // Otherwise "not authorized" with code name "Unauthorized" becomes "not authorized
    // (Unauthorized)".
    if (e.domain == MONGOC_ERROR_SERVER && !error.single_write_error) {
        if (e.code == kAuthenticationFailedCode) return std::string(kSignInFailed);
        if (error.code_name.empty()) return e.message;
        return std::string(e.message) + " (" + error.code_name + ")";
    }
    // A write error on one document, a write-concern error and everything else: the library's
    // own text.
    return e.message;
}

// With no reply there is no code name, so a server error shows its message alone.
std::string error_message(const bson_error_t& error) {
    return error_message(client_error(error));
}

driver::DbError query_failed(const ClientError& error) {
    return driver::DbError::query(error_message(error));
}

driver::DbError command_error(const ClientError& error) {
    // The domain is tested along with the code, because a number has its server meaning only
    // within the server domain.
    if (error.error.domain == MONGOC_ERROR_SERVER && error.error.code == kInterruptedCode) {
        return driver::DbError::cancelled();
    }
    return query_failed(error);
}

}  // namespace velmo::db::mongo
