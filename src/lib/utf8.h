#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "lib/word_scan.h"

namespace velmo::lib {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
inline bool is_valid_utf8(std::string_view bytes);

// Whether valid UTF-8 text holds a control character other than tab, line feed and carriage
// return: C0 controls, DEL and the C1 controls U+0080-U+009F.
bool has_control_character(std::string_view valid_utf8);

// How many leading bytes of `bytes` are complete, valid UTF-8, and whether what follows is
// invalid rather than a sequence merely cut off by the end (a stream reads on for the rest).
struct Utf8Prefix {
    std::size_t valid = 0;
    bool invalid = false;
};
Utf8Prefix valid_utf8_prefix(std::string_view bytes);

// Whether a text that comes in pieces is valid UTF-8 as a whole, each piece checked as it comes:
// a character cut between two pieces is carried over to the next.
class Utf8Check {
  public:
    void add(std::string_view piece);
    // Valid so far, with no character left open at the end.
    bool valid() const { return !invalid_ && open_.empty(); }

  private:
    bool invalid_ = false;
    // The start of a character the last piece ended in, at most three bytes.
    std::string open_;
};

// True when every byte is ASCII.
inline bool is_ascii(std::string_view bytes) {
    return no_word_marked(
        bytes, [](std::uint64_t word) { return word & 0x8080808080808080ULL; }, 'a');
}

inline bool is_valid_utf8(std::string_view bytes) {
    return is_ascii(bytes) || valid_utf8_prefix(bytes).valid == bytes.size();
}

// The length in bytes of the valid UTF-8 character at the start of `bytes`; 0 when none is there.
std::size_t utf8_character_length(std::string_view bytes);

struct Utf8Character {
    char32_t code_point = 0;
    std::size_t length = 0;
};

// The valid UTF-8 character at the start of `bytes`, decoded; none when none is there.
std::optional<Utf8Character> utf8_character_at(std::string_view bytes);

// The text with each byte that starts no valid character replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Unicode white space (the White_Space property).
bool is_unicode_space(char32_t code_point);

// Characters that could hide or reorder what a text shows: controls (but line feed and tab),
// bidirectional overrides, zero-width and other invisible characters.
bool is_hidden_character(char32_t code_point);

}  // namespace velmo::lib
