#pragma once

// Text lookup: UI texts by key in the active locale, falling back to the locale cut at its last "-"
// and then to "en"; a key that no table has shows as itself. Placeholders are written %{name}.
// The tables come from assets/text/<locale>/*.json, packed into the program at build time.

#include <fmt/format.h>

#include <concepts>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmo::lib::i18n {

// One named value for a %{name} placeholder. Numbers are written in plain decimal (floating
// values in their shortest exact form, never with an exponent).
struct Arg {
    std::string_view name;
    std::string value;

    Arg(std::string_view n, std::string_view v) : name(n), value(v) {}
    Arg(std::string_view n, const std::string& v) : name(n), value(v) {}
    Arg(std::string_view n, const char* v) : name(n), value(v) {}
    template <typename Number>
    requires std::integral<Number> Arg(std::string_view n, Number v)
        : name(n), value(fmt::format("{}", v)) {}
    Arg(std::string_view n, double v);
};

// The active locale's text for `key`, with the fallback chain; the key itself when no table has it.
std::string translate(std::string_view key);
// The same with placeholders filled from `args`.
std::string translate(std::string_view key, std::span<const Arg> args);
std::string translate(std::string_view key, std::initializer_list<Arg> args);

// Short forms of `translate`.
inline std::string t(std::string_view key) {
    return translate(key);
}
inline std::string t(std::string_view key, std::initializer_list<Arg> args) {
    return translate(key, args);
}

// The text in exactly `locale`; nothing when that locale has no table or lacks the key.
std::optional<std::string> try_translate_in(std::string_view locale, std::string_view key);

// Replaces every %{name} whose name has an argument (the first of that name); others stay as
// written. Inserted values are not scanned again.
std::string substitute(std::string_view text, std::span<const Arg> args);

// The active locale ("en" at start). Any thread may read it; a reader sees one whole name.
std::string locale();
void set_locale(std::string_view locale);

// "zh-CN" when the first preferred UI language whose primary subtag is "zh" or "en" is "zh", else
// "en" (also when none matches).
std::string system_ui_language(std::span<const std::string> preferred_languages);
// The same for this user's preferred UI languages.
std::string system_ui_language();

// Makes the active locale follow the language preference ("system", "zh-CN" or "en"); true when the
// active locale changed.
bool startup_locale(std::string_view language_preference);

// A parsed table: key -> text, both viewing the packed bytes.
using TextTable = std::unordered_map<std::string_view, std::string_view>;

// Parses "N;" then N entries "K,T;<key><text>". Fails on lengths past the end, a missing separator
// or a key/text that is not whole UTF-8 (one that begins or ends inside a character).
std::expected<TextTable, std::string> parse_table(std::string_view packed);

// The built-in tables ("en", "ja", "zh-CN"), all parsed at the first call; read-only afterwards.
const std::map<std::string, TextTable, std::less<>>& backend();

}  // namespace velmo::lib::i18n
