#include "ui/kit/kept_focus.h"

#include <QApplication>
#include <QWidget>

namespace velmo::ui::kit {
namespace {

// Up to `part`: hidden only as a widget new in a shown layout is, until the event loop shows it.
bool not_hidden(const QWidget* widget, const QWidget* part) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide)) return false;
        if (w == part) break;
    }
    return true;
}

}  // namespace

KeptFocus::KeptFocus(const QWidget* part) {
    const QWidget* focus = QApplication::focusWidget();
    if (part && focus && part->isAncestorOf(focus)) name_ = focus->objectName();
}

void KeptFocus::give_to(QWidget* part) const {
    if (name_.isEmpty() || !part) return;
    // Not the old control, hidden while it waits to be deleted.
    QWidget* target = nullptr;
    for (QWidget* w : part->findChildren<QWidget*>(name_))
        if (not_hidden(w, part)) {
            target = w;
            break;
        }
    // Whatever its own policy: a control the keys were on takes them back (an option of a strip
    // built again before its new choice is drawn is no Tab stop).
    if (!target || !target->isEnabled()) return;
    // Shown now rather than once the event loop runs, so the keys are on it at once and no key
    // pressed meanwhile lands elsewhere.
    for (QWidget* w = target; w; w = w->parentWidget()) {
        if (w->isHidden()) w->show();
        if (w == part) break;
    }
    target->setFocus(Qt::OtherFocusReason);
}

}  // namespace velmo::ui::kit
