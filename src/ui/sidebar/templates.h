#pragma once

// Creation templates: the text a "New <kind>…" entry opens in a query tab for the user to edit
// and run, per dialect, and which kinds the New menu offers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/capabilities.h"

namespace velmo::ui::sidebar {

enum class TemplateKind : std::uint8_t {
    View,
    Function,
    Procedure,
    Event,
    Sequence,
    Type,
    MaterializedView,
    Dictionary,
    Trigger,
};

// The template for the dialect code; `table` names the table of a trigger. None when the dialect
// has no such template.
std::optional<std::string> template_text(TemplateKind kind, std::uint8_t dialect,
                                         const std::string& table = {});
std::string template_label(TemplateKind kind);
// The icon of the kind's "New …" entry, the one its objects carry in the tree.
const char* template_icon(TemplateKind kind);
// The kinds of the New menu for the dialect, without those the engine lacks (routines, triggers
// and events are the first three capability flags).
std::vector<TemplateKind> new_menu_kinds(std::uint8_t dialect,
                                         const db::driver::DriverCapabilities& capabilities);

}  // namespace velmo::ui::sidebar
