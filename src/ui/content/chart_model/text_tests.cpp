#include "ui/content/chart_model/text_tests.h"

#include <charconv>
#include <cstdint>
#include <vector>

#include "lib/ascii_case.h"
#include "lib/white_space.h"

namespace velmo::ui::content::chart_model {

namespace {

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// A run of min_len..max_len digits whose value lies in [low, high].
bool bounded(std::string_view text, std::size_t min_len, std::size_t max_len, int low, int high) {
    if (text.size() < min_len || text.size() > max_len || !all_digits(text)) return false;
    int value = 0;
    for (const char c : text) value = value * 10 + (c - '0');
    return value >= low && value <= high;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

bool is_time_text(std::string_view text) {
    std::string_view main = text;
    std::optional<std::string_view> fraction;
    if (const auto dot = text.find('.'); dot != std::string_view::npos) {
        main = text.substr(0, dot);
        fraction = text.substr(dot + 1);
    }
    const auto parts = split(main, ':');
    if (parts.size() != 2 && parts.size() != 3) return false;
    if (!bounded(parts[0], 1, 2, 0, 23) || !bounded(parts[1], 2, 2, 0, 59)) return false;
    if (parts.size() == 3 && !bounded(parts[2], 2, 2, 0, 59)) return false;
    if (fraction) return parts.size() == 3 && all_digits(*fraction);
    return true;
}

}  // namespace

std::string_view trim_blanks(std::string_view text) {
    return lib::trim_white_space(text);
}

std::optional<double> parse_decimal(std::string_view text) {
    text = trim_blanks(text);
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool is_id_column(std::string_view name) {
    const std::string n = lib::ascii_lower(name);
    return n == "id" || (n.size() > 2 && n.ends_with("_id"));
}

bool is_temporal_type(std::string_view type) {
    const std::string t = lib::ascii_lower(trim_blanks(type));
    std::size_t end = 0;
    while (end < t.size() && t[end] != '(' && t[end] != ' ' && t[end] != '\t' && t[end] != '\n' &&
           t[end] != '\r' && t[end] != '\v' && t[end] != '\f')
        ++end;
    const std::string_view word(t.data(), end);
    return word == "date" || word == "datetime" || word == "datetime2" || word == "timestamp" ||
           word == "timestamptz" || word == "smalldatetime";
}

bool is_date_text(std::string_view text) {
    const char separator = text.find('/') != std::string_view::npos ? '/' : '-';
    const auto parts = split(text, separator);
    if (parts.size() != 2 && parts.size() != 3) return false;
    if (!bounded(parts[0], 4, 4, 0, 9999) || !bounded(parts[1], 1, 2, 1, 12)) return false;
    return parts.size() == 2 || bounded(parts[2], 1, 2, 1, 31);
}

bool is_datetime_text(std::string_view text) {
    const auto at = text.find_first_of("T ");
    if (at == std::string_view::npos) return is_date_text(text);
    return is_date_text(text.substr(0, at)) && is_time_text(text.substr(at + 1));
}

}  // namespace velmo::ui::content::chart_model
