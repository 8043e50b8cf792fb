/*
 * Appends one field to a bulk load line, copying unescaped stretches whole and writing a backslash
 * pair for each special byte. Separators between fields and rows are left to the caller.
 */
#include "db/sql/bulk_load_text.h"

#include <array>

namespace velmo::db::sql {

namespace {

// The bytes that need an escape: most fields hold none, so a field is scanned by table.
constexpr std::array<bool, 256> kEscaped = [] {
    std::array<bool, 256> table{};
    for (const unsigned char c : {'\\', '\t', '\n', '\r', '\0'}) table[c] = true;
    return table;
}();

}  // namespace

void append_bulk_load_field(std::string& out, std::string_view text, bool escape_nul) {
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The index must be unsigned: a plain char may be negative for bytes from 0x80 up.
        if (!kEscaped[static_cast<unsigned char>(c)]) continue;
        const char* escape = c == '\\'    ? "\\\\"
                             : c == '\t'  ? "\\t"
                             : c == '\n'  ? "\\n"
                             : c == '\r'  ? "\\r"
                             : escape_nul ? "\\0"
                                          : nullptr;
        // A NUL that is not escaped stays in the pending stretch, since plain does not move.
        if (!escape) continue;
        out.append(text.substr(plain, i - plain));
        out.append(escape);
        plain = i + 1;
    }
    out.append(text.substr(plain));
}

}  // namespace velmo::db::sql
