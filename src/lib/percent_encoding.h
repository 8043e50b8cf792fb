#pragma once

#include <string>
#include <string_view>

namespace velmo::lib {

// Every byte but A-Z a-z 0-9 - . _ ~ as %XX (upper-case hexadecimal), each byte of a multi-byte
// character on its own: the form every URL part the program writes takes.
std::string percent_encode(std::string_view text);

}  // namespace velmo::lib
