/*
 * Shows a text in the light view until the first edit, then moves it with its caret and selection
 * into a real editor and sends the same event there. editing_ says which of the two holds the
 * current text; set_text goes back to the view. The editor's document would not give back some
 * characters as they were, among them CR LF and a lone CR, so set_plain_editor_text and
 * insert_plain_editor_text store them with a mark in their character format, and plain_editor_text
 * turns the marks back. A property on the document tells the reader whether it must look for
 * marks.
 */
#include "ui/kit/lazy_text_editor.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QStackedLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <algorithm>
#include <utility>

#include "ui/kit/large_text_view.h"
#include "ui/kit/plain_text_edit.h"

namespace velmo::ui::kit {

namespace {

// Keys that change a text; navigation, copying and shortcuts stay with the view.
bool edits_text(const QKeyEvent& event) {
    // Tested before the modifiers: Paste and Cut are usually Ctrl combinations, which the check
    // below would refuse.
    for (const auto key :
         {QKeySequence::Paste, QKeySequence::Cut, QKeySequence::DeleteEndOfWord,
          QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfLine,
          QKeySequence::InsertParagraphSeparator, QKeySequence::InsertLineSeparator}) {
        if (event.matches(key)) return true;
    }
    if (event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;
    switch (event.key()) {
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return true;
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return false;
        default:
            break;
    }
    const auto text = event.text();
    return !text.isEmpty() && text[0].isPrint();
}

// Turns the line separator key, usually Shift+Enter, into a plain Return, so the editor starts a
// new block and the text reads back with a line feed. The Return it sends passes this filter too,
// but does not match that key, so it goes through to the editor.
class LineFeedKeys : public QObject {
  public:
    explicit LineFeedKeys(QPlainTextEdit* editor) : QObject(editor), editor_(editor) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != editor_ || event->type() != QEvent::KeyPress || editor_->isReadOnly())
            return false;
        if (!static_cast<QKeyEvent*>(event)->matches(QKeySequence::InsertLineSeparator))
            return false;
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QCoreApplication::sendEvent(editor_, &enter);
        return true;
    }

  private:
    QPlainTextEdit* editor_;
};

}  // namespace

void type_line_feeds(QPlainTextEdit& editor) {
    // The filter is a child of the editor and is deleted with it.
    editor.installEventFilter(new LineFeedKeys(&editor));
}

namespace {

// What a marked character stands for; the editor keeps a character's format through edits, undo
// and redo. A break is held as a paragraph break whose own character carries the mark (the
// format a block reads as its char format), so each line stays a block of its own.
constexpr int kStandsFor = QTextFormat::UserProperty + 0x2029;
// Set on the document, where it chooses how plain_editor_text reads; the next one is set on the
// editor and keeps its signal from being connected twice.
constexpr auto kHoldsMarks = "velmo-holds-marks";
constexpr auto kDropsMarks = "velmo-drops-marks";
// The frame marks are held as this character, marked.
constexpr int kFirstFrameMark = 4;

// The reverse of mark_at; the numbers in the two must agree. Marks below kFirstFrameMark are line
// breaks, held as blocks; the others are held as single characters.
QString stood_for(int mark) {
    switch (mark) {
        case 1:
            return QStringLiteral("\r\n");
        case 2:
            return QStringLiteral("\r");
        case 3:
            return QString(QChar::ParagraphSeparator);
        case 4:
            return QString(QChar(0xFDD0));
        case 5:
            return QString(QChar(0xFDD1));
        default:
            return {};
    }
}

// Text typed or a line started after a marked character would take its format.
void drop_mark_at_cursor(QPlainTextEdit& editor) {
    // With a selection the format would be set on the selected characters.
    if (editor.textCursor().hasSelection()) return;
    auto format = editor.currentCharFormat();
    if (!format.hasProperty(kStandsFor)) return;
    format.clearProperty(kStandsFor);
    editor.setCurrentCharFormat(format);
}

// What the character at `at` of `text` is held as in an editor, 0 for itself.
int mark_at(const QString& text, qsizetype at) {
    const QChar c = text[at];
    // In "a\r\nb" the CR at 1 gives 1 for the pair, while a CR before anything else or at the end
    // gives 2. The LF of a pair gives 0, so the caller has to skip it.
    if (c == u'\r') return at + 1 < text.size() && text[at + 1] == u'\n' ? 1 : 2;
    if (c == QChar::ParagraphSeparator) return 3;
    if (c.unicode() == 0xFDD0) return 4;
    if (c.unicode() == 0xFDD1) return 5;
    return 0;
}

// Types `text` at `cursor` with the marks set_plain_editor_text holds; whether it held any.
bool insert_marked(QTextCursor& cursor, const QString& text, const QTextCharFormat& plain) {
    bool marked = false;
    QString run;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int mark = mark_at(text, i);
        if (!mark) {
            run += text[i];
            continue;
        }
        marked = true;
        // The unmarked text gathered so far goes in before the marked character, to keep the
        // order.
        if (!run.isEmpty()) cursor.insertText(std::exchange(run, {}), plain);
        auto format = plain;
        format.setProperty(kStandsFor, mark);
        if (mark < kFirstFrameMark)
            cursor.insertBlock(cursor.blockFormat(), format);
        else
            cursor.insertText(QString(QChar(QChar::ReplacementCharacter)), format);
        // The block stands for both CR and LF; without the skip the LF would start a second one.
        if (mark == 1) ++i;
    }
    if (!run.isEmpty()) cursor.insertText(run, plain);
    return marked;
}

void drop_marks_as_the_cursor_moves(QPlainTextEdit& editor) {
    if (editor.property(kDropsMarks).toBool()) return;
    editor.setProperty(kDropsMarks, true);
    QObject::connect(&editor, &QPlainTextEdit::cursorPositionChanged, &editor,
                     [&editor] { drop_mark_at_cursor(editor); });
}

// Where index `at` of a text given to set_plain_editor_text is in its editor: a CR LF is one
// character there.
int editor_position(const QString& text, qsizetype at) {
    // Counts the pairs that lie wholly before the index. In "a\r\nb", index 3 becomes 2; index 2,
    // between CR and LF, also gives 2, just after the break.
    qsizetype position = at;
    for (qsizetype i = 0; i + 1 < at && i + 1 < text.size(); ++i)
        if (text[i] == u'\r' && text[i + 1] == u'\n') --position;
    return static_cast<int>(position);
}

}  // namespace

void set_plain_editor_text(QPlainTextEdit& editor, const QString& text) {
    auto* document = editor.document();
    bool marked = false;
    for (qsizetype i = 0; i < text.size() && !marked; ++i) marked = mark_at(text, i) != 0;
    // Set before the text goes in, so a slot that reads the text as it changes already takes the
    // right way.
    document->setProperty(kHoldsMarks, marked);
    if (!marked) {
        editor.setPlainText(text);
    } else {
        {
            // Keeps the editor from announcing an empty text on the way to the new one.
            const QSignalBlocker quiet(editor);
            editor.setPlainText(QString());
        }
        // Filling the editor is no step to undo; without this, Undo could take the loaded text
        // away.
        document->setUndoRedoEnabled(false);
        QTextCursor cursor(document);
        auto plain = cursor.charFormat();
        plain.clearProperty(kStandsFor);
        // One block of edits: laid out once, not after each break.
        cursor.beginEditBlock();
        insert_marked(cursor, text, plain);
        cursor.endEditBlock();
        document->setUndoRedoEnabled(true);
        document->setModified(false);
        editor.moveCursor(QTextCursor::Start);
    }
    drop_marks_as_the_cursor_moves(editor);
    // The connection acts when the caret moves and signals may be blocked here, so the mark is
    // also dropped directly.
    drop_mark_at_cursor(editor);
}

void insert_plain_editor_text(QPlainTextEdit& editor, const QString& text) {
    QTextCursor cursor = editor.textCursor();
    auto plain = cursor.charFormat();
    // The caret may stand after a marked character, whose format the new text would otherwise
    // take.
    plain.clearProperty(kStandsFor);
    // Removing the selection and inserting the text become a single undo step.
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    // Only ever turned on here, as marks from earlier text may remain even when this text has
    // none.
    if (insert_marked(cursor, text, plain)) editor.document()->setProperty(kHoldsMarks, true);
    cursor.endEditBlock();
    editor.setTextCursor(cursor);
    drop_marks_as_the_cursor_moves(editor);
    drop_mark_at_cursor(editor);
}

QString plain_editor_text(const QPlainTextEdit& editor) {
    // The count includes the document's closing block separator, which is no part of the text; an
    // empty editor has a count of 1 and gives the range 0 to 0.
    return plain_editor_text(editor, 0, editor.document()->characterCount() - 1);
}

QString plain_editor_text(const QPlainTextEdit& editor, int from, int to) {
    auto* document = editor.document();
    if (!document->property(kHoldsMarks).toBool()) {
        QTextCursor cursor(document);
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        // selectedText keeps no-break spaces, which toPlainText would turn into ordinary ones. It
        // gives block breaks as U+2029; one that belonged to the text would be marked, so here
        // each can become a line feed.
        auto text = cursor.selectedText();
        text.replace(QChar::ParagraphSeparator, u'\n');
        return text;
    }
    QString text;
    text.reserve(to - from);
    for (QTextBlock block = document->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        // The break before the block, marked on its own character.
        if (block.position() > from) {
            // A break without a mark was typed or came in as a line feed.
            const int mark = block.charFormat().intProperty(kStandsFor);
            text += mark && mark < kFirstFrameMark ? stood_for(mark) : QStringLiteral("\n");
        }
        for (auto part = block.begin(); !part.atEnd(); ++part) {
            const auto fragment = part.fragment();
            const int start = std::max(from, fragment.position());
            const int end = std::min(to, fragment.position() + fragment.length());
            if (start >= end) continue;
            const QString piece = fragment.text().mid(start - fragment.position(), end - start);
            const int mark = fragment.charFormat().intProperty(kStandsFor);
            if (mark < kFirstFrameMark) {
                text += piece;
                continue;
            }
            // Neighbours with equal formats share a fragment, and typed text may have taken the
            // mark, so just the replacement characters in it are turned back.
            for (const QChar c : piece)
                text += c == QChar::ReplacementCharacter ? stood_for(mark) : QString(c);
        }
    }
    return text;
}

LazyTextEditor::LazyTextEditor(QWidget* parent) : QWidget(parent) {
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    view_ = new LargeTextView(this);
    editor_ = new PlainTextEdit(this);
    // Breaking anywhere, as the view does, keeps a long single line quick to lay out.
    editor_->setWordWrapMode(QTextOption::WrapAnywhere);
    editor_->setReadOnly(true);
    type_line_feeds(*editor_);
    stack_->addWidget(view_);
    stack_->addWidget(editor_);
    setFocusProxy(view_);
    connect(view_, &LargeTextView::unhandled_key, this, [this](QKeyEvent* event) {
        // Runs inside the view's key handler: a key that is no edit, or a read-only text, leaves
        // the event ignored for the parent. Otherwise the editor gets the very key that caused the
        // switch, so the first typed character is not lost.
        if (!edits_text(*event) || !hand_over()) return;
        QCoreApplication::sendEvent(editor_, event);
        event->accept();
    });
    connect(view_, &LargeTextView::unhandled_input, this, [this](QInputMethodEvent* event) {
        if (!hand_over()) return;
        QCoreApplication::sendEvent(editor_, event);
        event->accept();
    });
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        if (editing_) emit text_edited();
    });
}

void LazyTextEditor::set_text(QString text) {
    // Asked before the switch, since hiding the current widget takes the focus from it.
    const bool had_focus = holds_focus();
    if (editing_) {
        // Cleared first, so text() reads the view from here on.
        editing_ = false;
        const QSignalBlocker block(editor_);
        editor_->clear();
    }
    stack_->setCurrentWidget(view_);
    setFocusProxy(view_);
    view_->set_text(std::move(text));
    if (had_focus) view_->setFocus();
}

QString LazyTextEditor::text() const {
    // The view keeps the text it handed over, which is out of date once editing starts.
    return editing_ ? plain_editor_text(*editor_) : view_->text();
}

void LazyTextEditor::set_read_only(bool read_only) {
    read_only_ = read_only;
    editor_->setReadOnly(read_only);
}

bool LazyTextEditor::holds_focus() const {
    return view_->hasFocus() || editor_->hasFocus();
}

bool LazyTextEditor::hand_over() {
    if (editing_) return true;
    if (read_only_) return false;
    {
        // Filling the editor is no edit by the user. The document's own signals are not blocked,
        // so its layout still follows.
        const QSignalBlocker block(editor_);
        set_plain_editor_text(*editor_, view_->text());
    }
    QTextCursor cursor(editor_->document());
    // Anchor first, then the caret with KeepAnchor, so a selection made backwards stays so. Both
    // are converted, as a CR LF takes two places in the view and one in the editor.
    cursor.setPosition(editor_position(view_->text(), view_->anchor()));
    cursor.setPosition(editor_position(view_->text(), view_->position()), QTextCursor::KeepAnchor);
    editor_->setTextCursor(cursor);
    // From here text() reads the editor and its changes are announced; the event sent on
    // afterwards is the first to count as an edit.
    editing_ = true;
    stack_->setCurrentWidget(editor_);
    setFocusProxy(editor_);
    editor_->setFocus();
    editor_->ensureCursorVisible();
    return true;
}

}  // namespace velmo::ui::kit
