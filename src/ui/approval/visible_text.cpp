#include "ui/approval/visible_text.h"

#include <fmt/format.h>

#include "lib/utf8.h"

namespace velmo::ui::approval {

bool is_hidden_character(char32_t c) {
    if (c == U'\n' || c == U'\t') return false;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;  // C0, DEL, C1
    if (c == 0x00AD || c == 0x034F || c == 0x061C || c == 0x115F || c == 0x1160) return true;
    if (c == 0x17B4 || c == 0x17B5 || c == 0x180E || c == 0x3164 || c == 0xFFA0) return true;
    if (c >= 0x180B && c <= 0x180F) return true;             // Mongolian selectors
    if (c >= 0x200B && c <= 0x200F) return true;             // zero width, LRM, RLM
    if (c >= 0x2028 && c <= 0x202E) return true;             // separators, embeddings, overrides
    if (c >= 0x2060 && c <= 0x206F) return true;             // joiners, isolates, invisible ops
    if (c >= 0xFE00 && c <= 0xFE0F) return true;             // variation selectors
    if (c == 0xFEFF) return true;                            // BOM / zero-width no-break space
    if (c >= 0xFFF9 && c <= 0xFFFB) return true;             // interlinear annotation
    if (c >= 0xE0000 && c <= 0xE007F) return true;           // tags
    if (c >= 0xE0100 && c <= 0xE01EF) return true;           // variation selectors supplement
    return false;
}

std::string visible_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto ch = lib::utf8_character_at(text.substr(pos));
        if (!ch) {
            out += fmt::format("<0x{:02X}>", static_cast<unsigned char>(text[pos]));
            ++pos;
            continue;
        }
        if (ch->code_point == U'\r' && pos + 1 < text.size() && text[pos + 1] == '\n') {
            ++pos;  // a CRLF line break is a line break
            continue;
        }
        if (is_hidden_character(ch->code_point))
            out += fmt::format("<U+{:04X}>", static_cast<std::uint32_t>(ch->code_point));
        else
            out.append(text.substr(pos, ch->length));
        pos += ch->length;
    }
    return out;
}

}  // namespace velmo::ui::approval
