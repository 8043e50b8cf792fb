#pragma once

// The query editor's look from the active theme: the editor and line-number colours and the
// syntax colours of the lexer's styles.

class QsciLexer;
class QsciScintilla;

namespace velmo::ui::content::query_tab {

void apply_editor_look(QsciScintilla& editor, QsciLexer& lexer);
// The editor's own colours (paper, margins, caret, current line, selection) from the theme.
void apply_editor_colors(QsciScintilla& editor);

}  // namespace velmo::ui::content::query_tab
