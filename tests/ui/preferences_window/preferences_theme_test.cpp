// Each page of the settings window, where the theme is switched, looks after a live switch of
// light and dark as one opened after it.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "storage/temp_folder.h"
#include "support/set_aside_env.h"
#include "support/theme_follow.h"
#include "ui/appearance/application_look.h"
#include "ui/preferences_window/ai_clients.h"
#include "ui/preferences_window/preferences_window.h"

namespace velmo::ui::preferences_window {
namespace {

namespace fs = std::filesystem;

TEST(PreferencesTheme, EveryPageBuiltBeforeAThemeSwitchLooksAsOneBuiltAfterIt) {
    // The MCP page lists the AI tools found from HOME and PATH: a home of the test's own, with one
    // tool whose entry starts another program, so its row shows a state in colour.
    storage::testing::TempFolder scratch;
    const test::SetAsideEnv aside{"HOME", "PATH", "XDG_CONFIG_HOME"};
    fs::create_directories(scratch.path() / "home/.cursor");
    fs::create_directories(scratch.path() / "bin");
    std::ofstream(scratch.path() / "home/.cursor/mcp.json")
        << R"({"mcpServers": {"velmo": {"command": "/elsewhere/velmo", "args": ["--mcp"]}}})";
    ::setenv("HOME", (scratch.path() / "home").c_str(), 1);
    ::setenv("PATH", (scratch.path() / "bin").c_str(), 1);

    appearance::install_application_look();
    auto record = std::make_shared<app_state::Preferences>();
    std::vector<test::SizedView> views;
    for (const auto& [name, page] :
         {std::pair{"general", PreferencesPage::General},
          std::pair{"theme", PreferencesPage::Theme},
          std::pair{"shortcuts", PreferencesPage::Shortcuts},
          std::pair{"data", PreferencesPage::Data}, std::pair{"mcp", PreferencesPage::Mcp}})
        views.push_back(
            {name, [record, page](QWidget* host) {
                 auto* window = new PreferencesWindow(local_preference_access(record), host);
                 window->setWindowFlags(Qt::Widget);
                 window->resize(900, 640);
                 window->select_page(page);
                 // The tools are found in the background: compare what they show.
                 auto* clients = window->findChild<AiClientsPanel*>();
                 EXPECT_NE(clients, nullptr);
                 if (clients && clients->detecting()) {
                     QSignalSpy settled(clients, &AiClientsPanel::settled);
                     EXPECT_TRUE(settled.wait(20000));
                 }
                 if (clients) {
                     const auto& found = clients->clients();
                     EXPECT_EQ(std::ranges::count_if(found, &ClientStatus::detected), 1);
                     EXPECT_TRUE(std::ranges::any_of(found, [](const auto& status) {
                         return status.client == Client::Cursor && status.detected &&
                                status.state == mcp::clients::RegistrationState::Stale;
                     }));
                 }
                 return window;
             }});
    test::expect_views_follow_theme_switch(views);
}

}  // namespace
}  // namespace velmo::ui::preferences_window
