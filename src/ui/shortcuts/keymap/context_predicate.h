#pragma once

// Key-context predicates: a context name ("DataGrid") or names joined by ">" ("FilterBar > Input"),
// which matches when the last name is the innermost context and each earlier name encloses the
// next one somewhere further out.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::ui::shortcuts::keymap {

class ContextPredicate {
  public:
    // None for an empty text, an empty name between ">" or a name that is not a CamelCase word.
    static std::optional<ContextPredicate> parse(std::string_view text);

    // `contexts` are the declared contexts from the window down to the level being tried; the
    // last one is that level's own.
    bool matches(std::span<const std::string> contexts) const;

    // Names joined by " > ", the form two predicates are compared by.
    std::string text() const;
    const std::vector<std::string>& names() const { return names_; }

    bool operator==(const ContextPredicate&) const = default;

  private:
    std::vector<std::string> names_;  // outermost first
};

}  // namespace velmo::ui::shortcuts::keymap
