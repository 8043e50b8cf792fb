#include "ui/kit/background_task.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <atomic>
#include <memory>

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
    background_pool().waitForDone();
    QApplication::processEvents();
    EXPECT_FALSE(delivered);
}

TEST(BackgroundTask, ANewerTaskOfASlotDropsTheOlderResult) {
    QWidget owner;
    TaskSlot slot;
    std::vector<int> seen;
    slot.run(
        &owner, [] { return 1; }, [&](int v) { seen.push_back(v); });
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
    actions::clear_app_actions();
}

}  // namespace
}  // namespace velmo::ui::kit
