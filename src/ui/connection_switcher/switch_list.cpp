/*
 * Keeps a two-level view of the entries: `sections_` holds the items in their given order, and
 * `matches_` holds, per section, the indices of those that pass the search. Row positions count
 * within `matches_`, so `item_at()` goes through it to reach an item. A search rebuilds the
 * indices and resets the selection, which `move_selection()` then shifts and `confirm()` turns
 * into a choice.
 */
#include "ui/connection_switcher/switch_list.h"

#include <cstdint>
#include <utility>

#include "lib/fuzzy/fuzzy_score.h"
#include "lib/white_space.h"

namespace velmo::ui::connection_switcher {

std::string trim_unicode_space(std::string_view text) {
    return std::string(lib::trim_white_space(text));
}

SwitchList::SwitchList(std::vector<SwitchSection> sections) : sections_(std::move(sections)) {
    matches_.reserve(sections_.size());
    for (const auto& section : sections_) {
        std::vector<std::size_t> all(section.items.size());
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
        matches_.push_back(std::move(all));
    }
    // Item index and row number are the same here, since the indices just filled in leave nothing
    // out; that is why the selection can be taken from the items directly.
    selected_ = initial_selection(sections_);
}

std::optional<RowPosition> SwitchList::initial_selection(
    const std::vector<SwitchSection>& sections) {
    for (std::size_t s = 0; s < sections.size(); ++s)
        for (std::size_t r = 0; r < sections[s].items.size(); ++r)
            if (sections[s].items[r].current) return RowPosition{s, r};
    for (std::size_t s = 0; s < sections.size(); ++s)
        if (!sections[s].items.empty()) return RowPosition{s, 0};
    return std::nullopt;
}

void SwitchList::search(std::string_view query) {
    const std::string trimmed = trim_unicode_space(query);
    // The index lists are replaced in place, keeping `matches_` parallel to `sections_`. With
    // labels "db0", "db1" and "db10", the query "1" leaves {1, 2}, so row 0 now means "db1".
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        std::vector<std::size_t> found;
        const auto& items = sections_[s].items;
        for (std::size_t i = 0; i < items.size(); ++i)
            // Only whether it matches counts: the model's order stays, nothing is ranked.
            if (trimmed.empty() || lib::fuzzy_score(trimmed, items[i].label)) found.push_back(i);
        matches_[s] = std::move(found);
    }
    const auto rows = visible_rows();
    selected_ = rows.empty() ? std::nullopt : std::optional(rows.front());
}

std::size_t SwitchList::section_count() const {
    return sections_.empty() ? 1 : sections_.size();
}

std::size_t SwitchList::row_count(std::size_t section) const {
    return section < matches_.size() ? matches_[section].size() : 0;
}

bool SwitchList::empty() const {
    for (const auto& m : matches_)
        if (!m.empty()) return false;
    return true;
}

const SwitchItem* SwitchList::item_at(RowPosition position) const {
    if (position.section >= matches_.size()) return nullptr;
    const auto& rows = matches_[position.section];
    if (position.row >= rows.size()) return nullptr;
    const auto& items = sections_[position.section].items;
    const std::size_t index = rows[position.row];
    return index < items.size() ? &items[index] : nullptr;
}

std::optional<std::string> SwitchList::section_title(std::size_t section) const {
    if (section >= sections_.size() || !sections_[section].title || row_count(section) == 0)
        return std::nullopt;
    return sections_[section].title;
}

void SwitchList::set_selected(std::optional<RowPosition> position) {
    // The position is stored unchecked; `confirm()` relies on `item_at()` to reject one that is
    // out of range.
    selected_ = position;
}

std::vector<RowPosition> SwitchList::visible_rows() const {
    std::vector<RowPosition> rows;
    for (std::size_t s = 0; s < matches_.size(); ++s)
        for (std::size_t r = 0; r < matches_[s].size(); ++r) rows.push_back({s, r});
    return rows;
}

void SwitchList::move_selection(int delta) {
    const auto rows = visible_rows();
    if (rows.empty()) {
        selected_.reset();
        return;
    }
    std::size_t at = 0;
    bool found = false;
    if (selected_) {
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i] == *selected_) {
                at = i;
                found = true;
                break;
            }
    }
    // A missing or stale selection enters the list from the end the move comes from: Up lands on
    // the last row, Down on the first.
    if (!found) {
        selected_ = delta < 0 ? rows.back() : rows.front();
        return;
    }
    // Signed 64-bit arithmetic lets the step go below zero before clamping. With 3 rows, +1 from
    // index 2 gives 3 and is held at 2; -1 from index 0 is held at 0.
    const auto last = static_cast<std::int64_t>(rows.size()) - 1;
    auto next = static_cast<std::int64_t>(at) + delta;
    next = next < 0 ? 0 : next > last ? last : next;
    selected_ = rows[static_cast<std::size_t>(next)];
}

std::optional<SwitchChoice> SwitchList::confirm() const {
    if (!selected_) return std::nullopt;
    const SwitchItem* item = item_at(*selected_);
    if (!item) return std::nullopt;
    return SwitchChoice{selected_->section, item->value, item->current};
}

}  // namespace velmo::ui::connection_switcher
