#pragma once

// The users of every database (usersInfo with forAllDBs), the search over them, and dropUser.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/driver/db_error.h"
#include "db/mongo/bson_document.h"
#include "db/mongo/client_pool.h"

namespace velmo::db::mongo::admin {

struct MongoUserInfo {
    std::string user;
    std::string db;
    std::vector<std::pair<std::string, std::string>> roles;  // role, db
    std::vector<std::string> mechanisms;
};

// One usersInfo element; none when it is no document.
std::optional<MongoUserInfo> read_user_info(const bson_value_t& element);
// { usersInfo: { forAllDBs: true } } on "admin", sorted by db then user (bytes, stable).
std::expected<std::vector<MongoUserInfo>, driver::DbError> list_users(const ClientPool& client);
// The search text trimmed and lower-cased against the user, its database, each mechanism and
// each role's name and database, lower-cased too.
bool user_matches(std::string_view search, const MongoUserInfo& info);
// "use <db>\ndb.dropUser('<user>')", the statement log's text of a delete.
std::string drop_user_log_text(const std::string& db, const std::string& user);
// { dropUser: user } on the user's database.
std::expected<void, driver::DbError> drop_user(const ClientPool& client, const std::string& db, const std::string& user);

}  // namespace velmo::db::mongo::admin
