#pragma once

#include <string_view>

namespace velmo::storage {

// `text` without Unicode White_Space at either end.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);

}  // namespace velmo::storage
