#include "ui/kit/tab_out.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

namespace velmo::ui::kit {
namespace {

class CtrlTabOut : public QObject {
  public:
    explicit CtrlTabOut(QWidget* editor) : QObject(editor), editor_(editor) {
        editor->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        const auto type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (!tab || (mods & ~Qt::ShiftModifier) != Qt::ControlModifier) return false;
        if (type == QEvent::ShortcutOverride) {
            // Ours before any shortcut on the same keys.
            event->accept();
            return true;
        }
        QWidget* holder = editor_->parentWidget();
        if (!holder) return true;
        // Handed to the holder as a plain Tab: it moves on through the same reading order as
        // Tab anywhere else, from the editor, which holds the focus.
        const bool back = key->key() == Qt::Key_Backtab || (mods & Qt::ShiftModifier);
        QKeyEvent plain(QEvent::KeyPress, back ? Qt::Key_Backtab : Qt::Key_Tab,
                        back ? Qt::ShiftModifier : Qt::NoModifier);
        QCoreApplication::sendEvent(holder, &plain);
        return true;
    }

  private:
    QWidget* editor_;
};

}  // namespace

void leave_by_ctrl_tab(QWidget* editor) {
    new CtrlTabOut(editor);
}

}  // namespace velmo::ui::kit
