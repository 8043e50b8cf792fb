#pragma once

// The Edit menu's commands of the kit's text input: the action, the editing slot of Qt's text
// fields that serves it, and the keystroke the field answers to by itself.

#include <array>
#include <string_view>

#include "ui/actions/catalogue.h"

namespace velmo::ui::app_menu {

struct TextInputCommand {
    std::string_view action;
    const char* slot;
    std::string_view keys;
};

inline constexpr std::array<TextInputCommand, 6> kTextInputCommands = {{
    {actions::kit_input::Undo, "undo", "secondary-z"},
    {actions::kit_input::Redo, "redo", "secondary-shift-z"},
    {actions::kit_input::Cut, "cut", "secondary-x"},
    {actions::kit_input::Copy, "copy", "secondary-c"},
    {actions::kit_input::Paste, "paste", "secondary-v"},
    {actions::kit_input::SelectAll, "selectAll", "secondary-a"},
}};

// The name of a focused widget's child that serves these slots in its place (a code editor's
// paste, which keeps the text's returns).
inline constexpr std::string_view kEditCommandsHelper = "text-edit-commands";

}  // namespace velmo::ui::app_menu
