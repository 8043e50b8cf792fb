#pragma once

// The Raw Grants page of the users tab: the server's own grant statements, one a line, read-only,
// with Copy.

#include <QWidget>
#include <string>
#include <vector>

class QPlainTextEdit;

namespace velmo::ui::kit {
class Button;
}

namespace velmo::ui::content::users_tab {

class RawGrantsPage : public QWidget {
    Q_OBJECT

  public:
    explicit RawGrantsPage(QWidget* parent = nullptr);

    void show_grants(const std::vector<std::string>& lines);
    QPlainTextEdit* text() const { return raw_; }

  signals:
    void copy_requested();

  private:
    QPlainTextEdit* raw_ = nullptr;
    kit::Button* copy_ = nullptr;
};

}  // namespace velmo::ui::content::users_tab
