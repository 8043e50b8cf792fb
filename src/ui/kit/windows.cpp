#include "ui/kit/windows.h"

#include <QApplication>
#include <QWidget>

namespace velmo::ui::kit {

void redraw_all_windows() {
    for (QWidget* window : QApplication::topLevelWidgets()) window->update();
}

}  // namespace velmo::ui::kit
