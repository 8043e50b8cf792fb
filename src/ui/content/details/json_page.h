#pragma once

// The JSON page of the details panel: the row as JSON, cut past its shown length with a hint
// saying so, and Copy.

#include <QWidget>
#include <string>

class QLabel;

namespace velmo::ui::content::details {

class JsonPage : public QWidget {
    Q_OBJECT

  public:
    explicit JsonPage(QWidget* parent);

    void show_text(const std::string& json);

  signals:
    void copy_requested();

  private:
    QLabel* hint_ = nullptr;
    QLabel* text_ = nullptr;
};

}  // namespace velmo::ui::content::details
