#include "db/driver/json_row_text.h"

#include <algorithm>

namespace velmo::db::driver {

void JsonRowText::grow(std::size_t bytes) {
    constexpr std::size_t kFirstRoom = 4096;
    // The string's own room first: a value written as a string may have cut it to the text.
    const std::size_t capacity = text_.capacity();
    const std::size_t wanted =
        used_ + bytes <= capacity ? capacity : std::max({used_ + bytes, 2 * capacity, kFirstRoom});
    // What lies past the text is never read, so it is not cleared.
    text_.resize_and_overwrite(wanted, [](char*, std::size_t size) { return size; });
}

}  // namespace velmo::db::driver
