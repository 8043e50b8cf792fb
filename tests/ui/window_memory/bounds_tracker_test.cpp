#include "ui/window_memory/bounds_tracker.h"

#include <gtest/gtest.h>

#include <QTest>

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
    for (int i = 1; i <= 5; ++i) {
        window_.move(100 + 10 * i, 120);
        QCoreApplication::processEvents();
        QTest::qWait(100);
    }
    EXPECT_TRUE(recorded_.empty()) << "nothing while the burst goes on";
    ASSERT_TRUE(test::process_events_until([&] { return !recorded_.empty(); }, 2000));
    QTest::qWait(600);
    ASSERT_EQ(recorded_.size(), 1u);
    EXPECT_EQ(recorded_[0].key, (window_state::WindowKey{window_state::WorkspaceWindow{"c1"}}));
    EXPECT_EQ(recorded_[0].bounds.x, static_cast<float>(window_.geometry().x()));
    EXPECT_EQ(recorded_[0].bounds.y, static_cast<float>(window_.geometry().y()));
    EXPECT_EQ(recorded_[0].bounds.width, 640);
    EXPECT_FALSE(recorded_[0].bounds.maximized);
}

TEST_F(BoundsTrackerTest, TakingThePendingBoundsStopsTheWait) {
    window_.resize(700, 500);
    QCoreApplication::processEvents();
    const auto pending = tracker_->take_pending();
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->width, 700);
    EXPECT_EQ(pending->height, 500);
    EXPECT_FALSE(tracker_->take_pending());
    QTest::qWait(700);
    EXPECT_TRUE(recorded_.empty());
}

TEST_F(BoundsTrackerTest, AWindowLeftAloneRecordsNothing) {
    QTest::qWait(700);
    EXPECT_TRUE(recorded_.empty());
    EXPECT_FALSE(tracker_->pending());
}

}  // namespace
}  // namespace velmo::ui::window_memory
