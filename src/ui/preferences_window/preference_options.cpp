/*
 * Produces the value and label pairs for the selects, in the order they are shown, and words time
 * limits in the active language. The labels are looked up on each call, so a page built after a
 * language change gets new ones.
 */
#include "ui/preferences_window/preference_options.h"

#include "lib/i18n.h"

namespace velmo::ui::preferences_window {
namespace {

constexpr std::string_view kChinese = "简体中文";
constexpr std::string_view kEnglish = "English";

// The value and the label are the same digits, without grouping: 10000 gives "10000" for both.
std::vector<Choice> numbers(std::initializer_list<std::uint64_t> values) {
    std::vector<Choice> out;
    for (auto value : values) out.emplace_back(std::to_string(value), std::to_string(value));
    return out;
}

std::vector<Choice> timeouts(std::initializer_list<std::uint64_t> seconds) {
    std::vector<Choice> out;
    for (auto s : seconds) out.emplace_back(std::to_string(s), timeout_label(s));
    return out;
}

}  // namespace

std::vector<Choice> language_choices(std::string_view system_language) {
    // Only the exact text "zh-CN" counts as Chinese; "zh-TW" or "fr" gives the English name.
    const std::string_view resolved = system_language == "zh-CN" ? kChinese : kEnglish;
    return {{"system", lib::i18n::t("prefs.general.language_system", {{"language", resolved}})},
            {"zh-CN", std::string(kChinese)},
            {"en", std::string(kEnglish)}};
}

std::vector<Choice> page_size_choices() {
    return numbers({100, 200, 300, 500, 1000});
}
std::vector<Choice> row_limit_choices() {
    return numbers({100, 300, 1000, 5000, 10000});
}
std::vector<Choice> query_timeout_choices() {
    auto out = timeouts({30, 60, 300});
    // An absent limit has no number to convert, so it gets its own value text and comes last.
    out.emplace_back("none", timeout_label(std::nullopt));
    return out;
}
std::vector<Choice> mcp_row_limit_choices() {
    return numbers({50, 100, 200, 500, 1000});
}
std::vector<Choice> mcp_timeout_choices() {
    return timeouts({10, 30, 60, 120});
}

std::string timeout_label(std::optional<std::uint64_t> seconds) {
    if (!seconds) return lib::i18n::t("prefs.no_timeout");
    const std::uint64_t s = *seconds;
    if (s < 60)
        return lib::i18n::t(s == 1 ? "prefs.seconds_one" : "prefs.seconds_other", {{"n", s}});
    // Whole minutes, rounded down: 150 gives 2, while 90 falls through to the singular text below.
    const std::uint64_t minutes = s / 60;
    if (s >= 120) return lib::i18n::t("prefs.minutes_other", {{"n", minutes}});
    return lib::i18n::t("prefs.minutes_one", {{"n", 1}});
}

}  // namespace velmo::ui::preferences_window
