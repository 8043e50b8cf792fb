#pragma once
// The code page of a collation's non-Unicode data, and text in that code page read into UTF-8.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pernock/error.h"
#include "pernock/type_info.h"

namespace velmo::pernock {

// Its name in the WHATWG Encoding Standard ("windows-1252", "Shift_JIS", "UTF-16LE", ...). The sort
// id decides when it is not 0, otherwise the locale.
Result<std::string_view> code_page(const Collation& collation);
// The code page's name, or "None" when the collation has none.
std::string code_page_display(const Collation& collation);
// Malformed input is an error, never replaced.
Result<std::string> decode_code_page(std::string_view page, std::span<const std::uint8_t> bytes);
// UTF-8 text in the code page; a character it cannot represent is an error. UTF-16LE pages get
// UTF-8, as the server takes non-Unicode data of such collations.
Result<std::vector<std::uint8_t>> encode_code_page(std::string_view page, std::string_view text);

}  // namespace velmo::pernock
