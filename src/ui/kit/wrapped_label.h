#pragma once

// A word-wrapped label that lays its text out once per width. Layouts ask a wrapped label for
// its height at the same few widths many times in one pass (the height for a width, the least
// height for it, at each level of nesting), and QLabel lays the whole text out for every answer.
// The answers are kept while everything they depend on is unchanged.

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QString>
#include <array>
#include <utility>

namespace velmo::ui::kit {

class WrappedLabel : public QLabel {
  public:
    explicit WrappedLabel(QWidget* parent = nullptr);
    int heightForWidth(int width) const override;

  private:
    // What QLabel's measure reads besides the width.
    struct Inputs {
        QString text;
        QFont font;
        QMargins contents_margins;
        int frame_width = 0;
        int margin = 0;
        int indent = 0;
        int minimum_width = 0;
        int alignment = 0;
        int text_format = 0;
        int direction = 0;
        int dpi = 0;
        bool word_wrap = false;
        qint64 pixmap = 0;
        bool operator==(const Inputs&) const = default;
    };
    Inputs inputs() const;

    mutable Inputs measured_for_;
    // (width, height) answers, the oldest replaced first.
    mutable std::array<std::pair<int, int>, 6> heights_{};
    mutable std::size_t kept_ = 0;
    mutable std::size_t next_ = 0;
};

// A wrapped label that asks for one line: QLabel asks for a quarter of 80 characters when it
// wraps, so a short heading beside a stretch would wrap in a wide row. It wraps between its words
// only where the row is shorter than its line.
class LineOrWrapLabel : public WrappedLabel {
  public:
    using WrappedLabel::WrappedLabel;
    QSize sizeHint() const override;
};

}  // namespace velmo::ui::kit
