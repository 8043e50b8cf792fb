/*
 * Keeps two row lists: the plain rows, which the selection indexes, and the shown rows, which
 * differ while a card is dragged. A drag runs from select_for_drag through any number of drag_over
 * calls to finish_drag or abandon_drag. Rows may be replaced in the middle of it, since set_rows
 * applies the current target again.
 */
#include "ui/welcome/list/list_state.h"

#include <utility>

namespace velmo::ui::welcome::list {

using connection_list::connection_id;

bool accepts_drag(const ConnectionListFilter& filter) {
    return filter.view == connection_list::ListView::All && !filter.kind &&
           connection_list::search_key(filter.search_text).empty();
}

void ListState::set_rows(std::vector<ConnectionListRow> rows) {
    // Read before the rows are replaced, because the selection is an index into the old ones.
    const auto selected = selected_id();
    rows_ = std::move(rows);
    shown_ =
        dragged_ ? connection_list::rows_with_moved_connection(rows_, *dragged_, target_) : rows_;
    // A selected connection that moved stays selected at its new row.
    if (selected) {
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (const auto* id = connection_id(rows_[i]); id && *id == *selected) {
                selection_ = i;
                return;
            }
        }
    }
    // Reached when no connection was selected or its id is gone; an index still in range then
    // stays and denotes whatever row is there now.
    if (selection_ && *selection_ >= rows_.size()) selection_.reset();
}

void ListState::select(std::optional<std::size_t> index) {
    selection_ = index && *index < rows_.size() ? index : std::nullopt;
}

std::optional<std::string> ListState::selected_id() const {
    if (!selection_) return std::nullopt;
    if (const auto* id = connection_id(rows_[*selection_])) return *id;
    return std::nullopt;
}

bool ListState::select_next() {
    const std::size_t start = selection_ ? *selection_ + 1 : 0;
    for (std::size_t i = start; i < rows_.size(); ++i) {
        if (connection_id(rows_[i])) {
            selection_ = i;
            return true;
        }
    }
    return false;
}

bool ListState::select_previous() {
    std::size_t i = selection_ ? *selection_ : rows_.size();
    // The test comes before the decrement takes effect, so the unsigned index cannot wrap into the
    // loop body: from selection 2 it tries rows 1 and 0, then stops.
    while (i-- > 0) {
        if (connection_id(rows_[i])) {
            selection_ = i;
            return true;
        }
    }
    return false;
}

std::optional<int> ListState::hint_number(std::size_t shown_index) const {
    if (shown_index >= shown_.size() || !connection_id(shown_[shown_index])) return std::nullopt;
    int count = 0;
    for (std::size_t i = 0; i < shown_index; ++i) {
        if (connection_id(shown_[i])) ++count;
    }
    // The ninth card has eight before it and gets 9; the tenth has nine before it and gets no
    // number.
    if (count >= 9) return std::nullopt;
    return count + 1;
}

std::optional<std::string> ListState::nth_connection(int n) const {
    int count = 0;
    for (const auto& row : shown_) {
        // Group headers fail the first test, so they never advance the count.
        if (const auto* id = connection_id(row); id && ++count == n) return *id;
    }
    return std::nullopt;
}

bool ListState::select_for_drag(const std::string& id) {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (const auto* row_id = connection_id(rows_[i]); row_id && *row_id == id) {
            dragged_ = id;
            source_ = target_ = i;
            return true;
        }
    }
    return false;
}

bool ListState::drag_over(std::size_t index) {
    if (!dragged_ || index == target_) return false;
    target_ = index;
    // Built from the plain rows each time, so successive targets do not pile up moves.
    shown_ = connection_list::rows_with_moved_connection(rows_, *dragged_, index);
    return true;
}

std::optional<CommittedMove> ListState::finish_drag() {
    auto dragged = std::exchange(dragged_, std::nullopt);
    if (!dragged) return std::nullopt;
    if (target_ != source_) {
        // The target is read from the shown rows, which keep the moved order after a commit until
        // set_rows replaces them.
        if (auto target = connection_list::drop_target_at(shown_, *dragged))
            return CommittedMove{*dragged, std::move(*target)};
    }
    shown_ = rows_;
    return std::nullopt;
}

void ListState::abandon_drag() {
    dragged_.reset();
    shown_ = rows_;
}

}  // namespace velmo::ui::welcome::list
