#include "ui/title_bar/title_bar_parts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QTest>
#include <tuple>

#include "support/qt_application.h"
#include "ui/kit/button.h"
#include "ui/title_bar/window_drag.h"

namespace velmo::ui::title_bar {
namespace {

// Counts the left presses that reach it.
class PressCounter : public QWidget {
  public:
    using QWidget::QWidget;
    int presses = 0;

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) ++presses;
    }
};

TEST(TitleBarParts, TheToggleRunsItsHandlerAndShowsWhatTheOwnerSays) {
    PressCounter bar;
    int clicks = 0;
    auto* toggle = title_bar_toggle(
        "redis-toggle-sidebar", "icons/panel-left.svg", "Show / Hide Sidebar", true,
        [&] { ++clicks; }, &bar);
    bar.show();
    EXPECT_EQ(toggle->objectName(), "redis-toggle-sidebar");
    EXPECT_EQ(toggle->toolTip(), "Show / Hide Sidebar");
    EXPECT_TRUE(toggle->text().isEmpty());
    EXPECT_TRUE(toggle->isChecked());
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    // The click itself does not flip the pressed look: the owner's next redraw sets it.
    EXPECT_TRUE(toggle->isChecked());
}

// A press on the empty part of the bar starts a window move; one inside the fill does not. The
// leading group keeps its own width whatever sidebar width the bar is given.
TEST(TitleBarParts, TheFillKeepsItsPressesAndTheLeadingGroupItsWidth) {
    int moves = 0;
    set_system_move_for_tests([&](QWindow*) {
        ++moves;
        return true;
    });
    QWidget window;
    window.resize(800, 100);
    auto* inset = new QWidget;
    inset->setFixedWidth(12);
    auto* main = new QWidget;
    auto* row = new QHBoxLayout(main);
    row->setContentsMargins(0, 0, 0, 0);
    auto* filled = new QWidget;
    filled->setFixedWidth(100);
    row->addWidget(title_bar_fill(filled, main));
    row->addStretch(1);
    auto* bar = title_bar_row(240, inset, main, nullptr, new QWidget, &window);
    bar->resize(800, kTitleBarHeight);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto drag = [](QWidget* on, QPoint at) {
        QTest::mousePress(on, Qt::LeftButton, {}, at);
        QTest::mouseMove(on, at + QPoint(30, 0));
        QTest::mouseMove(on, at + QPoint(60, 0));
        QTest::mouseRelease(on, Qt::LeftButton, {}, at + QPoint(60, 0));
    };
    drag(filled, filled->rect().center());
    EXPECT_EQ(moves, 0) << "inside the fill";
    drag(bar, QPoint(500, 20));
    EXPECT_EQ(moves, 1) << "the empty part";
    EXPECT_EQ(inset->width(), 12);
    bar->set_length(0);
    QApplication::processEvents();
    EXPECT_EQ(inset->width(), 12);
    EXPECT_EQ(bar->length(), 0);
    set_system_move_for_tests({});
}

// A widget asking for `hint` px and able to shrink to `least`.
class Sized : public QWidget {
  public:
    Sized(int hint, int least) : hint_(hint), least_(least) {}
    QSize sizeHint() const override { return {hint_, 20}; }
    QSize minimumSizeHint() const override { return {least_, 20}; }

  private:
    int hint_, least_;
};

// Main and extra halve the bar, but main has the width it asks for while extra's contents are
// whole; on a short bar main shrinks first, as far as it can.
TEST(TitleBarParts, MainTakesTheWidthItAsksForWhereTheBarHasIt) {
    for (const auto& [width, main_width, extra_width] :
         {std::tuple{1208, 600, 600}, std::tuple{808, 500, 300}, std::tuple{658, 450, 200}}) {
        QWidget window;
        auto* main = new Sized(500, 200);
        auto* extra = new Sized(200, 200);
        auto* bar = title_bar_row(0, nullptr, main, extra, nullptr, &window);
        bar->resize(width, kTitleBarHeight);
        window.resize(width, kTitleBarHeight);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();
        EXPECT_EQ(main->width(), main_width) << width;
        EXPECT_EQ(extra->width(), extra_width) << width;
    }
}

}  // namespace
}  // namespace velmo::ui::title_bar
