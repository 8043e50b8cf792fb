#pragma once

// The words of the MySQL family's compound statements (DECLARE, IF ... END IF, LOOP, WHILE, ...)
// that the grammar has no rules for, so its error recovery coloured them by chance. They are
// reserved words, never a name unquoted, so a body's code words among them are keywords.

#include <cstddef>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "db/sql_split/read_as.h"

namespace velmo::ui::sql_editor {

// The [start, end) of each such word in [from, to) of `raw`, read as `kinds` gives it: code
// words only, not after a dot (a name), IF only where it opens no call IF(...), and END only
// where it closes an IF, LOOP, WHILE or REPEAT, or is the last word of the range but for a label
// (the END of the body the range is).
std::vector<std::pair<std::size_t, std::size_t>> compound_words(
    std::string_view raw, std::span<const db::sql_split::ReadAs> kinds, std::size_t from,
    std::size_t to);

}  // namespace velmo::ui::sql_editor
