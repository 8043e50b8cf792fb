/*
 * Drives a small window whose part, a segmented strip and a check box, is deleted and built again
 * whenever a value changes. Each case reaches the strip by Tab, presses a key that changes a
 * value, waits for the expected number of builds and then looks at which widget has the focus.
 * KeptFocus carries the focus across: it is created while the old part still exists and handed the
 * new part once that is filled. The build counter tells the test when a queued change has been
 * taken.
 */
#include "ui/kit/kept_focus.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

#include "support/qt_application.h"
#include "ui/kit/segmented.h"
#include "ui/kit/theme.h"

namespace velmo::ui::kit {
namespace {

// Samples one pixel, in the middle of the second row from the top, where the ring crosses the
// segment's upper edge.
bool ringed(QWidget* segment) {
    const QImage image = segment->grab().toImage();
    return image.pixelColor(image.width() / 2, 1) == Theme::global().color("ring");
}

// An owner that builds its whole part anew on each change, at once or once the event loop runs,
// keeps the keys on the control that had them: the new part's control of that name takes them,
// ringed. A key the user presses before that, also one a shortcut takes, leaves the focus where
// that key put it.
TEST(KeptFocus, TheKeysFollowIntoAPartBuiltInPlaceOfTheOld) {
    enum class Key { StripRight, BoxSpace, StripRightThenShortcut, StripRightThenOtherBuild };
    const struct {
        bool later;
        Key key;
    } cases[] = {{false, Key::StripRight},
                 {true, Key::StripRight},
                 {true, Key::BoxSpace},
                 {true, Key::StripRightThenShortcut},
                 // Built again for another reason (figures come in) before the choice is taken.
                 {true, Key::StripRightThenOtherBuild}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.later << " " << static_cast<int>(c.key));
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* before = new QPushButton(QStringLiteral("before"), &window);
        column->addWidget(before);
        auto* field = new QLineEdit(&window);
        column->addWidget(field);
        int current = 0;
        bool drop = false;
        int builds = 0;
        // The first build and the one the key causes. A case that builds once more in between
        // raises this to 3.
        int builds_expected = 2;
        // Turns null by itself when the part is deleted, and is null on the first build, where
        // `delete part` then does nothing.
        QPointer<QWidget> part;
        std::function<void()> make = [&] {
            ++builds;
            // Has to come before the delete: once the old part is gone, the focus has left its
            // controls and their names can't be read.
            const KeptFocus kept(part);
            delete part;
            part = new QWidget(&window);
            auto* rows = new QVBoxLayout(part);
            // Later: the value is taken with the build, once the event loop runs.
            const auto change = [&](std::function<void()> take) {
                if (!c.later) {
                    take();
                    make();
                    return;
                }
                // Queued on the window, not on the part: another build may delete the part before
                // the event loop runs, and Qt drops a queued call whose context object is gone.
                QMetaObject::invokeMethod(
                    &window,
                    [&, take] {
                        take();
                        make();
                    },
                    Qt::QueuedConnection);
            };
            // The callbacks run after this call of make has returned, so they hold their own copy
            // of `change`, a local here. The values they set live in the loop body and survive
            // each build.
            rows->addWidget(segmented<int>(
                QStringLiteral("content"),
                {{0, QStringLiteral("Both")}, {1, QStringLiteral("Structure")}}, current,
                [&, change](const int& value) { change([&, value] { current = value; }); }, part));
            auto* box = new QCheckBox(QStringLiteral("Drop"), part);
            box->setObjectName("drop");
            // Set before the signal is connected. The other way round, building with drop == true
            // would emit toggled, which asks for another build, and so on without end.
            box->setChecked(drop);
            QObject::connect(box, &QCheckBox::toggled, part,
                             [&, change](bool on) { change([&, on] { drop = on; }); });
            rows->addWidget(box);
            column->addWidget(part);
            // Comes last, when the strip and the box exist under their names and the part is in
            // the window's layout.
            kept.give_to(part);
        };
        make();
        auto* jump = new QShortcut(QKeySequence(Qt::Key_F6), &window);
        QObject::connect(jump, &QShortcut::activated, field,
                         [field] { field->setFocus(Qt::ShortcutFocusReason); });
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // The strip is reached by two Tabs, through the field, and not by setFocus on it, so that
        // the focus comes from the keyboard, as the ring check at the end needs.
        before->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        auto* strip = part->findChild<SegmentedStrip*>("content");
        ASSERT_EQ(QApplication::focusWidget(), strip->segment(0));
        if (c.key == Key::BoxSpace) {
            QTest::keyClick(strip->segment(0), Qt::Key_Tab);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            // The first build made it 1, so 2 means that the toggle has been taken and the part
            // replaced.
            ASSERT_TRUE(velmo::test::process_events_until([&] { return builds == 2; }));
            auto* box = part->findChild<QCheckBox*>("drop");
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(box->isChecked());
            EXPECT_EQ(QApplication::focusWidget(), box);
            continue;
        }
        QTest::keyClick(strip->segment(0), Qt::Key_Right);
        // The key's change is still queued here. This build, the second, therefore still shows
        // choice 0 and has to pass the focus on; the queued one is the third and shows choice 1.
        if (c.key == Key::StripRightThenOtherBuild) {
            make();
            ++builds_expected;
        }
        if (c.key == Key::StripRightThenShortcut) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
            ASSERT_EQ(QApplication::focusWidget(), field);
            ASSERT_TRUE(velmo::test::process_events_until([&] { return builds == 2; }));
            // One more round of events, so that a focus change arriving after the build would be
            // noticed.
            QApplication::processEvents();
            EXPECT_EQ(QApplication::focusWidget(), field);
            continue;
        }
        ASSERT_TRUE(velmo::test::process_events_until([&] { return builds == builds_expected; }));
        // Looked up again, since `strip` points into the part that was deleted.
        auto* now = part->findChild<SegmentedStrip*>("content");
        ASSERT_NE(now, nullptr);
        EXPECT_TRUE(now->segment(1)->spec().chosen);
        EXPECT_EQ(QApplication::focusWidget(), now->segment(1));
        EXPECT_TRUE(ringed(now->segment(1)));
    }
}

}  // namespace
}  // namespace velmo::ui::kit
