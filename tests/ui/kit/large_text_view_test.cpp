// The view that lays out only the rows on screen, and its hand-over to a plain text editor, with
// real keys and clicks on the offscreen platform.

#include "ui/kit/large_text_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include "support/qt_application.h"
#include "ui/kit/lazy_text_editor.h"
#include "ui/kit/plain_text_edit.h"

namespace velmo::ui::kit {
namespace {

// Point of the row on screen at `row` (relative to the first visible one), `x` px in.
QPoint row_point(const LargeTextView& view, int row, int x) {
    const int height = QFontMetrics(view.font()).height();
    return {4 + x, 4 + row * height + height / 2};
}

struct Shown {
    explicit Shown(QString text, QSize size = {600, 400}) {
        view.resize(size);
        view.show();
        view.set_text(std::move(text));
        view.setFocus();
    }
    LargeTextView view;
};

TEST(LargeTextView, AMebibyteLineIsCutIntoRowsThatCoverItWhole) {
    Shown shown(QString(1 << 20, u'x'));
    auto& view = shown.view;
    ASSERT_GT(view.row_count(), 1000);
    // Rows follow each other with nothing lost, and a row holds what fits the width.
    int covered = 0;
    for (int row = 0; row < view.row_count(); ++row) {
        const int start = view.row_of(covered);
        EXPECT_EQ(start, row);
        view.select(covered, covered);
        QTest::keyClick(&view, Qt::Key_End);
        const int end = view.position();
        ASSERT_GT(end, covered);
        covered = end;
        if (row + 1 < view.row_count()) {
            EXPECT_EQ(view.row_of(covered), row + 1);
        }
    }
    EXPECT_EQ(covered, 1 << 20);
    const int per_row = static_cast<int>((view.viewport()->width() - 8) /
                                         QFontMetricsF(view.font()).horizontalAdvance(u'x'));
    EXPECT_EQ(view.row_count(), ((1 << 20) + per_row - 1) / per_row);
}

TEST(LargeTextView, RowsNeverSplitACharacterAndFollowTheWidth) {
    // Characters of two UTF-16 units, combining marks, wide letters and tabs.
    QString text;
    for (int i = 0; i < 4000; ++i) text += QStringLiteral("\U0001F600e\u0301\u6F22\t");
    Shown shown(text, {300, 200});
    auto& view = shown.view;
    const auto check = [&] {
        for (int position = 0; position < text.size(); ++position) {
            if (view.row_of(position) == view.row_of(position - 1) || position == 0) continue;
            // A row starts here: never between the halves of a pair or before a mark.
            EXPECT_FALSE(text[position].isLowSurrogate()) << position;
            EXPECT_NE(text[position], QChar(0x301)) << position;
        }
    };
    check();
    const int narrow_rows = view.row_count();
    view.resize(900, 200);
    EXPECT_LT(view.row_count(), narrow_rows);
    check();
    // Moving by one character steps over a pair as one.
    view.select(0, 0);
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_EQ(view.position(), 2);
}

TEST(LargeTextView, LinesRowsAndTheScrollRangeFollowTheText) {
    QString text;
    for (int i = 0; i < 10000; ++i) text += QStringLiteral("line %1\n").arg(i);
    Shown shown(text);
    auto& view = shown.view;
    // One row per line and an empty last one after the final line feed, as an editor shows.
    EXPECT_EQ(view.row_count(), 10001);
    EXPECT_EQ(view.verticalScrollBar()->maximum() + view.verticalScrollBar()->pageStep(), 10001);
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view.position(), text.size());
    EXPECT_GT(view.first_visible_row(), 9900);
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(view.first_visible_row(), 0);
    // A resize keeps the row at the top where it was.
    view.verticalScrollBar()->setValue(5000);
    view.resize(700, 300);
    EXPECT_EQ(view.first_visible_row(), 5000);
    view.set_text(QStringLiteral("short"));
    EXPECT_EQ(view.row_count(), 1);
    EXPECT_EQ(view.first_visible_row(), 0);
    view.set_text(QString());
    EXPECT_EQ(view.row_count(), 1);
}

// A line separator breaks the line as the editor shows it: drawn on one row, the text after it
// would not be drawn at all. The text and a copy of it keep the separator.
TEST(LargeTextView, ALineSeparatorStartsARowAsTheEditorShowsIt) {
    const QString text = QStringLiteral("abc\u2028XYZ");
    Shown separated(text);
    Shown fed(QStringLiteral("abc\nXYZ"));
    for (auto* view : {&separated.view, &fed.view}) view->clearFocus();  // no caret drawn
    QApplication::processEvents();
    EXPECT_EQ(separated.view.row_count(), 2);
    EXPECT_TRUE(separated.view.viewport()->grab().toImage() ==
                fed.view.viewport()->grab().toImage())
        << "drawn as the same two rows";
    auto& view = separated.view;
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, row_point(view, 1, 0));
    EXPECT_EQ(view.position(), 4);
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view.selected_text(), text);
}

TEST(LargeTextView, MouseAndKeysSelectAndCopyTheTextUnchanged) {
    const QString text = QStringLiteral("first line\nsecond\u00a0line\r\nthird \U0001F600 line\n");
    Shown shown(text);
    auto& view = shown.view;
    // A click places the caret; a shift-click on the next row selects up to there.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, row_point(view, 0, 0));
    EXPECT_EQ(view.position(), 0);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, row_point(view, 1, 0));
    EXPECT_EQ(view.selected_text(), QStringLiteral("first line\n"));
    // A drag selects from press to release.
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, row_point(view, 1, 0));
    QMouseEvent move(QEvent::MouseMove, row_point(view, 2, 0),
                     view.viewport()->mapToGlobal(row_point(view, 2, 0)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, row_point(view, 2, 0));
    EXPECT_EQ(view.selected_text(), QStringLiteral("second\u00a0line\r\n"));
    // A double-click selects a word.
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, row_point(view, 0, 2));
    EXPECT_EQ(view.selected_text(), QStringLiteral("first"));
    // Shift with arrows extends; Ctrl+A and Ctrl+C copy every character as it is.
    view.select(0, 0);
    QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(view.selected_text(), QStringLiteral("first line\ns"));
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), text);
}

// Each text comes back as it was given, the characters the editor would read as a paragraph
// break among them, and keeps them through typing beside them, undo and redo.
TEST(PlainEditorText, ReadsBackEveryCharacterItWasGiven) {
    const std::vector<QString> texts = {
        QStringLiteral("no\u00a0break"),  // the editor's own reading makes it a blank
        QStringLiteral("line\u2028separator"),
        QStringLiteral("tab\there\nnext\n"),
        QStringLiteral("\U0001F600 e\u0301"),
        QStringLiteral("crlf\r\nline"),
        QStringLiteral("cr\rline\r"),
        QStringLiteral("\r\n\r\r\n\n"),
        QStringLiteral("paragraph\u2029separator"),
        QStringLiteral("frame\uFDD0mark\uFDD1"),
        QStringLiteral("all\r\n\u2028\u2029\r\u00a0"),
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text.toStdString());
        QPlainTextEdit editor;
        set_plain_editor_text(editor, text);
        EXPECT_EQ(plain_editor_text(editor), text);
        EXPECT_FALSE(editor.document()->isUndoAvailable());
        // Each break is a paragraph of its own: a long text of short lines lays out line by line.
        int breaks = 0;
        for (qsizetype i = 0; i < text.size(); ++i)
            breaks += text[i] == u'\n' ? (i > 0 && text[i - 1] == u'\r' ? 0 : 1)
                      : text[i] == u'\r' || text[i] == QChar::ParagraphSeparator ? 1
                                                                                 : 0;
        EXPECT_EQ(editor.document()->blockCount(), breaks + 1);
        // Typed at each end, then undone and redone.
        editor.moveCursor(QTextCursor::End);
        QTest::keyClicks(&editor, "z");
        editor.moveCursor(QTextCursor::Start);
        QTest::keyClicks(&editor, "y");
        EXPECT_EQ(plain_editor_text(editor), "y" + text + "z");
        editor.undo();
        EXPECT_EQ(plain_editor_text(editor), text + "z");
        editor.redo();
        EXPECT_EQ(plain_editor_text(editor), "y" + text + "z");
    }
    // Typed right after a kept break, a line separator is one, and Enter a line feed.
    QPlainTextEdit editor;
    set_plain_editor_text(editor, QStringLiteral("a\r\nb"));
    editor.moveCursor(QTextCursor::Start);
    editor.moveCursor(QTextCursor::Right);
    editor.moveCursor(QTextCursor::Right);
    editor.insertPlainText(QStringLiteral("\u2028"));
    QTest::keyClick(&editor, Qt::Key_Return);
    QTest::keyClicks(&editor, "c");
    EXPECT_EQ(plain_editor_text(editor), QStringLiteral("a\r\n\u2028\ncb"));
    // Deleted, a break is gone; a text set plainly reads as the editor reads it.
    editor.moveCursor(QTextCursor::Start);
    editor.moveCursor(QTextCursor::Right);
    QTest::keyClick(&editor, Qt::Key_Delete);
    EXPECT_EQ(plain_editor_text(editor), QStringLiteral("a\u2028\ncb"));
    editor.setPlainText(QStringLiteral("x\r\ny"));
    EXPECT_EQ(plain_editor_text(editor), QStringLiteral("x\ny"));
    editor.setPlainText(QStringLiteral("no\u00a0break"));
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("no break"));
}

// A paste keeps the breaks the editor would make line feeds, over the selection, undone as one
// edit; the text is read back as pasted.
TEST(PlainEditorText, APasteKeepsEveryCharacter) {
    PlainTextEdit editor;
    set_plain_editor_text(editor, QStringLiteral("[x]"));
    editor.moveCursor(QTextCursor::Start);
    editor.moveCursor(QTextCursor::Right);
    editor.moveCursor(QTextCursor::Right, QTextCursor::KeepAnchor);
    const QString pasted = QStringLiteral("a\r\nb\rc\u2029d\u2028e\nf");
    QApplication::clipboard()->setText(pasted);
    editor.paste();
    EXPECT_EQ(plain_editor_text(editor), "[" + pasted + "]");
    QTest::keyClicks(&editor, "g");
    EXPECT_EQ(plain_editor_text(editor), "[" + pasted + "g]");
    editor.undo();
    editor.undo();
    EXPECT_EQ(plain_editor_text(editor), QStringLiteral("[x]"));
}

// A copy or cut of part of the text is that part as it came, marked breaks and a no-break space
// included, and pasted back it is read as it was.
TEST(PlainEditorText, ACopyOfPartOfTheTextIsThatPartAsItCame) {
    const std::vector<QString> inner = {
        QStringLiteral("a\r\nb"),
        QStringLiteral("a\rb\r"),
        QStringLiteral("\u2029a\u2028b\nc"),
        QStringLiteral("\r\n\r\r\n\n\uFDD0"),
        QStringLiteral("no\u00a0break\nand\u2028line"),
    };
    for (const auto& middle : inner) {
        SCOPED_TRACE(middle.toStdString());
        const QString text = "x" + middle + "y";
        PlainTextEdit editor;
        set_plain_editor_text(editor, text);
        // All but the first and the last character.
        editor.moveCursor(QTextCursor::Start);
        editor.moveCursor(QTextCursor::Right);
        editor.moveCursor(QTextCursor::End, QTextCursor::KeepAnchor);
        editor.moveCursor(QTextCursor::Left, QTextCursor::KeepAnchor);
        QTest::keyClick(&editor, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), middle);
        QTest::keyClick(&editor, Qt::Key_X, Qt::ControlModifier);
        EXPECT_EQ(plain_editor_text(editor), QStringLiteral("xy"));
        EXPECT_EQ(QApplication::clipboard()->text(), middle);
        editor.moveCursor(QTextCursor::End);
        QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(plain_editor_text(editor), "xy" + middle);
    }
}

struct Editable {
    explicit Editable(QString text, bool read_only = false) {
        editor.resize(600, 400);
        editor.show();
        editor.set_text(std::move(text));
        editor.set_read_only(read_only);
        editor.view()->setFocus();
    }
    LazyTextEditor editor;
};

TEST(LazyTextEditor, TheFirstKeyThatEditsHandsOverWithTheCaretAndTheKey) {
    Editable e(QStringLiteral("hello world\nsecond line"));
    auto* view = e.editor.view();
    int edits = 0;
    QObject::connect(&e.editor, &LazyTextEditor::text_edited, [&] { ++edits; });
    // Moving and copying stay in the view.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row_point(*view, 1, 0));
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_FALSE(e.editor.editing());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("e"));
    // Typing replaces the selection where it was; the rest of the keys reach the editor too.
    QTest::keyClicks(view, "EE");
    ASSERT_TRUE(e.editor.editing());
    EXPECT_TRUE(e.editor.editor()->hasFocus() || !e.editor.isActiveWindow());
    QTest::keyClick(e.editor.editor(), Qt::Key_Backspace);
    EXPECT_EQ(e.editor.text(), QStringLiteral("hello world\nsEcond line"));
    EXPECT_EQ(edits, 3);
    // A new text goes back to the view and nothing of the edit is left.
    e.editor.set_text(QStringLiteral("fresh"));
    EXPECT_FALSE(e.editor.editing());
    EXPECT_EQ(e.editor.text(), QStringLiteral("fresh"));
    EXPECT_TRUE(e.editor.editor()->document()->isEmpty());
}

// Shift+Enter types a line feed, as Enter does, whether it hands the text over or comes after:
// the line separator it types by default would look the same and reach the server as U+2028.
TEST(LazyTextEditor, ShiftEnterStartsALineAsEnterDoes) {
    Editable e(QStringLiteral("one"));
    auto* view = e.editor.view();
    QTest::keyClick(view, Qt::Key_End);
    QTest::keyClick(view, Qt::Key_Return, Qt::ShiftModifier);
    ASSERT_TRUE(e.editor.editing());
    QTest::keyClicks(e.editor.editor(), "two");
    QTest::keyClick(e.editor.editor(), Qt::Key_Enter, Qt::ShiftModifier);
    QTest::keyClicks(e.editor.editor(), "three");
    EXPECT_EQ(e.editor.text(), QStringLiteral("one\ntwo\nthree"));
    // A line separator the text came with is still kept as it was.
    e.editor.set_text(QStringLiteral("a\u2028b"));
    QTest::keyClick(e.editor.view(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(e.editor.view(), "c");
    EXPECT_EQ(e.editor.text(), QStringLiteral("a\u2028bc"));
}

TEST(LazyTextEditor, ReadOnlyTextsStayInTheView) {
    Editable e(QStringLiteral("read only"), true);
    auto* view = e.editor.view();
    QTest::keyClicks(view, "typed");
    QTest::keyClick(view, Qt::Key_Backspace);
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_FALSE(e.editor.editing());
    EXPECT_EQ(e.editor.text(), QStringLiteral("read only"));
}

// A text with the breaks a plain editor would make line feeds is handed over as any other, and
// keeps them.
TEST(LazyTextEditor, LineBreaksOfEveryKindAreKeptThroughTheEditor) {
    for (const auto& text :
         {QStringLiteral("a\r\nb"), QStringLiteral("a\rb"), QStringLiteral("a\u2029b")}) {
        SCOPED_TRACE(text.toStdString());
        Editable e(text);
        QTest::keyClick(e.editor.view(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(e.editor.view(), "c");
        ASSERT_TRUE(e.editor.editing());
        EXPECT_EQ(e.editor.text(), text + "c");
    }
}

}  // namespace
}  // namespace velmo::ui::kit
