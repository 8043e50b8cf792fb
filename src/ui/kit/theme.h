#pragma once

// The kit's theme: a light and a dark theme configuration (colours by their theme-file key, syntax
// highlight, radii), the current mode and the fonts. Widgets read colours from here when they are
// built and rebuild their look on `changed`.

#include <QColor>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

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
};

using SharedThemeConfig = std::shared_ptr<const ThemeConfig>;

// Parses "#rgb", "#rrggbb", "#rrggbbaa" and the colour names Qt knows; nothing for anything else.
std::optional<QColor> parse_color(std::string_view text);

// The colour with its alpha multiplied by `opacity`, clamped to 0..1 first.
QColor with_opacity(QColor color, double opacity);

class Theme : public QObject {
    Q_OBJECT

  public:
    static Theme& global();

    // The current mode's colour for a theme-file key, or the built-in default for that key.
    QColor color(std::string_view key) const;
    bool is_dark() const { return dark_; }
    double radius() const;
    double radius_lg() const;
    QString mono_font_family() const { return mono_family_; }
    double font_size() const { return font_size_; }
    double mono_font_size() const { return mono_font_size_; }

    SharedThemeConfig light_config() const { return light_; }
    SharedThemeConfig dark_config() const { return dark_config_; }
    SharedThemeConfig current_config() const { return dark_ ? dark_config_ : light_; }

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
