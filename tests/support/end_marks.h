#pragma once

// A JSON Lines backup with the end mark of its header and the end member of its last line taken
// out, for comparing the rest of its lines.

#include <regex>
#include <string>

namespace velmo::test {

inline std::string without_end_marks(const std::string& text) {
    static const std::regex marks(R"(,"end(_mark)?":"[0-9a-f]{32}")");
    return std::regex_replace(text, marks, "");
}

}  // namespace velmo::test
