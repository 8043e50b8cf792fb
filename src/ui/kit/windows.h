#pragma once

// Views that draw shared state (the AI service's status, the preferences) read it when they paint:
// after such a change every window is asked to paint again.

namespace velmo::ui::kit {

void redraw_all_windows();
// Tells every window and its widgets that the interface language changed (QEvent::LanguageChange),
// so views that keep translated texts, such as input placeholders, look them up again.
void announce_language_change();

}  // namespace velmo::ui::kit
