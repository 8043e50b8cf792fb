/*
 * Reports the given width as both hint and maximum, or QLineEdit's own hint while the width is 0.
 */
#include "ui/kit/toolbar_search.h"

namespace velmo::ui::kit {

void ToolbarSearch::set_width(int width) {
    if (width == width_) return;
    width_ = width;
    setMaximumWidth(width);
    updateGeometry();
}

QSize ToolbarSearch::sizeHint() const {
    return {width_ > 0 ? width_ : QLineEdit::sizeHint().width(), QLineEdit::sizeHint().height()};
}

}  // namespace velmo::ui::kit
