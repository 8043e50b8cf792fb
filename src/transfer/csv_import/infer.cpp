#include "transfer/csv_import/infer.h"

#include <charconv>

#include "lib/ascii_case.h"

namespace velmo::transfer::csv_import {

namespace {

bool digit(char c) {
    return c >= '0' && c <= '9';
}

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (!digit(c)) return false;
    return true;
}

int two(std::string_view text, std::size_t at) {
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// A number in the plain form as its digits without the zeros at either end, its sign and the
// power of ten of its first digit: two texts of the same value read alike. Zero has no digits.
struct DecimalValue {
    bool negative = false;
    std::string digits;
    std::int64_t exponent = 0;
    bool operator==(const DecimalValue&) const = default;
};

std::optional<DecimalValue> decimal_value(std::string_view text) {
    DecimalValue value;
    if (text.starts_with('-')) {
        value.negative = true;
        text.remove_prefix(1);
    }
    std::int64_t exponent = 0;
    if (const auto e = text.find_first_of("eE"); e != std::string_view::npos) {
        std::string_view power = text.substr(e + 1);
        if (power.starts_with('+')) power.remove_prefix(1);
        const auto [end, error] =
            std::from_chars(power.data(), power.data() + power.size(), exponent);
        if (error != std::errc() || end != power.data() + power.size()) return std::nullopt;
        text = text.substr(0, e);
    }
    const auto dot = text.find('.');
    const std::size_t whole = dot == std::string_view::npos ? text.size() : dot;
    std::int64_t first = static_cast<std::int64_t>(whole) - 1;  // power of ten of text[0]
    for (const char c : text) {
        if (c == '.') continue;
        if (value.digits.empty() && c == '0') {
            --first;
            continue;
        }
        value.digits += c;
    }
    while (!value.digits.empty() && value.digits.back() == '0') value.digits.pop_back();
    if (!value.digits.empty()) value.exponent = first + exponent;
    return value;
}

// A double column keeps a decimal's value when the text is the double it reads as, correctly
// rounded to the text's own significant digits: the shortest text, a fixed 17 or 19 digits and
// the exact expansion all are. More digits than that double's, or a value out of its range,
// would be changed without an error.
bool double_holds(std::string_view cell) {
    double number = 0;
    const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), number);
    if (error != std::errc() || end != cell.data() + cell.size()) return false;
    const auto value = decimal_value(cell);
    if (!value) return false;
    if (value->digits.empty()) return true;  // a zero, read as one of its sign
    // 767 significant digits reach the last of any double's exact expansion.
    constexpr std::size_t kExactDigits = 767;
    if (value->digits.size() > kExactDigits) return false;
    // Written without the locale's decimal mark, which the C library's formatting would follow.
    char rounded[kExactDigits + 32];
    const auto written =
        std::to_chars(rounded, rounded + sizeof rounded, number, std::chars_format::scientific,
                      static_cast<int>(value->digits.size() - 1));
    return written.ec == std::errc() &&
           decimal_value(std::string_view(rounded, written.ptr)) == value;
}

// Whether a double column would round a whole number of up to 64 bits: one past 2^53 whose
// digits are no double's.
bool double_rounds(std::int64_t number, std::string_view cell) {
    constexpr std::int64_t kExact = std::int64_t{1} << 53;
    return (number > kExact || number < -kExact) && !double_holds(cell);
}

// Integer or Decimal, or none when the cell is not a number in the plain form or is a decimal
// that a double column would round. `rounds` tells whether a double would round an Integer.
std::optional<CsvColumnType> number_class(std::string_view cell, bool* rounds) {
    std::string_view rest = cell;
    if (rest.starts_with('-')) rest.remove_prefix(1);
    std::string_view mantissa = rest;
    std::optional<std::string_view> exponent;
    if (const auto e = rest.find_first_of("eE"); e != std::string_view::npos) {
        mantissa = rest.substr(0, e);
        exponent = rest.substr(e + 1);
    }
    std::string_view whole = mantissa;
    bool point = false;
    if (const auto dot = mantissa.find('.'); dot != std::string_view::npos) {
        whole = mantissa.substr(0, dot);
        if (!all_digits(mantissa.substr(dot + 1))) return std::nullopt;
        point = true;
    }
    if (!all_digits(whole)) return std::nullopt;
    if (whole.size() > 1 && whole.front() == '0') return std::nullopt;
    if (exponent) {
        std::string_view digits = *exponent;
        if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
        if (!all_digits(digits)) return std::nullopt;
    }
    if (point || exponent)
        return double_holds(cell) ? std::optional(CsvColumnType::Decimal) : std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
    if (error != std::errc() || end != cell.data() + cell.size()) return std::nullopt;
    if (rounds) *rounds = double_rounds(value, cell);
    return CsvColumnType::Integer;
}

bool is_boolean(std::string_view cell) {
    const auto equals = [&](std::string_view word) {
        if (cell.size() != word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i) {
            const char c = cell[i];
            const char lower = lib::ascii_lower(c);
            if (lower != word[i]) return false;
        }
        return true;
    };
    return equals("true") || equals("false");
}

bool is_date_time(std::string_view cell) {
    if (cell.size() < 19) return false;
    if (cell[10] != 'T' && cell[10] != ' ') return false;
    if (cell[13] != ':' || cell[16] != ':') return false;
    if (!is_iso_date(cell.substr(0, 10))) return false;
    for (const std::size_t at : {11u, 12u, 14u, 15u, 17u, 18u})
        if (!digit(cell[at])) return false;
    if (two(cell, 11) >= 24 || two(cell, 14) >= 60 || two(cell, 17) >= 60) return false;
    if (cell.size() == 19) return true;
    if (cell[19] != '.') return false;
    const std::string_view fraction = cell.substr(20);
    return fraction.size() >= 1 && fraction.size() <= 6 && all_digits(fraction);
}

std::uint64_t code_points(std::string_view text) {
    std::uint64_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

CsvColumnType merge(CsvColumnType kind, CsvColumnType cell) {
    using enum CsvColumnType;
    if (kind == cell) return kind;
    if ((kind == Integer && cell == Decimal) || (kind == Decimal && cell == Integer))
        return Decimal;
    if ((kind == Date && cell == DateTime) || (kind == DateTime && cell == Date)) return DateTime;
    return Text;
}

}  // namespace

bool is_iso_date(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (const std::size_t at : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
        if (!digit(text[at])) return false;
    const int year = two(text, 0) * 100 + two(text, 2);
    const int month = two(text, 5);
    const int day = two(text, 8);
    // Year 0 is no year the engines store.
    if (year < 1 || month < 1 || month > 12 || day < 1) return false;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int length = month == 2 && leap ? 29 : kDays[month - 1];
    return day <= length;
}

namespace {

CsvColumnType cell_class(std::string_view cell, bool* rounds) {
    if (auto number = number_class(cell, rounds)) return *number;
    if (is_boolean(cell)) return CsvColumnType::Boolean;
    if (is_iso_date(cell)) return CsvColumnType::Date;
    if (is_date_time(cell)) return CsvColumnType::DateTime;
    return CsvColumnType::Text;
}

}  // namespace

CsvColumnType cell_class(std::string_view cell) {
    return cell_class(cell, nullptr);
}

void classify_cell(CsvColumnGuess& guess, std::string_view cell) {
    guess.max_chars = std::max(guess.max_chars, code_points(cell));
    bool rounds = false;
    const CsvColumnType kind = cell_class(cell, &rounds);
    guess.rounds_as_double = guess.rounds_as_double || rounds;
    guess.kind = guess.kind ? merge(*guess.kind, kind) : kind;
    // A column of whole numbers and decimals becomes a double one, which would round this
    // number: as a text it keeps every digit.
    if (guess.kind == CsvColumnType::Decimal && guess.rounds_as_double)
        guess.kind = CsvColumnType::Text;
}

std::vector<std::string> new_table_column_names(const std::vector<std::string>& columns,
                                                const CsvParseOptions& options) {
    std::vector<std::string> names;
    names.reserve(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i)
        names.push_back(options.has_header && !columns[i].empty()
                            ? columns[i]
                            : "column_" + std::to_string(i + 1));
    return names;
}

CsvInference infer_preview(const CsvPreview& preview, const CsvParseOptions& options) {
    CsvInference inference;
    inference.names = new_table_column_names(preview.columns, options);
    inference.guesses.resize(preview.columns.size());
    for (std::size_t r = 0; r < preview.rows.size(); ++r) {
        const auto& row = preview.rows[r];
        const auto* quoted = r < preview.quoted.size() ? &preview.quoted[r] : nullptr;
        for (std::size_t c = 0; c < preview.columns.size() && c < row.size(); ++c) {
            const std::string& cell = row[c];
            if (reads_as_null(cell, quoted && c < quoted->size() && (*quoted)[c], options))
                continue;
            classify_cell(inference.guesses[c], cell);
        }
    }
    for (auto& guess : inference.guesses)
        if (!guess.kind) guess.kind = CsvColumnType::Text;
    return inference;
}

std::expected<CsvInference, std::string> infer_columns(const std::string& path,
                                                       const CsvParseOptions& options,
                                                       std::size_t max_rows) {
    auto preview = read_preview(path, options, max_rows);
    if (!preview) return std::unexpected(std::move(preview.error()));
    return infer_preview(*preview, options);
}

}  // namespace velmo::transfer::csv_import
