/*
 * Turns the cells of catalogue answers into the texts, counts and flags the driver works with. The
 * overloads taking a row and column check the column against the answer's width and then hand the
 * cell to the overload for a single value. A missing column is thus an empty text, no count or a
 * false flag rather than an error.
 */
#include "db/clickhouse/cells.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "lib/utf8.h"

namespace velmo::db::clickhouse {

using driver::CellKind;
using driver::CellValue;

namespace {

// NaN and the infinities are written by hand to fix their spelling. Fixed notation can be long:
// 5e-324 takes 326 characters, which the 400 of the buffer hold, and 1e21 comes out as a 1 with 21
// zeros.
std::string float_plain_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Fixed notation without a precision is the shortest text that reads back as the value.
    char buffer[400];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (written.ec != std::errc()) return fmt::format("{}", value);
    return std::string(buffer, written.ptr);
}

}  // namespace

std::string cell_text(const CellValue& cell) {
    switch (cell.kind()) {
        case CellKind::Null:
            return {};
        case CellKind::Int:
            return fmt::format("{}", cell.as_int());
        case CellKind::UInt:
            return fmt::format("{}", cell.as_uint());
        case CellKind::Float:
            return float_plain_text(cell.as_float());
        case CellKind::Bytes:
            return lib::utf8_lossy(cell.payload());
        default:
            return std::string(cell.payload());
    }
}

std::string cell_text(const driver::ResultSet& rows, std::size_t row, std::size_t column) {
    if (column >= rows.column_count()) return {};
    return cell_text(rows.cell(row, column));
}

// Anything that is not wholly a number in range gives no value: "+12" gives 12, while "+", "12a",
// -1 and 18446744073709551616, one past the largest 64-bit value, give none.
std::optional<std::uint64_t> cell_as_count(const CellValue& cell) {
    if (cell.kind() == CellKind::UInt) return cell.as_uint();
    if (cell.kind() == CellKind::Int) {
        if (cell.as_int() < 0) return std::nullopt;
        return static_cast<std::uint64_t>(cell.as_int());
    }
    if (cell.kind() != CellKind::Text) return std::nullopt;
    std::string_view text = cell.payload();
    if (text.starts_with('+')) text.remove_prefix(1);
    // from_chars alone would take a second sign.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> cell_as_count(const driver::ResultSet& rows, std::size_t row,
                                           std::size_t column) {
    if (column >= rows.column_count()) return std::nullopt;
    return cell_as_count(rows.cell(row, column));
}

// NULL, a missing column and a text that is no number all read as false, so a caller cannot tell
// them from 0.
bool cell_flag(const driver::ResultSet& rows, std::size_t row, std::size_t column) {
    const auto n = cell_as_count(rows, row, column);
    return n && *n != 0;
}

}  // namespace velmo::db::clickhouse
