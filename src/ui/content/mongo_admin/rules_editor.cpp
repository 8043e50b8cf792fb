/*
 * Builds the JSON editor for rules and reads its text back as UTF-8. The look, paste handling and
 * highlighting come from the shared editor helpers.
 */
#include "ui/content/mongo_admin/rules_editor.h"

#include <Qsci/qscilexerjson.h>
#include <Qsci/qsciscintilla.h>

#include "ui/content/query_tab/editor_look.h"
#include "ui/kit/tab_out.h"
#include "ui/kit/text.h"
#include "ui/sql_editor/editor_highlighter.h"
#include "ui/sql_editor/pasted_returns.h"

namespace velmo::ui::content::mongo_admin {

QsciScintilla* new_rules_editor(QWidget* parent, const QString& object_name) {
    auto* editor = new QsciScintilla(parent);
    kit::leave_by_ctrl_tab(editor);
    editor->setObjectName(object_name);
    editor->setUtf8(true);
    // The lexer's parent is the editor, which therefore frees it.
    query_tab::apply_editor_look(*editor, *new QsciLexerJSON(editor));
    sql_editor::keep_pasted_returns(*editor);
    sql_editor::attach_highlighter(editor, "json");
    editor->setAutoIndent(true);
    // Indents are written as spaces, so the text holds no tab characters from automatic
    // indentation.
    editor->setIndentationsUseTabs(false);
    editor->setTabWidth(2);
    return editor;
}

std::string rules_text(const QsciScintilla& editor) {
    return kit::to_utf8(editor.text());
}

}  // namespace velmo::ui::content::mongo_admin
