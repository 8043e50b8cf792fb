#pragma once

// Trimming of statement ranges by Unicode White_Space, in UTF-8 bytes.

#include <cstddef>
#include <string_view>

namespace velmo::db::sql_split {

struct ByteRange {
    std::size_t start;
    std::size_t end;
};

// Byte length of the Unicode white-space character at `pos`, 0 when none starts there.
std::size_t white_space_length_at(std::string_view text, std::size_t pos);

// The range [start, end) of `text` without Unicode white space at either end.
ByteRange trim_range(std::string_view text, std::size_t start, std::size_t end);

// `text` without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace velmo::db::sql_split
