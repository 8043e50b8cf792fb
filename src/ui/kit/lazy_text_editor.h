#pragma once

// A text that shows through a LargeTextView (quick for a mebibyte) and hands over to a plain text
// editor at the first key that edits it, with the caret, the selection and the key carried over.
// The text read back is the text as typed: no character is changed on the way (a plain editor's
// own reading turns a no-break space into a blank, and a carriage return or a paragraph separator
// into a line feed).

#include <QPlainTextEdit>
#include <QString>
#include <QWidget>
#include <string_view>

class QStackedLayout;

namespace velmo::ui::kit {

class LargeTextView;

// Fills `editor` with `text` (its undo history cleared) so that plain_editor_text gives it back
// as it is: a carriage return, CR LF or a paragraph separator, each of which the editor would
// read as a paragraph break, is held as a paragraph break marked with what it stands for (each
// line stays a block, quick to lay out), and the two characters the editor takes for frame marks
// as marked replacement characters.
void set_plain_editor_text(QPlainTextEdit& editor, const QString& text);
// Types `text` over the editor's selection as set_plain_editor_text holds it (a paste).
void insert_plain_editor_text(QPlainTextEdit& editor, const QString& text);
// The editor's text exactly as it holds it (line feeds between its paragraphs, the marked
// characters as they came).
QString plain_editor_text(const QPlainTextEdit& editor);
// The same of the editor's positions `from` to `to` (a selection).
QString plain_editor_text(const QPlainTextEdit& editor, int from, int to);
// Makes Shift+Enter start a new line as Enter does. By default it types a line separator, which
// looks like a line break but is kept in the text as that character.
void type_line_feeds(QPlainTextEdit& editor);

class LazyTextEditor : public QWidget {
    Q_OBJECT

  public:
    explicit LazyTextEditor(QWidget* parent = nullptr);

    // Shows `text` in the view, from its top; an open editor is closed and emptied.
    void set_text(QString text);
    QString text() const;
    // Whether keys may edit the text (the plain editor's own read-only flag while it is open).
    void set_read_only(bool read_only);
    bool read_only() const { return read_only_; }
    // Whether the text has been handed over to the editor.
    bool editing() const { return editing_; }
    // Whether the keyboard focus is in the view or the editor.
    bool holds_focus() const;

    LargeTextView* view() const { return view_; }
    QPlainTextEdit* editor() const { return editor_; }

  signals:
    // The user changed the text in the editor.
    void text_edited();

  private:
    bool hand_over();

    QStackedLayout* stack_ = nullptr;
    LargeTextView* view_ = nullptr;
    QPlainTextEdit* editor_ = nullptr;
    bool read_only_ = true;
    bool editing_ = false;
};

}  // namespace velmo::ui::kit
