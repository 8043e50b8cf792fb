// The approval window on a second, shorter screen. Its own executable: the screens are set up
// before the application is made.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "support/interface_size.h"
#include "support/qt_application.h"
#include "ui/appearance/application_look.h"
#include "ui/approval/approval_dialog.h"
#include "ui/approval/pending_proposals.h"
#include "ui/kit/button.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::approval {
namespace {

// A tall first screen and a short second one beside it.
class TwoScreens {
  public:
    TwoScreens() {
        std::ofstream(path_)
            << R"({"screens": [)"
               R"({"name": "tall", "x": 0, "y": 0, "width": 1600, "height": 1200, "primary": true},)"
               R"({"name": "short", "x": 1600, "y": 0, "width": 1366, "height": 450}]})";
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + path_.string()).c_str(), 1);
    }
    ~TwoScreens() { std::filesystem::remove(path_); }
    TwoScreens(const TwoScreens&) = delete;
    TwoScreens& operator=(const TwoScreens&) = delete;

  private:
    std::filesystem::path path_ = std::filesystem::temp_directory_path() /
                                  ("velmo-two-screens-" + std::to_string(getpid()) + ".json");
};
const TwoScreens two_screens;

// Opened over a window on the short screen, at a large text size, a proposal that needs more
// than that screen's height keeps the dialog on it, its decisions in view, its body scrolling.
TEST(SecondScreenTest, TheDialogFitsTheScreenOfItsWindow) {
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    QScreen* short_screen = nullptr;
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == QStringLiteral("short")) short_screen = screen;
    }
    ASSERT_NE(short_screen, nullptr);
    appearance::install_application_look();
    const test::ThemeFontSize sizes;
    sizes.set(20);
    // Opened on the first screen and moved to the second, as a user drags it there.
    QWidget window;
    window.resize(900, 700);
    window.show();
    ASSERT_TRUE(test::process_events_until([&] { return window.isVisible(); }));
    window.setScreen(short_screen);
    window.setGeometry(1700, 20, 1000, 400);
    for (int round = 0; round < 8; ++round) ASSERT_TRUE(test::run_queued_events());
    auto p = testing::pending(1, "DELETE FROM t");
    p.dangerous = true;
    for (int i = 0; i < 200; ++i) p.reason += "the user asked for it ";
    std::vector<mcp::proposals::Proposal> list = {p};
    ProposalSource source{[&] { return list; },
                          [](std::uint64_t, bool, std::optional<std::string>) {}};
    std::unique_ptr<ApprovalDialog> dialog(ApprovalDialog::open_in(&window, source));
    ASSERT_TRUE(test::process_events_until([&] { return dialog->isVisible(); }));
    for (int round = 0; round < 8; ++round) ASSERT_TRUE(test::run_queued_events());
    const QRect room = short_screen->availableGeometry();
    EXPECT_EQ(dialog->screen(), short_screen);
    EXPECT_TRUE(room.contains(dialog->geometry()))
        << dialog->geometry().y() << "+" << dialog->height() << " on a screen " << room.height()
        << " high";
    for (const char* id : {"ai-approval-reject", "ai-approval-approve"}) {
        auto* button = dialog->findChild<kit::Button*>(QString::fromLatin1(id));
        EXPECT_TRUE(room.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size()))) << id;
    }
    auto* scroll = dialog->findChild<QScrollArea*>(QStringLiteral("ai-approval-body-scroll"));
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
}

}  // namespace
}  // namespace velmo::ui::approval
