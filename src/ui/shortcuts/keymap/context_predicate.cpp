/*
 * Parses a chain of context names and matches it against the contexts from the window down to one
 * level. The innermost name is compared first, then the search moves outward for the rest.
 */
#include "ui/shortcuts/keymap/context_predicate.h"

namespace velmo::ui::shortcuts::keymap {
namespace {

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// ASCII only: a letter, then letters, digits or underscores. Blanks inside a name fail.
bool is_name(std::string_view name) {
    if (name.empty()) return false;
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!letter(name.front())) return false;
    for (const char c : name)
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '_') return false;
    return true;
}

}  // namespace

std::optional<ContextPredicate> ContextPredicate::parse(std::string_view text) {
    ContextPredicate predicate;
    while (true) {
        const auto arrow = text.find('>');
        const auto name = trim_blanks(text.substr(0, arrow));
        // Also catches a missing name: "FilterBar >" leaves an empty rest after the arrow, which
        // is refused.
        if (!is_name(name)) return std::nullopt;
        predicate.names_.emplace_back(name);
        if (arrow == std::string_view::npos) break;
        text.remove_prefix(arrow + 1);
    }
    return predicate;
}

bool ContextPredicate::matches(std::span<const std::string> contexts) const {
    if (contexts.empty() || names_.empty() || contexts.back() != names_.back()) return false;
    // Each earlier name must enclose the next: search outward from the level below it.
    std::size_t limit = contexts.size() - 1;
    // For "FilterBar > Input" on {Main, FilterBar, Form, Input}, Input matches at index 3, then
    // index 2 is passed over and FilterBar is found at 1. Taking the nearest match leaves the most
    // levels for outer names, so no backtracking is needed.
    for (std::size_t n = names_.size() - 1; n-- > 0;) {
        bool found = false;
        while (limit > 0) {
            --limit;
            if (contexts[limit] == names_[n]) {
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

std::string ContextPredicate::text() const {
    std::string out;
    for (const auto& name : names_) {
        if (!out.empty()) out += " > ";
        out += name;
    }
    return out;
}

}  // namespace velmo::ui::shortcuts::keymap
