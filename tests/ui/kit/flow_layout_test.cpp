#include "ui/kit/flow_layout.h"

#include <gtest/gtest.h>

#include <QLayout>
#include <QWidget>

#include "support/qt_application.h"

namespace velmo::ui::kit {
namespace {

// A gap set through the plain layout interface, as the size followers set it, is the gap the
// widgets are placed with: between two on a line, and between lines.
TEST(FlowLayout, AGapSetThroughTheLayoutIsTheGapItPlacesWith) {
    QWidget host;
    auto* flow = new FlowLayout(&host, 4);
    auto* first = new QWidget;
    auto* second = new QWidget;
    auto* third = new QWidget;
    for (QWidget* w : {first, second, third}) {
        w->setFixedSize(100, 20);
        flow->addWidget(w);
    }
    QLayout* layout = flow;
    layout->setContentsMargins(0, 0, 0, 0);
    for (const int gap : {4, 11}) {
        SCOPED_TRACE(gap);
        layout->setSpacing(gap);
        EXPECT_EQ(layout->spacing(), gap);
        // Two fit on a line, the third wraps.
        flow->setGeometry(QRect(0, 0, 250, 200));
        EXPECT_EQ(second->x() - first->geometry().right() - 1, gap);
        EXPECT_EQ(third->y() - first->geometry().bottom() - 1, gap);
    }
}

}  // namespace
}  // namespace velmo::ui::kit
