#pragma once

// Text checks read eight bytes at a time: most cells and names are short, so the last word
// overlaps the one before it and a text shorter than a word is padded, with no byte walk.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace velmo::lib {

// True when `marks` (a word to a non-zero mask where a byte needs care) marks no word of
// `bytes`; `pad` fills a text shorter than a word and must need no care itself.
template <typename Marks>
inline bool no_word_marked(std::string_view bytes, Marks marks, char pad) {
    const char* at = bytes.data();
    const std::size_t size = bytes.size();
    std::uint64_t word = 0x0101010101010101ULL * static_cast<unsigned char>(pad);
    if (size < 8) {
        if (size != 0) std::memcpy(&word, at, size);
        return marks(word) == 0;
    }
    for (std::size_t i = 0; i + 8 < size; i += 8) {
        std::memcpy(&word, at + i, 8);
        if (marks(word) != 0) return false;
    }
    std::memcpy(&word, at + size - 8, 8);
    return marks(word) == 0;
}

}  // namespace velmo::lib
