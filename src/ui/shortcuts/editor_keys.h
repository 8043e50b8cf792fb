#pragma once

// The code editor's own key table holds keys the program binds (Ctrl+T swaps lines, Ctrl+D
// duplicates, Ctrl+L cuts a line): such a key would reach the editor, which claims it before the
// dispatcher could run the program's action. These take those keys out of the editor's table.

class QsciScintilla;

namespace velmo::ui::shortcuts {

namespace keymap {
class Keymap;
}

// Removes from `editor`'s command table every key a binding of `keymap` takes in the editor's
// key contexts as they are now, for an action a handler on the editor's path would run.
void release_program_keys(QsciScintilla& editor, const keymap::Keymap& keymap);

// Keeps the program's keys out of `editor` against the global keymap: now, and again on each
// focus-in, when the editor's contexts and the configured bindings may have changed.
void keep_program_keys(QsciScintilla& editor);

}  // namespace velmo::ui::shortcuts
