/*
 * Applies the rules for returning to a remembered database as a chain of early exits, so that name
 * comes back only when no check objects.
 */
#include "ui/app_state/last_database_choice.h"

#include <algorithm>

#include "session_state/sequenced_file.h"

namespace velmo::ui::app_state {
namespace {

bool listed(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::optional<std::string> pick_remembered_database(const std::optional<std::string>& configured,
                                                    const std::optional<std::string>& remembered,
                                                    const std::optional<std::string>& current,
                                                    const std::vector<std::string>& candidates) {
    if (configured && !session_state::is_blank(*configured)) return std::nullopt;
    if (!remembered) return std::nullopt;
    // Both sides are optionals: an unset `current` never equals the remembered name, so it does
    // not stop the switch.
    if (remembered == current) return std::nullopt;
    if (!listed(candidates, *remembered)) return std::nullopt;
    return remembered;
}

}  // namespace velmo::ui::app_state
