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

namespace velmo::ui::sql_editor {
namespace {

// Puts the source's text in place of the selection as one undo step; false where the editor's
// own handling has to serve (read-only, or a block copied from a column selection).
bool insert_as_it_came(QsciScintilla& editor, const QMimeData* source) {
    if (editor.isReadOnly() || !source || !source->hasText()) return false;
    if (source->hasFormat(QStringLiteral("text/x-qscintilla-rectangular"))) return false;
    const QByteArray text = source->text().toUtf8();
    editor.SendScintilla(QsciScintilla::SCI_BEGINUNDOACTION);
    editor.SendScintilla(QsciScintilla::SCI_REPLACESEL, 0UL, text.constData());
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

class PasteFilter : public QObject {
  public:
    explicit PasteFilter(QsciScintilla& editor) : QObject(&editor), editor_(editor) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::KeyPress:
                if (watched == &editor_ &&
                    static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste))
                    return insert_as_it_came(editor_, QApplication::clipboard()->mimeData());
                return false;
            case QEvent::ContextMenu:
                show_menu(*static_cast<QContextMenuEvent*>(event));
                return true;
            case QEvent::Drop:
                return watched == editor_.viewport() && drop(*static_cast<QDropEvent*>(event));
            case QEvent::MouseButtonRelease:
                return watched == editor_.viewport() &&
                       middle_paste(*static_cast<QMouseEvent*>(event));
            default:
                return false;
        }
    }

  private:
    // The editor's own menu, its Paste entry taking the text as it came.
    void show_menu(const QContextMenuEvent& event) {
        QMenu* menu = editor_.createStandardContextMenu();
        if (!menu) return;
        const QString paste = QCoreApplication::translate("QsciScintilla", "&Paste");
        for (QAction* action : menu->actions()) {
            if (action->text() != paste) continue;
            QObject::disconnect(action, nullptr, &editor_, nullptr);
            QObject::connect(action, &QAction::triggered, &editor_, [editor = &editor_] {
                if (!insert_as_it_came(*editor, QApplication::clipboard()->mimeData()))
                    editor->paste();
            });
        }
        menu->exec(event.globalPos());
        delete menu;
    }

    // A move inside the editor carries the editor's own text, whose returns are its own.
    bool drop(QDropEvent& event) {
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

    bool middle_paste(const QMouseEvent& event) {
        auto* clipboard = QApplication::clipboard();
        if (event.button() != Qt::MiddleButton || !clipboard->supportsSelection() ||
            editor_.isReadOnly())
            return false;
        place_caret(editor_, event.position().toPoint());
        return insert_as_it_came(editor_, clipboard->mimeData(QClipboard::Selection));
    }

    QsciScintilla& editor_;
};

}  // namespace

void keep_pasted_returns(QsciScintilla& editor) {
    auto* filter = new PasteFilter(editor);
    editor.installEventFilter(filter);
    editor.viewport()->installEventFilter(filter);
}

}  // namespace velmo::ui::sql_editor
