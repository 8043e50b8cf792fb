#pragma once

// The query editor's horizontal scroll after an edit. The tracked scroll width only grows: once
// the lines that made it wide are gone, the view would stay scrolled, its first characters
// hidden, with nothing left to scroll to.

#include <QObject>

class QsciScintilla;

namespace velmo::ui::content::query_tab {

// Lives as a child of the editor it watches.
class HorizontalScrollSettler : public QObject {
    Q_OBJECT

  public:
    explicit HorizontalScrollSettler(QsciScintilla& editor);

  private slots:
    void on_text_changed();

  private:
    void settle();

    QsciScintilla& editor_;
};

}  // namespace velmo::ui::content::query_tab
