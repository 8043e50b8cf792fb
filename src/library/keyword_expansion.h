#pragma once

// The query editor's keyword expansion: after Enter, a line above the cursor that holds only a
// saved query's keyword is replaced, with its line break and the new line's indentation, by the
// query's SQL.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/records.h"

namespace velmo::library {

struct KeywordExpansion {
    std::size_t from = 0;  // byte offsets of the text to replace
    std::size_t to = 0;
    std::string sql;
};

// None unless the cursor stands after only blanks and tabs on a line whose previous line is one
// keyword of a favourite serving the connection.
std::optional<KeywordExpansion> keyword_expansion(std::string_view text, std::size_t cursor,
                                                  const std::vector<SavedQuery>& favorites,
                                                  const std::optional<std::string>& connection_id);

}  // namespace velmo::library
