#pragma once

#include <string>
#include <string_view>

namespace velmo::db::sql {

// Full Unicode lower case (one-to-many mappings and final sigma included), the same in every
// locale. Bytes that are not valid UTF-8 become U+FFFD.
std::string unicode_lower(std::string_view text);

}  // namespace velmo::db::sql
