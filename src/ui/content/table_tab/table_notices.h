#pragma once

// The lines over a table tab's rows that say what went wrong: the structure that could not be
// read, with Retry, the page or commit that failed, and an empty page past the last one, with
// the way back to the first. Each stays until the tab hides it.

#include <QWidget>

class QLabel;

namespace velmo::ui::content::table_tab {

class TableNotices : public QWidget {
    Q_OBJECT

  public:
    explicit TableNotices(QWidget* parent = nullptr);

    void show_structure_failure(const QString& text);
    void hide_structure_failure();
    void show_error(const QString& text);
    void hide_error();
    // An empty page at an offset above 0: the rows ended before it.
    void show_past_last_page(bool shown);

  signals:
    void retry_requested();
    void back_to_first_requested();

  private:
    QWidget* structure_box_;
    QLabel* structure_error_;
    QLabel* error_;
    QWidget* past_last_;
};

}  // namespace velmo::ui::content::table_tab
