/*
 * Reads the number out of a query-tab title by laying the title over the translated pattern of
 * zh-CN, then of en. What stands before and after the `%{n}` mark must match, and what is left
 * must be a plain decimal. The first locale that yields a number wins; a title that fits neither
 * gives nothing.
 */
#include "ui/content/query_tab/tab_number.h"

#include <charconv>
#include <string>

#include "lib/i18n.h"

namespace velmo::ui::content::query_tab {

namespace {

constexpr std::string_view kTitleKey = "table.tab.query_n";

std::optional<std::uint64_t> decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too large for 64 bits, such as 18446744073709551616, gives nothing.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> number_in(std::string_view locale, std::string_view title) {
    // Untranslated, the key itself stands as the title and holds no number.
    const std::string pattern =
        lib::i18n::try_translate_in(locale, kTitleKey).value_or(std::string(kTitleKey));
    const auto mark = pattern.find("%{n}");
    if (mark == std::string::npos) return std::nullopt;
    const std::string_view prefix = std::string_view(pattern).substr(0, mark);
    const std::string_view suffix = std::string_view(pattern).substr(mark + 4);
    // Without this, prefix and suffix could match the same characters of a short title, and the
    // length taken below would wrap.
    if (title.size() < prefix.size() + suffix.size()) return std::nullopt;
    if (!title.starts_with(prefix) || !title.ends_with(suffix)) return std::nullopt;
    return decimal(title.substr(prefix.size(), title.size() - prefix.size() - suffix.size()));
}

}  // namespace

std::optional<std::uint64_t> parse_query_number(std::string_view title) {
    for (const std::string_view locale : {"zh-CN", "en"})
        if (auto number = number_in(locale, title)) return number;
    return std::nullopt;
}

}  // namespace velmo::ui::content::query_tab
