/*
 * Skips QLabel's painting whenever the visible region's bounds differ from the widget's rect.
 */
#include "ui/kit/whole_label.h"

namespace velmo::ui::kit {

void WholeLabel::paintEvent(QPaintEvent* event) {
    if (visibleRegion().boundingRect() != rect()) return;
    QLabel::paintEvent(event);
}

}  // namespace velmo::ui::kit
