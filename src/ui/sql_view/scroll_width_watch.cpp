#include "ui/sql_view/scroll_width_watch.h"

#include <Qsci/qsciscintilla.h>

#include <algorithm>

#include "ui/kit/background_task.h"
#include "ui/kit/theme.h"

namespace velmo::ui::sql_view {

ScrollWidthWatch::ScrollWidthWatch(QsciScintilla* editor) : QObject(editor), editor_(editor) {
    // By the signal's name: the editor's library loads only when first used, without its type
    // information at link time.
    connect(editor, SIGNAL(SCN_MODIFIED(int, int, const char*, int, int, int, int, int, int, int)),
            this, SLOT(modified(int, int)));
    // After the highlighter has set the new fonts.
    connect(&kit::Theme::global(), &kit::Theme::changed, this, [this] { measure_soon(); });
}

void ScrollWidthWatch::modified(int /*position*/, int change) {
    if ((change & QsciScintilla::SC_MOD_DELETETEXT) != 0) measure_soon();
}

void ScrollWidthWatch::measure_soon() {
    // Once the edit is done and the caret is in view again; a run of deletions measures once.
    if (measure_pending_) return;
    measure_pending_ = true;
    kit::post_to(this, [this] {
        measure_pending_ = false;
        measure_again();
    });
}

void ScrollWidthWatch::measure_again() {
    QsciScintilla& e = *editor_;
    const long lines = e.SendScintilla(QsciScintilla::SCI_GETLINECOUNT);
    const long first = e.SendScintilla(QsciScintilla::SCI_GETFIRSTVISIBLELINE);
    const long shown = e.SendScintilla(QsciScintilla::SCI_LINESONSCREEN);
    const long offset = e.SendScintilla(QsciScintilla::SCI_GETXOFFSET);
    // The lines in view, as the editor's own tracking measures them when it draws.
    long widest = 1;
    long text_left = 0;
    for (long shown_line = first; shown_line <= first + shown; ++shown_line) {
        const long line = e.SendScintilla(QsciScintilla::SCI_DOCLINEFROMVISIBLE, shown_line);
        if (line >= lines) break;
        const long start = e.SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, line);
        const long end = e.SendScintilla(QsciScintilla::SCI_GETLINEENDPOSITION, line);
        const long left = e.SendScintilla(QsciScintilla::SCI_POINTXFROMPOSITION, 0, start);
        text_left = left + offset;
        widest =
            std::max(widest, e.SendScintilla(QsciScintilla::SCI_POINTXFROMPOSITION, 0, end) - left);
    }
    // A view scrolled onto text keeps its place, so typing there never throws it to the left;
    // one scrolled past every line's end comes back to them.
    // Where every line in view fits the view, nothing needs the scroll: it goes back to the left
    // (a short text typed over a long line shows from its first letter).
    long width = widest;
    if (offset > 0 && widest + text_left <= e.viewport()->width())
        e.SendScintilla(QsciScintilla::SCI_SETXOFFSET, 0L);
    else if (offset > 0 && offset < widest)
        width = std::max(widest, offset + e.viewport()->width() - text_left);
    // Tracking grows it again to the widest line drawn next.
    e.SendScintilla(QsciScintilla::SCI_SETSCROLLWIDTH, std::max(1L, width));
}

}  // namespace velmo::ui::sql_view
