/*
 * Puts a scroll area between two buttons and changes the height of its content, so that the same
 * area goes from scrolling to fitting and back. For each height it walks the Tab order, and where
 * the area is a stop it also checks the ring, a page key and a click.
 */
#include "ui/kit/key_scroll.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "support/qt_application.h"
#include "support/tab_walk.h"
#include "ui/kit/theme.h"

namespace velmo::ui::kit {
namespace {

bool ringed(QWidget* area) {
    const QImage image = area->grab().toImage();
    return image.pixelColor(image.width() / 2, 1) == Theme::global().color("ring");
}

// A read-only page that scrolls is one Tab stop, ringed, moved by the keys; one that shows whole
// is passed by, also once it has grown to scroll or shrunk to fit.
TEST(KeyScroll, APageIsAStopOnlyWhileItHasSomethingToScroll) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* before = new QPushButton(QStringLiteral("before"), &window);
    before->setObjectName("before");
    auto* area = new QScrollArea(&window);
    area->setObjectName("page");
    area->setWidgetResizable(true);
    // The area stays 120 px high while the content changes: 600 and 900 overflow it, 40 fits.
    area->setFixedHeight(120);
    auto* text = new QLabel(QStringLiteral("read only"));
    area->setWidget(text);
    auto* after = new QPushButton(QStringLiteral("after"), &window);
    after->setObjectName("after");
    column->addWidget(before);
    column->addWidget(area);
    column->addWidget(after);
    scroll_by_keys(area);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    const struct {
        int content_height;
        const char* walk;
    } cases[] = {{600, "page, after, before"}, {40, "after, before"}, {900, "page, after, before"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content_height);
        text->setFixedHeight(c.content_height);
        // The new height reaches the scroll range through layout events, so they have to run
        // before the walk.
        QApplication::processEvents();
        // The walk starts from this button, which is why "before" comes last in the expected
        // order.
        before->setFocus(Qt::TabFocusReason);
        QStringList names;
        for (auto* stop : test::tab_walk(&window)) names << test::stop_name(stop);
        EXPECT_EQ(names.join(", ").toStdString(), c.walk);
        // Zero is Qt::NoFocus: the area is no stop at this height, and the rest needs it focused.
        if (!area->focusPolicy()) continue;
        before->setFocus(Qt::TabFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), area);
        EXPECT_TRUE(ringed(area));
        // Starts from the top, so that any value above 0 comes from the key.
        area->verticalScrollBar()->setValue(0);
        QTest::keyClick(area, Qt::Key_PageDown);
        EXPECT_GT(area->verticalScrollBar()->value(), 0);
        // A click leads now: the ring goes.
        QTest::mouseClick(area->viewport(), Qt::LeftButton);
        EXPECT_FALSE(ringed(area));
    }
}

}  // namespace
}  // namespace velmo::ui::kit
