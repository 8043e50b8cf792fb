#pragma once

// One key binding: a keystroke, the name of the action it dispatches and an optional context in
// which it applies. Bindings are built from constant tables and from checked user overrides.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ui/shortcuts/keymap/context_predicate.h"
#include "ui/shortcuts/keymap/keystroke.h"

namespace velmo::ui::shortcuts::keymap {

struct Binding {
    std::string keys;  // the keystroke text as written
    Keystroke keystroke;
    std::string action;                               // "namespace::Name"
    std::shared_ptr<const ContextPredicate> context;  // null: every window and view

    std::string context_text() const { return context ? context->text() : std::string(); }
};

// A row of a binding table.
struct BindingSpec {
    std::string_view keys;
    std::string_view action;
    std::optional<std::string_view> context;
};

// Builds a binding. A context or keystroke that does not parse is a defect of a table: the message
// ("shortcut context predicate must parse", or "shortcut <keys> does not parse: <reason>") goes to
// the log and the program stops.
Binding binding_with_context(std::string_view keys, std::string_view action,
                             std::optional<std::string_view> context);
Binding binding_with_context(const BindingSpec& spec);

}  // namespace velmo::ui::shortcuts::keymap
