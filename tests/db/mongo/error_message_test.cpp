/*
 * Builds driver errors by hand, without a server, and checks the text a user would read. A
 * bson_error_t, with the server's reply where there is one, becomes a ClientError, which
 * error_message, query_failed or command_error then turns into words. The wording depends on the
 * error's domain and code, on the server's code name, and on which of these functions is called.
 */
#include "db/mongo/error_message.h"

#include <gtest/gtest.h>
#include <mongoc/mongoc.h>

#include <cstring>

namespace velmo::db::mongo {
namespace {

// The struct starts zeroed and the copy stops one byte short of the buffer, so the message stays
// terminated even if it is cut.
bson_error_t library_error(std::uint32_t domain, std::uint32_t code, const char* message) {
    bson_error_t error{};
    error.domain = domain;
    error.code = code;
    std::strncpy(error.message, message, sizeof error.message - 1);
    return error;
}

struct Case {
    std::uint32_t domain;
    std::uint32_t code;
    const char* message;
    const char* code_name;
    const char* expected;
};

TEST(MongoErrorMessage, TextByKindOfError) {
    // Failed logins share one fixed text, whether the client library or the server (code 18)
    // reports them. Connection failures keep only the first line: "No suitable servers
    // found\r\nsecond line" loses everything from the \r on, and a message that is empty or starts
    // with a line break leaves the bare prefix.
    const Case cases[] = {
        {MONGOC_ERROR_CLIENT, MONGOC_ERROR_CLIENT_AUTHENTICATE, "SCRAM failure: bad auth", "",
         "Authentication failed: incorrect username, password, or auth source"},
        {MONGOC_ERROR_SERVER, 18, "Authentication failed.", "AuthenticationFailed",
         "Authentication failed: incorrect username, password, or auth source"},
        {MONGOC_ERROR_SERVER, 2, "unknown operator: $foo", "BadValue",
         "unknown operator: $foo (BadValue)"},
        {MONGOC_ERROR_SERVER_SELECTION, MONGOC_ERROR_SERVER_SELECTION_FAILURE,
         "No suitable servers found\r\nsecond line", "",
         "Cannot connect to server: No suitable servers found"},
        {MONGOC_ERROR_SERVER_SELECTION, MONGOC_ERROR_SERVER_SELECTION_FAILURE, "", "",
         "Cannot connect to server: "},
        {MONGOC_ERROR_SERVER_SELECTION, MONGOC_ERROR_SERVER_SELECTION_FAILURE, "\nrest", "",
         "Cannot connect to server: "},
        {MONGOC_ERROR_STREAM, MONGOC_ERROR_STREAM_SOCKET, "socket error", "", "socket error"},
    };
    for (const auto& c : cases) {
        ClientError error{library_error(c.domain, c.code, c.message), c.code_name, false};
        EXPECT_EQ(error_message(error), c.expected) << c.message;
    }
}

TEST(MongoErrorMessage, WriteErrorOnOneDocumentIsTheServersMessageAlone) {
    bson_t* reply = BCON_NEW("writeErrors", "[", "{", "index", BCON_INT32(0), "code",
                             BCON_INT32(11000), "errmsg", "E11000 duplicate key", "}", "]");
    const auto error =
        client_error(library_error(MONGOC_ERROR_SERVER, 11000, "E11000 duplicate key"), reply);
    // The reply is freed before the error is used, so client_error must have taken what it needs
    // from it by then.
    bson_destroy(reply);
    EXPECT_TRUE(error.single_write_error);
    EXPECT_EQ(error_message(error), "E11000 duplicate key");
}

TEST(MongoErrorMessage, CodeNameComesFromTheReply) {
    // The code name is found only in the reply; bson_error_t has no field for it.
    bson_t* reply = BCON_NEW("ok", BCON_DOUBLE(0), "code", BCON_INT32(13), "codeName",
                             "Unauthorized", "errmsg", "not authorized on admin");
    const auto error =
        client_error(library_error(MONGOC_ERROR_SERVER, 13, "not authorized on admin"), reply);
    bson_destroy(reply);
    EXPECT_EQ(query_failed(error).display(),
              "Query failed: not authorized on admin (Unauthorized)");
}

TEST(MongoErrorMessage, InterruptedCommandIsCancelledOnlyThroughCommandError) {
    const ClientError error{library_error(MONGOC_ERROR_SERVER, 11601, "operation was interrupted"),
                            "Interrupted", false};
    // The same error is worded differently by the two functions, so the choice of function decides
    // whether an interruption reads as a cancellation.
    EXPECT_EQ(command_error(error).display(), "Query cancelled");
    EXPECT_EQ(query_failed(error).display(),
              "Query failed: operation was interrupted (Interrupted)");
}

}  // namespace
}  // namespace velmo::db::mongo
