/*
 * Works out the five grid colours from the kit theme and override maps, and keeps the installed
 * set in a static. Until one is installed, current() reads the kit theme anew on each call.
 */
#include "ui/appearance/grid_colors.h"

#include <optional>

namespace velmo::ui::appearance {
namespace {

std::optional<GridColors>& installed() {
    static std::optional<GridColors> colors;
    return colors;
}

// Ties positions in kGridKeys to fields, so both must keep the same order; the index is not
// checked.
QColor& slot(GridColors& colors, std::size_t index) {
    QColor* fields[] = {&colors.null, &colors.modified, &colors.inserted, &colors.deleted,
                        &colors.selected};
    return *fields[index];
}

}  // namespace

GridColors default_grid_colors(const kit::Theme& theme) {
    return GridColors{theme.color(kit::kGridNullColorKey), theme.color(kit::kGridModifiedColorKey),
                      theme.color(kit::kGridInsertedColorKey),
                      theme.color(kit::kGridDeletedColorKey),
                      theme.color(kit::kGridSelectedColorKey)};
}

GridColors GridColors::current() {
    if (installed()) return *installed();
    return default_grid_colors(kit::Theme::global());
}

// For each key the first map with a readable colour wins. An entry without a colour, or with one
// that does not parse, leaves the choice to the next map.
GridColors grid_colors(const kit::Theme& theme, std::initializer_list<const TokenMap*> maps) {
    GridColors colors = default_grid_colors(theme);
    for (std::size_t i = 0; i < std::size(kGridKeys); ++i) {
        for (const TokenMap* map : maps) {
            if (map == nullptr) continue;
            const auto it = map->find(std::string(kGridKeys[i]));
            if (it == map->end() || !it->second.color) continue;
            if (auto parsed = kit::parse_color(*it->second.color)) {
                slot(colors, i) = *parsed;
                break;
            }
        }
    }
    return colors;
}

QColor grid_color_for_key(const GridColors& colors, std::string_view key) {
    // slot needs a mutable object, hence the copy; an unknown key gives an invalid QColor.
    GridColors copy = colors;
    for (std::size_t i = 0; i < std::size(kGridKeys); ++i)
        if (kGridKeys[i] == key) return slot(copy, i);
    return {};
}

void set_grid_colors(const GridColors& colors) {
    const bool same = installed() && *installed() == colors;
    // Stored before the signal, so listeners calling current() get the new colours.
    installed() = colors;
    if (!same) emit GridColorsNotifier::global().changed();
}

void reset_grid_colors_for_tests() {
    // Sends no signal.
    installed().reset();
}

GridColorsNotifier& GridColorsNotifier::global() {
    static auto* notifier = new GridColorsNotifier();  // lives as long as the process
    return *notifier;
}

}  // namespace velmo::ui::appearance
