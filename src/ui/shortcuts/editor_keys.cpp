/*
 * Clears from a QScintilla editor's command set the keys the keymap already gives to an action
 * reachable from that editor. Each stored key is replayed as a synthetic key press through
 * keystrokes_of and matched in the contexts of context_path, so it is judged as a keystroke and
 * not as a raw key code. The pass runs once at set-up and again on each focus-in.
 */
#include "ui/shortcuts/editor_keys.h"

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>
#include <Qsci/qsciscintilla.h>

#include <QEvent>
#include <QKeyEvent>

#include "ui/actions/action.h"
#include "ui/shortcuts/dispatcher.h"
#include "ui/shortcuts/installation.h"

namespace velmo::ui::shortcuts {
namespace {

// True when a binding of `keymap` in the editor's contexts takes the editor key `combined` (key
// and modifiers as QScintilla stores them) for an action a handler on the editor's path runs.
bool program_takes(const keymap::Keymap& keymap, const QsciScintilla& editor,
                   const std::vector<std::string>& contexts, int combined) {
    // Zero means no key, and it is also what a release writes, so a repeated pass skips keys
    // already cleared.
    if (combined == 0) return false;
    const auto modifiers = Qt::KeyboardModifiers(combined & Qt::KeyboardModifierMask);
    const int key = combined & ~static_cast<int>(Qt::KeyboardModifierMask);
    const QKeyEvent press(QEvent::KeyPress, key, modifiers);
    const auto strokes = keystrokes_of(press);
    if (strokes.empty()) return false;
    // A match alone is not enough: when no handler on the editor's path takes the action, the
    // editor keeps its key.
    for (const auto& match : keymap.matches(strokes, contexts))
        if (actions::reachable(match.binding->action, &editor)) return true;
    return false;
}

class FocusWatch : public QObject {
  public:
    // The editor is also the QObject parent, so the watcher is deleted with it and needs no other
    // owner.
    explicit FocusWatch(QsciScintilla* editor) : QObject(editor), editor_(editor) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == editor_ && event->type() == QEvent::FocusIn)
            release_program_keys(*editor_, global_keymap());
        return QObject::eventFilter(watched, event);
    }

  private:
    QsciScintilla* editor_;
};

}  // namespace

void release_program_keys(QsciScintilla& editor, const keymap::Keymap& keymap) {
    const auto contexts = context_path(&editor);
    for (QsciCommand* command : editor.standardCommands()->commands()) {
        if (program_takes(keymap, editor, contexts, command->key())) command->setKey(0);
        if (program_takes(keymap, editor, contexts, command->alternateKey()))
            command->setAlternateKey(0);
    }
}

void keep_program_keys(QsciScintilla& editor) {
    release_program_keys(editor, global_keymap());
    // Each call adds another filter, so call this once per editor.
    editor.installEventFilter(new FocusWatch(&editor));
}

}  // namespace velmo::ui::shortcuts
