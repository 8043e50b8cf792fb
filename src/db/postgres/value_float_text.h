#pragma once

// Floating-point values as the server writes them: the shortest text that reads back the same
// number, in exponent form outside the server's range, and "NaN" and "Infinity" by name.

#include <charconv>
#include <string>

namespace velmo::db::postgres::value {

std::string float8_text(double value);
std::string float4_text(float value);

// The shortest text of `value` in `format` that reads back to it.
std::string shortest_text(double value, std::chars_format format);
std::string shortest_text(float value, std::chars_format format);

}  // namespace velmo::db::postgres::value
