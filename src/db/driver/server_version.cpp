/*
 * Reads server version texts and the quoted values in a type's text. Both version comparisons rest
 * on leading_version, which takes the major and minor numbers from the front of the text, and they
 * answer false when it finds none. No state is kept between calls.
 */
#include <algorithm>

#include "db/driver/clickhouse_version.h"
#include "db/driver/driver.h"

namespace velmo::db::driver {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

// Blanks in front are dropped, then the text ends at the next blank or hyphen: " 8.0.36-log" gives
// "8.0.36".
std::string short_server_version(std::string_view version) {
    while (!version.empty() && is_blank(version.front())) version.remove_prefix(1);
    const auto end = std::find_if(version.begin(), version.end(),
                                  [](char c) { return is_blank(c) || c == '-'; });
    return std::string(version.begin(), end);
}

// "20.10.3" gives 20 and 10; "16beta1" gives none, since a dot must follow the major number
// directly.
std::optional<VersionNumbers> leading_version(std::string_view version) {
    // At most six digits each: no version number overflows an int.
    const auto number = [&version]() -> std::optional<int> {
        int value = 0;
        std::size_t digits = 0;
        for (; digits < version.size() && digits < 6 && version[digits] >= '0' &&
               version[digits] <= '9';
             ++digits)
            value = value * 10 + (version[digits] - '0');
        if (digits == 0) return std::nullopt;
        version.remove_prefix(digits);
        return value;
    };
    const auto major = number();
    if (!major || !version.starts_with('.')) return std::nullopt;
    version.remove_prefix(1);
    const auto minor = number();
    if (!minor) return std::nullopt;
    return VersionNumbers{*major, *minor};
}

bool version_before(std::string_view version, int major, int minor) {
    const auto numbers = leading_version(version);
    return numbers && *numbers < VersionNumbers{major, minor};
}

bool clickhouse_before_20_1(std::string_view version) {
    return version_before(version, 20, 1);
}

std::optional<std::vector<std::string>> type_arguments(std::string_view type_text) {
    const std::size_t open = type_text.find('(');
    if (open == std::string_view::npos) return std::nullopt;
    // The last closing parenthesis is taken, so one inside a quoted value stays in it:
    // enum('a)','b') gives "a)" and "b".
    const std::size_t close = type_text.rfind(')');
    if (close == std::string_view::npos || close < open) return std::nullopt;
    const std::string_view inside = type_text.substr(open + 1, close - open - 1);

    std::vector<std::string> values;
    std::size_t i = 0;
    while (true) {
        i = inside.find('\'', i);
        if (i == std::string_view::npos) break;
        ++i;
        std::string value;
        while (i < inside.size()) {
            const char c = inside[i];
            // The character after a backslash is taken as it stands, so an escaped quote does not
            // end the value.
            if (c == '\\' && i + 1 < inside.size()) {
                value += inside[i + 1];
                i += 2;
            } else if (c == '\'') {
                // A doubled quote is one quote of the value: 'it''s' gives "it's".
                if (i + 1 < inside.size() && inside[i + 1] == '\'') {
                    value += '\'';
                    i += 2;
                } else {
                    ++i;
                    break;
                }
            } else {
                value += c;
                ++i;
            }
        }
        values.push_back(std::move(value));
        if (i >= inside.size()) break;
    }
    // Arguments without quotes, as in decimal(10,2), count as none.
    if (values.empty()) return std::nullopt;
    return values;
}

}  // namespace velmo::db::driver
