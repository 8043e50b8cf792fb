#pragma once

// A small fully rounded pill that shows a number of items.

#include <QString>
#include <cstdint>

#include "ui/kit/themed_label.h"

class QFont;
class QPainter;
class QRect;

namespace velmo::ui::kit {

BoxLook count_pill_look();

class CountPill : public ThemedLabel {
    Q_OBJECT

  public:
    explicit CountPill(std::uint64_t count, QWidget* parent = nullptr);
    void set_count(std::uint64_t count);
    std::uint64_t count() const { return count_; }

  private:
    std::uint64_t count_;
};

CountPill* count_pill(std::uint64_t count, QWidget* parent = nullptr);

// The pill drawn into a row of a list: its width for `count` with the row's font, and the pill
// itself ending at `right`, vertically centred on `cell`; returns its left edge.
int count_pill_width(std::uint64_t count, const QFont& font);
int paint_count_pill(QPainter& painter, const QRect& cell, int right, std::uint64_t count);

}  // namespace velmo::ui::kit
