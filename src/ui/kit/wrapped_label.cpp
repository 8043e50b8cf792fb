/*
 * Answers height queries from a small cache that holds as long as the label's inputs stay equal;
 * the one-line hint gets its height through the same cache.
 */
#include "ui/kit/wrapped_label.h"

#include <QPixmap>
#include <algorithm>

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
    // A changed input drops every answer by resetting the counters; old pairs stay in the array
    // but are not read past kept_.
    if (now != measured_for_) {
        measured_for_ = std::move(now);
        kept_ = 0;
        next_ = 0;
    }
    for (std::size_t i = 0; i < kept_; ++i)
        if (heights_[i].first == width) return heights_[i].second;
    const int height = QLabel::heightForWidth(width);
    heights_[next_] = {width, height};
    // The slots form a ring: a seventh width overwrites slot 0 while kept_ stays at 6.
    next_ = (next_ + 1) % heights_.size();
    if (kept_ < heights_.size()) ++kept_;
    return height;
}

QSize LineOrWrapLabel::sizeHint() const {
    const QSize wrapped = WrappedLabel::sizeHint();
    const QMargins margins = contentsMargins();
    // Measured without the word-wrap flag, so only the text's own line breaks count; a negative
    // indent adds nothing.
    const int line =
        fontMetrics()
            .boundingRect(QRect(0, 0, 2000, 2000), static_cast<int>(alignment()), text())
            .width() +
        margins.left() + margins.right() + 2 * margin() + std::max(indent(), 0);
    const int width = std::max(wrapped.width(), line);
    return {width, heightForWidth(width)};
}

}  // namespace velmo::ui::kit
