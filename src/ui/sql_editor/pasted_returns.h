#pragma once

// The code editor turns every return of a pasted or dropped text into its own line feed, which
// changes a value inside a quoted literal. These put such a text in as it came: a paste by key,
// by the context menu or by the middle button, and a drop from outside the editor.

class QsciScintilla;

namespace velmo::ui::sql_editor {

void keep_pasted_returns(QsciScintilla& editor);

}  // namespace velmo::ui::sql_editor
