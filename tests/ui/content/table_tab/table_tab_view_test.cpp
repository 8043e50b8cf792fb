// The table tab on the offscreen platform against SQLite: first page, paging, sorting, the filter
// bar typed into, counting, and the errors of a bad filter and of a table that is gone.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>

#include "filter_bar_testing.h"
#include "support/follows_keymap.h"
#include "support/screenshots.h"
#include "support/tab_walk.h"
#include "tab_probes.h"
#include "table_tab_fixture.h"
#include "ui/actions/action.h"
#include "ui/actions/catalogue.h"
#include "ui/content/grid/context_menu.h"
#include "ui/content/grid/grid_headers.h"
#include "ui/content/grid/grid_view.h"
#include "ui/content/status_bar/status_bar.h"
#include "ui/content/structure/structure_view.h"
#include "ui/content/table_tab/bottom_bar.h"
#include "ui/content/table_tab/filter_bar.h"
#include "ui/content/table_tab/paging_group.h"
#include "ui/kit/card.h"
#include "ui/kit/icons.h"
#include "ui/kit/panel_motion.h"
#include "ui/kit/theme.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::table_tab {
namespace {

using db::driver::FilterOperator;
using testing::TableTabView;
using velmo::test::process_events_until;

TEST_F(TableTabView, OpensTheFirstPageAndPagesToTheEnd) {
    open(10);
    EXPECT_EQ(ids().size(), 10u);
    EXPECT_EQ(ids().front(), "1");
    EXPECT_EQ(text_of("page_range"), "Rows 1–10");
    ASSERT_TRUE(process_events_until(
        [&] { return tab_->model().structure_state() == StructureState::Loaded; }));
    EXPECT_EQ(tab_->model().column_names(), (std::vector<std::string>{"id", "grp", "note"}));

    click("btn-next-page");
    wait_page();
    click("btn-next-page");
    wait_page();
    EXPECT_EQ(ids(), (std::vector<std::string>{"21", "22", "23", "24", "25"}));
    EXPECT_EQ(text_of("page_range"), "Rows 21–25");
    EXPECT_FALSE(tab_->findChild<QPushButton*>("btn-next-page")->isEnabled());
    click("btn-prev-page");
    wait_page();
    EXPECT_EQ(ids().front(), "11");
}

// A shown, active window with a column that takes a tab made alone, as the tab area takes one in.
struct HostWindow {
    QWidget window;
    QVBoxLayout* column = new QVBoxLayout(&window);
    bool show() {
        window.resize(1400, 600);
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }
};

// Tab walks the bottom bar left to right as it reads, the structure's section buttons, made after
// the rest, in their place among the views.
TEST_F(TableTabView, TabWalksTheBottomBarLeftToRight) {
    HostWindow host;
    ASSERT_TRUE(host.show());
    QVBoxLayout* column = host.column;
    tab_ = new TableTab(driver_, {"main", "", "t"}, 10);
    column->addWidget(tab_);
    wait_page();
    wait_structure();
    auto* bar = tab_->findChild<BottomBar*>();
    ASSERT_NE(bar, nullptr);
    auto* first = tab_->findChild<QPushButton*>("btn-view-data");
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(process_events_until([&] {
        auto* section = tab_->findChild<QPushButton*>("btn-view-structure");
        return section && section->isVisible();
    }));
    first->setFocus(Qt::TabFocusReason);
    // Once round the window, from the bar's first button back to it.
    std::vector<QWidget*> walked{first};
    for (int i = 0; i < 80; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        if (focus == first) break;
        if (bar->isAncestorOf(focus)) walked.push_back(focus);
    }
    // The grid hands Tab on, as every stop does; the arrows move between its cells.
    EXPECT_EQ(QApplication::focusWidget(), first)
        << "Tab is held by " << QApplication::focusWidget()->metaObject()->className();
    ASSERT_GE(walked.size(), 6U);
    EXPECT_TRUE(std::find(walked.begin(), walked.end(),
                          tab_->findChild<QWidget*>("btn-view-structure")) != walked.end());
    for (std::size_t i = 1; i < walked.size(); ++i) {
        const QRect a(walked[i - 1]->mapTo(bar, QPoint(0, 0)), walked[i - 1]->size());
        const QRect b(walked[i]->mapTo(bar, QPoint(0, 0)), walked[i]->size());
        // On one line where they overlap in height, else on the next line down.
        const bool one_line = a.top() <= b.bottom() && b.top() <= a.bottom();
        EXPECT_TRUE(one_line ? b.left() > a.left() : b.top() > a.bottom())
            << walked[i - 1]->objectName().toStdString() << " then "
            << walked[i]->objectName().toStdString();
    }
    column->removeWidget(tab_);
    tab_->setParent(nullptr);
}

// The structure view, made when first shown, is read above the bottom bar, as it stands.
TEST_F(TableTabView, TabReadsTheStructureViewBeforeTheBottomBar) {
    HostWindow host;
    ASSERT_TRUE(host.show());
    QWidget& window = host.window;
    QVBoxLayout* column = host.column;
    // A stop above the tab, as the title row is, so the walk comes round through it.
    column->addWidget(new QPushButton(QStringLiteral("above"), &window));
    tab_ = new TableTab(driver_, {"main", "", "t"}, 10);
    column->addWidget(tab_);
    wait_page();
    ASSERT_TRUE(tab_->switch_view_mode(ViewMode::Structure));
    wait_structure();
    auto* add = tab_->findChild<QWidget*>("btn-structure-add");
    ASSERT_TRUE(add);
    ASSERT_TRUE(process_events_until([&] { return add->isVisible(); }));
    add->setFocus(Qt::TabFocusReason);
    const auto stops = test::tab_walk(&window);
    QStringList names;
    for (auto* stop : stops) names << test::stop_name(stop);
    // Once round, through the bar: a grid that held Tab would keep the walk from reaching it.
    EXPECT_EQ(names.count("structure-grid"), 1) << names.join(", ").toStdString();
    EXPECT_TRUE(names.contains("btn-view-data")) << names.join(", ").toStdString();
    EXPECT_EQ(test::out_of_reading_order(stops, &window).join("; ").toStdString(), "")
        << names.join(", ").toStdString();
    column->removeWidget(tab_);
    tab_->setParent(nullptr);
}

// The paging group: a last page that is exactly full has no Next (the driver read one row past
// it), the Limit / Offset popover starts a page off the page grid or says what is wrong, and the
// count turns the label into "page / pages" with a last-page button.
TEST_F(TableTabView, PagingControlsWalkByOffsetAndThePopoverChecksItsFields) {
    open(5);
    const auto label = [&] { return tab_->findChild<QPushButton*>("btn-page-settings")->text(); };
    const auto enabled = [&](const char* id) {
        return tab_->findChild<QPushButton*>(id)->isEnabled();
    };
    EXPECT_EQ(label(), "Page 1");
    EXPECT_FALSE(enabled("btn-first-page"));
    EXPECT_FALSE(enabled("btn-prev-page"));
    EXPECT_TRUE(enabled("btn-next-page"));
    EXPECT_FALSE(tab_->findChild<QPushButton*>("btn-last-page")->isVisible());

    auto* popover = tab_->findChild<PagePopover*>("page-popover");
    ASSERT_NE(popover, nullptr);
    // The tab stands on the screen's bottom edge: the popover opens above its button, on screen.
    const QRect room = tab_->screen()->availableGeometry();
    tab_->move(room.left(), room.bottom() + 1 - tab_->frameGeometry().height());
    click("btn-page-settings");
    ASSERT_TRUE(popover->isVisible());
    EXPECT_TRUE(room.contains(popover->frameGeometry()))
        << popover->y() << "+" << popover->frameGeometry().height() << " on " << room.bottom();
    auto* limit = popover->findChild<QLineEdit*>("limit_input");
    auto* offset = popover->findChild<QLineEdit*>("offset_input");
    EXPECT_EQ(limit->text(), "5");
    EXPECT_EQ(offset->text(), "") << "an offset of 0 leaves the field empty";
    EXPECT_EQ(offset->placeholderText(), "0");
    EXPECT_EQ(limit->placeholderText(), "Limit");
    limit->setText("0");
    QTest::keyClick(limit, Qt::Key_Return);
    EXPECT_TRUE(popover->isVisible()) << "a refused Go keeps the popover open";
    EXPECT_EQ(popover->message(), "Limit must be an integer from 1 to 10000");
    EXPECT_EQ(tab_->model().paging().window(), (PageWindow{0, 5}));
    // Escape only closes the popover, and the keys go back to the rows.
    QTest::keyClick(limit, Qt::Key_Escape);
    EXPECT_FALSE(popover->isVisible());
    EXPECT_TRUE(tab_->grid()->view()->hasFocus());
    EXPECT_EQ(tab_->model().paging().window(), (PageWindow{0, 5}));
    click("btn-page-settings");
    ASSERT_TRUE(popover->isVisible());
    EXPECT_EQ(popover->message(), "") << "the message belongs to the last visit";
    limit->setText(" +5 ");
    offset->setText("12");
    click("btn-page-go");
    EXPECT_FALSE(popover->isVisible());
    wait_page();
    EXPECT_EQ(ids(), (std::vector<std::string>{"13", "14", "15", "16", "17"}));
    EXPECT_EQ(label(), "From row 13");
    click("btn-prev-page");
    wait_page();
    EXPECT_EQ(ids().front(), "8");
    click("btn-prev-page");
    wait_page();
    EXPECT_EQ(ids().front(), "3");
    click("btn-prev-page");
    wait_page();
    EXPECT_EQ(ids().front(), "1") << "previous stops at the first row";

    // Rows 21-25 are the last five: the page is full and still the last.
    tab_->reload_guarded(5);
    wait_page();
    EXPECT_EQ(ids(), (std::vector<std::string>{"21", "22", "23", "24", "25"}));
    EXPECT_FALSE(enabled("btn-next-page"));
    EXPECT_EQ(label(), "Page 5");

    click("btn-count-rows");
    ASSERT_TRUE(process_events_until([&] { return tab_->model().row_count().has_value(); }));
    EXPECT_EQ(label(), "5 / 5");
    auto* last = tab_->findChild<QPushButton*>("btn-last-page");
    EXPECT_TRUE(last->isVisible());
    EXPECT_FALSE(last->isEnabled());
    click("btn-first-page");
    wait_page();
    EXPECT_EQ(ids().front(), "1");
    EXPECT_EQ(label(), "1 / 5");
    EXPECT_TRUE(last->isEnabled());
    click("btn-last-page");
    wait_page();
    EXPECT_EQ(ids().front(), "21");
}

// An empty table's grid shows nothing while its first page is on its way, then the inbox at
// 32 px over "Table has no data (0 rows)".
TEST_F(TableTabView, AnEmptyGridIsBlankWhileItLoadsThenSaysSoUnderASmallIcon) {
    run("CREATE TABLE e (x INTEGER)");
    tab_ = new TableTab(driver_, {"main", "", "e"}, 10);
    tab_->resize(900, 600);
    tab_->show();
    ASSERT_TRUE(tab_->loading());
    QWidget* viewport = tab_->grid()->view()->viewport();
    // The heights of the bands of drawn rows across the middle of the viewport.
    const auto drawn_bands = [&] {
        const QImage image = viewport->grab().toImage();
        const QRgb background = image.pixel(2, 2);
        std::vector<int> bands;
        bool inside = false;
        for (int y = 0; y < image.height(); ++y) {
            bool drawn = false;
            for (int x = image.width() / 2 - 40; x < image.width() / 2 + 40 && !drawn; ++x)
                drawn = image.pixel(x, y) != background;
            if (drawn && !inside) bands.push_back(0);
            if (drawn) ++bands.back();
            inside = drawn;
        }
        return bands;
    };
    EXPECT_TRUE(drawn_bands().empty()) << "blank while the page loads";
    wait_page();
    ASSERT_EQ(tab_->grid()->view()->empty_text(), "Table has no data (0 rows)");
    const auto bands = drawn_bands();
    ASSERT_EQ(bands.size(), 2u) << "the icon, then the text";
    EXPECT_LE(bands[0], 28);  // the icon's drawing inside its 32 px square
    EXPECT_GE(bands[0], 16);
}

// An empty page past the last one says so in place of the grid, not "no data", and its button
// goes back to page 1.
TEST_F(TableTabView, APagePastTheEndOffersTheWayBackToTheFirst) {
    open(10);
    auto* past = tab_->findChild<status_bar::EmptyState*>("past_last_page");
    ASSERT_NE(past, nullptr);
    EXPECT_FALSE(past->isVisible());
    tab_->change_page({100, 10});
    wait_page();
    EXPECT_TRUE(ids().empty());
    EXPECT_TRUE(past->isVisible());
    EXPECT_FALSE(tab_->grid()->isVisible());
    EXPECT_EQ(past->title_label()->text(), "No data on this page (past the last page)");
    EXPECT_EQ(past->icon()->path(), "icons/triangle-alert.svg");
    EXPECT_TRUE(past->isAncestorOf(tab_->findChild<QPushButton*>("back-to-first-page")));
    EXPECT_EQ(text_of("page_range"), "0 rows");
    click("back-to-first-page");
    wait_page();
    EXPECT_EQ(ids().front(), "1");
    EXPECT_FALSE(past->isVisible());
}

// The Columns menu hides columns but never the last one shown; Show All brings them back.
TEST_F(TableTabView, TheColumnsMenuKeepsOneColumnShown) {
    open(10);
    const auto menu_items = [&] {
        click("btn-columns");
        auto* menu = tab_->findChild<QMenu*>();
        EXPECT_NE(menu, nullptr);
        return menu ? menu->actions() : QList<QAction*>{};
    };
    for (const char* name : {"id", "grp", "note"}) {
        for (QAction* item : menu_items())
            if (item->text() == name) item->trigger();
        delete tab_->findChild<QMenu*>();
    }
    EXPECT_EQ(tab_->hidden_columns(), (std::unordered_set<std::string>{"id", "grp"}));
    auto* columns = tab_->findChild<QPushButton*>("btn-columns");
    EXPECT_EQ(columns->toolTip(), "Columns (2 hidden)");
    EXPECT_TRUE(columns->isChecked()) << "highlighted while a column is hidden";
    for (QAction* item : menu_items())
        if (item->text() == "Show All") {
            EXPECT_TRUE(item->isEnabled());
            item->trigger();
        }
    delete tab_->findChild<QMenu*>();
    EXPECT_TRUE(tab_->hidden_columns().empty());
    EXPECT_EQ(columns->toolTip(), "Columns");
    EXPECT_FALSE(columns->isChecked());
}

// Rows picked by their numbers: one gives no chip, two or more are counted in the bar.
TEST_F(TableTabView, SelectedRowsAreCountedInTheBottomBar) {
    open(10);
    auto* header = tab_->grid()->view()->row_header();
    const auto row_point = [&](int row) {
        return QPoint(header->width() / 2, header->sectionViewportPosition(row) + 5);
    };
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, row_point(1));
    EXPECT_EQ(text_of("selection_summary"), "");
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::ShiftModifier, row_point(3));
    EXPECT_EQ(text_of("selection_summary"), "3 rows selected");
}

// A page change keeps the rows on screen until the next page replaces them; a load into an
// empty grid never claims the table has no data while it runs.
TEST_F(TableTabView, RowsStayShownUntilTheNextPageArrives) {
    open(10);
    tab_->next_page();
    ASSERT_TRUE(tab_->loading());
    EXPECT_EQ(ids().front(), "1");
    EXPECT_EQ(text_of("page_range"), "Loading…");
    EXPECT_TRUE(tab_->findChild<QWidget*>("page-loading")->isVisible());
    wait_page();
    EXPECT_EQ(ids().front(), "11");

    tab_->change_page({100, 10});
    wait_page();
    ASSERT_TRUE(ids().empty());
    tab_->change_page({0, 10});
    ASSERT_TRUE(tab_->loading());
    EXPECT_FALSE(tab_->grid()->state().table_empty_state) << "no empty-table text while loading";
    wait_page();
    EXPECT_EQ(ids().front(), "1");
}

// A count that fails says so in the bar, in place of the count button.
TEST_F(TableTabView, AFailedCountShowsItsErrorInTheBottomBar) {
    open(5);
    run("DROP TABLE t");
    click("btn-count-rows");
    auto* error = tab_->findChild<QLabel*>("count_error");
    ASSERT_TRUE(process_events_until([&] { return error->isVisible(); }));
    EXPECT_TRUE(error->text().startsWith("Count failed: ")) << error->text().toStdString();
    EXPECT_TRUE(error->text().contains("no such table")) << error->text().toStdString();
    EXPECT_FALSE(tab_->findChild<QPushButton*>("btn-count-rows")->isVisible());
}

TEST_F(TableTabView, ZeroLimitBecomesOneAndSortRunsOnTheServer) {
    open(0);
    EXPECT_EQ(tab_->model().paging().limit(), 1u);
    EXPECT_EQ(ids(), (std::vector<std::string>{"1"}));
    tab_->set_limit(5);
    wait_page();
    tab_->set_sort(db::driver::SortSpec{"id", db::driver::SortDirection::Descending});
    wait_page();
    EXPECT_EQ(ids(), (std::vector<std::string>{"25", "24", "23", "22", "21"}));
    ASSERT_TRUE(tab_->grid()->state().sort);
    EXPECT_TRUE(tab_->grid()->state().sort->descending);
}

TEST_F(TableTabView, AHeaderClickSortsOnTheServerAndEveryColumnShowsTheControl) {
    open(5);
    auto* header = tab_->grid()->view()->column_header();
    ASSERT_TRUE(tab_->grid()->state().on_sort) << "a table tab's columns carry the sort control";
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      header->sort_control_rect(0).center());
    ASSERT_TRUE(process_events_until([&] { return tab_->model().sort().has_value(); }));
    wait_page();
    EXPECT_EQ(ids(), (std::vector<std::string>{"25", "24", "23", "22", "21"}));
    ASSERT_TRUE(tab_->grid()->state().sort);
    EXPECT_TRUE(tab_->grid()->state().sort->descending);
    // After the reload the control still answers: the next press sorts ascending.
    ASSERT_TRUE(tab_->grid()->state().on_sort);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      header->sort_control_rect(0).center());
    ASSERT_TRUE(process_events_until([&] {
        return tab_->model().sort() &&
               tab_->model().sort()->direction == db::driver::SortDirection::Ascending;
    }));
    wait_page();
    EXPECT_EQ(ids(), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
}

TEST_F(TableTabView, ASelectionSummarySaysThisPageAndNeverWidensTheTab) {
    open(100);
    tab_->resize(520, 400);
    const int minimum = tab_->minimumSizeHint().width();
    auto* view = tab_->grid()->view();
    const auto center = [&](int row, int column) {
        return view->visualRect(view->model()->index(row, column)).center();
    };
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, center(0, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, center(20, 0));
    auto* summary = tab_->findChild<QLabel*>("selection_summary");
    ASSERT_TRUE(process_events_until([&] { return !summary->text().isEmpty(); }));
    EXPECT_TRUE(summary->text().startsWith("Count 21")) << summary->text().toStdString();
    EXPECT_TRUE(summary->text().endsWith(" (this page)")) << summary->text().toStdString();
    EXPECT_LE(tab_->minimumSizeHint().width(), minimum)
        << "a long summary is clipped, not given room";
    // Where the bar cuts it, the summary is drawn up to an ellipsis that fits, so no figure is
    // cut into one that reads as another. The whole text stays in the tooltip.
    const QString whole = summary->text();
    const int needed = QFontMetrics(summary->font()).horizontalAdvance(whole);
    // A width that gives the summary some room, not all it needs.
    for (int width = 520; width < 2000; width += 20) {
        tab_->resize(width, 400);
        QCoreApplication::processEvents();
        if (summary->contentsRect().width() > 40) break;
    }
    const QRect room = summary->contentsRect();
    ASSERT_GT(room.width(), 40);
    ASSERT_GT(needed, room.width());
    const auto image = [&] {
        QImage blank(summary->size(), QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        return blank;
    };
    QImage drawn = image();
    summary->render(&drawn, {}, {}, QWidget::DrawChildren);  // the text, not the bar behind it
    QImage cut = image();
    {
        QPainter painter(&cut);
        painter.setPen(summary->palette().color(QPalette::WindowText));
        painter.setFont(summary->font());
        painter.drawText(room, static_cast<int>(summary->alignment() | Qt::TextSingleLine),
                         summary->fontMetrics().elidedText(whole, Qt::ElideRight, room.width()));
    }
    EXPECT_EQ(drawn, cut) << "the summary is not drawn up to an ellipsis";
    EXPECT_EQ(summary->toolTip(), whole);
}

TEST_F(TableTabView, ANarrowTabShedsButtonLabelsAndNeverWidensTheWindow) {
    open(10);
    auto* filters = tab_->findChild<QPushButton*>("btn-toggle-filter");
    auto* columns = tab_->findChild<QPushButton*>("btn-columns");
    auto* count = tab_->findChild<QPushButton*>("btn-count-rows");
    auto* bar = tab_->findChild<QWidget*>("table_tab_bottom_bar");
    ASSERT_TRUE(filters && columns && count && bar);
    auto* add_row = tab_->findChild<QPushButton*>("btn-add-row");
    ASSERT_TRUE(add_row && tab_->findChild<QPushButton*>("btn-export"));
    EXPECT_FALSE(add_row->icon().isNull());
    const struct {
        int width;
        bool labels;
    } cases[] = {{1400, true}, {900, false}, {1300, true}};
    for (const auto& c : cases) {
        tab_->resize(c.width, 400);
        ASSERT_TRUE(process_events_until([&] {
            return bar->width() > 0 && filters->text().isEmpty() != c.labels;
        })) << c.width;
        EXPECT_EQ(columns->text().isEmpty(), !c.labels) << c.width;
        EXPECT_EQ(count->text().isEmpty(), !c.labels) << c.width;
        EXPECT_FALSE(filters->icon().isNull());
        EXPECT_FALSE(count->icon().isNull() && !c.labels)
            << "the compact count button keeps an icon";
        EXPECT_EQ(columns->toolTip(), "Columns");
    }
    // However many buttons the bar holds, a window holding the tab can stay narrow.
    EXPECT_LT(tab_->minimumSizeHint().width(), 400);
}

// Down to the width a 900-pixel window leaves the tab beside the rail, the tree and the details
// panel, every button of the bar shows whole inside it: the bar takes more lines instead.
TEST_F(TableTabView, EveryBottomBarButtonStaysWholeInANarrowTab) {
    open(10);
    wait_structure();
    auto* bar = tab_->findChild<QWidget*>("table_tab_bottom_bar");
    ASSERT_NE(bar, nullptr);
    // The buttons shown and cut, by their ids.
    const auto cut_buttons = [&] { return testing::cut_bar_parts(bar, false); };
    // The last cases change the structure while it shows, and the rows load again meanwhile.
    const struct {
        int width;
        ViewMode mode;
        bool changed_under_structure = false;
    } cases[] = {{306, ViewMode::Data},        {306, ViewMode::Structure},  {380, ViewMode::Data},
                 {520, ViewMode::Data},        {700, ViewMode::Data},       {1400, ViewMode::Data},
                 {1005, ViewMode::Data, true}, {1400, ViewMode::Data, true}};
    int added = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        if (c.changed_under_structure) {
            tab_->resize(c.width, 500);
            ASSERT_TRUE(tab_->switch_view_mode(ViewMode::Structure));
            run("ALTER TABLE t ADD COLUMN added" + std::to_string(++added) + " INTEGER");
            ASSERT_TRUE(tab_->on_structure_event(StructureEvent::ApplyRequested));
            ASSERT_TRUE(tab_->on_structure_event(StructureEvent::Applied));
            wait_page();
            wait_structure();
        }
        ASSERT_TRUE(tab_->switch_view_mode(c.mode));
        tab_->resize(c.width, 500);
        const bool settled = process_events_until(
            [&] { return bar->width() == c.width && cut_buttons().isEmpty(); }, 2000);
        EXPECT_TRUE(settled) << cut_buttons().join(", ").toStdString();
        EXPECT_TRUE(tab_->findChild<QWidget*>("btn-next-page")->isVisible() ||
                    c.mode != ViewMode::Data);
    }
    EXPECT_LT(tab_->minimumSizeHint().width(), 306);
}

// The figures of the bar's status are never drawn cut, which would read "7 r" for "7 ms" or
// "Rows 1–30" for "Rows 1–300 of 500". The bar keeps room for the row range, moving the buttons
// to the next line, also once the total is counted and the count button has left, and for the
// load time after it.
TEST_F(TableTabView, TheStatusFiguresAreNeverDrawnCut) {
    open(10);
    auto* bar = tab_->findChild<QWidget*>("table_tab_bottom_bar");
    ASSERT_TRUE(bar);
    const QColor background = kit::Theme::global().color("background");
    const auto sweep = [&](const char* name, bool may_be_cut) {
        SCOPED_TRACE(name);
        auto* figure = tab_->findChild<QLabel*>(name);
        ASSERT_TRUE(figure);
        ASSERT_FALSE(figure->text().isEmpty());
        int cut_seen = 0;
        int whole_seen = 0;
        for (int width = 300; width <= 1100; width += 5) {
            SCOPED_TRACE(width);
            tab_->resize(width, 400);
            ASSERT_TRUE(process_events_until([&] { return bar->width() == width; }));
            // The bar's lines are placed again at a layout request of their own.
            for (int round = 0; round < 8; ++round) ASSERT_TRUE(velmo::test::run_queued_events());
            const QRect whole(figure->mapTo(bar, QPoint(0, 0)), figure->size());
            QRect shown = whole;
            for (QWidget* up = figure->parentWidget(); up != bar; up = up->parentWidget())
                shown &= QRect(up->mapTo(bar, QPoint(0, 0)), up->size());
            shown &= bar->rect();
            if (!figure->isVisible() || shown.isEmpty()) continue;
            const QImage image = bar->grab().toImage();
            const qreal ratio = image.devicePixelRatio();
            bool drawn = false;
            for (int y = shown.top(); y <= shown.bottom() && !drawn; ++y) {
                for (int x = shown.left(); x <= shown.right() && !drawn; ++x)
                    drawn = image.pixelColor(QPoint(int(x * ratio), int(y * ratio))) != background;
            }
            if (shown == whole) {
                ++whole_seen;
                EXPECT_TRUE(drawn);
            } else {
                ++cut_seen;
                EXPECT_TRUE(may_be_cut) << "shown " << shown.width() << " of " << whole.width();
                EXPECT_FALSE(drawn) << "shown " << shown.width() << " of " << whole.width();
            }
        }
        EXPECT_EQ(cut_seen > 0, may_be_cut);
        EXPECT_GT(whole_seen, 0);
    };
    sweep("load_time", false);
    sweep("page_range", false);
    tab_->resize(1100, 400);
    click("btn-count-rows");
    ASSERT_TRUE(process_events_until([&] { return tab_->model().row_count().has_value(); }));
    ASSERT_TRUE(tab_->findChild<QLabel*>("page_range")->text().contains(" of "));
    sweep("page_range", false);
}

// One bar button per structure section the engine offers; below the narrow width they fold into
// one button for the current section with a menu of them all.
TEST_F(TableTabView, TheStructureSectionsSitInTheBottomBarAndFoldWhenNarrow) {
    open(10);
    tab_->resize(1400, 400);
    const auto visible = [&](const QString& id) {
        auto* button = tab_->findChild<QPushButton*>(id);
        return button != nullptr && button->isVisible();
    };
    ASSERT_TRUE(process_events_until([&] { return visible("btn-view-structure"); }));
    QStringList sections;
    for (auto* button :
         tab_->findChild<QWidget*>("structure-sections")->findChildren<QPushButton*>())
        sections << button->objectName() + "=" + button->text();
    EXPECT_EQ(sections.join('|').toStdString(),
              "btn-view-structure=Columns|structure-section-Indexes=Indexes|"
              "structure-section-Foreign Keys=Foreign Keys|structure-section-Triggers=Triggers|"
              "structure-section-DDL=DDL");
    EXPECT_FALSE(visible("btn-view-section"));
    QTest::mouseClick(tab_->findChild<QPushButton*>("structure-section-Indexes"), Qt::LeftButton);
    EXPECT_EQ(tab_->view_mode(), ViewMode::Structure);
    EXPECT_EQ(tab_->structure_view()->section(), db::structure::StructureSection::Indexes);
    EXPECT_TRUE(tab_->findChild<QPushButton*>("structure-section-Indexes")->isChecked());
    EXPECT_FALSE(tab_->findChild<QPushButton*>("btn-view-structure")->isChecked());

    tab_->resize(900, 400);
    ASSERT_TRUE(process_events_until([&] { return visible("btn-view-section"); }));
    EXPECT_FALSE(visible("btn-view-structure"));
    EXPECT_TRUE(visible("btn-view-section-menu"));
    auto* pick = tab_->findChild<QPushButton*>("btn-view-section");
    EXPECT_EQ(pick->text(), "Indexes");
    EXPECT_TRUE(pick->isChecked());
    std::unique_ptr<QMenu> menu(tab_->findChild<BottomBar*>()->section_menu());
    QStringList items;
    for (QAction* item : menu->actions()) items << item->text() + (item->isChecked() ? "*" : "");
    EXPECT_EQ(items.join('|').toStdString(), "Columns|Indexes*|Foreign Keys|Triggers|DDL");
    menu->actions().back()->trigger();
    EXPECT_EQ(tab_->structure_view()->section(), db::structure::StructureSection::Ddl);
    EXPECT_EQ(pick->text(), "DDL");
    ASSERT_TRUE(tab_->switch_view_mode(ViewMode::Data));
    EXPECT_FALSE(pick->isChecked());
    QTest::mouseClick(pick, Qt::LeftButton);
    EXPECT_EQ(tab_->view_mode(), ViewMode::Structure);
    EXPECT_EQ(tab_->structure_view()->section(), db::structure::StructureSection::Ddl);
    // The structure view has no section buttons of its own.
    EXPECT_TRUE(
        tab_->structure_view()->findChildren<QPushButton*>("structure-section-Indexes").isEmpty());
}

// The Structure mode's view comes at its first show: until then a refresh, a rename and the
// reload guard go without it; shown, it is the table's under its present name, and it stays.
TEST_F(TableTabView, TheStructureViewComesAtItsFirstShowForTheTableAsNamedThen) {
    open(10);
    EXPECT_EQ(tab_->made_structure_view(), nullptr);
    tab_->refresh();
    wait_page();
    run("ALTER TABLE t RENAME TO u");
    tab_->rename_table("u");
    tab_->refresh();
    wait_page();
    EXPECT_EQ(tab_->staged_count(), 0u);
    EXPECT_EQ(ids().size(), 10u);

    click("btn-view-structure");
    EXPECT_EQ(tab_->view_mode(), ViewMode::Structure);
    auto* view = tab_->findChild<structure::StructureView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view, tab_->structure_view());
    ASSERT_TRUE(process_events_until([&] {
        return view->state() == structure::StructureLoadState::Loaded;
    })) << view->failure().toStdString();
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->grid()->rowCount(), 3);
    EXPECT_EQ(view->section(), db::structure::StructureSection::Columns);
    ASSERT_TRUE(tab_->switch_view_mode(ViewMode::Data));
    EXPECT_FALSE(view->isVisible());
    ASSERT_TRUE(tab_->switch_view_mode(ViewMode::Structure));
    EXPECT_EQ(tab_->findChildren<structure::StructureView*>().size(), 1);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->state(), structure::StructureLoadState::Loaded);
}

// A read-only connection disables the add-row button and changes nothing else in the bar: no
// notice; the paging label and buttons stay whole down to the width a tab has beside the tree
// and the details panel. A writable table offers the button before its structure is in.
TEST_F(TableTabView, AReadOnlyConnectionOnlyDisablesAddRow) {
    tab_ = new TableTab(driver_, {"main", "", "t"}, 10);
    tab_->resize(900, 600);
    tab_->show();
    auto* add_row = tab_->findChild<QPushButton*>("btn-add-row");
    ASSERT_NE(add_row, nullptr);
    ASSERT_EQ(tab_->model().structure_state(), StructureState::Loading);
    EXPECT_TRUE(add_row->isEnabled()) << "while the structure loads";
    wait_page();
    wait_structure();
    EXPECT_TRUE(add_row->isEnabled());

    tab_->set_write_protection_source(
        [] { return std::optional(storage::WriteProtection::ReadOnly); });
    EXPECT_FALSE(add_row->isEnabled());
    EXPECT_EQ(tab_->findChild<QWidget*>("read_only_reason"), nullptr);
    auto* label = tab_->findChild<QWidget*>("btn-page-settings");
    auto* limit = tab_->findChild<QWidget*>("btn-next-page");
    auto* bar = tab_->findChild<QWidget*>("table_tab_bottom_bar");
    ASSERT_TRUE(limit && label && bar);
    for (const int width : {1400, 1000, 900, 820, 700}) {
        tab_->resize(width, 400);
        // The bar sheds its button labels as it narrows: the fields settle a moment later.
        const auto whole = [&] {
            const QRect shown = QRect(limit->mapTo(bar, QPoint(0, 0)), limit->size());
            return bar->width() == width && shown.right() <= bar->width() - 1 &&
                   shown.width() >= limit->sizeHint().width() &&
                   label->mapTo(bar, QPoint(label->width(), 0)).x() <= shown.left() &&
                   label->width() >= label->sizeHint().width();
        };
        EXPECT_TRUE(process_events_until(whole, 2000))
            << width << ": the field ends at "
            << limit->mapTo(bar, QPoint(0, 0)).x() + limit->width() << " of " << bar->width();
    }
}

// The bar's views are one segmented control, and a line in the theme's border colour runs along
// the bar's top edge above its background.
TEST_F(TableTabView, TheViewSwitchIsOneSegmentedControlUnderTheBarsTopLine) {
    open(10);
    wait_structure();
    auto* views = tab_->findChild<QWidget*>("view-switch");
    ASSERT_NE(views, nullptr);
    EXPECT_EQ(views->parentWidget()->objectName(), "segmented-frame");
    for (const char* id : {"btn-view-data", "btn-view-structure"}) {
        auto* button = tab_->findChild<QWidget*>(id);
        ASSERT_NE(button, nullptr) << id;
        EXPECT_TRUE(views->isAncestorOf(button)) << id;
    }
    EXPECT_FALSE(views->isAncestorOf(tab_->findChild<QWidget*>("btn-add-row")));

    auto* bar = tab_->findChild<QWidget*>("table_tab_bottom_bar");
    const QImage drawn = bar->grab().toImage();
    const auto& theme = kit::Theme::global();
    const int x = bar->width() / 2;
    EXPECT_EQ(drawn.pixelColor(x, 0).rgb(), theme.color("border").rgb());
    EXPECT_EQ(drawn.pixelColor(x, 1).rgb(), theme.color("background").rgb());
}

// A refused condition's reason keeps to one line of the footer and ends in "…" where the bar is
// too short for it; the tooltip holds it whole.
TEST_F(TableTabView, AFilterErrorTooLongForTheFooterEndsInAnEllipsis) {
    open(10);
    wait_structure();
    tab_->toggle_filter_bar();
    testing::fill_row(tab_->filter_bar(), 0, "id", FilterOperator::Between, "5");
    click("filter-apply");
    const QString said = "Condition 1: BETWEEN needs two values, e.g. 10, 20";
    auto* error = tab_->findChild<kit::ElidedLabel*>("filter-error");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->full_text(), said);
    EXPECT_EQ(error->toolTip(), said);
    tab_->resize(560, 600);
    ASSERT_TRUE(process_events_until([&] { return error->shown_text() != said; }));
    EXPECT_TRUE(error->shown_text().endsWith(QStringLiteral("…")));
}

TEST_F(TableTabView, TypedConditionAndRawWhereWithOrFilterTheRightRows) {
    open(100);
    ASSERT_TRUE(process_events_until(
        [&] { return tab_->model().structure_state() == StructureState::Loaded; }));
    EXPECT_FALSE(tab_->filter_bar()->isVisible());
    click("btn-toggle-filter");
    ASSERT_TRUE(tab_->filter_bar()->isVisible());
    // It fades in from above its place.
    auto* box = qobject_cast<kit::motion::Animated*>(tab_->filter_bar()->parentWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->id(), "filter-bar-appear");
    EXPECT_TRUE(box->animating());
    EXPECT_LT(tab_->filter_bar()->y(), 0);
    // Shown, the bar holds one condition row with its value focused.
    FilterBar* bar = tab_->filter_bar();
    ASSERT_EQ(bar->condition_count(), 1u);
    EXPECT_TRUE(testing::value_input(bar, 0)->hasFocus());
    testing::fill_row(bar, 0, "grp", FilterOperator::Eq, "a");
    // The insert key adds a row below the focused one, with its column.
    actions::dispatch(actions::filter_bar::InsertFilter, testing::value_input(bar, 0));
    ASSERT_EQ(bar->condition_count(), 2u);
    EXPECT_EQ(bar->rows()[1].column, "grp");
    EXPECT_TRUE(testing::value_input(bar, 1)->hasFocus());
    // Without parentheses the OR would let the even ids of group b through.
    auto* raw = testing::fill_row(bar, 1, std::nullopt, FilterOperator::Raw, "id < 4 OR id > 22");
    EXPECT_FALSE(bar->findChild<QWidget*>(QStringLiteral("filter-op-%1").arg(bar->rows()[1].id))
                     ->isVisibleTo(bar));
    QTest::keyClick(raw, Qt::Key_Return, Qt::ControlModifier);  // Apply All
    wait_page();
    EXPECT_EQ(ids(), (std::vector<std::string>{"1", "3", "23", "25"}));
    EXPECT_TRUE(tab_->grid()->state().filter_active);

    click("btn-count-rows");
    ASSERT_TRUE(process_events_until([&] { return tab_->model().row_count().has_value(); }));
    EXPECT_EQ(*tab_->model().row_count(), 4u);
    EXPECT_EQ(text_of("page_range"), "Rows 1–4 of 4");

    click("filter-clear");
    wait_page();
    EXPECT_EQ(ids().size(), 25u);
    EXPECT_FALSE(tab_->model().row_count());
    EXPECT_EQ(bar->condition_count(), 1u);  // one fresh row stays
}

// Enter applies its row alone; the keys move between rows, untick and remove the focused one;
// the last row removed closes the bar and the filter with it.
TEST_F(TableTabView, FilterBarKeysActOnTheFocusedRow) {
    open(100);
    wait_structure();
    tab_->toggle_filter_bar();
    FilterBar* bar = tab_->filter_bar();
    testing::fill_row(bar, 0, "grp", FilterOperator::Eq, "a");
    auto* second = testing::fill_row(bar, 1, "id", FilterOperator::Lt, "4");
    QTest::keyClick(second, Qt::Key_Return);
    wait_page();
    velmo::test::save_screenshot(tab_, "filter-bar");
    EXPECT_EQ(ids(), (std::vector<std::string>{"1", "2", "3"}));
    ASSERT_EQ(tab_->model().query().conditions.size(), 1u);
    EXPECT_EQ(bar->condition_count(), 2u);  // the other row stays as it is

    EXPECT_TRUE(bar->focus_adjacent_row(-1));
    EXPECT_TRUE(testing::value_input(bar, 0)->hasFocus());
    EXPECT_TRUE(bar->focus_adjacent_row(-1));  // the first row keeps the focus
    EXPECT_TRUE(testing::value_input(bar, 0)->hasFocus());
    actions::dispatch(actions::filter_bar::ToggleFilterEnabled, testing::value_input(bar, 0));
    EXPECT_FALSE(bar->rows()[0].enabled);
    EXPECT_FALSE(tab_->loading());  // unticking applies nothing

    // Columns that go take the rows' columns with them: a value without a column is refused,
    // its text kept.
    bar->set_columns({});
    bar->apply_all();
    ASSERT_TRUE(bar->error());
    EXPECT_EQ(bar->error()->toStdString(), "Condition 2 has no column selected");
    EXPECT_EQ(bar->rows()[1].value, "4");
    bar->set_columns({"id", "grp"});
    EXPECT_EQ(bar->rows()[1].column, "id");

    actions::dispatch(actions::filter_bar::RemoveFilter, testing::value_input(bar, 0));
    ASSERT_EQ(bar->condition_count(), 1u);
    EXPECT_TRUE(testing::value_input(bar, 0)->hasFocus());
    actions::dispatch(actions::filter_bar::RemoveFilter, testing::value_input(bar, 0));
    wait_page();
    EXPECT_FALSE(tab_->filter_bar_visible());
    EXPECT_FALSE(tab_->model().filtered());
    EXPECT_EQ(ids().size(), 25u);
}

// With the bar hidden, the filter in force shows as chips; removing one unticks its row in the
// bar and reloads without it.
TEST_F(TableTabView, SummaryChipsShowAndRemoveAppliedConditions) {
    open(100);
    ASSERT_TRUE(process_events_until(
        [&] { return tab_->model().structure_state() == StructureState::Loaded; }));
    click("btn-toggle-filter");
    FilterBar* bar = tab_->filter_bar();
    testing::fill_row(bar, 0, "grp", FilterOperator::Eq, "a");
    testing::fill_row(bar, 1, std::nullopt, FilterOperator::Raw, "id < 6");
    click("filter-apply");
    wait_page();
    EXPECT_EQ(ids(), (std::vector<std::string>{"1", "3", "5"}));
    auto* strip = tab_->findChild<QWidget*>("filter-summary-strip");
    ASSERT_NE(strip, nullptr);
    EXPECT_FALSE(strip->isVisible());  // the bar is open
    click("btn-toggle-filter");
    ASSERT_TRUE(strip->isVisible());
    // A line in the border colour along its bottom edge parts it from the rows.
    const QImage drawn = strip->grab().toImage();
    EXPECT_EQ(drawn.pixelColor(strip->width() - 4, strip->height() - 1).rgb(),
              kit::Theme::global().color("border").rgb());
    // Chips taken away wait hidden for their deletion.
    const auto shown = [&]<typename W>(W*, const QString& name) -> W* {
        for (auto* w : strip->findChildren<W*>(name))
            if (w->isVisible()) return w;
        return nullptr;
    };
    const auto chip_text = [&](int i) {
        auto* chip =
            shown(static_cast<QLabel*>(nullptr), QStringLiteral("filter-summary-%1").arg(i));
        return chip ? chip->text().toStdString() : std::string("<none>");
    };
    const auto remove_button = [&](int i) {
        return shown(static_cast<QPushButton*>(nullptr),
                     QStringLiteral("filter-summary-remove-%1").arg(i));
    };
    EXPECT_EQ(chip_text(0), "grp = \"a\"");
    EXPECT_EQ(chip_text(1), "id < 6");
    auto* remove = remove_button(0);
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->toolTip(), "Remove this condition");
    QTest::mouseClick(remove, Qt::LeftButton);
    wait_page();
    EXPECT_EQ(ids(), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(chip_text(0), "id < 6");
    EXPECT_EQ(chip_text(1), "<none>");
    // The row is still in the bar, unticked.
    ASSERT_EQ(bar->condition_count(), 2u);
    EXPECT_FALSE(bar->rows()[0].enabled);
    EXPECT_TRUE(bar->rows()[1].enabled);
    // The last chip takes the strip away with the filter.
    ASSERT_NE(remove_button(0), nullptr);
    QTest::mouseClick(remove_button(0), Qt::LeftButton);
    wait_page();
    EXPECT_EQ(ids().size(), 25u);
    EXPECT_FALSE(strip->isVisible());
}

// A first page that arrives while the table's structure is still read waits for it, so that its
// rows draw with the declared column types. (The indexes make the structure the slower read.)
TEST_F(TableTabView, TheFirstPageWaitsForTheStructure) {
    run("CREATE TABLE slow (id INTEGER PRIMARY KEY, price DECIMAL(10,2))");
    run("INSERT INTO slow VALUES (1, 2.5)");
    for (int i = 0; i < 200; ++i)
        run("CREATE INDEX slow_" + std::to_string(i) + " ON slow (price, id)");
    tab_ = new TableTab(driver_, {"main", "", "slow"}, 100);
    std::optional<StructureState> at_first_page;
    QObject::connect(tab_, &TableTab::page_shown, [&] {
        if (!at_first_page) at_first_page = tab_->model().structure_state();
    });
    tab_->resize(900, 600);
    tab_->show();
    wait_page();
    ASSERT_TRUE(at_first_page);
    EXPECT_EQ(*at_first_page, StructureState::Loaded);
    EXPECT_EQ(tab_->grid()->state().column_type(1), "DECIMAL(10,2)");
}

// A tab without a table reads nothing and says where one is chosen.
TEST_F(TableTabView, ATabWithoutATableSaysWhereToChooseOne) {
    tab_ = new TableTab(driver_, {"main", "", ""}, 100);
    tab_->resize(900, 600);
    tab_->show();
    EXPECT_FALSE(tab_->loading());
    EXPECT_EQ(tab_->grid()->view()->empty_text(), "Select a table on the left");
}

// The filter bar and the chips of the filter in force stand over the rows only: the structure
// view has neither, and going back to the rows brings them back as they were.
TEST_F(TableTabView, TheFilterShowsOnlyOverTheRows) {
    open(100);
    ASSERT_TRUE(process_events_until(
        [&] { return tab_->model().structure_state() == StructureState::Loaded; }));
    click("btn-toggle-filter");
    testing::fill_row(tab_->filter_bar(), 0, "grp", FilterOperator::Eq, "a");
    click("filter-apply");
    wait_page();
    auto* strip = tab_->findChild<QWidget*>("filter-summary-strip");
    ASSERT_NE(strip, nullptr);
    for (const bool bar_open : {true, false}) {
        SCOPED_TRACE(bar_open);
        ASSERT_EQ(tab_->filter_bar_visible(), bar_open);
        ASSERT_TRUE(tab_->switch_view_mode(ViewMode::Structure));
        EXPECT_FALSE(tab_->filter_bar()->isVisible());
        EXPECT_FALSE(strip->isVisible());
        ASSERT_TRUE(tab_->switch_view_mode(ViewMode::Data));
        EXPECT_EQ(tab_->filter_bar()->isVisible(), bar_open);
        EXPECT_EQ(strip->isVisible(), !bar_open);
        click("btn-toggle-filter");
    }
}

TEST_F(TableTabView, NullOperatorsAndInListBindTheirValues) {
    open(100);
    wait_structure();
    tab_->toggle_filter_bar();
    FilterBar* bar = tab_->filter_bar();
    auto* value = testing::fill_row(bar, 0, "note", FilterOperator::IsNull, "");
    EXPECT_FALSE(value->isVisibleTo(bar));  // IS NULL takes no value
    QTest::mouseClick(
        bar->findChild<QPushButton*>(QStringLiteral("filter-apply-row-%1").arg(bar->rows()[0].id)),
        Qt::LeftButton);
    wait_page();
    EXPECT_EQ(ids(), (std::vector<std::string>{"5", "10", "15", "20", "25"}));

    value = testing::fill_row(bar, 0, "note", FilterOperator::In, "n1, n2,'x' OR 1=1 --");
    QTest::keyClick(value, Qt::Key_Return);
    wait_page();
    EXPECT_EQ(ids(), (std::vector<std::string>{"1", "2"}));
}

// The cell menu's Filter by This Value adds the cell's condition and applies it.
TEST_F(TableTabView, TheCellMenuFiltersByTheCellsValue) {
    open(100);
    wait_structure();
    const auto& s = tab_->grid()->state();
    const auto find = [](QMenu* menu, const QString& text) -> QAction* {
        for (QAction* action : menu->actions())
            if (action->text() == text) return action;
        return nullptr;
    };
    struct Case {
        std::size_t row, column;
        std::vector<QString> items;
        QString chosen;
        std::vector<std::string> ids;
    };
    const std::vector<Case> cases{
        {1, 1, {"= b", "\u2260 b", "Contains b"}, "= b", {"2", "4", "6", "8", "10"}},
        {4, 2, {"IS NULL", "IS NOT NULL"}, "IS NULL", {"10"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen.toStdString());
        QMenu menu;
        grid::fill_cell_context_menu(&menu, s, c.row, c.column);
        QAction* filter = find(&menu, "Filter by This Value");
        ASSERT_NE(filter, nullptr);
        ASSERT_NE(filter->menu(), nullptr);
        std::vector<QString> items;
        for (QAction* item : filter->menu()->actions()) items.push_back(item->text());
        EXPECT_EQ(items, c.items);
        const std::size_t before = tab_->model().query().conditions.size();
        // The item's work runs once the click's event is over.
        find(filter->menu(), c.chosen)->trigger();
        ASSERT_TRUE(process_events_until(
            [&] { return tab_->model().query().conditions.size() == before + 1; }));
        wait_page();
        std::vector<std::string> first;
        for (const auto& id : ids()) {
            if (first.size() == c.ids.size()) break;
            first.push_back(id);
        }
        EXPECT_EQ(first, c.ids);
    }
    // Both conditions stand in the filter bar.
    EXPECT_EQ(tab_->model().query().conditions.size(), 2u);
}

TEST_F(TableTabView, BadRawWhereShowsTheErrorNotAnEmptyGrid) {
    open(100);
    // The bar's first row takes the first column once the structure is in.
    wait_structure();
    tab_->toggle_filter_bar();
    auto* raw = testing::fill_row(tab_->filter_bar(), 0, std::nullopt, FilterOperator::Raw,
                                  "no_such_column = 1");
    QTest::keyClick(raw, Qt::Key_Return);
    wait_page();
    // In place of the rows: "Execution Failed", the server's message to select, and its copy.
    auto* error = tab_->findChild<QLabel*>("page-load-error-text");
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());
    EXPECT_FALSE(tab_->grid()->isVisible());
    EXPECT_TRUE(error->text().contains("no_such_column")) << error->text().toStdString();
    EXPECT_TRUE(error->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    auto* panel = tab_->findChild<QWidget*>("page-load-error");
    EXPECT_EQ(panel->findChild<QLabel*>("error-title")->text(), "Execution Failed");
    auto* copy = panel->findChild<QPushButton*>("error-copy");
    ASSERT_TRUE(copy && copy->isVisible());
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), error->text());
    EXPECT_FALSE(tab_->findChild<QLabel*>("page_error")->isVisible());
    // The bar says the load failed in the error colour, without the message.
    auto* failed = tab_->findChild<QLabel*>("page-load-failed");
    ASSERT_TRUE(failed && failed->isVisible());
    EXPECT_EQ(failed->text(), "Load Failed");
    EXPECT_TRUE(failed->styleSheet().contains(
        kit::css_color(kit::Theme::global().color("danger.background"))));
    EXPECT_FALSE(tab_->findChild<QLabel*>("page_range")->isVisible());
    // The structure is read apart from the rows: its view still shows.
    ASSERT_TRUE(tab_->switch_view_mode(ViewMode::Structure));
    EXPECT_FALSE(error->isVisible());
    ASSERT_TRUE(tab_->switch_view_mode(ViewMode::Data));
    EXPECT_TRUE(error->isVisible());
    // The next page that loads takes its place again.
    tab_->clear_filter();
    wait_page();
    EXPECT_FALSE(error->isVisible());
    EXPECT_TRUE(tab_->grid()->isVisible());
}

// A failed reload hides the rows behind its error but keeps them, and their selection, for the
// next load.
TEST_F(TableTabView, AFailedReloadKeepsTheRowsAndTheirSelection) {
    open(10);
    wait_structure();
    tab_->grid()->state().selected_rows = {3};
    tab_->toggle_filter_bar();
    auto* raw = testing::fill_row(tab_->filter_bar(), 0, std::nullopt, FilterOperator::Raw,
                                  "no_such_column = 1");
    QTest::keyClick(raw, Qt::Key_Return);
    wait_page();
    ASSERT_TRUE(tab_->findChild<QLabel*>("page-load-error-text")->isVisible());
    EXPECT_EQ(ids().size(), 10u);
    EXPECT_EQ(tab_->grid()->state().selected_rows, (std::set<std::size_t>{3}));
    EXPECT_FALSE(tab_->grid()->state().awaiting_result);
}

TEST_F(TableTabView, TableThatDisappearedShowsStructureErrorAndRetries) {
    open(10, "gone");
    ASSERT_TRUE(process_events_until(
        [&] { return tab_->model().structure_state() != StructureState::Loading; }));
    // SQLite answers an empty column list for an unknown table; any engine error must show.
    if (tab_->model().structure_state() == StructureState::Failed) {
        EXPECT_TRUE(tab_->findChild<QLabel*>("structure_error")->isVisible());
    }
    EXPECT_TRUE(tab_->findChild<QLabel*>("page-load-error-text")->isVisible());
    // The failed page does not also claim that the table holds no rows.
    EXPECT_EQ(tab_->grid()->view()->empty_text(), "");
    run("CREATE TABLE gone (x INTEGER)");
    tab_->load_page();
    wait_page();
    EXPECT_EQ(tab_->grid()->view()->empty_text(), "Table has no data (0 rows)");
    run("INSERT INTO gone VALUES (7)");
    tab_->load_structure();
    tab_->load_page();
    wait_page();
    ASSERT_TRUE(process_events_until(
        [&] { return tab_->model().structure_state() == StructureState::Loaded; }));
    EXPECT_EQ(ids(), (std::vector<std::string>{"7"}));
    EXPECT_FALSE(tab_->findChild<QLabel*>("page-load-error-text")->isVisible());
}

TEST_F(TableTabView, StagedEditsCommitAndStagingIsFrozenMeanwhile) {
    open(100);
    ASSERT_TRUE(process_events_until(
        [&] { return tab_->model().structure_state() == StructureState::Loaded; }));
    auto* grid = tab_->grid();
    emit grid->cell_action_requested(static_cast<std::uint8_t>(grid::CellMenuAction::SetNull), 0,
                                     2);
    emit grid->row_action_requested(grid::RowMenuCommand::Delete, grid::CopyFormat::Tsv, 1);
    EXPECT_EQ(tab_->pending_count(), 2u);
    EXPECT_TRUE(tab_->findChild<QWidget*>("table-pending-bar")->isVisible());

    tab_->commit();
    ASSERT_TRUE(tab_->committing());
    // Staged while the commit runs: refused, so the commit cannot clear a change it never wrote.
    emit grid->row_action_requested(grid::RowMenuCommand::Delete, grid::CopyFormat::Tsv, 3);
    EXPECT_EQ(tab_->pending_count(), 2u);
    ASSERT_TRUE(process_events_until([&] { return !tab_->committing() && !tab_->loading(); }));
    EXPECT_EQ(tab_->pending_count(), 0u);

    const auto rows =
        driver_->execute(std::nullopt, "SELECT count(*), sum(note IS NULL AND id = 1) FROM t", 10);
    ASSERT_TRUE(rows && rows->first_rows() && rows->first_rows()->row_count() == 1);
    EXPECT_EQ(db::driver::cell_display_text(rows->first_rows()->cell(0, 0)), "24");
    EXPECT_EQ(db::driver::cell_display_text(rows->first_rows()->cell(0, 1)), "1");
    EXPECT_EQ(ids().size(), 24u);
    EXPECT_FALSE(tab_->findChild<QWidget*>("table-pending-bar")->isVisible());
}

// Add Row, the filter bar's key list and the pending bar's Commit and Discard name the keys as
// bound, also after a rebind while they are shown.
TEST_F(TableTabView, KeyHintsNameTheCurrentBindings) {
    open(100);
    ASSERT_TRUE(process_events_until(
        [&] { return tab_->model().structure_state() == StructureState::Loaded; }));
    auto* grid = tab_->grid();
    emit grid->row_action_requested(grid::RowMenuCommand::Delete, grid::CopyFormat::Tsv, 1);
    ASSERT_TRUE(tab_->findChild<QWidget*>("table-pending-bar")->isVisible());
    const auto tip = [this](const char* id) {
        return [this, id] {
            auto* widget = tab_->findChild<QWidget*>(id);
            return widget ? widget->toolTip() : QString("none");
        };
    };
    velmo::test::expect_texts_follow_keymap({
        {"data.add_row", "alt-f2", tip("btn-add-row")},
        {"data.toggle_filter", "alt-f3", tip("filter-shortcuts")},
        {"data.commit", "alt-f4", tip("table-primary")},
        {"data.discard", "alt-f6", tip("table-discard")},
    });
}

}  // namespace
}  // namespace velmo::ui::content::table_tab
