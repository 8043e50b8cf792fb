#pragma once

// An editor's tracked scroll width only grows. After a deletion or a new text size this watch has
// it measured again from the lines drawn, so the view scrolls back where the widest line has
// become narrower instead of hiding the text at its left.

#include <QObject>

class QsciScintilla;

namespace velmo::ui::sql_view {

class ScrollWidthWatch : public QObject {
    Q_OBJECT

  public:
    // Lives as long as the editor.
    explicit ScrollWidthWatch(QsciScintilla* editor);

  private slots:
    void modified(int position, int change);

  private:
    void measure_soon();
    void measure_again();

    QsciScintilla* editor_;
    bool measure_pending_ = false;
};

}  // namespace velmo::ui::sql_view
