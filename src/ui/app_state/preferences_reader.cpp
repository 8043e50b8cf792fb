// Reading "preferences.json" key by key over the defaults, so that one bad value costs only its
// own key.

#include <array>
#include <functional>

#include "lib/log.h"
#include "session_state/sequenced_file.h"
#include "storage/record_reader.h"
#include "ui/app_state/preferences.h"

namespace velmo::ui::app_state {
namespace {

using storage::Json;
template <class T>
using Read = std::expected<T, std::string>;

// Kept in the order of the enumerators (System, ZhCn, En), with the same texts language_text
// writes. A change to one needs the same change in the others.
constexpr std::array<std::string_view, 3> kLanguageNames = {"system", "zh-CN", "en"};
constexpr std::array<std::string_view, 3> kThemeNames = {"system", "light", "dark"};

// The result has two layers: the outer one tells success from error, the inner one whether the
// flag is set. Null is thus a successful read of an unset flag.
Read<std::optional<bool>> read_optional_bool(const Json& value) {
    if (value.is_null()) return std::optional<bool>{};
    auto v = storage::read_bool(value);
    if (!v) return std::unexpected(v.error());
    return std::optional<bool>(*v);
}

Read<TokenStyle> read_token_style(const Json& value) {
    if (!value.is_object())
        return std::unexpected(storage::invalid_type(value, "struct TokenStyle"));
    TokenStyle style;
    // A missing colour and a null one both leave the field unset. Whether the text is a colour is
    // not checked here; normalize() only tidies those that read as one.
    if (auto it = value.find("color"); it != value.end() && !it->is_null()) {
        auto color = storage::read_string(*it);
        if (!color) return std::unexpected(color.error());
        style.color = std::move(*color);
    }
    // The pairs point into the local `style`, so the loop fills it directly. One flag that fails
    // to read rejects the whole style, including a colour already taken.
    for (auto [key, field] : {std::pair{"bold", &style.bold}, std::pair{"italic", &style.italic}}) {
        if (auto it = value.find(key); it != value.end()) {
            auto flag = read_optional_bool(*it);
            if (!flag) return std::unexpected(flag.error());
            *field = *flag;
        }
    }
    return style;
}

// One malformed entry costs only itself: a style, a mode or a family that cannot be read is
// dropped with a warning and the rest of the user's colours are kept.
std::map<std::string, TokenStyle> read_mode_styles(const Json& value, const std::string& where) {
    std::map<std::string, TokenStyle> out;
    if (!value.is_object()) {
        lib::log::warn("ignored theme overrides " + where + ": " +
                       storage::invalid_type(value, "a map"));
        return out;
    }
    for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
        auto style = read_token_style(member);
        if (!style) {
            lib::log::warn("ignored theme override " + where + "." + key + ": " + style.error());
            continue;
        }
        out.insert_or_assign(key, std::move(*style));
    }
    return out;
}

Read<std::map<std::string, ModeOverrides>> read_theme_overrides(const Json& value) {
    // Only a value that is no object fails the whole read, and set_field then leaves the record's
    // overrides alone. Problems further down are logged and skipped.
    if (!value.is_object()) return std::unexpected(storage::invalid_type(value, "a map"));
    std::map<std::string, ModeOverrides> out;
    for (const auto& [family, modes] : value.get_ref<const Json::object_t&>()) {
        if (!modes.is_object()) {
            lib::log::warn("ignored theme overrides " + family + ": " +
                           storage::invalid_type(modes, "struct ModeOverrides"));
            continue;
        }
        ModeOverrides read;
        for (auto [key, field] : {std::pair{"light", &read.light}, std::pair{"dark", &read.dark}}) {
            if (auto it = modes.find(key); it != modes.end())
                *field = read_mode_styles(*it, family + "." + key);
        }
        // The family is stored even when neither mode was present or readable, so its entry is
        // still there at the next save.
        out.insert_or_assign(family, std::move(read));
    }
    return out;
}

// Fills a local and returns it only when every present field reads. If `enabled` is good but
// `max_rows` is refused, the error discards both and the record keeps its earlier `mcp` as a
// whole.
Read<McpPreferences> read_mcp(const Json& value) {
    if (!value.is_object())
        return std::unexpected(storage::invalid_type(value, "struct McpPreferences"));
    McpPreferences mcp;  // a missing field takes its own default, not the record's earlier value
    if (auto it = value.find("enabled"); it != value.end()) {
        auto v = storage::read_bool(*it);
        if (!v) return std::unexpected(v.error());
        mcp.enabled = *v;
    }
    for (auto [key, field] :
         {std::pair{"max_rows", &mcp.max_rows}, std::pair{"timeout_secs", &mcp.timeout_secs}}) {
        if (auto it = value.find(key); it != value.end()) {
            auto v = storage::read_integer<std::uint64_t>(*it);
            if (!v) return std::unexpected(v.error());
            *field = *v;
        }
    }
    return mcp;
}

Read<float> read_f32(const Json& value) {
    auto v = storage::read_f64(value);
    if (!v) return std::unexpected(v.error());
    return static_cast<float>(*v);
}

// Null keeps what the record holds.
template <class T, class Reader>
std::function<Read<bool>(const Json&, Preferences&)> set_field(T Preferences::*field, Reader read) {
    // Captures by value, because the function outlives this call in the table of key_readers. The
    // field is assigned only after a successful read. Callers test the result for an error; the
    // bool itself carries nothing.
    return [field, read](const Json& value, Preferences& p) -> Read<bool> {
        if (value.is_null()) return true;
        auto v = read(value);
        if (!v) return std::unexpected(v.error());
        p.*field = std::move(*v);
        return true;
    };
}

// Null clears the field.
template <class T, class Reader>
std::function<Read<bool>(const Json&, Preferences&)> set_optional(
    std::optional<T> Preferences::*field, Reader read) {
    // For query_timeout_secs, null gives no timeout, while a missing key or a refused value leaves
    // the default of 30.
    return [field, read](const Json& value, Preferences& p) -> Read<bool> {
        if (value.is_null()) {
            (p.*field).reset();
            return true;
        }
        auto v = read(value);
        if (!v) return std::unexpected(v.error());
        p.*field = std::move(*v);
        return true;
    };
}

using KeyReader = std::function<Read<bool>(const Json&, Preferences&)>;

const std::map<std::string, KeyReader, std::less<>>& key_readers() {
    // Built on the first call and reused afterwards; C++ makes this initialization safe between
    // threads. Each key to_json writes needs an entry here, or its field would fall back to the
    // default at the next load.
    static const std::map<std::string, KeyReader, std::less<>> readers = {
        {"language", set_field(&Preferences::language,
                               storage::enum_reader<LanguagePreference>(kLanguageNames))},
        {"theme",
         set_field(&Preferences::theme, storage::enum_reader<ThemePreference>(kThemeNames))},
        {"theme_light", set_field(&Preferences::theme_light, storage::read_string)},
        {"theme_dark", set_field(&Preferences::theme_dark, storage::read_string)},
        {"theme_overrides", set_field(&Preferences::theme_overrides, read_theme_overrides)},
        {"ui_font_size", set_field(&Preferences::ui_font_size, read_f32)},
        {"mono_font_family", set_optional(&Preferences::mono_font_family, storage::read_string)},
        {"mono_font_size", set_field(&Preferences::mono_font_size, read_f32)},
        {"page_size", set_field(&Preferences::page_size, storage::read_integer<std::uint64_t>)},
        {"query_row_limit",
         set_field(&Preferences::query_row_limit, storage::read_integer<std::uint64_t>)},
        {"query_timeout_secs",
         set_optional(&Preferences::query_timeout_secs, storage::read_integer<std::uint64_t>)},
        {"restore_session", set_field(&Preferences::restore_session, storage::read_bool)},
        {"keep_alive", set_field(&Preferences::keep_alive, storage::read_bool)},
        {"query_parameters", set_field(&Preferences::query_parameters, storage::read_bool)},
        {"mcp", set_field(&Preferences::mcp, read_mcp)},
        {"shortcuts", set_field(&Preferences::shortcuts,
                                [](const Json& v) {
                                    return storage::read_string_map(v, storage::read_string);
                                })},
    };
    return readers;
}

}  // namespace

std::expected<Preferences, std::string> parse_preferences(std::string_view text) {
    auto parsed = storage::parse_json(text);
    if (!parsed) return std::unexpected(parsed.error());
    Json& object = *parsed;
    if (!object.is_object())
        return std::unexpected(std::string("preferences must be a JSON object"));

    // The former single family name stands in for whichever of the two names is missing.
    if (auto legacy = object.find("theme_family"); legacy != object.end()) {
        // Copied first, because the erase destroys the member that `legacy` points to.
        Json value = *legacy;
        object.erase("theme_family");
        // Given theme_family "a" and theme_light "b", light stays "b" and dark becomes "a". A key
        // that is present with null counts as present, so it is not filled in and the default
        // family remains.
        if (!object.contains("theme_light")) object["theme_light"] = value;
        if (!object.contains("theme_dark")) object["theme_dark"] = value;
    }

    Preferences preferences;
    const auto& readers = key_readers();
    for (const auto& [key, value] : object.items()) {
        auto reader = readers.find(key);
        if (reader == readers.end()) continue;  // written by another version
        // A failed read drops this key only: readers change the record only on success.
        if (!reader->second(value, preferences)) continue;
    }
    // Has to come after the loop, since the readers store numbers and texts as found: a page_size
    // of 250 is in the record until this call makes it 300.
    preferences.normalize();
    return preferences;
}

Preferences load_preferences(const session_state::SequencedFile& file) {
    auto text = session_state::read_utf8_file(file);
    // Blank text leaves before the parser sees it, so an empty file is not treated as broken and
    // moved aside.
    if (!text || session_state::is_blank(*text)) return {};
    auto parsed = parse_preferences(*text);
    // Reached only when the text is no JSON or its top level is no object. A bad value inside the
    // object costs just its key and never gets the file moved.
    if (!parsed) {
        lib::log::warn("preferences file is unreadable, using defaults: " + parsed.error());
        file.set_aside_unreadable(parsed.error());
        return {};
    }
    // The move is needed to avoid a copy, since `*parsed` is an lvalue and not a local the
    // compiler moves by itself.
    return std::move(*parsed);
}

Preferences load_preferences(const std::optional<std::filesystem::path>& path) {
    // This SequencedFile is a temporary that ends with the call. Code that also saves should pass
    // its own object to the other overload.
    return load_preferences(session_state::SequencedFile(path));
}

}  // namespace velmo::ui::app_state
