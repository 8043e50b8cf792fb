// Each page of the settings window, where the theme is switched, looks after a live switch of
// light and dark as one opened after it.

#include <gtest/gtest.h>

#include <memory>

#include "support/theme_follow.h"
#include "ui/appearance/application_look.h"
#include "ui/preferences_window/preferences_window.h"

namespace velmo::ui::preferences_window {
namespace {

TEST(PreferencesTheme, EveryPageBuiltBeforeAThemeSwitchLooksAsOneBuiltAfterIt) {
    appearance::install_application_look();
    auto record = std::make_shared<app_state::Preferences>();
    std::vector<test::SizedView> views;
    for (const auto& [name, page] :
         {std::pair{"general", PreferencesPage::General},
          std::pair{"theme", PreferencesPage::Theme},
          std::pair{"shortcuts", PreferencesPage::Shortcuts},
          std::pair{"data", PreferencesPage::Data}, std::pair{"mcp", PreferencesPage::Mcp}})
        views.push_back({name, [record, page](QWidget* host) {
                             auto* window =
                                 new PreferencesWindow(local_preference_access(record), host);
                             window->setWindowFlags(Qt::Widget);
                             window->resize(900, 640);
                             window->select_page(page);
                             return window;
                         }});
    test::expect_views_follow_theme_switch(views);
}

}  // namespace
}  // namespace velmo::ui::preferences_window
