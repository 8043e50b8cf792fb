#include "ui/sql_view/sql_view.h"

#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include "support/qt_application.h"
#include "ui/kit/theme.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::sql_view {
namespace {

TEST(SqlViewLines, LineCountAndCompactHeight) {
    struct Case {
        std::string_view text;
        std::size_t lines;
        double height_rem;
    };
    const std::vector<Case> cases{
        {"", 1, 2.3125},
        {"SELECT 1", 1, 2.3125},
        {"SELECT 1\n", 2, 3.625},  // a trailing line feed leaves an empty last line
        {"a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl", 12, 16.75},
        {"a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl\nm", 13, 18.0},
        {"\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n", 21, 18.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(line_count(c.text), c.lines);
        EXPECT_EQ(
            line_count(QString::fromUtf8(c.text.data(), static_cast<qsizetype>(c.text.size()))),
            c.lines);
        EXPECT_DOUBLE_EQ(compact_height_rem(c.lines), c.height_rem);
    }
    EXPECT_DOUBLE_EQ(compact_height_rem(0), 2.3125);
}

TEST(SqlViewScroll, WhereANewTextStarts) {
    struct Case {
        const char* name;
        ScrollInput input;
        std::size_t expected;
    };
    const std::vector<Case> cases{
        {"compact always from the top", {true, false, true, 10, 10, 7}, 0},
        {"the empty text from the top", {false, true, true, 10, 10, 7}, 0},
        {"no layout yet follows the end", {false, false, false, 0, 1, 0}, kScrollToEnd},
        {"last line in view follows the end", {false, false, true, 40, 40, 30}, kScrollToEnd},
        {"scrolled up keeps its offset", {false, false, true, 20, 40, 10}, 10},
        {"one line short of the end keeps its offset", {false, false, true, 39, 40, 29}, 29},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scroll_target(c.input), c.expected);
    }
}

QString numbered_lines(int count) {
    QStringList lines;
    for (int i = 0; i < count; ++i) lines << QStringLiteral("SELECT %1;").arg(i);
    return lines.join(QLatin1Char('\n'));
}

std::size_t last_line_of(const SqlView& view) {
    return static_cast<std::size_t>(view.editor()->lines()) - 1;
}

bool shows_last_line(const SqlView& view) {
    const auto on_screen = static_cast<std::size_t>(
        view.editor()->SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN));
    return view.first_visible_line() + on_screen > last_line_of(view);
}

TEST(SqlViewWidget, AnEqualTextChangesNothing) {
    SqlView view(false);
    view.resize(400, 120);
    view.show();
    view.set_text(numbered_lines(60));
    ASSERT_EQ(view.pushes(), 1u);
    view.editor()->SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, 5L);
    view.set_text(numbered_lines(60));
    EXPECT_EQ(view.pushes(), 1u);
    EXPECT_EQ(view.first_visible_line(), 5u);
    EXPECT_EQ(view.editor()->text(), numbered_lines(60));
}

// A shorter text after a long line leaves no sideways scroll behind, the view at its left edge.
TEST(SqlViewWidget, AShorterTextTakesBackTheSidewaysScroll) {
    SqlView view(false);
    view.resize(400, 120);
    view.show();
    QScrollBar* across = view.editor()->horizontalScrollBar();
    view.set_text(QStringLiteral("SELECT '%1'").arg(QString(300, u'x')));
    ASSERT_TRUE(test::process_events_until([&] { return across->maximum() > 0; }));
    across->setValue(across->maximum());
    view.set_text(QStringLiteral("SELECT 1"));
    EXPECT_TRUE(test::process_events_until([&] {
        return across->maximum() == 0 &&
               view.editor()->SendScintilla(QsciScintillaBase::SCI_GETXOFFSET) == 0;
    })) << across->maximum();
}

TEST(SqlViewWidget, CompactHeightFollowsTheLinesUpToTheCap) {
    const double rem = kit::Theme::global().font_size();
    SqlView view(true);
    view.set_text(QString());
    EXPECT_EQ(view.height(), static_cast<int>(std::lround(2.3125 * rem)));
    view.set_text(numbered_lines(12));
    EXPECT_EQ(view.height(), static_cast<int>(std::lround(16.75 * rem)));
    view.set_text(numbered_lines(40));
    EXPECT_EQ(view.height(), static_cast<int>(std::lround(18 * rem)));
    view.show();
    QApplication::processEvents();
    EXPECT_EQ(view.first_visible_line(), 0u);
    EXPECT_TRUE(view.editor()->isReadOnly());
}

// Shows a compact view of `width` holding two text lines, the first of them long.
bool show_long_statement(SqlView& view, int width) {
    QString statement = QStringLiteral("ALTER TABLE orders");
    for (int i = 0; i < 12; ++i)
        statement += QStringLiteral(" ADD COLUMN extra_column_%1 INTEGER,").arg(i);
    view.resize(width, 10);
    view.set_text(statement + QStringLiteral("\nSELECT 1"));
    view.show();
    return QTest::qWaitForWindowExposed(&view);
}

// Waits until the view's height is that of the rows it has laid out.
bool fits_its_rows(SqlView& view) {
    return test::process_events_until([&] {
        const double rem = kit::Theme::global().font_size();
        return view.height() ==
               static_cast<int>(std::lround(compact_height_rem(view.laid_out_line_count()) * rem));
    });
}

TEST(SqlViewWidget, CompactViewGrowsWithItsWrappedRows) {
    SqlView view(true);
    ASSERT_TRUE(show_long_statement(view, 320));
    // Two text lines, but the first wraps: the view sizes itself to every row, not to two.
    ASSERT_TRUE(test::process_events_until([&] { return view.laid_out_line_count() > 4u; }));
    EXPECT_TRUE(fits_its_rows(view));
    const auto on_screen = view.editor()->SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN);
    EXPECT_GE(static_cast<std::size_t>(on_screen), view.laid_out_line_count());
    EXPECT_EQ(view.first_visible_line(), 0u);
}

// Scintilla wraps again only when it paints: a compact view narrowed after its text was set
// grows to the rows that paint finds.
TEST(SqlViewWidget, ANarrowedCompactViewGrowsToItsNewRows) {
    SqlView view(true);
    ASSERT_TRUE(show_long_statement(view, 4000));
    EXPECT_TRUE(fits_its_rows(view));
    const auto wide_rows = view.laid_out_line_count();
    const int wide_height = view.height();
    view.resize(320, view.height());
    ASSERT_TRUE(test::process_events_until([&] { return view.laid_out_line_count() > wide_rows; }));
    EXPECT_TRUE(fits_its_rows(view));
    EXPECT_GT(view.height(), wide_height);
}

TEST(SqlViewWidget, FullViewFollowsTheEndUnlessScrolledUp) {
    SqlView view(false);
    view.resize(400, 120);
    // The first text before any layout shows the end once laid out.
    view.set_text(numbered_lines(50));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_TRUE(shows_last_line(view));

    // Scrolled up by the user: a longer text keeps the offset.
    view.editor()->SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, 3L);
    view.set_text(numbered_lines(60));
    EXPECT_EQ(view.first_visible_line(), 3u);

    // Back at the end: the next text follows to its end.
    view.editor()->SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, 1000L);
    view.set_text(numbered_lines(80));
    EXPECT_TRUE(shows_last_line(view));
    EXPECT_GT(view.first_visible_line(), 50u);

    // Emptied: back to the top.
    view.set_text(QString());
    EXPECT_EQ(view.first_visible_line(), 0u);
    EXPECT_EQ(view.shown_line_count(), 1u);
}

}  // namespace
}  // namespace velmo::ui::sql_view
