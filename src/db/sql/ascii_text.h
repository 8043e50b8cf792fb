#pragma once

// ASCII letter case for SQL words and names, and a text split into its words at Unicode white
// space.

#include <string>
#include <string_view>
#include <vector>

namespace velmo::db::sql {

std::string ascii_lower_text(std::string_view text);
std::string ascii_upper_text(std::string_view text);
bool ascii_iequal(std::string_view a, std::string_view b);
std::vector<std::string> white_space_words(std::string_view text);

}  // namespace velmo::db::sql
