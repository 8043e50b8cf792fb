#pragma once

// What a value viewer shows: a JSON object or array re-indented for reading (keys in order,
// numbers and strings spelled as written) and a classic hex dump with an ASCII column.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::ui::content::grid::value_view {

inline constexpr std::size_t kHexDumpLimit = 65536;

// Nothing when the text is no JSON object or array (or nests deeper than 127 levels).
std::optional<std::string> parse_value(std::string_view text);
// Lines of 16 bytes: offset, hex, "|ascii|"; a note when bytes past `max_bytes` were left out.
std::string hex_dump(std::string_view bytes, std::size_t max_bytes);

}  // namespace velmo::ui::content::grid::value_view
