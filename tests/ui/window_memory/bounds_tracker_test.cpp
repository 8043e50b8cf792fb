/*
 * Checks that a window's moves and resizes are held back by a settle timer and handed over once it
 * runs out. The fixture shows a window, then attaches a tracker whose callback appends to
 * recorded_. The tests judge the outcome by that list, by pending() and by the timer, which they
 * find by its object name.
 */
#include "ui/window_memory/bounds_tracker.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "support/qt_application.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::window_memory {
namespace {

struct Recorded {
    window_state::WindowKey key;
    window_state::SavedBounds bounds;
};

class BoundsTrackerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window_.setGeometry(100, 100, 640, 480);
        window_.show();
        // The events of the first showing are handled before the tracker exists, so a test starts
        // with nothing pending.
        QCoreApplication::processEvents();
        tracker_ = new BoundsTracker(&window_, window_state::WorkspaceWindow{"c1"},
                                     [this](const auto& key, const auto& bounds) {
                                         recorded_.push_back({key, bounds});
                                     });
    }

    QWidget window_;
    BoundsTracker* tracker_ = nullptr;
    std::vector<Recorded> recorded_;
};

TEST_F(BoundsTrackerTest, ABurstOfMovesIsRecordedOnceWithTheLastBounds) {
    // Each move starts the wait over: the wait still runs from the first move when the second
    // comes, and runs afresh after it.
    auto* settle = tracker_->findChild<QTimer*>("window-bounds-settle");
    ASSERT_TRUE(settle);
    window_.move(110, 120);
    ASSERT_TRUE(settle->isActive());
    // A coarse timer may be due up to 5% early: the margins lie beyond that.
    const int run_down = settle->interval() * 8 / 10;
    const int fresh = settle->interval() * 9 / 10;
    ASSERT_TRUE(test::process_events_until([&] { return settle->remainingTime() < run_down; }));
    ASSERT_TRUE(recorded_.empty()) << "the machine stalled past the whole wait";
    for (int i = 2; i <= 5; ++i) {
        window_.move(100 + 10 * i, 120);
        EXPECT_GT(settle->remainingTime(), fresh) << "move " << i;
        ASSERT_TRUE(tracker_->pending());
        // Compared with geometry() and not with the number passed to move(), which places the
        // frame and so may differ from the inner rectangle.
        EXPECT_EQ(tracker_->pending()->x, static_cast<float>(window_.geometry().x()));
    }
    EXPECT_TRUE(recorded_.empty()) << "nothing while the burst goes on";

    QSignalSpy settled(settle, &QTimer::timeout);
    ASSERT_TRUE(settled.wait(5000));
    ASSERT_EQ(recorded_.size(), 1u);
    EXPECT_EQ(recorded_[0].key, (window_state::WindowKey{window_state::WorkspaceWindow{"c1"}}));
    EXPECT_EQ(recorded_[0].bounds.x, static_cast<float>(window_.geometry().x()));
    EXPECT_EQ(recorded_[0].bounds.y, static_cast<float>(window_.geometry().y()));
    EXPECT_EQ(recorded_[0].bounds.width, 640);
    EXPECT_FALSE(recorded_[0].bounds.maximized);
    // Nothing is left to record: no second entry can come.
    ASSERT_TRUE(test::run_queued_events());
    EXPECT_FALSE(settle->isActive());
    EXPECT_FALSE(tracker_->pending());
    EXPECT_EQ(recorded_.size(), 1u);
}

TEST_F(BoundsTrackerTest, TakingThePendingBoundsStopsTheWait) {
    window_.resize(700, 500);
    QCoreApplication::processEvents();
    // Taking hands over the bounds and clears them, so the second take below finds none and the
    // callback never runs.
    const auto pending = tracker_->take_pending();
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->width, 700);
    EXPECT_EQ(pending->height, 500);
    EXPECT_FALSE(tracker_->take_pending());
    ASSERT_TRUE(test::run_queued_events());
    EXPECT_FALSE(tracker_->findChild<QTimer*>("window-bounds-settle")->isActive());
    EXPECT_TRUE(recorded_.empty());
}

TEST_F(BoundsTrackerTest, AWindowLeftAloneRecordsNothing) {
    ASSERT_TRUE(test::run_queued_events());
    EXPECT_FALSE(tracker_->findChild<QTimer*>("window-bounds-settle")->isActive());
    EXPECT_TRUE(recorded_.empty());
    EXPECT_FALSE(tracker_->pending());
}

}  // namespace
}  // namespace velmo::ui::window_memory
