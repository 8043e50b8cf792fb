#pragma once

// Colours a QsciScintilla with the tree-sitter highlighter: the editor's text is mirrored into a
// highlight session, every insertion and deletion is passed on as an edit, and after the edit
// only the bytes whose highlighting may have changed are styled again. Colours come from the
// theme's syntax tokens.

#include <QObject>
#include <QPointer>
#include <memory>
#include <string_view>
#include <vector>

#include "ui/sql_editor/highlight_session.h"

class QsciScintilla;

namespace velmo::ui::sql_editor {

class EditorHighlighter : public QObject {
    Q_OBJECT

  public:
    EditorHighlighter(QsciScintilla* editor, SharedLanguage language);

    // Switches the language ("sql", "json" or "text") and styles the whole text again.
    void set_language(SharedLanguage language);
    const HighlightSession& session() const { return *session_; }
    // The Scintilla style of a capture name; 0 where the theme has no style for it.
    int style_for_capture(std::string_view capture) const;

  private slots:
    // Connected by the signal's name: QScintilla loads at the first editor, so the signal's own
    // address and meta object are not at hand for a typed connect.
    void on_modified(int position, int type, const char* text, int length);

  private:
    void restyle_pending();
    void apply_theme();
    void restyle(ByteSpan span);

    QPointer<QsciScintilla> editor_;
    std::unique_ptr<HighlightSession> session_;
    std::vector<std::uint8_t> capture_styles_;
    bool restyle_queued_ = false;
};

// Attaches a highlighter for a registered language name to the editor (its child; it goes with
// the editor), or switches the one already attached. An unknown name highlights as "text".
EditorHighlighter* attach_highlighter(QsciScintilla* editor, std::string_view language_name);

}  // namespace velmo::ui::sql_editor
