#pragma once

// Rows that jump to a new place slide there over 160 ms, easing out, while a card is dragged and
// for 400 ms after a drop; at any other time a row change shows at once.

#include <chrono>
#include <map>
#include <string>

namespace velmo::ui::welcome::list {

class RowSlides {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kDuration{160};
    static constexpr std::chrono::milliseconds kAfterDrop{400};

    // The vertical offset to draw the row at, given its new top; remembers the top.
    double offset(const std::string& key, int top, bool sliding, Clock::time_point now);
    bool running() const { return !slides_.empty(); }

  private:
    struct Slide {
        double offset = 0;
        Clock::time_point start;
    };
    double current(const std::string& key, Clock::time_point now);

    std::map<std::string, int> tops_;
    std::map<std::string, Slide> slides_;
};

}  // namespace velmo::ui::welcome::list
