/*
 * Reads MySQL BIT values from typed text or raw bytes into a 64-bit number. The text path trims,
 * picks the base from the literal's form, checks the digits and then converts; a column's width is
 * applied afterwards, as a separate limit on the number.
 */
#include "db/sql/bit_literal.h"

#include <algorithm>
#include <charconv>

#include "lib/white_space.h"

namespace velmo::db::sql {

namespace {

// The digits of base 2 or 16, at most 64 bits of them once leading zeros are dropped.
std::optional<std::uint64_t> digits_number(std::string_view digits, int base) {
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    // b'' and x'' arrive here without digits and count as 0; from_chars would report an error for
    // them.
    if (digits.empty()) return 0;
    std::uint64_t number = 0;
    const auto [end, ec] =
        std::from_chars(digits.data(), digits.data() + digits.size(), number, base);
    // from_chars sets an error past 64 bits, and a stop before the end means a stray character;
    // both give none.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return number;
}

bool only_digits_of(std::string_view digits, int base) {
    for (const char c : digits) {
        const bool binary = c == '0' || c == '1';
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (base == 2 ? !binary : !hex) return false;
    }
    return true;
}

}  // namespace

std::optional<std::uint64_t> mysql_bit_number(std::string_view text) {
    text = lib::trim_white_space(text);
    if (text.empty()) return std::nullopt;
    const auto quoted = [&text](char lower, char upper) {
        return text.size() >= 3 && (text[0] == lower || text[0] == upper) && text[1] == '\'' &&
               text.back() == '\'';
    };
    int base = 10;
    std::string_view digits = text;
    if (quoted('b', 'B')) {
        base = 2;
        digits = text.substr(2, text.size() - 3);
    } else if (quoted('x', 'X')) {
        base = 16;
        // Two characters lead and one quote closes: x'05' has 5 characters, so 2 are taken from
        // offset 2, "05".
        digits = text.substr(2, text.size() - 3);
        // The quoted form holds whole bytes.
        if (digits.size() % 2 != 0) return std::nullopt;
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'b' || text[1] == 'x')) {
        // Only a lower-case b or x: 0B1 and 0X1 are names to the server.
        base = text[1] == 'b' ? 2 : 16;
        digits = text.substr(2);
    } else if (text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    // Decimal text was already checked by the branch above, so testing it against the hexadecimal
    // set lets it pass.
    if (!only_digits_of(digits, base == 10 ? 16 : base)) return std::nullopt;
    if (base == 10 && digits.empty()) return std::nullopt;
    return digits_number(digits, base);
}

unsigned mysql_bit_width(std::string_view type) {
    unsigned width = 1;
    if (const auto open = type.find('('); open != std::string_view::npos) {
        // When no number can be read, from_chars leaves width at 1, so "bit" gives 1 and "bit(8)"
        // gives 8.
        const std::string_view digits = type.substr(open + 1, type.find(')') - open - 1);
        (void)std::from_chars(digits.data(), digits.data() + digits.size(), width);
    }
    return std::clamp(width, 1U, 64U);
}

std::optional<std::uint64_t> mysql_bit_value(std::string_view text, std::string_view type) {
    const auto number = mysql_bit_number(text);
    const unsigned width = mysql_bit_width(type);
    // Shifting a 64-bit number by 64 is undefined, hence the width test first. For BIT(3), 7 >> 3
    // is 0 and passes, while 8 >> 3 is 1 and gives none.
    if (!number || (width < 64 && *number >> width != 0)) return std::nullopt;
    return number;
}

std::uint64_t mysql_bit_bytes_number(std::string_view bytes) {
    std::uint64_t number = 0;
    // Without the unsigned cast a byte from 0x80 up could sign-extend and overwrite the higher
    // bits. Bytes 01 02 give 258.
    for (const char byte : bytes) number = (number << 8) | static_cast<unsigned char>(byte);
    return number;
}

}  // namespace velmo::db::sql
