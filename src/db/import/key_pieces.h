#pragma once

// An import that updates rows by key must apply a file's lines in order. One statement cannot do
// that for a key repeated within it (an engine keeps one of the lines, or refuses both), so such a
// batch is written in consecutive pieces in which no key repeats.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/driver/import_request.h"

namespace velmo::db::import {

// The positions in `columns` of the key of a policy that updates existing rows (update, replace);
// none for the others, whose batches need no pieces.
std::vector<std::size_t> updated_key_positions(const std::vector<std::string>& columns,
                                               const driver::ConflictPolicy& policy);

// The sizes of consecutive pieces of `rows`, each ending before the row whose key (the values at
// `keys`) repeats one of the piece. Keys are compared loosely where an engine's cast may make
// them equal: number texts by value, texts without the white space around them; splitting where
// two keys differ after all only costs one more statement.
std::vector<std::size_t> pieces_without_repeated_keys(
    std::span<const std::vector<driver::CellValue>> rows, const std::vector<std::size_t>& keys);

}  // namespace velmo::db::import
