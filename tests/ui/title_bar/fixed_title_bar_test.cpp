/*
 * Builds the fixed title bar inside a real, shown window and checks its layout, its styling and
 * what its buttons do to that window. Each fixture test gets its bar through one helper, which
 * shows the window and lets the layout settle before anything is measured. The remaining tests
 * cover the edge bands used for resizing and the removal of the system caption, and need no bar.
 */
#include "ui/title_bar/fixed_title_bar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include "support/qt_application.h"
#include "support/theme_fonts.h"
#include "ui/kit/icons.h"
#include "ui/kit/theme.h"
#include "ui/title_bar/frameless.h"
#include "ui/title_bar/window_button.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::title_bar {
namespace {

class FixedTitleBarTest : public ::testing::Test {
  protected:
    void SetUp() override { kit::init_icons(); }

    // A window with the bar on top, as the owning windows lay it out.
    FixedTitleBarView* in_window(FixedTitleBar bar) {
        // Assigning a new window destroys the previous one together with its bar. A view from an
        // earlier call is dangling after the next, so a test must finish with one bar before
        // asking for another.
        window_ = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window_.get());
        column->setContentsMargins(0, 0, 0, 0);
        auto* view = render_title_bar(std::move(bar), window_.get());
        column->addWidget(view);
        // The stretch takes up the spare height, so the bar keeps its own height at the top of the
        // 400 px window.
        column->addStretch(1);
        window_->resize(600, 400);
        window_->show();
        // Geometry is final only once the pending show and layout events have run; the tests
        // measure right after this returns.
        QApplication::processEvents();
        return view;
    }

    std::unique_ptr<QWidget> window_;
};

TEST_F(FixedTitleBarTest, ButtonsFollowTheFlagsAndTheTitleSitsOnTheWindowCentre) {
    struct Case {
        bool minimizable, maximizable;
        int title_padding;
    };
    // The left padding makes up for the buttons on the right: 22 with close alone, and 34 more for
    // each further button, so 56 with one and 90 with both.
    for (const Case c : {Case{false, false, 22}, Case{false, true, 56}, Case{true, false, 56},
                         Case{true, true, 90}}) {
        auto* view = in_window(FixedTitleBar::titled(c.minimizable, c.maximizable, "Settings"));
        EXPECT_EQ(view->minimize_button() != nullptr, c.minimizable);
        EXPECT_EQ(view->maximize_button() != nullptr, c.maximizable);
        ASSERT_NE(view->close_button(), nullptr);
        EXPECT_EQ(view->close_button()->objectName(), "title-close");
        ASSERT_NE(view->title_box(), nullptr);
        EXPECT_EQ(view->title_box()->layout()->contentsMargins().left(), c.title_padding);
        // The title's centre is the window's centre.
        auto* title = view->title_box()->findChild<QLabel*>("title-text");
        // The label's centre is mapped into window coordinates before comparing. In a 600 px
        // window it should be near 300, with 2 px allowed for rounding.
        const QPoint centre = title->mapTo(window_.get(), title->rect().center());
        EXPECT_NEAR(centre.x(), window_->width() / 2, 2) << c.minimizable << c.maximizable;
    }
}

// A window's title follows the interface text size, both ways, as the rest of the window does.
TEST_F(FixedTitleBarTest, TheTitleFollowsTheInterfaceTextSize) {
    const test::ThemeFontSize sizes;
    sizes.set(20);
    auto* view = in_window(FixedTitleBar::titled(false, true, QStringLiteral("Settings")));
    auto* title = view->findChild<QLabel*>(QStringLiteral("title-text"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->font().pixelSize(), 20);
    // The size goes up and back down on the same label, so a title that only grows would fail. No
    // events are processed between the change and the check, so the new font has to be in place
    // when set() returns. The weight is checked each time because setting a font afresh could lose
    // it.
    for (const int size : {13, 18, 13}) {
        sizes.set(size);
        EXPECT_EQ(title->font().pixelSize(), size) << "changed to " << size << " px";
        EXPECT_EQ(title->font().weight(), QFont::DemiBold);
    }
}

TEST_F(FixedTitleBarTest, TheDragAreaFillsEverythingLeftOfTheButtons) {
    // Created without a parent: the bar takes the label in and places it in the drag area, as the
    // parent check below shows.
    auto* label = new QLabel("Velmo");
    auto* view = in_window(FixedTitleBar(true, true).child(label));
    EXPECT_EQ(view->drag_area()->objectName(), "bar");
    EXPECT_EQ(label->parentWidget(), view->drag_area());
    const QRect drag = view->drag_area()->geometry();
    const QWidget* buttons = view->minimize_button()->parentWidget();
    EXPECT_EQ(drag.left(), 12);
    // QRect::right() is the last pixel inside the rectangle, so one is added to get the edge. The
    // two checks together prove that no gap is left between drag area and buttons, nor between
    // buttons and the end of the row.
    EXPECT_EQ(drag.right() + 1, buttons->geometry().left());
    EXPECT_EQ(buttons->geometry().right() + 1, view->row()->width());
}

TEST_F(FixedTitleBarTest, OwnerStyleWinsOverTheBarsDefaults) {
    auto* plain = in_window(FixedTitleBar(false, false));
    EXPECT_EQ(plain->height(), kFixedTitleBarHeightPx);
    EXPECT_TRUE(plain->row()->styleSheet().contains("background: transparent"));

    // This call destroys the window that holds plain, which is why all checks on plain come before
    // it.
    auto* styled =
        in_window(FixedTitleBar(false, false).background("sidebar.background").height(40));
    EXPECT_EQ(styled->height(), 40);
    const QString colour = kit::theme_css("sidebar.background");
    EXPECT_TRUE(styled->row()->styleSheet().contains(colour));
}

TEST_F(FixedTitleBarTest, MaximiseButtonTogglesTheWindowAndShowsTheRestoreIconWhileMaximised) {
    auto* view = in_window(FixedTitleBar(false, true));
    WindowButton* maximize = view->maximize_button();
    EXPECT_EQ(maximize->icon_path(), "icons/window-maximize.svg");
    QTest::mouseClick(maximize, Qt::LeftButton);
    // Maximising goes through the window system and may take effect later, so events are processed
    // until the state changes. The icon is checked only after that, since it follows the window's
    // real state and not the click.
    ASSERT_TRUE(test::process_events_until([&] { return window_->isMaximized(); }));
    EXPECT_EQ(maximize->icon_path(), "icons/window-restore.svg");
    QTest::mouseClick(maximize, Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until([&] { return !window_->isMaximized(); }));
    EXPECT_EQ(maximize->icon_path(), "icons/window-maximize.svg");
}

TEST_F(FixedTitleBarTest, CloseButtonClosesTheWindow) {
    auto* view = in_window(FixedTitleBar(false, false));
    QTest::mouseClick(view->close_button(), Qt::LeftButton);
    // The window is closed but not deleted. The fixture still owns it, and a window that deleted
    // itself on closing would leave window_ pointing at freed memory.
    EXPECT_FALSE(window_->isVisible());
}

TEST(ResizeEdges, BandsInsideEachBorderResizeFromThatEdge) {
    const QSize size(400, 300);
    struct Case {
        QPoint at;
        Qt::Edges edges;
    };
    // The band is 6 px deep: x = 5 still resizes from the left and x = 6 does not. In a width of
    // 400 the last pixel is 399, so 400 is outside, as is -1, and neither gives an edge. Near a
    // corner both edges are returned together.
    const Case cases[] = {
        {{200, 150}, {}},
        {{0, 150}, Qt::LeftEdge},
        {{5, 150}, Qt::LeftEdge},
        {{6, 150}, {}},
        {{399, 150}, Qt::RightEdge},
        {{200, 0}, Qt::TopEdge},
        {{200, 299}, Qt::BottomEdge},
        {{1, 1}, Qt::LeftEdge | Qt::TopEdge},
        {{398, 298}, Qt::RightEdge | Qt::BottomEdge},
        {{-1, 150}, {}},
        {{400, 150}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resize_edges(c.at, size), c.edges) << c.at.x() << "," << c.at.y();
}

TEST(Frameless, TheSystemCaptionGoes) {
    QWidget window;
    make_frameless(&window);
    // The second call shows that repeating it does no harm: the flag stays set and is not toggled
    // off.
    make_frameless(&window);
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
}

}  // namespace
}  // namespace velmo::ui::title_bar
