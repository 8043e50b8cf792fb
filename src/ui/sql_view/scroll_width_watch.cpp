#include "ui/sql_view/scroll_width_watch.h"

#include <Qsci/qsciscintilla.h>

#include "ui/kit/background_task.h"
#include "ui/kit/theme.h"

namespace velmo::ui::sql_view {

ScrollWidthWatch::ScrollWidthWatch(QsciScintilla* editor) : QObject(editor), editor_(editor) {
    // By the signal's name: the editor's library loads only when first used, without its type
    // information at link time.
    connect(editor, SIGNAL(SCN_MODIFIED(int, int, const char*, int, int, int, int, int, int, int)),
            this, SLOT(modified(int, int)));
    // After the highlighter has set the new fonts.
    connect(&kit::Theme::global(), &kit::Theme::changed, this,
            [this] { kit::post_to(this, [this] { measure_again(); }); });
}

void ScrollWidthWatch::modified(int /*position*/, int change) {
    if ((change & QsciScintilla::SC_MOD_DELETETEXT) != 0) measure_again();
}

void ScrollWidthWatch::measure_again() {
    // Tracking grows it again to the widest line drawn next.
    editor_->SendScintilla(QsciScintilla::SCI_SETSCROLLWIDTH, 1);
}

}  // namespace velmo::ui::sql_view
