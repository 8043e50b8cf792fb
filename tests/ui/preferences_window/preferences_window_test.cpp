#include "ui/preferences_window/preferences_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSet>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "support/qt_application.h"
#include "support/tab_walk.h"
#include "support/theme_fonts.h"
#include "ui/actions/action.h"
#include "ui/appearance/application_look.h"
#include "ui/appearance/apply_theme.h"
#include "ui/kit/icons.h"
#include "ui/kit/segmented.h"
#include "ui/preferences_window/preference_access.h"
#include "ui/preferences_window/theme_mode_row.h"
#include "ui/preferences_window/theme_page.h"
#include "ui/title_bar/fixed_title_bar.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::preferences_window {
namespace {

QStringList page_titles(const PreferencesWindow& window) {
    QStringList out;
    for (int i = 0; i < window.page_list()->count(); ++i)
        out << window.page_list()->item(i)->text();
    return out;
}

TEST(PreferencesWindow, OpensOnceAndAgainAfterClosing) {
    QPointer<PreferencesWindow> slot;
    auto* first = open_preferences_window(slot);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(open_preferences_window(slot), first);  // the open one comes to the front
    EXPECT_EQ(first->size(), QSize(980, 680));
    EXPECT_EQ(first->minimumSize(), QSize(760, 560));
    EXPECT_EQ(first->windowTitle(), "Settings");
    EXPECT_EQ(appearance::window_background_of(first), appearance::WindowBackground::Opaque);

    first->close();  // deletes itself
    ASSERT_TRUE(velmo::test::process_events_until([&] { return slot.isNull(); }));
    auto* second = open_preferences_window(slot);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(second->current_page(), PreferencesPage::General);
    second->close();
}

// The window draws its own caption: no system frame, maximise and close, the title centred.
TEST(PreferencesWindow, DrawsItsOwnTitleBarWithMaximiseAndClose) {
    PreferencesWindow window;
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    auto* bar = window.title_bar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->minimize_button(), nullptr);
    EXPECT_NE(bar->maximize_button(), nullptr);
    EXPECT_NE(bar->close_button(), nullptr);
    auto* title = bar->findChild<QLabel*>("title-text");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Settings");
    EXPECT_EQ(bar->title_box()->layout()->contentsMargins().left(),
              title_bar::titled_left_padding(false, true));
}

TEST(PreferencesWindow, ListsTheFivePagesAndShowsTheChosenOne) {
    PreferencesWindow window;
    EXPECT_EQ(page_titles(window),
              (QStringList{"General", "Theme & Appearance", "Shortcuts", "Data", "MCP"}));
    window.page_list()->setCurrentRow(3);
    EXPECT_EQ(window.current_page(), PreferencesPage::Data);
    for (auto page : {PreferencesPage::General, PreferencesPage::Theme, PreferencesPage::Shortcuts,
                      PreferencesPage::Data, PreferencesPage::Mcp})
        EXPECT_NE(window.page_body(page), nullptr);
}

TEST(PreferencesWindow, SearchNarrowsThePageList) {
    PreferencesWindow window;
    window.page_list()->setCurrentRow(0);
    QTest::keyClicks(window.search_field(), "short");
    int shown = 0;
    for (int i = 0; i < window.page_list()->count(); ++i)
        shown += window.page_list()->item(i)->isHidden() ? 0 : 1;
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(window.current_page(), PreferencesPage::Shortcuts);
    window.search_field()->clear();
    EXPECT_FALSE(window.page_list()->item(0)->isHidden());
}

QStringList shown_item_titles(const PreferencesWindow& window, PreferencesPage page) {
    QStringList out;
    for (auto* title : window.page_body(page)->findChildren<QLabel*>("settings_item_title"))
        if (title->isVisible()) out << title->text();
    return out;
}

// The search narrows the page shown to its items that match; a page named by it shows whole.
TEST(PreferencesWindow, SearchNarrowsTheItemsOfThePageShown) {
    PreferencesWindow window;
    window.resize(980, 680);
    window.show();
    EXPECT_NE(window.findChild<QWidget*>("preferences"), nullptr);  // the settings view
    window.select_page(PreferencesPage::Data);
    const QStringList all = shown_item_titles(window, PreferencesPage::Data);
    ASSERT_EQ(all.size(), 4);

    struct Case {
        const char* search;
        PreferencesPage page;
        QStringList items;
    };
    const Case cases[] = {
        {"timeout", PreferencesPage::Data, {"Statement timeout"}},
        {"TIMEOUT", PreferencesPage::Data, {"Statement timeout"}},
        {"sql editor", PreferencesPage::Data, {"Query parameters"}},  // a group's title
        {"data", PreferencesPage::Data, all},                         // the page's title
        {"", PreferencesPage::Data, all},
    };
    for (const auto& c : cases) {
        window.search_field()->clear();
        window.select_page(PreferencesPage::Data);
        QTest::keyClicks(window.search_field(), c.search);
        EXPECT_EQ(shown_item_titles(window, c.page), c.items) << c.search;
    }
    // The group whose items all miss is hidden, with no line left above the first item shown.
    window.search_field()->clear();
    window.select_page(PreferencesPage::Data);
    QTest::keyClicks(window.search_field(), "timeout");
    int groups = 0;
    for (auto* group :
         window.page_body(PreferencesPage::Data)->findChildren<QWidget*>("settings_group"))
        groups += group->isVisible() ? 1 : 0;
    EXPECT_EQ(groups, 1);
    window.search_field()->clear();
    EXPECT_EQ(shown_item_titles(window, PreferencesPage::Data), all);
}

// The window drawn wide on its theme page, under the program's own style sheet and font.
void show_theme_page(PreferencesWindow& window) {
    appearance::install_application_look();
    appearance::refresh_application_look();
    window.resize(980, 680);
    window.show();
    window.select_page(PreferencesPage::Theme);
    QApplication::processEvents();
}

// The theme files button's ellipsis already says it opens a menu: it is drawn as the same button
// with no menu, without Qt's small arrow over the icon's corner.
TEST(PreferencesWindow, TheThemeFilesButtonShowsItsEllipsisAlone) {
    PreferencesWindow window;
    show_theme_page(window);
    auto* files =
        window.page_body(PreferencesPage::Theme)->findChild<QToolButton*>("theme-files-menu");
    ASSERT_NE(files, nullptr);
    ASSERT_NE(files->menu(), nullptr);
    QToolButton plain(files->parentWidget());
    plain.setIcon(files->icon());
    plain.setAutoRaise(true);
    plain.setStyleSheet(files->styleSheet());
    plain.resize(files->size());
    plain.move(0, 0);
    plain.show();
    QApplication::processEvents();
    EXPECT_EQ(files->grab().toImage(), plain.grab().toImage());
}

// At the window's smallest size the theme cards wrap: no card, menu button or the appearance
// control runs past the page's right edge.
TEST(PreferencesWindow, TheThemePageFitsTheSmallestWindow) {
    PreferencesWindow window;
    show_theme_page(window);
    window.resize(window.minimumSize());  // made smaller once drawn wide
    QApplication::processEvents();
    auto* body = window.page_body(PreferencesPage::Theme);
    auto* scroll = qobject_cast<QScrollArea*>(body->parentWidget()->parentWidget()->parentWidget());
    ASSERT_NE(scroll, nullptr);
    QApplication::processEvents();
    const int right = scroll->viewport()->width();
    const auto inside = [&](const QWidget* widget) {
        const QRect box(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size());
        return box.left() >= 0 && box.right() < right;
    };
    auto cards = body->findChildren<FamilyCard*>();
    ASSERT_GE(cards.size(), 8);  // the built-in families in both lists
    for (auto* card : cards) EXPECT_TRUE(inside(card)) << card->objectName().toStdString();
    for (const char* id : {"theme-files-menu", "theme-appearance", "light", "dark"}) {
        auto* widget = body->findChild<QWidget*>(id);
        ASSERT_NE(widget, nullptr) << id;
        EXPECT_TRUE(inside(widget)) << id;
    }
    // Wrapped: the Light Mode cards take more than one line.
    QSet<int> tops;
    for (auto* card : cards)
        if (card->objectName().startsWith("theme-light-"))
            tops.insert(card->mapTo(body, QPoint(0, 0)).y());
    EXPECT_GT(tops.size(), 1);
}

// The appearance mode and the colours' Syntax / Editor & Grid switch are one Tab stop each: the
// mode in the page's reading order, the switch just before the colours it shows. The arrows choose
// and the keys stay on the option chosen.
// Tab stops only where something shows the focus: not on a page's scrolling area, nor on the
// window itself.
TEST(PreferencesWindow, EveryTabStopShowsWhereTheKeysAre) {
    auto record = std::make_shared<app_state::Preferences>();
    PreferencesWindow window(local_preference_access(record));
    for (const auto page : {PreferencesPage::General, PreferencesPage::Theme}) {
        SCOPED_TRACE(static_cast<int>(page));
        show_theme_page(window);
        window.select_page(page);
        QApplication::processEvents();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QStringList empty;
        QStringList names;
        for (auto* stop : test::tab_walk(&window)) {
            names << test::stop_name(stop);
            if (stop == &window || qobject_cast<QScrollArea*>(stop)) empty << names.back();
        }
        EXPECT_EQ(empty.join(", ").toStdString(), "") << names.join(", ").toStdString();
    }
}

TEST(PreferencesWindow, TheKeyboardReachesAndChangesThePagesChoiceStrips) {
    auto record = std::make_shared<app_state::Preferences>();
    PreferencesWindow window(local_preference_access(record));
    show_theme_page(window);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* body = window.page_body(PreferencesPage::Theme);
    auto* strip = body->findChild<kit::SegmentedStrip*>("theme-appearance");
    ASSERT_NE(strip, nullptr);
    const int first = strip->tab_stop();
    const auto walk = [&] {
        // The colours and their preview stand side by side, read as two columns: the line order
        // is checked above them.
        static const QRegularExpression side_by_side("^(token-|theme-color-tab|theme-preview)");
        std::vector<QWidget*> in_lines;
        QStringList names;
        for (auto* stop : test::tab_walk(&window)) {
            if (!body->isAncestorOf(stop)) continue;
            names << test::stop_name(stop);
            if (!side_by_side.match(names.back()).hasMatch()) in_lines.push_back(stop);
        }
        EXPECT_EQ(test::out_of_reading_order(in_lines, &window).join("; ").toStdString(), "")
            << names.join(", ").toStdString();
        const QStringList modes = names.filter(QRegularExpression("^(system|light|dark)$"));
        EXPECT_EQ(modes, QStringList{strip->segment(strip->tab_stop())->objectName()})
            << names.join(", ").toStdString();
        const QStringList switches = names.filter("theme-color-tab");
        ASSERT_EQ(switches.size(), 1) << names.join(", ").toStdString();
        const auto at = names.indexOf(switches.front());
        ASSERT_LT(at + 1, names.size());
        EXPECT_TRUE(names[at + 1].startsWith("token-")) << names.join(", ").toStdString();
    };
    walk();
    strip->segment(first)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(strip->segment(first), Qt::Key_Right);
    ASSERT_TRUE(test::process_events_until([&] { return strip->tab_stop() == first + 1; }));
    EXPECT_EQ(QApplication::focusWidget(), strip->segment(first + 1));
    walk();
    auto* colours = body->findChild<kit::SegmentedStrip*>("theme-color-tab");
    ASSERT_NE(colours, nullptr);
    auto* syntax = colours->segment(colours->tab_stop());
    syntax->setFocus(Qt::TabFocusReason);
    QTest::keyClick(syntax, Qt::Key_End);
    EXPECT_TRUE(test::process_events_until([&] {
        return colours->tab_stop() == colours->count() - 1 &&
               QApplication::focusWidget() == colours->segment(colours->count() - 1);
    }));
}

TEST(PreferencesWindow, ASearchWithoutHitsSaysSoInsteadOfShowingAPage) {
    PreferencesWindow window;
    window.resize(980, 680);
    window.show();
    window.select_page(PreferencesPage::Data);
    QTest::keyClicks(window.search_field(), "zzz");
    auto* no_match = window.findChild<QLabel*>("preferences_no_match");
    ASSERT_NE(no_match, nullptr);
    EXPECT_TRUE(window.showing_no_match());
    EXPECT_TRUE(no_match->isVisible());
    EXPECT_EQ(no_match->text(), "No settings match “zzz”");
    for (auto* title : window.findChildren<QLabel*>("preferences_page_title"))
        EXPECT_FALSE(title->isVisible()) << title->text().toStdString();

    // A hit again shows that page; clearing keeps the page the search led to.
    window.search_field()->clear();
    QTest::keyClicks(window.search_field(), "dat");
    EXPECT_FALSE(window.showing_no_match());
    EXPECT_EQ(window.current_page(), PreferencesPage::Data);
    EXPECT_FALSE(no_match->isVisible());
    window.search_field()->clear();
    EXPECT_FALSE(window.showing_no_match());
    EXPECT_EQ(window.current_page(), PreferencesPage::Data);
}

// Every page's title carries its icon, and so does its item in the sidebar.
TEST(PreferencesWindow, EveryPageHasItsIconInTheTitleAndTheSidebar) {
    PreferencesWindow window;
    window.resize(980, 680);
    window.show();
    const struct {
        PreferencesPage page;
        const char* icon;
    } pages[] = {{PreferencesPage::General, "icons/settings.svg"},
                 {PreferencesPage::Theme, "icons/palette.svg"},
                 {PreferencesPage::Shortcuts, "icons/keyboard.svg"},
                 {PreferencesPage::Data, "icons/database.svg"},
                 {PreferencesPage::Mcp, "icons/bot.svg"}};
    auto* sidebar = window.findChild<QListWidget*>("preferences_pages");
    ASSERT_NE(sidebar, nullptr);
    for (const auto& [page, path] : pages) {
        window.select_page(page);
        QApplication::processEvents();
        kit::IconLabel* shown = nullptr;
        for (auto* icon : window.findChildren<kit::IconLabel*>("preferences_page_icon"))
            if (icon->isVisible()) shown = icon;
        ASSERT_NE(shown, nullptr) << path;
        EXPECT_EQ(shown->path(), path);
        EXPECT_EQ(shown->size(), QSize(22, 22));
        EXPECT_FALSE(sidebar->item(static_cast<int>(page))->icon().isNull()) << path;
    }
    EXPECT_FALSE(kit::icon("icons/palette.svg", Qt::black).isNull());
}

// The sidebar is as wide as its longest page title asks at the text size in use, opened at it or
// changed to it while open, and never narrower than at the default size.
TEST(PreferencesWindow, TheSidebarHoldsEveryPageTitleWholeAtLargeTextSizes) {
    appearance::install_application_look();
    const test::ThemeFontSize sizes;
    const auto expect_whole = [](PreferencesWindow& window, const std::string& when) {
        for (int round = 0; round < 4; ++round) ASSERT_TRUE(test::run_queued_events());
        QListWidget* list = window.page_list();
        EXPECT_GE(list->parentWidget()->width(), 220) << when;
        for (int row = 0; row < list->count(); ++row) {
            // As the list's delegate lays out the row: its icon, then its text.
            QStyleOptionViewItem option;
            option.initFrom(list->viewport());
            option.font = list->font();
            option.text = list->item(row)->text();
            option.icon = list->item(row)->icon();
            option.features =
                QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
            option.decorationSize =
                list->iconSize().isValid()
                    ? list->iconSize()
                    : QSize(list->style()->pixelMetric(QStyle::PM_SmallIconSize),
                            list->style()->pixelMetric(QStyle::PM_SmallIconSize));
            option.rect = list->visualItemRect(list->item(row));
            const QRect text =
                list->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, list);
            const QString title = list->item(row)->text();
            EXPECT_GE(text.width(), QFontMetrics(option.font).horizontalAdvance(title))
                << title.toStdString() << " at " << when;
        }
    };
    for (double size : {13.0, 18.0, 20.0}) {
        sizes.set(size);
        PreferencesWindow window;
        window.resize(980, 680);
        window.show();
        expect_whole(window, "opened at " + std::to_string(int(size)) + " px");
    }
    sizes.set(13);
    PreferencesWindow window;
    window.resize(980, 680);
    window.show();
    sizes.set(20);
    expect_whole(window, "changed to 20 px");
    sizes.set(13);
    expect_whole(window, "back to 13 px");
    EXPECT_EQ(window.page_list()->parentWidget()->width(), 220);
}

TEST(PreferencesWindow, EscapeAndTheCloseActionsCloseIt) {
    for (const char* how :
         {"escape", "preferences_window::ClosePreferences", "content_tabs::CloseTab"}) {
        QPointer<PreferencesWindow> slot;
        auto* window = open_preferences_window(slot);
        if (std::string_view(how) == "escape")
            QTest::keyClick(window, Qt::Key_Escape);
        else
            EXPECT_TRUE(actions::dispatch(how, window)) << how;
        EXPECT_TRUE(velmo::test::process_events_until([&] { return slot.isNull(); })) << how;
    }
}

// Each mode's name reads whole at every text size, the row built at it or changed to it.
TEST(ThemeModeRow, EachModeReadsWholeAtEveryTextSize) {
    appearance::install_application_look();
    const test::ThemeFontSize sizes;
    const auto expect_whole = [](ThemeModeRow& row, const std::string& when) {
        for (int round = 0; round < 4; ++round) ASSERT_TRUE(test::run_queued_events());
        for (int i = 0; i < row.strip()->count(); ++i)
            EXPECT_EQ(row.strip()->segment(i)->shown_label().toStdString(),
                      row.strip()->segment(i)->spec().label.toStdString())
                << when;
    };
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    auto* live = new ThemeModeRow(app_state::ThemePreference::System, {}, &host);
    column->addWidget(live);
    // As narrow as the settings window lets its rows be.
    host.resize(400, 80);
    host.show();
    for (const double size : {20.0, 24.0, 13.0}) {
        sizes.set(size);
        expect_whole(*live, "changed to " + std::to_string(int(size)) + " px");
        ThemeModeRow fresh(app_state::ThemePreference::System, {});
        fresh.resize(400, 80);
        fresh.show();
        expect_whole(fresh, "built at " + std::to_string(int(size)) + " px");
    }
    EXPECT_EQ(live->strip()->minimumWidth(), 240);
}

TEST(ThemeModeRow, ShowsTheCurrentModeAndReportsTheChoice) {
    std::vector<app_state::ThemePreference> chosen;
    ThemeModeRow row(app_state::ThemePreference::Dark,
                     [&](app_state::ThemePreference mode) { chosen.push_back(mode); });
    row.show();
    auto* strip = row.strip();
    EXPECT_EQ(strip->objectName(), "theme-appearance");
    ASSERT_EQ(strip->count(), 3);
    EXPECT_EQ(strip->segment(0)->spec().label, "System");
    // The buttons are known by their modes' words.
    EXPECT_EQ(strip->segment(0)->objectName(), "system");
    EXPECT_EQ(strip->segment(1)->objectName(), "light");
    EXPECT_EQ(strip->segment(2)->objectName(), "dark");
    EXPECT_TRUE(strip->segment(2)->spec().chosen);
    QTest::mouseClick(strip->segment(2), Qt::LeftButton);  // the chosen one: nothing
    EXPECT_TRUE(chosen.empty());
    QTest::mouseClick(strip->segment(0), Qt::LeftButton);
    EXPECT_EQ(chosen, std::vector<app_state::ThemePreference>{app_state::ThemePreference::System});
    row.set_current(app_state::ThemePreference::System);
    EXPECT_TRUE(row.strip()->segment(0)->spec().chosen);
    EXPECT_EQ(row.strip()->segment(0)->objectName(), "system");
}

}  // namespace
}  // namespace velmo::ui::preferences_window
