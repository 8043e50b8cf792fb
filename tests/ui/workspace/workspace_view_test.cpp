#include <gtest/gtest.h>

#include <QAction>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <algorithm>

#include "lib/i18n.h"
#include "storage/driver_opening.h"
#include "support/follows_keymap.h"
#include "support/menu_bar_entry.h"
#include "support/qt_application.h"
#include "support/tab_walk.h"
#include "support/theme_fonts.h"
#include "ui/actions/action.h"
#include "ui/app_menu/app_menu.h"
#include "ui/app_state/connection_list.h"
#include "ui/brand/brand_assets.h"
#include "ui/connection_switcher/connection_card.h"
#include "ui/connection_switcher/switcher_panel.h"
#include "ui/connection_switcher/switcher_slot.h"
#include "ui/kit/button.h"
#include "ui/kit/placeholder_width.h"
#include "ui/kit/segmented.h"
#include "ui/kit/toast.h"
#include "ui/kit/windows.h"
#include "ui/title_bar/title_bar_parts.h"
#include "ui/title_bar/workspace_title.h"
#include "ui/workspace/catalogue_sidebar.h"
#include "ui/workspace/recording_content.h"
#include "ui/workspace/title_row.h"
#include "ui/workspace/workspace.h"
#include "ui/workspace/workspace_window.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::workspace {
namespace {

class WorkspaceView : public testing::WorkspaceWindow {
  protected:
    // A workspace whose object tree already holds a catalogue.
    testing::CatalogueSidebar* open_with_catalogue() {
        testing::CatalogueSidebar* tree = nullptr;
        ChildViews views;
        views.sidebar = [&](const ChildContext& context) {
            return tree = new testing::CatalogueSidebar(context);
        };
        open(sqlite_record("lite"), views);
        return tree;
    }

    bool dispatch(const char* action) { return actions::dispatch(action, ws->focus_handle()); }

    // A button in each part, made after the parts (as a tab opened late makes its own); the
    // title row's is returned.
    QWidget* add_stops_to_parts() {
        // The stand-in tab's editor hands Tab on rather than type it.
        for (auto* editor : ws->findChildren<QPlainTextEdit*>()) editor->setTabChangesFocus(true);
        const auto add = [](QWidget* part, const char* name) {
            auto* button = new QPushButton(QString::fromUtf8(name), part);
            button->setObjectName(name);
            button->setGeometry(0, 0, 60, 24);
            button->show();
            button->raise();
            return button;
        };
        add(ws->details_panel(), "in-details");
        add(ws->sql_console(), "in-console");
        add(ws->content(), "in-content");
        return add(ws->title_row(), "in-title");
    }

    QString toast_texts() const {
        QString all;
        if (auto* overlay = kit::ToastOverlay::find(window.get())) {
            for (auto* toast : overlay->toasts()) all += toast->text() + "\n";
        }
        return all;
    }

    // A workspace with a menu bar in a window row, after a rail of `rail_width` (none for 0),
    // shown; returns the rail.
    QWidget* show_in_row(int rail_width) {
        app_menu::install({});
        brand::init_assets();
        const auto record = sqlite_record("lite");
        save({record});
        list = std::make_unique<app_state::ConnectionList>(
            std::vector<storage::StoredConnectionConfig>{record}, nullptr);
        window = std::make_unique<QWidget>();
        auto* row = new QHBoxLayout(window.get());
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        QWidget* rail = nullptr;
        if (rail_width > 0) {
            rail = new QWidget(window.get());
            rail->setFixedWidth(rail_width);
            row->addWidget(rail);
        }
        ws = new Workspace(shared_manager(), list.get(), record.id, window.get(), child_views());
        ws->set_host_inset(12);
        row->addWidget(ws, 1);
        window->resize(1600, 760);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return rail;
    }
};

TEST_F(WorkspaceView, TheTitleRowFitsBesideTheRailAndNeverWidensItsWindow) {
    // A window 36 px wider than the row needs for its menus, whose rail takes 72 px: the title row
    // folds its menus into one button to fit what is left instead of pushing the window wider.
    auto* rail = show_in_row(72);
    auto* title = dynamic_cast<TitleRow*>(ws->title_row());
    ASSERT_NE(title, nullptr);
    const int width = static_cast<int>(title->menus_need()) + 12 + 36;
    window->resize(width, 760);
    EXPECT_TRUE(velmo::test::process_events_until([&] { return ws->title_flags().menu_collapsed; }))
        << "36 px short of what the menus need";
    EXPECT_EQ(window->width(), width);

    rail->hide();  // the last but one connection closed
    EXPECT_TRUE(
        velmo::test::process_events_until([&] { return !ws->title_flags().menu_collapsed; }));
    EXPECT_EQ(window->width(), width);
}

TEST_F(WorkspaceView, TheTitleRowFoldsItsMenusWhereTheyCutTheSearchPlaceholderInItsLanguage) {
    show_in_row(0);
    auto* title = dynamic_cast<TitleRow*>(ws->title_row());
    ASSERT_NE(title, nullptr);
    auto* input = title->findChild<QLineEdit*>("global-search-input");
    ASSERT_NE(input, nullptr);
    const auto need = [&](const char* locale) {
        lib::i18n::set_locale(locale);
        kit::announce_language_change();
        EXPECT_TRUE(velmo::test::run_queued_events());
        return title->menus_need();
    };
    const float chinese = need("zh-CN");
    const float english = need("en");
    EXPECT_LT(chinese, english) << "the Chinese placeholder is the shorter";
    struct Case {
        const char* locale;
        int width;
        bool collapsed;
    };
    const int between = static_cast<int>((chinese + english) / 2) + 12;
    const Case cases[] = {
        {"en", between, true},
        {"zh-CN", between, false},
        {"en", static_cast<int>(english) + 12, false},
        {"en", static_cast<int>(english) + 11, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.width));
        lib::i18n::set_locale(c.locale);
        kit::announce_language_change();
        window->resize(c.width, 760);
        EXPECT_TRUE(velmo::test::process_events_until(
            [&] { return title->state().flags.menu_collapsed == c.collapsed; }));
        if (!c.collapsed) {
            EXPECT_TRUE(velmo::test::process_events_until([&] {
                return input->width() >= kit::placeholder_width(*input);
            })) << "the menus cut the placeholder: "
                << input->width() << " < " << kit::placeholder_width(*input);
        }
    }
    // A language change alone decides the fold again, with the window's width unchanged.
    lib::i18n::set_locale("en");
    kit::announce_language_change();
    window->resize(between, 760);
    EXPECT_TRUE(
        velmo::test::process_events_until([&] { return title->state().flags.menu_collapsed; }));
    lib::i18n::set_locale("zh-CN");
    kit::announce_language_change();
    EXPECT_TRUE(
        velmo::test::process_events_until([&] { return !title->state().flags.menu_collapsed; }));
    lib::i18n::set_locale("en");
    kit::announce_language_change();
    EXPECT_TRUE(
        velmo::test::process_events_until([&] { return title->state().flags.menu_collapsed; }));
}

TEST_F(WorkspaceView, NewWorkspaceShowsTheTreeAndHidesConsoleAndDetails) {
    open(sqlite_record("lite"));
    EXPECT_TRUE(ws->sidebar_visible());
    EXPECT_FALSE(ws->console_visible());
    EXPECT_EQ(ws->left_tab(), 0);
    EXPECT_TRUE(ws->details_visible());
    EXPECT_FALSE(ws->details_drawn()) << "no table or query tab feeds the panel yet";
    EXPECT_EQ(ws->split_id(), "workspace-split-true-false-240-280");
    EXPECT_TRUE(ws->sidebar()->isVisible());
    EXPECT_FALSE(ws->sql_console()->isVisible());
}

// Tab and Shift+Tab go round what shows, never to the workspace itself or a part nothing shows.
TEST_F(WorkspaceView, TabStopsAreAllShownAndGoRoundBothWays) {
    open(sqlite_record("lite"));
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        std::vector<QWidget*> seen;
        for (int i = 0; i < 80; ++i) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : ws, key);
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            const std::string what = focus->metaObject()->className() + std::string("#") +
                                     focus->objectName().toStdString();
            EXPECT_NE(focus, ws) << "stop " << i;
            EXPECT_TRUE(focus->isVisible()) << what;
            EXPECT_FALSE(focus->visibleRegion().isEmpty()) << what;
            if (!seen.empty() && focus == seen.front()) break;
            seen.push_back(focus);
        }
        EXPECT_GE(seen.size(), 3U);
    }
}

// The title row reads left to right under Tab: menu, back and forward, the search, the tools.
TEST_F(WorkspaceView, TabWalksTheTitleRowLeftToRight) {
    open(sqlite_record("lite"));
    auto* edit = ws->title_row()->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    for (auto* button : ws->title_row()->findChildren<QPushButton*>()) button->setEnabled(true);
    std::vector<QWidget*> walked;
    for (int i = 0; i < 80 && walked.size() < 40; ++i) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : ws,
                        Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        if (!walked.empty() && focus == walked.front()) break;
        walked.push_back(focus);
    }
    std::vector<QWidget*> row;
    for (QWidget* stop : walked)
        if (ws->title_row()->isAncestorOf(stop)) row.push_back(stop);
    ASSERT_GE(row.size(), 4U);
    EXPECT_TRUE(std::find(row.begin(), row.end(), edit) != row.end());
    // Round from wherever it started: the row's stops, from its leftmost, rise in x.
    std::rotate(row.begin(),
                std::min_element(row.begin(), row.end(),
                                 [&](QWidget* a, QWidget* b) {
                                     return a->mapTo(ws, QPoint()).x() < b->mapTo(ws, QPoint()).x();
                                 }),
                row.end());
    for (std::size_t i = 1; i < row.size(); ++i)
        EXPECT_GT(row[i]->mapTo(ws, QPoint()).x(), row[i - 1]->mapTo(ws, QPoint()).x())
            << row[i - 1]->objectName().toStdString() << " then "
            << row[i]->objectName().toStdString();
}

// Tab reads the parts as they stand: title row, side column, tab area, console, details panel,
// though the tab area's controls were made after the panels beside it, as a tab opened late is.
TEST_F(WorkspaceView, TabGoesThroughThePartsInReadingOrderWhateverOrderTheyWereMadeIn) {
    open(sqlite_record("lite"));
    ASSERT_TRUE(dispatch("content_tabs::NewQueryTab"));
    ASSERT_TRUE(dispatch("workspace::ToggleConsole"));
    ASSERT_TRUE(ws->details_drawn());
    QWidget* title = add_stops_to_parts();
    title->setFocus(Qt::OtherFocusReason);
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        QStringList order;
        for (int i = 0; i < 120; ++i) {
            QTest::keyClick(QApplication::focusWidget(), key);
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            if (focus == title) break;
            if (focus->objectName().startsWith("in-")) order << focus->objectName();
        }
        const QStringList expected = key == Qt::Key_Tab
                                         ? QStringList{"in-content", "in-console", "in-details"}
                                         : QStringList{"in-details", "in-console", "in-content"};
        EXPECT_EQ(order, expected) << order.join(' ').toStdString();
    }
    // Shift+Tab from the first stop goes round to the last.
    const std::vector<QWidget*> chain = [&] {
        std::vector<QWidget*> all;
        for (int i = 0; i < 120; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            if (QApplication::focusWidget() == title) break;
            all.push_back(QApplication::focusWidget());
        }
        return all;
    }();
    ASSERT_FALSE(chain.empty());
    QTest::keyClick(title, Qt::Key_Tab);
    const QWidget* first = QApplication::focusWidget();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), title);
    EXPECT_EQ(first, chain.front());
    // Round from the last stop to the first in one step, passing by nothing on the way.
    chain.back()->setFocus(Qt::TabFocusReason);
    QSignalSpy moves(qApp, &QApplication::focusChanged);
    QTest::keyClick(chain.back(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), title);
    EXPECT_EQ(moves.size(), 1);
}

// The Objects, Favorites and History strip is one Tab stop in the side column, read between the
// connection card and the list below it; the arrows change the list and the keys stay on the strip.
TEST_F(WorkspaceView, TheKeyboardReachesAndChangesTheSideListStrip) {
    open(sqlite_record("lite"));
    auto* side = ws->findChild<QWidget*>("side-column");
    ASSERT_NE(side, nullptr);
    const auto walk = [&](const char* chosen) {
        std::vector<QWidget*> in_side;
        QStringList names;
        for (auto* stop : test::tab_walk(ws->window())) {
            if (!side->isAncestorOf(stop)) continue;
            in_side.push_back(stop);
            names << test::stop_name(stop);
        }
        EXPECT_EQ(test::out_of_reading_order(in_side, ws->window()).join("; ").toStdString(), "")
            << names.join(", ").toStdString();
        EXPECT_EQ(names.filter("left-tabs").join(",").toStdString(), chosen)
            << names.join(", ").toStdString();
    };
    walk("left-tabs-0");
    auto* tabs = ws->findChild<kit::SegmentedStrip*>("left-tabs");
    tabs->segment(0)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tabs->segment(0), Qt::Key_Right);
    EXPECT_EQ(ws->left_tab(), 1);
    EXPECT_EQ(QApplication::focusWidget(), tabs->segment(1));
    walk("left-tabs-1");
}

// Hosted beside the rail, Tab and Shift+Tab go round the rail and the workspace, each stop once,
// coming into the workspace at its first part and leaving it after its last, though a tab and the
// console were opened after the workspace was built.
TEST_F(WorkspaceView, TabGoesRoundTheRailAndTheWorkspaceInReadingOrderBothWays) {
    open_in_host(sqlite_record("lite"));
    ASSERT_TRUE(dispatch("content_tabs::NewQueryTab"));
    ASSERT_TRUE(dispatch("workspace::ToggleConsole"));
    ASSERT_TRUE(ws->details_drawn());
    add_stops_to_parts();
    auto* rail = host->findChild<QWidget*>("rail-add");
    ASSERT_NE(rail, nullptr);
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        const bool forward = key == Qt::Key_Tab;
        rail->setFocus(Qt::OtherFocusReason);
        std::vector<QWidget*> round;
        QStringList order;
        for (int i = 0; i < 120; ++i) {
            QTest::keyClick(QApplication::focusWidget(), key);
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            if (focus == rail) break;
            if (std::find(round.begin(), round.end(), focus) != round.end()) {
                ADD_FAILURE() << focus->objectName().toStdString() << " twice in a round";
                break;
            }
            round.push_back(focus);
            if (focus->objectName().startsWith("in-")) order << focus->objectName();
        }
        ASSERT_EQ(QApplication::focusWidget(), rail) << "the rail is never reached again";
        ASSERT_FALSE(round.empty());
        EXPECT_TRUE(ws->isAncestorOf(round.front()));
        EXPECT_TRUE((forward ? ws->title_row() : ws->details_panel())->isAncestorOf(round.front()))
            << round.front()->objectName().toStdString();
        QStringList expected{"in-title", "in-content", "in-console", "in-details"};
        if (!forward) std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(order, expected) << order.join(' ').toStdString();
    }
}

TEST_F(WorkspaceView, TogglesFlipTheirPanelsAndKeepTheOtherWidths) {
    open(sqlite_record("lite"));
    ASSERT_TRUE(dispatch("content_tabs::NewQueryTab"));
    EXPECT_TRUE(ws->details_drawn());
    EXPECT_EQ(ws->split_id(), "workspace-split-true-true-240-280");
    auto* sidebar_button = ws->title_row()->findChild<kit::Button*>("toggle-sidebar");
    ASSERT_TRUE(sidebar_button);
    EXPECT_TRUE(sidebar_button->isChecked());

    QTest::mouseClick(sidebar_button, Qt::LeftButton);
    EXPECT_FALSE(ws->sidebar_visible());
    EXPECT_EQ(ws->split_id(), "workspace-split-false-true-240-280");
    EXPECT_FALSE(sidebar_button->isChecked());

    ASSERT_TRUE(dispatch("table_tab::ToggleRowDetail"));
    EXPECT_FALSE(ws->details_visible());
    EXPECT_FALSE(ws->details_panel()->isVisible());

    ASSERT_TRUE(dispatch("workspace::ToggleConsole"));
    EXPECT_TRUE(ws->console_visible());
    EXPECT_TRUE(ws->sql_console()->isVisible());
    const auto console_split = ws->findChild<QSplitter*>("workspace-console-split");
    ASSERT_TRUE(console_split);
    EXPECT_EQ(console_split->sizes().back(), 180);
}

// An ER diagram, users or process tab feeds the panel no rows; the panel still shows and says so.
TEST_F(WorkspaceView, DetailsPanelShowsBesideATabThatFeedsItNothing) {
    struct OtherTab : testing::RecordingContent {
        using RecordingContent::RecordingContent;
        ContentState state() const override {
            ContentState state;
            state.tab_count = 1;
            return state;
        }
    };
    ChildViews views;
    views.content = [](const ChildContext& context) { return new OtherTab(context); };
    open(sqlite_record("lite"), views);
    emit ws->content()->changed();
    ASSERT_TRUE(ws->details_visible());
    EXPECT_TRUE(ws->details_drawn());
    EXPECT_TRUE(ws->details_panel()->isVisible());
    EXPECT_EQ(ws->split_id(), "workspace-split-true-true-240-280");

    ASSERT_TRUE(dispatch("table_tab::ToggleRowDetail"));
    EXPECT_FALSE(ws->details_drawn());
    EXPECT_FALSE(ws->details_panel()->isVisible());
}

TEST_F(WorkspaceView, DraggedWidthsAreStoredWithinTheirRanges) {
    open(sqlite_record("lite"));
    dispatch("content_tabs::NewQueryTab");
    ws->on_split_resized({310.4F, 600, 280});
    EXPECT_FLOAT_EQ(ws->sidebar_width(), 310.4F);
    EXPECT_EQ(ws->split_id(), "workspace-split-true-true-310-280");
    ws->on_split_resized({120, 700, 600});
    EXPECT_FLOAT_EQ(ws->sidebar_width(), 180);
    EXPECT_FLOAT_EQ(ws->details_width(), 480);
}

// The narrowest details panel is 220 px, and wider where the panel's header needs more at a
// large text size.
TEST_F(WorkspaceView, TheNarrowestDetailsPanelGrowsWithWhatItsHeaderNeeds) {
    struct Header : DetailsPane {
        explicit Header(const ChildContext&) {}
        void set_source(QWidget*) override {}
        int minimum_width() const override {
            return static_cast<int>(16 * kit::Theme::global().font_size());
        }
    };
    const test::ThemeFontSize sizes;
    ChildViews views;
    views.details = [](const ChildContext& context) { return new Header(context); };
    open(sqlite_record("lite"), views);
    auto* box = ws->findChild<QWidget*>("details-box");
    ASSERT_NE(box, nullptr);
    const struct {
        double size;
        int least;
    } cases[] = {{13, 220}, {20, 320}, {40, 480}, {13, 220}};
    for (const auto& c : cases) {
        sizes.set(c.size);
        ASSERT_TRUE(::velmo::test::process_events_until([&] {
            return box->minimumWidth() == c.least;
        })) << c.size
            << " px: " << box->minimumWidth();
    }
}

// The side column is never so narrow that its page switcher cuts a page's name, at any text
// size, and the title row keeps the column's width; back at the usual size it has its own again.
TEST_F(WorkspaceView, TheSidebarsPageSwitcherReadsWholeAtEveryTextSize) {
    const test::ThemeFontSize sizes;
    open(sqlite_record("lite"));
    ws->resize(1280, 800);
    ws->show();
    auto* box = ws->findChild<QWidget*>("side-box");
    auto* bar = ws->title_row()->findChild<title_bar::TitleBarRow*>("title-bar");
    ASSERT_TRUE(box && bar);
    for (const double size : {20.0, 16.0, 24.0, 13.0}) {
        sizes.set(size);
        ASSERT_TRUE(::velmo::test::run_queued_events());
        const auto whole = [&] {
            auto* tabs = ws->findChild<kit::SegmentedStrip*>("left-tabs");
            if (!tabs || tabs->count() != 3) return false;
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->segment(i)->shown_label() != tabs->segment(i)->spec().label) return false;
            return bar->length() == box->width();
        };
        EXPECT_TRUE(::velmo::test::process_events_until(whole))
            << size << " px: column " << box->width() << ", title " << bar->length() << " " << [&] {
                   std::string out;
                   auto* tabs = ws->findChild<kit::SegmentedStrip*>("left-tabs");
                   for (int i = 0; tabs && i < tabs->count(); ++i)
                       out += tabs->segment(i)->shown_label().toStdString() + " ";
                   return out;
               }();
    }
    EXPECT_TRUE(::velmo::test::process_events_until([&] { return box->width() == 240; }))
        << box->width();
}

// The title row is the shared title bar, given the sidebar's width (none while it is hidden);
// the search sits in the part where a press does not move the window.
TEST_F(WorkspaceView, TheTitleRowIsTheSharedBarGivenTheSidebarWidth) {
    open(sqlite_record("lite"));
    auto* bar = ws->title_row()->findChild<title_bar::TitleBarRow*>("title-bar");
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->length(), 240);
    auto* search = ws->title_row()->findChild<title_bar::SearchSlot*>("title-search-slot");
    ASSERT_TRUE(search);
    EXPECT_EQ(search->parentWidget()->objectName(), "title-bar-fill");
    ws->on_split_resized({310.4F, 600});
    EXPECT_EQ(bar->length(), 310);
    dispatch("workspace::ToggleSidebar");
    EXPECT_EQ(bar->length(), 0);
    dispatch("workspace::ToggleSidebar");
    EXPECT_EQ(bar->length(), 310);
}

TEST_F(WorkspaceView, FocusSidebarFilterShowsTheColumnAndFocusesTheFilter) {
    open(sqlite_record("lite"));
    dispatch("workspace::ToggleSidebar");
    ASSERT_FALSE(ws->sidebar_visible());
    ASSERT_TRUE(dispatch("workspace::FocusSidebarFilter"));
    EXPECT_TRUE(ws->sidebar_visible());
    auto* filter = ws->sidebar()->findChild<QLineEdit*>("sidebar-filter");
    ASSERT_TRUE(filter);
    EXPECT_TRUE(test::process_events_until([&] { return filter->hasFocus(); }));
}

// The title row's tooltips and the sidebar filter name the keys as bound, also after a rebind
// while they are shown.
TEST_F(WorkspaceView, KeyHintsNameTheCurrentBindings) {
    open(sqlite_record("lite"));
    ws->on_split_resized({400, 600, 280});
    QApplication::processEvents();
    const auto tip = [&](const char* id) {
        return [this, id] {
            auto* button = ws->title_row()->findChild<QWidget*>(id);
            return button ? button->toolTip() : QString("none");
        };
    };
    auto* filter = ws->sidebar()->findChild<QLineEdit*>("sidebar-filter");
    ASSERT_TRUE(filter);
    velmo::test::expect_texts_follow_keymap({
        {"tabs.back", "alt-f2", tip("title-back")},
        {"tabs.forward", "alt-f3", tip("title-forward")},
        {"data.refresh", "alt-f5", tip("title-refresh")},
        {"global.toggle_console", "alt-f6", tip("toggle-console")},
        {"data.toggle_detail", "alt-f7", tip("toggle-details")},
        // Where the placeholder leaves the key out, its tooltip names it.
        {"global.focus_sidebar_filter", "alt-f8",
         [&] { return filter->placeholderText() + filter->toolTip(); }},
    });
}

// The sidebar filter's placeholder is never cut: it names the shortcut where the field shows it
// whole and leaves it out of a narrower field, the tooltip then naming it.
TEST_F(WorkspaceView, TheSidebarFilterPlaceholderIsShownWhole) {
    for (const char* locale : {"en", "zh-CN"}) {
        SCOPED_TRACE(locale);
        lib::i18n::set_locale(locale);
        open(sqlite_record("lite"));
        auto* filter = ws->sidebar()->findChild<QLineEdit*>("sidebar-filter");
        ASSERT_TRUE(filter);
        for (const float width : {240.F, 400.F, 180.F}) {
            SCOPED_TRACE(width);
            ws->on_split_resized({width, 700, 280});
            QApplication::processEvents();
            EXPECT_LE(kit::placeholder_width(*filter), filter->width())
                << filter->placeholderText().toStdString();
            // The tooltip names the shortcut only where the placeholder leaves it out.
            const bool whole = filter->placeholderText().contains("Ctrl+Shift+F");
            EXPECT_EQ(filter->toolTip().contains("Ctrl+Shift+F"), !whole);
            EXPECT_EQ(filter->toolTip().isEmpty(), whole);
        }
        // English at 180 is too narrow for the key; how wide Chinese is depends on the fonts the
        // machine has (a machine without a CJK font draws boxes), so its checks are the loop's.
        const bool whole = filter->placeholderText().contains("Ctrl+Shift+F");
        if (std::string_view(locale) == "en") {
            EXPECT_FALSE(whole);
        }
        // Typed text hides the placeholder, and the tooltip goes with it.
        filter->setText("ord");
        EXPECT_TRUE(filter->toolTip().isEmpty());
        filter->clear();
        EXPECT_EQ(filter->toolTip().contains("Ctrl+Shift+F"), !whole);
        ws->on_split_resized({400, 600, 280});
        QApplication::processEvents();
        EXPECT_TRUE(filter->placeholderText().contains("Ctrl+Shift+F"));
        EXPECT_TRUE(filter->toolTip().isEmpty());
        // A larger text size at the same width fits the placeholder again.
        QFont larger = filter->font();
        larger.setPointSizeF(larger.pointSizeF() * 2);
        filter->setFont(larger);
        QApplication::processEvents();
        EXPECT_LE(kit::placeholder_width(*filter), filter->width())
            << filter->placeholderText().toStdString();
        EXPECT_EQ(filter->toolTip().isEmpty(), filter->placeholderText().contains("Ctrl+Shift+F"));
    }
    lib::i18n::set_locale("en");
}

TEST_F(WorkspaceView, LibraryInsertWithNoQueryTabOpensOneHoldingTheSql) {
    open(sqlite_record("lite"));
    ws->set_left_tab(1);
    EXPECT_TRUE(ws->favorites_panel()->isVisible());
    ws->set_left_tab(2);
    EXPECT_TRUE(ws->history_panel()->isVisible());
    emit ws->history_panel()->insert_sql("SELECT * FROM orders");
    ASSERT_EQ(ws->content()->state().tab_count, 1U);
    auto* editor = ws->content()->findChild<QPlainTextEdit*>("query-editor");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->toPlainText(), "SELECT * FROM orders");
}

TEST_F(WorkspaceView, DetailsCloseEventHidesThePanelOnce) {
    open(sqlite_record("lite"));
    emit ws->details_panel()->close_requested();
    EXPECT_FALSE(ws->details_visible());
    emit ws->details_panel()->close_requested();
    EXPECT_FALSE(ws->details_visible());
}

TEST_F(WorkspaceView, MoreMenuFollowsTheSessionOfTheContentView) {
    open(sqlite_record("lite"));
    dispatch("content_tabs::NewQueryTab");
    auto enabled = [&](const char* action) {
        std::unique_ptr<QMenu> menu(ws->more_menu(nullptr));
        auto* entry = menu->findChild<QAction*>(action);
        return entry && entry->isEnabled();
    };
    EXPECT_TRUE(enabled("content_tabs::NewQueryTab"));
    EXPECT_TRUE(enabled("content_tabs::SplitQueryPane"));
    EXPECT_FALSE(enabled("content_tabs::ShowErDiagram")) << "no session yet";
    EXPECT_FALSE(enabled("content_tabs::ShowProcessList"));
    {
        std::unique_ptr<QMenu> menu(ws->more_menu(nullptr));
        EXPECT_FALSE(menu->findChild<QAction*>("content_tabs::ShowServerStatus"));
    }
    // The tree's choice of its database opens the connection; SQLite then has a session.
    auto* tree = ws->findChild<SidebarPane*>();
    ASSERT_TRUE(tree);
    emit tree->object_requested({ObjectRequestKind::UseSession, "main", "", ""});
    ASSERT_TRUE(test::process_events_until([&] { return ws->content()->session().has_value(); }));
    EXPECT_TRUE(enabled("content_tabs::ShowErDiagram"));
    EXPECT_FALSE(enabled("content_tabs::ShowProcessList"));
    EXPECT_FALSE(enabled("content_tabs::ShowUsers"));
}

// The ER diagram command from a key, the app menu or the search is not taken before the tab area
// has a session; once it has one it reaches the tab area.
TEST_F(WorkspaceView, ErDiagramWaitsForTheSessionOfTheTabArea) {
    testing::RecordingContent* content = nullptr;
    ChildViews views;
    views.content = [&](const ChildContext& context) {
        return content = new testing::RecordingContent(context);
    };
    const auto lite = sqlite_record("lite");
    open(lite, views);
    ASSERT_TRUE(content);
    EXPECT_FALSE(dispatch("content_tabs::ShowErDiagram"));
    EXPECT_TRUE(content->calls.empty());
    auto driver = storage::open_logged_driver(manager(), lite);
    ASSERT_TRUE(driver) << driver.error().display();
    content->session_value = ContentSession{*driver, "main", ""};
    emit content->changed();
    EXPECT_TRUE(dispatch("content_tabs::ShowErDiagram"));
    EXPECT_EQ(content->calls, std::vector<std::string>{"er"});
}

// Wide tab content (three query panes side by side) is fitted into what the window leaves the tab
// area; it never makes the window wider than the screen.
TEST_F(WorkspaceView, WideTabContentDoesNotWidenTheWindow) {
    ChildViews views;
    views.content = [&](const ChildContext& context) {
        auto* content = new testing::RecordingContent(context);
        content->setMinimumWidth(3000);
        return content;
    };
    open(sqlite_record("lite"), views);
    EXPECT_LT(ws->minimumSizeHint().width(), 1000);
}

TEST_F(WorkspaceView, MoreMenuShowsItsTextsAsWrittenWithoutMnemonics) {
    open(sqlite_record("lite"));
    std::unique_ptr<QMenu> menu(ws->more_menu(nullptr));
    auto* users = menu->findChild<QAction*>("content_tabs::ShowUsers");
    ASSERT_TRUE(users);
    EXPECT_EQ(users->iconText(), "Users & Privileges") << "what the menu draws";
    for (QAction* entry : menu->actions()) {
        if (entry->isSeparator()) continue;
        EXPECT_TRUE(QKeySequence::mnemonic(entry->text()).isEmpty()) << entry->text().toStdString();
    }
}

// The server-wide tabs open the connection themselves when no database is chosen yet.
constexpr const char* kServerTabActions[] = {"content_tabs::ShowProcessList",
                                             "content_tabs::ShowUsers"};

// The Window menu greys the server tabs the more menu greys, on engines that have no sessions or
// accounts to list, and they do nothing there from a key or the search either.
TEST_F(WorkspaceView, TheWindowMenuGreysTheServerTabsAnEngineLacks) {
    app_menu::install({});
    auto duck = record("duck", storage::DbKind::DuckDb);
    duck.path = folder / "duck.duckdb";
    auto pg = record("pg", storage::DbKind::Postgres);
    pg.host = "127.0.0.1";
    pg.port = 1;
    pg.ask_password = true;
    for (const auto& [r, offered] :
         {std::pair{sqlite_record("lite"), false}, std::pair{duck, false}, std::pair{pg, true}}) {
        open(r);
        for (const char* action : kServerTabActions) {
            SCOPED_TRACE(r.id + " " + action);
            EXPECT_EQ(test::menu_bar_enables(ws, action), offered);
            std::unique_ptr<QMenu> more(ws->more_menu(nullptr));
            auto* more_entry = more->findChild<QAction*>(action);
            ASSERT_TRUE(more_entry);
            EXPECT_EQ(more_entry->isEnabled(), offered);
            if (!offered) {
                EXPECT_FALSE(dispatch(action));
            }
        }
        window.reset();
    }
}

TEST_F(WorkspaceView, ServerTabsWithoutTheTypedPasswordAskToEnterItFirst) {
    auto r = record("asked", storage::DbKind::Postgres);
    r.name = "Warehouse";
    r.host = "127.0.0.1";
    r.port = 1;
    r.ask_password = true;
    for (const char* action : kServerTabActions) {
        open(r);
        dispatch(action);
        EXPECT_TRUE(test::process_events_until([&] {
            return toast_texts().contains(
                "Expand this connection in the sidebar and enter database password first");
        })) << action
            << ": " << toast_texts().toStdString();
        EXPECT_FALSE(ws->content()->session()) << action;
        window.reset();
    }
}

TEST_F(WorkspaceView, ServerTabsOnAnUnopenableConnectionShowTheError) {
    // Nothing listens on port 1: the connection is refused at once.
    auto r = record("refused", storage::DbKind::Postgres);
    r.host = "127.0.0.1";
    r.port = 1;
    for (const char* action : kServerTabActions) {
        open(r);
        dispatch(action);
        EXPECT_TRUE(test::process_events_until([&] {
            return toast_texts().startsWith("Failed to open connection: ");
        })) << action
            << ": " << toast_texts().toStdString();
        EXPECT_FALSE(ws->content()->session()) << action;
        window.reset();
    }
}

// A panel toggle that is on is drawn pressed, one that is off is not.
TEST_F(WorkspaceView, PanelTogglesLookPressedWhileTheirPanelIsShown) {
    open(sqlite_record("lite"));
    const auto fill = [&](const char* id) {
        auto* button = ws->title_row()->findChild<kit::Button*>(id);
        if (!button) return QColor();
        const QImage image = button->grab().toImage();
        return image.pixelColor(image.width() / 6, image.height() / 2);
    };
    ASSERT_TRUE(ws->sidebar_visible());
    ASSERT_FALSE(ws->console_visible());
    EXPECT_NE(fill("toggle-sidebar"), fill("toggle-console"));
    ASSERT_TRUE(dispatch("workspace::ToggleSidebar"));
    ASSERT_TRUE(dispatch("workspace::ToggleConsole"));
    EXPECT_NE(fill("toggle-sidebar"), fill("toggle-console"));
    const QColor pressed = fill("toggle-console");
    ASSERT_TRUE(dispatch("workspace::ToggleConsole"));
    EXPECT_EQ(fill("toggle-sidebar"), fill("toggle-console")) << "both off";
    EXPECT_NE(fill("toggle-console"), pressed);
}

TEST_F(WorkspaceView, TooltipsShowTheFixedDefaultKeystrokes) {
    open(sqlite_record("lite"));
    auto tooltip = [&](const char* id) {
        auto* button = ws->title_row()->findChild<kit::Button*>(id);
        return button ? button->toolTip() : QString();
    };
    EXPECT_EQ(tooltip("toggle-console"), "Toggle SQL Console (Ctrl+Shift+C)");
    EXPECT_EQ(tooltip("toggle-details"), "Toggle Details Panel (Ctrl+Shift+D)");
    EXPECT_EQ(tooltip("title-refresh"), "Refresh (Ctrl+R)");
}

// A language chosen in the preferences reaches the left tabs and the tooltips of an open workspace.
TEST_F(WorkspaceView, LeftTabsAndTooltipsFollowALanguageChange) {
    open(sqlite_record("lite"));
    const auto texts = [&] {
        QStringList out;
        if (auto* tabs = ws->findChild<QWidget*>("left-tabs"))
            for (auto* option : tabs->findChildren<kit::SegmentButton*>())
                out << option->spec().label;
        auto* console = ws->title_row()->findChild<kit::Button*>("toggle-console");
        out << (console ? console->toolTip() : QString());
        return out;
    };
    ASSERT_EQ(texts(), (QStringList{"Objects", "Favorites", "History",
                                    "Toggle SQL Console (Ctrl+Shift+C)"}));
    lib::i18n::set_locale("zh-CN");
    kit::announce_language_change();
    const auto changed = texts();
    lib::i18n::set_locale("en");
    EXPECT_EQ(changed, (QStringList{QString::fromUtf8("对象"), QString::fromUtf8("收藏"),
                                    QString::fromUtf8("历史"),
                                    QString::fromUtf8("切换 SQL 控制台（Ctrl+Shift+C）")}));
}

TEST_F(WorkspaceView, SessionRecordCarriesTheTabsAndRestoreBringsThemBack) {
    open(sqlite_record("lite"));
    dispatch("content_tabs::NewQueryTab");
    ws->content()->open_sql("SELECT 1");
    const auto saved = ws->session_record();
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->tabs.size(), 1U);

    auto* second = new Workspace(shared_manager(), list.get(), "lite", window.get());
    second->restore_session(*saved);
    ASSERT_TRUE(
        test::process_events_until([&] { return second->content()->state().tab_count == 1; }));
    auto* editor = second->content()->findChild<QPlainTextEdit*>("query-editor");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->toPlainText(), "SELECT 1");
}

// Saved again before the connection has opened (a slow server, a password prompt left open), the
// workspace keeps the last session's tabs and database rather than the empty ones it shows yet.
TEST_F(WorkspaceView, ARecordSavedBeforeTheRestoreIsDoneKeepsTheLastSession) {
    open(sqlite_record("lite"));
    dispatch("content_tabs::NewQueryTab");
    ws->content()->open_sql("SELECT 2");
    auto saved = ws->session_record();
    ASSERT_TRUE(saved);
    saved->database = "main";
    saved->catalog = "main";

    auto* second = new Workspace(shared_manager(), list.get(), "lite", window.get());
    second->restore_session(*saved);
    const auto early = second->session_record();
    ASSERT_TRUE(early);
    EXPECT_EQ(early->tabs, saved->tabs);
    EXPECT_EQ(early->database, saved->database);
    EXPECT_EQ(early->catalog, saved->catalog);
    EXPECT_EQ(early->active, saved->active);

    ASSERT_TRUE(
        test::process_events_until([&] { return second->content()->state().tab_count == 1; }));
    second->content()->new_query_tab();
    EXPECT_EQ(second->session_record()->tabs.size(), 2U) << "once restored, the live tabs count";
}

// The database the tree works on, with a schema chosen or a table or diagram opened there, is
// saved, and the restored tree switches back to it; a request without one keeps it.
TEST_F(WorkspaceView, TheCatalogOfATreeRequestIsSavedAndTheRestoreSwitchesBackToIt) {
    auto* tree = open_with_catalogue();
    ASSERT_TRUE(tree);
    EXPECT_EQ(ws->session_record()->catalog, std::nullopt);
    emit tree->object_requested(
        {ObjectRequestKind::UseSession, "analytics", "public", {}, "analytics"});
    EXPECT_EQ(ws->session_record()->catalog, "analytics");
    emit tree->object_requested(
        {ObjectRequestKind::OpenTableTab, "archive", "public", "t", "archive"});
    EXPECT_EQ(ws->session_record()->catalog, "archive");
    emit tree->object_requested(
        {ObjectRequestKind::ErDiagram, "archive", "sales", {}, std::nullopt});
    const auto saved = ws->session_record();
    EXPECT_EQ(saved->catalog, "archive");

    testing::CatalogueSidebar* restored_tree = nullptr;
    ChildViews views = child_views();
    views.sidebar = [&](const ChildContext& context) {
        return restored_tree = new testing::CatalogueSidebar(context);
    };
    auto* second = new Workspace(shared_manager(), list.get(), "lite", window.get(), views);
    ASSERT_TRUE(restored_tree);
    second->restore_session(*saved);
    EXPECT_EQ(restored_tree->switched, std::vector<std::string>{"archive"});
    EXPECT_TRUE(test::process_events_until([&] {
        return second->session_record()->catalog == std::optional<std::string>("archive");
    }));
}

TEST_F(WorkspaceView, SwitchDatabaseShowsTheColumnOpensThePopoverAndSwitchesToTheChosenEntry) {
    auto* tree = open_with_catalogue();
    ASSERT_TRUE(tree);
    dispatch("workspace::ToggleSidebar");
    ASSERT_FALSE(ws->sidebar_visible());

    ASSERT_TRUE(dispatch("quick_open::SwitchDatabase"));
    EXPECT_TRUE(ws->sidebar_visible()) << "the card lives in the side column";
    auto* panel = ws->switcher()->panel();
    ASSERT_TRUE(panel);
    auto* popover = ws->findChild<QFrame*>("connection-card-popover");
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(popover->isAncestorOf(panel));
    EXPECT_TRUE(test::process_events_until([&] { return panel->search_input()->hasFocus(); }));

    QTest::keyClicks(panel->search_input(), "arch");
    QTest::keyClick(panel->search_input(), Qt::Key_Return);
    EXPECT_TRUE(velmo::test::process_events_until([&] { return !ws->switcher()->is_open(); }));
    EXPECT_EQ(tree->switched, std::vector<std::string>{"archive"});
    EXPECT_FALSE(ws->findChild<QFrame*>("connection-card-popover") &&
                 ws->findChild<QFrame*>("connection-card-popover")->isVisible());

    // A second opening starts from an empty search on the new current database.
    ASSERT_TRUE(dispatch("quick_open::SwitchDatabase"));
    panel = ws->switcher()->panel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->search_input()->text().isEmpty());
    ASSERT_TRUE(panel->list().selected());
    EXPECT_EQ(panel->list().selected()->row, 1U) << "archive is current now";
    QTest::keyClick(panel->search_input(), Qt::Key_Escape);
    EXPECT_TRUE(velmo::test::process_events_until([&] { return !ws->switcher()->is_open(); }));
    EXPECT_EQ(tree->switched.size(), 1U);
}

TEST_F(WorkspaceView, SwitchDatabaseWarnsOnlyWhileTheConnectionIsNotEstablished) {
    struct Case {
        const char* name;
        std::uint8_t state;
        bool warns;
    };
    for (const Case& c : {Case{"connecting", 0, true}, Case{"failed", 2, true},
                          Case{"connected, databases loading", 1, false}}) {
        SCOPED_TRACE(c.name);
        testing::CatalogueSidebar* tree = nullptr;
        ChildViews views;
        views.sidebar = [&](const ChildContext& context) {
            tree = new testing::CatalogueSidebar(context);
            tree->has_catalogue = false;
            tree->state = c.state;
            return tree;
        };
        open(sqlite_record("lite"), views);
        ASSERT_TRUE(dispatch("quick_open::SwitchDatabase"));
        EXPECT_FALSE(ws->switcher()->is_open());
        EXPECT_EQ(toast_texts().contains("Connection not established"), c.warns);
    }
}

TEST_F(WorkspaceView, SwitchDatabaseInAConnectedFileWorkspaceListsItsDatabase) {
    open(sqlite_record("lite"));
    ASSERT_TRUE(dispatch("quick_open::SwitchDatabase"));
    EXPECT_FALSE(toast_texts().contains("Connection not established"));
    ASSERT_TRUE(ws->switcher()->is_open());
    auto* panel = ws->switcher()->panel();
    ASSERT_TRUE(panel->list().selected());
    QTest::keyClick(panel->search_input(), Qt::Key_Escape);
    EXPECT_TRUE(velmo::test::process_events_until([&] { return !ws->switcher()->is_open(); }));
}

// Back Up and Restore reach the tree once it shows an entry of its database list, whether or
// not it holds a database above its schemas.
TEST_F(WorkspaceView, BackupAndRestoreWaitForTheTreesDatabaseEntry) {
    auto* tree = open_with_catalogue();
    ASSERT_TRUE(tree);
    tree->calls.clear();
    EXPECT_FALSE(dispatch("workspace::BackupDatabase"));
    EXPECT_TRUE(tree->calls.empty());
    tree->schema = "main";
    emit tree->changed();
    EXPECT_TRUE(dispatch("workspace::BackupDatabase"));
    EXPECT_TRUE(dispatch("workspace::RestoreDatabase"));
    EXPECT_EQ(tree->calls, (std::vector<std::string>{"backup", "restore"}));
}

TEST_F(WorkspaceView, RefreshObjectsEventReloadsTheDatabasesObjectsThenTheDatabaseList) {
    auto* tree = open_with_catalogue();
    ASSERT_TRUE(tree);
    tree->calls.clear();
    emit ws->content()->refresh_objects("orders", "archive");
    EXPECT_EQ(tree->calls, (std::vector<std::string>{"load archive forced", "reload databases"}));
}

TEST_F(WorkspaceView, AStructureChangeFromATabReloadsThatTablesColumnsInTheTree) {
    auto* tree = open_with_catalogue();
    ASSERT_TRUE(tree);
    tree->calls.clear();
    emit ws->content()->table_structure_changed("public", "orders");
    EXPECT_EQ(tree->calls, (std::vector<std::string>{"columns public.orders"}));
}

TEST_F(WorkspaceView, ConsoleStartsAt180EveryTimeItIsShownAgain) {
    open(sqlite_record("lite"));
    auto* console_split = ws->findChild<QSplitter*>("workspace-console-split");
    ASSERT_TRUE(console_split);
    ASSERT_TRUE(dispatch("workspace::ToggleConsole"));
    const int total = console_split->sizes().front() + console_split->sizes().back();
    console_split->setSizes({total - 300, 300});
    ASSERT_EQ(console_split->sizes().back(), 300);
    ASSERT_TRUE(dispatch("workspace::ToggleConsole"));
    EXPECT_FALSE(ws->sql_console()->isVisible());
    ASSERT_TRUE(dispatch("workspace::ToggleConsole"));
    EXPECT_TRUE(ws->sql_console()->isVisible());
    EXPECT_EQ(console_split->sizes().back(), 180);
}

TEST_F(WorkspaceView, LeftTabsShowTheTreeFavoritesOrHistoryUnderTheCard) {
    open(sqlite_record("lite"));
    struct Case {
        std::uint8_t tab;
        bool tree, favorites, history;
    };
    for (const Case c :
         {Case{1, false, true, false}, Case{2, false, false, true}, Case{0, true, false, false}}) {
        SCOPED_TRACE(int(c.tab));
        ws->set_left_tab(c.tab);
        QApplication::processEvents();
        EXPECT_EQ(ws->left_tab(), c.tab);
        EXPECT_EQ(ws->sidebar()->isVisible(), c.tree);
        EXPECT_EQ(ws->favorites_panel()->isVisible(), c.favorites);
        EXPECT_EQ(ws->history_panel()->isVisible(), c.history);
        auto* tabs = ws->findChild<QWidget*>("left-tabs");
        ASSERT_TRUE(tabs);
        EXPECT_TRUE(tabs->isVisible()) << "the tabs stay above the panels";
    }
}

}  // namespace
}  // namespace velmo::ui::workspace
