/*
 * Turns typed role text into entries and checks the fields of the user dialogs. Nothing here
 * touches a widget or the server: results are returned, or written to the list and message the
 * caller passes in.
 */
#include "ui/content/mongo_admin/user_checks.h"

#include <algorithm>

#include "lib/i18n.h"
#include "lib/white_space.h"

namespace velmo::ui::content::mongo_admin {

namespace i18n = lib::i18n;

std::expected<RoleEntry, std::string> parse_role_entry(std::string_view text,
                                                       std::string_view default_db) {
    const std::string_view entry = lib::trim_white_space(text);
    if (entry.empty()) return std::unexpected(i18n::t("admin.mongo_users_tab.empty_role_name"));
    // " read @ shop " gives role "read" on "shop". Only the first "@" splits, so "a@b@c" gives
    // role "a" on "b@c".
    if (const auto at = entry.find('@'); at != std::string_view::npos) {
        const std::string_view role = lib::trim_white_space(entry.substr(0, at));
        const std::string_view db = lib::trim_white_space(entry.substr(at + 1));
        if (role.empty()) return std::unexpected(i18n::t("admin.mongo_users_tab.empty_role_name"));
        if (db.empty()) return std::unexpected(i18n::t("admin.mongo_users_tab.empty_auth_db"));
        return RoleEntry{std::string(role), std::string(db)};
    }
    // Reached only by a bare role, so "read@shop" is accepted even when the default database is
    // empty.
    const std::string_view db = lib::trim_white_space(default_db);
    if (db.empty()) return std::unexpected(i18n::t("admin.mongo_users_tab.empty_default_auth_db"));
    return RoleEntry{std::string(entry), std::string(db)};
}

bool add_role_entry(std::vector<RoleEntry>& roles, std::optional<std::string>& error,
                    std::string_view text, std::string_view default_db) {
    auto entry = parse_role_entry(text, default_db);
    if (!entry) {
        error = entry.error();
        return true;
    }
    // Role and database are compared after trimming, so "read@shop" and "read @ shop" count as the
    // same entry. An earlier message is left standing.
    if (std::find(roles.begin(), roles.end(), *entry) != roles.end()) return false;
    roles.push_back(std::move(*entry));
    error.reset();
    return true;
}

// Reports the first failed check only. The password itself is not passed in, just whether there is
// one.
std::optional<std::string> check_new_user(std::string_view auth_db, std::string_view user,
                                          bool has_password) {
    if (lib::trim_white_space(auth_db).empty())
        return i18n::t("admin.mongo_users_tab.empty_auth_db");
    if (lib::trim_white_space(user).empty()) return i18n::t("admin.mongo_users_tab.empty_username");
    if (!has_password) return i18n::t("admin.mongo_users_tab.empty_password");
    return std::nullopt;
}

std::optional<std::string> check_new_password(std::string_view password) {
    // Not trimmed: a password of three blanks passes.
    if (password.empty()) return i18n::t("admin.mongo_users_tab.empty_password");
    return std::nullopt;
}

}  // namespace velmo::ui::content::mongo_admin
