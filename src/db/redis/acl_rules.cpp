#include "db/redis/acl_rules.h"

#include "lib/i18n.h"

namespace velmo::db::redis::acl_rules {

std::expected<std::string, std::string> new_password_rule(std::string_view password) {
    if (password.empty())
        return std::unexpected(lib::i18n::translate("redis.acl_rules.empty_new_password"));
    return ">" + std::string(password);
}

}  // namespace velmo::db::redis::acl_rules
