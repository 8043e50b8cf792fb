#pragma once

// The bookkeeping of a connection host without its window: the hosted connections in the order
// they were added and which one is shown. Closing the shown connection shows the one that moves
// into its place (the new last one when it was last); closing one to its left keeps it shown.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmo::ui::connection_host {

struct HostedEntry {
    std::string connection_id;
    std::uint64_t view_key = 0;
};

struct RemoveOutcome {
    std::size_t position = 0;     // where the removed connection was
    bool active_changed = false;  // the shown connection was the removed one
};

class HostModel {
  public:
    const std::vector<HostedEntry>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // Position of the shown connection; 0 when empty.
    std::size_t active() const { return active_; }
    bool active_valid() const { return active_ < entries_.size(); }

    // Appends and makes it the shown one; returns its position.
    std::size_t add(HostedEntry entry);
    // The same at `position` (the end when past it).
    std::size_t add(HostedEntry entry, std::size_t position);
    // First position holding exactly this id.
    std::optional<std::size_t> find(const std::string& connection_id) const;
    // False when the position does not exist or is already shown.
    bool activate(std::size_t position);
    std::optional<RemoveOutcome> remove(const std::string& connection_id);

  private:
    std::vector<HostedEntry> entries_;
    std::size_t active_ = 0;
};

// The position an "activate connection N" action (N from 1 to 9) addresses among `count`
// connections: N - 1 for 1 to 8, the last one for 9; none when it does not exist.
std::optional<std::size_t> activation_position(int number, std::size_t count);

}  // namespace velmo::ui::connection_host
