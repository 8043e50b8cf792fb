/*
 * Moves whole drafts between the current one and a deque: a commit pushes the old draft at the
 * back, and undo takes it from there.
 */
#include "ui/content/structure/draft_history.h"

#include <utility>

namespace velmo::ui::content::structure {

bool DraftHistory::commit(db::structure::StructureDraft next) {
    if (next == draft_) return false;
    steps_.push_back(std::move(draft_));
    // The 101st step pushes out the oldest.
    if (steps_.size() > kLimit) steps_.pop_front();
    draft_ = std::move(next);
    return true;
}

bool DraftHistory::undo() {
    if (steps_.empty()) return false;
    draft_ = std::move(steps_.back());
    steps_.pop_back();
    return true;
}

void DraftHistory::clear() {
    draft_ = {};
    steps_.clear();
}

}  // namespace velmo::ui::content::structure
