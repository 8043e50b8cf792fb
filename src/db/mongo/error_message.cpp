#include "db/mongo/error_message.h"

#include <fmt/format.h>
#include <mongoc/mongoc.h>

namespace velmo::db::mongo {

std::string error_message(const bson_error_t& error) {
    if (error.domain == MONGOC_ERROR_CLIENT && error.code == MONGOC_ERROR_CLIENT_AUTHENTICATE)
        return "Authentication failed: incorrect username, password, or auth source";
    if (error.domain == MONGOC_ERROR_SERVER || error.domain == MONGOC_ERROR_WRITE_CONCERN)
        return fmt::format("{} (code {})", error.message, error.code);
    return error.message;
}

}  // namespace velmo::db::mongo
