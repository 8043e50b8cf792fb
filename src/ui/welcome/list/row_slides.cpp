/*
 * Remembers each row's last top by key and turns a jump into an offset that shrinks to zero.
 */
#include "ui/welcome/list/row_slides.h"

namespace velmo::ui::welcome::list {

double RowSlides::current(const std::string& key, Clock::time_point now) {
    auto it = slides_.find(key);
    if (it == slides_.end()) return 0;
    const double t = std::chrono::duration<double>(now - it->second.start) /
                     std::chrono::duration<double>(kDuration);
    if (t >= 1) {
        slides_.erase(it);
        return 0;
    }
    const double rest = 1 - t;
    // Cubic ease-out: an offset of 60 is down to 7.5 at half time.
    return it->second.offset * rest * rest * rest;
}

double RowSlides::offset(const std::string& key, int top, bool sliding, Clock::time_point now) {
    auto [it, fresh] = tops_.try_emplace(key, top);
    const int previous = it->second;
    it->second = top;
    if (!fresh && previous != top && sliding) {
        // What is left of a running slide is added, so the row continues from where it is drawn.
        const double remaining = current(key, now);
        slides_[key] = Slide{previous - top + remaining, now};
    }
    return current(key, now);
}

}  // namespace velmo::ui::welcome::list
