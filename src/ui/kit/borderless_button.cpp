#include "ui/kit/borderless_button.h"

#include <QEvent>

#include "ui/kit/button.h"
#include "ui/kit/sheet_state.h"

namespace velmo::ui::kit {

QSize BorderlessButton::sizeHint() const {
    if (!drawn_in_code_) return QPushButton::sizeHint();
    return sheet_push_button_size(*this, {2 * 12, 2 * 4}, 18);
}

QSize BorderlessButton::minimumSizeHint() const {
    return drawn_in_code_ ? sizeHint() : QPushButton::minimumSizeHint();
}

bool BorderlessButton::event(QEvent* event) {
    // The application sheet's least height replaces the button's own each time it polishes it.
    if (event->type() == QEvent::Polish && drawn_in_code_) setMinimumHeight(18 + 2 * 4);
    return QPushButton::event(event);
}

bool BorderlessButton::follow_sheets() {
    drawn_in_code_ = sheet_free();
    if (drawn_in_code_) draws_without_sheets(this);
    return drawn_in_code_;
}

}  // namespace velmo::ui::kit
