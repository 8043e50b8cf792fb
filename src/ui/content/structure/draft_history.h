#pragma once

// The structure draft with its undo steps, without a window: every change commits through one
// step, the oldest steps give way past the limit.

#include <cstddef>
#include <deque>

#include "db/structure/draft.h"

namespace velmo::ui::content::structure {

class DraftHistory {
  public:
    static constexpr std::size_t kLimit = 100;

    const db::structure::StructureDraft& draft() const { return draft_; }
    std::size_t size() const { return steps_.size(); }
    bool can_undo() const { return !steps_.empty(); }

    // `next` becomes the draft, the one it replaces an undo step; false when nothing changed.
    bool commit(db::structure::StructureDraft next);
    // Back to the draft before the last commit; false when there is none.
    bool undo();
    // An empty draft with no steps (another table, or a reload).
    void clear();

  private:
    db::structure::StructureDraft draft_;
    std::deque<db::structure::StructureDraft> steps_;
};

}  // namespace velmo::ui::content::structure
