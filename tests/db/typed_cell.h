/*
 * Turns one row of a typed column back into the single cell it stands for, so that a test can
 * compare columns with cells. The null check comes first, then the layout decides how the slot is
 * read and, for text, the column's kind decides which sort of cell is made.
 */
#pragma once

// What a test of typed columns compares with the cells they stand for.

#include <cstdint>
#include <string_view>

#include "db/driver/cell_value.h"
#include "db/driver/typed_column.h"

namespace velmo::db::testing {

// A typed column's value at `row` as the cell it stands for would be, or none where a visit gave
// no such row.
inline driver::CellValue typed_cell(const driver::TypedColumn& column, std::size_t row) {
    using Layout = driver::TypedColumn::Layout;
    // Tested before any value is read, so a null row's slot is never interpreted.
    if (column.is_null(row)) return driver::CellValue();
    switch (column.layout) {
        case Layout::Int8:
            return driver::CellValue::from_int(column.value<std::int8_t>(row));
        case Layout::Int16:
            return driver::CellValue::from_int(column.value<std::int16_t>(row));
        case Layout::Int32:
            return driver::CellValue::from_int(column.value<std::int32_t>(row));
        case Layout::Int64:
            return driver::CellValue::from_int(column.value<std::int64_t>(row));
        case Layout::UInt8:
            return driver::CellValue::from_uint(column.value<std::uint8_t>(row));
        case Layout::UInt16:
            return driver::CellValue::from_uint(column.value<std::uint16_t>(row));
        case Layout::UInt32:
            return driver::CellValue::from_uint(column.value<std::uint32_t>(row));
        case Layout::UInt64:
            return driver::CellValue::from_uint(column.value<std::uint64_t>(row));
        case Layout::Double:
            return driver::CellValue::from_float(column.value<double>(row));
        // Bytes and text share this layout, so only the kind tells them apart.
        case Layout::StringView:
            return column.kind == driver::CellKind::Bytes
                       ? driver::CellValue::from_bytes(column.text(row))
                       : driver::CellValue::from_text(column.text(row));
        case Layout::Written: {
            char text[driver::TypedColumn::kWrittenRoom];
            // The column's own writer fills the buffer and returns the length used; the view
            // refers to that buffer and is valid only within this block.
            const std::string_view written(text, column.write(column, row, text));
            return column.kind == driver::CellKind::DateTime
                       ? driver::CellValue::from_date_time(written)
                       : driver::CellValue::from_text(written);
        }
    }
    return driver::CellValue();
}

}  // namespace velmo::db::testing
