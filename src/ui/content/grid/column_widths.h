#pragma once

// Column widths fitted to content: the header and the widest value shown, counted in characters
// (8 px below U+0080, 14 px above), plus 40 px, clamped to 80..320 px, all grown by the text
// scale for a text larger than 13 px. Widths the user dragged are
// kept by column name and win. The rows are gone over once for all columns, each column until it
// reaches the clamp (a large result in slices on several threads), without filling a result's
// lazy rows (they are decoded aside and let go of); the inputs are a snapshot, so the measuring
// can run off the UI thread.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/content/grid/grid_state.h"

namespace velmo::ui::content::grid {

inline constexpr float kMinAutoWidth = 80.0f;
inline constexpr float kMaxAutoWidth = 320.0f;
// Results up to this many rows are measured at once; larger ones in the background.
inline constexpr std::size_t kWidthsAtOnceRows = 20000;

float text_width(std::string_view text);

struct WidthInputs {
    std::shared_ptr<const ResultSet> result;
    std::vector<std::string> columns;
    std::vector<std::string> types;  // per column, "" when unknown
    std::vector<bool> primary_key;   // per column
    std::unordered_map<std::size_t, std::uint8_t> column_kinds;
    std::unordered_map<std::string, float> kept_widths;
    float scale = 1.0f;  // the text size over 13 px, at least 1; kept widths are not scaled

    static WidthInputs from(const GridState& state);
};

// The automatic width of one column (kept widths not consulted).
float auto_column_width(const WidthInputs& inputs, std::size_t column);
// Every column: its kept width, else its automatic width.
std::vector<float> compute_column_widths(const WidthInputs& inputs);
// Header-only widths for the moment before a large result has been measured.
std::vector<float> header_column_widths(const WidthInputs& inputs);
// Multiplies the fitted widths by `ratio` for a new text scale; widths the user dragged stay.
void rescale_widths(GridState& state, float ratio);

}  // namespace velmo::ui::content::grid
