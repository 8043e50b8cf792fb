#include "ui/content/query_tab/horizontal_scroll.h"

#include <Qsci/qsciscintilla.h>

#include "ui/kit/background_task.h"

namespace velmo::ui::content::query_tab {

namespace {

using Sci = QsciScintillaBase;

// Whether every line ends inside the text area with the view at its left edge. Only a text shown
// whole is measured, so a long script costs nothing here.
bool every_line_fits(QsciScintilla& editor) {
    const auto lines = editor.SendScintilla(Sci::SCI_GETLINECOUNT);
    if (lines > editor.SendScintilla(Sci::SCI_LINESONSCREEN)) return false;
    const auto offset = editor.SendScintilla(Sci::SCI_GETXOFFSET);
    const auto right = editor.viewport()->width() - editor.SendScintilla(Sci::SCI_GETMARGINRIGHT);
    for (long line = 0; line < lines; ++line) {
        const auto end = editor.SendScintilla(Sci::SCI_GETLINEENDPOSITION, line);
        if (editor.SendScintilla(Sci::SCI_POINTXFROMPOSITION, 0, end) + offset > right) {
            return false;
        }
    }
    return true;
}

}  // namespace

HorizontalScrollSettler::HorizontalScrollSettler(QsciScintilla& editor)
    : QObject(&editor), editor_(editor) {
    // By the signal's name, as QScintilla loads at the first editor.
    connect(&editor, SIGNAL(textChanged()), this, SLOT(on_text_changed()));
}

void HorizontalScrollSettler::on_text_changed() {
    // After the edit, once the editor has scrolled its caret into view.
    kit::post_to(this, [this] { settle(); });
}

void HorizontalScrollSettler::settle() {
    const bool scrolled = editor_.SendScintilla(Sci::SCI_GETXOFFSET) > 0;
    if (!scrolled && editor_.SendScintilla(Sci::SCI_GETSCROLLWIDTH) <= 1) return;
    if (!every_line_fits(editor_)) return;
    editor_.SendScintilla(Sci::SCI_SETSCROLLWIDTH, 1);
    editor_.SendScintilla(Sci::SCI_SETXOFFSET, 0);
}

}  // namespace velmo::ui::content::query_tab
