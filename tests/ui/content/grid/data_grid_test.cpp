/*
 * Drives a real, shown DataGrid and checks what a user would get from it: selection, clipboard
 * text, sort requests, menus, column widths and painted pixels. A test gives the grid rows through
 * set_result or install_page, acts on it with synthetic mouse and key events or by writing to its
 * GridState, and then reads back the state, signals, clipboard or a grabbed image. The fixture
 * builds a new grid for each test, but the clipboard, theme and application font belong to the
 * whole process, so they are cleared or put back. Work the grid queues or hands to a background
 * job is awaited by running the event loop until a condition holds, so a check made without such a
 * wait also says that the result is there at once.
 */
#include "ui/content/grid/data_grid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "db/sql/sql_literal.h"
#include "grid_fixture.h"
#include "support/copied_lazy_rows.h"
#include "support/qt_application.h"
#include "support/theme_fonts.h"
#include "ui/appearance/application_look.h"
#include "ui/content/grid/cell_painter.h"
#include "ui/content/grid/context_menu.h"
#include "ui/content/grid/grid_headers.h"
#include "ui/content/grid/grid_model.h"
#include "ui/content/grid/grid_view.h"
#include "ui/kit/background_task.h"
#include "ui/kit/chip.h"
#include "ui/kit/icons.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/shortcuts/dispatcher.h"
#include "ui/shortcuts/installation.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::grid {
namespace {

using testing::I;
using testing::N;
using testing::T;

// Builds columns c0, c1, ... where the cell at row r and column c holds r * 10 + c, so row 3,
// column 1 reads 31. Values are distinct within a result as long as it has at most ten columns,
// which lets a test tell from copied text which cells it came from.
ResultSet numbered(std::size_t rows, std::size_t columns = 3) {
    std::vector<db::driver::ResultColumn> names;
    for (std::size_t c = 0; c < columns; ++c) names.push_back({"c" + std::to_string(c), "integer"});
    ResultSet result(std::move(names));
    for (std::size_t r = 0; r < rows; ++r) {
        // The row is appended first and its cells are then written in place through what
        // append_empty_row returned.
        auto row = result.append_empty_row();
        for (std::size_t c = 0; c < columns; ++c)
            row[c] = CellValue::from_int(static_cast<std::int64_t>(r * 10 + c));
    }
    return result;
}

// Shared setup for the tests: one visible grid per test, plus helpers that turn cells into
// viewport points and key presses into finished commands.
class DataGridView : public ::testing::Test {
  protected:
    // Runs once, before the first grid is built. The icons, the keymap and the key dispatcher are
    // installed for the process, and the tests that press shortcuts count on them.
    static void SetUpTestSuite() {
        kit::init_icons();
        shortcuts::install_default_keymap();
        shortcuts::install_key_dispatcher();
    }
    // The window must be exposed before a test starts, since clicks are aimed by the laid-out cell
    // rectangles and colours are read from grabs. A failed ASSERT here makes gtest skip the test
    // body. The clipboard is cleared so that text left by an earlier test cannot satisfy a later
    // check.
    void SetUp() override {
        grid_ = std::make_unique<DataGrid>();
        grid_->resize(600, 400);
        grid_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(grid_.get()));
        QGuiApplication::clipboard()->clear();
    }
    GridView* view() { return grid_->view(); }
    // The point is in viewport coordinates, so mouse events that use it go to view()->viewport()
    // and not to the view. It follows the current scroll position and column widths, so it must be
    // asked for again after either changes.
    QPoint cell_center(int row, int column) {
        return view()->visualRect(grid_->model()->index(row, column)).center();
    }
    // Focus is moved to the view first because an earlier click may have gone to a header. The
    // event loop then runs once, so commands queued by the key are done when this returns.
    void press_keys(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        view()->setFocus();
        QTest::keyClick(view(), key, modifiers);
        QApplication::processEvents();
    }
    QString clipboard() { return QGuiApplication::clipboard()->text(); }

    // Outlives the locals of a test body, while handlers such as on_sort capture some of those
    // locals by reference. Such handlers are valid only while the body runs.
    std::unique_ptr<DataGrid> grid_;
};

// Pressing at (1, 0) fixes one corner and dragging to (3, 1) sets the other. The copy is rows 1 to
// 3 of columns 0 and 1, with tabs between cells, newlines between rows, no line of column names
// and no newline at the end.
TEST_F(DataGridView, DragSelectsARangeAndCtrlCCopiesIt) {
    grid_->set_result(numbered(50));
    QTest::mousePress(view()->viewport(), Qt::LeftButton, {}, cell_center(1, 0));
    // The move event is built by hand to show a held button: for a move, Qt wants NoButton as the
    // button that caused the event and LeftButton in the set of buttons that are down.
    QMouseEvent move(QEvent::MouseMove, cell_center(3, 1),
                     view()->viewport()->mapToGlobal(cell_center(3, 1)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view()->viewport(), &move);
    QTest::mouseRelease(view()->viewport(), Qt::LeftButton, {}, cell_center(3, 1));
    ASSERT_TRUE(grid_->state().range);
    EXPECT_EQ(*grid_->state().range, (CellRange{1, 0, 3, 1}));
    EXPECT_FALSE(grid_->state().dragging);
    press_keys(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard(), QStringLiteral("10\t11\n20\t21\n30\t31"));
}

// Rows 0 and 1 of column 0 hold 0 and 10, which gives count 2, sum 10 and average 5. That small
// summary is checked without waiting, whereas the 20,000 rows by 2 columns of Ctrl+A need the
// wait.
TEST_F(DataGridView, RangeStatisticsFollowTheSelection) {
    grid_->set_result(numbered(20000, 2));
    QSignalSpy summary(grid_.get(), &DataGrid::selection_summary_changed);
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, cell_center(0, 0));
    press_keys(Qt::Key_Down, Qt::ShiftModifier);
    ASSERT_FALSE(summary.isEmpty());
    EXPECT_EQ(summary.last().at(0).toString(),
              QStringLiteral("Count 2 \u00B7 Sum 10 \u00B7 Avg 5 \u00B7 Min 0 \u00B7 Max 10"));
    press_keys(Qt::Key_A, Qt::ControlModifier);  // 40,000 cells: counted in the background
    ASSERT_TRUE(velmo::test::process_events_until(
        [&] { return summary.last().at(0).toString().startsWith(QStringLiteral("Count 40000")); }));
    // A plain arrow key shrinks the selection to one cell, and for that the signal must be sent
    // again with an empty text, so the old totals do not stay on show.
    press_keys(Qt::Key_Down);
    EXPECT_TRUE(summary.last().at(0).toString().isEmpty());
}

// Holding the pointer below the viewport keeps extending the range by a timer, with no further
// mouse events. Moving back inside stops the timer before the button is released.
TEST_F(DataGridView, DragPastTheBottomEdgeScrollsUntilReleased) {
    grid_->set_result(numbered(200));
    auto drag_to = [&](QPoint point) {
        QMouseEvent move(QEvent::MouseMove, point, view()->viewport()->mapToGlobal(point),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view()->viewport(), &move);
    };
    QTest::mousePress(view()->viewport(), Qt::LeftButton, {}, cell_center(2, 0));
    // Only y leaves the viewport, by 30 px, while x stays in column 0, so this is a downward
    // scroll alone.
    drag_to(QPoint(cell_center(2, 0).x(), view()->viewport()->height() + 30));
    EXPECT_EQ(view()->auto_scroll_direction(), 1);
    // The focus row may already have moved by the time it is read, so the wait asks for three rows
    // more than this value instead of a fixed row.
    const std::size_t start = grid_->state().range->focus_row;
    ASSERT_TRUE(velmo::test::process_events_until(
        [&] { return grid_->state().range->focus_row >= start + 3; }));
    EXPECT_GT(view()->verticalScrollBar()->value(), 0);
    const QPoint inside(cell_center(2, 0).x(), view()->viewport()->height() / 2);
    drag_to(inside);  // back inside: the scrolling stops at once
    EXPECT_EQ(view()->auto_scroll_direction(), 0);
    // The timer is found by its object name, so renaming it in the grid means changing it here
    // too.
    EXPECT_FALSE(view()->findChild<QTimer*>("grid-auto-scroll")->isActive());
    // Read after the drag back inside, which itself moves the focus to the row under the pointer.
    // From here on, running the queued events must not change it.
    const std::size_t stopped = grid_->state().range->focus_row;
    ASSERT_TRUE(velmo::test::run_queued_events());
    EXPECT_EQ(grid_->state().range->focus_row, stopped);
    QTest::mouseRelease(view()->viewport(), Qt::LeftButton, {}, inside);
    EXPECT_FALSE(grid_->state().dragging);
}

// The click puts the cursor at (2, 1). Shift+Down and Shift+Right move only the far corner, to (3,
// 2), and Ctrl+Shift+End takes that corner to the last of the 50 rows, row 49.
TEST_F(DataGridView, ShiftArrowsExtendThroughTheKeyContext) {
    grid_->set_result(numbered(50));
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, cell_center(2, 1));
    press_keys(Qt::Key_Down, Qt::ShiftModifier);
    press_keys(Qt::Key_Right, Qt::ShiftModifier);
    ASSERT_TRUE(grid_->state().range);
    EXPECT_EQ(*grid_->state().range, (CellRange{2, 1, 3, 2}));
    press_keys(Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(grid_->state().range->focus_row, 49u);
    // A plain move starts again at the cursor.
    press_keys(Qt::Key_Down);
    EXPECT_TRUE(grid_->state().range->single());
    press_keys(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(*grid_->state().range, (CellRange{0, 0, 49, 2}));
}

// The cell's text itself holds a tab. A one-cell copy is the raw text, so the tab is neither
// quoted nor replaced.
TEST_F(DataGridView, SingleCellCopiesItsText) {
    ResultSet result(std::vector<db::driver::ResultColumn>{{"name", "text"}});
    result.append_row(std::vector<CellValue>{T("a\tb")});
    grid_->set_result(std::move(result));
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, cell_center(0, 0));
    press_keys(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard(), QStringLiteral("a\tb"));
}

// A click on a row number selects the row, Shift extends to the clicked row with both ends
// included, and Ctrl toggles one row. Taking row 3 out of 2 to 4 leaves a gap, and the copy must
// then join rows 2 and 4 with all their columns.
TEST_F(DataGridView, RowNumberClicksSelectRows) {
    grid_->set_result(numbered(20));
    auto* header = view()->row_header();
    auto row_point = [&](int row) {
        // Five pixels below the top edge of the row's section, in the header viewport's
        // coordinates, which lands inside the row.
        return QPoint(header->width() / 2, header->sectionViewportPosition(row) + 5);
    };
    EXPECT_TRUE(header->isVisible());
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, row_point(2));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::ShiftModifier, row_point(4));
    EXPECT_EQ(grid_->state().selected_rows, (std::set<std::size_t>{2, 3, 4}));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::ControlModifier, row_point(3));
    EXPECT_EQ(grid_->state().selected_rows, (std::set<std::size_t>{2, 4}));
    press_keys(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard(), QStringLiteral("20\t21\t22\n40\t41\t42"));
    // Row numbers up to 20 need two digits, and the header's width follows from that.
    EXPECT_EQ(header->width(), 35);  // two digits
}

// The grid never orders rows itself: a press asks the owner, whose applied sort the header shows.
TEST_F(DataGridView, HeaderSortAsksTheOwnerDescendingAscendingNone) {
    ResultSet result(std::vector<db::driver::ResultColumn>{{"v", "integer"}});
    // The order 3, 1, 2 is neither ascending nor descending, so a grid that sorted the rows itself
    // would be noticed whichever way it did so.
    for (auto v : {3, 1, 2}) result.append_row(std::vector<CellValue>{I(v)});
    grid_->set_result(std::move(result));
    std::vector<std::optional<GridSort>> asked;
    // Records the request and applies it to the state. With the sort applied after each one, three
    // clicks must ask for descending, then ascending, then no sort, which arrives as an empty
    // optional.
    grid_->state().on_sort = [&](std::optional<GridSort> sort) {
        asked.push_back(sort);
        grid_->state().sort = sort;  // as the owner does once its reload is in
    };
    auto* header = view()->column_header();
    // The number of requests is taken before the click, because the request may come only once the
    // event loop runs. ASSERT_TRUE can be used here since the lambda returns nothing, but on
    // failure it leaves only the lambda and not the test.
    auto click_sort = [&] {
        const auto before = asked.size();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          header->sort_control_rect(0).center());
        ASSERT_TRUE(velmo::test::process_events_until([&] { return asked.size() > before; }));
    };
    // Reads the rows through the model, in the order the grid shows them.
    auto column = [&] {
        QStringList values;
        for (int r = 0; r < 3; ++r) values << grid_->model()->index(r, 0).data().toString();
        return values.join(',');
    };
    click_sort();
    ASSERT_TRUE(asked.back());
    EXPECT_EQ(asked.back()->column, "v");
    EXPECT_TRUE(asked.back()->descending);
    EXPECT_EQ(column(), QStringLiteral("3,1,2")) << "the rows stay as the owner gave them";
    click_sort();
    ASSERT_TRUE(asked.back());
    EXPECT_FALSE(asked.back()->descending);
    click_sort();
    EXPECT_FALSE(asked.back());
    // The owner's request survives a new result and a cleared grid, as a table tab's reload does.
    grid_->clear(true);
    grid_->set_result(numbered(3));
    click_sort();
    // Three requests came from the clicks above, and the fourth shows that on_sort is still
    // connected after the clear and the new result, whose columns are different.
    EXPECT_EQ(asked.size(), 4u);
}

// A result held as lazy rows paints as the same rows built do, at the top and scrolled to the
// bottom, and painting it fills none of them.
TEST_F(DataGridView, LazyRowsPaintAsBuiltOnesWithoutBeingFilled) {
    // The third column has a value only in each seventh row, such as -7 in row 7, and is NULL in
    // the others, so both kinds of cell are compared.
    auto source = std::make_shared<velmo::test::CellRows>();
    for (std::int64_t r = 0; r < 5'000; ++r)
        source->push_back({I(r), T("name number " + std::to_string(r)), r % 7 ? N() : I(-r)});
    const std::vector<db::driver::ResultColumn> columns = {
        {"id", "integer"}, {"name", "text"}, {"n", "integer"}};
    // Returns two images, the top of the result and then its end. Events are processed before each
    // grab so that layout and scrolling have settled. The second call starts with the view still
    // at the bottom, so the comparison also relies on set_result going back to the top.
    const auto painted = [&](std::shared_ptr<ResultSet> rows) {
        grid_->set_result(std::move(rows));
        QApplication::processEvents();
        std::vector<QImage> images{view()->viewport()->grab().toImage()};
        view()->scrollToBottom();
        QApplication::processEvents();
        images.push_back(view()->viewport()->grab().toImage());
        return images;
    };
    auto built = std::make_shared<ResultSet>(columns);
    for (const auto& row : *source) built->append_row(row);
    const std::vector<QImage> expected = painted(built);
    const auto lazy = velmo::test::lazy_copy_of(columns, source, 700);
    // Counted before painting. The same count afterwards shows that neither the first paint nor
    // the scroll to the bottom filled a row.
    const std::size_t left = lazy->lazy_rows_left();
    const std::vector<QImage> images = painted(lazy);
    ASSERT_EQ(images.size(), expected.size());
    for (std::size_t i = 0; i < images.size(); ++i) EXPECT_EQ(images[i], expected[i]) << i;
    EXPECT_EQ(lazy->lazy_rows_left(), left);
}

// The sort control takes the theme's secondary colour while the pointer is over it.
TEST_F(DataGridView, TheSortControlUnderThePointerTakesTheSecondaryColour) {
    grid_->set_result(numbered(3));
    // An empty handler is enough: the sort control appears only in a grid whose owner takes sort
    // requests.
    grid_->state().on_sort = [](std::optional<GridSort>) {};
    auto* header = view()->column_header();
    const QColor secondary = kit::Theme::global().color("secondary.background");
    const QColor plain = kit::Theme::global().color("table.head.background");
    // If the theme gave both states the same colour, the checks below would pass without showing
    // anything.
    ASSERT_NE(secondary.rgb(), plain.rgb());
    const QRect control = header->sort_control_rect(0);
    // Inside the control, clear of its icon.
    const QPoint probe(control.left() + 1, control.center().y());
    // On a high-density screen the grabbed image has more pixels than the viewport has units. With
    // a 600 wide viewport and a 1200 wide image the scale is 2, so a point at x = 10 is read at
    // pixel 20. The colour is compared as plain RGB.
    const auto shown_at = [&](QPoint at) {
        const QImage image = header->viewport()->grab().toImage();
        const double scale = double(image.width()) / header->viewport()->width();
        return image.pixelColor(int(at.x() * scale), int(at.y() * scale)).rgb();
    };
    EXPECT_EQ(shown_at(probe), plain.rgb());
    QTest::mouseMove(header->viewport(), control.center());
    EXPECT_EQ(header->hovered_sort_control(), 0);
    EXPECT_EQ(shown_at(probe), secondary.rgb());
    // This point is still in the header of column 0 but off its control. The highlight belongs to
    // the control and not to the whole section, and -1 means that no control is under the pointer.
    QTest::mouseMove(header->viewport(), QPoint(4, control.center().y()));
    EXPECT_EQ(header->hovered_sort_control(), -1);
    EXPECT_EQ(shown_at(probe), plain.rgb());
}

TEST_F(DataGridView, GridsWithoutSortShowNoSortControl) {
    ResultSet result(std::vector<db::driver::ResultColumn>{{"v", "numeric"}});
    // Sorting upwards would put 2 first and sorting downwards 1100.5, so 9.5 still being first
    // shows that the rows were not moved.
    for (auto v : {9.5, 2.0, 1100.5, 100.0, 10.25})
        result.append_row(std::vector<CellValue>{CellValue::from_float(v)});
    grid_->set_result(std::move(result));
    EXPECT_FALSE(grid_->state().on_sort);
    auto* header = view()->column_header();
    // The click goes where the control would be, and with no on_sort set it must leave the sort
    // empty.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      header->sort_control_rect(0).center());
    QApplication::processEvents();
    EXPECT_FALSE(grid_->state().sort);
    EXPECT_EQ(grid_->model()->index(0, 0).data().toString(), "9.5");
}

// Fills the grid's menus for a given cell or row, runs entries by their visible text and checks
// the clipboard. What is on offer depends on the state when the menu is filled, so a new menu is
// built after the range or the editable flag changes.
TEST_F(DataGridView, MenusCopyWhatTheySay) {
    ResultSet result(std::vector<db::driver::ResultColumn>{{"id", "integer"}, {"name", "text"}});
    result.append_row(std::vector<CellValue>{I(1), T("O'Brien")});
    result.append_row(std::vector<CellValue>{I(2), T("Zoë")});
    GridOptions options;
    // SQL Server text literals carry an N before the quote, and a quote inside the text is
    // doubled, so O'Brien becomes N'O''Brien'.
    options.dialect = db::driver::kDialectSqlServer;
    grid_->set_result(std::move(result), options);
    // Runs the entry with exactly this text and reports whether there was one. A false result is
    // also used below to show that an entry is not offered.
    auto trigger = [&](QMenu& menu, const QString& text) {
        // Searches depth first, going into a submenu before comparing the entry's own text. It is
        // a std::function so that the lambda can call itself.
        std::function<bool(QMenu*)> find = [&](QMenu* m) {
            for (QAction* a : m->actions()) {
                if (a->menu() && find(a->menu())) return true;
                if (a->text() == text) {
                    a->trigger();
                    QApplication::processEvents();  // menu commands run after the event
                    return true;
                }
            }
            return false;
        };
        return find(&menu);
    };
    {
        QMenu menu;
        fill_cell_context_menu(&menu, grid_->state(), 0, 1);
        ASSERT_TRUE(trigger(menu, QStringLiteral("Copy as SQL Literal")));
        EXPECT_EQ(clipboard(), QStringLiteral("N'O''Brien'"));
    }
    {
        QMenu menu;
        fill_cell_context_menu(&menu, grid_->state(), 1, 1);
        ASSERT_TRUE(trigger(menu, QStringLiteral("Copy Column Name")));
        EXPECT_EQ(clipboard(), QStringLiteral("name"));
    }
    {
        QMenu menu;
        // Filled for row 1. The page copy still takes both rows and a line of column names, while
        // the plain JSON copy takes that row alone.
        fill_row_context_menu(&menu, grid_->state(), 1);
        ASSERT_TRUE(trigger(menu, QStringLiteral("Copy Page as CSV")));
        EXPECT_EQ(clipboard(), QStringLiteral("id,name\n1,O'Brien\n2,Zoë"));
        ASSERT_TRUE(trigger(menu, QStringLiteral("Copy as JSON")));
        EXPECT_EQ(clipboard(),
                  QStringLiteral("[\n  {\n    \"id\": 2,\n    \"name\": \"Zoë\"\n  }\n]"));
    }
    // Two selected cells of column 1 change the menu: the single literal is no longer offered, and
    // the values can be copied as a list instead.
    grid_->state().range = CellRange{0, 1, 1, 1};
    {
        QMenu menu;
        fill_cell_context_menu(&menu, grid_->state(), 0, 1);
        EXPECT_FALSE(trigger(menu, QStringLiteral("Copy as SQL Literal")));
        ASSERT_TRUE(trigger(menu, QStringLiteral("Copy as IN List")));
        EXPECT_EQ(clipboard(), QStringLiteral("(N'O''Brien', N'Zoë')"));
    }
    // Commands the grid does not run go to its owner.
    QSignalSpy asked(grid_.get(), &DataGrid::cell_action_requested);
    // Makes the rows editable so that the entry for NULL is on offer. The range set above is still
    // there, which is why its text counts 2 cells.
    grid_->state().rows_editable = true;
    {
        QMenu menu;
        fill_cell_context_menu(&menu, grid_->state(), 0, 1);
        ASSERT_TRUE(trigger(menu, QStringLiteral("Set 2 Selected Cells to NULL")));
    }
    // The grid only passes the request on: one signal whose first argument is the action as a
    // CellActionCode, hence the cast of the enum value.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.front().at(0).value<CellActionCode>(),
              static_cast<CellActionCode>(CellMenuAction::SetNull));
}

// A query result's literal and column name copies name their nouns in the query's words; a
// document result writes MySQL's literal, a collection's table tab none.
TEST_F(DataGridView, AQueryResultCopiesLiteralsEvenOfDocuments) {
    // Loads one row, runs one action on its only cell and returns the copied text with the noun
    // from the copied signal's second argument. The clipboard is cleared first, so an action that
    // copies nothing gives two empty strings.
    const auto copy = [&](bool query_result, db::driver::SqlDialect dialect, CellMenuAction what) {
        ResultSet result(std::vector<db::driver::ResultColumn>{{"name", "text"}});
        result.append_row(std::vector<CellValue>{T("O'Brien")});
        GridOptions options;
        options.dialect = dialect;
        grid_->set_result(std::move(result), options);
        grid_->state().query_result = query_result;
        QGuiApplication::clipboard()->clear();
        QSignalSpy copied(grid_.get(), &DataGrid::copied);
        // Calls the handler directly instead of going through a menu, so the outcome does not
        // depend on which entries a menu would offer.
        grid_->state().on_cell_action(static_cast<CellActionCode>(what), 0, 0);
        QApplication::processEvents();
        return std::pair{clipboard(),
                         copied.isEmpty() ? QString() : copied.front().at(1).toString()};
    };
    using db::driver::kDialectNone;
    using db::driver::kDialectPostgres;
    // With no SQL dialect of its own, a query result falls back to MySQL's literal, so the
    // expected text is made by the literal writer for that dialect.
    EXPECT_EQ(copy(true, kDialectNone, CellMenuAction::CopyAsSqlLiteral),
              std::pair(QString::fromStdString(
                            db::sql::sql_literal_text(db::driver::kDialectMySql, T("O'Brien"))),
                        QStringLiteral("sql literal")));
    EXPECT_EQ(copy(true, kDialectPostgres, CellMenuAction::CopyAsSqlLiteral),
              std::pair(QStringLiteral("'O''Brien'"), QStringLiteral("sql literal")));
    // The text is the same as for the query result above, and only the capitals of the noun
    // differ.
    EXPECT_EQ(copy(false, kDialectPostgres, CellMenuAction::CopyAsSqlLiteral),
              std::pair(QStringLiteral("'O''Brien'"), QStringLiteral("SQL literal")));
    // The same missing dialect outside a query result copies nothing and sends no signal.
    EXPECT_EQ(copy(false, kDialectNone, CellMenuAction::CopyAsSqlLiteral),
              std::pair(QString(), QString()));
    EXPECT_EQ(copy(true, kDialectNone, CellMenuAction::CopyColumnName),
              std::pair(QStringLiteral("name"), QStringLiteral("column name")));
}

// Every icon the menus name is drawn by its own file of the icon set.
TEST_F(DataGridView, MenuIconsAreTheirOwnFiles) {
    for (const char* name :
         {"plus", "copy-plus", "trash", "undo-2", "clipboard", "copy", "square-code", "columns-3",
          "ban", "eraser", "pencil", "external-link"}) {
        // The path is relative, and the ":/" put before it below looks the file up among the
        // resources built into the program. An icon added to a menu needs its file there as well.
        const std::string path = menu_icon_path(name);
        EXPECT_EQ(path, std::string("icons/") + name + ".svg");
        EXPECT_TRUE(QFile::exists(QString::fromStdString(":/" + path))) << path;
    }
    EXPECT_TRUE(QFile::exists(QString::fromStdString(":/" + menu_icon_path("funnel"))));
    // An empty name gives an empty path and not "icons/.svg".
    EXPECT_EQ(menu_icon_path(""), "");
}

// Copies 20,000 rows in the background, first to the end and then cancelled midway. The grid is
// busy as soon as copy_rows returns, and it is idle again by the time the copied signal is seen or
// the cancelled job has ended.
TEST_F(DataGridView, LargeCopiesRunInTheBackgroundAndCanBeCancelled) {
    grid_->set_result(numbered(20000, 4));
    QSignalSpy copied(grid_.get(), &DataGrid::copied);
    grid_->copy_rows(CopyFormat::Tsv, CopyRows::run(0, 20000));
    EXPECT_TRUE(grid_->busy());
    ASSERT_TRUE(velmo::test::process_events_until([&] { return !copied.isEmpty(); }));
    EXPECT_FALSE(grid_->busy());
    const QString text = copied.front().at(0).toString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("c0\tc1\tc2\tc3\n0\t1\t2\t3\n")));
    // The line of column names and 20,000 rows make 20,001 lines with a newline between each two,
    // so there are 20,000 newlines and none at the end.
    EXPECT_EQ(text.count('\n'), 20000);
    // What a paste reads is the whole text, gathered from its pieces.
    const CopyText whole =
        rows_copy_text(grid_->state(), CopyFormat::Tsv, CopyRows::run(0, 20000), CopyTable{});
    ASSERT_TRUE(whole);
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain")),
              QByteArray::fromStdString(*whole));
    // Forgets the finished copy, so that any signal counted below could only come from the
    // cancelled one.
    copied.clear();
    grid_->copy_rows(CopyFormat::Json, CopyRows::run(0, 20000));
    grid_->cancel_background();
    // The stopped job ends and whatever it posted is delivered: still nothing copied.
    kit::wait_for_background_jobs();
    QCoreApplication::processEvents();
    EXPECT_TRUE(copied.isEmpty());
    EXPECT_FALSE(grid_->busy());
}

// A Copy as INSERT that would change a value copies nothing and says why: a text of a composite
// column that is no value of its type, and a value the engine's own check refuses (asked in the
// background).
TEST_F(DataGridView, ARefusedInsertCopyKeepsTheClipboardAndShowsWhy) {
    // Looks for a toast with this text in the grid's window. Until an overlay exists there is
    // nothing to find and the answer is false, which lets the function be polled. Only a toast of
    // the error kind counts.
    const auto refusal_shown = [&](const QString& text) {
        auto* overlay = kit::ToastOverlay::find(grid_->window());
        auto* toast = overlay ? overlay->toast_with_text(text) : nullptr;
        return toast && toast->notification().kind == kit::ToastKind::Error;
    };
    ResultSet result(
        std::vector<db::driver::ResultColumn>{{"id", "Int32"}, {"v", "Array(String)"}});
    // The text starts like an array but goes on. Written unquoted after the id it would give (1,
    // ['a']), (2, ['b']), which is two rows where there was one.
    result.append_row(std::vector<CellValue>{I(1), T("['a']), (2, ['b']")});
    GridOptions options;
    options.dialect = db::driver::kDialectClickHouse;
    options.table = {"db", "t"};
    grid_->set_result(std::move(result), options);
    // A marker, so that an untouched clipboard can be told from one that was emptied or
    // overwritten.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    QSignalSpy copied(grid_.get(), &DataGrid::copied);
    grid_->copy_rows(CopyFormat::Insert, CopyRows::run(0, 1));
    // Checked straight after the call: a text that does not fit its column's type is refused at
    // once, before anything is handed to a background job.
    EXPECT_TRUE(copied.isEmpty());
    EXPECT_EQ(clipboard(), QStringLiteral("kept"));
    EXPECT_TRUE(
        refusal_shown(QStringLiteral("The value of column v (Array(String)) cannot be written "
                                     "back: it is not a value of that type")));

    // The engine's check sees every column with its type and the rows' cells.
    ResultSet times(std::vector<db::driver::ResultColumn>{{"id", "Int32"},
                                                          {"at", "DateTime('Europe/Berlin')"}});
    // Clocks in Berlin went back from 03:00 to 02:00 on this night, so 02:30 happened twice and
    // the written time does not say which one is meant. The 03:00 of the next row happened once.
    times.append_row(
        std::vector<CellValue>{I(1), CellValue::from_date_time("2024-10-27 02:30:00")});
    times.append_row(
        std::vector<CellValue>{I(2), CellValue::from_date_time("2024-10-27 03:00:00")});
    // Plays the engine's part: a returned text refuses the copy and is shown to the user, while
    // nullopt lets it through. It captures nothing, so it does not matter which thread calls it.
    // Had the columns come without their types, the refusal would read "wrong columns" and the
    // wait below would fail.
    options.table.check = [](std::span<const db::driver::WrittenColumn> columns, std::size_t rows,
                             const db::driver::WrittenCell& cell) -> std::optional<std::string> {
        if (columns.size() != 2 || columns[1].type != "DateTime('Europe/Berlin')")
            return "wrong columns";
        // Looks only at the rows being copied. For the later run(1, 2) it must meet just the 03:00
        // row, or that copy would be refused too.
        for (std::size_t r = 0; r < rows; ++r)
            if (cell(r, 1)->payload() == "2024-10-27 02:30:00")
                return "two instants: " + columns[1].name;
        return std::nullopt;
    };
    grid_->set_result(std::move(times), options);
    grid_->copy_rows(CopyFormat::Insert, CopyRows::run(0, 2));
    ASSERT_TRUE(velmo::test::process_events_until(
        [&] { return refusal_shown(QStringLiteral("two instants: at")); }));
    // The toast alone does not show that the job is over. Once the jobs have ended and their
    // events are delivered, a copy that went ahead in spite of the refusal would be seen here.
    kit::wait_for_background_jobs();
    QCoreApplication::processEvents();
    EXPECT_TRUE(copied.isEmpty());
    EXPECT_EQ(clipboard(), QStringLiteral("kept"));
    // What the check lets through is copied.
    grid_->copy_rows(CopyFormat::Insert, CopyRows::run(1, 2));
    ASSERT_TRUE(velmo::test::process_events_until([&] { return !copied.isEmpty(); }));
    EXPECT_TRUE(clipboard().startsWith(QStringLiteral("INSERT INTO `db`.`t`")));
}

// Ctrl+C of a ClickHouse String whose bytes are not UTF-8 copies the text
// the grid shows: a plain copy is no write, unlike Copy as TSV, which refuses it.
TEST_F(DataGridView, CtrlCOfAStringThatIsNotUtf8CopiesItsShownText) {
    ResultSet result(std::vector<db::driver::ResultColumn>{{"id", "Int32"}, {"s", "String"}});
    // Neither byte can occur in valid UTF-8, so the cell has no plain text of its own and the grid
    // must make up something to show.
    result.append_row(std::vector<CellValue>{I(1), CellValue::from_bytes("\xff\xfe")});
    GridOptions options;
    options.dialect = db::driver::kDialectClickHouse;
    grid_->set_result(std::move(result), options);
    // The expected text comes from the function that gives a cell's text, so this test does not
    // fix how such bytes are written. The check after it makes sure that an empty copy could not
    // pass.
    const auto shown = QString::fromStdString(cell_text(grid_->state(), 0, 1));
    ASSERT_FALSE(shown.isEmpty());
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    QSignalSpy copied(grid_.get(), &DataGrid::copied);
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, cell_center(0, 1));
    press_keys(Qt::Key_C, Qt::ControlModifier);
    kit::wait_for_background_jobs();
    QCoreApplication::processEvents();
    EXPECT_EQ(copied.size(), 1);
    EXPECT_EQ(clipboard(), shown);
}

TEST_F(DataGridView, RowsAreHandedBackWhole) {
    ResultSet rows = numbered(3);
    // Taken before the move. The address stays good only while the same storage is handed along,
    // so finding it again after take_result shows that no cell was copied on the way in or out.
    const CellValue* first_cell = &rows.cell(0, 0);
    grid_->set_result(std::move(rows));
    ResultSet back = grid_->take_result();
    EXPECT_EQ(back.row_count(), 3u);
    EXPECT_EQ(&back.cell(0, 0), first_cell);  // moved, not copied
    EXPECT_EQ(grid_->state().row_count(), 0u);
    // Taking a second time is allowed and gives an empty result.
    EXPECT_EQ(grid_->take_result().row_count(), 0u);
}

// Scroll position and range belong to the old rows and are dropped, while widths are remembered by
// column name. Column c1 is in both results and keeps 222, and c0 has no remembered width and gets
// its fitted 80.
TEST_F(DataGridView, NewResultsStartAfresh) {
    const test::ThemeFontSize sizes;  // widths in 13 px figures
    sizes.set(13.0);
    grid_->set_result(numbered(5000));
    // Scrolls away from the top first, since a value of 0 afterwards would otherwise show nothing.
    view()->verticalScrollBar()->setValue(3000);
    grid_->state().range = CellRange{1, 1, 2, 2};
    grid_->state().kept_widths["c1"] = 222.0f;
    grid_->set_result(numbered(10, 2));
    EXPECT_EQ(view()->verticalScrollBar()->value(), 0);
    EXPECT_FALSE(grid_->state().range);
    EXPECT_EQ(view()->columnWidth(1), 222);  // a width the user gave is kept by name
    EXPECT_EQ(view()->columnWidth(0), 80);
}

TEST_F(DataGridView, RefreshedPagesKeepSelectedRowsByKey) {
    // Builds a page of bare ids at offset 100. Row numbers count from the start of the table, so
    // the first row of the page is numbered 101.
    auto page = [](std::vector<std::int64_t> ids) {
        auto rows =
            std::make_shared<ResultSet>(std::vector<db::driver::ResultColumn>{{"id", "integer"}});
        for (auto id : ids) rows->append_row(std::vector<CellValue>{I(id)});
        LoadedPage loaded;
        loaded.rows = rows;
        loaded.offset = 100;
        return loaded;
    };
    // The key is set after this first page because it is the second, refreshing page that is
    // matched by it.
    grid_->install_page(page({1, 2, 3}), false);
    grid_->state().primary_key = {"id"};
    // Rows 0 and 2 hold ids 1 and 3. In the refreshed page 3, 1 those ids are at rows 1 and 0, so
    // the selection becomes {0, 1}: the rows are followed by key and not by position.
    grid_->state().selected_rows = {0, 2};
    grid_->install_page(page({3, 1}), true);
    EXPECT_EQ(grid_->state().selected_rows, (std::set<std::size_t>{0, 1}));
    EXPECT_EQ(grid_->model()->headerData(0, Qt::Vertical).toString(), QStringLiteral("101"));
    // The same page again, but without asking to keep the view: the selection goes even though the
    // keys are still there.
    grid_->install_page(page({3, 1}), false);
    EXPECT_TRUE(grid_->state().selected_rows.empty());
}

// The bottom bar repeats the selection from this signal: a page that drops selected rows or a
// range must say so, or the bar keeps naming a selection no longer there.
TEST_F(DataGridView, ANewPageAnnouncesTheSelectionItDropped) {
    auto page = [](std::vector<std::int64_t> ids) {
        auto rows = std::make_shared<ResultSet>(
            std::vector<db::driver::ResultColumn>{{"id", "integer"}, {"n", "integer"}});
        for (auto id : ids) rows->append_row(std::vector<CellValue>{I(id), I(id * 10)});
        LoadedPage loaded;
        loaded.rows = rows;
        return loaded;
    };
    auto* header = view()->row_header();
    // Selects rows 0 to 2 through real clicks on the row numbers, so the grid goes through its own
    // selection code and its summary is up to date.
    auto select_rows = [&] {
        auto row_point = [&](int row) {
            return QPoint(header->width() / 2, header->sectionViewportPosition(row) + 5);
        };
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, row_point(0));
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::ShiftModifier, row_point(2));
        ASSERT_EQ(grid_->state().selected_rows.size(), 3U);
    };
    // Selects two cells of the n column. A single cell has no summary, so it takes two to have
    // something that can be dropped.
    auto select_range = [&] {
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, cell_center(0, 1));
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::ShiftModifier, cell_center(1, 1));
        ASSERT_FALSE(grid_->summary().isEmpty());
    };
    // One way of selecting, combined with whether the next page is asked to keep the view.
    struct Case {
        const char* name;
        std::function<void()> select;
        bool keep_view;
    };
    const Case cases[] = {{"rows, fresh page", select_rows, false},
                          {"rows, page kept by key", select_rows, true},
                          {"range, fresh page", select_range, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The grid is shared by the cases, so each starts from a fresh page that also drops what
        // the last one selected.
        grid_->install_page(page({1, 2, 3}), false);
        grid_->state().primary_key = {"id"};
        grid_->state().range_selection = true;
        c.select();
        // Created after the selection is made, so that only signals caused by the new page are
        // counted.
        QSignalSpy announced(grid_.get(), &DataGrid::selection_summary_changed);
        grid_->install_page(page({4, 5}), c.keep_view);  // none of the selected rows is left
        EXPECT_TRUE(grid_->state().selected_rows.empty());
        EXPECT_TRUE(grid_->summary().isEmpty());
        EXPECT_FALSE(announced.isEmpty());
    }
}

// In a structure grid some cells act as controls. A click in the check column calls
// on_check_toggle, a click on the drop-down part of a Type cell calls on_dropdown, and a click in
// the Name column calls neither.
TEST_F(DataGridView, StructureCellsCallTheirOwner) {
    ResultSet result(
        std::vector<db::driver::ResultColumn>{{"Name", ""}, {"Type", ""}, {"Nullable", ""}});
    result.append_row(std::vector<CellValue>{T("id"), T("integer"), T("YES")});
    grid_->set_result(std::move(result));
    GridState& s = grid_->state();
    s.structure_grid = true;
    // Columns are given by index: 2 is Nullable, which becomes the check column, and 1 on the next
    // line is Type, which gets the drop-down.
    s.column_kinds[2] = 1;
    s.dropdown_columns = {1};
    std::vector<std::pair<std::size_t, std::size_t>> toggled, dropped;
    s.on_check_toggle = [&](std::size_t r, std::size_t c) { toggled.emplace_back(r, c); };
    s.on_dropdown = [&](std::size_t r, std::size_t c) { dropped.emplace_back(r, c); };
    grid_->repaint_cells();
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, cell_center(0, 2));
    const QRect type_cell = view()->visualRect(grid_->model()->index(0, 1));
    // Aimed at the drop-down's own rectangle, taken from the painter so that the test follows its
    // layout, and not at the middle of the cell.
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {},
                      CellPainter::dropdown_rect(type_cell).center());
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, cell_center(0, 0));
    QApplication::processEvents();
    // Exactly one call each, so the click on one kind of cell did not also reach the other
    // handler, and the click on Name added nothing.
    EXPECT_EQ(toggled, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}}));
    EXPECT_EQ(dropped, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}}));
}

TEST_F(DataGridView, LargeResultsGetMeasuredWidthsLater) {
    const test::ThemeFontSize sizes;  // widths in 13 px figures
    sizes.set(13.0);
    ResultSet result(std::vector<db::driver::ResultColumn>{{"t", "text"}});
    // The only long value is in the middle, at row 15,000 of 30,000, so a width taken from the
    // first or last rows alone would miss it.
    for (int r = 0; r < 30000; ++r)
        result.append_row(std::vector<CellValue>{T(r == 15000 ? std::string(30, 'x') : "a")});
    grid_->set_result(std::move(result));
    EXPECT_EQ(view()->columnWidth(0), 80);  // header width first
    ASSERT_TRUE(velmo::test::process_events_until([&] { return view()->columnWidth(0) == 280; }));
}

// A new text size grows a large result's measured widths at once; it does not go back to header
// widths and measure every row again.
TEST_F(DataGridView, ATextSizeChangeGrowsALargeResultsMeasuredWidthsAtOnce) {
    const test::ThemeFontSize sizes;
    sizes.set(13.0);
    const auto large = [] {
        ResultSet result(std::vector<db::driver::ResultColumn>{{"t", "text"}});
        for (int r = 0; r < 30000; ++r)
            result.append_row(std::vector<CellValue>{T(r == 15000 ? std::string(30, 'x') : "a")});
        return result;
    };
    grid_->set_result(large());
    ASSERT_TRUE(velmo::test::process_events_until([&] { return view()->columnWidth(0) == 280; }));
    sizes.set(20.0);
    // Read with no events processed since the size changed, so the new width must be set by the
    // change itself. Loading the same rows again at this size must then measure to the same width.
    const int grown = view()->columnWidth(0);
    EXPECT_GT(grown, 280);
    grid_->set_result(large());
    EXPECT_TRUE(velmo::test::process_events_until([&] { return view()->columnWidth(0) == grown; }));

    // A size changed while the rows are still being measured applies to what the pass finds.
    sizes.set(13.0);
    grid_->set_result(large());
    // Changes the size before any events have run, so the measured width of this result is not in
    // yet. The final width must still be the one for 20 px.
    sizes.set(20.0);
    EXPECT_TRUE(velmo::test::process_events_until([&] { return view()->columnWidth(0) == grown; }));
}

// The application's font and sheet at a text size, as the program sets them, and back after.
class AppLookAt {
  public:
    AppLookAt() = default;
    // A copy would put the saved font and sheet back a second time when it is destroyed, so
    // copying is ruled out.
    AppLookAt(const AppLookAt&) = delete;
    AppLookAt& operator=(const AppLookAt&) = delete;
    // The sheet and font are put back first, and the members, sizes_ among them, are destroyed
    // after this body.
    ~AppLookAt() {
        qApp->setStyleSheet(sheet_);
        QApplication::setFont(font_);
    }
    // The theme's size must be set first, because the font and the style sheet are both derived
    // from the theme. It is const so that a test can hold a const object and still change the
    // size.
    void set(double size) const {
        sizes_.set(size);
        QApplication::setFont(appearance::application_font(kit::Theme::global()));
        qApp->setStyleSheet(appearance::application_style_sheet(kit::Theme::global()));
    }

  private:
    // Both saved values are read when the object is built, so it must be created before the first
    // change of size.
    QFont font_ = QApplication::font();
    QString sheet_ = qApp->styleSheet();
    velmo::test::ThemeFontSize sizes_;
};

ResultSet orders() {
    // Each value is shorter than the name of its column, so a column wide enough for its cells can
    // still be too narrow for its header.
    ResultSet result(std::vector<db::driver::ResultColumn>{
        {"id", "integer"}, {"person", "text"}, {"amount", "integer"}, {"placed_at", "text"}});
    result.append_row(std::vector<CellValue>{I(1), T("ann"), I(5), T("x")});
    return result;
}

// The room a header's name has: the section less its padding and the sort control.
int header_room(GridView* view, int column) {
    // Allows 8 px before the name and 4 px between it and the sort control. With a section
    // starting at 100 and a control at 180, the room is 180 - 4 - 100 - 8 = 68 px.
    const QRect control = view->column_header()->sort_control_rect(column);
    return control.left() - 4 - view->column_header()->sectionViewportPosition(column) - 8;
}

// A header whose name fits at 13 px fits at a larger text too.
TEST_F(DataGridView, HeadersThatFitAtTheDefaultSizeFitAtLargerOnes) {
    const AppLookAt look;
    std::vector<bool> fit_at_13;
    // 13 must come first, because the larger sizes are checked only for the columns whose names
    // fitted at 13.
    for (const double size : {13.0, 14.0, 15.0, 18.0, 20.0}) {
        look.set(size);
        // Without a handler there would be no sort control taking up room beside the name.
        grid_->state().on_sort = [](std::optional<GridSort>) {};
        grid_->set_result(orders());
        QFont font = view()->column_header()->font();
        // The names are measured in demi-bold, which runs wider than the regular weight of the
        // same font.
        font.setWeight(QFont::DemiBold);
        const QFontMetrics metrics(font);
        for (int column = 0; column < 4; ++column) {
            const QString name = QString::fromStdString(grid_->state().columns()[column]);
            const bool fits = header_room(view(), column) >= metrics.horizontalAdvance(name);
            if (size == 13.0) {
                fit_at_13.push_back(fits);
            } else if (fit_at_13[static_cast<std::size_t>(column)]) {
                EXPECT_TRUE(fits) << name.toStdString() << " at " << size << " px";
            }
        }
    }
    // Guards the loop above: if no name fitted at 13 px, it would have compared nothing.
    EXPECT_GE(std::count(fit_at_13.begin(), fit_at_13.end(), true), 2);
}

// A text size chosen with the grid open fits its columns as a grid opened at it would, and a width
// the user dragged stays.
TEST_F(DataGridView, ATextSizeChangedWhileOpenFitsTheColumnsAgain) {
    // The width to reach is taken first, from a result loaded at 20 px. The same rows are then
    // loaded at 13 px and only the size is changed, so the open grid has to refit its columns by
    // itself.
    const AppLookAt look;
    look.set(20.0);
    grid_->set_result(orders());
    const int fresh = view()->columnWidth(1);
    look.set(13.0);
    grid_->set_result(orders());
    // Shows that the two sizes give different widths, without which the final comparison would
    // prove nothing.
    EXPECT_LT(view()->columnWidth(1), fresh);
    view()->column_header()->resizeSection(2, 222);  // the user's drag
    look.set(20.0);
    EXPECT_EQ(view()->columnWidth(1), fresh);
    EXPECT_EQ(view()->columnWidth(2), 222);
}

TEST_F(DataGridView, StagedRowsAreTinted) {
    grid_->set_result(numbered(4, 2));
    GridState& s = grid_->state();
    // Stages one change of each kind: row 0 is deleted, the cell at row 1, column 1 is set to
    // NULL, and a row is inserted whose second column has no value. Inserted rows come after the
    // four loaded ones, so this one is row 4.
    s.pending.deleted = {0};
    s.pending.updates[{1, 1}] = N();
    s.pending.inserted.push_back({I(7), std::nullopt});
    grid_->reload();
    QApplication::processEvents();
    const QImage image = view()->viewport()->grab().toImage();
    // Reads a point 3 px in from the cell's top left corner, where the background shows and not
    // the text.
    auto colour_at = [&](int row, int column) {
        const QRect rect = view()->visualRect(grid_->model()->index(row, column));
        return image.pixelColor(rect.left() + 3, rect.top() + 3);
    };
    // Row 2 has no staged change and serves as the reference for an untinted cell.
    const QColor plain = colour_at(2, 0);
    EXPECT_NE(colour_at(0, 0), plain);  // deleted
    EXPECT_NE(colour_at(1, 1), plain);  // modified
    EXPECT_EQ(colour_at(1, 0), plain);  // the row's other cell is as loaded
    EXPECT_NE(colour_at(4, 1), plain);  // inserted, left to the default
    EXPECT_NE(colour_at(0, 0), colour_at(1, 1));
    EXPECT_EQ(grid_->model()->index(4, 1).data().toString(), QString());  // "DEFAULT" copies as ""
    EXPECT_EQ(grid_->model()->index(1, 1).data().toString(), QStringLiteral("NULL"));
}

TEST_F(DataGridView, ARowMarkedForDeletionWritesItsValuesInTheDeletedColour) {
    ResultSet result(std::vector<db::driver::ResultColumn>{{"note", "text"}});
    // Both rows hold the same text and only the first is marked as deleted, so the second shows
    // what an ordinary row looks like.
    for (int r = 0; r < 2; ++r) result.append_row(std::vector<CellValue>{T("WWWWWWWW")});
    grid_->set_result(std::move(result));
    grid_->state().pending.deleted = {0};
    grid_->reload();
    QApplication::processEvents();
    const GridPalette& palette = view()->painter()->palette();
    const QImage image = view()->viewport()->grab().toImage();
    // Pixels of the cell's text (the strike line's rows left out) near a colour.
    auto inked = [&](int row, const QColor& ink) {
        const QRect rect = view()->visualRect(grid_->model()->index(row, 0));
        int count = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            // Leaves out the three pixel rows around the middle, so that the line through a
            // deleted value is not counted as its text.
            if (std::abs(y - rect.center().y()) <= 1) continue;
            for (int x = rect.left(); x <= rect.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The differences in red, green and blue are added up and must stay below 40,
                // which allows for smoothed letter edges. Differences of 10, 10 and 5 make 25 and
                // count as ink.
                if (std::abs(c.red() - ink.red()) + std::abs(c.green() - ink.green()) +
                        std::abs(c.blue() - ink.blue()) <
                    40)
                    ++count;
            }
        }
        return count;
    };
    // Each row must have pixels in its own text colour and none in the other's.
    EXPECT_GT(inked(0, palette.deleted), 0);
    EXPECT_EQ(inked(0, palette.foreground), 0);
    EXPECT_GT(inked(1, palette.foreground), 0);
    EXPECT_EQ(inked(1, palette.deleted), 0);
}

TEST_F(DataGridView, TheForeignKeyButtonNamesItsAction) {
    ResultSet result(
        std::vector<db::driver::ResultColumn>{{"id", "integer"}, {"owner", "integer"}});
    result.append_row(std::vector<CellValue>{I(1), I(7)});
    result.append_row(std::vector<CellValue>{I(2), N()});
    grid_->set_result(std::move(result));
    GridState& s = grid_->state();
    // References are looked up by the name of the column, so only the cells of owner can have a
    // button.
    s.foreign_keys["owner"] = ForeignKeyRef{"fk", "public", "users", "id"};
    s.on_open_reference = [](std::size_t, std::size_t) {};
    grid_->reload();
    QApplication::processEvents();
    // Works out where the button would be for a given cell, also for cells that have none, so that
    // the same spot can be probed in each.
    auto button_of = [&](int row, int column) {
        return CellPainter::jump_button_rect(view()->visualRect(grid_->model()->index(row, column)))
            .center();
    };
    EXPECT_EQ(view()->tooltip_at(button_of(0, 1)), QStringLiteral("Open Referenced Row"));
    // Still in the owner cell of the first row, but 40 px left of its centre and so off the
    // button: the tooltip belongs to the button and not to the cell.
    EXPECT_EQ(view()->tooltip_at(cell_center(0, 1) - QPoint(40, 0)), QString());
    EXPECT_EQ(view()->tooltip_at(button_of(1, 1)), QString());  // NULL has nothing to open
    EXPECT_EQ(view()->tooltip_at(button_of(0, 0)), QString());  // no reference
}

TEST_F(DataGridView, TheRowNumberColumnIsHeadedByAHash) {
    grid_->set_result(numbered(3));
    QApplication::processEvents();
    // Found by its object name. The pointer is used again after the second set_result, so the grid
    // must hide this label and not replace it.
    auto* corner = view()->findChild<QLabel*>("row-number-header");
    ASSERT_NE(corner, nullptr);
    EXPECT_EQ(corner->text(), QStringLiteral("#"));
    ASSERT_TRUE(corner->isVisible());
    // The label fills the corner where the two headers meet, so it has to follow the width of one
    // and the height of the other.
    EXPECT_EQ(corner->width(), view()->verticalHeader()->width());
    EXPECT_EQ(corner->height(), view()->horizontalHeader()->height());
    GridOptions options;
    options.row_numbers = false;
    grid_->set_result(numbered(3), std::move(options));
    QApplication::processEvents();
    EXPECT_FALSE(corner->isVisible());
}

// Column headers take the theme's table-header colours, in both themes.
TEST_F(DataGridView, HeadersPaintInTheTableHeadColours) {
    grid_->set_result(numbered(3));
    QApplication::processEvents();
    auto* header = view()->horizontalHeader();
    // The theme is shared by the whole process, so the mode is noted here and put back at the end.
    // The checks in the loop are EXPECTs, which do not leave the test early and so do not skip
    // that.
    const bool was_dark = kit::Theme::global().is_dark();
    for (const bool dark : {false, true}) {
        kit::Theme::global().set_dark(dark);
        const QImage image = header->viewport()->grab().toImage();
        const QColor background = kit::Theme::global().color("table.head.background");
        const QColor text = kit::Theme::global().color("table.head.foreground");
        // Near the section's right end, clear of its name and sort control's icon.
        const int x = header->sectionViewportPosition(0) + header->sectionSize(0) - 2 - 40;
        EXPECT_EQ(image.pixelColor(x * image.width() / header->viewport()->width(), 2).rgb(),
                  background.rgb())
            << dark;
        bool text_seen = false;
        // Looks for one pixel of exactly the text colour and stops at the first. Smoothed edges
        // blend with the background, so it takes a solid part of a letter to match.
        for (int px = 0; px < image.width() && !text_seen; ++px)
            for (int py = 0; py < image.height() && !text_seen; ++py)
                text_seen = image.pixelColor(px, py).rgb() == text.rgb();
        EXPECT_TRUE(text_seen) << dark;
    }
    kit::Theme::global().set_dark(was_dark);
}

// A status value is the kit's bordered chip: 20 px high, its label in the chip font.
TEST_F(DataGridView, AStatusValueIsDrawnAsTheKitsChip) {
    ResultSet result(std::vector<db::driver::ResultColumn>{{"status", "varchar(20)"}});
    result.append_row(std::vector<CellValue>{T("paid")});
    grid_->set_result(std::move(result));
    QApplication::processEvents();
    const QImage image = view()->viewport()->grab().toImage();
    // Trims the edges of the cell so that grid lines are not taken for part of the chip.
    const QRect cell = view()->visualRect(grid_->model()->index(0, 0)).adjusted(1, 1, -2, -2);
    // The background colour, read near the top right corner, where the chip does not reach.
    const QRgb plain = image.pixel(cell.right() - 1, cell.top() + 1);
    QRect box;
    // Grows a box around each pixel that differs from the background. Uniting with the empty
    // starting rectangle gives the first pixel's own rectangle, and the final box is the chip's
    // outer size.
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
            if (image.pixel(x, y) != plain) box |= QRect(x, y, 1, 1);
    ASSERT_FALSE(box.isEmpty());
    EXPECT_EQ(box.height(), 20);
    EXPECT_EQ(box.width(),
              kit::chip_width(QFontMetrics(kit::chip_font(), view()->viewport()), "paid", true));
}

// Paints one row with a value in each column and one that is mostly NULL, with an empty text at
// the end. It asks only that painting completes and gives an image, not for particular colours.
TEST_F(DataGridView, EveryCellKindPaints) {
    ResultSet result(std::vector<db::driver::ResultColumn>{{"id", "integer"},
                                                           {"price", "numeric(10,2)"},
                                                           {"status", "varchar(20)"},
                                                           {"active", "boolean"},
                                                           {"created", "timestamp"},
                                                           {"doc", "jsonb"},
                                                           {"data", "bytea"},
                                                           {"note", "text"}});
    // The bytes are passed with their length because they begin with a zero byte, at which a plain
    // C string would end. The last value is 150 characters long, to paint a text longer than the
    // usual cell.
    result.append_row(std::vector<CellValue>{
        I(1), T("12.5"), T("paid"), I(1), CellValue::from_date_time("2024-05-01 08:00:00.000"),
        T("{\"a\": [1, 2]}"), CellValue::from_bytes(std::string_view("\x00\xff", 2)),
        T(std::string(150, 'x'))});
    result.append_row(std::vector<CellValue>{I(2), N(), T("failed"), I(0), N(), N(), N(), T("")});
    grid_->set_result(std::move(result));
    // Widened so that more of the eight columns are in view, since cells outside the viewport are
    // not painted.
    grid_->resize(1400, 200);
    QApplication::processEvents();
    const QImage image = grid_->grab().toImage();
    EXPECT_FALSE(image.isNull());
    EXPECT_EQ(grid_->model()->index(1, 1).data().toString(), QStringLiteral("NULL"));
}

}  // namespace
}  // namespace velmo::ui::content::grid
