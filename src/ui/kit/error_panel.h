#pragma once

// The panel a view shows in place of what a failed load or run should have shown: "Execution
// Failed" with its icon and a Copy button ("error-copy") over the error's text in a tinted box.
// One look for every view, so a failure reads the same wherever it happens.

#include <QString>
#include <QWidget>

class QLabel;

namespace velmo::ui::kit {

class Button;

class ErrorPanel : public QWidget {
  public:
    // `text_id` names the label that holds the error's text, for the views that look it up.
    explicit ErrorPanel(const QString& text_id = QStringLiteral("error-text"),
                        QWidget* parent = nullptr);

    void set_text(const QString& text);
    QString text() const;
    QLabel* text_label() const { return text_; }
    Button* copy_button() const { return copy_; }

  private:
    void restyle();

    QLabel* title_ = nullptr;
    QLabel* text_ = nullptr;
    Button* copy_ = nullptr;
};

}  // namespace velmo::ui::kit
