#pragma once

// A text as a JSON string: the quote, the backslash and control characters escaped (\b \t \n
// \f \r, else \u00xx), UTF-8 as it is. Strings are copied in runs of eight bytes rather than by
// byte: AI answers escape whole result sets this way.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::lib {

// Appends the JSON string; false, with nothing appended, when the text is not valid UTF-8.
bool append_json_string_if_valid(std::string& out, std::string_view text);
// Appends the JSON string, each byte that starts no valid character written as U+FFFD.
void append_json_string_lossy(std::string& out, std::string_view text);
// Appends the JSON string as it stands inside another JSON string, its escapes escaped again, in
// one pass; gives the length it has escaped once, or nullopt, with nothing appended, when the
// text is not valid UTF-8.
std::optional<std::size_t> append_json_string_in_string_if_valid(std::string& out,
                                                                 std::string_view text);
// Appends `text` escaped as the inside of a JSON string, without the quotes; a byte that starts
// no valid character is written as U+FFFD.
void append_json_string_body(std::string& out, std::string_view text);

}  // namespace velmo::lib
