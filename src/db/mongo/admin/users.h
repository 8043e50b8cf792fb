#pragma once

// The users of every database (usersInfo with forAllDBs), the search over them, the role names a
// database offers, and the user commands (createUser, updateUser, dropUser) with the statement
// log's texts of each, which never carry a password.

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

// One granted role; equal when both fields are equal byte for byte.
struct RoleEntry {
    std::string role;
    std::string db;
    bool operator==(const RoleEntry&) const = default;
};

struct MongoUserInfo {
    std::string user;
    std::string db;
    std::vector<RoleEntry> roles;  // in the server's order
    std::vector<std::string> mechanisms;
};

// "role@db".
std::string role_entry_text(const RoleEntry& entry);

// One usersInfo element; none when it is no document.
std::optional<MongoUserInfo> read_user_info(const bson_value_t& element);
// { usersInfo: { forAllDBs: true } } on "admin", sorted by db then user (bytes, stable).
std::expected<std::vector<MongoUserInfo>, driver::DbError> list_users(const ClientPool& client);
// The search text trimmed and lower-cased against the user, its database, each mechanism and
// each role's name and database, lower-cased too.
bool user_matches(std::string_view search, const MongoUserInfo& info);
// The same test in two steps, for lists searched at every keystroke: the needle once per search,
// each user's lower-cased texts once per listing (user, db, mechanisms, then role and db of each
// role; never the joined role@db).
std::string search_needle(std::string_view search);
std::vector<std::string> search_texts(const MongoUserInfo& info);
bool texts_match(const std::string& needle, const std::vector<std::string>& texts);
// "use <db>\ndb.dropUser('<user>')", the statement log's text of a delete.
std::string drop_user_log_text(const std::string& db, const std::string& user);
// { dropUser: user } on the user's database.
std::expected<void, driver::DbError> drop_user(const ClientPool& client, const std::string& db,
                                               const std::string& user);

// { rolesInfo: 1, showBuiltinRoles: true } on `db`: the "role" strings of the reply, sorted by
// bytes without duplicates; empty when the reply has no "roles" array.
std::expected<std::vector<std::string>, driver::DbError> list_role_names(const ClientPool& client,
                                                                         const std::string& db);

// "[ { role: 'r', db: 'd' }, … ]"; an empty list is "[  ]".
std::string roles_text(const std::vector<RoleEntry>& roles);
// "use <db>\ndb.createUser({ user: '<user>', roles: <roles_text> })  // credentials not logged".
std::string create_user_text(const std::string& auth_db, const std::string& user,
                             const std::vector<RoleEntry>& roles);
// { createUser, pwd, roles } on `auth_db`; the password goes as typed. An empty name (after
// trimming) is refused before anything is sent.
std::expected<void, driver::DbError> create_user(const ClientPool& client,
                                                 const std::string& auth_db,
                                                 const std::string& user,
                                                 const std::string& password,
                                                 const std::vector<RoleEntry>& roles);
// "use <db>\ndb.updateUser('<user>', { roles: <roles_text> })".
std::string update_roles_text(const std::string& db, const std::string& user,
                              const std::vector<RoleEntry>& roles);
// { updateUser, roles } on `db`: the user's roles become exactly `roles`.
std::expected<void, driver::DbError> update_user_roles(const ClientPool& client,
                                                       const std::string& db,
                                                       const std::string& user,
                                                       const std::vector<RoleEntry>& roles);
// "use <db>\n// Update credentials for user '<user>' (credentials not logged)".
std::string change_password_text(const std::string& db, const std::string& user);
// { updateUser, pwd } on `db`.
std::expected<void, driver::DbError> change_user_password(const ClientPool& client,
                                                          const std::string& db,
                                                          const std::string& user,
                                                          const std::string& password);

}  // namespace velmo::db::mongo::admin
