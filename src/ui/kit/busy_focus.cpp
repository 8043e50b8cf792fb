#include "ui/kit/busy_focus.h"

namespace velmo::ui::kit {

void BusyFocus::hold(const QWidget* within) {
    held_ = within->window()->focusWidget();
    handed_to_ = nullptr;
}

void BusyFocus::note_handed_on(const QWidget* within) {
    QWidget* now = within->window()->focusWidget();
    // Still focused: nothing was handed on, so nothing to give back.
    if (now == held_ && held_ && held_->isEnabled()) held_ = nullptr;
    handed_to_ = now;
}

void BusyFocus::give_back(const QWidget* within) {
    QWidget* held = held_;
    held_ = nullptr;
    if (!held || !held->isEnabled() || !held->isVisible()) return;
    if (within->window()->focusWidget() != handed_to_) return;
    // Tab reason: with the window's keyboard mark the ring shows as before the work began.
    held->setFocus(Qt::TabFocusReason);
}

}  // namespace velmo::ui::kit
