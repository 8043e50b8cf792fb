#pragma once

// Whether a typed search text matches a name and how well, for the quick-open searches. Every
// query character must occur in the name in the same order, ignoring case; the score rewards a
// start, a match after "-", "." or "_" or at a lower-to-upper change, and runs of adjacent matches,
// and starts from minus the name's length so shorter names rank higher.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velmo::lib {

struct FuzzyMatch {
    // One per character of the lower-cased query: its index among the characters of the
    // lower-cased candidate, strictly increasing.
    std::vector<std::size_t> positions;
    std::int32_t score = 0;

    bool operator==(const FuzzyMatch&) const = default;
};

// Texts are UTF-8 (invalid bytes count as U+FFFD). Thread-safe and without state.
std::optional<FuzzyMatch> fuzzy_score(std::string_view query, std::string_view candidate);

}  // namespace velmo::lib
