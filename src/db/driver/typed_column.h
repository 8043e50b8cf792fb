#pragma once

// Some rows of a result column as the engine keeps them: a typed buffer and its validity bits,
// read where they lie. A reader that only derives something from every value (the grid's width
// pass) reads these instead of cells built for the purpose.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "db/driver/cell_value.h"

namespace velmo::db::driver {

struct TypedColumn {
    enum class Layout : std::uint8_t {
        Int8,
        Int16,
        Int32,
        Int64,
        UInt8,
        UInt16,
        UInt32,
        UInt64,
        Double,
        // DuckDB's string layout, 16 bytes a value: a 32-bit length, then the bytes themselves
        // when there are at most 12, else a 4-byte prefix and a pointer to them. Read here, not
        // through a DuckDB call, as the width pass reads every value.
        StringView,
        // Written as text by `write`, as the cell's payload would be.
        Written,
    };
    // The room `write` may fill.
    static constexpr std::size_t kWrittenRoom = 64;
    using Write = std::size_t (*)(const TypedColumn& column, std::size_t row, char* out);

    Layout layout = Layout::Int64;
    // The cell a value would be: Int, UInt or Float for the numbers, the payload's kind else.
    CellKind kind = CellKind::Int;
    const void* data = nullptr;
    const std::uint64_t* validity = nullptr;  // none when no value is null
    std::size_t first = 0;                    // the row of `data` that is these rows' first
    Write write = nullptr;
    const void* context = nullptr;  // for `write`
    // A Written column of 32-bit integers whose values in [same_from, same_to] all write texts
    // that differ only in their digits, so one of them measures as any other; none when empty.
    std::int64_t same_from = 1;
    std::int64_t same_to = 0;

    bool is_null(std::size_t row) const {
        const std::size_t at = first + row;
        return validity != nullptr && ((validity[at / 64] >> (at % 64)) & 1) == 0;
    }
    template <typename T>
    T value(std::size_t row) const {
        return static_cast<const T*>(data)[first + row];
    }
    // A StringView value's bytes, read as DuckDB lays them out.
    std::string_view text(std::size_t row) const {
        const char* view = static_cast<const char*>(data) + 16 * (first + row);
        std::uint32_t length = 0;
        std::memcpy(&length, view, sizeof length);
        if (length <= 12) return {view + 4, length};
        const char* bytes = nullptr;
        std::memcpy(&bytes, view + 8, sizeof bytes);
        return {bytes, length};
    }
};

}  // namespace velmo::db::driver
