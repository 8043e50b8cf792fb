/*
 * Turns the binary values of a block into result cells, one column at a time. `read_column` picks
 * a reader by the plan's kind: mostly `read_fixed` with a small setter for values of a width known
 * beforehand, and loops of their own for strings and fixed strings. Cells lie row after row, so a
 * column is written by stepping `cells.columns` cells at a time through each run. A Nullable
 * column takes three calls in order: `read_null_map`, whose bytes come before the values, then
 * `read_column`, then `apply_null_map`, which puts nulls over the placeholders.
 */
#include "db/clickhouse/native_columns.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>

#include "db/clickhouse/native_values.h"
#include "lib/utf8.h"

namespace velmo::db::clickhouse::native {

// `load` copies bytes as they lie into a number, which is right only where the low byte comes
// first: the bytes 2C 01 must load as 300.
static_assert(std::endian::native == std::endian::little, "Native values are little-endian");

using driver::CellKind;
using driver::CellValue;
using driver::DbError;
using driver::ResultSet;

namespace {

// Calls `set(cell, run, bytes)` for each row with that row's `Width` bytes, taken where they lie
// in the received piece (a value split between pieces is joined first).
template <std::size_t Width, typename Set>
std::expected<void, DbError> read_fixed(ByteSource& source, BlockCells& cells, std::size_t column,
                                        Set&& set) {
    for (ResultSet::RowRun& run : cells.runs) {
        // With 3 columns and `column` 1, `row` visits cells 1, 4, 7 and so on of the run.
        // `cells.columns` must not be 0 when there are runs, as the next line divides by it.
        CellValue* row = run.cells().data() + column;
        const std::size_t rows = run.cells().size() / cells.columns;
        for (std::size_t r = 0; r < rows;) {
            auto bytes = source.available();
            if (!bytes) return std::unexpected(std::move(bytes.error()));
            if (bytes->size() >= Width) {
                // Takes as many whole values as the piece and the run allow. Of 10 bytes at
                // `Width` 4, two values are taken here, and the 2 bytes left are joined with the
                // next piece by `ensure` on the next pass.
                const std::size_t count = std::min(rows - r, bytes->size() / Width);
                const char* at = bytes->data();
                for (std::size_t i = 0; i < count; ++i, at += Width, row += cells.columns)
                    set(*row, run, at);
                source.consume(count * Width);
                r += count;
                continue;
            }
            // Reached with part of a value in view, or with nothing at the end of the body, where
            // `ensure` gives false because rows are still owed.
            auto ready = source.ensure(Width);
            if (!ready) return std::unexpected(std::move(ready.error()));
            if (!*ready) return std::unexpected(truncated_answer());
            // The value's `Width` bytes, joined.
            const char* const joined = source.view().data();
            set(*row, run, joined);
            source.consume(Width);
            row += cells.columns;
            ++r;
        }
    }
    return {};
}

// Copied rather than read through a cast pointer, since a value may start at any address within a
// piece and need not be aligned for T.
template <typename T>
T load(const char* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// A string from the server may hold any bytes, so the kind is chosen for each value, and one
// column may mix Text and Bytes cells.
void set_text_or_bytes(CellValue& cell, ResultSet::RowRun& run, std::string_view bytes) {
    run.set_payload(cell, lib::is_valid_utf8(bytes) ? CellKind::Text : CellKind::Bytes, bytes);
}

void set_date_time(CellValue& cell, ResultSet::RowRun& run, std::string_view text) {
    run.set_payload(cell, CellKind::DateTime, text);
}

std::expected<void, DbError> read_strings(ByteSource& source, BlockCells& cells,
                                          std::size_t column) {
    for (ResultSet::RowRun& run : cells.runs) {
        CellValue* row = run.cells().data() + column;
        const std::size_t rows = run.cells().size() / cells.columns;
        std::size_t r = 0;
        while (r < rows) {
            // Most strings lie whole in the received piece, their one-byte length before them,
            // and are taken in one pass over it. The piece is asked for anew, since after a value
            // joined across two pieces the view holds only that value.
            auto available = source.available();
            if (!available) return std::unexpected(std::move(available.error()));
            // The loop runs only while rows are owed, so the end of the body here cuts the column
            // short.
            if (available->empty()) return std::unexpected(truncated_answer());
            const char* at = available->data();
            const char* const end = at + available->size();
            for (; r < rows && at < end; ++r, row += cells.columns) {
                const auto length = static_cast<unsigned char>(*at);
                // A first byte of 0x80 or more means the length takes further bytes. Otherwise the
                // length byte and the text must both fit: with 5 bytes left, a length of 4 is
                // taken here and a length of 5 is not.
                if (length >= 0x80 || static_cast<std::size_t>(end - at) <= length) break;
                set_text_or_bytes(*row, run, std::string_view(at + 1, length));
                at += 1 + length;
            }
            // Only whole strings are consumed. `at` rests on the length byte of the one that
            // stopped the loop, so `source.text` below reads that string from its length on.
            source.consume(static_cast<std::size_t>(at - available->data()));
            // When the piece ended exactly after a string, the next pass asks for a new piece, and
            // the slower path is not needed.
            if (r == rows || at == end) continue;
            // A long string, or one that continues in the next piece.
            auto text = source.text(std::numeric_limits<std::uint32_t>::max());
            if (!text) return std::unexpected(std::move(text.error()));
            set_text_or_bytes(*row, run, *text);
            ++r;
            row += cells.columns;
        }
    }
    return {};
}

// A column of integers of type T, each its cell's number.
template <typename T>
std::expected<void, DbError> read_integers(ByteSource& source, BlockCells& cells,
                                           std::size_t column) {
    return read_fixed<sizeof(T)>(source, cells, column,
                                 [](CellValue& c, ResultSet::RowRun&, const char* at) {
                                     // The sign of T decides how the same bytes are read: FF is
                                     // handed on as -1 for Int8 and as 255 for UInt8.
                                     if constexpr (std::is_signed_v<T>) {
                                         c = CellValue::from_int(load<T>(at));
                                     } else {
                                         c = CellValue::from_uint(load<T>(at));
                                     }
                                 });
}

}  // namespace

// Only the enum kinds look at `nulls`. The others decode a NULL row's placeholder like a value and
// leave it to `apply_null_map` to replace. On an error, the cells written so far stay written and
// the source stops partway through the column.
std::expected<void, DbError> read_column(ByteSource& source, BlockCells& cells, std::size_t column,
                                         const ColumnPlan& plan,
                                         std::span<const std::uint8_t> nulls) {
    using R = ResultSet::RowRun;
    // Declared outside the switch because the date setters hold it by reference. `read_fixed`
    // calls them before it returns, so the reference outlives its use.
    DateText text;
    switch (plan.kind) {
        case ValueKind::Int8:
            return read_integers<std::int8_t>(source, cells, column);
        case ValueKind::Int16:
            return read_integers<std::int16_t>(source, cells, column);
        case ValueKind::Int32:
            return read_integers<std::int32_t>(source, cells, column);
        case ValueKind::Int64:
            return read_integers<std::int64_t>(source, cells, column);
        case ValueKind::UInt8:
            return read_integers<std::uint8_t>(source, cells, column);
        case ValueKind::UInt16:
            return read_integers<std::uint16_t>(source, cells, column);
        case ValueKind::UInt32:
            return read_integers<std::uint32_t>(source, cells, column);
        case ValueKind::UInt64:
            return read_integers<std::uint64_t>(source, cells, column);
        case ValueKind::Bool:
            return read_fixed<1>(source, cells, column, [](CellValue& c, R&, const char* at) {
                // Any byte other than 0 counts as true and is stored as 1.
                c = CellValue::from_uint(load<std::uint8_t>(at) != 0 ? 1 : 0);
            });
        case ValueKind::Float32:
            return read_fixed<4>(source, cells, column, [](CellValue& c, R&, const char* at) {
                const float value = load<float>(at);
                // Infinities fail `isfinite` as NaN does, so both go through `normal_nan`.
                c = CellValue::from_float(std::isfinite(value) ? float32_cell_value(value)
                                                               : normal_nan(value));
            });
        case ValueKind::Float64:
            return read_fixed<8>(source, cells, column, [](CellValue& c, R&, const char* at) {
                c = CellValue::from_float(normal_nan(load<double>(at)));
            });
        // The 128-bit integers become Text cells, unlike the narrower ones, which are stored as
        // numbers.
        case ValueKind::Int128:
            return read_fixed<16>(source, cells, column, [](CellValue& c, R& run, const char* at) {
                WideText text;
                run.set_payload(c, CellKind::Text, text.of_int128(at));
            });
        case ValueKind::UInt128:
            return read_fixed<16>(source, cells, column, [](CellValue& c, R& run, const char* at) {
                WideText text;
                run.set_payload(c, CellKind::Text, text.of_uint128(at));
            });
        case ValueKind::String:
            return read_strings(source, cells, column);
        // The width is known only at run time, so `read_fixed`, which takes it as a template
        // argument, cannot serve. `ensure` returns at once while the piece holds the whole value,
        // so joining happens only between pieces.
        case ValueKind::FixedString: {
            const std::size_t width = plan.width;
            for (ResultSet::RowRun& run : cells.runs) {
                CellValue* row = run.cells().data() + column;
                const std::size_t rows = run.cells().size() / cells.columns;
                for (std::size_t r = 0; r < rows; ++r, row += cells.columns) {
                    auto ready = source.ensure(width);
                    if (!ready) return std::unexpected(std::move(ready.error()));
                    if (!*ready) return std::unexpected(truncated_answer());
                    // The view may reach on into later values, so it is cut to `width`. Zero bytes
                    // that pad a short value are kept.
                    set_text_or_bytes(*row, run, source.view().substr(0, width));
                    source.consume(width);
                }
            }
            return {};
        }
        case ValueKind::Date:
            // Tested once for the column rather than for each value. The Date32 and DateTime64
            // cases do not look at this flag.
            if (plan.old_calendar) {
                return read_fixed<2>(
                    source, cells, column, [&text](CellValue& c, R& run, const char* at) {
                        set_date_time(c, run, text.of_old_days(load<std::uint16_t>(at)));
                    });
            }
            return read_fixed<2>(source, cells, column,
                                 [&text](CellValue& c, R& run, const char* at) {
                                     set_date_time(c, run, text.of_days(load<std::uint16_t>(at)));
                                 });
        // Signed, unlike Date, since the days are counted from 1970-01-01 and may lie before it:
        // -1 is 1969-12-31.
        case ValueKind::Date32:
            return read_fixed<4>(source, cells, column,
                                 [&text](CellValue& c, R& run, const char* at) {
                                     set_date_time(c, run, text.of_days(load<std::int32_t>(at)));
                                 });
        case ValueKind::DateTime:
            if (plan.old_calendar) {
                return read_fixed<4>(
                    source, cells, column, [&text](CellValue& c, R& run, const char* at) {
                        // Loaded unsigned, so that seconds from 2^31 on, in 2038 and later, do not
                        // turn negative.
                        set_date_time(c, run, text.of_old_seconds(load<std::uint32_t>(at)));
                    });
            }
            return read_fixed<4>(
                source, cells, column, [&text](CellValue& c, R& run, const char* at) {
                    set_date_time(c, run, text.of_seconds(load<std::uint32_t>(at)));
                });
        case ValueKind::DateTime64: {
            // The number of decimal digits in a second's fraction: at scale 3, 1500 ticks are 1.5
            // seconds. Ticks are signed, for times before 1970.
            const std::uint32_t scale = plan.scale;
            return read_fixed<8>(
                source, cells, column, [scale, &text](CellValue& c, R& run, const char* at) {
                    set_date_time(c, run, text.of_ticks(load<std::int64_t>(at), scale));
                });
        }
        case ValueKind::Uuid:
            return read_fixed<16>(source, cells, column, [](CellValue& c, R& run, const char* at) {
                // Room for exactly 32 hexadecimal digits and 4 hyphens, with no terminator.
                char digits[36];
                run.set_payload(c, CellKind::Text, uuid_text(at, digits));
            });
        case ValueKind::Ipv4:
            return read_fixed<4>(source, cells, column, [](CellValue& c, R& run, const char* at) {
                char digits[16];
                run.set_payload(c, CellKind::Text, ipv4_text(load<std::uint32_t>(at), digits));
            });
        case ValueKind::Enum8:
        case ValueKind::Enum16: {
            // The setter that `read_fixed` calls has no way to fail, so an unknown code is noted
            // here and reported after the whole column is read.
            bool unknown = false;
            // Counts the calls of `name_of`. `read_fixed` calls its setter once a row, in order
            // and across runs, so this is also the row's index in `nulls`, and every call must
            // advance it, NULL rows included.
            std::size_t row = 0;
            const auto name_of = [&plan, &unknown, &row,
                                  nulls](std::int16_t value) -> std::string_view {
                // A NULL's placeholder is 0, which need not name a member.
                if (const std::size_t at = row++; at < nulls.size() && nulls[at] != 0) return {};
                for (const auto& [code, name] : plan.enum_names)
                    if (code == value) return name;
                unknown = true;
                return {};
            };
            std::expected<void, DbError> read;
            if (plan.kind == ValueKind::Enum8) {
                read =
                    read_fixed<1>(source, cells, column, [&](CellValue& c, R& run, const char* at) {
                        // The code widens to 16 bits with its sign, so the byte FF is looked up as
                        // -1.
                        set_text_or_bytes(c, run, name_of(load<std::int8_t>(at)));
                    });
            } else {
                read =
                    read_fixed<2>(source, cells, column, [&](CellValue& c, R& run, const char* at) {
                        set_text_or_bytes(c, run, name_of(load<std::int16_t>(at)));
                    });
            }
            // A failed read is reported ahead of an unknown code. Since this error depends on the
            // values and can arise in a block whose layout is whole, `decodes_without_failure`
            // turns down enum columns.
            if (read && unknown)
                return std::unexpected(
                    DbError::invalid_data("The binary answer holds an unknown enum value"));
            return read;
        }
    }
    return {};
}

std::expected<void, DbError> read_null_map(ByteSource& source, std::size_t rows,
                                           std::vector<std::uint8_t>& nulls) {
    // A vector used again for the next column may keep its old bytes here, but the loop overwrites
    // all `rows` of them before success is returned.
    nulls.resize(rows);
    std::size_t done = 0;
    while (done < rows) {
        auto bytes = source.available();
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        if (bytes->empty()) return std::unexpected(truncated_answer());
        // An entry is a single byte, so no entry can be split between pieces and nothing needs
        // joining.
        const std::size_t count = std::min(rows - done, bytes->size());
        std::memcpy(nulls.data() + done, bytes->data(), count);
        source.consume(count);
        done += count;
    }
    return {};
}

void apply_null_map(BlockCells& cells, std::size_t column, const std::vector<std::uint8_t>& nulls) {
    // Runs on from one run to the next, since the map covers the rows of all runs together: after
    // a run of 3 rows, the next begins at `nulls[3]`. `nulls` must hold an entry for each row of
    // `cells`.
    std::size_t index = 0;
    for (ResultSet::RowRun& run : cells.runs) {
        CellValue* row = run.cells().data() + column;
        const std::size_t rows = run.cells().size() / cells.columns;
        for (std::size_t r = 0; r < rows; ++r, row += cells.columns, ++index)
            if (nulls[index] != 0) *row = CellValue::null();
    }
}

}  // namespace velmo::db::clickhouse::native
