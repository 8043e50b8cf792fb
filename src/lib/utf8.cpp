#include "lib/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace velmo::lib {
namespace {

// What a lead byte allows: the character's length and the range of its second byte (the rest are
// plain continuation bytes). Length 0 for a byte that cannot lead.
struct LeadRule {
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
};

LeadRule lead_rule(unsigned char b0) {
    if (b0 < 0x80) return {1};
    if (b0 >= 0xC2 && b0 <= 0xDF) return {2};
    if (b0 >= 0xE0 && b0 <= 0xEF)
        return {3, static_cast<unsigned char>(b0 == 0xE0 ? 0xA0 : 0x80),
                static_cast<unsigned char>(b0 == 0xED ? 0x9F : 0xBF)};  // no overlongs, surrogates
    if (b0 >= 0xF0 && b0 <= 0xF4)
        return {4, static_cast<unsigned char>(b0 == 0xF0 ? 0x90 : 0x80),
                static_cast<unsigned char>(b0 == 0xF4 ? 0x8F : 0xBF)};  // nothing past U+10FFFF
    return {};
}

// How many bytes of the character at the start of `bytes` are well formed (all of them for a whole
// character), and the rule it follows.
std::size_t well_formed_bytes(std::string_view bytes, const LeadRule& rule) {
    std::size_t k = 1;
    for (; k < rule.length && k < bytes.size(); ++k) {
        const auto b = static_cast<unsigned char>(bytes[k]);
        const bool in_range = k == 1 ? (b >= rule.low && b <= rule.high) : (b & 0xC0) == 0x80;
        if (!in_range) break;
    }
    return k;
}

}  // namespace

std::size_t utf8_character_length(std::string_view bytes) {
    if (bytes.empty()) return 0;
    const LeadRule rule = lead_rule(static_cast<unsigned char>(bytes[0]));
    if (rule.length == 0 || bytes.size() < rule.length) return 0;
    return well_formed_bytes(bytes, rule) == rule.length ? rule.length : 0;
}

std::optional<Utf8Character> utf8_character_at(std::string_view bytes) {
    const std::size_t length = utf8_character_length(bytes);
    if (length == 0) return std::nullopt;
    const auto lead = static_cast<unsigned char>(bytes[0]);
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i)
        cp = (cp << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
    return Utf8Character{cp, length};
}

Utf8Prefix valid_utf8_prefix(std::string_view bytes) {
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time: the common case of names, SQL and most cell texts.
        while (i + 8 <= n) {
            std::uint64_t block;
            std::memcpy(&block, bytes.data() + i, 8);
            if ((block & 0x8080808080808080ULL) != 0) break;
            i += 8;
        }
        if (i >= n) break;
        const LeadRule rule = lead_rule(static_cast<unsigned char>(bytes[i]));
        if (rule.length == 0) return {i, true};
        const std::string_view rest = bytes.substr(i);
        const std::size_t good = well_formed_bytes(rest, rule);
        if (good < rule.length) return {i, good < rest.size()};  // broken, or only cut off
        i += rule.length;
    }
    return {n, false};
}

void Utf8Check::add(std::string_view piece) {
    if (invalid_ || piece.empty()) return;
    if (!open_.empty()) {
        // Three more bytes end any character the open bytes begin, or show it broken.
        const std::size_t taken = std::min<std::size_t>(3, piece.size());
        const std::string joined = open_ + std::string(piece.substr(0, taken));
        const std::size_t length = utf8_character_length(joined);
        if (length == 0) {
            invalid_ = valid_utf8_prefix(joined).invalid;
            // Still cut off: the piece was shorter than the rest of the character.
            if (!invalid_) open_ = joined;
            return;
        }
        piece.remove_prefix(length - open_.size());
        open_.clear();
    }
    const Utf8Prefix prefix = valid_utf8_prefix(piece);
    invalid_ = prefix.invalid;
    if (!invalid_) open_.assign(piece.substr(prefix.valid));
}

bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) return true;
        // U+0080-U+009F are C2 80 - C2 9F.
        if (c == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        const auto length = utf8_character_length(bytes);
        if (length == 0) {
            text += "\xEF\xBF\xBD";
            bytes.remove_prefix(1);
            continue;
        }
        text.append(bytes.substr(0, length));
        bytes.remove_prefix(length);
    }
    return text;
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool is_hidden_character(char32_t c) {
    if (c == U'\n' || c == U'\t') return false;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;  // C0, DEL, C1
    if (c == 0x00AD || c == 0x034F || c == 0x061C || c == 0x115F || c == 0x1160) return true;
    if (c == 0x17B4 || c == 0x17B5 || c == 0x180E || c == 0x3164 || c == 0xFFA0) return true;
    if (c >= 0x180B && c <= 0x180F) return true;    // Mongolian selectors
    if (c >= 0x200B && c <= 0x200F) return true;    // zero width, LRM, RLM
    if (c >= 0x2028 && c <= 0x202E) return true;    // separators, embeddings, overrides
    if (c >= 0x2060 && c <= 0x206F) return true;    // joiners, isolates, invisible ops
    if (c >= 0xFE00 && c <= 0xFE0F) return true;    // variation selectors
    if (c == 0xFEFF) return true;                   // BOM / zero-width no-break space
    if (c >= 0xFFF9 && c <= 0xFFFB) return true;    // interlinear annotation
    if (c >= 0xE0000 && c <= 0xE007F) return true;  // tags
    if (c >= 0xE0100 && c <= 0xE01EF) return true;  // variation selectors supplement
    return false;
}

}  // namespace velmo::lib
