/*
 * Checks how work leaves the UI thread and how its results come back, then covers theme colours
 * and action dispatch. Background jobs run on a shared pool, while their result callbacks arrive
 * only when the test pumps events. The tests that expect a result to be dropped therefore first
 * let the job end, then process events, and only then look at what was recorded.
 */
#include "ui/kit/background_task.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/qt_application.h"
#include "ui/actions/action.h"
#include "ui/kit/theme.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::kit {
namespace {

TEST(BackgroundTask, ResultArrivesOnTheUiThreadWhileTheOwnerLives) {
    QWidget owner;
    int seen = 0;
    run_in_background(
        &owner, [] { return 41 + 1; }, [&](int value) { seen = value; });
    EXPECT_TRUE(test::process_events_until([&] { return seen != 0; }));
    EXPECT_EQ(seen, 42);
}

// Registered from a static library, the application's start still sets it, and a pool thread
// reads it: a highlight session ending there hands its frees to the pool only while it is set.
TEST(BackgroundTask, APoolThreadSeesTheApplicationRunning) {
    // Starts at -1 so that a job that never ran is told apart from one that saw the application as
    // not running (0).
    std::atomic<int> seen{-1};
    background_pool().start([&] { seen = application_running() ? 1 : 0; });
    background_pool().waitForDone();
    EXPECT_EQ(seen.load(), 1);
}

TEST(BackgroundTask, ResultOfAGoneOwnerIsDropped) {
    auto owner = std::make_unique<QWidget>();
    std::atomic<bool> ran{false};
    bool delivered = false;
    run_in_background(
        owner.get(),
        [&] {
            ran = true;
            return 1;
        },
        [&](int) { delivered = true; });
    owner.reset();
    test::process_events_until([&] { return ran.load(); });
    // `ran` is set before the job returns, so seeing it true does not mean the job has ended.
    // Waiting for the pool, then pumping events once more, gives a wrongly kept result its chance
    // to arrive.
    background_pool().waitForDone();
    QApplication::processEvents();
    EXPECT_FALSE(delivered);
}

// A job that ends while its owner is being destroyed: its result is handed back to an object whose
// destructor is running, and must be dropped, whichever thread gets there first.
TEST(BackgroundTask, ResultHandedBackDuringTheOwnersDestructionIsDropped) {
    struct Owner : QWidget {
        std::shared_ptr<std::latch> release = std::make_shared<std::latch>(1);
        // The body runs before the QWidget base is torn down: it lets the job go and holds
        // destruction there until the job has ended, so the result comes back to a half-destroyed
        // owner.
        ~Owner() override {
            release->count_down();
            background_pool().waitForDone();
        }
    };
    bool delivered = false;
    // Repeated because the order in which the two threads proceed differs from run to run.
    for (int round = 0; round < 50; ++round) {
        auto owner = std::make_unique<Owner>();
        run_in_background(
            owner.get(),
            [release = owner->release, round] {
                release->wait();
                return round;
            },
            [&](int) { delivered = true; });
        owner.reset();
        QApplication::processEvents();
    }
    EXPECT_FALSE(delivered);
}

// Posted from another thread: runs on the UI thread while the object lives, never after it went.
TEST(BackgroundTask, PostWhileRunsOnlyWhileTheObjectLives) {
    auto alive = std::make_unique<QWidget>();
    auto gone = std::make_unique<QWidget>();
    QPointer<QWidget> alive_guard(alive.get());
    QPointer<QWidget> gone_guard(gone.get());
    std::vector<std::string> ran;
    std::thread poster([&] {
        post_while(alive_guard, [&] { ran.push_back("alive"); });
        post_while(gone_guard, [&] { ran.push_back("gone"); });
    });
    // Both posts are made before `gone` is destroyed, and no events have been processed yet, so
    // its callback is dropped after posting, not refused at the call.
    poster.join();
    gone.reset();
    EXPECT_TRUE(test::process_events_until([&] { return !ran.empty(); }));
    QApplication::processEvents();
    EXPECT_EQ(ran, std::vector<std::string>{"alive"});
}

TEST(BackgroundTask, ANewerTaskOfASlotDropsTheOlderResult) {
    QWidget owner;
    TaskSlot slot;
    std::vector<int> seen;
    slot.run(
        &owner, [] { return 1; }, [&](int v) { seen.push_back(v); });
    // Started before any events are pumped, so the first result is still undelivered even if its
    // job has already finished.
    slot.run(
        &owner, [] { return 2; }, [&](int v) { seen.push_back(v); });
    background_pool().waitForDone();
    test::process_events_until([&] { return !seen.empty(); });
    QApplication::processEvents();
    EXPECT_EQ(seen, std::vector<int>{2});
}

TEST(Theme, ColoursComeFromTheCurrentConfigElseTheDefaults) {
    auto& theme = Theme::global();
    auto light = std::make_shared<ThemeConfig>();
    light->colors["background"] = "#102030";
    light->colors["border"] = "not a colour";
    theme.set_configs(light, nullptr);
    theme.set_dark(false);
    EXPECT_EQ(theme.color("background"), QColor(0x10, 0x20, 0x30));
    EXPECT_TRUE(theme.color("border").isValid());
    // Alpha is the last pair of digits, 0x44 here; Qt's own reading of eight digits would put it
    // first and give 0x11.
    EXPECT_EQ(parse_color("#11223344")->alpha(), 0x44);
    EXPECT_FALSE(parse_color("nonsense").has_value());
    EXPECT_DOUBLE_EQ(with_opacity(QColor(0, 0, 0), 2.0).alphaF(), 1.0);
}

TEST(Actions, DispatchWalksUpToTheNearestHandlerThenTheApplication) {
    QWidget root;
    auto* child = new QWidget(&root);
    std::string ran;
    actions::on_action(&root, "workspace::Back", [&](const actions::Action&) { ran = "root"; });
    actions::on_app_action("app::Quit", [&](const actions::Action&) { ran = "app"; });
    EXPECT_TRUE(actions::dispatch("workspace::Back", child));
    EXPECT_EQ(ran, "root");
    EXPECT_TRUE(actions::dispatch("app::Quit", child));
    EXPECT_EQ(ran, "app");
    EXPECT_FALSE(actions::dispatch("nobody::Handles", child));
    // The application handler captures the local `ran` by reference and is not tied to `root`, so
    // it must go before this test returns.
    actions::clear_app_actions();
}

}  // namespace
}  // namespace velmo::ui::kit
