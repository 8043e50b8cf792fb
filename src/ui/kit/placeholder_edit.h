#pragma once

// A line edit that asks for the width showing its whole placeholder; a layout short of that
// width shrinks it, and the line edit then ends the placeholder with "…".

#include <QLineEdit>

namespace velmo::ui::kit {

class PlaceholderEdit : public QLineEdit {
  public:
    using QLineEdit::QLineEdit;
    QSize sizeHint() const override;

  protected:
    void changeEvent(QEvent* event) override;
};

}  // namespace velmo::ui::kit
