#include "ui/kit/theme.h"

#include <algorithm>
#include <array>
#include <utility>

namespace velmo::ui::kit {
namespace {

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
    DefaultColor{"warning.background", "#d97706", "#f59e0b"},
    DefaultColor{"danger.background", "#dc2626", "#ef4444"},
    DefaultColor{"group_box.background", "#ffffff", "#171a25"},
    DefaultColor{"tab_bar.segmented.background", "#e8ebf3", "#1f2230"},
    DefaultColor{"title_bar.background", "#f1f3f9", "#161925"},
    DefaultColor{"title_bar.border", "#dfe2ec", "#2a2e3d"},
    DefaultColor{"selection.background", "#c7d2fe", "#33406e"},
};

}  // namespace

std::optional<QColor> parse_color(std::string_view text) {
    const QString name = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (name.startsWith('#') && name.size() == 9) {
        // #rrggbbaa: Qt reads eight digits as #aarrggbb.
        bool ok = false;
        const uint value = name.mid(1).toUInt(&ok, 16);
        if (!ok) return std::nullopt;
        return QColor((value >> 24) & 0xff, (value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff);
    }
    if (!QColor::isValidColorName(name)) return std::nullopt;
    return QColor::fromString(name);
}

QColor with_opacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * std::clamp(opacity, 0.0, 1.0)));
    return color;
}

Theme::Theme() = default;

Theme& Theme::global() {
    static Theme* theme = new Theme();  // lives as long as the process; widgets read it at exit
    return *theme;
}

QColor Theme::color(std::string_view key) const {
    if (const auto& config = current_config()) {
        const auto it = config->colors.find(std::string(key));
        if (it != config->colors.end() && it->is_string())
            if (auto parsed = parse_color(it->get<std::string>())) return *parsed;
    }
    for (const auto& entry : kDefaults)
        if (entry.key == key) return *parse_color(dark_ ? entry.dark : entry.light);
    return dark_ ? QColor(0xe6, 0xe8, 0xf0) : QColor(0x17, 0x1a, 0x26);
}

double Theme::radius() const {
    const auto& config = current_config();
    return config && config->radius ? *config->radius : 6.0;
}

double Theme::radius_lg() const {
    const auto& config = current_config();
    return config && config->radius_lg ? *config->radius_lg : 8.0;
}

void Theme::set_configs(SharedThemeConfig light, SharedThemeConfig dark) {
    light_ = std::move(light);
    dark_config_ = std::move(dark);
    emit changed();
}

void Theme::set_dark(bool dark) {
    if (dark_ == dark) return;
    dark_ = dark;
    emit changed();
}

void Theme::set_fonts(QString mono_family, double font_size, double mono_font_size) {
    mono_family_ = std::move(mono_family);
    font_size_ = font_size;
    mono_font_size_ = mono_font_size;
    emit changed();
}

}  // namespace velmo::ui::kit
