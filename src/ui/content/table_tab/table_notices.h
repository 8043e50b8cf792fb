#pragma once

// The lines over a table tab's rows that say what went wrong: the structure that could not be
// read, with Retry, and the page or commit that failed. Each stays until the tab hides it.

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

  signals:
    void retry_requested();

  private:
    QWidget* structure_box_;
    QLabel* structure_error_;
    QLabel* error_;
};

}  // namespace velmo::ui::content::table_tab
