#pragma once

// The visit history behind back and forward: tab ids in visiting order with a current position.
// A removed tab leaves the history, and neighbours that became equal are joined.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace velmo::ui::content {

class TabHistory {
  public:
    // Records a visit: cuts the forward part, unless the id is already the current entry.
    void push(std::uint64_t id);
    // The id now current after stepping, or none when the step is not possible.
    std::optional<std::uint64_t> back();
    std::optional<std::uint64_t> forward();
    // Takes the id out, joins equal neighbours and keeps the position on a valid entry.
    void forget(std::uint64_t id);

    bool can_go_back() const { return !ids_.empty() && position_ > 0; }
    bool can_go_forward() const { return position_ + 1 < ids_.size(); }
    const std::vector<std::uint64_t>& ids() const { return ids_; }
    std::size_t position() const { return position_; }

  private:
    std::vector<std::uint64_t> ids_;
    std::size_t position_ = 0;
};

}  // namespace velmo::ui::content
