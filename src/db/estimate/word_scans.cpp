/*
 * Three forward scans over words that were already split from a statement. The caller owns the
 * position: the cursor or range.begin is moved past each tested word, so a second call with the
 * same variable goes on behind the last hit.
 */
#include "db/estimate/word_scans.h"

#include "db/sql_split/keyword_match.h"
#include "lib/ascii_case.h"

namespace velmo::db::estimate {

namespace {

using sql_split::is_any_keyword;

}  // namespace

bool find_blocking_word(std::span<const sql_split::DepthWord> words, std::size_t& cursor) {
    while (cursor < words.size()) {
        const std::string_view word = words[cursor++].text;
        if (is_any_keyword(word, {"OR", "TOP", "LEFT", "JOIN", "CROSS", "INNER", "QUICK", "RIGHT",
                                  "IGNORE", "LOW_PRIORITY", "STRAIGHT_JOIN"})) {
            return true;
        }
    }
    return false;
}

bool find_clause_end_word(std::span<const std::string_view> words, std::size_t& cursor) {
    while (cursor < words.size()) {
        const std::string_view word = words[cursor++];
        if (is_any_keyword(word, {"FETCH", "LIMIT", "ORDER", "USING", "OFFSET", "OPTION", "OUTPUT",
                                  "SETTINGS", "RETURNING"})) {
            return true;
        }
    }
    return false;
}

std::pair<bool, std::size_t> find_word(std::span<const std::string_view> words, WordRange& range,
                                       std::string_view needle) {
    // Clamps the end, so {2, 9} over 5 words tests indexes 2 to 4.
    const std::size_t end = range.end < words.size() ? range.end : words.size();
    while (range.begin < end) {
        const std::size_t i = range.begin++;
        if (lib::ascii_iequal(words[i], needle)) return {true, i};
    }
    // A miss reports range.end as given, unclamped: 9 in that example, so test the flag before
    // using the index.
    return {false, range.end};
}

}  // namespace velmo::db::estimate
