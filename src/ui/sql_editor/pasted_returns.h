#pragma once

// The code editor turns every return of a pasted or dropped text into its own line feed, which
// changes a value inside a quoted literal. These put such a text in as it came: a paste by key,
// by the context menu, by the Edit menu or by the middle button, and a drop from outside the
// editor.

#include <QObject>

class QsciScintilla;
class QContextMenuEvent;
class QDropEvent;
class QMouseEvent;

namespace velmo::ui::sql_editor {

void keep_pasted_returns(QsciScintilla& editor);

// The editor's helper that keep_pasted_returns installs: its event filter, and the paste slot the
// Edit menu calls in place of the editor's own.
class PastedReturns : public QObject {
    Q_OBJECT

  public:
    explicit PastedReturns(QsciScintilla& editor);

    Q_INVOKABLE void paste();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void show_menu(const QContextMenuEvent& event);
    bool drop(QDropEvent& event);
    bool middle_paste(const QMouseEvent& event);

    QsciScintilla& editor_;
};

}  // namespace velmo::ui::sql_editor
