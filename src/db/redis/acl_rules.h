#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace velmo::db::redis::acl_rules {

// ">" and the password, for ACL SETUSER; the translated refusal for an empty password.
std::expected<std::string, std::string> new_password_rule(std::string_view password);

}  // namespace velmo::db::redis::acl_rules
