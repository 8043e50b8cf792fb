#include "ui/sql_editor/pasted_returns.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

#include "ui/app_menu/text_input_commands.h"

namespace velmo::ui::sql_editor {
namespace {

// Puts the source's text in place of the selection as one undo step; false where the editor's
// own handling has to serve (read-only, or a block copied from a column selection).
bool insert_as_it_came(QsciScintilla& editor, const QMimeData* source) {
    if (editor.isReadOnly() || !source || !source->hasText()) return false;
    if (source->hasFormat(QStringLiteral("text/x-qscintilla-rectangular"))) return false;
    const QByteArray text = source->text().toUtf8();
    editor.SendScintilla(QsciScintilla::SCI_BEGINUNDOACTION);
    // By its length: a NUL in the text would end a C string there.
    editor.SendScintilla(QsciScintilla::SCI_REPLACESEL, 0UL, "");
    editor.SendScintilla(QsciScintilla::SCI_ADDTEXT, static_cast<unsigned long>(text.size()),
                         text.constData());
    editor.SendScintilla(QsciScintilla::SCI_ENDUNDOACTION);
    editor.SendScintilla(QsciScintilla::SCI_SCROLLCARET);
    return true;
}

void place_caret(QsciScintilla& editor, QPoint at) {
    const long position = editor.SendScintilla(QsciScintilla::SCI_POSITIONFROMPOINT,
                                               static_cast<unsigned long>(std::max(0, at.x())),
                                               static_cast<long>(std::max(0, at.y())));
    editor.SendScintilla(QsciScintilla::SCI_SETEMPTYSELECTION,
                         static_cast<unsigned long>(position));
}

}  // namespace

PastedReturns::PastedReturns(QsciScintilla& editor) : QObject(&editor), editor_(editor) {
    // The Edit menu hands its Paste to a helper of this name.
    setObjectName(QString::fromUtf8(app_menu::kEditCommandsHelper.data(),
                                    qsizetype(app_menu::kEditCommandsHelper.size())));
}

void PastedReturns::paste() {
    if (!insert_as_it_came(editor_, QApplication::clipboard()->mimeData())) editor_.paste();
}

bool PastedReturns::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
            if (watched == &editor_ && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste))
                return insert_as_it_came(editor_, QApplication::clipboard()->mimeData());
            return false;
        case QEvent::ContextMenu:
            show_menu(*static_cast<QContextMenuEvent*>(event));
            return true;
        case QEvent::Drop:
            return watched == editor_.viewport() && drop(*static_cast<QDropEvent*>(event));
        // The editor pastes the selection as the middle button goes down.
        case QEvent::MouseButtonPress:
            return watched == editor_.viewport() && middle_paste(*static_cast<QMouseEvent*>(event));
        default:
            return false;
    }
}

// The editor's own menu, its Paste entry taking the text as it came. It pops up as the editor's
// does: a menu run in a loop of its own here would outlive an editor closed meanwhile.
void PastedReturns::show_menu(const QContextMenuEvent& event) {
    QMenu* menu = editor_.createStandardContextMenu();
    if (!menu) return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QString paste = QCoreApplication::translate("QsciScintilla", "&Paste");
    for (QAction* action : menu->actions()) {
        if (action->text() != paste) continue;
        QObject::disconnect(action, nullptr, &editor_, nullptr);
        QObject::connect(action, &QAction::triggered, this, &PastedReturns::paste);
    }
    menu->popup(event.globalPos());
}

// A move inside the editor carries the editor's own text, whose returns are its own.
bool PastedReturns::drop(QDropEvent& event) {
    if (event.source() == &editor_ || event.source() == editor_.viewport()) return false;
    if (editor_.isReadOnly() || !event.mimeData() || !event.mimeData()->hasText()) return false;
    place_caret(editor_, event.position().toPoint());
    if (!insert_as_it_came(editor_, event.mimeData())) return false;
    event.acceptProposedAction();
    // Ends the drag's insertion mark as the editor's own drop would.
    QDragLeaveEvent leave;
    QApplication::sendEvent(editor_.viewport(), &leave);
    editor_.setFocus();
    return true;
}

bool PastedReturns::middle_paste(const QMouseEvent& event) {
    auto* clipboard = QApplication::clipboard();
    if (event.button() != Qt::MiddleButton || !clipboard->supportsSelection() ||
        editor_.isReadOnly())
        return false;
    const QMimeData* selection = clipboard->mimeData(QClipboard::Selection);
    if (!selection || !selection->hasText() ||
        selection->hasFormat(QStringLiteral("text/x-qscintilla-rectangular")))
        return false;
    editor_.setFocus(Qt::MouseFocusReason);
    place_caret(editor_, event.position().toPoint());
    return insert_as_it_came(editor_, selection);
}

void keep_pasted_returns(QsciScintilla& editor) {
    auto* filter = new PastedReturns(editor);
    editor.installEventFilter(filter);
    editor.viewport()->installEventFilter(filter);
}

}  // namespace velmo::ui::sql_editor
