/*
 * Keeps the visits in one vector with an index into it: back and forward only move the index,
 * while push and forget may rewrite the vector and set the index again.
 */
#include "ui/content/tab_history.h"

namespace velmo::ui::content {

void TabHistory::push(std::uint64_t id) {
    if (position_ < ids_.size() && ids_[position_] == id) return;
    if (position_ < ids_.size()) ids_.resize(position_ + 1);
    ids_.push_back(id);
    position_ = ids_.size() - 1;
}

std::optional<std::uint64_t> TabHistory::back() {
    if (!can_go_back()) return std::nullopt;
    --position_;
    return ids_[position_];
}

std::optional<std::uint64_t> TabHistory::forward() {
    if (!can_go_forward()) return std::nullopt;
    ++position_;
    return ids_[position_];
}

void TabHistory::forget(std::uint64_t id) {
    std::vector<std::uint64_t> kept;
    std::size_t position = 0;
    for (std::size_t i = 0; i < ids_.size(); ++i) {
        if (ids_[i] == id) continue;
        if (!kept.empty() && kept.back() == ids_[i]) {
            // The position follows kept and joined entries up to the old one: forgetting 7 in 4,
            // 7, 4 at position 2 leaves a single 4 at position 0.
            if (i <= position_) position = kept.size() - 1;
            continue;
        }
        kept.push_back(ids_[i]);
        if (i <= position_) position = kept.size() - 1;
    }
    ids_ = std::move(kept);
    position_ = ids_.empty() ? 0 : std::min(position, ids_.size() - 1);
}

}  // namespace velmo::ui::content
