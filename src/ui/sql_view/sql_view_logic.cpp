#include <algorithm>
#include <string_view>

#include "ui/sql_view/sql_view.h"

namespace velmo::ui::sql_view {

std::size_t line_count(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

std::size_t line_count(const QString& text) {
    return static_cast<std::size_t>(text.count(QLatin1Char('\n'))) + 1;
}

double compact_height_rem(std::size_t lines) {
    return std::min(1.0 + 1.3125 * static_cast<double>(std::max<std::size_t>(lines, 1)), 18.0);
}

std::size_t scroll_target(const ScrollInput& input) {
    if (input.compact || input.new_text_empty) return 0;
    // The last line of the previous text was in view (or nothing was laid out): follow the end.
    if (!input.laid_out || input.visible_end >= input.old_line_count) return kScrollToEnd;
    return input.current_first_line;
}

}  // namespace velmo::ui::sql_view
