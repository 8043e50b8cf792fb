#pragma once

// A text split into its words at Unicode white space.

#include <string>
#include <string_view>
#include <vector>

namespace velmo::db::sql {

std::vector<std::string> white_space_words(std::string_view text);

}  // namespace velmo::db::sql
