#pragma once

// The five colours of the data grid, settled from the user's overrides, the family's own grid
// colours and the kit theme. Readers: the data grid, the Redis key grid, the row marks and the
// colour panel.

#include <QColor>
#include <QObject>
#include <initializer_list>
#include <string_view>

#include "ui/appearance/theme_family.h"

namespace velmo::ui::appearance {

struct GridColors {
    QColor null;
    QColor modified;
    QColor inserted;
    QColor deleted;
    QColor selected;
    bool operator==(const GridColors&) const = default;

    // The installed value, or the kit theme's five defaults when none was installed yet.
    static GridColors current();
};

// The opacities at which the grids tint a marked cell with its state colour.
inline constexpr double kInsertedTint = 0.16;
inline constexpr double kDeletedTint = 0.12;
inline constexpr double kModifiedTint = 0.22;
inline constexpr double kSelectedTint = 0.08;

// "grid.null", "grid.modified", "grid.inserted", "grid.deleted", "grid.selected".
inline constexpr std::string_view kGridKeys[] = {"grid.null", "grid.modified", "grid.inserted",
                                                 "grid.deleted", "grid.selected"};

GridColors default_grid_colors(const kit::Theme& theme);
// Per key, the first map (in the given order) whose entry has a colour the kit parses; else the
// theme's default.
GridColors grid_colors(const kit::Theme& theme, std::initializer_list<const TokenMap*> maps);
// The colour of one grid key ("grid.null", ...) in a set of grid colours.
QColor grid_color_for_key(const GridColors& colors, std::string_view key);

// Replaces the global value; observers hear `GridColorsNotifier::changed` when it differs.
void set_grid_colors(const GridColors& colors);
void reset_grid_colors_for_tests();

class GridColorsNotifier : public QObject {
    Q_OBJECT
  public:
    static GridColorsNotifier& global();
  signals:
    void changed();
};

}  // namespace velmo::ui::appearance
