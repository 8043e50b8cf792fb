#pragma once

// A label that draws its text only while all of it is in view. Cut by a parent at the end of a
// row, a figure such as "7 ms" would read as another one ("7 r").

#include <QLabel>

namespace velmo::ui::kit {

class WholeLabel : public QLabel {
  public:
    using QLabel::QLabel;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace velmo::ui::kit
