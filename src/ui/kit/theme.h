#pragma once

// The kit's theme: a light and a dark theme configuration (colours by their theme-file key, syntax
// highlight, radii), the current mode and the fonts. Widgets read colours from here when they are
// built and rebuild their look on `changed`. Theme configurations come from theme-family documents
// loaded into the registry by name.

#include <QColor>
#include <QObject>
#include <QString>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace velmo::ui::kit {

struct ThemeConfig {
    std::string name;
    bool dark = false;
    // Theme-file colour keys ("background", "muted.foreground", ...) to colour texts.
    nlohmann::ordered_json colors = nlohmann::ordered_json::object();
    // "syntax" token styles and editor highlight colours.
    nlohmann::ordered_json highlight = nlohmann::ordered_json::object();
    std::optional<double> radius;
    std::optional<double> radius_lg;
    // Carried for the theme file's sake; the preferences decide the fonts the program uses.
    bool is_default = false;
    std::optional<double> font_size;
    std::optional<std::string> font_family;
    std::optional<std::string> mono_font_family;
    std::optional<double> mono_font_size;
    std::optional<bool> shadow;
};

using SharedThemeConfig = std::shared_ptr<const ThemeConfig>;

// Parses "#rgb", "#rrggbb", "#rrggbbaa" and the colour names Qt knows; nothing for anything else.
std::optional<QColor> parse_color(std::string_view text);

// The colour with its alpha multiplied by `opacity`, clamped to 0..1 first.
QColor with_opacity(QColor color, double opacity);

// A colour as a style-sheet value ("#rrggbb", or "#aarrggbb" when not opaque).
QString css_color(const QColor& color);
// Gives `widget` the theme colour `key` as its text colour, again after every theme change; a
// later call names another key.
void use_text_color(QWidget* widget, std::string_view key);
// Gives `widget` the style sheet `sheet` makes, made again after every theme change: for a sheet
// that holds theme colours. A later call replaces the earlier `sheet`.
void use_theme_sheet(QWidget* widget, std::function<QString()> sheet);
// The active theme's colour for a theme-file key, as a style-sheet value.
QString theme_css(std::string_view key);

// One theme in the theme-file form, members and colours in the kit's order (`theme_keys.h`).
nlohmann::ordered_json theme_config_to_json(const ThemeConfig& config);
// Refuses a theme without a name, a mode other than "light"/"dark", a colour text that does not
// parse, or a syntax style with a bad colour, weight or font style; the error names the place.
// Colours, highlight keys and syntax tokens the kit does not know are ignored, unchecked.
std::expected<ThemeConfig, std::string> theme_config_from_json(const nlohmann::ordered_json& json);

// A syntax token's style as the editors use it.
struct SyntaxStyle {
    std::optional<QColor> color;
    std::optional<int> font_weight;  // 100..900
    bool italic = false;
};
std::optional<SyntaxStyle> syntax_style(const ThemeConfig& config, std::string_view token);

// The themes of a theme-family document ("name", "author", "themes"), each checked as
// `theme_config_from_json` does; an error says what the registry would refuse. Any thread.
std::expected<std::vector<ThemeConfig>, std::string> parse_theme_family(std::string_view document);

// Theme configurations by name, filled from theme-family documents ("name", "author", "themes").
class ThemeRegistry {
  public:
    static ThemeRegistry& global();

    // Registers every theme of the document under its name, replacing themes of the same name.
    // A document that is not JSON, has no "themes" array or holds a theme the kit refuses
    // registers nothing; the error says why. Returns the names registered.
    std::expected<std::vector<std::string>, std::string> load_family(std::string_view document);
    // Registers themes `parse_theme_family` gave. Returns their names.
    std::vector<std::string> add_family(std::vector<ThemeConfig> themes);
    void add(SharedThemeConfig config);
    void remove(std::string_view name);
    SharedThemeConfig find(std::string_view name) const;
    std::vector<std::string> names() const;

  private:
    std::map<std::string, SharedThemeConfig, std::less<>> themes_;
};

// The kit colours the data grid falls back to for its five states.
inline constexpr std::string_view kGridNullColorKey = "table.null.foreground";
inline constexpr std::string_view kGridModifiedColorKey = "table.modified.background";
inline constexpr std::string_view kGridInsertedColorKey = "table.inserted.background";
inline constexpr std::string_view kGridDeletedColorKey = "table.deleted.background";
inline constexpr std::string_view kGridSelectedColorKey = "table.active.background";
// The surface whose alpha decides whether a window is drawn blurred.
inline constexpr std::string_view kSurfaceColorKey = "background";

class Theme : public QObject {
    Q_OBJECT

  public:
    static Theme& global();

    // The current mode's colour for a theme-file key, or the built-in default for that key.
    QColor color(std::string_view key) const;
    // The colour text of the current configuration for `key`, nothing when it has none.
    std::optional<std::string> color_text(std::string_view key) const;
    bool is_dark() const { return dark_; }
    double radius() const;
    double radius_lg() const;
    QString mono_font_family() const { return mono_family_; }
    double font_size() const { return font_size_; }
    double mono_font_size() const { return mono_font_size_; }

    SharedThemeConfig light_config() const { return light_; }
    SharedThemeConfig dark_config() const { return dark_config_; }
    SharedThemeConfig current_config() const { return dark_ ? dark_config_ : light_; }

    // The current configuration's highlight colour (e.g. "editor.active_line.background").
    std::optional<QColor> highlight_color(std::string_view key) const;
    std::optional<SyntaxStyle> syntax(std::string_view token) const;

    void set_configs(SharedThemeConfig light, SharedThemeConfig dark);
    void set_dark(bool dark);
    void set_fonts(QString mono_family, double font_size, double mono_font_size);

  signals:
    void changed();

  private:
    Theme();

    SharedThemeConfig light_;
    SharedThemeConfig dark_config_;
    bool dark_ = false;
    QString mono_family_ = QStringLiteral("monospace");
    double font_size_ = 14.0;
    double mono_font_size_ = 13.0;
};

}  // namespace velmo::ui::kit
