/*
 * Drives the welcome window through mouse, keys, menus and resizing, and checks what it shows,
 * what it stores and what it asks of the application. WelcomeViewTest puts recorders in place of
 * the application's services, so a click that would open a connection or a dialog leaves an entry
 * in a vector that the test reads. Changes to the store go through the real model and end later,
 * so tests wait for them with finish() or process_events_until() before they look. The drawing
 * tests compare whole pictures or record the painted parts, mostly setting a window changed while
 * open against one opened in the final state. The theme is shared by the whole process, so tests
 * that switch between light and dark note the mode first and put it back at the end.
 */
#include "ui/welcome/welcome_view.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QBackingStore>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QWheelEvent>
#include <QWidgetAction>
#include <functional>
#include <limits>

#include "lib/i18n.h"
#include "support/drawn_parts.h"
#include "support/menu_bar_entry.h"
#include "support/theme_fonts.h"
#include "ui/app_menu/app_menu.h"
#include "ui/app_menu/menu_bar.h"
#include "ui/appearance/application_look.h"
#include "ui/brand/engine_menu_rows.h"
#include "ui/brand/tag_color.h"
#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/kit/font_weight.h"
#include "ui/kit/icons.h"
#include "ui/kit/placeholder_width.h"
#include "ui/kit/sizes.h"
#include "ui/kit/spinner.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/title_bar/fixed_title_bar.h"
#include "ui/welcome/list/connection_list_view.h"
#include "ui/welcome/list/drag_preview.h"
#include "ui/welcome/list/overscroll.h"
#include "ui/welcome/sidebar/sidebar_items.h"
#include "welcome_fixture.h"

namespace velmo::testing {
namespace {

using velmo::test::DrawnParts;

using ui::welcome::WelcomeView;
using ui::welcome::connection_list::ListView;

// The colour an icon is drawn in, as "#rrggbb": its most covered pixel's, as the icon is one
// colour throughout. A partly covered pixel's colour is a step off, so it is rounded to that.
QString ink_of(const QImage& icon, const QColor& expected) {
    // Starts at alpha 0, and only a strictly higher alpha replaces it: the first of several
    // equally covered pixels wins, and a picture with nothing drawn in it reads as black.
    QColor ink = Qt::transparent;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            if (const QColor c = icon.pixelColor(x, y); c.alpha() > ink.alpha()) ink = c;
    // In a premultiplied image a channel of 200 at alpha 128 is kept as 100 and comes back as 199,
    // so a difference of up to 2 still counts as the expected colour.
    const auto near = [](int a, int b) { return std::abs(a - b) <= 2; };
    if (near(ink.red(), expected.red()) && near(ink.green(), expected.green()) &&
        near(ink.blue(), expected.blue()))
        ink = expected;
    return ink.name();
}

// Keeps the region of every paint event a widget gets: how a test waits for the widget's own
// repaint instead of rendering it afresh.
class PaintWatch : public QObject {
  public:
    explicit PaintWatch(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }
    // The filter sees the event before the widget does, and returning false passes it on, so the
    // widget still draws itself. Returning true would swallow the very repaint being watched.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
    // In the widget's own coordinates, and added up over all paint events until a test empties it.
    QRegion painted;

  private:
    QWidget* widget_;
};

class WelcomeViewTest : public WelcomeTest {
  protected:
    // Loads the list to its end before the view is built, so the view opens on its final page.
    // Fields that steer the services here, such as real_name_prompt, must be set before the call,
    // while answer_yes, chosen_file and typed_text are read when a service runs and may change
    // later.
    WelcomeView& open_view() {
        auto& list = open_list();
        ui::welcome::WelcomeServices services;
        // The recorders capture the fixture. The view is a child of window_, which TearDown drops
        // while the vectors they write to still exist.
        services.connect = [this](const std::string& id, QWidget*) { connected.push_back(id); };
        services.is_connecting = [this](const std::string& id) { return connecting.contains(id); };
        services.cancel_connecting = [this](const std::string& id) { cancelled.push_back(id); };
        services.open_connection_window =
            [this](std::optional<storage::StoredConnectionConfig> record) {
                edited.push_back(record ? record->id : std::string("new"));
            };
        // Answers within the call, so there is no dialog to find and close. The texts are noted
        // before the answer is looked at, and a declined question can be read as well.
        services.confirm = [this](QWidget*, const QString& title, const QString& message,
                                  const QString& confirm_label, std::function<void()> confirmed) {
            titles.push_back(title);
            questions.push_back(message);
            confirm_labels.push_back(confirm_label);
            if (answer_yes) confirmed();
        };
        services.choose_file = [this](QWidget*, bool, const QString&) { return chosen_file; };
        services.open_transfer_picker = [this](QWidget*, int mode) { transfers.push_back(mode); };
        if (real_name_prompt) {
            services.ask_name = ui::welcome::default_welcome_services().ask_name;
        } else {
            // Stands in for the prompt by giving the typed text back at once. With typed_text
            // unset `named` is not called, as when the prompt is dismissed.
            services.ask_name = [this](QWidget*, const QString&, const QString&,
                                       std::function<void(const std::string&)> named) {
                if (typed_text) named(typed_text->toStdString());
            };
        }
        // window_ owns the view; the fixture keeps a plain pointer to it.
        view = new WelcomeView(&list, std::move(services), window_.get());
        window_->resize(780, 540);
        view->resize(780, 540);
        window_->show();
        // A child added to a window that is already visible stays hidden until it is shown itself,
        // which matters when a test opens a second view in the same window_.
        view->show();
        QApplication::processEvents();
        return *view;
    }
    // A window of its own over `list`, drawn once shown and after `change`.
    static QImage drawn_view(ui::welcome::connection_list::ConnectionList& list,
                             const std::function<void()>& change) {
        auto window = std::make_unique<QWidget>();
        window->resize(780, 540);
        auto* welcome = new WelcomeView(&list, ui::welcome::WelcomeServices{}, window.get());
        welcome->resize(780, 540);
        window->show();
        // The clear button is switched on only after the first paint. Waiting for it keeps two
        // pictures from differing merely because one was taken earlier.
        EXPECT_TRUE(test::process_events_until(
            [&] { return welcome->search_input()->isClearButtonEnabled(); }));
        change();
        // Restyling and layout set off by `change` may still be queued; the picture is taken after
        // they have run.
        EXPECT_TRUE(test::run_queued_events());
        return welcome->grab().toImage();
    }
    ui::welcome::list::ConnectionListView& list_view() { return *view->list_view(); }
    // Headers have no connection id and are left out, so a place in this vector is not a row
    // number: with rows a, b, header G, c, the connection c is third here but sits in row 3,
    // counted from 0.
    std::vector<std::string> shown_ids() {
        std::vector<std::string> ids;
        for (const auto& row : list_view().state().shown_rows())
            if (const auto* id = ui::welcome::connection_list::connection_id(row))
                ids.push_back(*id);
        return ids;
    }
    // Takes a row number that counts group headers too, unlike a place in shown_ids().
    QPoint card_center(std::size_t shown_index) {
        return list_view().row_rect(shown_index).center();
    }
    // The text a menu draws: "&&" is one "&", a lone "&" marks a mnemonic and is not drawn.
    static QString shown(const QAction* action) {
        QString text = action->text();
        // Doubled ampersands are parked as \x01 while the single ones are removed, then put back
        // as one: "R&&D" becomes "R&D", and "&File" becomes "File". Removing first would lose
        // both.
        text.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&'));
        return text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    }
    // Compares the text as drawn, at the top level and one submenu down; deeper menus are not
    // searched. An entry of this menu wins over one inside its own submenu, and nullptr means
    // there is no such entry.
    QAction* menu_entry(QMenu& menu, const QString& text) {
        for (auto* action : menu.actions()) {
            if (shown(action) == text) return action;
            if (action->menu())
                for (auto* sub : action->menu()->actions())
                    if (shown(sub) == text) return sub;
        }
        return nullptr;
    }

    WelcomeView* view = nullptr;
    std::vector<std::string> connected, cancelled, edited;
    // Read through is_connecting whenever the view asks. The view cannot see a change to this set,
    // so a test calls connecting_changed() after editing it.
    std::set<std::string> connecting;
    std::vector<QString> titles;
    std::vector<int> transfers;  // 0 backup, 1 restore
    std::vector<QString> questions;
    std::vector<QString> confirm_labels;
    bool answer_yes = true;
    // Unset, the file dialog gives back no file.
    std::optional<QString> chosen_file;
    std::optional<QString> typed_text;
    bool real_name_prompt = false;
};

TEST_F(WelcomeViewTest, TheTitleRowHoldsTheApplicationMenuAndFollowsEachInstallation) {
    ui::app_menu::install({});
    auto& welcome = open_view();
    auto* bar = welcome.findChild<ui::app_menu::AppMenuBar*>("app-menu-bar");
    ASSERT_TRUE(bar);
    // The menu sits in the drawn title bar, on the sidebar's colour, with the close button only.
    auto* title = welcome.findChild<ui::title_bar::FixedTitleBarView*>("welcome-title-bar");
    ASSERT_TRUE(title);
    EXPECT_TRUE(title->drag_area()->isAncestorOf(bar));
    EXPECT_EQ(title->minimize_button(), nullptr);
    EXPECT_EQ(title->maximize_button(), nullptr);
    EXPECT_NE(title->close_button(), nullptr);
    EXPECT_TRUE(title->row()->styleSheet().contains(ui::kit::theme_css("sidebar.background")))
        << title->row()->styleSheet().toStdString();
    QStringList titles;
    for (auto* menu : bar->actions()) titles << shown(menu);
    EXPECT_EQ(titles,
              (QStringList{"File", "Edit", "View", "Navigate", "Data", "Query", "Window", "Help"}));
    // Looks the entry up afresh at each call, so no action pointer is kept across an install()
    // that may change the menus.
    auto last_help_entry = [&] {
        test::reach_menu_bar(bar);
        return shown(bar->actions().back()->menu()->actions().back());
    };
    EXPECT_EQ(last_help_entry(), "Show Logs");

    ui::app_menu::MenuHooks running;
    running.update_check_running = [] { return true; };
    ui::app_menu::install(running);
    EXPECT_EQ(last_help_entry(), "Check for Updates…");
    // The hooks are installed for the whole process; empty ones are put back for the tests that
    // follow.
    ui::app_menu::install({});
}

// The Starred item carries the filled star of the program's own assets, drawn in its colour.
// The File menu's Back Up and Restore open the windows the sidebar's items open; the entries only
// a connection's workspace takes are greyed here.
TEST_F(WelcomeViewTest, TheFileMenuBacksUpAndRestoresAsTheSidebarDoes) {
    ui::app_menu::install({});
    auto& welcome = open_view();
    welcome.findChild<QLineEdit*>("welcome-search")->setFocus(Qt::OtherFocusReason);
    for (const char* action : {"content_tabs::ShowErDiagram", "content_tabs::ShowProcessList",
                               "content_tabs::ShowUsers"})
        EXPECT_EQ(test::menu_bar_enables(&welcome, action), false) << action;
    const std::pair<const char*, int> transfer_entries[] = {{"workspace::BackupDatabase", 0},
                                                            {"workspace::RestoreDatabase", 1}};
    for (const auto& [action, mode] : transfer_entries) {
        SCOPED_TRACE(action);
        EXPECT_EQ(test::menu_bar_enables(&welcome, action), true);
        test::menu_bar_entry(&welcome, action)->trigger();
        // Comparing the whole vector also proves that one trigger opens one window and no more. It
        // is emptied afterwards so that the next entry is judged on its own call.
        EXPECT_EQ(transfers, std::vector<int>{mode});
        transfers.clear();
    }
    for (const auto& [name, mode] :
         {std::pair{"welcome-backup", 0}, std::pair{"welcome-restore", 1}}) {
        QTest::mouseClick(welcome.findChild<QPushButton*>(name), Qt::LeftButton);
        EXPECT_EQ(transfers, std::vector<int>{mode}) << name;
        transfers.clear();
    }
}

TEST_F(WelcomeViewTest, TheStarredItemShowsTheFilledStar) {
    auto& welcome = open_view();
    auto* item = welcome.findChild<ui::welcome::sidebar::NavItem*>("welcome-view-starred");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->icon_path(), "brand/star-filled.svg");
    const QImage drawn = item->icon().toImage();
    ASSERT_FALSE(drawn.isNull());
    // A filled star covers its own middle; an outlined one would be clear there.
    EXPECT_GT(drawn.pixelColor(drawn.width() / 2, drawn.height() / 2).alpha(), 0);
    // Painted where the icon sits, not only held.
    const QImage shown = item->grab().toImage();
    // icon_rect() is in logical pixels and the picture in device pixels: at a ratio of 2 a centre
    // of (16, 16) is found at (32, 32).
    const QPoint middle = item->icon_rect().center() * shown.devicePixelRatio();
    EXPECT_NE(shown.pixelColor(middle), shown.pixelColor(QPoint(1, 1)));
}

TEST_F(WelcomeViewTest, AFreshFolderShowsTheEmptyListWithItsTwoButtons) {
    auto& welcome = open_view();
    EXPECT_EQ(welcome.page(), WelcomeView::Page::Empty);
    EXPECT_EQ(welcome.empty_text(), "No connections yet");
    auto* sample_button = welcome.findChild<QPushButton*>("welcome-empty-sample");
    auto* new_button = welcome.findChild<QPushButton*>("welcome-empty-new");
    ASSERT_TRUE(sample_button && new_button);
    EXPECT_TRUE(sample_button->isVisible());
    QTest::mouseClick(new_button, Qt::LeftButton);
    EXPECT_EQ(edited, (std::vector<std::string>{"new"}));
    EXPECT_EQ(welcome.search_input()->placeholderText(), "Find connections…");
    EXPECT_TRUE(test::process_events_until([&] {
        return welcome.search_input()->isClearButtonEnabled();
    })) << "the search gets its clear button once the window is painted";

    welcome.set_view(ListView::Starred);
    EXPECT_EQ(welcome.empty_text(),
              "No starred connections yet. Click ☆ on a connection to star it.");
    welcome.set_view(ListView::Recent);
    EXPECT_EQ(welcome.empty_text(), "No connections opened yet");
    // The blanks stay in the field, so after the next step the text is "   x". That is the first
    // one to count as a search, and the message turns from the view's own to the one for no
    // matches.
    QTest::keyClicks(welcome.search_input(), "   ");
    EXPECT_EQ(welcome.empty_text(), "No connections opened yet") << "blanks are no search";
    QTest::keyClicks(welcome.search_input(), "x");
    EXPECT_EQ(welcome.empty_text(), "No matching connections");
}

TEST_F(WelcomeViewTest, TheSampleButtonIsBusyAtOnceAndTheSampleOpens) {
    auto& welcome = open_view();
    auto* sample_button = welcome.findChild<ui::kit::Button*>("welcome-empty-sample");
    ASSERT_TRUE(sample_button);
    QTest::mouseClick(sample_button, Qt::LeftButton);
    // Checked straight after the click, with no events handled in between: the busy state must not
    // wait for the work to begin.
    EXPECT_TRUE(welcome.sample_in_progress());
    // Busy, not unavailable: it stays enabled, shows the loader and swallows a second click.
    EXPECT_TRUE(sample_button->loading());
    EXPECT_TRUE(sample_button->isEnabled());
    // Attached after the first click, so it counts the second one alone.
    QSignalSpy clicks(sample_button, &QPushButton::clicked);
    QTest::mouseClick(sample_button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_TRUE(test::process_events_until([&] { return !connected.empty(); }, 20000));
    EXPECT_EQ(connected, (std::vector<std::string>{"velmo-sample"}));
    EXPECT_FALSE(welcome.sample_in_progress());
    EXPECT_EQ(welcome.page(), WelcomeView::Page::List);
    EXPECT_EQ(shown_ids(), (std::vector<std::string>{"velmo-sample"}));
    // The sample is written below the same folder as the store, so it goes with the scratch folder
    // at the end of the test.
    EXPECT_TRUE(std::filesystem::exists(folder_ / "samples" / "velmo-sample.sqlite"));
}

// The application builds its window while the list still loads: the page that the load calls for
// comes up then, and works as in a window built after the load.
TEST_F(WelcomeViewTest, AViewMadeWhileTheListLoadsShowsAndWorksTheListOnceLoaded) {
    struct Case {
        std::vector<storage::StoredConnectionConfig> stored;
        WelcomeView::Page page;
    };
    const Case cases[] = {
        {{}, WelcomeView::Page::Empty},
        {{connection("a", "Orders"), connection("b", "Billing", "G")}, WelcomeView::Page::List},
    };
    for (const auto& c : cases) {
        store(c.stored);
        connected.clear();
        edited.clear();
        // Built by hand, because open_list() and open_view() wait until the load has ended, and by
        // then the loading page would be gone.
        records_ = std::make_unique<ui::app_state::ConnectionList>(
            std::vector<storage::StoredConnectionConfig>{}, nullptr);
        list_ = std::make_unique<ui::welcome::connection_list::ConnectionList>(*records_, manager_);
        ui::welcome::WelcomeServices services;
        services.connect = [this](const std::string& id, QWidget*) { connected.push_back(id); };
        services.open_connection_window = [this](std::optional<storage::StoredConnectionConfig>) {
            edited.push_back("new");
        };
        // Owned by the round although window_ is its parent: it is deleted at the end of the
        // round, before the next one replaces the list it points to, and its destruction takes it
        // off window_.
        auto welcome =
            std::make_unique<WelcomeView>(list_.get(), std::move(services), window_.get());
        welcome->resize(780, 540);
        window_->show();
        welcome->show();
        // Must come before events are next processed, as the end of the load shows only after
        // that.
        EXPECT_EQ(welcome->page(), WelcomeView::Page::Loading);
        // The loading page is the kit's turning spinner.
        auto* loading = welcome->findChild<QWidget*>("welcome-loading");
        ASSERT_TRUE(loading);
        EXPECT_TRUE(loading->isVisible());
        EXPECT_TRUE(loading->findChild<ui::kit::Spinner*>());
        EXPECT_TRUE(test::process_events_until([&] { return !list_->loading(); }));
        QApplication::processEvents();
        ASSERT_EQ(welcome->page(), c.page) << c.stored.size();
        if (c.page == WelcomeView::Page::Empty) {
            EXPECT_EQ(welcome->empty_text(), "No connections yet");
            auto* new_button = welcome->findChild<QPushButton*>("welcome-empty-new");
            auto* sample_button = welcome->findChild<QPushButton*>("welcome-empty-sample");
            ASSERT_TRUE(new_button && sample_button);
            EXPECT_TRUE(sample_button->isVisible());
            EXPECT_TRUE(sample_button->isEnabled());
            EXPECT_EQ(sample_button->text(), "Open Sample Database");
            QTest::mouseClick(new_button, Qt::LeftButton);
            EXPECT_EQ(edited, (std::vector<std::string>{"new"}));
            continue;
        }
        auto& shown = *welcome->list_view();
        EXPECT_TRUE(shown.isVisible());
        EXPECT_EQ(shown.state().shown_rows().size(), 3u) << "a, the group header, b";
        // Counts connections and not rows. The rows are a, the header of G, b, so the second
        // connection is b, in row 2, while the second row is the header.
        welcome->open_nth_connection(2);
        EXPECT_EQ(connected, (std::vector<std::string>{"b"}));
        // Return in the search field opens the selected row.
        QTest::mouseClick(shown.viewport(), Qt::LeftButton, {}, shown.row_rect(0).center());
        EXPECT_EQ(welcome->shown_rows().state().selected_id(), std::optional<std::string>("a"));
        QTest::keyClick(welcome->search_input(), Qt::Key_Return);
        // The count goes on from the step before: b is already in `connected`, and a makes two.
        EXPECT_TRUE(test::process_events_until([&] { return connected.size() == 2; }));
        EXPECT_EQ(connected.back(), "a");
        // The buttons are drawn on the card and are no widgets, so there is none to find by name.
        // Their places are worked out from the row's rectangle and the card's state, and the click
        // goes to the viewport.
        auto buttons = ui::welcome::list::card_buttons(
            ui::welcome::list::card_rect(shown.row_rect(0)), shown.card_input(0));
        ASSERT_FALSE(buttons.empty());
        QTest::mouseClick(shown.viewport(), Qt::LeftButton, {}, buttons.back().rect.center());
        EXPECT_TRUE(test::process_events_until([&] { return connected.size() == 3; }));
        EXPECT_EQ(connected.back(), "a");
    }
}

// Under the program's own style sheet the empty page's first line is 1 rem in the medium weight
// and its hint 0.875 rem from the first show on, and stays so after a theme switch and after the
// interface text size changes.
TEST_F(WelcomeViewTest, TheEmptyPageTextsHaveTheirSizesFromTheFirstShowOn) {
    ui::appearance::install_application_look();
    auto& theme = ui::kit::Theme::global();
    const bool was_dark = theme.is_dark();
    const double size_was = theme.font_size();
    auto& welcome = open_view();
    auto* title = welcome.findChild<QLabel*>("welcome-empty-title");
    auto* hint = welcome.findChild<QLabel*>("welcome-empty-hint");
    ASSERT_TRUE(title && hint);
    const auto expect_sizes = [&](const std::string& when) {
        // The family in use may have no medium face, and with_drawn_weight may then give another
        // weight. The title is held to what that function answers at this moment, not to
        // QFont::Medium itself.
        const QFont medium =
            ui::kit::with_drawn_weight(ui::kit::rem_font(QApplication::font(), 1), QFont::Medium);
        // QFontInfo tells what the font was resolved to, while font() tells what was asked for; a
        // size lost to the style sheet shows here.
        EXPECT_EQ(QFontInfo(title->font()).pixelSize(), ui::kit::rem_px(1)) << when;
        EXPECT_EQ(title->font().weight(), medium.weight()) << when;
        EXPECT_EQ(QFontInfo(title->font()).weight(), QFontInfo(medium).weight()) << when;
        EXPECT_EQ(QFontInfo(hint->font()).pixelSize(), ui::kit::rem_px(0.875)) << when;
        EXPECT_EQ(QFontInfo(hint->font()).weight(), QFont::Normal) << when;
    };
    // The steps build on one another: the search text is still there during the theme switch, so
    // the page is restyled while it shows the no-match text, and is cleared only after it.
    const std::pair<std::string, std::function<void()>> steps[] = {
        {"the first show", [] {}},
        {"a search that matches nothing", [&] { QTest::keyClicks(welcome.search_input(), "zzz"); }},
        {"a theme switch", [&] { theme.set_dark(!was_dark); }},
        {"the search cleared", [&] { welcome.search_input()->clear(); }},
        {"a larger interface text",
         [&] { theme.set_fonts(theme.mono_font_family(), 18, theme.mono_font_size()); }},
    };
    for (const auto& [when, step] : steps) {
        step();
        ASSERT_TRUE(test::run_queued_events());
        expect_sizes(when);
    }
    // Guards the last step: had the size been 18 already, nothing would have changed and the
    // checks would prove little. From 13, the old hint would be qRound(11.375) = 11 pixels,
    // against about 16 at 18.
    EXPECT_NE(ui::kit::rem_px(0.875), qRound(0.875 * size_was)) << "the rem followed the size";
    theme.set_fonts(theme.mono_font_family(), size_was, theme.mono_font_size());
    theme.set_dark(was_dark);
}

// The sidebar (12.5 rem wide), its captions (0.625 rem, demibold), its items' icons (0.875 rem)
// and their captions and counts (0.75 rem) take each new interface text size from the first show
// on, also through the restyle a theme switch brings. The chosen item's caption is medium and its
// caption and icon take the text colour; the others and every count stay muted.
TEST_F(WelcomeViewTest, TheSidebarCaptionsFollowTheInterfaceTextSize) {
    ui::appearance::install_application_look();
    auto& theme = ui::kit::Theme::global();
    const bool was_dark = theme.is_dark();
    const test::ThemeFontSize sizes;
    auto& welcome = open_view();
    std::vector<QLabel*> captions;
    // The two captions are picked out by their translated text and kept through all the steps, so
    // this also needs the labels to be restyled in place and not made anew.
    for (auto* label : welcome.findChildren<QLabel*>())
        if (label->text() == ui::kit::tr("connection.welcome.workspace") ||
            label->text() == ui::kit::tr("connection.welcome.tools"))
            captions.push_back(label);
    ASSERT_EQ(captions.size(), 2U);
    const std::pair<std::string, std::function<void()>> steps[] = {
        {"the first show", [] {}},
        {"18 px text", [&] { sizes.set(18); }},
        {"a theme switch", [&] { theme.set_dark(!was_dark); }},
        {"20 px text", [&] { sizes.set(20); }},
        {"another view chosen", [&] { welcome.set_view(ListView::Starred); }},
    };
    for (const auto& [when, step] : steps) {
        step();
        ASSERT_TRUE(test::run_queued_events());
        EXPECT_EQ(welcome.findChild<QWidget*>("welcome-sidebar")->maximumWidth(),
                  ui::kit::rem_px(12.5))
            << when;
        const auto items = welcome.findChildren<ui::welcome::sidebar::NavItem*>();
        ASSERT_EQ(items.size(), 7) << when;
        const QFont text = ui::kit::rem_font(QApplication::font(), 0.75);
        const int medium = ui::kit::with_drawn_weight(text, QFont::Medium).weight();
        const int normal = ui::kit::with_drawn_weight(text, QFont::Normal).weight();
        const QColor foreground = theme.color("foreground");
        const QColor muted = theme.color("muted.foreground");
        // Were the two colours the same, the ink checks below could not tell a chosen item from
        // the others.
        ASSERT_NE(foreground, muted);
        int chosen = 0;
        for (auto* item : items) {
            const std::string name = item->objectName().toStdString() + " at " + when;
            EXPECT_EQ(item->icon_rect().width(), ui::kit::rem_px(0.875)) << name;
            // The size is taken free of the screen's pixel ratio, so the check holds on a
            // high-density screen too.
            EXPECT_EQ(item->icon().deviceIndependentSize().toSize(),
                      QSize(ui::kit::rem_px(0.875), ui::kit::rem_px(0.875)))
                << name;
            chosen += item->selected();
            // Rendering into DrawnParts gives the texts and pictures as they were painted, with
            // font and colour. A weight or colour that is set on the item but not used in its
            // painting would not pass.
            DrawnParts drawn(item->size());
            item->render(&drawn);
            const auto* caption = drawn.text(item->label_text());
            ASSERT_TRUE(caption) << name;
            EXPECT_EQ(caption->font.pixelSize(), ui::kit::rem_px(0.75)) << name;
            EXPECT_EQ(caption->font.weight(), item->selected() ? medium : normal) << name;
            const QColor ink = item->selected() ? foreground : muted;
            EXPECT_EQ(caption->color, ink) << name;
            const auto* icon = drawn.picture_in(item->icon_rect());
            ASSERT_TRUE(icon) << name;
            EXPECT_EQ(ink_of(icon->image, ink), ink.name()) << name;
            // Some items carry no count, and there is nothing more to look at on those.
            if (item->count_text().isEmpty()) continue;
            const auto* count = drawn.text(item->count_text());
            ASSERT_TRUE(count) << name;
            EXPECT_EQ(count->font.pixelSize(), ui::kit::rem_px(0.75)) << name;
            EXPECT_EQ(count->font.weight(), normal) << name;
            EXPECT_EQ(count->color, muted) << name;
        }
        // One item is chosen after each step, also after the last one, which moves the choice to
        // Starred.
        EXPECT_EQ(chosen, 1) << when;
        for (QLabel* caption : captions) {
            EXPECT_EQ(QFontInfo(caption->font()).pixelSize(), ui::kit::rem_px(0.625))
                << when << " " << caption->text().toStdString();
            EXPECT_EQ(caption->font().weight(), QFont::DemiBold) << when;
        }
    }
    theme.set_dark(was_dark);
    ASSERT_TRUE(test::run_queued_events());
}

// A theme change while the window is open draws it as a window opened in that theme.
TEST_F(WelcomeViewTest, AThemeChangeRedrawsTheWindowAsIfOpenedInThatTheme) {
    auto& theme = ui::kit::Theme::global();
    const bool was_dark = theme.is_dark();
    auto& list = open_list();
    // Opens a window in one theme and, if asked, switches it while open. For dark = false the loop
    // below takes a light window, makes sure that a dark one differs, then opens a dark one,
    // switches it to light and expects the first picture again.
    auto drawn = [&](bool dark_at_start, std::optional<bool> switch_to) {
        theme.set_dark(dark_at_start);
        return drawn_view(list, [&] {
            if (switch_to) theme.set_dark(*switch_to);
        });
    };
    for (const bool dark : {false, true}) {
        const QImage opened = drawn(dark, std::nullopt);
        // Without this, equal pictures would also come from a window that ignores the theme.
        EXPECT_NE(opened, drawn(!dark, std::nullopt)) << "the two themes differ";
        EXPECT_EQ(drawn(!dark, dark), opened) << "switched to dark: " << dark;
    }
    theme.set_dark(was_dark);
}

// A text-size change while the window is open lays out and draws every part of it, the main
// area's margins and spacing too, as a window opened at that size, both ways.
TEST_F(WelcomeViewTest, ATextSizeChangeRedrawsTheWindowAsIfOpenedAtThatSize) {
    ui::appearance::install_application_look();
    store({connection("a", "Alpha", "Team"), connection("b", "Beta")});
    auto& list = open_list();
    const test::ThemeFontSize sizes;
    auto drawn = [&](double size_at_start, std::optional<double> change_to) {
        sizes.set(size_at_start);
        return drawn_view(list, [&] {
            if (change_to) sizes.set(*change_to);
        });
    };
    // Both ways, since growing and shrinking can fail apart: a margin may widen with the text and
    // not come back. For 13 to 20, the picture opened at 20 is the one to match.
    for (const auto& [from, to] : {std::pair{13.0, 20.0}, std::pair{20.0, 13.0}}) {
        const QImage opened = drawn(to, std::nullopt);
        EXPECT_NE(opened, drawn(from, std::nullopt)) << "the two sizes differ";
        const QImage changed = drawn(from, to);
        // The loop reads the same positions in both pictures, so they must be of one size before
        // it starts.
        ASSERT_EQ(changed.size(), opened.size());
        // Counted rather than stopped at the first difference, so a failure tells a stray pixel
        // from a shifted layout.
        int differ = 0;
        for (int y = 0; y < opened.height(); ++y)
            for (int x = 0; x < opened.width(); ++x)
                differ += changed.pixel(x, y) != opened.pixel(x, y);
        EXPECT_EQ(differ, 0) << "pixels differ, " << from << " px changed to " << to << " px";
    }
}

// Sidebar items: the selected one and the one under the mouse take the hover colour, the others
// none, and choosing another view moves the selected look.
TEST_F(WelcomeViewTest, TheSelectedAndTheHoveredSidebarItemsTakeTheHoverColour) {
    auto& welcome = open_view();
    const auto& theme = ui::kit::Theme::global();
    const QColor hover = theme.color("secondary.hover.background");
    const QColor sidebar = theme.color("sidebar.background");
    // With equal colours the checks below would pass on an item that never changes.
    ASSERT_NE(hover, sidebar);
    // A point of the item's background beside its text, away from the rounded corners.
    auto background = [&](QWidget* item) {
        // The picture is of the whole view, so the item's point is mapped into it. That shows the
        // item over what lies behind it, which an item without a fill of its own needs.
        const QPoint at = item->mapTo(&welcome, QPoint(item->width() / 2, item->height() / 2));
        return QColor(welcome.grab().toImage().pixel(at));
    };
    auto* all = welcome.nav_item(ListView::All);
    auto* starred = welcome.nav_item(ListView::Starred);
    EXPECT_EQ(background(all), hover);
    EXPECT_EQ(background(starred), sidebar);
    QTest::mouseMove(starred, starred->rect().center());
    QApplication::processEvents();
    EXPECT_EQ(background(starred), hover) << "under the mouse";
    QTest::mousePress(starred, Qt::LeftButton, {}, starred->rect().center());
    EXPECT_EQ(background(starred), hover) << "pressed";
    // The press has changed only the look; the view changes with the completed click.
    QTest::mouseRelease(starred, Qt::LeftButton, {}, starred->rect().center());
    EXPECT_EQ(welcome.view(), ListView::Starred) << "a click chooses the view";
    welcome.set_view(ListView::All);
    // The mouse is taken off Starred before it is chosen again. Otherwise its colour could come
    // from hovering, and the check would say nothing about the selected look.
    QTest::mouseMove(welcome.search_input(), welcome.search_input()->rect().center());
    QApplication::processEvents();
    welcome.set_view(ListView::Starred);
    QApplication::processEvents();
    EXPECT_EQ(background(starred), hover);
    EXPECT_EQ(background(all), sidebar);
}

// The items draw their caption and count themselves: the keys still reach them, assistive tools
// still read their captions and counts, and a new count or caption shows at once.
TEST_F(WelcomeViewTest, SidebarItemsAnswerKeysAndShowTheirCaptionAndCount) {
    auto& welcome = open_view();
    window_->activateWindow();
    // Key focus needs an active window, and activation comes from the window system some time
    // after it is asked for.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    const struct {
        ListView view;
        const char* caption;
    } views[] = {
        {ListView::Starred, "connection.welcome.starred"},
        {ListView::Recent, "connection.welcome.recent"},
        {ListView::All, "connection.welcome.all_connections"},
    };
    // All comes last among the views, so each key press has to change something: the window opens
    // on All, goes to Starred, Recent and All, and the next key starts from All again.
    for (const int key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        for (const auto& c : views) {
            auto* item = welcome.nav_item(c.view);
            EXPECT_EQ(item->accessibleName(), ui::kit::tr(c.caption)) << c.caption;
            item->setFocus(Qt::TabFocusReason);
            QTest::keyClick(item, Qt::Key(key));
            EXPECT_EQ(welcome.view(), c.view) << c.caption << " key " << key;
        }
    }
    auto* all = welcome.nav_item(ListView::All);
    all->setFocus(Qt::TabFocusReason);
    QTest::keyClick(all, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), welcome.nav_item(ListView::Starred)) << "Tab";

    auto* starred = welcome.nav_item(ListView::Starred);
    const auto read_aloud = [&](QAccessible::Text part) {
        auto* accessible = QAccessible::queryAccessibleInterface(starred);
        // Without an accessible object the answer is a text that matches no caption or count, so
        // the check fails readably instead of following a null pointer.
        return accessible ? accessible->text(part) : QStringLiteral("(none)");
    };
    // The window as last drawn, read from its backing store: a change the item does not repaint
    // leaves the old drawing there, where a fresh render would not show it.
    const auto on_screen = [&](const QRect& part) {
        QPaintDevice* device = window_->backingStore()->paintDevice();
        // The cast below holds only for a backing store that is kept as a QImage.
        EXPECT_EQ(device->devType(), QInternal::Image);
        const auto* screen = static_cast<const QImage*>(device);
        const qreal ratio = screen->devicePixelRatio();
        // The part is given in the item's logical pixels; the backing store is in device pixels of
        // the whole window, so both the corner and the size are multiplied by the ratio.
        const QRect at(starred->mapTo(window_.get(), part.topLeft()) * ratio, part.size() * ratio);
        return screen->copy(at).convertToFormat(QImage::Format_RGB32);
    };
    // The same part drawn afresh by the window, in the same format as on_screen() gives, so that
    // the two can be compared pixel by pixel.
    const auto rendered = [&](const QRect& part) {
        const QRect at(starred->mapTo(window_.get(), part.topLeft()), part.size());
        return window_->grab(at).toImage().convertToFormat(QImage::Format_RGB32);
    };
    // A fresh render may land a gradient's step one shade off the window's own drawing; a missed
    // repaint differs by far more.
    const auto alike = [](const QImage& a, const QImage& b) {
        if (a.size() != b.size()) return false;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                if (std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2 ||
                    std::abs(qBlue(p) - qBlue(q)) > 2)
                    return false;
            }
        return true;
    };
    // Takes the top left pixel as the background: an area of one single colour has no ink.
    const auto has_ink = [](const QImage& image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != image.pixel(0, 0)) return true;
        return false;
    };
    EXPECT_TRUE(has_ink(on_screen(starred->count_rect()))) << "the count is drawn";
    EXPECT_TRUE(has_ink(on_screen(starred->label_rect()))) << "the caption is drawn";
    EXPECT_EQ(read_aloud(QAccessible::Description), "0");

    PaintWatch watch(starred);
    const struct {
        const char* what;
        std::function<void()> change;
        // A function and not a rectangle, because the count's and the caption's places move with
        // the content: it is asked again after the change, and then gives the new place.
        std::function<QRect()> part;
        QString name;
        QString count;
    } changes[] = {
        {"a new count", [&] { starred->set_count(7); }, [&] { return starred->count_rect(); },
         ui::kit::tr("connection.welcome.starred"), "7"},
        {"a wider count", [&] { starred->set_count(12345); },
         [&] { return starred->count_rect().united(starred->label_rect()); },
         ui::kit::tr("connection.welcome.starred"), "12345"},
        {"a new caption", [&] { starred->set_label(QStringLiteral("Favourites")); },
         [&] { return starred->label_rect(); }, "Favourites", "12345"},
        {"no count", [&] { starred->set_count(std::nullopt); }, [&] { return starred->rect(); },
         "Favourites", ""},
    };
    for (const auto& c : changes) {
        // Lets repaints left over from the round before finish, so what is gathered in `painted`
        // after this comes from the change under test.
        ASSERT_TRUE(test::run_queued_events()) << c.what;
        const QImage before = on_screen(c.part());
        watch.painted = {};
        c.change();
        // Given a rectangle, QRegion::contains() is true for any overlap, so this waits for a
        // repaint that touches the part. Whether all of it was redrawn is left to the two picture
        // checks that follow.
        EXPECT_TRUE(test::process_events_until([&] { return watch.painted.contains(c.part()); }))
            << c.what << " is repainted";
        EXPECT_NE(on_screen(c.part()), before) << c.what;
        EXPECT_TRUE(alike(on_screen(c.part()), rendered(c.part())))
            << c.what << " is shown as drawn";
        EXPECT_EQ(read_aloud(QAccessible::Name), c.name) << c.what;
        EXPECT_EQ(read_aloud(QAccessible::Description), c.count) << c.what;
    }
}

// A count too long for its item is cut off where the caption starts: it is never drawn over the
// icon or past the item's edge, in either direction.
TEST_F(WelcomeViewTest, ASidebarCountTooLongForItsItemIsCutOffBesideTheIcon) {
    ui::welcome::sidebar::NavItem item(QStringLiteral("probe"), QStringLiteral("All Connections"),
                                       QStringLiteral("icons/database.svg"));
    // The item is never shown, so its style has to be applied by hand before its sizes are read.
    item.ensurePolished();
    // The last one has 20 digits where size_t is 64 bits wide, far more than the narrowest item
    // can hold.
    const std::size_t counts[] = {7, 123456789, std::numeric_limits<std::size_t>::max()};
    for (const auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        for (const int width : {60, 120, 175}) {
            item.setLayoutDirection(direction);
            item.resize(width, item.minimumHeight());
            // The count is taken away first, so that `bare` shows the icon's side of the item
            // without one. Otherwise the picture would still hold the last count of the round
            // before.
            item.set_count(std::nullopt);
            // The edge of the item through its icon.
            const QRect icon = item.icon_rect();
            // right() is the last pixel inside the rectangle: an icon 14 wide at 12 ends at 25,
            // and the edge is 26 wide. Right to left, the icon sits at the other end, and the edge
            // runs from its left side to the item's.
            const QRect edge = direction == Qt::LeftToRight
                                   ? QRect(0, 0, icon.right() + 1, item.height())
                                   : QRect(icon.left(), 0, width - icon.left(), item.height());
            const QImage bare = item.grab(edge).toImage();
            for (const std::size_t count : counts) {
                item.set_count(count);
                const std::string name =
                    std::to_string(count) + " in " + std::to_string(width) + " px, " +
                    (direction == Qt::LeftToRight ? "left to right" : "right to left");
                EXPECT_TRUE(item.rect().contains(item.count_rect())) << name;
                EXPECT_FALSE(item.count_rect().intersects(edge)) << name;
                EXPECT_EQ(item.grab(edge).toImage(), bare) << name;
            }
        }
    }
}

// The chosen item's caption is medium and every other caption and count normal, drawn so in a
// family with a face that tells the two apart.
TEST_F(WelcomeViewTest, OnlyTheChosenSidebarItemsCaptionIsMedium) {
    std::optional<QFont> found;
    for (const QString& family : QFontDatabase::families()) {
        const QFont font = ui::kit::rem_font(QFont(family), 0.75);
        // A family whose medium comes back as normal has no face of its own for it, and with it a
        // chosen caption would look like the others. Such families are passed over.
        if (ui::kit::with_drawn_weight(font, QFont::Medium).weight() == QFont::Normal) continue;
        found = font;
        break;
    }
    // With no fitting family the test fails here instead of passing without having compared
    // anything.
    ASSERT_TRUE(found) << "no family here has a face between normal and bold";
    const QFont font = *found;
    const int medium = ui::kit::with_drawn_weight(font, QFont::Medium).weight();
    const int normal = QFont::Normal;
    ui::welcome::sidebar::NavItem item(QStringLiteral("probe"), QStringLiteral("Starred"),
                                       QStringLiteral("brand/star-filled.svg"));
    item.setFont(font);
    item.resize(ui::kit::rem_px(12.5), item.minimumHeight());
    item.set_count(3);
    for (const bool chosen : {true, false}) {
        item.set_selected(chosen);
        DrawnParts drawn(item.size());
        item.render(&drawn);
        const auto* caption = drawn.text(QStringLiteral("Starred"));
        const auto* count = drawn.text(QStringLiteral("3"));
        ASSERT_TRUE(caption && count) << font.family().toStdString();
        EXPECT_EQ(caption->font.weight(), chosen ? medium : normal)
            << font.family().toStdString() << (chosen ? " chosen" : "");
        EXPECT_EQ(count->font.weight(), normal) << font.family().toStdString();
    }
}

TEST_F(WelcomeViewTest, SearchAndKindFilterNarrowTheList) {
    auto redis = connection("r", "Cache", std::nullopt, storage::DbKind::Redis);
    store({connection("a", "Orders"), connection("b", "Billing"), redis});
    auto& welcome = open_view();
    EXPECT_EQ(shown_ids(), (std::vector<std::string>{"a", "b", "r"}));
    QTest::keyClicks(welcome.search_input(), "bill");
    EXPECT_EQ(shown_ids(), (std::vector<std::string>{"b"}));
    // The search is cleared first, so that only the kind narrows the list.
    welcome.search_input()->clear();
    welcome.kind_filter()->setCurrentIndex(welcome.kind_filter()->findText("Redis"));
    EXPECT_EQ(shown_ids(), (std::vector<std::string>{"r"}));
    // The sidebar counts the stored connections, not the ones shown: one row is left in the list,
    // and the count stays 3.
    EXPECT_EQ(welcome.nav_item(ListView::All)->count_text(), "3");
}

// The kind filter's list opens on engine rows, the current kind marked.
TEST_F(WelcomeViewTest, TheKindFilterOpensOnEngineRows) {
    auto& welcome = open_view();
    QComboBox* filter = welcome.kind_filter();
    filter->setCurrentIndex(filter->findText("Redis"));
    filter->showPopup();
    auto* rows = dynamic_cast<ui::brand::EngineMenuDelegate*>(filter->itemDelegate());
    // Another delegate would make this null, and the test stops before it asks for rows.
    ASSERT_TRUE(rows);
    const auto redis = rows->row(filter->model()->index(filter->currentIndex(), 0));
    ASSERT_TRUE(redis->icon());
    EXPECT_EQ(redis->icon()->kind(), storage::DbKind::Redis);
    EXPECT_TRUE(redis->selected());
    EXPECT_EQ(rows->row(filter->model()->index(0, 0))->icon(), nullptr) << "all kinds";
    filter->hidePopup();
}

// Wheels past either end stretch the list a little and it springs back; inside the list they
// scroll.
TEST_F(WelcomeViewTest, AWheelPastAnEndStretchesTheListAndItSpringsBack) {
    std::vector<storage::StoredConnectionConfig> many;
    // Enough rows to make the list longer than its viewport. With a short list there would be no
    // scrolling between the ends to test.
    for (int i = 0; i < 40; ++i)
        many.push_back(connection("c" + std::to_string(i), "Conn " + std::to_string(i)));
    store(std::move(many));
    open_view();
    auto& list = list_view();
    // The list's own stretch carries the wrapper's id.
    EXPECT_TRUE(list.findChild<ui::welcome::list::ElasticOverscroll*>("welcome-connections-bounce",
                                                                      Qt::FindDirectChildrenOnly));
    // Sends one wheel step straight to the viewport. A positive delta scrolls towards the top, a
    // negative one towards the bottom.
    auto wheel = [&](int delta) {
        QWheelEvent event(QPointF(50, 50), list.viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list.viewport(), &event);
    };
    wheel(120);  // at the top already: pulled down
    // Read right after the wheel, with no events handled in between, so the spring has not begun
    // to take it back.
    const int pulled = list.overscroll_offset();
    EXPECT_GT(pulled, 0);
    for (int i = 0; i < 50; ++i) wheel(120);
    EXPECT_GT(list.overscroll_offset(), pulled);
    EXPECT_LE(list.overscroll_offset(), 48);  // never further than the limit
    EXPECT_TRUE(QTest::qWaitFor([&] { return list.overscroll_offset() == 0; }, 2000));

    wheel(-120);  // not at the bottom: an ordinary scroll
    EXPECT_EQ(list.overscroll_offset(), 0);
    EXPECT_GT(list.verticalScrollBar()->value(), 0);
    // Jumps to the end, so that the next step down has nothing left to scroll and stretches the
    // list the other way, which shows as a negative offset.
    list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum());
    wheel(-120);
    EXPECT_LT(list.overscroll_offset(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return list.overscroll_offset() == 0; }, 2000));
}

TEST(ListOverscroll, StretchFollowsThePushAndStaysUnderTheLimit) {
    using ui::welcome::list::overscroll_offset;
    EXPECT_EQ(overscroll_offset(0, 48), 0);
    EXPECT_NEAR(overscroll_offset(4, 48), 4, 0.2);  // the first pixels follow the wheel
    EXPECT_LT(overscroll_offset(1000, 48), 48.0);
    // The two bounds together say that a hard push comes close to the limit without reaching it: a
    // push of 1000 lands between 47 and 48.
    EXPECT_GT(overscroll_offset(1000, 48), 47.0);
    // The same push gives the same stretch at both ends, with the sign telling them apart.
    EXPECT_EQ(overscroll_offset(-40, 48), -overscroll_offset(40, 48));
    EXPECT_EQ(overscroll_offset(10, 0), 0);
}

// The rows here are a, the header of G, b, c, numbered from 0. Arrow keys step over the header,
// though select_row() can still choose it.
TEST_F(WelcomeViewTest, KeysSelectAndOpenConnectionsAndCtrlDigitsOpenTheNth) {
    store({connection("a", "A"), connection("b", "B", "G"), connection("c", "C", "G")});
    auto& welcome = open_view();
    list_view().setFocus();
    QTest::keyClick(&list_view(), Qt::Key_Down);
    EXPECT_EQ(list_view().state().selected_id(), std::optional<std::string>("a"));
    QTest::keyClick(&list_view(), Qt::Key_Down);
    EXPECT_EQ(list_view().state().selected_id(), std::optional<std::string>("b"))
        << "the header is skipped";
    QTest::keyClick(&list_view(), Qt::Key_Return);
    EXPECT_TRUE(test::process_events_until([&] { return connected.size() == 1; }));
    EXPECT_EQ(connected.back(), "b");
    // b and c are rows 2 and 3, but the second and third connection: the header is not counted,
    // and 3 opens c.
    welcome.open_nth_connection(3);
    EXPECT_EQ(connected.back(), "c");

    // Confirm on a selected header folds the group.
    list_view().select_row(1);
    QTest::keyClick(&list_view(), Qt::Key_Return);
    EXPECT_TRUE(list_->collapsed_groups().contains("G"));
    // The folded group takes b and c out of the shown rows; they stay in the model.
    EXPECT_EQ(shown_ids(), (std::vector<std::string>{"a"}));
}

// Reached by Tab or Shift+Tab with nothing chosen, the list selects its first connection, so the
// focus shows and Enter opens it; a choice already made stays.
TEST_F(WelcomeViewTest, TabbingIntoTheListSelectsItsFirstConnection) {
    // Both are in a group, so row 0 is its header and the first connection is in row 1. A list
    // that simply chose its first row would fail here.
    store({connection("a", "A", "G"), connection("b", "B", "G")});
    auto& welcome = open_view();
    welcome.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&welcome));
    for (const Qt::FocusReason reason : {Qt::TabFocusReason, Qt::BacktabFocusReason}) {
        welcome.search_input()->setFocus(Qt::OtherFocusReason);
        // Clears the choice made in the round before; it would be kept, and the second direction
        // would prove nothing.
        list_view().select_row(std::nullopt);
        list_view().setFocus(reason);
        EXPECT_EQ(list_view().state().selected_id(), std::optional<std::string>("a")) << reason;
    }
    QTest::keyClick(&list_view(), Qt::Key_Return);
    EXPECT_TRUE(test::process_events_until([&] { return connected.size() == 1; }));
    EXPECT_EQ(connected.back(), "a");

    welcome.search_input()->setFocus(Qt::OtherFocusReason);
    list_view().select_row(2);
    list_view().setFocus(Qt::TabFocusReason);
    EXPECT_EQ(list_view().state().selected_id(), std::optional<std::string>("b"));
}

TEST_F(WelcomeViewTest, TheSelectedCardsButtonsStarEditAndConnect) {
    store({connection("a", "A"), connection("b", "B")});
    open_view();
    QTest::mouseClick(list_view().viewport(), Qt::LeftButton, {}, card_center(0));
    ASSERT_EQ(list_view().state().selected_id(), std::optional<std::string>("a"));
    auto buttons = ui::welcome::list::card_buttons(
        ui::welcome::list::card_rect(list_view().row_rect(0)), list_view().card_input(0));
    ASSERT_EQ(buttons.size(), 4u);
    // Between two buttons: no drag starts from the action group.
    const QPoint gap((buttons[1].rect.left() + buttons[0].rect.right()) / 2 + 1,
                     buttons[0].rect.center().y());
    QTest::mousePress(list_view().viewport(), Qt::LeftButton, {}, gap);
    // On the body of a card a pull of this length would begin a drag.
    QTest::mouseMove(list_view().viewport(), gap + QPoint(0, 40));
    EXPECT_FALSE(list_view().state().dragging());
    QTest::mouseRelease(list_view().viewport(), Qt::LeftButton, {}, gap + QPoint(0, 40));
    QTest::mouseClick(list_view().viewport(), Qt::LeftButton, {}, buttons[0].rect.center());
    // The star shows in the model at once, so no finish() is needed here; the opening below comes
    // through the event loop and is waited for.
    EXPECT_TRUE(list_->records()[0].starred);
    QTest::mouseClick(list_view().viewport(), Qt::LeftButton, {}, buttons[1].rect.center());
    EXPECT_EQ(edited, (std::vector<std::string>{"a"}));
    QTest::mouseClick(list_view().viewport(), Qt::LeftButton, {}, buttons[3].rect.center());
    EXPECT_TRUE(test::process_events_until([&] { return !connected.empty(); }));
    EXPECT_EQ(connected, (std::vector<std::string>{"a"}));

    connecting.insert("a");
    // The view is told by hand, as it cannot notice that the set has changed.
    list_view().connecting_changed();
    // The connecting card's spinner turns, as the kit's does, until the open ends.
    EXPECT_TRUE(list_view().spinner_turning());
    const int angle = list_view().card_input(0).spinner_angle;
    EXPECT_TRUE(test::process_events_until(
        [&] { return list_view().card_input(0).spinner_angle != angle; }));
    // Worked out again, because the buttons depend on the card's state: while it connects, the
    // four give way to a single Cancel, and the places found before no longer hold.
    auto cancel = ui::welcome::list::card_buttons(
        ui::welcome::list::card_rect(list_view().row_rect(0)), list_view().card_input(0));
    ASSERT_EQ(cancel.size(), 1u);
    EXPECT_EQ(cancel[0].button, ui::welcome::list::CardButton::Cancel);
    QTest::mouseClick(list_view().viewport(), Qt::LeftButton, {}, cancel[0].rect.center());
    EXPECT_EQ(cancelled, (std::vector<std::string>{"a"}));
    connecting.clear();
    list_view().connecting_changed();
    EXPECT_FALSE(list_view().spinner_turning());
}

// The rows are a, b, the header of G, c. Dropping a on row 3 puts it into G behind c, so the file
// must read b, c, a with a's group changed: one drop changes both the order and the group.
TEST_F(WelcomeViewTest, DraggingACardIntoAGroupSavesTheMove) {
    store({connection("a", "A"), connection("b", "B"), connection("c", "C", "G")});
    open_view();
    EXPECT_EQ(shown_ids(), (std::vector<std::string>{"a", "b", "c"}));
    auto* viewport = list_view().viewport();
    const QPoint start = card_center(0);
    QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    // The press alone starts nothing; the mouse has to travel some way first, which also keeps a
    // plain click from being taken for a drag.
    QTest::mouseMove(viewport, start + QPoint(0, 20));
    EXPECT_TRUE(list_view().state().dragging());
    EXPECT_TRUE(list_view().drag_preview_visible());
    QTest::mouseMove(viewport, card_center(3));
    EXPECT_EQ(list_view().state().drag_target(), 3u);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, card_center(3));
    EXPECT_FALSE(list_view().drag_preview_visible());
    // The file is written in the background, so it is read again until the move shows. The check
    // for an empty result comes first because back() needs an element.
    EXPECT_TRUE(
        test::process_events_until([&] { return !stored().empty() && stored().back().id == "a"; }));
    EXPECT_EQ(stored().back().group, std::optional<std::string>("G"));
    EXPECT_EQ(shown_ids(), (std::vector<std::string>{"b", "c", "a"}));
}

TEST_F(WelcomeViewTest, ADragReleasedOutsideOrInAFilteredViewMovesNothing) {
    store({connection("a", "A"), connection("b", "B")});
    auto& welcome = open_view();
    auto* viewport = list_view().viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, card_center(0));
    QTest::mouseMove(viewport, card_center(1));
    // While dragging, the list already shows the order that a drop would give. Releasing outside
    // has to undo that, both on screen and in the file.
    EXPECT_EQ(shown_ids(), (std::vector<std::string>{"b", "a"}));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(-400, -400));
    EXPECT_FALSE(list_view().state().dragging());
    EXPECT_EQ(shown_ids(), (std::vector<std::string>{"a", "b"}));
    QApplication::processEvents();
    EXPECT_EQ(stored()[0].id, "a");

    QTest::keyClicks(welcome.search_input(), "A");
    QTest::mousePress(viewport, Qt::LeftButton, {}, card_center(0));
    QTest::mouseMove(viewport, card_center(0) + QPoint(0, 30));
    EXPECT_FALSE(list_view().state().dragging()) << "no dragging while searching";
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, card_center(0));
}

TEST_F(WelcomeViewTest, AGroupNameWithAnAmpersandIsShownAsWrittenInTheMenu) {
    store({connection("a", "Main"), connection("b", "Other", "R&D")});
    auto& welcome = open_view();
    QMenu menu;
    welcome.fill_connection_menu(menu, "a");
    // The search goes by the drawn text: a single "&" in the entry would be taken for a mnemonic
    // and drawn as "RD", and no entry would be found.
    auto* entry = menu_entry(menu, "R&D");
    ASSERT_TRUE(entry);
    EXPECT_TRUE(QKeySequence::mnemonic(entry->text()).isEmpty());
}

// A database file has no password: its menu offers no URL "with Password".
TEST_F(WelcomeViewTest, OnlyConnectionsWithAPasswordOfferTheirUrlWithIt) {
    // The helper gives these two a user and a port as well, so it is the kind that has to keep the
    // entry out of their menus.
    auto file = connection("f", "File", std::nullopt, storage::DbKind::Sqlite);
    file.path = folder_ / "app.sqlite";
    auto duck = connection("d", "Duck", std::nullopt, storage::DbKind::DuckDb);
    duck.path = folder_ / "app.duckdb";
    store({connection("a", "Main"), file, duck});
    auto& welcome = open_view();
    for (const auto& [id, offered] :
         {std::pair<const char*, bool>{"a", true}, {"f", false}, {"d", false}}) {
        QMenu menu;
        welcome.fill_connection_menu(menu, id);
        EXPECT_TRUE(menu_entry(menu, "Copy as URL")) << id;
        EXPECT_EQ(menu_entry(menu, "Copy as URL (with Password)") != nullptr, offered) << id;
    }
}

TEST_F(WelcomeViewTest, MenusDuplicateMoveDeleteAndExportImport) {
    store({connection("a", "Main"), connection("b", "Other", "G")});
    auto& welcome = open_view();
    {
        // A menu is filled from the list as it stands, so a new one is made after a change instead
        // of using the old one again.
        QMenu menu;
        welcome.fill_connection_menu(menu, "a");
        ASSERT_TRUE(menu_entry(menu, "Duplicate Connection"));
        finish([&] { menu_entry(menu, "Duplicate Connection")->trigger(); });
    }
    EXPECT_EQ(list_ids().size(), 3u);
    // The copy is placed right behind its original, ahead of Other, and not at the end.
    EXPECT_EQ(list_->records()[1].name, "Main Copy");
    {
        QMenu menu;
        welcome.fill_connection_menu(menu, "a");
        ASSERT_TRUE(menu_entry(menu, "G"));
        finish([&] { menu_entry(menu, "G")->trigger(); });
    }
    EXPECT_EQ(list_->find("a")->group, std::optional<std::string>("G"));
    {
        QMenu menu;
        welcome.fill_connection_menu(menu, "a");
        // Delete… alone is drawn in the danger colour; its text is the welcome window's own.
        EXPECT_TRUE(qobject_cast<QWidgetAction*>(menu_entry(menu, "Delete…")));
        EXPECT_TRUE(
            lib::i18n::try_translate_in("zh-CN", "connection.welcome.delete_connection_menu_item"));
        EXPECT_FALSE(qobject_cast<QWidgetAction*>(menu_entry(menu, "Duplicate Connection")));
        answer_yes = false;
        // Triggered without finish(): a declined question starts no change, so there would be no
        // end to wait for.
        menu_entry(menu, "Delete…")->trigger();
        EXPECT_EQ(titles.back(), "Delete connection \"Main\"?");
        EXPECT_EQ(questions.back(),
                  "The connection configuration and password stored in Windows Credential Manager "
                  "will be deleted, and open windows for this connection will close.");
        EXPECT_EQ(confirm_labels.back(), "Delete");
        EXPECT_TRUE(list_->contains("a")) << "declined";
        answer_yes = true;
        finish([&] { menu_entry(menu, "Delete…")->trigger(); });
    }
    EXPECT_FALSE(list_->contains("a"));

    // Export writes this file and import reads it back, so the two steps test each other.
    chosen_file = QString::fromStdString((folder_ / "all.json").string());
    {
        QMenu menu;
        welcome.fill_import_export_menu(menu);
        finish([&] { menu_entry(menu, "Export All Connections…")->trigger(); });
        EXPECT_EQ(toasts().back(), "Exported 2 connections (passwords excluded)");
        finish([&] { menu_entry(menu, "Import Connections…")->trigger(); });
    }
    // Main is deleted by now, which leaves its copy and Other. Importing these two beside
    // themselves gives 2 + 2 = 4: records from a file are added and do not replace the ones they
    // came from.
    EXPECT_TRUE(test::process_events_until([&] { return list_->records().size() == 4; }));
    {
        typed_text = QString("Team");
        QMenu menu;
        welcome.fill_group_menu(menu, "G");
        finish([&] { menu_entry(menu, "Rename Group…")->trigger(); });
    }
    // The exported file kept the group, so there may be more than one record called Other, and
    // renaming the group has to take them all along.
    for (const auto& record : list_->records()) {
        if (record.name == "Other") {
            EXPECT_EQ(record.group, std::optional<std::string>("Team"));
        }
    }
}

TEST_F(WelcomeViewTest, GroupNamesAreAskedInTheNamePromptAndTrimmed) {
    store({connection("a", "Main"), connection("b", "Other", "G")});
    // Set before open_view(), which chooses the name service while it builds the view.
    real_name_prompt = true;
    auto& welcome = open_view();
    auto prompt = [&] {
        ui::kit::Dialog* dialog = nullptr;
        test::process_events_until([&] {
            // A closed dialog may still exist for a while, so only a visible one counts. Gives
            // nullptr if none comes up in time.
            for (auto* open : window_->findChildren<ui::kit::Dialog*>("name-prompt-dialog"))
                if (open->isVisible()) dialog = open;
            return dialog != nullptr;
        });
        return dialog;
    };
    {
        QMenu menu;
        welcome.fill_connection_menu(menu, "a");
        menu_entry(menu, "New Group…")->trigger();
    }
    // Becomes null when the dialog is deleted, so the wait below can ask about it whether closing
    // hides it or deletes it.
    QPointer<ui::kit::Dialog> dialog = prompt();
    ASSERT_TRUE(dialog);
    auto* input = dialog->findChild<QLineEdit*>("name-input");
    ASSERT_TRUE(input);
    EXPECT_TRUE(input->text().isEmpty());
    QTest::keyClicks(input, "   ");
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible()) << "blanks name nothing";
    EXPECT_FALSE(list_->find("a")->group);
    // The three blanks are still in the field, so the text is now "   Team "; the saved name must
    // have lost them at both ends.
    QTest::keyClicks(input, "Team ");
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_TRUE(test::process_events_until(
        [&] { return list_->find("a")->group == std::optional<std::string>("Team"); }));
    EXPECT_TRUE(test::process_events_until([&] { return !dialog || !dialog->isVisible(); }))
        << "a saved name closes it";

    {
        QMenu menu;
        welcome.fill_group_menu(menu, "G");
        menu_entry(menu, "Rename Group…")->trigger();
    }
    dialog = prompt();
    ASSERT_TRUE(dialog);
    input = dialog->findChild<QLineEdit*>("name-input");
    EXPECT_EQ(input->text(), "G") << "renaming starts from the current name";
    input->selectAll();
    QTest::keyClicks(input, "Ops");
    // The first name was confirmed with Return; this one goes by the button, so both ways are
    // covered.
    QTest::mouseClick(dialog->findChild<QPushButton*>("name-ok"), Qt::LeftButton);
    EXPECT_TRUE(test::process_events_until(
        [&] { return list_->find("b")->group == std::optional<std::string>("Ops"); }));
}

TEST_F(WelcomeViewTest, AltArrowsMoveTheSelectedConnectionWithinItsGroup) {
    store({connection("a", "A"), connection("b", "B"), connection("c", "C", "G")});
    auto& welcome = open_view();
    // Row 1 is b, behind a and ahead of the header of G.
    list_view().select_row(1);
    finish([&] { welcome.move_selected_connection(-1); });
    EXPECT_EQ(list_ids(), (std::vector<std::string>{"b", "a", "c"}));
    // The selection goes with the connection: b is now in row 0 and still the chosen one.
    EXPECT_EQ(list_view().state().selected_id(), std::optional<std::string>("b"));
    welcome.move_selected_connection(-1);  // first of its group: nothing
    // Called without finish(), since a move that is refused ends no operation. The order must be
    // as it was: b neither wraps round nor enters another group.
    EXPECT_EQ(list_ids(), (std::vector<std::string>{"b", "a", "c"}));
}

TEST_F(WelcomeViewTest, UnreadableEntriesAreCountedInTheHeader) {
    std::filesystem::create_directories(folder_);
    // Written by hand, because store() takes records with a DbKind, and there is none for this
    // name.
    std::ofstream(manager_->path()) << R"([{"id": "n", "name": "New", "kind": "futuredb"}])";
    auto& welcome = open_view();
    EXPECT_TRUE(welcome.status_label()->isVisible());
    EXPECT_EQ(welcome.status_label()->text(), "1 more need a newer version of Velmo");
}

// A stored file that cannot be read is no empty list: the window says why, and offers no start
// from nothing, whose save would be refused.
TEST_F(WelcomeViewTest, AStoredFileThatCannotBeReadIsNamedNotShownAsEmpty) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, as the lambdas below capture nothing.
        void (*make)(const std::filesystem::path&);
        const char* reason;
    };
    const Case cases[] = {
        {"cut short", [](const auto& path) { std::ofstream(path) << R"([{"id": "a", "na)"; },
         "Configuration file corrupted or failed to parse"},
        {"not UTF-8", [](const auto& path) { std::ofstream(path) << "[\xff]"; }, "valid UTF-8"},
        {"a folder", [](const auto& path) { std::filesystem::create_directories(path); },
         "directory"},
    };
    for (const auto& c : cases) {
        // The cases put different things at the same path, a folder in the last one, so whatever
        // the round before left there is cleared away.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        c.make(manager_->path());
        auto& welcome = open_view();
        EXPECT_EQ(welcome.page(), WelcomeView::Page::LoadFailed) << c.what;
        const auto text = welcome.empty_text().toStdString();
        EXPECT_TRUE(text.starts_with("The stored connections could not be read from " +
                                     manager_->path().string() + ": "))
            << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << c.what << ": " << text;
        auto* new_button = welcome.findChild<QPushButton*>("welcome-empty-new");
        ASSERT_TRUE(new_button) << c.what;
        // The button is still part of the page, only hidden, so it is its visibility that is
        // checked and not its absence.
        EXPECT_FALSE(new_button->isVisible()) << c.what;
    }
}

TEST_F(WelcomeViewTest, MarksFollowTheNameWithTheirTooltips) {
    auto marked = connection("a", "Production");
    marked.tag = "prod";
    marked.starred = true;
    marked.write_protection = storage::WriteProtection::ReadOnly;
    // Default settings will do: having an SSH part at all is what brings the mark.
    marked.ssh = storage::SshConfig{};
    store({marked, connection("b", "Plain")});
    open_view();
    const auto marks =
        ui::welcome::list::card_marks(list_view().row_rect(0), list_view().card_input(0));
    // The engine, read-only and SSH tunnel make three; the tag and the star are not among the
    // marks. The plain card has the engine's alone.
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[0].tooltip, "PostgreSQL");
    EXPECT_EQ(marks[1].tooltip, "Read-only");
    EXPECT_EQ(marks[2].tooltip, "Via SSH Tunnel");
    EXPECT_LT(marks[1].rect.left(), marks[2].rect.left());
    EXPECT_EQ(
        ui::welcome::list::card_marks(list_view().row_rect(1), list_view().card_input(1)).size(),
        1u);
}

// Puts many features on a few cards and writes the picture to the working directory for a person
// to look at. The test itself checks only that the file could be saved.
TEST_F(WelcomeViewTest, ScreenshotsOfTheList) {
    auto tagged = connection("a", "Production", "Team");
    tagged.tag = "prod";
    tagged.starred = true;
    tagged.write_protection = storage::WriteProtection::ReadOnly;
    tagged.ssh = storage::SshConfig{};
    tagged.color = storage::ColorTag::Yellow;
    tagged.database = "shop";
    auto lite = connection("s", "Local file", std::nullopt, storage::DbKind::Sqlite);
    lite.path = "/data/shop.sqlite";
    store({lite, tagged, connection("b", "Staging", "Team")});
    auto& welcome = open_view();
    list_view().select_row(0);
    const auto file = std::filesystem::current_path() / "welcome_view.png";
    EXPECT_TRUE(welcome.grab().save(QString::fromStdString(file.string())));
}

// The drag preview is a small card: the accent border drawn over everything, the tile,
// the name and the address; no colour strip, tag chip or star.
TEST(DragPreview, DrawsTheAccentBorderOverTheTileNameAndAddressOnly) {
    // This test does not use the fixture, so it registers the icons itself.
    ui::brand::init_assets();
    auto record = connection("p", "Preview", std::nullopt);
    record.color = storage::ColorTag::Red;
    record.tag = "prod";
    record.starred = true;
    ui::welcome::list::DragPreview preview(nullptr);
    preview.show_for(record, 400);
    const QImage shot = preview.grab().toImage();
    const auto& theme = ui::kit::Theme::global();
    const QColor accent = theme.color("primary.background");
    // Wide enough for a softened edge, and still far too narrow to take one of the compared
    // colours for the other.
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 &&
               std::abs(a.blue() - b.blue()) < 24;
    };
    // The border on top, all along the top edge and down the left side where a strip would be.
    EXPECT_TRUE(near(shot.pixelColor(shot.width() / 2, 0), accent));
    EXPECT_TRUE(near(shot.pixelColor(0, shot.height() / 2), accent));
    // Nothing in the strip's colour just inside the left border.
    const QColor strip = *ui::brand::tag_color(storage::ColorTag::Red);
    // Column 0 belongs to the border, so the search for the strip begins one pixel further in.
    for (int x = 1; x < 6; ++x)
        EXPECT_FALSE(near(shot.pixelColor(x, shot.height() / 2), strip)) << x;
    preview.hide();
}

// At every text size the window's own width holds the header's and the empty page's texts whole:
// the search keeps room for its placeholder (on a row of its own where the header cannot hold
// it) and no button is given less than its label and icon ask, opened at that size or changed to
// it while open.
TEST_F(WelcomeViewTest, LargeTextsKeepTheHeaderAndEmptyPageWhole) {
    ui::appearance::install_application_look();
    const test::ThemeFontSize sizes;
    const auto expect_whole = [&](const std::string& when) {
        // One layout pass may queue the next, for instance when the search moves to a row of its
        // own, so several rounds are run before anything is measured.
        for (int round = 0; round < 4; ++round) ASSERT_TRUE(test::run_queued_events());
        auto* search = view->search_input();
        EXPECT_GE(search->width(), ui::kit::placeholder_width(*search)) << when;
        const QRect page = view->findChild<QWidget*>("welcome-main")->contentsRect();
        EXPECT_TRUE(page.contains(search->geometry())) << when;
        for (auto* button : view->findChildren<QPushButton*>()) {
            // Hidden buttons and those with an icon alone have no label that could be cut.
            if (!button->isVisible() || button->text().isEmpty()) continue;
            const std::string name = button->objectName().toStdString() + " at " + when;
            const int label = button->fontMetrics().horizontalAdvance(button->text());
            EXPECT_GE(button->width(), button->sizeHint().width()) << name;
            // A second bound, worked out without the size hint, so a hint that is itself too small
            // does not go unnoticed.
            EXPECT_GE(button->width(), label + button->iconSize().width()) << name;
            // Brought into the view's coordinates, because a button can be wide enough and still
            // stick out past the window's edge.
            const QRect shown = button->rect().translated(button->mapTo(view, QPoint()));
            EXPECT_TRUE(view->rect().contains(shown)) << name;
        }
    };
    for (double size : {13.0, 18.0, 20.0}) {
        sizes.set(size);
        open_view();
        ASSERT_EQ(view->page(), WelcomeView::Page::Empty);
        expect_whole("opened at " + std::to_string(int(size)) + " px");
        // Deleted before the next open_view() replaces the list that this view points to, and so
        // that no earlier view stays behind in the window.
        delete view;
        view = nullptr;
    }
    sizes.set(13);
    open_view();
    sizes.set(20);
    expect_whole("changed from 13 px to 20 px");
    // Shrinking back is checked too, so that nothing keeps the widths it took at 20.
    sizes.set(13);
    expect_whole("back to 13 px");
}

}  // namespace
}  // namespace velmo::testing
