#include "ui/kit/lazy_text_editor.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QStackedLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "ui/kit/large_text_view.h"

namespace velmo::ui::kit {

namespace {

// Keys that change a text; navigation, copying and shortcuts stay with the view.
bool edits_text(const QKeyEvent& event) {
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
    editor.installEventFilter(new LineFeedKeys(&editor));
}

bool plain_editor_keeps(const QString& text) {
    for (const QChar c : text) {
        // Each of these starts a new paragraph in the editor and reads back as a line feed.
        if (c == u'\r' || c == QChar::ParagraphSeparator || c.unicode() == 0xFDD0 ||
            c.unicode() == 0xFDD1)
            return false;
    }
    return true;
}

bool plain_editor_keeps(std::string_view utf8) {
    for (const std::string_view kept : {"\r", "\xe2\x80\xa9", "\xef\xb7\x90", "\xef\xb7\x91"}) {
        if (utf8.find(kept) != std::string_view::npos) return false;
    }
    return true;
}

QString plain_editor_text(const QPlainTextEdit& editor) {
    auto text = editor.document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

LazyTextEditor::LazyTextEditor(QWidget* parent) : QWidget(parent) {
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    view_ = new LargeTextView(this);
    editor_ = new QPlainTextEdit(this);
    // Breaking anywhere, as the view does, keeps a long single line quick to lay out.
    editor_->setWordWrapMode(QTextOption::WrapAnywhere);
    editor_->setReadOnly(true);
    type_line_feeds(*editor_);
    stack_->addWidget(view_);
    stack_->addWidget(editor_);
    setFocusProxy(view_);
    connect(view_, &LargeTextView::unhandled_key, this, [this](QKeyEvent* event) {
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
    const bool had_focus = holds_focus();
    if (editing_) {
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
    if (read_only_ || !plain_editor_keeps(view_->text())) return false;
    {
        const QSignalBlocker block(editor_);
        editor_->setPlainText(view_->text());
    }
    QTextCursor cursor(editor_->document());
    cursor.setPosition(view_->anchor());
    cursor.setPosition(view_->position(), QTextCursor::KeepAnchor);
    editor_->setTextCursor(cursor);
    editing_ = true;
    stack_->setCurrentWidget(editor_);
    setFocusProxy(editor_);
    editor_->setFocus();
    editor_->ensureCursorVisible();
    return true;
}

}  // namespace velmo::ui::kit
