// The JSON view's cards: each row's document with its staged values, the status stripe, the
// card height, and what an edited document stages back.

#include "ui/content/table_tab/json_cards.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QWheelEvent>

#include "../grid/grid_fixture.h"
#include "db/mongo/tree/document_edit.h"
#include "ui/content/grid/documents/tree_nodes.h"
#include "ui/content/table_tab/json_cards_view.h"

namespace velmo::ui::content::table_tab {
namespace {

using db::driver::CellValue;
using grid::testing::I;
using grid::testing::state_of;
using grid::testing::T;

// Checks the way from a grid's rows to JSON cards and back. Grid states with staged changes are
// built into cards, edited document texts are compared with a row's cells to find what to stage,
// and a shown view is driven with wheel and key events for its scrolling and its editor. kMissing
// marks a field that a document lacks: it is left out of the card's text, and it is also what gets
// staged when an edit removes a field.
const CellValue kMissing = CellValue::from_bson("");
CellValue B(std::string_view text) {
    return CellValue::from_bson(text);
}

// Only the first of the three documents has tags, so the other two cover the missing field.
grid::GridState people() {
    return state_of({{"_id", ""}, {"name", ""}, {"tags", ""}},
                    {{B("ObjectId('0000000000000000000000a1')"), T("ann"), B("[ 'x', 'y' ]")},
                     {B("ObjectId('0000000000000000000000a2')"), T("bob"), kMissing},
                     {B("ObjectId('0000000000000000000000a3')"), T("cy"), kMissing}});
}

TEST(JsonCards, EachRowIsItsDocumentWithStagedValuesAndStatus) {
    auto s = people();
    // Staged updates are keyed by row and column, so this changes the name in the second document.
    s.pending.updates[{1, 1}] = T("bo");
    s.pending.deleted.insert(2);
    s.pending.updates[{2, 1}] = T("cee");  // modified and deleted: deleted wins
    // An inserted row has one entry per column, and an entry without a value is not written into
    // its document.
    s.pending.inserted.push_back({std::nullopt, T("dee"), std::nullopt});
    const auto cards = build_json_cards(s);
    ASSERT_EQ(cards.size(), 4u);
    EXPECT_EQ(cards[0].text,
              "{\n  _id: ObjectId('0000000000000000000000a1'),\n  name: 'ann',\n  tags: [\n    "
              "'x',\n    'y'\n  ]\n}");
    // A field the document lacks is not written.
    EXPECT_EQ(cards[1].text, "{\n  _id: ObjectId('0000000000000000000000a2'),\n  name: 'bo'\n}");
    EXPECT_EQ(cards[3].text, "{\n  name: 'dee'\n}");
    // A staged edit shows in the tone and not in the status: the second card is still Unchanged
    // but gets the Warning stripe. Deletion and insertion show in both.
    const std::vector<std::pair<CardStatus, CardTone>> expected = {
        {CardStatus::Unchanged, CardTone::None},
        {CardStatus::Unchanged, CardTone::Warning},
        {CardStatus::Deleted, CardTone::Danger},
        {CardStatus::Inserted, CardTone::Success}};
    for (std::size_t i = 0; i < cards.size(); ++i) {
        // Inserted rows carry on the numbering of the loaded ones, so the card at index 3 has row
        // 3.
        EXPECT_EQ(cards[i].row, i);
        EXPECT_EQ(cards[i].status, expected[i].first) << i;
        EXPECT_EQ(card_tone(cards[i]), expected[i].second) << i;
    }
    // An inserted row shows the success stripe even before anything is typed.
    s.pending.inserted.push_back({std::nullopt, std::nullopt, std::nullopt});
    const auto blank = build_json_cards(s).back();
    EXPECT_EQ(blank.text, "{}");
    EXPECT_EQ(card_tone(blank), CardTone::Success);
}

TEST(JsonCards, HeightCountsTheLinesOfTheText) {
    // The height is 24 plus 20 for each line. A line feed at the end opens one more line, so "a\n"
    // counts two and gives 64, and eleven line feeds make twelve lines: 24 + 240 = 264.
    const std::vector<std::pair<std::string, int>> cases = {
        {"{}", 44}, {"{\n}", 64}, {"a\n", 64}, {std::string(11, '\n'), 264}};
    for (const auto& [text, height] : cases)
        EXPECT_EQ(card_height(JsonCard{text, 0, false, {}}), height) << text;
}

TEST(JsonCards, ARowThatMakesNoDocumentSaysWhy) {
    // The BSON text in column n breaks off after the bracket, so no document can be made from this
    // row.
    const auto s = state_of({{"_id", ""}, {"n", ""}}, {{kMissing, B("ObjectId(")}});
    const auto cards = build_json_cards(s);
    ASSERT_EQ(cards.size(), 1u);
    // rfind from position 0 asks whether the text starts with "// ". The card is still there, with
    // the reason in place of a document.
    EXPECT_EQ(cards[0].text.rfind("// ", 0), 0u) << cards[0].text;
}

TEST(JsonCards, AnEditedDocumentStagesWhatChanged) {
    const auto s = people();
    using Cells = std::vector<std::pair<std::size_t, CellValue>>;
    using Fields = std::vector<std::pair<std::string, CellValue>>;
    // Changes pair a column's index with its new value, while new fields go by name because they
    // have no column yet. A case with an error text expects a refusal, and its changes are not
    // looked at.
    struct Case {
        const char* name;
        std::size_t row;
        std::string text;
        Cells changes;
        Fields new_fields;
        std::string error;
    };
    // The first text is spaced differently from the card's own and still changes nothing, so
    // values are compared and not characters. A field that this document lacks but the grid has a
    // column for, like tags in row 1, counts as a changed column; only a name without any column
    // is a new field.
    const std::vector<Case> cases = {
        {"unchanged text changes nothing",
         0,
         "{ _id: ObjectId('0000000000000000000000a1'), name: 'ann', tags: ['x', 'y'] }",
         {},
         {},
         ""},
        {"a changed field and a removed one",
         0,
         "{ _id: ObjectId('0000000000000000000000a1'), name: 'anna' }",
         {{1, T("anna")}, {2, kMissing}},
         {},
         ""},
        {"a field the document lacked",
         1,
         "{ _id: ObjectId('0000000000000000000000a2'), name: 'bob', tags: 3 }",
         {{2, I(3)}},
         {},
         ""},
        {"a field without a column yet",
         0,
         "{ _id: ObjectId('0000000000000000000000a1'), name: 'ann', tags: ['x', 'y'], extra: 1 }",
         {},
         {{"extra", I(1)}},
         ""},
        {"text that does not parse", 0, "{ name: ", {}, {}, "(at character"},
        {"a value that is no document", 0, "42", {}, {}, "Expected a document { ... }"},
        {"the _id may not change",
         0,
         "{ _id: 1, name: 'ann', tags: ['x', 'y'] }",
         {},
         {},
         "_id cannot be modified"},
        {"nor go away", 0, "{ name: 'ann', tags: ['x', 'y'] }", {}, {}, "_id cannot be modified"},
    };
    for (const auto& c : cases) {
        const auto changes = db::mongo::tree::diff_document_text(
            s.columns(), grid::documents::row_cells(s, c.row), c.text);
        if (!c.error.empty()) {
            ASSERT_FALSE(changes) << c.name;
            // The expected error is a part of the message, so a parse error may name any position.
            EXPECT_NE(changes.error().find(c.error), std::string::npos)
                << c.name << ": " << changes.error();
            continue;
        }
        ASSERT_TRUE(changes) << c.name << ": " << changes.error();
        EXPECT_EQ(changes->columns, c.changes) << c.name;
        EXPECT_EQ(changes->new_fields, c.new_fields) << c.name;
    }
}

TEST(JsonCardsView, AWideLineScrollsSidewaysInsideItsOwnCard) {
    JsonCardsView view;
    view.resize(400, 300);
    view.show();
    JsonCard wide{"{\n  note: '" + std::string(200, 'w') + "'\n}", 0, false, CardStatus::Unchanged};
    JsonCard narrow{"{ a: 1 }", 1, false, CardStatus::Unchanged};
    view.set_cards({wide, narrow});
    // Taken before any scrolling and compared at the end, since moving sideways must not change
    // the card's height.
    const int height = view.visualRect(view.model()->index(0, 0)).height();
    // The wheel event goes to the viewport, where an item view receives it, and its position at
    // the card's centre decides which card scrolls. A negative dx moves towards the line's end.
    const auto wheel = [&](int card, int dx) {
        const QPointF at = view.visualRect(view.model()->index(card, 0)).center();
        QWheelEvent event(at, view.viewport()->mapToGlobal(at), {}, QPoint(dx, 0), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &event);
    };
    wheel(0, -240);
    EXPECT_GT(view.card_scroll(0), 0);
    EXPECT_EQ(view.card_scroll(1), 0);
    // Far past the end it stops at the widest line; back past the start at 0.
    for (int i = 0; i < 100; ++i) wheel(0, -240);
    const int end = view.card_scroll(0);
    wheel(0, -240);
    EXPECT_EQ(view.card_scroll(0), end);
    // The short line fits into its card, so there is nothing to scroll and the offset stays at 0.
    wheel(1, -240);
    EXPECT_EQ(view.card_scroll(1), 0);
    for (int i = 0; i < 100; ++i) wheel(0, 240);
    EXPECT_EQ(view.card_scroll(0), 0);
    EXPECT_EQ(view.visualRect(view.model()->index(0, 0)).height(), height);
}

// A document taller than the view is edited in place: wherever the cursor goes, the list scrolls
// so that the line being typed on stays in sight.
TEST(JsonCardsView, TheEditorsCursorStaysInSightInATallDocument) {
    JsonCardsView view;
    view.resize(400, 300);
    view.show();
    std::string text = "{";
    // Forty fields and the two braces make 42 lines. At the card height checked above that is 24 +
    // 840 = 864, well over the view's 300.
    for (int i = 0; i < 40; ++i)
        text += "\n  f" + std::to_string(i) + ": " + std::to_string(i) + ",";
    text += "\n}";
    view.set_cards({JsonCard{text, 0, false, CardStatus::Unchanged},
                    JsonCard{"{ a: 1 }", 1, false, CardStatus::Unchanged}});
    view.open_editor(0, QString::fromStdString(text));
    // Fetched after open_editor(), which is what puts the editor in place.
    QPlainTextEdit* editor = view.editor();
    // cursorRect() is in the coordinates of the editor's own viewport. It is moved into those of
    // the list's viewport, because the list does the scrolling, and the whole cursor has to lie
    // inside.
    const auto cursor_in_sight = [&] {
        const QRect cursor = editor->cursorRect().translated(
            editor->viewport()->mapTo(view.viewport(), QPoint(0, 0)));
        return view.viewport()->rect().contains(cursor);
    };
    // With Ctrl held, End and Home go to the end and the start of the whole document. sendEvent()
    // returns once the key is handled, so the result can be checked straight away.
    const auto press = [&](int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::ControlModifier);
        QApplication::sendEvent(editor, &event);
    };
    press(Qt::Key_End);
    EXPECT_TRUE(cursor_in_sight());
    const int at_end = view.verticalScrollBar()->value();
    EXPECT_GT(at_end, 0);
    press(Qt::Key_Home);
    EXPECT_TRUE(cursor_in_sight());
    EXPECT_LT(view.verticalScrollBar()->value(), at_end);
    // Typed text lands where it is seen, and the list follows a cursor moved one line at a time.
    for (int i = 0; i < 30; ++i) {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(editor, &down);
    }
    EXPECT_TRUE(cursor_in_sight());
    // All that scrolling has neither closed the editor nor moved it to another row.
    EXPECT_EQ(view.editing_row(), std::optional<std::size_t>(0));
}

// The editor's text reads back as it holds it: a no-break space, a line or paragraph separator
// in a string stays as it was, and so does a carriage return the document's text holds; Shift+Enter
// types a line feed, never a line separator.
TEST(JsonCardsView, TheEditorsTextKeepsEveryCharacter) {
    JsonCardsView view;
    view.resize(400, 300);
    view.show();
    for (const QString& text :
         {QStringLiteral("{ a: 'x\u00a0y\u2028z' }"), QStringLiteral("{ a: 'x\u2029y' }"),
          QStringLiteral("{\r\n  a: 1\r}")}) {
        SCOPED_TRACE(text.toStdString());
        view.set_cards({JsonCard{text.toStdString(), 0, false, CardStatus::Unchanged}});
        view.open_editor(0, text);
        // With the cursor at the end, the typed line feed is simply appended, and the expected
        // text is the original plus one character.
        view.editor()->moveCursor(QTextCursor::End);
        // The event carries a carriage return as its text, while a line feed is what must end up
        // in the document.
        QKeyEvent shift_enter(QEvent::KeyPress, Qt::Key_Return, Qt::ShiftModifier,
                              QStringLiteral("\r"));
        QApplication::sendEvent(view.editor(), &shift_enter);
        // QPlainTextEdit::toPlainText() would turn the no-break space into a plain one and both
        // separators into line feeds. The view's own editor_text() is read instead, and it has to
        // return them unchanged.
        EXPECT_EQ(view.editor_text(), text + u'\n');
        // Closed so that the next text is opened in a fresh round and not on top of this one.
        view.close_editor();
    }
}

}  // namespace
}  // namespace velmo::ui::content::table_tab
