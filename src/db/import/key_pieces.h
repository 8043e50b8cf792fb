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
#include "db/import/import_loop.h"

namespace velmo::db::import {

// The positions in `columns` of the key of a policy that updates existing rows (update, replace);
// none for the others, whose batches need no pieces.
std::vector<std::size_t> updated_key_positions(const std::vector<std::string>& columns,
                                               const driver::ConflictPolicy& policy);

// The sizes of consecutive pieces of `rows`, each ending before the row whose key (the values at
// `keys`) repeats one of the piece. Keys are compared loosely where an engine's cast may make
// them equal: number texts by value, texts without the white space around them and in any case
// (a case-blind collation); splitting where
// two keys differ after all only costs one more statement.
std::vector<std::size_t> pieces_without_repeated_keys(
    std::span<const std::vector<driver::CellValue>> rows, const std::vector<std::size_t>& keys);

// Writes the batch with `write` (a batch writer of the import loop) piece by piece, as the pieces
// above or whole when `keys` is empty; a piece's failures are numbered within the batch, and the
// first error of a piece ends the batch.
template <typename Write>
std::expected<std::vector<ItemFailure>, DbError> write_in_key_pieces(
    std::span<const Row> batch, const std::vector<std::size_t>& keys, Write&& write) {
    if (keys.empty()) return write(batch);
    std::vector<ItemFailure> failures;
    std::size_t first = 0;
    for (const std::size_t size : pieces_without_repeated_keys(batch, keys)) {
        auto written = write(batch.subspan(first, size));
        if (!written) return std::unexpected(std::move(written.error()));
        for (auto& failure : *written) {
            failure.position += first;
            failures.push_back(std::move(failure));
        }
        first += size;
    }
    return failures;
}

}  // namespace velmo::db::import
