#pragma once

// Trimming of statement ranges by Unicode White_Space, in UTF-8 bytes.

#include <cstddef>
#include <string_view>

#include "db/sql_split/unicode_white_space.h"

namespace velmo::db::sql_split {

struct ByteRange {
    std::size_t start;
    std::size_t end;
};

// The range [start, end) of `text` without Unicode white space at either end.
ByteRange trim_range(std::string_view text, std::size_t start, std::size_t end);

using lib::trim_white_space;

}  // namespace velmo::db::sql_split
