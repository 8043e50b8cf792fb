/*
 * Answers from its arguments alone, keeping no state and closing nothing itself. An index holds
 * only for the strip as it was passed in and goes stale once a tab before it leaves, while the id
 * lists stay usable as tabs close one by one.
 */
#include "ui/content/tab_list.h"

#include <algorithm>

#include "ui/content/query_tab/tab_number.h"
#include "ui/content/tab_kinds.h"

namespace velmo::ui::content {

std::optional<std::size_t> index_of(std::span<const ContentTab> tabs, std::uint64_t id) {
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i].tab_id == id) return i;
    return std::nullopt;
}

bool previewing(const ContentTab& tab) {
    return tab_kind(tab.kind).previews && !tab.pinned;
}

std::optional<std::size_t> preview_index(std::span<const ContentTab> tabs) {
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (previewing(tabs[i])) return i;
    return std::nullopt;
}

std::vector<std::uint64_t> ids_other_than(std::span<const ContentTab> tabs, std::uint64_t id) {
    std::vector<std::uint64_t> out;
    for (const auto& tab : tabs)
        if (tab.tab_id != id) out.push_back(tab.tab_id);
    return out;
}

std::vector<std::uint64_t> ids_right_of(std::span<const ContentTab> tabs, std::uint64_t id) {
    std::vector<std::uint64_t> out;
    bool after = false;
    for (const auto& tab : tabs) {
        // Tested before the flag is set, so the named tab stays out; an id not in the strip gives
        // an empty list.
        if (after) out.push_back(tab.tab_id);
        if (tab.tab_id == id) after = true;
    }
    return out;
}

AfterClose active_after_close(std::optional<std::size_t> active, std::size_t removed,
                              std::size_t size) {
    if (size == 0 || !active) return {};
    // `size` no longer counts the closed tab: closing the active last of three gives min(2, 1) =
    // 1.
    if (*active == removed) return {std::min(removed, size - 1), true};
    return {*active > removed ? *active - 1 : *active, false};
}

std::uint64_t next_query_number(std::span<const std::string> titles) {
    std::uint64_t highest = 0;
    for (const auto& title : titles)
        if (const auto number = query_tab::parse_query_number(title))
            highest = std::max(highest, *number);
    // Gaps are not filled: 1 and 4 give 5, and no numbered title gives 1.
    return highest + 1;
}

}  // namespace velmo::ui::content
