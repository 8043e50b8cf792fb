#pragma once

// The tab strip's decisions without a window: which tab a preview open replaces, which tabs
// "Close Others" and "Close to the Right" name, which tab is active after one closes, and the
// number of the next query tab's title.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ui/content/content_tab.h"

namespace velmo::ui::content {

std::optional<std::size_t> index_of(std::span<const ContentTab> tabs, std::uint64_t id);
// A preview tab: the next preview open takes its place.
bool previewing(const ContentTab& tab);
std::optional<std::size_t> preview_index(std::span<const ContentTab> tabs);
std::vector<std::uint64_t> ids_other_than(std::span<const ContentTab> tabs, std::uint64_t id);
std::vector<std::uint64_t> ids_right_of(std::span<const ContentTab> tabs, std::uint64_t id);

struct AfterClose {
    std::optional<std::size_t> active;
    // The closed tab was the active one: `active` is shown and visited anew.
    bool activate = false;
    bool operator==(const AfterClose&) const = default;
};
// The active tab once the tab at `removed` left; `size` counts the tabs that stay. The tab that
// moves into a closed active tab's place takes over, or the new last.
AfterClose active_after_close(std::optional<std::size_t> active, std::size_t removed,
                              std::size_t size);

// One past the highest number the titles show, in either language ("Query 3", "查询 3").
std::uint64_t next_query_number(std::span<const std::string> titles);

}  // namespace velmo::ui::content
