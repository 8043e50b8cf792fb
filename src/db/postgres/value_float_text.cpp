/*
 * Turns a floating-point number into text by letting the standard library find its shortest
 * digits, then choosing between plain and exponent form. The two public functions differ only in
 * the exponent at which the choice flips.
 */
#include "db/postgres/value_float_text.h"

#include <array>
#include <cmath>

namespace velmo::db::postgres::value {

std::string shortest_text(double value, std::chars_format format) {
    std::array<char, 64> buffer{};
    const auto done = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format);
    return std::string(buffer.data(), done.ptr);
}
// Kept apart from the double overload: widened to double, 0.1f would print as 0.10000000149011612
// instead of 0.1.
std::string shortest_text(float value, std::chars_format format) {
    std::array<char, 64> buffer{};
    const auto done = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format);
    return std::string(buffer.data(), done.ptr);
}

namespace {

template <typename F>
std::string float_text(F value, int upper_exponent) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    std::string scientific = shortest_text(value, std::chars_format::scientific);
    const auto e = scientific.find('e');
    int exponent = 0;
    // from_chars accepts a minus but no plus, so the plus of "1e+15" is stepped over first.
    std::from_chars(scientific.data() + e + 1 + (scientific[e + 1] == '+' ? 1 : 0),
                    scientific.data() + scientific.size(), exponent);
    // With a limit of 15, 1e15 stays "1e+15" while 123456 is written plain; 0.0001 has exponent -4
    // and is plain, 0.00001 becomes "1e-05".
    if (value != 0 && (exponent >= upper_exponent || exponent <= -5)) return scientific;
    return shortest_text(value, std::chars_format::fixed);
}

}  // namespace

std::string float8_text(double value) {
    return float_text(value, 15);
}
std::string float4_text(float value) {
    return float_text(value, 6);
}

}  // namespace velmo::db::postgres::value
