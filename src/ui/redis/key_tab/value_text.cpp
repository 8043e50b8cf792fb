/*
 * Turns raw Redis bytes into the texts a key tab shows and measures them. Values may hold any
 * bytes, so the choice of view rests on a UTF-8 check, and the Text view replaces what is invalid.
 * Counting, clipping and width estimates all walk the text with the same step function, so they
 * agree on what one character is. The functions keep no state.
 */
#include "ui/redis/key_tab/value_text.h"

#include "db/redis/display_key.h"
#include "lib/i18n.h"
#include "lib/utf8.h"
#include "ui/content/grid/value_view.h"

namespace velmo::ui::redis::key_tab {

namespace value_view = content::grid::value_view;

namespace {

// Length of the UTF-8 character at `i`; 1 for a byte that starts none.
std::size_t step_at(std::string_view s, std::size_t i) {
    // A step is never 0, which guarantees that the loops below move forward and end on malformed
    // bytes too.
    const auto n = lib::utf8_character_length(s.substr(i));
    return n == 0 ? 1 : n;
}

}  // namespace

// The order must match ValueViewMode, because the pages cast between a position in this list and
// the enum.
std::vector<const char*> value_view_mode_label_keys() {
    return {"redis.value_view.text", "JSON", "redis.value_view.hex"};
}

bool valid_utf8(std::string_view bytes) {
    return lib::is_valid_utf8(bytes);
}

std::string lossy_utf8(std::string_view bytes) {
    return lib::utf8_lossy(bytes);
}

std::string value_view_text(std::string_view bytes, ValueViewMode mode) {
    switch (mode) {
        case ValueViewMode::Hex:
            return value_view::hex_dump(bytes, value_view::kHexDumpLimit);
        case ValueViewMode::Json:
            // Invalid UTF-8 is not offered to the parser. Both that case and a failed parse leave
            // the switch and end as Text, so the JSON mode always has something to show.
            if (valid_utf8(bytes)) {
                if (auto formatted = value_view::parse_value(bytes)) return *formatted;
            }
            break;
        case ValueViewMode::Text:
            break;
    }
    return lossy_utf8(bytes);
}

ValueViewMode initial_view_mode(std::string_view bytes) {
    if (!valid_utf8(bytes)) return ValueViewMode::Hex;
    return value_view::parse_value(bytes) ? ValueViewMode::Json : ValueViewMode::Text;
}

// The bytes of "aé" followed by a stray 0xFF count as 3 characters, although they are 4 bytes.
std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) i += step_at(text, i);
    return count;
}

std::string clip_cell_text(std::string text) {
    constexpr std::size_t kLimit = 200;
    std::size_t i = 0;
    std::size_t count = 0;
    while (i < text.size() && count < kLimit) {
        i += step_at(text, i);
        ++count;
    }
    // Reaching the end means at most 200 characters, so a text of exactly 200 stays whole.
    // Otherwise i is a byte offset on a character boundary: for 201 times "é" it is 400, and the
    // cut splits no character.
    if (i >= text.size()) return text;
    text.resize(i);
    return text + "\xE2\x80\xA6";
}

std::string stream_fields_text(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    for (const auto& [field, value] : fields) {
        // Testing out for emptiness is enough to find the first pair, since each pair adds at
        // least its "=".
        if (!out.empty()) out += "  ";
        out += db::redis::display_key(field) + "=" + db::redis::display_key(value);
    }
    return out;
}

// Field and value go in byte for byte, unlike in stream_fields_text, so the result may be invalid
// UTF-8.
std::string stream_fields_lines(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    for (const auto& [field, value] : fields) {
        if (!out.empty()) out += "\n";
        out += field;
        out += "=";
        out += value;
    }
    return out;
}

std::vector<std::string> pair_texts_lossy(
    const std::vector<std::pair<std::string, std::string>>& fields) {
    std::vector<std::string> out;
    out.reserve(fields.size());
    for (const auto& [field, value] : fields)
        out.push_back(lossy_utf8(field) + "=" + lossy_utf8(value));
    return out;
}

// offset counts from 0 and the shown range from 1: offset 100 with 50 rows reads 101 to 150. An
// empty page is handled first, as its end would lie before its start.
std::string page_range_summary(std::uint64_t offset, std::uint64_t count, std::uint64_t total) {
    if (count == 0) return lib::i18n::translate("redis.key_tab.no_data");
    return lib::i18n::translate("redis.key_tab.page_range_summary",
                                {{"start", offset + 1}, {"end", offset + count}, {"total", total}});
}

float text_width_estimate(std::string_view text) {
    float width = 0;
    for (std::size_t i = 0; i < text.size(); i += step_at(text, i)) {
        // The first byte decides: below 0x80 it is ASCII. "aé" gives 8 + 14 = 22.
        width += static_cast<unsigned char>(text[i]) < 0x80 ? 8.0f : 14.0f;
    }
    return width;
}

}  // namespace velmo::ui::redis::key_tab
