#pragma once

// Tab through a window's parts in the order they are read, whatever order their widgets were made
// in: a tab opened late sits in the tab area, not after the panel beside it.

#include <vector>

class QWidget;

namespace velmo::ui::kit {

// `root`'s Tab stops part by part in the order of `parts` and, within a part, in the window's own
// Tab order; stops in no part come last.
std::vector<QWidget*> tab_stops_in_parts(const QWidget* root,
                                         const std::vector<const QWidget*>& parts);

// The first Tab stop of `root`'s window outside `root` (a rail beside it), going on from `from`
// in the window's own Tab order, or null when there is none.
QWidget* next_stop_outside(const QWidget* root, QWidget* from, bool next);

// The last widget of `part` that takes the focus, in the window's Tab order, leaving out those in
// `except`; null when there is none.
QWidget* last_stop_in(const QWidget* part, const QWidget* except = nullptr);

// Moves the widgets of `part` that take the focus, in their order, to follow `after` in the
// window's Tab order: a part made late, or laid out elsewhere than it was made, is read in its
// place.
void place_stops_after(QWidget* after, const QWidget* part);

// Focuses `to` as Tab does, scrolled into view in every scrolling area about it.
void focus_as_tab(QWidget* to, bool next);

}  // namespace velmo::ui::kit
