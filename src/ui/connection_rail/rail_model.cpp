/*
 * Works out which shortcut hint a rail position gets and builds the entry's tooltip; nothing is
 * stored between calls.
 */
#include "ui/connection_rail/rail_model.h"

#include "ui/shortcuts/keymap/keystroke.h"
#include "ui/welcome/connection_list/rows.h"

namespace velmo::ui::connection_rail {

std::optional<std::string> rail_key_hint(std::size_t position, std::size_t count) {
    if (position < 8) return "secondary-" + std::to_string(position + 1);
    // Positions count from zero: of 12 entries, position 7 gets "secondary-8", 8 to 10 get none
    // and 11 gets "secondary-9".
    if (position + 1 == count) return std::string("secondary-9");
    return std::nullopt;
}

std::string rail_tooltip(const storage::StoredConnectionConfig& record,
                         const std::optional<std::string>& hint_label) {
    std::string text = record.name;
    const auto summary = welcome::connection_list::summary_line(record);
    if (!summary.empty()) text += " \u00b7 " + summary;
    if (hint_label) text += "  " + *hint_label;
    return text;
}

std::string keystroke_label(const std::string& keystroke) {
    return shortcuts::keymap::display_keystroke(keystroke);
}

}  // namespace velmo::ui::connection_rail
