/*
 * Scans a range once from left to right and collects the spans of words to colour as keywords, in
 * order and without overlap. Two lookaheads, to the next code byte and the word there, tell a call
 * from a statement and decide whether an END counts.
 */
#include "ui/sql_editor/compound_words.h"

#include <algorithm>

#include "ui/sql_editor/word_byte.h"

namespace velmo::ui::sql_editor {

namespace {

// END is not listed, as it counts only in some places and is tested apart.
constexpr std::string_view kWords[] = {
    "DECLARE", "IF",     "ELSEIF", "LOOP",     "WHILE", "REPEAT", "UNTIL",    "LEAVE",
    "ITERATE", "RETURN", "CURSOR", "CONTINUE", "EXIT",  "SIGNAL", "RESIGNAL", "FETCH"};

// Words that are functions too: followed by a parenthesis, a call.
constexpr std::string_view kFunctions[] = {"IF", "REPEAT"};

// The blocks an END closes by name.
constexpr std::string_view kClosed[] = {"IF", "LOOP", "WHILE", "REPEAT"};

bool one_of(std::span<const std::string_view> words, std::string_view word) {
    return std::ranges::any_of(words, [&](auto upper) { return same_word(word, upper); });
}

}  // namespace

// Offsets count from the start of raw, not from `from`, and kinds needs an entry for every byte up
// to `to`.
std::vector<std::pair<std::size_t, std::size_t>> compound_words(
    std::string_view raw, std::span<const db::sql_split::ReadAs> kinds, std::size_t from,
    std::size_t to) {
    using db::sql_split::ReadAs;
    const auto code = [&](std::size_t k) { return k < to && kinds[k] == ReadAs::Code; };
    const auto word_at = [&](std::size_t k) {
        std::size_t end = k;
        while (code(end) && word_byte(raw[end])) ++end;
        return raw.substr(k, end - k);
    };
    // Comments are skipped like spaces, so one between REPEAT and its parenthesis still leaves a
    // call.
    const auto next_code = [&](std::size_t k) {
        while (k < to && (kinds[k] != ReadAs::Code ||
                          std::string_view(" \t\r\n\f\v").find(raw[k]) != std::string_view::npos))
            ++k;
        return k;
    };
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (std::size_t i = from; i < to;) {
        if (!code(i) || !word_byte(raw[i]) || (i > 0 && word_byte(raw[i - 1]))) {
            ++i;
            continue;
        }
        const auto word = word_at(i);
        const std::size_t end = i + word.size();
        const bool name = i > 0 && raw[i - 1] == '.';
        const std::size_t next = next_code(end);
        const bool call = next < to && raw[next] == '(';
        if (!name && one_of(kWords, word) && !(call && one_of(kFunctions, word)))
            out.emplace_back(i, end);
        // END closing a block by name, or the body itself (last but for its label).
        const auto after = word_at(next);
        const bool last = next == to || (!after.empty() && next_code(next + after.size()) == to);
        // In "END IF" only END is added here; the IF is found as a word of its own on the next
        // turn.
        if (!name && same_word(word, "END") && (one_of(kClosed, after) || last))
            out.emplace_back(i, end);
        i = end;
    }
    return out;
}

}  // namespace velmo::ui::sql_editor
