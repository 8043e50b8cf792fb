#include "ui/kit/popup_place.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace velmo::ui::kit {
namespace {

// A control at each corner of the screen: its popover opens below it where there is room, above
// it where the screen ends first, and stays inside the screen's left and right edges.
TEST(PopupPlace, APopoverOpensBelowItsControlOrAboveItAndNeverOffTheScreen) {
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize popover(300, 200);
    struct Case {
        const char* name;
        bool at_right;
        bool at_bottom;
    };
    for (const Case& c : {Case{"top left", false, false}, Case{"top right", true, false},
                          Case{"bottom left", false, true}, Case{"bottom right", true, true}}) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(200, 100);
        auto* control = new QWidget(&window);
        control->setGeometry(150, 70, 40, 24);
        window.move(c.at_right ? room.right() + 1 - window.width() : room.left(),
                    c.at_bottom ? room.bottom() + 1 - window.height() : room.top());
        window.show();
        const QPoint top = control->mapToGlobal(QPoint(0, 0));
        const QRect placed(popup_position(control, popover, 4), popover);
        EXPECT_TRUE(room.contains(placed)) << placed.x() << "," << placed.y();
        if (c.at_bottom) {
            EXPECT_EQ(placed.bottom() + 1, top.y() - 4) << "above the control";
        } else {
            EXPECT_EQ(placed.top(), top.y() + control->height() + 4) << "below the control";
        }
        if (!c.at_right) {
            EXPECT_EQ(placed.left(), top.x());
        }
    }
}

}  // namespace
}  // namespace velmo::ui::kit
