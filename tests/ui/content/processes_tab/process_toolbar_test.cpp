// The processes tab as drawn, without a connection: its toolbar and its grid's header.

#include <gtest/gtest.h>

#include <QEvent>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/follows_keymap.h"
#include "support/interface_size.h"
#include "support/qt_application.h"
#include "support/theme_fonts.h"
#include "ui/appearance/application_look.h"
#include "ui/content/processes_tab/process_tab.h"
#include "ui/content/processes_tab/sort_hint_header.h"
#include "ui/kit/element_id_role.h"
#include "ui/kit/sizes.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::process_tab {
namespace {

// The counts are in small text, at the text size of the moment: also after the tab opened, as
// the size grows and shrinks.
TEST(ProcessToolbar, CountsAreDrawnInSmallText) {
    appearance::install_application_look();
    const test::ThemeFontSize sizes;
    sizes.set(13.0);
    ASSERT_TRUE(test::run_queued_events());
    QWidget window;
    auto* tab =
        new ProcessTab({"c1", "", {}, [] { return std::nullopt; }, [] { return false; }}, &window);
    window.resize(1000, 500);
    window.show();
    for (const double size : {13.0, 20.0, 13.0}) {
        sizes.set(size);
        ASSERT_TRUE(test::run_queued_events());
        for (const char* name : {"process-count", "process-hidden-count"}) {
            auto* label = tab->findChild<QLabel*>(name);
            ASSERT_NE(label, nullptr) << name;
            EXPECT_EQ(QFontInfo(label->font()).pixelSize(), kit::rem_px(0.875)) << name << size;
            EXPECT_LT(QFontInfo(label->font()).pixelSize(), QFontInfo(tab->font()).pixelSize())
                << name << size;
        }
    }
}

// The toolbar's parts never overlap: a search that cannot have its width gives way to the counts
// beside it; where there is room it is as wide as at the default size, grown with the text.
TEST(ProcessToolbar, TheSearchGivesWayToTheCountsInANarrowTab) {
    appearance::install_application_look();
    const velmo::test::ThemeFontSize sizes;
    const struct {
        double size;
        int width;
        bool room;  // the search has its whole width
    } cases[] = {{13, 1000, true}, {20, 1000, true}, {18, 600, false}, {20, 600, false}};
    for (const auto& c : cases) {
        sizes.set(c.size);
        QWidget window;
        auto* tab = new ProcessTab(
            {"c1", "", {}, [] { return std::nullopt; }, [] { return false; }}, &window);
        tab->resize(c.width, 500);
        window.resize(c.width, 500);
        window.show();
        for (int round = 0; round < 4; ++round) ASSERT_TRUE(velmo::test::run_queued_events());
        const std::string when =
            std::to_string(int(c.size)) + " px, " + std::to_string(c.width) + " wide";
        auto* search = tab->findChild<QLineEdit*>("process-search");
        velmo::test::expect_search_beside_count(search, tab->findChild<QLabel*>("process-count"),
                                                c.room, kit::scaled_px(280), when);
    }
}

// Where the search would be squeezed to a few letters beside the counts, the counts take a line
// of their own below it: every part of the toolbar shows whole inside the tab, at the default
// text size and a large one, and a wide tab keeps its one line.
TEST(ProcessToolbar, ANarrowTabStandsTheCountsBelowTheSearch) {
    appearance::install_application_look();
    const velmo::test::ThemeFontSize sizes;
    const struct {
        double size;
        int width;
        bool below;
    } cases[] = {{13, 1000, false}, {20, 1000, false}, {20, 424, true}, {13, 330, true}};
    for (const auto& c : cases) {
        sizes.set(c.size);
        const std::string when =
            std::to_string(int(c.size)) + " px, " + std::to_string(c.width) + " wide";
        // As in a window, the tab has only the width it is given.
        QWidget window;
        window.setFixedSize(c.width, 500);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        auto* tab = new ProcessTab(
            {"c1", "", {}, [] { return std::nullopt; }, [] { return false; }}, &window);
        column->addWidget(tab);
        window.show();
        for (int round = 0; round < 4; ++round) ASSERT_TRUE(velmo::test::run_queued_events());
        auto* toolbar = tab->findChild<QWidget*>("process-toolbar");
        auto* search = tab->findChild<QLineEdit*>("process-search");
        auto* count = tab->findChild<QLabel*>("process-count");
        ASSERT_TRUE(toolbar && search && count) << when;
        for (QWidget* part : toolbar->findChildren<QWidget*>()) {
            if (!part->isVisibleTo(&window) || part->parentWidget() != toolbar) continue;
            const QRect box(part->mapTo(&window, QPoint(0, 0)), part->size());
            EXPECT_TRUE(window.rect().contains(box)) << part->objectName().toStdString() << when;
        }
        EXPECT_GE(search->width(), kit::scaled_px(100)) << when;
        EXPECT_GE(count->width(), count->sizeHint().width()) << when;
        EXPECT_EQ(count->geometry().top() > search->geometry().bottom(), c.below) << when;
        if (!c.below) {
            EXPECT_EQ(toolbar->height(), kit::rem_px(2.5)) << when;
        }
        EXPECT_GE(tab->findChild<QTableView*>()->mapTo(&window, QPoint(0, 0)).y(),
                  toolbar->mapTo(&window, QPoint(0, toolbar->height())).y())
            << when;
    }
}

// A toolbar standing on two lines keeps them while the tab redraws (a refresh, a search typed,
// the theme): it never drops to one line's height and back, which would jump the grid below.
TEST(ProcessToolbar, AStackedToolbarKeepsItsHeightAsTheTabRedraws) {
    appearance::install_application_look();
    const velmo::test::ThemeFontSize sizes;
    sizes.set(20);
    QWidget window;
    window.setFixedSize(424, 500);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* tab =
        new ProcessTab({"c1", "", {}, [] { return std::nullopt; }, [] { return false; }}, &window);
    column->addWidget(tab);
    window.show();
    for (int round = 0; round < 4; ++round) ASSERT_TRUE(velmo::test::run_queued_events());
    auto* toolbar = tab->findChild<QWidget*>("process-toolbar");
    auto* search = tab->findChild<QLineEdit*>("process-search");
    ASSERT_TRUE(toolbar && search);
    const int stacked = toolbar->height();
    ASSERT_GT(stacked, kit::rem_px(2.5)) << "the toolbar is on one line: nothing to keep";
    struct Heights : QObject {
        std::vector<int> seen;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Resize)
                seen.push_back(static_cast<QWidget*>(watched)->height());
            return false;
        }
    } heights;
    toolbar->installEventFilter(&heights);
    const struct {
        const char* what;
        std::function<void()> act;
    } redraws[] = {
        {"a refresh", [&] { tab->refresh(); }},
        {"a search typed", [&] { QTest::keyClicks(search, "ab"); }},
        {"the theme changed", [&] { sizes.set(20); }},
    };
    for (const auto& redraw : redraws) {
        heights.seen.clear();
        redraw.act();
        for (int round = 0; round < 4; ++round) ASSERT_TRUE(velmo::test::run_queued_events());
        for (const int height : heights.seen) EXPECT_EQ(height, stacked) << redraw.what;
        EXPECT_EQ(toolbar->height(), stacked) << redraw.what;
    }
    toolbar->removeEventFilter(&heights);
}

// The refresh button names the refresh key as bound, also after a rebind while it is shown.
TEST(ProcessToolbar, RefreshTooltipNamesTheCurrentBinding) {
    QWidget window;
    auto* tab =
        new ProcessTab({"c1", "", {}, [] { return std::nullopt; }, [] { return false; }}, &window);
    window.show();
    auto* refresh = tab->findChild<QWidget*>("process-refresh");
    ASSERT_NE(refresh, nullptr);
    velmo::test::expect_texts_follow_keymap(
        {{"data.refresh", "alt-f2", [refresh] { return refresh->toolTip(); }}});
}

// Every column's sort hint carries its id; the column the table sorts has no hint, so no id.
TEST(ProcessHeader, SortHintsCarryTheirIdsWhileShown) {
    QWidget window;
    auto* tab =
        new ProcessTab({"c1", "", {}, [] { return std::nullopt; }, [] { return false; }}, &window);
    auto* grid = tab->findChild<QTableView*>("process-grid");
    ASSERT_NE(grid, nullptr);
    const auto id = [&](int column) {
        return grid->model()->headerData(column, Qt::Horizontal, kit::kElementIdRole).toString();
    };
    for (int column = 0; column < 7; ++column)
        EXPECT_EQ(id(column), QStringLiteral("proc-th-sort-%1").arg(column));
    auto* header = qobject_cast<SortHintHeader*>(grid->horizontalHeader());
    ASSERT_NE(header, nullptr);
    emit header->sort_button_clicked(5);
    EXPECT_EQ(id(5), QString());
    EXPECT_EQ(id(2), "proc-th-sort-2");
}

// After an interface font size change the grid's header keeps its smaller text and the rows
// their rem height, as in a tab opened at that size, whether the tab was shown or in the
// background at the change.
TEST(ProcessHeader, FollowsAnInterfaceFontSizeChange) {
    appearance::install_application_look();
    const test::ThemeFontSize sizes;
    const auto shape = [](ProcessTab* tab) {
        auto* grid = tab->findChild<QTableView*>("process-grid");
        return std::pair{QFontInfo(grid->horizontalHeader()->font()).pixelSize(),
                         grid->verticalHeader()->defaultSectionSize()};
    };
    const auto open = [](QWidget* window) {
        return new ProcessTab({"c1", "", {}, [] { return std::nullopt; }, [] { return false; }},
                              window);
    };
    for (const auto& [from, to] : {std::pair{13.0, 18.0}, std::pair{18.0, 13.0}}) {
        sizes.set(from);
        ASSERT_TRUE(test::run_queued_events());
        QWidget shown_window;
        ProcessTab* shown = open(&shown_window);
        shown_window.show();
        QWidget hidden_window;
        ProcessTab* hidden = open(&hidden_window);
        ASSERT_TRUE(test::run_queued_events());
        sizes.set(to);
        ASSERT_TRUE(test::run_queued_events());
        hidden_window.show();
        QWidget fresh_window;
        ProcessTab* fresh = open(&fresh_window);
        fresh_window.show();
        ASSERT_TRUE(test::run_queued_events());
        EXPECT_EQ(
            QFontInfo(fresh->findChild<QTableView*>("process-grid")->horizontalHeader()->font())
                .pixelSize(),
            kit::rem_px(0.875));
        EXPECT_EQ(shape(shown), shape(fresh)) << from << " -> " << to << " shown";
        EXPECT_EQ(shape(hidden), shape(fresh)) << from << " -> " << to << " in the background";
    }
}

}  // namespace
}  // namespace velmo::ui::content::process_tab
