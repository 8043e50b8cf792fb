#pragma once

// A toolbar's search field: as wide as it is given where the row has room, narrower (its
// placeholder ending in "…") where the parts beside it would otherwise be drawn over it.

#include <QLineEdit>

namespace velmo::ui::kit {

class ToolbarSearch : public QLineEdit {
  public:
    using QLineEdit::QLineEdit;
    // The width it asks for and never passes; set again when the text size changes.
    void set_width(int width);
    QSize sizeHint() const override;

  private:
    int width_ = 0;
};

}  // namespace velmo::ui::kit
