#pragma once

#include <string>
#include <string_view>

namespace velmo::db::redis {

// Characters of a command shown whole in the commit dialog.
inline constexpr std::size_t kCommandTextLimit = 300;

// The text when it has at most 300 characters (Unicode scalar values); else its first 300
// characters and the note with the total count.
std::string shorten_command_text(std::string_view text);

// One argument as a command text shows it: bare when it is a non-empty UTF-8 word without white
// space, controls, quotes, backslash or hidden characters; else in double quotes with its bytes
// escaped, so the text reads back as the same bytes. Every shown or written command uses it.
std::string quote_arg(std::string_view argument);

}  // namespace velmo::db::redis
