#include "ui/kit/clip_row.h"

#include <QEvent>
#include <algorithm>

namespace velmo::ui::kit {

ClipRow::ClipRow(QWidget* parent) : QWidget(parent), content_(new QWidget(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    content_->installEventFilter(this);
}

QSize ClipRow::sizeHint() const {
    return content_->sizeHint();
}

QSize ClipRow::minimumSizeHint() const {
    return {1, content_->minimumSizeHint().height()};
}

bool ClipRow::event(QEvent* event) {
    // The content shown again after changing while hidden tells its size here, to its parent
    // without a layout, and never to its own layout.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return QWidget::event(event);
}

void ClipRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

bool ClipRow::eventFilter(QObject* watched, QEvent* event) {
    // A label or button inside changed size: the content's least width moved.
    if (watched == content_ && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void ClipRow::place() {
    const int width = std::max(this->width(), content_->minimumSizeHint().width());
    content_->setGeometry(0, 0, width, height());
}

}  // namespace velmo::ui::kit
