#pragma once

// The name a transfer proposes for what it creates from a file: the file's stem.

#include <string>
#include <string_view>

namespace velmo::transfer {

// The stem of `path` (its last component without the final extension), white space removed at
// both ends; `fallback` when that leaves nothing.
std::string file_stem_or(const std::string& path, const std::string& fallback);

}  // namespace velmo::transfer

namespace velmo::transfer {

// Appends the text with every character that is not a letter or digit of any script, nor "-",
// replaced by "_": "Sales 2024/Q1" gives "Sales_2024_Q1". Invalid UTF-8 bytes count one each.
void file_name_part(std::string_view text, std::string& out);

}  // namespace velmo::transfer
