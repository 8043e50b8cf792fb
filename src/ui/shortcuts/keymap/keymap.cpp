/*
 * Keeps one ordered list of bindings and answers which of them a key press may trigger. Fixed and
 * configurable bindings share the list, and a start and a length mark the configurable stretch so
 * that rebind_configurable can swap it. Order is priority: both searches walk from the end. The
 * pointers they return lead into the list and must not be used after it changes.
 */
#include "ui/shortcuts/keymap/keymap.h"

#include <algorithm>

namespace velmo::ui::shortcuts::keymap {
namespace {

bool pressed_by(const Binding& binding, std::span<const Keystroke> strokes) {
    return std::find(strokes.begin(), strokes.end(), binding.keystroke) != strokes.end();
}

}  // namespace

void Keymap::bind_keys(std::vector<Binding> bindings) {
    bindings_.insert(bindings_.end(), std::make_move_iterator(bindings.begin()),
                     std::make_move_iterator(bindings.end()));
}

void Keymap::clear() {
    bindings_.clear();
}

void Keymap::install_default_configurable() {
    const std::size_t start = bindings_.size();
    auto configurable = bind_configurable_commands({});
    const std::size_t len = configurable.size();
    bind_keys(std::move(configurable));
    range_ = {start, len};
    applied_.clear();
}

std::vector<std::pair<std::string, std::string>> Keymap::rebind_configurable(
    const ShortcutOverrides& overrides) {
    auto ignored = ignored_overrides(overrides);
    // With 70 bindings and a stretch of 12 starting at 50, entries 0 to 49 and 62 to 69 are kept;
    // 13 new ones make 71, and the range becomes 50 and 13.
    const std::size_t n = bindings_.size();
    // Clamped because clear() empties the list but leaves the range as it was.
    std::size_t w = std::min(n, range_.start);
    std::size_t v = std::min(n, range_.start + range_.len);
    // With no stretch recorded, the new bindings go to the end.
    if (range_.len == 0) w = v = n;

    auto configurable = bind_configurable_commands(overrides);
    const std::size_t len = configurable.size();
    std::vector<Binding> next;
    next.reserve(n - (v - w) + len);
    next.insert(next.end(), bindings_.begin(), bindings_.begin() + static_cast<long>(w));
    next.insert(next.end(), std::make_move_iterator(configurable.begin()),
                std::make_move_iterator(configurable.end()));
    next.insert(next.end(), bindings_.begin() + static_cast<long>(v), bindings_.end());
    // bind_keys appends, so the old list has to go first.
    clear();
    bind_keys(std::move(next));
    range_ = {w, len};
    applied_ = overrides;
    return ignored;
}

std::vector<BindingMatch> Keymap::matches(std::span<const Keystroke> strokes,
                                          std::span<const std::string> contexts) const {
    std::vector<BindingMatch> out;
    // A context that matched at a deep level may match again further out; the walk starts
    // innermost, so the first hit keeps the deepest level.
    const auto taken = [&](const Binding* binding) {
        return std::any_of(out.begin(), out.end(),
                           [&](const BindingMatch& m) { return m.binding == binding; });
    };
    for (std::size_t level = contexts.size(); level-- > 0;) {
        const auto stack = contexts.first(level + 1);
        for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
            if (!it->context || !pressed_by(*it, strokes) || taken(&*it)) continue;
            if (it->context->matches(stack)) out.push_back({&*it, static_cast<int>(level)});
        }
    }
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
        if (!it->context && pressed_by(*it, strokes)) out.push_back({&*it, -1});
    return out;
}

const Binding* Keymap::binding_for_action(std::string_view action) const {
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
        if (it->action == action) return &*it;
    return nullptr;
}

}  // namespace velmo::ui::shortcuts::keymap
