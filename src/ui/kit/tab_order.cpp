/*
 * Walks Qt's focus chain, a ring through a window's widgets, to list, find and reorder Tab stops.
 * No state is kept here: each call reads the chain as it stands, and place_stops_after changes it
 * for later calls.
 */
#include "ui/kit/tab_order.h"

#include <QScrollArea>
#include <QWidget>
#include <algorithm>
#include <cstddef>
#include <utility>

namespace velmo::ui::kit {
namespace {

// As Qt takes a widget for a Tab stop.
bool is_stop(const QWidget* widget, const QWidget* root) {
    // The whole TabFocus mask must be set: StrongFocus passes, ClickFocus does not. Visibility is
    // judged relative to `root`, so stops count even while `root` itself is hidden.
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy() &&
           widget->isEnabled() && widget->isVisibleTo(root) && root->isAncestorOf(widget);
}

// The first match wins, so a part nested in another must come before it. A null part matches
// nothing but keeps its index; parts.size() stands for "in no part" and sorts last.
std::size_t part_of(const QWidget* widget, const std::vector<const QWidget*>& parts) {
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (parts[i] && (parts[i] == widget || parts[i]->isAncestorOf(widget))) return i;
    return parts.size();
}

// The widgets of `part` (itself too) that take the focus, hidden ones too, in the window's Tab
// order; Qt keeps only those in the order.
std::vector<QWidget*> focusables_in(const QWidget* part) {
    // Collected in full first, so place_stops_after can relink the chain while it goes through the
    // list.
    std::vector<QWidget*> found;
    const QWidget* window = part->window();
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain())
        if (w->focusPolicy() != Qt::NoFocus && (w == part || part->isAncestorOf(w)))
            found.push_back(w);
    return found;
}

}  // namespace

std::vector<QWidget*> tab_stops_in_parts(const QWidget* root,
                                         const std::vector<const QWidget*>& parts) {
    std::vector<std::pair<std::size_t, QWidget*>> found;
    for (QWidget* w = root->nextInFocusChain(); w && w != root; w = w->nextInFocusChain())
        if (is_stop(w, root)) found.emplace_back(part_of(w, parts), w);
    // Stability keeps the chain's order within a part: A in part 1, B in part 0, C in part 1 come
    // out as B, A, C.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<QWidget*> stops;
    stops.reserve(found.size());
    for (const auto& stop : found) stops.push_back(stop.second);
    return stops;
}

QWidget* next_stop_outside(const QWidget* root, QWidget* from, bool next) {
    const QWidget* window = root->window();
    const auto step = [next](QWidget* w) {
        return next ? w->nextInFocusChain() : w->previousInFocusChain();
    };
    // The ring ends the search on coming back to `from`, which is never returned itself.
    for (QWidget* w = step(from); w && w != from; w = step(w))
        if (w != root && !root->isAncestorOf(w) && is_stop(w, window)) return w;
    return nullptr;
}

QWidget* last_stop_in(const QWidget* part, const QWidget* except) {
    QWidget* last = nullptr;
    for (QWidget* w : focusables_in(part))
        if (!except || (w != except && !except->isAncestorOf(w))) last = w;
    return last;
}

void place_stops_after(QWidget* after, const QWidget* part) {
    if (!after) return;
    // One by one: Qt moves a widget's children with it only where it has a focus proxy.
    QWidget* previous = after;
    for (QWidget* w : focusables_in(part)) {
        if (w == after) continue;
        QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

void focus_as_tab(QWidget* to, bool next) {
    to->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // Goes from the innermost scroll area outwards, so nested ones each bring `to` into view.
    for (QWidget* up = to->parentWidget(); up; up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up)) area->ensureWidgetVisible(to);
}

}  // namespace velmo::ui::kit
