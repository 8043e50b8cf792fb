/*
 * Tests single tabs and the whole tab bar by sending them real or synthetic Qt events and
 * comparing what the owner's callbacks recorded, what is visible and where widgets ended up. Items
 * describe the tabs, and a recorder supplies the handlers that a tab calls with its id. Tests of
 * one tab build it directly with an item and handlers; bar tests pass a whole list to set_tabs,
 * often more than once on the same bar, and then let the event loop run so that layout and
 * scrolling settle before anything is measured. The recorder has to outlive the tabs that hold its
 * callbacks.
 */
#include "ui/tab_strip/tab_strip.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <string>
#include <vector>

#include "support/follows_keymap.h"
#include "support/qt_application.h"
#include "ui/kit/button.h"
#include "ui/kit/card.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::tab_strip {
namespace {

// Records every callback as "<name>:<id>".
struct Calls {
    // Kept in call order, so a test checks the order of callbacks as well as their number.
    std::vector<std::string> seen;

    // The callback keeps a pointer to this object, so a Calls must neither move nor die before the
    // tabs that use it. The name is copied, since the parameter is gone by the time of the call:
    // record("close") called with 7 adds "close:7".
    TabCallback record(std::string name) {
        return [this, name](std::uint64_t id) { seen.push_back(name + ":" + std::to_string(id)); };
    }
    // Handlers that are not asked for stay unset, which is how the tests check what a tab does
    // without them. The two close-others handlers are set together because the menu depends on the
    // pair.
    TabStripHandlers handlers(bool double_click, bool menu, bool middle) {
        TabStripHandlers h;
        h.on_select = record("select");
        h.on_close = record("close");
        if (double_click) h.on_double_click = record("double");
        if (menu) {
            h.on_close_others = record("others");
            h.on_close_right = record("right");
        }
        h.close_on_middle_click = middle;
        return h;
    }
};

// Builds the smallest item the tests need; a test that cares about title, tag or dirty state
// changes its own copy.
TabStripItem item(std::uint64_t id, bool active = false) {
    TabStripItem i;
    i.id = id;
    i.title = "orders";
    i.icon = "icons/table.svg";
    i.active = active;
    return i;
}

// Sends the enter or leave event straight to the widget, without moving the real pointer.
// sendEvent returns after the event is handled, so the effect can be checked on the next line.
void hover(QWidget* widget, bool inside) {
    if (inside) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
}

// What the window system delivers for a double click: a click, then a press that also comes as a
// double-click event, then the release.
void double_click(QWidget* widget, QPoint at) {
    const QPointF local(at), global(widget->mapToGlobal(at));
    // The held buttons describe the state after the event, as Qt reports it: the left button is
    // down in a press and no longer in a release.
    const auto send = [&](QEvent::Type type, Qt::MouseButtons held) {
        QMouseEvent event(type, local, global, Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonDblClick, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
}

class TabStripTest : public ::testing::Test {
  protected:
    // The items name an icon file, so the icons are set up before any tab is built.
    void SetUp() override { kit::init_icons(); }
};

// The bar is left by Tab in one step: its scrolling area shows no focus, so it is no stop.
TEST_F(TabStripTest, TabPassesOverTheBar) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* before = new QPushButton(QStringLiteral("before"), &window);
    auto* bar = new TabBar(&window);
    auto* after = new QPushButton(QStringLiteral("after"), &window);
    column->addWidget(before);
    column->addWidget(bar);
    column->addWidget(after);
    Calls calls;
    bar->set_tabs({item(1, true), item(2)}, calls.handlers(false, false, false));
    window.resize(600, 200);
    window.show();
    window.activateWindow();
    // Keyboard focus is only given in an active window; without this wait the focus checks below
    // would fail for reasons that have nothing to do with the bar.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
    // The way back is checked too, since a stop in the bar could show up in one direction only.
    QTest::keyClick(after, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), before);
}

TEST_F(TabStripTest, CloseControlShowsOnTheActiveTabAndOnAnInactiveOneOnlyUnderThePointer) {
    Calls calls;
    // Both tabs are declared after calls and therefore destroyed before it, which keeps the
    // recorder alive for their callbacks.
    TabStripTab inactive(item(1), calls.handlers(false, false, false));
    TabStripTab active(item(2, true), calls.handlers(false, false, false));
    inactive.show();
    active.show();

    EXPECT_FALSE(inactive.close_wrapper()->isVisible());
    EXPECT_TRUE(active.close_wrapper()->isVisible());
    hover(&inactive, true);
    EXPECT_TRUE(inactive.close_wrapper()->isVisible());
    hover(&inactive, false);
    EXPECT_FALSE(inactive.close_wrapper()->isVisible());
    // Leaving must not hide the control of the active tab: there its visibility comes from the
    // active state, not from the pointer.
    hover(&active, false);
    EXPECT_TRUE(active.close_wrapper()->isVisible());
}

TEST_F(TabStripTest, CloseButtonClosesItsTabAndNamesTheKey) {
    Calls calls;
    TabStripTab tab(item(7, true), calls.handlers(false, false, false));
    tab.show();
    EXPECT_EQ(tab.close_button()->objectName(), "close-tab-7");
    EXPECT_EQ(tab.close_button()->toolTip(), "Close (Ctrl+W)");
    QTest::mouseClick(tab.close_button(), Qt::LeftButton);
    // Exactly one entry: the click on the button must not reach the tab as well and add a
    // "select:7".
    EXPECT_EQ(calls.seen, (std::vector<std::string>{"close:7"}));
}

// The close button names the close key as bound, also after a rebind while it is shown.
TEST_F(TabStripTest, CloseTooltipNamesTheCurrentBinding) {
    Calls calls;
    TabStripTab tab(item(7, true), calls.handlers(false, false, false));
    tab.show();
    // The tooltip is passed as a function, so it is read from the live tab whenever the helper
    // asks and not once when this list is built.
    test::expect_texts_follow_keymap(
        {{"tabs.close", "alt-f4", [&] { return tab.close_button()->toolTip(); }}});
}

TEST_F(TabStripTest, MouseButtonsReachTheOwnersCallbacks) {
    struct Case {
        const char* name;
        bool double_handler;
        bool middle_closes;
        // Each gesture receives the tab as a plain widget, so the same loop can run clicks, double
        // clicks and bare presses.
        std::function<void(QWidget*)> gesture;
        std::vector<std::string> expected;
    };
    // The centre of the tab, (100, 16) at the size of 200 by 32 set below.
    const auto at = [](QWidget* w) { return QPoint(w->width() / 2, w->height() / 2); };
    // In the case with a double-click handler the second "select:3" comes after "double:3". The
    // only event sent after the double click is the release, so selecting must happen on release;
    // selecting on press would put both selects first. The middle button is different: a press
    // alone has to close the tab, with no release sent.
    const std::vector<Case> cases = {
        {"click selects",
         true,
         false,
         [&](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, at(w)); },
         {"select:3"}},
        {"double click with handler: double first, then select",
         true,
         false,
         [&](QWidget* w) { double_click(w, at(w)); },
         {"select:3", "double:3", "select:3"}},
        {"double click without handler selects only",
         false,
         false,
         [&](QWidget* w) { double_click(w, at(w)); },
         {"select:3", "select:3"}},
        {"middle press closes when the owner asks for it",
         false,
         true,
         [&](QWidget* w) { QTest::mousePress(w, Qt::MiddleButton, {}, at(w)); },
         {"close:3"}},
        {"middle press does nothing otherwise",
         false,
         false,
         [&](QWidget* w) { QTest::mousePress(w, Qt::MiddleButton, {}, at(w)); },
         {}},
    };
    for (const auto& c : cases) {
        // A fresh recorder and tab for every case, so that no call or pressed state carries over
        // to the next one.
        Calls calls;
        TabStripTab tab(item(3), calls.handlers(c.double_handler, false, c.middle_closes));
        tab.resize(200, 32);
        tab.show();
        c.gesture(&tab);
        EXPECT_EQ(calls.seen, c.expected) << c.name;
    }
}

TEST_F(TabStripTest, RightClickOnTheTitleOpensTheMenuOnlyWithTheClosePair) {
    {
        Calls calls;
        TabStripTab tab(item(4), calls.handlers(false, false, false));
        tab.show();
        QTest::mouseClick(tab.title_area(), Qt::RightButton);
        // Without the pair of close handlers no menu is created at all, and the right click must
        // not count as a selection either.
        EXPECT_EQ(tab.context_menu(), nullptr);
        EXPECT_TRUE(calls.seen.empty());
    }
    Calls calls;
    TabStripTab tab(item(4), calls.handlers(false, true, false));
    tab.show();
    QTest::mouseClick(tab.title_area(), Qt::RightButton);
    // The click returns while the menu is still open, so its actions can be examined and triggered
    // from here.
    QMenu* menu = tab.context_menu();
    ASSERT_NE(menu, nullptr);
    const auto entries = menu->actions();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0]->text(), "Close");
    EXPECT_EQ(entries[1]->text(), "Close Other Tabs");
    EXPECT_EQ(entries[2]->text(), "Close Tabs to the Right");
    // trigger() runs the actions without going through the menu's mouse handling, which is why the
    // menu is closed by hand at the end.
    for (QAction* entry : entries) entry->trigger();
    EXPECT_EQ(calls.seen, (std::vector<std::string>{"close:4", "others:4", "right:4"}));
    menu->close();
}

TEST_F(TabStripTest, LongTitleIsCutInsideTheWidestTabAndWholeInTheTooltip) {
    Calls calls;
    TabStripItem long_item = item(5);
    long_item.title = QString(200, 'x');
    long_item.tooltip = long_item.title;
    TabStripTab tab(long_item, calls.handlers(false, false, false));
    // Qt limits a resize to the widget's maximum width, so asking for 2000 pixels gives the widest
    // tab there is.
    tab.resize(2000, 32);
    tab.show();
    QApplication::processEvents();
    EXPECT_LE(tab.width(), tab.maximumWidth());
    // The tab hands out its title as a more general type; the cast is needed to read the cut text,
    // and it relies on the title being an ElidedLabel.
    auto* title = static_cast<kit::ElidedLabel*>(tab.title_label());
    EXPECT_TRUE(title->shown_text().endsWith(QStringLiteral("…")))
        << title->shown_text().toStdString();
    EXPECT_EQ(tab.title_area()->toolTip(), long_item.title);
}

TEST_F(TabStripTest, DirtyActiveTabShowsTheDotBeforeTheCloseButton) {
    Calls calls;
    TabStripItem dirty = item(6, true);
    dirty.dirty = true;
    dirty.italic = true;
    dirty.detail = QStringLiteral("main");
    TabStripTab tab(dirty, calls.handlers(false, false, false));
    tab.resize(250, 32);
    tab.show();
    QApplication::processEvents();
    ASSERT_TRUE(tab.dirty_dot()->isVisible());
    ASSERT_TRUE(tab.close_wrapper()->isVisible());
    // Strictly less, since right() is the last pixel inside the dot; the two must not share a
    // column.
    EXPECT_LT(tab.dirty_dot()->geometry().right(), tab.close_wrapper()->geometry().left());
    EXPECT_TRUE(tab.title_label()->font().italic());
    EXPECT_TRUE(tab.detail_label()->isVisible());
    EXPECT_EQ(tab.detail_label()->font().pixelSize(), kit::rem_px(0.75)) << "extra-small detail";

    dirty.dirty = false;
    // The same tab takes the changed item, so the dot has to go without the tab being built again.
    tab.set_item(dirty);
    EXPECT_FALSE(tab.dirty_dot()->isVisible());
}

TEST_F(TabStripTest, TabBarKeepsOneWidgetPerIdInTheGivenOrder) {
    Calls calls;
    TabBar bar;
    bar.set_tabs({item(1, true), item(2)}, calls.handlers(false, false, false));
    TabStripTab* second = bar.tab(2);
    ASSERT_NE(second, nullptr);

    TabStripItem renamed = item(2, true);
    renamed.title = "customers";
    // The list goes from ids 1 and 2 to ids 2 and 3: tab 1 is dropped, tab 2 moves to the front
    // with its new title, and tab 3 is new.
    bar.set_tabs({renamed, item(3)}, calls.handlers(false, false, false));
    const auto tabs = bar.tabs();
    ASSERT_EQ(tabs.size(), 2u);
    // Compares pointers: the widget of id 2 must be the same object as before, not a new one with
    // equal contents.
    EXPECT_EQ(tabs[0], second);
    EXPECT_EQ(tabs[0]->item().title, "customers");
    EXPECT_EQ(tabs[1]->item().id, 3u);
    EXPECT_EQ(bar.tab(1), nullptr);
}

// However many tabs open, the bar asks for no more width than it had: the tabs keep their least
// width, cut their titles, and the row scrolls to the active one and with the wheel.
// Many tabs in a narrow bar: a tab with a tag (and the unsaved dot) leaves its title as much room
// as one without, so the title shows its start before the ellipsis, never the ellipsis alone.
TEST_F(TabStripTest, ATagBesideTheTitleNeverLeavesItOnlyTheEllipsis) {
    Calls calls;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* bar = new TabBar(&window);
    column->addWidget(bar);
    window.resize(700, 80);
    window.show();
    for (const std::size_t count : {9u, 15u}) {
        SCOPED_TRACE(count);
        std::vector<TabStripItem> items;
        for (std::size_t i = 0; i < count; ++i) {
            // The second tab is the active one. The first has no tag and serves as the measure,
            // odd ones carry STRING and the other even ones LIST, and the third has both a tag and
            // the unsaved dot.
            TabStripItem tab = item(i + 1, i == 1);
            tab.title = QStringLiteral("cache:session:%1").arg(i);
            if (i > 0) tab.detail = i % 2 ? QStringLiteral("STRING") : QStringLiteral("LIST");
            tab.dirty = i == 2;
            items.push_back(tab);
        }
        bar->set_tabs(items, calls.handlers(false, false, false));
        // Handling one round of events can post more, such as layout requests, so the queue is run
        // twice before widths are read.
        QApplication::processEvents();
        QApplication::processEvents();
        const int plain = bar->tabs().front()->title_label()->width();
        // Without this floor the comparison would also pass if all titles, the plain one included,
        // had shrunk to almost nothing.
        ASSERT_GT(plain, kit::rem_px(2));
        for (TabStripTab* tab : bar->tabs()) {
            auto* title = static_cast<kit::ElidedLabel*>(tab->title_label());
            // One pixel less is allowed for rounding when the width is shared out.
            EXPECT_GE(title->width(), plain - 1) << tab->item().id;
            EXPECT_TRUE(title->shown_text().startsWith(QStringLiteral("cache")))
                << title->shown_text().toStdString();
            EXPECT_LE(tab->width(), kit::rem_px(16));
        }
    }
}

// The tags arrive after the tabs (a key's type is read later): the tabs grow, and the active last
// one is still wholly in view afterwards.
TEST_F(TabStripTest, TheActiveTabStaysInViewWhenTheTagsArrive) {
    Calls calls;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* bar = new TabBar(&window);
    column->addWidget(bar);
    window.resize(700, 80);
    window.show();
    std::vector<TabStripItem> items;
    for (std::size_t i = 0; i < 15; ++i) {
        TabStripItem tab = item(i + 1, i == 14);
        tab.title = QStringLiteral("t:string:%1").arg(i);
        items.push_back(tab);
    }
    // First pass without tags, with the last tab active; the second pass sends the same ids, so
    // the existing tabs change their width instead of being replaced.
    bar->set_tabs(items, calls.handlers(false, false, false));
    QApplication::processEvents();
    QApplication::processEvents();
    for (auto& tab : items) tab.detail = QStringLiteral("STRING");
    bar->set_tabs(items, calls.handlers(false, false, false));
    QApplication::processEvents();
    QApplication::processEvents();
    TabStripTab* active = bar->tabs().back();
    // The tab's rectangle in the coordinates of the bar, which takes the scroll position into
    // account.
    const QRect seen(active->mapTo(bar, QPoint(0, 0)), active->size());
    EXPECT_GE(seen.left(), 0);
    // right() is the last pixel inside the rectangle, so in a bar 600 wide a fully visible tab
    // ends at 599 at most.
    EXPECT_LE(seen.right(), bar->width() - 1);
}

TEST_F(TabStripTest, TabsThatDoNotFitScrollInsteadOfWideningTheirWindow) {
    Calls calls;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* bar = new TabBar(&window);
    column->addWidget(bar);
    window.resize(600, 80);
    window.show();
    // Measured while the bar is empty. A layout passes the minimum width of its contents on to the
    // window, so tabs that asked for more room would raise this value and could push the window
    // beyond 600.
    const int empty_minimum = window.minimumSizeHint().width();
    for (const std::size_t count : {1u, 4u, 12u, 30u}) {
        SCOPED_TRACE(count);
        std::vector<TabStripItem> items;
        for (std::size_t i = 0; i < count; ++i) {
            TabStripItem tab = item(i + 1, i + 1 == count);
            // Long enough to be cut even when the bar holds a single tab, so the check for the
            // ellipsis is valid for each count.
            tab.title =
                QStringLiteral("session:user:%1:profile:preferences:theme:colours:dark").arg(i);
            items.push_back(tab);
        }
        bar->set_tabs(items, calls.handlers(false, false, false));
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_EQ(window.minimumSizeHint().width(), empty_minimum);
        EXPECT_EQ(window.width(), 600);
        // The bar has to stay one row high however many tabs it holds.
        EXPECT_LE(bar->height(), kit::rem_px(2.5));
        for (TabStripTab* tab : bar->tabs()) {
            EXPECT_GE(tab->width(), tab->minimumWidth());
            auto* title = static_cast<kit::ElidedLabel*>(tab->title_label());
            EXPECT_TRUE(title->shown_text().endsWith(QStringLiteral("…")))
                << title->shown_text().toStdString();
        }
        // The active (last) tab is in view.
        TabStripTab* active = bar->tabs().back();
        const QRect seen(active->mapTo(bar, QPoint(0, 0)), active->size());
        EXPECT_GE(seen.left(), 0);
        EXPECT_LE(seen.right(), bar->width());
    }
    // The wheel moves the row back to the first tab.
    auto* area = bar->findChild<QScrollArea*>("tab-bar-scroll");
    ASSERT_TRUE(area);
    auto* viewport = area->viewport();
    // Each event is one notch of 120 units upwards, sent to the viewport, where a scroll area
    // receives its wheel input. The loop starts with 30 tabs scrolled to the last one; notches
    // left over after reaching the start must have no effect, hence the exact 0 below.
    for (int i = 0; i < 100; ++i) {
        QWheelEvent wheel(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(),
                          QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    }
    EXPECT_EQ(bar->tabs().front()->mapTo(bar, QPoint(0, 0)).x(), 0);
}

}  // namespace
}  // namespace velmo::ui::tab_strip
