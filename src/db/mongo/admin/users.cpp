/*
 * Lists, creates, changes and drops database users, and produces the matching texts for the log
 * and the search. Each change comes as a pair: one function sends the command, the other returns
 * shell-like text and contacts no server, so the caller has to use both with the same arguments.
 * Passwords go into the commands but are not parameters of the text functions. Changes share
 * run_user_command, which reduces the reply to success or an error, while the list functions read
 * the reply's array and skip elements of the wrong type.
 */
#include "db/mongo/admin/users.h"

#include <algorithm>
#include <tuple>

#include "db/mongo/catalogue_reads.h"
#include "db/mongo/error_message.h"
#include "db/mongo/shell/text_writer.h"
#include "lib/fuzzy/search_fold.h"
#include "lib/white_space.h"

namespace velmo::db::mongo::admin {

namespace {

std::vector<Document> roles_to_bson(const std::vector<RoleEntry>& roles) {
    std::vector<Document> out;
    out.reserve(roles.size());
    for (const auto& entry : roles) {
        Document role;
        append_utf8(role, "role", entry.role);
        append_utf8(role, "db", entry.db);
        out.push_back(std::move(role));
    }
    return out;
}

// The database matters: a MongoDB user belongs to the database it was created in, so a change has
// to run on that same one.
std::expected<void, driver::DbError> run_user_command(const ClientPool& client,
                                                      const std::string& db,
                                                      const Document& command) {
    auto reply = run_command(client, db, command);
    if (!reply) return std::unexpected(query_failed(reply.error()));
    return {};
}

}  // namespace

std::string role_entry_text(const RoleEntry& entry) {
    return entry.role + "@" + entry.db;
}

// None only when the element is not a document. A missing user or db becomes empty text and the
// entry is kept; roles or mechanisms of the wrong type are passed over one by one.
std::optional<MongoUserInfo> read_user_info(const bson_value_t& element) {
    if (element.value_type != BSON_TYPE_DOCUMENT) return std::nullopt;
    const Document entry = document_of(element);
    MongoUserInfo info;
    info.user = utf8_field(*entry.get(), "user").value_or("");
    info.db = utf8_field(*entry.get(), "db").value_or("");
    if (auto roles = field(*entry.get(), "roles"); roles && roles->is_array()) {
        for (const auto& role : array_elements(roles->raw())) {
            if (!role.is_document()) continue;
            const Document r = document_of(role.raw());
            info.roles.push_back({utf8_field(*r.get(), "role").value_or(""),
                                  utf8_field(*r.get(), "db").value_or("")});
        }
    }
    if (auto mechanisms = field(*entry.get(), "mechanisms"); mechanisms && mechanisms->is_array()) {
        for (const auto& mechanism : array_elements(mechanisms->raw())) {
            if (mechanism.is_string()) info.mechanisms.emplace_back(mechanism.string());
        }
    }
    return info;
}

std::expected<std::vector<MongoUserInfo>, driver::DbError> list_users(const ClientPool& client) {
    Document scope;
    append_bool(scope, "forAllDBs", true);
    Document command;
    append_document(command, "usersInfo", *scope.get());
    auto reply = run_command(client, "admin", command);
    if (!reply) return std::unexpected(query_failed(reply.error()));
    std::vector<MongoUserInfo> users;
    if (auto listed = field(*reply->get(), "users"); listed && listed->is_array()) {
        for (const auto& element : array_elements(listed->raw())) {
            if (auto info = read_user_info(element.raw())) users.push_back(std::move(*info));
        }
    }
    // Ordered by database, then by user name, in byte order, so "Zoe" comes before "adam". Entries
    // equal in both keep the reply's order.
    std::stable_sort(users.begin(), users.end(),
                     [](const MongoUserInfo& a, const MongoUserInfo& b) {
                         return std::tie(a.db, a.user) < std::tie(b.db, b.user);
                     });
    return users;
}

// Does the whole search for one user. The three steps are also separate functions, so a caller
// filtering a long list can keep the folded needle and texts and call texts_match alone.
bool user_matches(std::string_view search, const MongoUserInfo& info) {
    return texts_match(search_needle(search), search_texts(info));
}

// Needle and texts must go through the same fold; a text folded differently would not be found by
// the plain substring search.
std::string search_needle(std::string_view search) {
    return lib::search_fold(lib::trim_white_space(search));
}

std::vector<std::string> search_texts(const MongoUserInfo& info) {
    std::vector<std::string> texts;
    // User and database, one text per mechanism, two per role: 2 mechanisms and 3 roles make 2 + 2
    // + 6 = 10.
    texts.reserve(2 + info.mechanisms.size() + 2 * info.roles.size());
    texts.push_back(lib::search_fold(info.user));
    texts.push_back(lib::search_fold(info.db));
    for (const auto& mechanism : info.mechanisms) texts.push_back(lib::search_fold(mechanism));
    for (const auto& role : info.roles) {
        texts.push_back(lib::search_fold(role.role));
        texts.push_back(lib::search_fold(role.db));
    }
    return texts;
}

bool texts_match(const std::string& needle, const std::vector<std::string>& texts) {
    // A search of nothing but white space is trimmed to an empty needle, so it shows all users
    // instead of none.
    if (needle.empty()) return true;
    // The needle has to lie within one text. Role and database are separate texts, so for role
    // "read" on "admin" the needle "read@admin" does not match through them.
    return std::any_of(texts.begin(), texts.end(), [&needle](const std::string& text) {
        return text.find(needle) != std::string::npos;
    });
}

std::string drop_user_log_text(const std::string& db, const std::string& user) {
    return "use " + db + "\ndb.dropUser(" + shell::quote_string(user) + ")";
}

std::expected<void, driver::DbError> drop_user(const ClientPool& client, const std::string& db,
                                               const std::string& user) {
    Document command;
    append_utf8(command, "dropUser", user);
    return run_user_command(client, db, command);
}

std::expected<std::vector<std::string>, driver::DbError> list_role_names(const ClientPool& client,
                                                                         const std::string& db) {
    Document command;
    append_int32(command, "rolesInfo", 1);
    // Without this flag the server lists just the user-defined roles of the database.
    append_bool(command, "showBuiltinRoles", true);
    auto reply = run_command(client, db, command);
    if (!reply) return std::unexpected(query_failed(reply.error()));
    std::vector<std::string> names;
    if (auto roles = field(*reply->get(), "roles"); roles && roles->is_array()) {
        for (const auto& element : array_elements(roles->raw())) {
            if (!element.is_document()) continue;
            if (auto name = utf8_field(*document_of(element.raw()).get(), "role"))
                names.push_back(std::move(*name));
        }
    }
    // Sorting comes first because std::unique removes only neighbouring duplicates; the erase then
    // cuts off the leftover tail.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::string roles_text(const std::vector<RoleEntry>& roles) {
    std::string items;
    for (const auto& entry : roles) {
        // An empty string marks the first entry, which works because each entry adds text. No
        // roles at all give brackets with two spaces between them.
        if (!items.empty()) items += ", ";
        items += "{ role: " + shell::quote_string(entry.role) +
                 ", db: " + shell::quote_string(entry.db) + " }";
    }
    return "[ " + items + " ]";
}

std::string create_user_text(const std::string& auth_db, const std::string& user,
                             const std::vector<RoleEntry>& roles) {
    return "use " + auth_db + "\ndb.createUser({ user: " + shell::quote_string(user) +
           ", roles: " + roles_text(roles) + " })  // credentials not logged";
}

std::expected<void, driver::DbError> create_user(const ClientPool& client,
                                                 const std::string& auth_db,
                                                 const std::string& user,
                                                 const std::string& password,
                                                 const std::vector<RoleEntry>& roles) {
    // The trimmed name is both checked and sent, so " ann " creates "ann", and a name of white
    // space alone is refused before any request.
    const std::string name(lib::trim_white_space(user));
    if (name.empty())
        return std::unexpected(driver::DbError::invalid_data("Username cannot be empty"));
    Document command;
    append_utf8(command, "createUser", name);
    // Sent exactly as given: unlike the name it is not trimmed, as spaces can be part of a
    // password.
    append_utf8(command, "pwd", password);
    append_documents(command, "roles", roles_to_bson(roles));
    return run_user_command(client, auth_db, command);
}

std::string update_roles_text(const std::string& db, const std::string& user,
                              const std::vector<RoleEntry>& roles) {
    return "use " + db + "\ndb.updateUser(" + shell::quote_string(user) +
           ", { roles: " + roles_text(roles) + " })";
}

// updateUser replaces the user's role list with the one sent, it does not add to it. Pass the
// complete set: to give a user with role A also role B, send both; an empty list takes all roles
// away. The password is not in the command and stays as it is.
std::expected<void, driver::DbError> update_user_roles(const ClientPool& client,
                                                       const std::string& db,
                                                       const std::string& user,
                                                       const std::vector<RoleEntry>& roles) {
    Document command;
    append_utf8(command, "updateUser", user);
    append_documents(command, "roles", roles_to_bson(roles));
    return run_user_command(client, db, command);
}

// Unlike the other log texts, the second line is a shell comment, not a call, so running the text
// changes no password.
std::string change_password_text(const std::string& db, const std::string& user) {
    return "use " + db + "\n// Update credentials for user " + shell::quote_string(user) +
           " (credentials not logged)";
}

std::expected<void, driver::DbError> change_user_password(const ClientPool& client,
                                                          const std::string& db,
                                                          const std::string& user,
                                                          const std::string& password) {
    // Only the password is sent, so the server leaves the user's roles untouched.
    Document command;
    append_utf8(command, "updateUser", user);
    append_utf8(command, "pwd", password);
    return run_user_command(client, db, command);
}

}  // namespace velmo::db::mongo::admin
