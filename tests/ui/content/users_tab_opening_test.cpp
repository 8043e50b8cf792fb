// Window > Users opens nothing where there are no accounts to administer: on SQLite and DuckDB
// files (also when a saved session holds one), before the connection's driver is there, and in a
// content view without a connection. A users tab built over such a driver all the same shows the
// driver's refusal as a failed load. The account and session lists size their rows (and the
// account list its pane and search box) from the theme's text size as it is now, and the tab's
// title and small texts follow a change of it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QTableView>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lib/i18n.h"
#include "storage/temp_folder.h"
#include "support/file_drivers.h"
#include "support/follows_keymap.h"
#include "support/interface_size.h"
#include "support/qt_application.h"
#include "support/theme_fonts.h"
#include "ui/appearance/application_look.h"
#include "ui/content/content_view.h"
#include "ui/content/processes_tab/process_tab.h"
#include "ui/content/users_tab/users_tab.h"
#include "ui/kit/background_task.h"
#include "ui/kit/button.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content {
namespace {

class UsersTabOpening : public ::testing::Test {
  protected:
    void SetUp() override { lib::i18n::set_locale("en"); }
    void TearDown() override { kit::wait_for_background_jobs(); }

    storage::DriverHandle sqlite() { return testing::sqlite_file_driver(dir_ / "shop.sqlite"); }
    storage::DriverHandle duckdb() { return testing::duckdb_file_driver(dir_ / "shop.duckdb"); }
    static workspace::ChildContext context_of(std::string id) {
        workspace::ChildContext context;
        context.connection_id = std::move(id);
        return context;
    }

    storage::testing::TempFolder dir_;
};

TEST_F(UsersTabOpening, NoTabWithoutAccountsDriverOrConnection) {
    for (auto driver : {sqlite(), duckdb()}) {
        ASSERT_NE(driver, nullptr);
        ContentView view(context_of("c1"));
        view.use_session({driver, "main", ""});
        view.open_users();
        EXPECT_TRUE(view.tabs().empty()) << driver->dialect();
    }
    // Nor does a users tab saved with the session of such a connection.
    ContentView restored(context_of("c1"));
    restored.use_session({sqlite(), "main", ""});
    workspace::RestoreData data;
    data.tabs = {session_state::tab::Users{"main"}};
    restored.restore_tabs(data, {});
    EXPECT_TRUE(restored.tabs().empty());
    ContentView early(context_of("c1"));
    early.restore_tabs(data, {});
    early.use_session({duckdb(), "main", ""});
    EXPECT_TRUE(early.tabs().empty()) << "the stand-in goes once the driver says so";

    ContentView waiting(context_of("c1"));
    waiting.open_users();
    EXPECT_TRUE(waiting.tabs().empty()) << "no placeholder before the driver is there";
    ContentView unconnected(context_of(""));
    unconnected.use_session({sqlite(), "main", ""});
    unconnected.open_users();
    EXPECT_TRUE(unconnected.tabs().empty());
}

TEST_F(UsersTabOpening, ADriverWithoutAccountsIsAFailedListLoad) {
    QWidget window;
    auto* tab = new users_tab::UsersTab({"c1", "main", sqlite(), {}}, &window);
    window.show();
    // Refresh is busy, not disabled, while the list loads.
    ASSERT_TRUE(tab->list_loading());
    EXPECT_TRUE(tab->refresh_button()->isEnabled());
    EXPECT_TRUE(tab->refresh_button()->loading());
    ASSERT_TRUE(test::process_events_until([&] { return !tab->list_loading(); }));
    EXPECT_FALSE(tab->refresh_button()->loading());
    ASSERT_TRUE(tab->list_error());
    auto* error = tab->findChild<QWidget*>("users-list-error");
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisibleTo(&window));
    auto* text = error->findChild<QLabel*>("error-text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text().toStdString(), *tab->list_error());
    EXPECT_NE(tab->list_error()->find("User management"), std::string::npos) << *tab->list_error();
    EXPECT_NE(error->findChild<QWidget*>("error-copy"), nullptr);
    EXPECT_FALSE(tab->new_button()->isEnabled());
}

// The refresh button names the refresh key as bound, also after a rebind while it is shown.
TEST_F(UsersTabOpening, RefreshTooltipNamesTheCurrentBinding) {
    QWidget window;
    auto* tab = new users_tab::UsersTab({"c1", "main", sqlite(), {}}, &window);
    window.show();
    ASSERT_TRUE(test::process_events_until([&] { return !tab->list_loading(); }));
    velmo::test::expect_texts_follow_keymap(
        {{"data.refresh", "alt-f2", [tab] { return tab->refresh_button()->toolTip(); }}});
}

TEST_F(UsersTabOpening, ListRowsFollowTheThemesTextSize) {
    QWidget window;
    auto* users = new users_tab::UsersTab({"c1", "main", sqlite(), {}}, &window);
    auto* processes = new process_tab::ProcessTab({"c1", "main", sqlite(), {}, {}}, &window);
    window.resize(1400, 800);
    users->setGeometry(0, 0, 1400, 390);
    processes->setGeometry(0, 400, 1400, 390);
    window.show();
    kit::Theme& theme = kit::Theme::global();
    const QString mono = theme.mono_font_family();
    const double text = theme.font_size();
    const double code = theme.mono_font_size();
    for (const double size : {16.0, 20.0}) {
        theme.set_fonts(mono, size, code);
        const int expected = static_cast<int>(std::lround(1.85 * size));
        EXPECT_EQ(users->list()->verticalHeader()->defaultSectionSize(), expected) << size;
        EXPECT_EQ(processes->grid()->verticalHeader()->defaultSectionSize(), expected) << size;
        // Column headers in 0.875 rem text.
        for (QTableView* grid : {users->list(), processes->grid()})
            EXPECT_EQ(QFontInfo(grid->horizontalHeader()->font()).pixelSize(),
                      static_cast<int>(std::lround(0.875 * size)))
                << size;
        EXPECT_EQ(users->findChild<QWidget*>("users-list-pane")->maximumWidth(),
                  static_cast<int>(std::lround(26 * size)));
        EXPECT_EQ(users->search_input()->maximumWidth(), static_cast<int>(std::lround(14 * size)));
        // Both toolbars: 2.5 rem high, the content 0.5 rem from the sides, every control whole
        // within the row at its full height.
        for (QWidget* toolbar : {users->findChild<QWidget*>("users-toolbar"),
                                 processes->findChild<QWidget*>("process-toolbar")}) {
            ASSERT_NE(toolbar, nullptr);
            const std::string name = toolbar->objectName().toStdString();
            toolbar->layout()->activate();
            EXPECT_EQ(toolbar->height(), static_cast<int>(std::lround(2.5 * size))) << name << size;
            const int inset = static_cast<int>(std::lround(0.5 * size));
            EXPECT_EQ(toolbar->layout()->contentsMargins().left(), inset) << name << size;
            EXPECT_EQ(toolbar->layout()->contentsMargins().right(), inset) << name << size;
            for (QWidget* control : toolbar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (!control->isVisible()) continue;
                EXPECT_GE(control->y(), 0) << name << " " << control->objectName().toStdString();
                EXPECT_LT(control->geometry().bottom(), toolbar->height())
                    << name << " " << control->objectName().toStdString() << " " << size;
                EXPECT_GE(control->height(), control->minimumSizeHint().height())
                    << name << " " << control->objectName().toStdString() << " " << size;
            }
        }
    }
    theme.set_fonts(mono, text, code);
}

// The search is 14 rem wide where the toolbar has room and gives way to the count beside it where
// the tab is narrow, instead of being drawn under it.
TEST_F(UsersTabOpening, TheSearchGivesWayToTheCountInANarrowTab) {
    appearance::install_application_look();
    const test::ThemeFontSize sizes;
    const struct {
        double size;
        int width;
        bool room;
    } cases[] = {{13, 1200, true}, {20, 1200, true}, {20, 680, false}};
    for (const auto& c : cases) {
        sizes.set(c.size);
        QWidget window;
        auto* tab = new users_tab::UsersTab({"c1", "main", sqlite(), {}}, &window);
        tab->resize(c.width, 700);
        window.resize(c.width, 700);
        window.show();
        ASSERT_TRUE(test::process_events_until([&] { return !tab->list_loading(); }));
        for (int round = 0; round < 4; ++round) ASSERT_TRUE(test::run_queued_events());
        const std::string when =
            std::to_string(int(c.size)) + " px, " + std::to_string(c.width) + " wide";
        test::expect_search_beside_count(tab->search_input(),
                                         tab->findChild<QLabel*>("users-count"), c.room,
                                         kit::rem_px(14), when);
    }
}

// The account's title (1.25 times the interface text, demibold) and the tab's small texts
// (0.875 rem) take each new interface text size and keep it through the restyle that follows.
TEST_F(UsersTabOpening, TitleAndSmallTextsFollowTheInterfaceTextSize) {
    appearance::install_application_look();
    QWidget window;
    auto* tab = new users_tab::UsersTab({"c1", "main", sqlite(), {}}, &window);
    window.resize(1200, 700);
    window.show();
    ASSERT_TRUE(test::process_events_until([&] { return !tab->list_loading(); }));
    kit::Theme& theme = kit::Theme::global();
    const test::ThemeFontSize sizes;
    const bool dark_was = theme.is_dark();
    auto* title = tab->findChild<QLabel*>("user-header");
    ASSERT_NE(title, nullptr);
    std::vector<QLabel*> small;
    for (const char* name :
         {"user-header-current", "user-header-loading", "users-count", "users-restricted-hint"}) {
        small.push_back(tab->findChild<QLabel*>(name));
        ASSERT_NE(small.back(), nullptr) << name;
    }
    const std::pair<std::string, std::function<void()>> steps[] = {
        {"the first show", [] {}},
        {"18 px text", [&] { sizes.set(18); }},
        {"a theme switch", [&] { theme.set_dark(!dark_was); }},
        {"12 px text", [&] { sizes.set(12); }},
    };
    for (const auto& [when, step] : steps) {
        step();
        ASSERT_TRUE(test::run_queued_events());
        ASSERT_EQ(QFontInfo(QApplication::font()).pixelSize(), qRound(theme.font_size())) << when;
        EXPECT_EQ(QFontInfo(title->font()).pixelSize(), qRound(1.25 * qRound(theme.font_size())))
            << when;
        EXPECT_EQ(title->font().weight(), QFont::DemiBold) << when;
        for (QLabel* label : small)
            EXPECT_EQ(QFontInfo(label->font()).pixelSize(), kit::rem_px(0.875))
                << when << " " << label->objectName().toStdString();
    }
    theme.set_dark(dark_was);
    ASSERT_TRUE(test::run_queued_events());
}

}  // namespace
}  // namespace velmo::ui::content
