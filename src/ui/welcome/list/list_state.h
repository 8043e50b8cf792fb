#pragma once

// What the welcome list shows and where its selection and a dragged card stand, without any
// widget: the rows for the filter, the shown rows (the rows with a dragged connection at its
// target), keyboard selection that skips group headers, and the three steps of a drag.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ui/welcome/connection_list/rows.h"

namespace velmo::ui::welcome::list {

using connection_list::ConnectionListFilter;
using connection_list::ConnectionListRow;
using connection_list::DropTarget;

// Dragging is possible only in the All view, with no search text and no kind filter.
bool accepts_drag(const ConnectionListFilter& filter);

struct CommittedMove {
    std::string id;
    DropTarget target;
};

class ListState {
  public:
    // The rows rebuilt: a drag keeps its connection at the target; a selection past the end goes.
    void set_rows(std::vector<ConnectionListRow> rows);
    const std::vector<ConnectionListRow>& rows() const { return rows_; }
    const std::vector<ConnectionListRow>& shown_rows() const { return shown_; }

    std::optional<std::size_t> selection() const { return selection_; }
    void select(std::optional<std::size_t> index);
    // The selected connection's id, when a connection row is selected.
    std::optional<std::string> selected_id() const;
    // Next / previous connection row; true when the selection changed.
    bool select_next();
    bool select_previous();

    // 1-based position among the connection rows of the shown rows, for the first nine.
    std::optional<int> hint_number(std::size_t shown_index) const;
    // The id of the n-th (1-based) connection row as shown.
    std::optional<std::string> nth_connection(int n) const;

    bool dragging() const { return dragged_.has_value(); }
    const std::optional<std::string>& dragged_id() const { return dragged_; }
    std::size_t drag_target() const { return target_; }
    // Starts a drag of a connection that is in the rows; false when it is not.
    bool select_for_drag(const std::string& id);
    // True when the shown rows changed.
    bool drag_over(std::size_t index);
    // Ends the drag: the move to commit, or none (the shown rows are the rows again).
    std::optional<CommittedMove> finish_drag();
    // A drag released outside every drop target: forgotten, nothing moves.
    void abandon_drag();

  private:
    std::vector<ConnectionListRow> rows_;
    std::vector<ConnectionListRow> shown_;
    std::optional<std::size_t> selection_;
    std::optional<std::string> dragged_;
    std::size_t source_ = 0;
    std::size_t target_ = 0;
};

}  // namespace velmo::ui::welcome::list
