#include "ui/kit/windows.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace velmo::ui::kit {

void redraw_all_windows() {
    for (QWidget* window : QApplication::topLevelWidgets()) window->update();
}

void announce_language_change() {
    // A widget passes the event on to its children.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        QEvent change(QEvent::LanguageChange);
        QApplication::sendEvent(window, &change);
    }
}

}  // namespace velmo::ui::kit
