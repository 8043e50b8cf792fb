/*
 * Reads tab numbers back out of titles and picks the next one. Console titles are matched against
 * the translated text in two fixed locales, so a tab named in one language is still recognized
 * after a switch to the other. Both title readers go through between and title_number, and
 * next_tab_number takes their results, absent ones included.
 */
#include "db/redis/console_title.h"

#include <limits>

#include "lib/i18n.h"

namespace velmo::db::redis {

namespace {

// An optional "+", then decimal digits and nothing else, within 32 bits.
std::optional<std::uint32_t> title_number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after each digit keeps the 64-bit value from overflowing, however long the text
        // is; 4294967296 is refused.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::optional<std::uint32_t> between(std::string_view title, std::string_view head,
                                     std::string_view tail) {
    // The strict size test leaves at least one character for the number and keeps head and tail
    // from overlapping.
    if (title.size() <= head.size() + tail.size() || !title.starts_with(head) ||
        !title.ends_with(tail))
        return std::nullopt;
    return title_number(title.substr(head.size(), title.size() - head.size() - tail.size()));
}

}  // namespace

std::optional<std::uint32_t> console_tab_number(std::string_view title) {
    for (const auto* locale : {"zh-CN", "en"}) {
        const auto text = lib::i18n::try_translate_in(locale, "redis.tabs.console_title");
        if (!text) continue;
        const lib::i18n::Arg mark{"n", "\x01"};
        // A control character stands in for the number, so its position splits the text into head
        // and tail: "Console 7" leaves "7".
        const auto pattern = lib::i18n::substitute(*text, std::span(&mark, 1));
        const auto cut = pattern.find('\x01');
        if (cut == std::string::npos) continue;
        if (auto n = between(title, std::string_view(pattern).substr(0, cut),
                             std::string_view(pattern).substr(cut + 1)))
            return n;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> pubsub_tab_number(std::string_view title) {
    return between(title, "Pub/Sub ", "");
}

std::uint32_t next_tab_number(const std::vector<std::optional<std::uint32_t>>& numbers) {
    std::optional<std::uint32_t> largest;
    for (const auto& n : numbers) {
        if (n && (!largest || *n > *largest)) largest = n;
    }
    return largest ? static_cast<std::uint32_t>(*largest + 1u) : 1u;
}

}  // namespace velmo::db::redis
