#pragma once

// The Big5 index of the WHATWG Encoding Standard (Big5 with the Hong Kong supplement), by pointer:
// (lead - 0x81) * 157 + (trail - (trail < 0x7F ? 0x40 : 0x62)).

#include <cstddef>

namespace velmo::transfer::csv_import {

inline constexpr std::size_t kBig5Pointers = 19782;

// The code point of a pointer; 0 where the index has none. The four pointers that stand for a
// letter and a combining mark (1133, 1135, 1164, 1166) also read 0 here: the decoder knows them.
char32_t big5_code_point(std::size_t pointer);

}  // namespace velmo::transfer::csv_import
