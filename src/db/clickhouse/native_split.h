#pragma once

// Finds where the columns of a Native block lie in the body without decoding them: a string
// column's lengths are walked, the rest is counted. The ranges of rows found can then be decoded
// apart, on other threads, from the pieces the body's reader holds.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "db/clickhouse/native_bytes.h"
#include "db/clickhouse/native_reader.h"

namespace velmo::db::clickhouse::native {

// Where one column of a block lies in the body.
struct ColumnSpan {
    std::uint64_t nulls = 0;  // the null map, when the column is Nullable
    // Where the values of rows 0, every, 2 x every, ... begin, and where the last ends.
    std::vector<std::uint64_t> starts;
};

struct BlockLayout {
    std::size_t rows = 0;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::vector<ColumnSpan> columns;
};

// Reads past the next block, noting where its columns lie, every `every` rows; none at the end of
// the body. A block that does not carry the described columns fails with `kNotDescribed`, the
// server's exception text in the body with that text.
std::expected<std::optional<BlockLayout>, driver::DbError> split_block(
    ByteSource& source, std::span<const NativeColumn> columns, std::size_t every);

}  // namespace velmo::db::clickhouse::native
