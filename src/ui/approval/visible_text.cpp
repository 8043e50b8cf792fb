#include "ui/approval/visible_text.h"

#include <fmt/format.h>

#include "lib/utf8.h"

namespace velmo::ui::approval {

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
        if (lib::is_hidden_character(ch->code_point))
            out += fmt::format("<U+{:04X}>", static_cast<std::uint32_t>(ch->code_point));
        else
            out.append(text.substr(pos, ch->length));
        pos += ch->length;
    }
    return out;
}

}  // namespace velmo::ui::approval
