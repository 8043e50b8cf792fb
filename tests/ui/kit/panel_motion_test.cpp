/*
 * Drives a panel's entrance from the bare offset arithmetic up to what a shown window holds on
 * screen. The first two tests read plain values; the others wrap a widget with animated(), put the
 * box in a shown window and start the motion with show(). Where the end state matters they spin
 * the event loop until the box reports that it no longer animates, then read its geometry or
 * pixels. The last test uses the global set of suppressed windows, whose panels appear without
 * motion.
 */
#include "ui/kit/panel_motion.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWindow>

#include "support/qt_application.h"
#include "ui/kit/sizes.h"

namespace velmo::ui::kit::motion {
namespace {

TEST(PanelMotion, EntersFromItsSide) {
    struct Case {
        EnterFrom from;
        QPointF at_start;
    };
    const Case cases[] = {
        {EnterFrom::Left, {-8, 0}},
        {EnterFrom::Right, {8, 0}},
        {EnterFrom::Top, {0, -8}},
        {EnterFrom::Bottom, {0, 8}},
    };
    for (const auto& c : cases) {
        // The three calls pin a straight line from the full distance outward to zero: Left with 8
        // gives -8 at progress 0, -4 at 0.5 and 0 at 1. No easing happens in here, so a caller
        // that wants the curve has to pass an already eased progress.
        EXPECT_EQ(enter_offset(c.from, 0, 8), c.at_start);
        EXPECT_EQ(enter_offset(c.from, 1, 8), QPointF(0, 0));
        EXPECT_EQ(enter_offset(c.from, 0.5, 8), c.at_start / 2);
    }
}

TEST(PanelMotion, DefaultsAreTheProgramsMotion) {
    const MotionSettings settings = motion_settings();
    EXPECT_EQ(settings.duration_ms, 180);
    EXPECT_DOUBLE_EQ(settings.distance_rem, 0.5);
    // A fast start that eases out: well past half way at a third of the time.
    EXPECT_GT(settings.curve.valueForProgress(0.33), 0.7);
    // A curve that ended short of 1 would leave the panel beside its place, or not fully opaque.
    EXPECT_NEAR(settings.curve.valueForProgress(1.0), 1.0, 1e-6);
}

TEST(PanelMotion, AppearingFadesAndSlidesInThenHidingIsImmediate) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* console =
        animated(QStringLiteral("ws-console-appear"), EnterFrom::Bottom, new QLabel("console"));
    // Hidden explicitly before the window is shown, since a child hidden this way stays hidden
    // when its parent appears. That makes the show() below the first appearance.
    console->hide();
    layout->addWidget(console);
    window.resize(300, 200);
    window.show();

    console->show();
    EXPECT_TRUE(console->animating());
    // Read before any event is processed, so the motion has barely begun.
    EXPECT_LT(console->progress(), 0.5);
    EXPECT_GT(console->child()->y(), 0);  // still below its place
    // The limit lies far above the 180 ms of the default motion, so it only runs out when the
    // animation never ends.
    EXPECT_TRUE(test::process_events_until([&] { return !console->animating(); }, 2000));
    EXPECT_DOUBLE_EQ(console->progress(), 1.0);
    EXPECT_EQ(console->child()->pos(), QPoint(0, 0));

    console->hide();
    // No events run between hide() and this check, so a fade-out would fail here.
    EXPECT_FALSE(console->animating());
    console->show();
    EXPECT_TRUE(console->animating());  // a new appearance plays from the start
}

// Paints its whole area in one colour.
class Fill : public QWidget {
  public:
    explicit Fill(QColor color) : color_(color) {}

  protected:
    // The temporary painter lives until the end of the statement, so painting has ended before the
    // event handler returns.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_); }

  private:
    QColor color_;
};

// What the window shows, as painted into its backing store.
QImage on_screen(QWidget& window) {
    // A grab reads the pixels already there, leftovers included; QWidget::render() would paint the
    // widgets anew and could not show what remained from before.
    return window.screen()->grabWindow(window.winId()).toImage();
}

// A panel appears where the window drew something else. Once it has faded in, the window shows
// the panel alone, also inside its scroll areas, whose viewports paint themselves (opaque).
TEST(PanelMotion, OnceFadedInNothingDrawnThereBeforeShowsThrough) {
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The stretch gives this widget the full 400 pixels while the panel is hidden, and 240 once
    // the panel takes its fixed 160. The panel thus appears over pixels that were dark red.
    row->addWidget(new Fill(Qt::darkRed), 1);
    const QColor base(240, 242, 248);
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new QLabel("header"));
    auto* body = new QScrollArea;
    body->setFrameShape(QFrame::NoFrame);
    QPalette palette = body->viewport()->palette();
    // Set for the role the viewport fills itself with, so the expected colour is known exactly and
    // does not depend on the style.
    palette.setColor(body->viewport()->backgroundRole(), base);
    body->viewport()->setPalette(palette);
    column->addWidget(body, 1);
    auto* box = animated(QStringLiteral("ws-details-appear"), EnterFrom::Right, panel);
    box->setFixedWidth(160);
    box->hide();
    row->addWidget(box);
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(test::process_events_until(
        [&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    QApplication::processEvents();
    // Proves the precondition: x 320 lies in the strip from 240 to 399 that the panel will take,
    // and it is dark red beforehand.
    ASSERT_EQ(on_screen(window).pixelColor(320, 250), QColor(Qt::darkRed));

    box->show();
    ASSERT_TRUE(test::process_events_until([&] { return !box->animating(); }, 2000));
    // Gives repaints requested at the end of the animation a chance to reach the window before it
    // is grabbed.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    const QImage shown = on_screen(window);
    const QPoint inside = body->viewport()->mapTo(&window, body->viewport()->rect().center());
    // The centre and two points towards opposite corners: with a viewport 160 wide, x is 80, 140
    // and 20.
    for (const QPoint& at : {inside, inside + QPoint(60, 100), inside - QPoint(60, 100)})
        EXPECT_EQ(shown.pixelColor(at).name().toStdString(), base.name().toStdString())
            << at.x() << "," << at.y();
}

TEST(PanelMotion, TheBoxFollowsItsChildGrowing) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel("one row");
    auto* bar = animated(QStringLiteral("filter-bar-appear"), EnterFrom::Top, label);
    layout->addWidget(bar);
    // Takes the spare height, so the bar keeps to its size hint instead of filling the window.
    layout->addStretch(1);
    window.resize(300, 400);
    window.show();
    ASSERT_TRUE(test::process_events_until([&] { return !bar->animating(); }, 2000));
    const int one_row = bar->height();

    label->setText("one row\ntwo rows\nthree rows");
    // The new text only posts a layout request, so the box can grow no sooner than the event loop
    // runs.
    ASSERT_TRUE(test::process_events_until([&] { return bar->height() > one_row; }, 2000))
        << "the box kept the height of its first row";
    EXPECT_EQ(bar->height(), label->sizeHint().height());
    EXPECT_EQ(label->geometry(), bar->rect());
}

TEST(PanelMotion, ASuppressedWindowShowsItsPanelsInPlace) {
    QWidget suppressed;
    QWidget other;
    for (QWidget* w : {&suppressed, &other}) {
        new QVBoxLayout(w);
        w->show();
    }
    suppress_for_switch(&suppressed);
    EXPECT_TRUE(SuppressedWindows::global().contains(&suppressed));
    auto* here = animated(QStringLiteral("ws-sidebar-appear"), EnterFrom::Left, new QLabel("tree"));
    // Same key and side as the other panel, so only the window can make the difference.
    auto* there =
        animated(QStringLiteral("ws-sidebar-appear"), EnterFrom::Left, new QLabel("tree"));
    suppressed.layout()->addWidget(here);
    other.layout()->addWidget(there);
    // Shown by hand, because a widget added to the layout of a visible window is otherwise shown
    // only later, from the event loop. The checks below must run before that loop turns, while the
    // suppression still stands.
    here->show();
    there->show();
    EXPECT_FALSE(here->animating());
    EXPECT_DOUBLE_EQ(here->progress(), 1.0);
    EXPECT_TRUE(there->animating());
    // The entry goes two turns later.
    EXPECT_TRUE(test::process_events_until(
        [&] { return !SuppressedWindows::global().contains(&suppressed); }));
}

}  // namespace
}  // namespace velmo::ui::kit::motion
