#include "db/sql_split/white_space_trim.h"

#include "db/sql_split/unicode_white_space.h"

namespace velmo::db::sql_split {

namespace {

// Statement text mostly starts and ends in plain ASCII; only other bytes need decoding.
bool is_ascii_code(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x80 && b != ' ' && !(b >= 0x09 && b <= 0x0D);
}

}  // namespace

ByteRange trim_range(std::string_view text, std::size_t start, std::size_t end) {
    const std::string_view bounded = text.substr(0, end);
    while (start < end && !is_ascii_code(text[start])) {
        const std::size_t len = white_space_length_at(bounded, start);
        if (len == 0) break;
        start += len;
    }
    while (end > start && !is_ascii_code(text[end - 1])) {
        const std::size_t len = white_space_length_before(bounded.substr(start), end - start);
        if (len == 0) break;
        end -= len;
    }
    return {start, end};
}

}  // namespace velmo::db::sql_split
