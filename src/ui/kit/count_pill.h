#pragma once

// A small fully rounded pill that shows a number of items.

#include <QString>
#include <cstdint>

#include "ui/kit/themed_label.h"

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

}  // namespace velmo::ui::kit
