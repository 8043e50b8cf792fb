#pragma once

// The list of key bindings the dispatcher matches against: fixed lists appended at start-up, and
// a stretch of configurable bindings that is replaced in place whenever the overrides change.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "ui/shortcuts/keymap/binding.h"
#include "ui/shortcuts/keymap/commands.h"

namespace velmo::ui::shortcuts::keymap {

struct ConfigurableBindingRange {
    std::size_t start = 0;
    std::size_t len = 0;
    bool operator==(const ConfigurableBindingRange&) const = default;
};

// A binding chosen for a key press. `depth` is the index of the context level it matched at
// (0 is the outermost declared context); -1 for a binding without context.
struct BindingMatch {
    const Binding* binding = nullptr;
    int depth = -1;
};

class Keymap {
  public:
    void bind_keys(std::vector<Binding> bindings);
    void clear();
    const std::vector<Binding>& bindings() const { return bindings_; }

    // Appends the configurable bindings with their defaults and records where they stand.
    void install_default_configurable();
    // Replaces the configurable stretch with the bindings of `overrides`; the rest keep their
    // places. Returns the override entries that were ignored.
    std::vector<std::pair<std::string, std::string>> rebind_configurable(
        const ShortcutOverrides& overrides);
    const ConfigurableBindingRange& configurable_range() const { return range_; }
    const ShortcutOverrides& applied_overrides() const { return applied_; }

    // The bindings that a press of any of `strokes` may dispatch, best first: innermost context
    // level first, later bindings before earlier ones within a level, bindings without context
    // last. `contexts` are the declared contexts of the focus path, outermost first.
    std::vector<BindingMatch> matches(std::span<const Keystroke> strokes,
                                      std::span<const std::string> contexts) const;

    // The binding of `action` shown beside a menu entry or in a hint: the last one installed.
    const Binding* binding_for_action(std::string_view action) const;

  private:
    std::vector<Binding> bindings_;
    ConfigurableBindingRange range_;
    ShortcutOverrides applied_;
};

}  // namespace velmo::ui::shortcuts::keymap
