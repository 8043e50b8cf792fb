/*
 * Builds a Binding from a keystroke text, an action name and an optional context, and aborts the
 * process when either text does not parse.
 */
#include "ui/shortcuts/keymap/binding.h"

#include <cstdlib>

#include "lib/log.h"

namespace velmo::ui::shortcuts::keymap {
namespace {

[[noreturn]] void stop(const std::string& message) {
    lib::log::error("{}", message);
    std::abort();
}

}  // namespace

// Callers get no failure to handle, so user text must be checked with parse_keystroke first.
Binding binding_with_context(std::string_view keys, std::string_view action,
                             std::optional<std::string_view> context) {
    Binding binding;
    // No context leaves the pointer null, which applies everywhere; an empty context text is
    // different, as it fails to parse and stops the program.
    if (context) {
        auto predicate = ContextPredicate::parse(*context);
        if (!predicate) stop("shortcut context predicate must parse");
        binding.context = std::make_shared<const ContextPredicate>(std::move(*predicate));
    }
    auto keystroke = parse_keystroke(keys);
    if (!keystroke)
        stop("shortcut " + std::string(keys) + " does not parse: not a single keystroke");
    binding.keys = std::string(keys);
    binding.keystroke = std::move(*keystroke);
    binding.action = std::string(action);
    return binding;
}

Binding binding_with_context(const BindingSpec& spec) {
    return binding_with_context(spec.keys, spec.action, spec.context);
}

}  // namespace velmo::ui::shortcuts::keymap
