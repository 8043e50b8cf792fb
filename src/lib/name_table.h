#pragma once

// A table of names whose characters are one array of their own. Names written as separate string
// literals are merged by the linker with equal literals and tails of other files' strings, wherever
// it keeps those, so reading a table's names touched a page of read-only data per name; an array is
// plain data that stays in one place.

#include <array>
#include <cstddef>
#include <string_view>

namespace velmo::lib {

// The `Count` names of `text`, which holds them one after another, each ended by a NUL.
template <std::size_t Count, std::size_t Size>
consteval std::array<std::string_view, Count> split_names(const char (&text)[Size]) {
    std::array<std::string_view, Count> names{};
    std::size_t found = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < Size; ++i) {
        if (text[i] != '\0') continue;
        if (i + 1 == Size && start == i) break;  // the literal's own closing NUL
        if (found == Count) throw "more names than the table holds";
        names[found++] = std::string_view(text + start, i - start);
        start = i + 1;
    }
    if (found != Count) throw "fewer names than the table holds";
    return names;
}

}  // namespace velmo::lib
