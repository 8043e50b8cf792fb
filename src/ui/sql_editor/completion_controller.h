#pragma once

// Completion for a QsciScintilla: after a typed character that asks for it, the request is
// checked on the UI thread, completed in the background against the tab's completion engine,
// and shown in the popup while the text and cursor are still where it was asked. Up and Down
// move, Return or Tab accept (the prefix is replaced by the item's text), Escape dismisses.

#include <QObject>
#include <QPointer>
#include <memory>

#include "db/sql/completion/engine.h"
#include "ui/kit/background_task.h"

class QsciScintilla;

namespace velmo::ui::sql_editor {

class CompletionPopup;

class CompletionController : public QObject {
    Q_OBJECT

  public:
    CompletionController(QsciScintilla* editor,
                         std::shared_ptr<db::sql::completion::CompletionEngine> engine);

    CompletionPopup* popup() const { return popup_; }
    // Asks for completions at the cursor now (also what a typed trigger character does).
    void request();
    void dismiss();
    bool accept_current();

  signals:
    // An answer reached the popup (possibly empty); for tests and tools.
    void answered();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private slots:
    // Connected by the signals' names: QScintilla loads at the first editor, so its signals' own
    // addresses and meta object are not at hand for a typed connect.
    void on_char_added(int ch);
    void on_modified(int position, int type);
    void on_cursor_moved();

  private:
    std::size_t cursor_position() const;

    QPointer<QsciScintilla> editor_;
    // What the editor's events name: the last focus-out comes from ~QWidget, when reading
    // editor_ would cast an object that is no longer an editor.
    const QObject* editor_object_;
    std::shared_ptr<db::sql::completion::CompletionEngine> engine_;
    CompletionPopup* popup_ = nullptr;
    kit::TaskSlot task_;
    std::uint64_t text_version_ = 0;
};

CompletionController* attach_completion(
    QsciScintilla* editor, std::shared_ptr<db::sql::completion::CompletionEngine> engine);

}  // namespace velmo::ui::sql_editor
