#pragma once

// Grapheme clusters of UTF-8 text: the characters a reader sees, a letter with its combining
// marks, an emoji sequence or a flag, by the extended rules of Unicode's text segmentation.

#include <cstddef>
#include <string_view>

namespace velmo::lib {

// The end of the cluster that starts at byte `at`; a byte that starts no valid character is a
// cluster of its own. Requires at < text.size().
std::size_t grapheme_end(std::string_view text, std::size_t at);

}  // namespace velmo::lib
