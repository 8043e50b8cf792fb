#include "session_state/sequenced_file.h"

#include "lib/log.h"
#include "storage/json_text.h"
#include "storage/record_file.h"

namespace velmo::session_state {

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
    auto text = storage::read_record_file(path);
    if (text) {
        if (!*text || !storage::is_valid_utf8(**text)) return std::nullopt;
        return std::move(*text);
    }
    lib::log::warn("cannot read " + path.string() + ", using defaults: " + text.error().display());
    return std::nullopt;
}

namespace {

// Unicode White_Space: tab to carriage return, blank, U+0085, U+00A0, U+1680, U+2000-U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000; by its UTF-8 bytes.
std::size_t white_space_length_at(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const std::size_t left = text.size() - pos;
    const unsigned char b0 = byte(0);
    if (b0 == ' ' || (b0 >= '\t' && b0 <= '\r')) return 1;
    if (b0 == 0xC2 && left >= 2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
    if (left < 3) return 0;
    const unsigned char b1 = byte(1);
    const unsigned char b2 = byte(2);
    if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;  // U+1680
    if (b0 == 0xE2 && b1 == 0x80 && (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF))
        return 3;
    if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
    if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
    return 0;
}

}  // namespace

bool is_blank(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto length = white_space_length_at(text, pos);
        if (length == 0) return false;
        pos += length;
    }
    return true;
}

}  // namespace velmo::session_state
