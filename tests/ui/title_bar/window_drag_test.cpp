/*
 * Sends mouse input to a drag surface in a shown window and checks when it becomes a window move
 * and when a maximise or restore. The system's move call is replaced by a counter whose answer the
 * test can change, so both the system move and the fallback that follows the pointer are
 * exercised.
 */
#include "ui/title_bar/window_drag.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

namespace velmo::ui::title_bar {
namespace {

class WindowDragTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The hook is global and captures this fixture, so TearDown has to clear it before the
        // fixture is gone.
        set_system_move_for_tests([this](QWindow*) {
            ++system_moves;
            return system_moves_work;
        });
        window.resize(800, 500);
        window.move(100, 100);
        auto* column = new QVBoxLayout(&window);
        bar = new QWidget(&window);
        bar->setFixedHeight(40);
        column->addWidget(bar);
        column->addStretch(1);
        make_window_drag_surface(bar);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override { set_system_move_for_tests({}); }

    void drag_by(QPoint delta) {
        const QPoint start(200, 20);
        QTest::mousePress(bar, Qt::LeftButton, {}, start);
        // The move event is built by hand to carry the held left button along with matching local
        // and global positions. It is sent straight to the bar, so it has been handled before the
        // release.
        QMouseEvent move(QEvent::MouseMove, QPointF(start + delta),
                         bar->mapToGlobal(QPointF(start + delta)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(bar, &move);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, start + delta);
    }

    QWidget window;
    QWidget* bar = nullptr;
    int system_moves = 0;
    bool system_moves_work = true;
};

TEST_F(WindowDragTest, ADoubleClickMaximisesAndRestoresWithoutStartingAMove) {
    // A click alone must leave the pointer with us, or the second click never arrives.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(200, 20));
    EXPECT_EQ(system_moves, 0);
    QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(200, 20));
    EXPECT_TRUE(window.isMaximized());
    QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(200, 20));
    EXPECT_FALSE(window.isMaximized());
    EXPECT_EQ(system_moves, 0);
}

TEST_F(WindowDragTest, DraggingHandsTheMoveToTheWindowSystemOrFollowsThePointer) {
    drag_by(QPoint(1, 1));  // within the drag distance: still a click
    EXPECT_EQ(system_moves, 0);
    drag_by(QPoint(40, 0));
    EXPECT_EQ(system_moves, 1);

    system_moves_work = false;
    const QPoint before = window.pos();
    drag_by(QPoint(40, 10));
    // The system is asked first even here, hence the count of 2. Only when it answers false does
    // the window move itself, by the full pointer distance of (40, 10).
    EXPECT_EQ(system_moves, 2);
    EXPECT_EQ(window.pos(), before + QPoint(40, 10));
}

}  // namespace
}  // namespace velmo::ui::title_bar
