#pragma once

// Where a JSON string ends, for a reader that skips strings whole: the program's answers carry a
// whole result as one string, dense with escaped quotes.

namespace velmo::mcp::bridge {

// The closing quote of a string whose text begins at `at` (just past its opening quote): the
// first quote not escaped, that is with an even run of backslashes before it; `end` when none.
// Escapes are not judged otherwise.
const char* json_string_end(const char* at, const char* end);

}  // namespace velmo::mcp::bridge
