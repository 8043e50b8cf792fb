/*
 * Turns the listed users into display rows in the same order, marking the signed-in and the chosen
 * user by name.
 */
#include "ui/redis/acl/acl_views.h"

namespace velmo::ui::redis::acl {

std::vector<UserRow> user_rows(const std::vector<db::redis::AclUserLine>& users,
                               const std::optional<std::string>& current,
                               const std::optional<std::string>& selected) {
    std::vector<UserRow> rows;
    rows.reserve(users.size());
    for (const auto& user : users) {
        const auto tokens = db::redis::acl_rules::rule_tokens(user.rules);
        // No rules at all counts as off. An empty current or selected equals no name, so no row
        // gets that mark.
        rows.push_back({user.user, !tokens.empty() && tokens.front() == "on", current == user.user,
                        selected == user.user});
    }
    return rows;
}

}  // namespace velmo::ui::redis::acl
