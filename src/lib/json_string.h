#pragma once

// A text as a JSON string: the quote, the backslash and control characters escaped (\b \t \n
// \f \r, else \u00xx), UTF-8 as it is. Strings are copied in runs of eight bytes rather than by
// byte: AI answers escape whole result sets this way.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "lib/word_scan.h"

namespace velmo::lib {

// The high bit of each of eight bytes that needs more than a copy in a JSON string (an escape
// or the start of a multi-byte character). Bytes after the first marked one may be marked
// wrongly; the first is always right, and with none to care for none is marked.
inline std::uint64_t json_care_mask(std::uint64_t block) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    const auto zero_bytes = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    return (((block - 0x20 * kOnes) & ~block) | zero_bytes(block ^ ('"' * kOnes)) |
            zero_bytes(block ^ ('\\' * kOnes)) | block) &
           kHighs;
}

// True when no byte of `text` needs more than a copy in a JSON string: no control character,
// quote, backslash or non-ASCII byte.
inline bool is_plain_json_text(std::string_view text) {
    return no_word_marked(text, json_care_mask, 'a');
}

// Appends the JSON string; false, with nothing appended, when the text is not valid UTF-8.
bool append_json_string_if_valid(std::string& out, std::string_view text);
// Appends the JSON string, each byte that starts no valid character written as U+FFFD.
void append_json_string_lossy(std::string& out, std::string_view text);
// Appends the JSON string as it stands inside another JSON string, its escapes escaped again, in
// one pass; gives the length it has escaped once, or nullopt, with nothing appended, when the
// text is not valid UTF-8.
std::optional<std::size_t> append_json_string_in_string_if_valid(std::string& out,
                                                                 std::string_view text);
// Appends `text` escaped as the inside of a JSON string, without the quotes; a byte that starts
// no valid character is written as U+FFFD.
void append_json_string_body(std::string& out, std::string_view text);

}  // namespace velmo::lib
