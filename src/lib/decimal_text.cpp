/*
 * Parses decimal counts into checked integers and formats counts and sizes for display; the
 * database number goes through the 64-bit parser first, so both accept the same spelling.
 */
#include "lib/decimal_text.h"

#include <fmt/format.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <string>

namespace velmo::lib {

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Checked before multiplying, as unsigned overflow would wrap silently. After
        // 1844674407370955161 a 5 still fits and gives the largest value, while a 6 lowers the
        // limit to 1844674407370955160 and is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::uint32_t> parse_database_number(std::string_view text) {
    const auto value = parse_unsigned_decimal(text);
    if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

std::string format_thousands(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // 1234567 gets its commas at i = 1 and i = 4, where 6 and 3 digits remain.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string format_byte_size(std::uint64_t bytes) {
    if (bytes < 1024) return fmt::format("{} B", bytes);
    static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
        value /= 1024.0;
        ++unit;
    }
    // 1075 bytes are about 1.0498 KB and print as "1 KB"; 1076 are about 1.0508 and print as "1.1
    // KB".
    if (value >= 100.0 || value - std::trunc(value) < 0.05)
        return fmt::format("{:.0f} {}", value, kUnits[unit]);
    return fmt::format("{:.1f} {}", value, kUnits[unit]);
}

}  // namespace velmo::lib
