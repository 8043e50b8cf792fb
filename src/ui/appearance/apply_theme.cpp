/*
 * Resolves a light and a dark theme from the preferences, lays the user's overrides over them and
 * hands the result to the global kit theme, then derives the grid colours and window backgrounds
 * from it. What was applied last stays in a static, so configurations are rebuilt only when a
 * family or an override differs. Windows registered through apply_window_background are remembered
 * and updated by every later apply_theme. They also listen for system changes, which come back
 * through the hooks as a request to apply the preferences again.
 */
#include "ui/appearance/apply_theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPointer>
#include <algorithm>
#include <vector>

#include "lib/log.h"
#include "ui/appearance/grid_colors.h"
#include "ui/appearance/system_appearance.h"
#include "ui/appearance/theme_overrides.h"

namespace velmo::ui::appearance {
namespace {

// Dynamic property holding the background as an integer; set_background writes it and
// window_background_of reads it back.
constexpr const char* kBackgroundProperty = "velmo_window_background";

std::optional<AppliedFamily>& applied() {
    static std::optional<AppliedFamily> value;
    return value;
}

SystemFollowHooks& follow_hooks() {
    static SystemFollowHooks hooks;
    return hooks;
}

// Does not own the windows. A QPointer turns null when its window is deleted, and both users of
// the list drop such entries before going on.
std::vector<QPointer<QWidget>>& known_windows() {
    static std::vector<QPointer<QWidget>> windows;
    return windows;
}

// Compares contents, so a family loaded anew with equal data counts as unchanged. A null on either
// side, or on both, counts as different.
bool same_family(const SharedThemeFamily& a, const SharedThemeFamily& b) {
    return a && b && *a == *b;
}

bool mode_is_dark(app_state::ThemePreference theme) {
    switch (theme) {
        case app_state::ThemePreference::Light:
            return false;
        case app_state::ThemePreference::Dark:
            return true;
        case app_state::ThemePreference::System:
            break;
    }
    return system_is_dark();
}

QString mono_family(const app_state::Preferences& preferences, const std::string& fallback) {
    if (preferences.mono_font_family) {
        const QString wanted = QString::fromStdString(*preferences.mono_font_family);
        // The match is exact and case-sensitive, so a preferred font that is not installed gives
        // way to the fallback.
        if (QFontDatabase::families().contains(wanted)) return wanted;
    }
    return QString::fromStdString(fallback);
}

void set_background(QWidget* window, WindowBackground background) {
    // The two attributes are set as opposites on each call, so a window can go from see-through
    // back to opaque as well.
    const bool see_through = background != WindowBackground::Opaque;
    window->setAttribute(Qt::WA_TranslucentBackground, see_through);
    window->setAutoFillBackground(!see_through);
    window->setProperty(kBackgroundProperty, static_cast<int>(background));
}

void apply_backgrounds() {
    const WindowBackground background = window_background(kit::Theme::global());
    auto& windows = known_windows();
    std::erase_if(windows, [](const QPointer<QWidget>& w) { return w.isNull(); });
    for (const auto& window : windows) set_background(window.data(), background);
}

}  // namespace

TokenMap family_overrides(const app_state::Preferences& preferences, const std::string& family_id,
                          bool dark) {
    const auto it = preferences.theme_overrides.find(family_id);
    if (it == preferences.theme_overrides.end()) return {};
    return dark ? it->second.dark : it->second.light;
}

std::optional<ResolvedTheme> resolve_theme(const app_state::Preferences& preferences, bool dark) {
    const std::string& requested = dark ? preferences.theme_dark : preferences.theme_light;
    SharedThemeFamily family = theme_family_or_default(requested);
    if (family->id != requested)
        lib::log::warn("Unknown theme family " + requested + ", falling back to " + family->name);
    // The theme may come from the default family while the chosen one is still reported. A family
    // with only a dark theme, asked for light, returns itself with the default's light theme, so
    // its own overrides and grid colours still apply.
    if (auto theme = theme_for_mode(*family, dark)) return ResolvedTheme{family, theme};
    // The default family has nothing further to fall back to.
    if (family->id == app_state::kDefaultThemeFamily) return std::nullopt;
    SharedThemeFamily fallback = theme_family_or_default(app_state::kDefaultThemeFamily);
    if (auto theme = theme_for_mode(*fallback, dark)) return ResolvedTheme{family, theme};
    return std::nullopt;
}

void apply_theme(const app_state::Preferences& preferences,
                 const std::string& default_mono_family) {
    (void)families();
    auto& kit_theme = kit::Theme::global();

    const auto light = resolve_theme(preferences, false);
    const auto dark = resolve_theme(preferences, true);
    // Both modes must resolve. Otherwise the configurations applied before stay in place, while
    // mode, fonts, grid colours and backgrounds are still updated below.
    if (light && dark) {
        TokenMap light_overrides = family_overrides(preferences, light->family->id, false);
        TokenMap dark_overrides = family_overrides(preferences, dark->family->id, true);
        // A reference to the stored optional, so after set_applied_family it already shows the new
        // value.
        auto& current = applied();
        const bool unchanged = current && same_family(current->light_family, light->family) &&
                               same_family(current->dark_family, dark->family) &&
                               current->light_overrides == light_overrides &&
                               current->dark_overrides == dark_overrides;
        if (!unchanged) {
            // Braced initialisers run from left to right, so customize_theme reads both override
            // maps before they are moved from.
            set_applied_family(AppliedFamily{
                light->family, dark->family, customize_theme(light->theme, light_overrides),
                customize_theme(dark->theme, dark_overrides), std::move(light_overrides),
                std::move(dark_overrides)});
        }
        // Checked even when nothing changed above, so configurations set on the kit from elsewhere
        // are replaced by the applied ones. When they match, the kit is left alone.
        if (current && (kit_theme.light_config() != current->light_theme ||
                        kit_theme.dark_config() != current->dark_theme))
            kit_theme.set_configs(current->light_theme, current->dark_theme);
    }

    kit_theme.set_dark(mode_is_dark(preferences.theme));
    kit_theme.set_fonts(mono_family(preferences, default_mono_family), preferences.ui_font_size,
                        preferences.mono_font_size);

    // Must follow set_dark, since the mode picks the family, its override set and its grid map.
    if (const auto& current = applied()) {
        const bool is_dark = kit_theme.is_dark();
        const SharedThemeFamily& family = is_dark ? current->dark_family : current->light_family;
        const TokenMap user = family_overrides(preferences, family->id, is_dark);
        // The user's map comes first and therefore wins over the family's; a key found in neither
        // keeps the kit's colour.
        set_grid_colors(
            grid_colors(kit_theme, {&user, is_dark ? &family->grid_dark : &family->grid_light}));
    } else {
        set_grid_colors(default_grid_colors(kit_theme));
    }

    // Comes after the configurations and the mode are set, because the background follows from the
    // surface colour in force now.
    apply_backgrounds();
}

const std::optional<AppliedFamily>& applied_family() {
    return applied();
}

void set_applied_family(AppliedFamily value) {
    applied() = std::move(value);
}

WindowBackground window_background(const kit::Theme& theme) {
    const QColor surface = theme.color(kit::kSurfaceColorKey);
    // An alpha of 0.9 gives Blurred and exactly 1.0 gives Opaque; Transparent is never chosen
    // here.
    return surface.alphaF() < 1.0F ? WindowBackground::Blurred : WindowBackground::Opaque;
}

void apply_window_background(QWidget* window) {
    if (window == nullptr) return;
    auto& windows = known_windows();
    std::erase_if(windows, [](const QPointer<QWidget>& w) { return w.isNull(); });
    if (std::find(windows.begin(), windows.end(), window) == windows.end())
        windows.emplace_back(window);
    set_background(window, window_background(kit::Theme::global()));
    // The window is the connection's context, so the connection ends with it. Without a watcher
    // the background is still set, but system changes are not followed.
    if (auto* watcher = SystemAppearanceWatcher::instance())
        QObject::connect(watcher, &SystemAppearanceWatcher::changed, window,
                         [] { follow_system_appearance(); });
}

std::optional<WindowBackground> window_background_of(const QWidget* window) {
    const QVariant value = window ? window->property(kBackgroundProperty) : QVariant();
    // No property means this module never set a background, which callers can tell apart from
    // Opaque, stored as 0.
    if (!value.isValid()) return std::nullopt;
    return static_cast<WindowBackground>(value.toInt());
}

void set_system_follow_hooks(SystemFollowHooks hooks) {
    follow_hooks() = std::move(hooks);
}

void follow_system_appearance() {
    const auto& hooks = follow_hooks();
    if (!hooks.theme_preference || !hooks.apply_ui_preferences) return;
    if (hooks.theme_preference() != app_state::ThemePreference::System) return;
    // Every registered window can trigger this for one system change. Once the kit has the
    // system's mode, the remaining calls do nothing.
    if (system_is_dark() != kit::Theme::global().is_dark()) hooks.apply_ui_preferences();
}

void reset_applied_for_tests() {
    // The kit theme, the remembered windows and the hooks keep their state.
    applied().reset();
    reset_grid_colors_for_tests();
}

}  // namespace velmo::ui::appearance
