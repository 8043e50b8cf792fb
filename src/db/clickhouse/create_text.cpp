/*
 * Cuts clauses and key items out of SQL text without a full parser. top_level_mask marks the bytes
 * that lie outside quotes and brackets, and both create_clause and top_level_items accept a
 * keyword or a comma only at a marked byte. key_part_from_text sorts a single item into a plain
 * column or an expression.
 */
#include "db/clickhouse/create_text.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>

#include "lib/ascii_case.h"
#include "lib/utf8.h"

namespace velmo::db::clickhouse {

namespace {

bool word_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string_view trim(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

struct Keyword {
    std::string word;
    std::size_t start;
    std::size_t end;
};

}  // namespace

// The quote and bracket characters themselves are false too. In "a, f(b, c)" the first comma is
// marked and the second is not.
std::vector<bool> top_level_mask(std::string_view text) {
    std::vector<bool> mask(text.size(), false);
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'' || c == '"' || c == '`') {
            // A backslash skips the byte after it, so \' does not close the quote; an unclosed
            // quote leaves the rest unmarked.
            for (++i; i < text.size() && text[i] != c; ++i)
                if (text[i] == '\\') ++i;
            continue;
        }
        if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            // Held at zero so that a stray closing bracket cannot hide everything after it.
            depth = std::max(depth - 1, 0);
        } else {
            mask[i] = depth == 0;
        }
    }
    return mask;
}

std::optional<std::string> create_clause(std::string_view text, std::string_view keyword) {
    static constexpr std::array<std::string_view, 8> kClauses = {
        "PARTITION", "PRIMARY", "COMMENT", "ENGINE", "ORDER", "SAMPLE", "SETTINGS", "TTL"};
    const std::vector<bool> mask = top_level_mask(text);
    std::vector<Keyword> found;
    for (std::size_t i = 0; i < text.size();) {
        // A match starts only at the first byte of a word, so reorder is not taken for ORDER.
        if (!mask[i] || !word_byte(text[i]) || (i > 0 && word_byte(text[i - 1]))) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && word_byte(text[end])) ++end;
        const std::string word = lib::ascii_upper(text.substr(i, end - i));
        if (std::ranges::find(kClauses, word) != kClauses.end()) found.push_back({word, i, end});
        i = end;
    }
    const auto engine = std::ranges::find(found, std::string("ENGINE"), &Keyword::word);
    if (engine == found.end()) return std::nullopt;
    for (auto it = engine + 1; it != found.end(); ++it) {
        if (it->word != keyword) continue;
        const std::size_t stop = it + 1 == found.end() ? text.size() : (it + 1)->start;
        // For ENGINE = MergeTree ORDER BY id TTL d + 1 SETTINGS x = 1, TTL gives "d + 1" and ORDER
        // gives "BY id", the second word of the keyword staying in the text.
        const std::string_view clause = trim(text.substr(it->end, stop - it->end));
        if (clause.empty()) return std::nullopt;
        return std::string(clause);
    }
    return std::nullopt;
}

std::vector<std::string> top_level_items(std::string_view list) {
    const std::vector<bool> mask = top_level_mask(list);
    std::vector<std::string> items;
    std::size_t from = 0;
    // One step past the end closes the last item, which has no comma after it.
    for (std::size_t i = 0; i <= list.size(); ++i) {
        if (i < list.size() && !(mask[i] && list[i] == ',')) continue;
        const std::string_view item = trim(list.substr(from, i - from));
        if (!item.empty()) items.emplace_back(item);
        from = i + 1;
    }
    return items;
}

driver::IndexColumnInfo key_part_from_text(std::string_view item) {
    const std::string_view trimmed = trim(item);
    std::string_view name = trimmed;
    if (name.size() > 1 && name.front() == '`' && name.back() == '`')
        name = name.substr(1, name.size() - 2);
    // An empty name, as from two bare backticks, counts as an expression.
    bool identifier = !name.empty() && !(name.front() >= '0' && name.front() <= '9');
    for (std::size_t at = 0; identifier && at < name.size();) {
        // Text that does not decode ends the loop with identifier false.
        const auto character = lib::utf8_character_at(name.substr(at));
        identifier = character && (character->code_point == '_' ||
                                   u_isalpha(static_cast<UChar32>(character->code_point)) ||
                                   u_isdigit(static_cast<UChar32>(character->code_point)));
        if (character) at += character->length;
    }
    driver::IndexColumnInfo part;
    if (identifier)
        part.column = std::string(name);
    else
        part.expression = std::string(trimmed);
    return part;
}

}  // namespace velmo::db::clickhouse
