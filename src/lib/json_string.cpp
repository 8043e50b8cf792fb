#include "lib/json_string.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#include "lib/utf8.h"

namespace velmo::lib {
namespace {

// What each byte becomes inside a string: 0 copied as it is, 1 a short escape, 2 \u00XX.
constexpr std::array<unsigned char, 256> kEscapeKind = [] {
    std::array<unsigned char, 256> kinds{};
    for (int c = 0; c < 0x20; ++c) kinds[c] = 2;
    for (const unsigned char c : {'\b', '\t', '\n', '\f', '\r', '"', '\\'}) kinds[c] = 1;
    return kinds;
}();

char short_escape(unsigned char c) {
    switch (c) {
        case '\b':
            return 'b';
        case '\t':
            return 't';
        case '\n':
            return 'n';
        case '\f':
            return 'f';
        case '\r':
            return 'r';
        default:
            return static_cast<char>(c);  // the quote and the backslash stand for themselves
    }
}

// What one escape of `c` (kind 1 or 2) adds to the byte it stands for.
constexpr std::size_t kShortExtra = 1;
constexpr std::size_t kUnicodeExtra = 5;

// Writes `text` escaped, with or without its quotes; `twice`: escaped again for its place
// inside another JSON string (a backslash and a quote doubled up, so `"` becomes `\\\"`).
// Gives the length the string has escaped once, with its quotes; nullopt, nothing appended,
// when the text is not valid UTF-8. The output is sized for the worst case first and written
// through a pointer: a reply escapes a whole answer, a quote every few bytes.
template <bool Twice>
std::optional<std::size_t> append_escaped(std::string& out, std::string_view text, bool quotes) {
    const std::size_t start = out.size();
    const char* const from = text.data();
    const std::size_t n = text.size();
    constexpr std::string_view kQuote = Twice ? "\\\"" : "\"";
    if (is_plain_json_text(text)) {
        const std::size_t quote_size = quotes ? kQuote.size() : 0;
        const std::size_t end = start + n + 2 * quote_size;
        // The size given to the writing can be the grown capacity, so the end is returned.
        out.resize_and_overwrite(end, [&](char* buffer, std::size_t) {
            std::memcpy(buffer + start, kQuote.data(), quote_size);
            if (n != 0) std::memcpy(buffer + start + quote_size, from, n);
            std::memcpy(buffer + start + quote_size + n, kQuote.data(), quote_size);
            return end;
        });
        return n + 2;
    }
    bool valid = true;
    std::size_t once = n + 2;
    out.resize_and_overwrite(start + 7 * n + 4, [&](char* buffer, std::size_t) {
        char* to = buffer + start;
        const auto quote = [&] {
            if constexpr (Twice) *to++ = '\\';
            *to++ = '"';
        };
        if (quotes) quote();
        std::size_t i = 0;
        while (i < n) {
            if (i + 8 <= n) {
                // Eight bytes copied at once, then the pointer kept only up to the
                // first byte that needs care; the buffer has room for the overrun.
                std::uint64_t block;
                std::memcpy(&block, from + i, 8);
                std::memcpy(to, &block, 8);
                const std::uint64_t care = json_care_mask(block);
                if (care == 0) {
                    to += 8;
                    i += 8;
                    continue;
                }
                const auto copied = static_cast<std::size_t>(std::countr_zero(care) / 8);
                to += copied;
                i += copied;
            }
            const auto c = static_cast<unsigned char>(from[i]);
            if (c >= 0x80) {
                const std::size_t length = lib::utf8_character_length(text.substr(i));
                if (length == 0) {
                    valid = false;
                    return start;
                }
                std::memcpy(to, from + i, length);
                to += length;
                i += length;
                continue;
            }
            switch (kEscapeKind[c]) {
                case 0:
                    *to++ = static_cast<char>(c);
                    break;
                case 1:
                    once += kShortExtra;
                    *to++ = '\\';
                    if constexpr (Twice) {
                        *to++ = '\\';
                        if (c == '"' || c == '\\') *to++ = '\\';
                    }
                    *to++ = short_escape(c);
                    break;
                default:
                    once += kUnicodeExtra;
                    *to++ = '\\';
                    if constexpr (Twice) *to++ = '\\';
                    *to++ = 'u';
                    *to++ = '0';
                    *to++ = '0';
                    *to++ = "0123456789abcdef"[c >> 4];
                    *to++ = "0123456789abcdef"[c & 0x0f];
                    break;
            }
            ++i;
        }
        if (quotes) quote();
        return static_cast<std::size_t>(to - buffer);
    });
    if (!valid) return std::nullopt;
    return once;
}

}  // namespace

bool append_json_string_if_valid(std::string& out, std::string_view text) {
    return append_escaped<false>(out, text, true).has_value();
}

std::optional<std::size_t> append_json_string_in_string_if_valid(std::string& out,
                                                                 std::string_view text) {
    return append_escaped<true>(out, text, true);
}

void append_json_string_body(std::string& out, std::string_view text) {
    if (!append_escaped<false>(out, text, false))
        append_escaped<false>(out, utf8_lossy(text), false);
}

void append_json_string_lossy(std::string& out, std::string_view text) {
    if (!append_json_string_if_valid(out, text)) append_json_string_if_valid(out, utf8_lossy(text));
}

}  // namespace velmo::lib
