/*
 * Scans the text once, byte by byte, counting the brackets open outside strings, so it needs
 * neither recursion nor a parsed value.
 */
#include "mcp/tools/json_depth.h"

namespace velmo::mcp {

bool nests_deeper_than(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (in_string) {
            // Skips the escaped byte, so the quote in \" does not end the string.
            if (c == '\\')
                ++at;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A stray closing bracket at depth 0 is ignored, so the unsigned count cannot wrap.
            --depth;
        }
    }
    return false;
}

}  // namespace velmo::mcp
