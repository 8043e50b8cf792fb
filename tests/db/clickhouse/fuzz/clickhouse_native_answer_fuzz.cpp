// The binary (Native) answer of a ClickHouse read over any bytes, for columns of the types the
// reader takes: it ends with rows or an error, keeps no more rows than the cap, the same bytes
// in other pieces give the same cells or the same error, and its held rows visited as their
// columns lie give each row once, in order, with its cells' values. Input: the column count, a
// type per column, the server's calendar, the row cap, the piece sizes, then the body.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/clickhouse/fuzz/answer_pieces.h"
#include "db/clickhouse/native_reader.h"
#include "db/clickhouse/native_types.h"
#include "db/typed_cell.h"

namespace {

using namespace velmo;
using namespace velmo::db::clickhouse;

// One input byte modulo 32 picks a name, so byte 33 gives Int16. Changing the order or the number
// of names changes which columns a stored input stands for.
constexpr std::array<std::string_view, 32> kTypes = {"Int8",
                                                     "Int16",
                                                     "Int32",
                                                     "Int64",
                                                     "UInt8",
                                                     "UInt16",
                                                     "UInt32",
                                                     "UInt64",
                                                     "Float32",
                                                     "Float64",
                                                     "String",
                                                     "FixedString(4)",
                                                     "Date",
                                                     "DateTime('UTC')",
                                                     "DateTime",
                                                     "UUID",
                                                     "Enum8('a' = 1, 'b' = 2)",
                                                     "Enum16('low' = -32768, 'high' = 32767)",
                                                     "Nullable(Int32)",
                                                     "Nullable(String)",
                                                     "Nullable(Float64)",
                                                     "Nullable(DateTime('UTC'))",
                                                     "Nullable(Date)",
                                                     "Nullable(FixedString(2))",
                                                     "Decimal(9, 3)",
                                                     "Decimal(38, 2)",
                                                     "DateTime64(3, 'UTC')",
                                                     "Date32",
                                                     "Bool",
                                                     "IPv4",
                                                     "Int128",
                                                     "UInt256"};

// The default equality compares all three members, so a reading that ends in an error equals
// another only when the messages are the same too.
struct Read {
    bool ok = false;
    std::vector<std::string> cells;
    std::string error;
    bool operator==(const Read&) const = default;
};

// Brings one reading down to plain texts that two runs can be compared by. The checks on a single
// reading are made in here; the comparison of two is left to the caller. An error gives back no
// cells, only its message.
Read read(std::string_view body_bytes, std::vector<std::size_t> sizes, std::uint64_t cap,
          const std::vector<native::NativeColumn>& columns) {
    fuzz::PieceBody body(fuzz::Pieces(body_bytes, std::move(sizes)));
    auto rows = native::read_native_result(body, cap, columns);
    if (!rows) {
        VELMO_FUZZ_CHECK(!rows.error().display().empty());
        return {false, {}, rows.error().display()};
    }
    // A cap of 0 is a real cap: then not one row may be kept. Only kNoRowCap lifts the limit.
    VELMO_FUZZ_CHECK(cap == kNoRowCap || rows->row_count() <= cap);
    VELMO_FUZZ_CHECK(rows->column_count() == columns.size());
    // Visited before any row is read, so held rows go as their columns lie.
    std::vector<std::string> visited;
    // Rows can arrive in two ways: one at a time as cells, or as a block of typed columns. Both
    // callbacks append to the same list in row order, so a result that mixes the two still gives
    // one sequence to compare.
    rows->visit_rows(
        0, rows->row_count(),
        [&](std::size_t, std::span<const db::driver::CellValue> cells) {
            for (const db::driver::CellValue& cell : cells)
                visited.push_back(db::driver::cell_display_text(cell));
            return true;
        },
        [&](std::size_t at, std::size_t count, std::span<const db::driver::TypedColumn> typed) {
            // A block that starts at row `at` may come only after all cells of the rows before it:
            // with 3 columns and a block at row 4, 12 texts must be there already. A skipped or
            // repeated row shows up here.
            VELMO_FUZZ_CHECK(visited.size() == at * columns.size());
            // The row loop is the outer one because the texts are compared row by row: two columns
            // of two rows must give row 0 of both columns, then row 1 of both.
            for (std::size_t r = 0; r < count; ++r)
                for (const db::driver::TypedColumn& column : typed)
                    visited.push_back(
                        db::driver::cell_display_text(db::testing::typed_cell(column, r)));
            return true;
        },
        1);
    std::vector<std::string> cells = fuzz::cell_texts(*rows);
    // Also catches rows left out at the end of the visit, which the check on a block's start
    // cannot see.
    VELMO_FUZZ_CHECK(visited == cells);
    return {true, std::move(cells), {}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Front input(data, size);
    // One to three columns: byte 5 gives 1 + 5 % 3 = 3. The calls on `input` take bytes from its
    // front, so their order is the input's format and has to stay as it is.
    const std::size_t count = 1 + input.byte() % 3;
    std::vector<std::string_view> types;
    types.reserve(count);
    for (std::size_t i = 0; i < count; ++i) types.push_back(kTypes[input.byte() % kTypes.size()]);
    const std::uint8_t calendar_bits = input.byte();
    // The three low bits are independent: a byte of 5 sets zone_is_utc and old_calendar and leaves
    // dates off. The higher bits are ignored.
    const native::ServerCalendar calendar{.zone_is_utc = (calendar_bits & 1) != 0,
                                          .dates = (calendar_bits & 2) != 0,
                                          .old_calendar = (calendar_bits & 4) != 0};
    const std::uint8_t cap_byte = input.byte();
    // Bytes 0 to 127 are the cap itself, small enough for short bodies to go past it; the upper
    // half of the byte's range means no cap.
    const std::uint64_t cap = cap_byte >= 128 ? kNoRowCap : cap_byte;
    std::vector<std::size_t> sizes = input.piece_sizes(3);
    std::vector<native::NativeColumn> columns;
    for (std::size_t i = 0; i < count; ++i) {
        auto plan = native::plan_column(types[i], calendar);
        // A type that gets no plan under this calendar ends the input without a finding, before
        // any of the body is read.
        if (!plan) return 0;
        columns.push_back({"c" + std::to_string(i), std::string(types[i]), *plan});
    }
    const Read pieces = read(input.rest(), std::move(sizes), cap, columns);
    // The single size is one more than the body's length, so the body fits in one piece and the
    // size is not 0 even for an empty body.
    const Read whole = read(input.rest(), {input.rest().size() + 1}, cap, columns);
    VELMO_FUZZ_CHECK(pieces == whole);
    return 0;
}
