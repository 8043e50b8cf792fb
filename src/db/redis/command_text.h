#pragma once

#include <string>
#include <string_view>

namespace velmo::db::redis {

// Characters of a command shown whole in the commit dialog.
inline constexpr std::size_t kCommandTextLimit = 300;

// The text when it has at most 300 characters (Unicode scalar values); else its first 300
// characters and the note with the total count.
std::string shorten_command_text(std::string_view text);

}  // namespace velmo::db::redis
