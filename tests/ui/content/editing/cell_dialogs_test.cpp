// The cell dialogs without a grid: hex text rules, counts, Format JSON, the detail dialog's
// read-only re-indented view, and Copy's clipboard text.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "lib/i18n.h"
#include "transfer/cell_text.h"
#include "ui/content/editing/cell_detail_dialog.h"
#include "ui/content/editing/cell_editor_dialog.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::editing {
namespace {

// Checks the text helpers directly, then builds each dialog without showing it, works its editor
// and buttons, and reads back what it offers through chosen() or the clipboard. Tests that compare
// translated texts set the English locale first, so they do not depend on the order they run in.
// As the dialogs are never shown, buttons are asked isHidden(): isVisible() would be false for all
// of them.
TEST(CellText, HexTextReadsAsBytesOrSaysWhyNot) {
    struct Case {
        const char* text;
        // Set when the text must parse, unset when it must be refused. Only in the second case is
        // the error below compared.
        std::optional<std::string> bytes;
        transfer::HexError error = transfer::HexError::Empty;
    };
    // Blanks around the text are dropped and one prefix is optional. "0x" is a value of zero
    // bytes, while blank text is an error. In "0xCA FE" five characters follow the prefix, an odd
    // number, yet the answer is NotHex: a wrong character outranks the digit count.
    const Case cases[] = {
        {"0xCAFE", std::string("\xCA\xFE")},
        {"  0xcafe \n", std::string("\xCA\xFE")},
        {"0XCAFE", std::string("\xCA\xFE")},
        {"cafe", std::string("\xCA\xFE")},
        {"0x", std::string()},
        {"", std::nullopt, transfer::HexError::Empty},
        {"   ", std::nullopt, transfer::HexError::Empty},
        {"0xCA FE", std::nullopt, transfer::HexError::NotHex},
        {"0x0xCAFE", std::nullopt, transfer::HexError::NotHex},
        {"0xCAF", std::nullopt, transfer::HexError::OddDigits},
    };
    for (const auto& c : cases) {
        const auto parsed = transfer::parse_hex(c.text);
        if (c.bytes) {
            // An assertion rather than an expectation, because the next line reads the parsed
            // bytes.
            ASSERT_TRUE(parsed) << c.text;
            EXPECT_EQ(*parsed, *c.bytes) << c.text;
        } else {
            ASSERT_FALSE(parsed) << c.text;
            EXPECT_EQ(parsed.error(), c.error) << c.text;
        }
    }
}

TEST(CellText, CountsAndJsonLooks) {
    lib::i18n::set_locale("en");
    // Characters are counted apart from bytes: two bytes for the first and three for the second
    // make 2 and 5.
    EXPECT_EQ(transfer::counts_text("\xC3\xA9\xE2\x82\xAC"), "2 chars · 5 bytes");  // é and €
    // Only the first character that is not blank decides. A lone "{" passes although it is
    // unfinished, and "1 [x]" fails although a bracket comes later.
    EXPECT_TRUE(transfer::looks_like_json(" [1]"));
    EXPECT_TRUE(transfer::looks_like_json("{"));
    EXPECT_FALSE(transfer::looks_like_json("1 [x]"));
    EXPECT_FALSE(transfer::looks_like_json("  "));
}

TEST(CellEditorDialogView, BinaryCellsAreCheckedAsTheUserTypes) {
    lib::i18n::set_locale("en");
    CellEditorDialog dialog(
        "data", db::driver::CellValue::from_bytes(std::string_view("\xCA\xFE", 2)), nullptr);
    EXPECT_EQ(dialog.editor()->toPlainText(), "0xCAFE");
    // A binary cell is counted in bytes alone, not in the characters of its hex text.
    EXPECT_EQ(dialog.counts_label()->text(), "2 bytes");
    EXPECT_TRUE(dialog.format_button()->isHidden());
    // Three digits leave half a byte. The check runs on the text change itself, before any button
    // is pressed.
    dialog.editor()->setPlainText("0xCAF");
    EXPECT_FALSE(dialog.stage_button()->isEnabled());
    EXPECT_EQ(dialog.message_label()->text(), "Hex digits must come in pairs (two per byte)");
    // The error is in the theme's danger colour, and follows a change of theme.
    const bool was_dark = kit::Theme::global().is_dark();
    // The theme is shared by the whole process. Going through both modes makes at least one call a
    // real change, whichever was set before, and the old mode is put back afterwards for later
    // tests.
    for (const bool dark : {false, true}) {
        kit::Theme::global().set_dark(dark);
        EXPECT_TRUE(dialog.message_label()->styleSheet().contains(
            kit::css_color(kit::Theme::global().color("danger.background"))))
            << dark << " " << dialog.message_label()->styleSheet().toStdString();
    }
    kit::Theme::global().set_dark(was_dark);
    dialog.editor()->setPlainText("0x");
    // Clicking a disabled button does nothing, so the test stops here rather than at a misleading
    // missing value.
    ASSERT_TRUE(dialog.stage_button()->isEnabled());
    dialog.stage_button()->click();
    ASSERT_TRUE(dialog.chosen());
    // "0x" stages an empty byte value, not a NULL and not an empty text.
    EXPECT_EQ(*dialog.chosen(), db::driver::CellValue::from_bytes(std::string_view()));
}

TEST(CellEditorDialogView, FormatJsonReindentsAndRefusesOtherText) {
    lib::i18n::set_locale("en");
    CellEditorDialog dialog("doc", db::driver::CellValue::from_text("{\"a\":[]}"), nullptr);
    EXPECT_FALSE(dialog.format_button()->isHidden());
    dialog.format_button()->click();
    EXPECT_EQ(dialog.editor()->toPlainText(), "{\n  \"a\": []\n}");
    dialog.editor()->setPlainText("[1, 2");
    dialog.format_button()->click();
    EXPECT_EQ(dialog.editor()->toPlainText(), "[1, 2");  // unclosed: left as it is
    // A bare number is valid JSON, but with no object or array there is nothing to indent, so the
    // button goes away.
    dialog.editor()->setPlainText("12");
    EXPECT_TRUE(dialog.format_button()->isHidden());
}

// Stage Changes hands back what the editor holds, changed or not: a NULL cell's empty editor
// gives the empty text, distinct from NULL, and an unchanged value comes back as it stands.
TEST(CellEditorDialogView, StageChangesHandsBackTheTextEvenUnchanged) {
    lib::i18n::set_locale("en");
    using db::driver::CellValue;
    CellEditorDialog null_cell("n", CellValue::null(), nullptr);
    EXPECT_NE(null_cell.findChild<QLabel*>("original-null-badge"), nullptr);
    null_cell.stage_button()->click();
    ASSERT_TRUE(null_cell.chosen());
    EXPECT_EQ(*null_cell.chosen(), CellValue::from_text(""));
    struct Case {
        CellValue value;
        CellValue handed_back;
    };
    // A number comes back as text, 42 as "42", while bytes stay bytes.
    const Case cases[] = {
        {CellValue::from_text("same"), CellValue::from_text("same")},
        {CellValue::from_text(""), CellValue::from_text("")},
        {CellValue::from_int(42), CellValue::from_text("42")},
        {CellValue::from_bytes(std::string_view("\x01", 1)),
         CellValue::from_bytes(std::string_view("\x01", 1))},
        // A no-break space and a line separator, which the editor's plain text would turn
        // into a space and a line feed.
        {CellValue::from_text("a\u00a0b\u2028c"), CellValue::from_text("a\u00a0b\u2028c")},
    };
    for (const auto& c : cases) {
        CellEditorDialog dialog("c", c.value, nullptr);
        dialog.stage_button()->click();
        ASSERT_TRUE(dialog.chosen());
        EXPECT_EQ(*dialog.chosen(), c.handed_back);
    }
}

// Shift+Enter breaks the line with a line feed, as Enter does, never a line separator.
TEST(CellEditorDialogView, ShiftEnterTypesALineFeed) {
    lib::i18n::set_locale("en");
    CellEditorDialog dialog("c", db::driver::CellValue::from_text("one"), nullptr);
    // The caret is moved first because a new editor has it at the start, where the typed text
    // would land before "one".
    dialog.editor()->moveCursor(QTextCursor::End);
    QTest::keyClick(dialog.editor(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(dialog.editor(), "two");
    dialog.stage_button()->click();
    ASSERT_TRUE(dialog.chosen());
    EXPECT_EQ(*dialog.chosen(), db::driver::CellValue::from_text("one\ntwo"));
}

TEST(CellEditorDialogView, AMongoValueOpensWrittenOutAndFormatsInShellSyntax) {
    lib::i18n::set_locale("en");
    CellEditorDialog dialog("doc", db::driver::CellValue::from_bson("{a: 1, b: [true]}"), nullptr);
    // The editor opens with the indented form, not the compact text the cell holds, so what it
    // shows differs from the value before anything is typed.
    EXPECT_EQ(dialog.editor()->toPlainText().toStdString(), *format_document("{a: 1, b: [true]}"));
    EXPECT_TRUE(dialog.editor()->toPlainText().contains('\n'));
    // Left as it opened, Stage Changes hands back nothing.
    dialog.stage_button()->click();
    // Since opening alone rewrites the text, an untouched document gives no value, and the
    // indentation is not mistaken for an edit.
    EXPECT_FALSE(dialog.chosen());

    CellEditorDialog changed("doc", db::driver::CellValue::from_bson("{n: NumberLong(5)}"),
                             nullptr);
    // NumberLong(...) and ISODate(...) are shell syntax, not JSON, and must come through
    // formatting intact.
    changed.editor()->setPlainText("{n: NumberLong(6), at: ISODate('2026-01-02T00:00:00Z')}");
    changed.format_button()->click();
    EXPECT_EQ(changed.editor()->toPlainText().toStdString(),
              *format_document("{n: NumberLong(6), at: ISODate('2026-01-02T00:00:00Z')}"));
    changed.stage_button()->click();
    ASSERT_TRUE(changed.chosen());
    // An edited document is handed on as text, not as a BSON cell.
    EXPECT_EQ(changed.chosen()->kind(), db::driver::CellKind::Text);

    // A bare value is not a document and "{a:" is unfinished: both give no result.
    EXPECT_FALSE(format_document("5"));
    EXPECT_FALSE(format_document("{a:"));
}

TEST(CellDetailDialogView, ShowsReadableJsonButCopiesAndCountsTheValue) {
    lib::i18n::set_locale("en");
    // The two leading blanks tell the value from its indented view: they count towards the 20
    // characters (2 + 18) and reach the clipboard, but the view starts at the brace.
    const std::string compact = "  {\"a\":1,\"b\":[true]}";
    CellDetailDialog dialog("payload", compact, nullptr);
    EXPECT_EQ(dialog.title(), "Cell Details (Read-Only)");
    EXPECT_TRUE(dialog.editor()->isReadOnly());
    EXPECT_FALSE(dialog.editor()->isEnabled());
    EXPECT_TRUE(dialog.editor()->toPlainText().startsWith("{\n  \"a\": 1"));
    EXPECT_EQ(dialog.counts_label()->text(), "20 chars · 20 bytes");
    dialog.copy_button()->click();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), compact);
    // Text that is no object or array is shown as it stands.
    CellDetailDialog scalar("n", "42", nullptr);
    EXPECT_EQ(scalar.editor()->toPlainText(), "42");
    CellDetailDialog empty("e", "", nullptr);
    EXPECT_EQ(empty.counts_label()->text(), "0 chars · 0 bytes");
}

}  // namespace
}  // namespace velmo::ui::content::editing
