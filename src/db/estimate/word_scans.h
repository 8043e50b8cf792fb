#pragma once

// The word scans that decide whether an UPDATE or DELETE is simple enough to be counted by a
// "SELECT COUNT(*)" over the same target and WHERE clause. Comparisons are ASCII case-insensitive
// and match whole words.

#include <cstddef>
#include <span>
#include <string_view>
#include <utility>

#include "db/sql_split/lexer.h"

namespace velmo::db::estimate {

// Looks from `cursor` for a word that makes the target a join or carries a modifier (OR, TOP,
// LEFT, JOIN, ...). Found: true, with `cursor` after it; else false with `cursor` at the end.
bool find_blocking_word(std::span<const sql_split::DepthWord> words, std::size_t& cursor);

// Looks from `cursor` for a word that ends the filter with a clause the count would not reproduce
// (LIMIT, ORDER, RETURNING, ...). Same cursor contract.
bool find_clause_end_word(std::span<const std::string_view> words, std::size_t& cursor);

struct WordRange {
    std::size_t begin;
    std::size_t end;
};

// The first index in `range` whose word equals `needle`, with `range.begin` moved past it;
// (false, range.end) when there is none.
std::pair<bool, std::size_t> find_word(std::span<const std::string_view> words, WordRange& range,
                                       std::string_view needle);

}  // namespace velmo::db::estimate
