#pragma once

// The number of a query tab, read back out of its title ("Query 3", "查询 3") so a new tab takes
// the next free one whatever language the older titles were made in.

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmo::ui::content::query_tab {

// The number when the title is the Simplified Chinese or the English query-tab title around an
// unsigned decimal (an optional leading "+"); nothing for any other title.
std::optional<std::uint64_t> parse_query_number(std::string_view title);

}  // namespace velmo::ui::content::query_tab
