#pragma once

#include <array>
#include <string_view>
#include <variant>

#include "session_state/session_records.h"

namespace velmo::session_state {

// The "kind" tag of each TabSession alternative, by alternative index.
inline constexpr std::array<std::string_view, 10> kTabKinds = {
    "table",     "query",         "processes",    "users",     "er",
    "redis_key", "redis_console", "redis_server", "redis_acl", "redis_pub_sub"};
static_assert(kTabKinds.size() == std::variant_size_v<TabSession>);

}  // namespace velmo::session_state
