#include "ui/kit/wrapped_label.h"

#include <QPixmap>

namespace velmo::ui::kit {

WrappedLabel::WrappedLabel(QWidget* parent) : QLabel(parent) {
    setWordWrap(true);
}

WrappedLabel::Inputs WrappedLabel::inputs() const {
    return {text(),
            font(),
            contentsMargins(),
            frameWidth(),
            margin(),
            indent(),
            minimumWidth(),
            static_cast<int>(alignment()),
            static_cast<int>(textFormat()),
            static_cast<int>(layoutDirection()),
            logicalDpiY(),
            wordWrap(),
            pixmap().cacheKey()};
}

int WrappedLabel::heightForWidth(int width) const {
    Inputs now = inputs();
    if (now != measured_for_) {
        measured_for_ = std::move(now);
        kept_ = 0;
        next_ = 0;
    }
    for (std::size_t i = 0; i < kept_; ++i)
        if (heights_[i].first == width) return heights_[i].second;
    const int height = QLabel::heightForWidth(width);
    heights_[next_] = {width, height};
    next_ = (next_ + 1) % heights_.size();
    if (kept_ < heights_.size()) ++kept_;
    return height;
}

}  // namespace velmo::ui::kit
