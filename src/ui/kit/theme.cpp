/*
 * Turns theme documents into checked ThemeConfig values, keeps them by name and answers which
 * colour, radius or syntax style applies now. A document goes through parse_theme_family and
 * theme_config_from_json into ThemeRegistry; Theme works from the light and dark configs handed to
 * set_configs. Colour lookups in Theme::color fall back from the current config to kDefaults and
 * then to a fixed text colour. Each change in Theme ends in `changed`, on which use_theme_sheet
 * makes its widgets' sheets again.
 */
#include "ui/kit/theme.h"

#include <fmt/format.h>

#include <QWidget>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "ui/kit/theme_keys.h"

namespace velmo::ui::kit {
namespace {

// One row of kDefaults. The texts are read by parse_color at lookup, so they follow the notation
// of theme files, where an alpha would come last.
struct DefaultColor {
    std::string_view key;
    std::string_view light;
    std::string_view dark;
};

// What a widget shows before any theme family is loaded, and for keys a theme file leaves out.
constexpr std::array kDefaults{
    DefaultColor{"background", "#f9fafe", "#12141d"},
    DefaultColor{"foreground", "#171a26", "#e6e8f0"},
    DefaultColor{"border", "#dfe2ec", "#2a2e3d"},
    DefaultColor{"muted.background", "#eef0f6", "#1c1f2b"},
    DefaultColor{"muted.foreground", "#6b7185", "#8c92a6"},
    DefaultColor{"primary.background", "#4a67f0", "#5b7cfa"},
    DefaultColor{"primary.foreground", "#ffffff", "#ffffff"},
    DefaultColor{"secondary.background", "#eceef5", "#232736"},
    DefaultColor{"secondary.hover.background", "#e2e5ef", "#2b3042"},
    DefaultColor{"success.background", "#16a34a", "#22c55e"},
    DefaultColor{"success.foreground", "#ffffff", "#03170a"},
    DefaultColor{"warning.background", "#d97706", "#f59e0b"},
    DefaultColor{"warning.foreground", "#ffffff", "#1c1400"},
    DefaultColor{"info.background", "#0284c7", "#38bdf8"},
    DefaultColor{"info.foreground", "#ffffff", "#021722"},
    DefaultColor{"progress.bar.background", "#4a67f0", "#5b7cfa"},
    DefaultColor{"slider.background", "#4a67f0", "#5b7cfa"},
    DefaultColor{"slider.thumb.background", "#ffffff", "#ffffff"},
    DefaultColor{"danger.background", "#dc2626", "#ef4444"},
    DefaultColor{"group_box.background", "#ffffff", "#171a25"},
    DefaultColor{"tab_bar.segmented.background", "#e8ebf3", "#1f2230"},
    DefaultColor{"title_bar.background", "#f1f3f9", "#161925"},
    DefaultColor{"title_bar.border", "#dfe2ec", "#2a2e3d"},
    DefaultColor{"selection.background", "#c7d2fe", "#33406e"},
    DefaultColor{"table.null.foreground", "#8a90a3", "#6f7589"},
    DefaultColor{"table.modified.background", "#f8ead2", "#443a24"},
    DefaultColor{"table.inserted.background", "#d7efe0", "#1a3a2b"},
    DefaultColor{"table.deleted.background", "#f8dcdc", "#44212a"},
    DefaultColor{"table.active.background", "#dfe4fc", "#252f55"},
    // Chart series for themes that name fewer than five.
    DefaultColor{"chart.1", "#007aff", "#007aff"},
    DefaultColor{"chart.2", "#10b981", "#10b981"},
    DefaultColor{"chart.3", "#f97316", "#f97316"},
    DefaultColor{"chart.4", "#a855f7", "#a855f7"},
    DefaultColor{"chart.5", "#ef4444", "#ef4444"},
    // The connection colour tags; darker in light mode so a tag reads on a white card.
    DefaultColor{"base.red", "#dc2626", "#ef4444"},
    DefaultColor{"base.yellow", "#a16207", "#eab308"},
    DefaultColor{"base.green", "#16a34a", "#22c55e"},
    DefaultColor{"base.cyan", "#0891b2", "#06b6d4"},
    DefaultColor{"base.blue", "#2563eb", "#3b82f6"},
    DefaultColor{"base.magenta", "#c026d3", "#d946ef"},
};

using Json = nlohmann::ordered_json;

// Accepts just what parse_color accepts, so a colour that passes here can be parsed again at
// lookup. `where` is the path put before the message.
std::expected<void, std::string> check_color(const Json& value, const std::string& where) {
    if (!value.is_string()) return std::unexpected(where + ": a colour must be a text");
    if (!parse_color(value.get<std::string>()))
        return std::unexpected(
            fmt::format("{}: invalid color \"{}\"", where, value.get<std::string>()));
    return {};
}

// Stops at the first fault and names its path, as in "where.font_weight". A null counts as not
// given, and members other than these three are passed over without an error.
std::expected<void, std::string> check_syntax_style(const Json& style, const std::string& where) {
    if (!style.is_object()) return std::unexpected(where + ": a syntax style must be an object");
    for (const auto& [key, value] : style.items()) {
        const std::string at = fmt::format("{}.{}", where, key);
        if (key == "color") {
            if (value.is_null()) continue;
            if (auto ok = check_color(value, at); !ok) return ok;
        } else if (key == "font_weight") {
            if (value.is_null()) continue;
            // Both ends are allowed: 100 and 900 pass, 99 and 901 are refused. A fraction such as
            // 450.5 passes too, and syntax_style cuts it to 450.
            if (!value.is_number() || value.get<double>() < 100 || value.get<double>() > 900)
                return std::unexpected(at + ": the weight must be a number from 100 to 900");
        } else if (key == "font_style") {
            if (value.is_null()) continue;
            // "oblique" is read too: theme files written before "underline" carried it.
            const bool known = value.is_string() && (value == "normal" || value == "italic" ||
                                                     value == "underline" || value == "oblique");
            if (!known)
                return std::unexpected(at + ": the style must be normal, italic or underline");
        }
    }
    return {};
}

// Also the order in which read_highlight writes a style's members.
constexpr std::array<std::string_view, 3> kStyleMembers{"color", "font_style", "font_weight"};

// The known members of `from` in `keys` order, nulls left out.
template <std::size_t N>
Json known_members(const Json& from, const std::array<std::string_view, N>& keys) {
    // An ordered object keeps insertion order, so the result follows `keys` and not the file: two
    // files that list the same members differently give the same JSON.
    Json out = Json::object();
    for (const std::string_view key : keys) {
        const auto it = from.find(std::string(key));
        if (it != from.end() && !it->is_null()) out[std::string(key)] = *it;
    }
    return out;
}

// The known colour members of `from`, each checked.
template <std::size_t N>
std::expected<Json, std::string> read_colors(const Json& from,
                                             const std::array<std::string_view, N>& keys,
                                             const std::string& where) {
    // Unknown members are dropped before the check, so a bad value under an unknown key does not
    // refuse the theme; a bad one under a known key does.
    if (!from.is_object()) return std::unexpected(where + ": must be an object");
    Json known = known_members(from, keys);
    for (const auto& [key, value] : known.items())
        if (auto ok = check_color(value, std::string(where).append(".").append(key)); !ok)
            return std::unexpected(ok.error());
    return known;
}

// Reads the flat colours first and the nested "syntax" object apart, since its entries are styles
// and not colours. A missing or null "syntax" leaves the result without that member.
std::expected<Json, std::string> read_highlight(const Json& highlight, const std::string& where) {
    auto known = read_colors(highlight, kHighlightColorKeys, where);
    if (!known) return known;
    const auto syntax = highlight.find("syntax");
    if (syntax == highlight.end() || syntax->is_null()) return known;
    const std::string at = where + ".syntax";
    if (!syntax->is_object()) return std::unexpected(at + ": must be an object");
    Json tokens = known_members(*syntax, kSyntaxTokens);
    // Each style is checked as the file has it and then cut down to its known members in place;
    // the keys stay, so the iterator remains valid.
    for (auto it = tokens.begin(); it != tokens.end(); ++it) {
        if (auto ok = check_syntax_style(*it, at + "." + it.key()); !ok)
            return std::unexpected(ok.error());
        *it = known_members(*it, kStyleMembers);
    }
    (*known)["syntax"] = std::move(tokens);
    return known;
}

// A member of the wrong type counts as missing and raises no error: "radius": "8" leaves the
// radius unset. Only double, bool and std::string fit here, as everything but the first two is
// read as a text.
template <typename T>
std::optional<T> member_of(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end()) return std::nullopt;
    if constexpr (std::is_same_v<T, double>) {
        // is_number() takes whole numbers as well, so 8 is read as 8.0.
        if (it->is_number()) return it->get<double>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (it->is_boolean()) return it->get<bool>();
    } else {
        if (it->is_string()) return it->get<std::string>();
    }
    return std::nullopt;
}

// A whole number is written as one ("radius": 8, not 8.0), as theme files carry it.
Json number_json(double value) {
    const double whole = std::trunc(value);
    // 8.0 becomes 8, while 8.5 stays as it is. The bound keeps the cast within 64 bits and turns
    // infinity away, which equals its own truncation.
    if (whole == value && std::abs(value) < 1e15) return static_cast<std::int64_t>(whole);
    return value;
}

}  // namespace

// Unset optional members are left out, so theme_config_from_json finds them unset again. The name,
// the mode, the default mark, the colours and the highlight are written every time.
Json theme_config_to_json(const ThemeConfig& config) {
    Json out = Json::object();
    out["is_default"] = config.is_default;
    out["name"] = config.name;
    out["mode"] = config.dark ? "dark" : "light";
    if (config.font_size) out["font.size"] = number_json(*config.font_size);
    if (config.font_family) out["font.family"] = *config.font_family;
    if (config.mono_font_family) out["mono_font.family"] = *config.mono_font_family;
    if (config.mono_font_size) out["mono_font.size"] = number_json(*config.mono_font_size);
    if (config.radius) out["radius"] = number_json(*config.radius);
    if (config.radius_lg) out["radius.lg"] = number_json(*config.radius_lg);
    if (config.shadow) out["shadow"] = *config.shadow;
    out["colors"] = config.colors;
    out["highlight"] = config.highlight;
    return out;
}

// Strict about the name, the mode and the colours, where one fault refuses the theme; lenient
// about the sizes, fonts and flags read through member_of. The name comes first because the later
// messages begin with it.
std::expected<ThemeConfig, std::string> theme_config_from_json(const Json& json) {
    if (!json.is_object()) return std::unexpected("a theme must be an object");
    const auto name = json.find("name");
    if (name == json.end() || !name->is_string() || name->get<std::string>().empty())
        return std::unexpected("a theme needs a name");
    ThemeConfig config;
    config.name = name->get<std::string>();
    const auto mode = json.find("mode");
    if (mode == json.end() || !mode->is_string() || (*mode != "light" && *mode != "dark"))
        return std::unexpected(config.name + ": mode must be light or dark");
    config.dark = *mode == "dark";
    // A null is taken like a missing member and leaves the config's initial colours in place.
    if (const auto colors = json.find("colors"); colors != json.end() && !colors->is_null()) {
        auto read = read_colors(*colors, kThemeColorKeys, config.name + ".colors");
        if (!read) return std::unexpected(read.error());
        config.colors = std::move(*read);
    }
    if (const auto highlight = json.find("highlight");
        highlight != json.end() && !highlight->is_null()) {
        auto read = read_highlight(*highlight, config.name + ".highlight");
        if (!read) return std::unexpected(read.error());
        config.highlight = std::move(*read);
    }
    config.is_default = member_of<bool>(json, "is_default").value_or(false);
    config.font_size = member_of<double>(json, "font.size");
    config.font_family = member_of<std::string>(json, "font.family");
    config.mono_font_family = member_of<std::string>(json, "mono_font.family");
    config.mono_font_size = member_of<double>(json, "mono_font.size");
    config.radius = member_of<double>(json, "radius");
    config.radius_lg = member_of<double>(json, "radius.lg");
    config.shadow = member_of<bool>(json, "shadow");
    return config;
}

// Gives nothing when the token has no object of its own. An empty object still gives a style, with
// its members at their initial values, so callers can tell "not named" from "named without
// details".
std::optional<SyntaxStyle> syntax_style(const ThemeConfig& config, std::string_view token) {
    const auto syntax = config.highlight.find("syntax");
    if (syntax == config.highlight.end() || !syntax->is_object()) return std::nullopt;
    const auto entry = syntax->find(std::string(token));
    if (entry == syntax->end() || !entry->is_object()) return std::nullopt;
    SyntaxStyle style;
    if (const auto c = entry->find("color"); c != entry->end() && c->is_string())
        style.color = parse_color(c->get<std::string>());
    if (const auto w = entry->find("font_weight"); w != entry->end() && w->is_number())
        style.font_weight = static_cast<int>(w->get<double>());
    if (const auto f = entry->find("font_style"); f != entry->end() && f->is_string())
        style.italic = *f == "italic" || *f == "oblique";
    return style;
}

ThemeRegistry& ThemeRegistry::global() {
    static ThemeRegistry* registry = new ThemeRegistry();  // lives as long as the process
    return *registry;
}

std::expected<std::vector<ThemeConfig>, std::string> parse_theme_family(std::string_view document) {
    // With exceptions turned off, a syntax error comes back as a discarded value, which the next
    // line tests.
    Json json = Json::parse(document, nullptr, false);
    if (json.is_discarded()) return std::unexpected("the document is not valid JSON");
    if (!json.is_object()) return std::unexpected("the document must be an object");
    const auto themes = json.find("themes");
    if (themes == json.end() || !themes->is_array())
        return std::unexpected("the document has no \"themes\" list");
    std::vector<ThemeConfig> parsed;
    // One faulty theme refuses the whole document, and its message is the only one reported. An
    // empty list is no error and gives an empty vector.
    for (const auto& theme : *themes) {
        auto config = theme_config_from_json(theme);
        if (!config) return std::unexpected(config.error());
        parsed.push_back(std::move(*config));
    }
    return parsed;
}

std::expected<std::vector<std::string>, std::string> ThemeRegistry::load_family(
    std::string_view document) {
    // The registry is touched only after the whole document has been read, so a refused family
    // leaves it unchanged.
    auto parsed = parse_theme_family(document);
    if (!parsed) return std::unexpected(parsed.error());
    return add_family(std::move(*parsed));
}

// Returns the names in the order given. When two themes share a name, it is listed twice and the
// later theme is the one kept.
std::vector<std::string> ThemeRegistry::add_family(std::vector<ThemeConfig> themes) {
    std::vector<std::string> names;
    for (auto& config : themes) {
        // Copied before the move below empties the config.
        names.push_back(config.name);
        add(std::make_shared<const ThemeConfig>(std::move(config)));
    }
    return names;
}

// Replaces a theme of the same name. Whoever still holds the earlier config keeps it alive through
// its shared pointer. A null config is ignored.
void ThemeRegistry::add(SharedThemeConfig config) {
    if (!config) return;
    const std::string name = config->name;
    themes_[name] = std::move(config);
}

// An unknown name changes nothing. Only the registry's hold is dropped: a config already handed
// out stays usable.
void ThemeRegistry::remove(std::string_view name) {
    if (const auto it = themes_.find(name); it != themes_.end()) themes_.erase(it);
}

// Null when no theme has that name, so callers must test the result.
SharedThemeConfig ThemeRegistry::find(std::string_view name) const {
    const auto it = themes_.find(name);
    return it == themes_.end() ? nullptr : it->second;
}

std::vector<std::string> ThemeRegistry::names() const {
    std::vector<std::string> out;
    out.reserve(themes_.size());
    for (const auto& [name, config] : themes_) out.push_back(name);
    return out;
}

// The one reader of colour texts, used for checking files as well as for lookups. Other lengths
// and colour names such as "red" are left to Qt.
std::optional<QColor> parse_color(std::string_view text) {
    const QString name = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (name.startsWith('#') && name.size() == 9) {
        // #rrggbbaa: Qt reads eight digits as #aarrggbb.
        bool ok = false;
        // The digits are taken from the top byte down: "#11223380" gives red 0x11, green 0x22,
        // blue 0x33 and alpha 0x80.
        const uint value = name.mid(1).toUInt(&ok, 16);
        if (!ok) return std::nullopt;
        return QColor(static_cast<int>((value >> 24) & 0xff),
                      static_cast<int>((value >> 16) & 0xff), static_cast<int>((value >> 8) & 0xff),
                      static_cast<int>(value & 0xff));
    }
    if (!QColor::isValidColorName(name)) return std::nullopt;
    return QColor::fromString(name);
}

// Multiplies the alpha the colour already has: 0.5 at opacity 0.5 gives 0.25. An opacity outside 0
// to 1 is clamped, so the colour never becomes more opaque than it was.
QColor with_opacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * std::clamp(opacity, 0.0, 1.0)));
    return color;
}

// Writes the alpha first, as Qt reads it: the theme text "#11223380" comes out as "#80112233".
// Such a text must not go back through parse_color, which takes the last two digits as alpha.
QString css_color(const QColor& color) {
    return color.name(color.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
}

void use_text_color(QWidget* widget, std::string_view key) {
    // The key stays on the widget, for whoever asks which colour it follows.
    const QString name = QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
    widget->setProperty("velmo-text-color", name);
    // Captures the name as its own copy, since the maker runs again at every theme change, when
    // the view `key` may no longer be valid.
    use_theme_sheet(widget, [name] {
        return QStringLiteral("color: %1;")
            .arg(css_color(Theme::global().color(name.toStdString())));
    });
}

// Sets the sheet at once and again after each theme change, as long as the widget lives. The maker
// is called every time, so it should read the theme inside itself and not capture finished
// colours.
void use_theme_sheet(QWidget* widget, std::function<QString()> sheet) {
    // The follower holds the connection: a later call drops the earlier maker with it, so two
    // makers never race at a switch.
    static const QString kFollower = QStringLiteral("velmo-theme-sheet");
    // Direct children only, or the follower of a widget nested inside this one could be deleted
    // instead. On the first call there is none, and deleting null does nothing.
    delete widget->findChild<QObject*>(kFollower, Qt::FindDirectChildrenOnly);
    auto* follower = new QObject(widget);
    follower->setObjectName(kFollower);
    auto apply = [widget, sheet = std::move(sheet)] {
        // The same sheet set again would polish the widget anew for nothing.
        if (QString made = sheet(); widget->styleSheet() != made) widget->setStyleSheet(made);
    };
    apply();
    // With the follower as context, the connection ends when the follower is deleted, by a later
    // call or with its parent widget, so `apply` does not run on a widget that is gone.
    QObject::connect(&Theme::global(), &Theme::changed, follower, apply);
}

QString theme_css(std::string_view key) {
    return css_color(Theme::global().color(key));
}

Theme::Theme() = default;

Theme& Theme::global() {
    static Theme* theme = new Theme();  // lives as long as the process; widgets read it at exit
    return *theme;
}

// Always gives a colour. A member that is missing, not a text or not readable in the config falls
// through to the default of the current mode: "border" without a config is #2a2e3d in dark and
// #dfe2ec in light.
QColor Theme::color(std::string_view key) const {
    if (const auto& config = current_config()) {
        const auto it = config->colors.find(std::string(key));
        if (it != config->colors.end() && it->is_string())
            if (auto parsed = parse_color(it->get<std::string>())) return *parsed;
    }
    for (const auto& entry : kDefaults)
        if (entry.key == key)
            if (auto parsed = parse_color(dark_ ? entry.dark : entry.light)) return *parsed;
    // The same values as the "foreground" defaults, for a key that neither the config nor the
    // table knows.
    return dark_ ? QColor(0xe6, 0xe8, 0xf0) : QColor(0x17, 0x1a, 0x26);
}

// The text just as the config carries it, with no fallback to kDefaults, so a caller can tell a
// colour the theme names from one that color() fills in.
std::optional<std::string> Theme::color_text(std::string_view key) const {
    const auto& config = current_config();
    if (!config) return std::nullopt;
    const auto it = config->colors.find(std::string(key));
    if (it == config->colors.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// No default stands behind highlight colours: nothing is returned without a config, without the
// member or when its text cannot be read, and the caller has to choose.
std::optional<QColor> Theme::highlight_color(std::string_view key) const {
    const auto& config = current_config();
    if (!config) return std::nullopt;
    const auto it = config->highlight.find(std::string(key));
    if (it == config->highlight.end() || !it->is_string()) return std::nullopt;
    return parse_color(it->get<std::string>());
}

std::optional<SyntaxStyle> Theme::syntax(std::string_view token) const {
    const auto& config = current_config();
    if (!config) return std::nullopt;
    return syntax_style(*config, token);
}

// 6 applies both without a config and with one that leaves the radius out.
double Theme::radius() const {
    const auto& config = current_config();
    return config ? config->radius.value_or(6.0) : 6.0;
}

// Falls back to its own 8 and is not derived from radius(): a theme that sets only "radius" to 12
// still has 8 here.
double Theme::radius_lg() const {
    const auto& config = current_config();
    return config ? config->radius_lg.value_or(8.0) : 8.0;
}

// Both are replaced before the one signal, so no listener sees a new light theme beside an old
// dark one. It is sent even when the configs are the same as before.
void Theme::set_configs(SharedThemeConfig light, SharedThemeConfig dark) {
    light_ = std::move(light);
    dark_config_ = std::move(dark);
    emit changed();
}

void Theme::set_dark(bool dark) {
    if (dark_ == dark) return;
    // Set before the signal, because listeners such as the makers in use_theme_sheet read the
    // colours back from the theme while it is being sent.
    dark_ = dark;
    emit changed();
}

void Theme::set_fonts(QString mono_family, double font_size, double mono_font_size) {
    // Setting the same fonts again sends nothing, which spares every listener a needless rebuild.
    // One differing value is enough to store all three and send a single signal.
    if (mono_family == mono_family_ && font_size == font_size_ && mono_font_size == mono_font_size_)
        return;
    mono_family_ = std::move(mono_family);
    font_size_ = font_size;
    mono_font_size_ = mono_font_size;
    emit changed();
}

}  // namespace velmo::ui::kit
