/*
 * Converts between colours and their hex texts, merges grid maps and makes ids from names. The
 * functions share no state, and input that does not fit gives an empty optional or a fixed id.
 */
#include "ui/appearance/color_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "lib/ascii_case.h"
#include "storage/text_trim.h"

namespace velmo::ui::appearance {
namespace {

// Rounds to the nearest byte: 0.5 becomes 127.5 and then 128, written as 80.
int channel_byte(float value) {
    return std::clamp(static_cast<int>(std::lround(static_cast<double>(value) * 255.0)), 0, 255);
}

}  // namespace

std::optional<std::string> parse_hex_color(std::string_view text) {
    text = storage::trim_white_space(text);
    // The length is checked first, so front() never sees an empty text. The short form "#abc" is
    // refused.
    if ((text.size() != 7 && text.size() != 9) || text.front() != '#') return std::nullopt;
    std::string out = "#";
    for (const char c : text.substr(1)) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return std::nullopt;
        out += lib::ascii_upper(c);
    }
    return out;
}

std::string hex_color_text(const QColor& color) {
    const QColor rgb = color.toRgb();
    std::string base = fmt::format("#{:02X}{:02X}{:02X}", channel_byte(rgb.redF()),
                                   channel_byte(rgb.greenF()), channel_byte(rgb.blueF()));
    if (rgb.alphaF() < 1.0F) return base + fmt::format("{:02X}", channel_byte(rgb.alphaF()));
    return base;
}

// An override replaces the family's whole entry, and keys without the prefix are dropped.
TokenMap merge_grid_overrides(const TokenMap& family_grid, const TokenMap& overrides) {
    TokenMap merged = family_grid;
    for (const auto& [key, style] : overrides)
        if (key.starts_with("grid.")) merged[key] = style;
    return merged;
}

std::string family_id_from_name(std::string_view name) {
    std::string out;
    for (const char c : name) {
        // A plain char may be negative, which isalpha and isdigit do not accept.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80 && std::isalpha(byte) != 0) {
            out += lib::ascii_lower(c);
        } else if (byte < 0x80 && std::isdigit(byte) != 0) {
            out += c;
        } else if (out.empty() || out.back() != '-') {
            // One dash per character, not per byte: continuation bytes of the same character
            // land on the dash already written.
            out += '-';
        }
    }
    // "My Theme (2)" has become "my-theme-2-" here and loses its last dash.
    const auto first = out.find_first_not_of('-');
    if (first == std::string::npos) return "imported";
    const auto last = out.find_last_not_of('-');
    return out.substr(first, last - first + 1);
}

}  // namespace velmo::ui::appearance
