#include "db/mongo/admin/users.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <tuple>

#include "db/mongo/catalogue_reads.h"
#include "db/mongo/error_message.h"
#include "db/mongo/shell/text_writer.h"
#include "lib/white_space.h"

namespace velmo::db::mongo::admin {

namespace {

std::string lower(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toLower()
        .toUTF8String(out);
    return out;
}

}  // namespace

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
            info.roles.emplace_back(utf8_field(*r.get(), "role").value_or(""), utf8_field(*r.get(), "db").value_or(""));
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
    std::stable_sort(users.begin(), users.end(), [](const MongoUserInfo& a, const MongoUserInfo& b) {
        return std::tie(a.db, a.user) < std::tie(b.db, b.user);
    });
    return users;
}

bool user_matches(std::string_view search, const MongoUserInfo& info) {
    const std::string needle = lower(lib::trim_white_space(search));
    if (needle.empty()) return true;
    const auto has = [&needle](const std::string& value) { return lower(value).find(needle) != std::string::npos; };
    if (has(info.user) || has(info.db)) return true;
    if (std::any_of(info.mechanisms.begin(), info.mechanisms.end(), has)) return true;
    return std::any_of(info.roles.begin(), info.roles.end(),
                       [&has](const auto& role) { return has(role.first) || has(role.second); });
}

std::string drop_user_log_text(const std::string& db, const std::string& user) {
    return "use " + db + "\ndb.dropUser(" + shell::quote_string(user) + ")";
}

std::expected<void, driver::DbError> drop_user(const ClientPool& client, const std::string& db, const std::string& user) {
    Document command;
    append_utf8(command, "dropUser", user);
    auto reply = run_command(client, db, command);
    if (!reply) return std::unexpected(query_failed(reply.error()));
    return {};
}

}  // namespace velmo::db::mongo::admin
