#pragma once

// A text as a JSON string: the quote, the backslash and control characters escaped (\b \t \n
// \f \r, else \u00xx), UTF-8 as it is. Strings are copied in runs of eight bytes rather than by
// byte: AI answers escape whole result sets this way.

#include <string>
#include <string_view>

namespace velmo::lib {

// Appends the JSON string; false, with nothing appended, when the text is not valid UTF-8.
bool append_json_string_if_valid(std::string& out, std::string_view text);
// Appends the JSON string, each byte that starts no valid character written as U+FFFD.
void append_json_string_lossy(std::string& out, std::string_view text);

}  // namespace velmo::lib
