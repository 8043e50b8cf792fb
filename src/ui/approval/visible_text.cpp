#include "ui/approval/visible_text.h"

#include <fmt/format.h>

#include "lib/utf8.h"

namespace velmo::ui::approval {

std::string visible_text(std::string_view text) {
    return visible_text(text, {}).text;
}

StyledText visible_text(std::string_view text, std::span<const std::uint8_t> kinds) {
    StyledText out;
    out.text.reserve(text.size());
    const auto kind_at = [&](std::size_t pos) -> std::uint8_t {
        return pos < kinds.size() ? kinds[pos] : 0;
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto ch = lib::utf8_character_at(text.substr(pos));
        if (!ch) {
            out.append(fmt::format("<0x{:02X}>", static_cast<unsigned char>(text[pos])),
                       kind_at(pos));
            ++pos;
            continue;
        }
        if (ch->code_point == U'\r') {
            // A line break as the eye sees one, so that what follows it is not read as part of
            // the line before; a CRLF is one break.
            if (pos + 1 < text.size() && text[pos + 1] == '\n') {
                ++pos;
                continue;
            }
            out.append("\n", kind_at(pos));
        } else if (lib::is_hidden_character(ch->code_point)) {
            out.append(fmt::format("<U+{:04X}>", static_cast<std::uint32_t>(ch->code_point)),
                       kind_at(pos));
        } else {
            out.append(text.substr(pos, ch->length), kind_at(pos));
        }
        pos += ch->length;
    }
    return out;
}

}  // namespace velmo::ui::approval
