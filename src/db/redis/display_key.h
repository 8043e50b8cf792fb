#pragma once

#include <string>
#include <string_view>

namespace velmo::db::redis {

// A key or value for messages: as it is when it is valid UTF-8 without control characters,
// otherwise escaped (\xNN for other bytes).
std::string display_key(std::string_view bytes);

}  // namespace velmo::db::redis
