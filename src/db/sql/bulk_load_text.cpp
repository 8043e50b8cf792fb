#include "db/sql/bulk_load_text.h"

namespace velmo::db::sql {

void append_bulk_load_field(std::string& out, std::string_view text, bool escape_nul) {
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char* escape = c == '\\'                 ? "\\\\"
                             : c == '\t'               ? "\\t"
                             : c == '\n'               ? "\\n"
                             : c == '\r'               ? "\\r"
                             : c == '\0' && escape_nul ? "\\0"
                                                       : nullptr;
        if (!escape) continue;
        out.append(text.substr(plain, i - plain));
        out.append(escape);
        plain = i + 1;
    }
    out.append(text.substr(plain));
}

}  // namespace velmo::db::sql
