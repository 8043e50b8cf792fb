#include "db/clickhouse/native_reader.h"

#include <fmt/format.h>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "db/clickhouse/native_types.h"
#include "db/clickhouse/native_values.h"
#include "lib/utf8.h"

namespace velmo::db::clickhouse::native {

static_assert(std::endian::native == std::endian::little, "Native values are little-endian");

using driver::CellKind;
using driver::CellValue;
using driver::DbError;
using driver::ResultColumn;
using driver::ResultSet;

namespace {

constexpr std::size_t kScratchBytes = 64 * 1024;
// Names and type texts longer than this are no Native header: the body is something else.
constexpr std::uint64_t kMaxHeaderText = 1 << 20;
constexpr std::uint64_t kMaxBlockRows = 1 << 24;

DbError truncated_answer() {
    return DbError::invalid_data("The binary answer ends inside a block");
}

// The body's bytes where they lie; a value that crosses from one received piece to the next is
// joined in a small buffer of its own, so only those few bytes are ever copied.
class ByteSource {
  public:
    explicit ByteSource(ResponseBody& body) : body_(body), scratch_(kScratchBytes) {}

    // The bytes available now; empty only at the end of the body.
    std::expected<std::string_view, DbError> available() {
        if (view_.empty()) {
            if (!next_.empty()) {
                view_ = next_;
                next_ = {};
            } else if (auto fetched = fetch(); !fetched) {
                return std::unexpected(std::move(fetched.error()));
            } else {
                view_ = *fetched;
            }
        }
        return view_;
    }

    void consume(std::size_t count) { view_.remove_prefix(count); }

    // Exactly `count` bytes in one piece; false when the body ends first.
    std::expected<bool, DbError> ensure(std::size_t count) {
        if (view_.size() >= count) return true;
        std::string joined(view_);
        while (joined.size() < count) {
            if (next_.empty()) {
                auto fetched = fetch();
                if (!fetched) return std::unexpected(std::move(fetched.error()));
                if (fetched->empty()) {
                    joined_ = std::move(joined);
                    view_ = joined_;
                    return false;
                }
                next_ = *fetched;
            }
            const std::size_t take = std::min(count - joined.size(), next_.size());
            joined.append(next_.substr(0, take));
            next_.remove_prefix(take);
        }
        joined_ = std::move(joined);
        view_ = joined_;
        return true;
    }

    std::string_view view() const { return view_; }

    // A variable-length unsigned number (7 bits a byte, low first).
    std::expected<std::uint64_t, DbError> varint() {
        std::uint64_t value = 0;
        for (unsigned shift = 0; shift < 64; shift += 7) {
            auto ready = ensure(1);
            if (!ready) return std::unexpected(std::move(ready.error()));
            if (!*ready) return std::unexpected(truncated_answer());
            const auto byte = static_cast<unsigned char>(view_.front());
            view_.remove_prefix(1);
            value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0) return value;
        }
        return std::unexpected(DbError::invalid_data("The binary answer holds a malformed length"));
    }

    // A length-prefixed text of at most `limit` bytes, valid until the next read.
    std::expected<std::string_view, DbError> text(std::uint64_t limit) {
        auto length = varint();
        if (!length) return std::unexpected(std::move(length.error()));
        if (*length > limit)
            return std::unexpected(
                DbError::invalid_data("The binary answer holds an oversized text"));
        auto ready = ensure(static_cast<std::size_t>(*length));
        if (!ready) return std::unexpected(std::move(ready.error()));
        if (!*ready) return std::unexpected(truncated_answer());
        const std::string_view bytes = view_.substr(0, static_cast<std::size_t>(*length));
        view_.remove_prefix(bytes.size());
        return bytes;
    }

  private:
    std::expected<std::string_view, DbError> fetch() {
        auto chunk = body_.next_chunk(std::span<char>(scratch_.data(), scratch_.size()));
        if (!chunk)
            return std::unexpected(DbError::query("Failed to read result: " + chunk.error()));
        return *chunk;
    }

    ResponseBody& body_;
    std::vector<char> scratch_;
    std::string_view view_;  // into the last piece received, or into `joined_`
    std::string_view next_;  // the rest of the last piece while `view_` is in `joined_`
    std::string joined_;
};

// The cells of one block, row after row: runs of consecutive rows of the result's blocks.
struct BlockCells {
    std::vector<ResultSet::RowRun> runs;
    std::size_t columns = 0;
};

// Calls `set(cell, run, bytes)` for each row with that row's `Width` bytes, taken where they lie
// in the received piece (a value split between pieces is joined first).
template <std::size_t Width, typename Set>
std::expected<void, DbError> read_fixed(ByteSource& source, BlockCells& cells, std::size_t column,
                                        Set&& set) {
    for (ResultSet::RowRun& run : cells.runs) {
        CellValue* row = run.cells().data() + column;
        const std::size_t rows = run.cells().size() / cells.columns;
        for (std::size_t r = 0; r < rows;) {
            auto bytes = source.available();
            if (!bytes) return std::unexpected(std::move(bytes.error()));
            if (bytes->size() >= Width) {
                const std::size_t count = std::min(rows - r, bytes->size() / Width);
                const char* at = bytes->data();
                for (std::size_t i = 0; i < count; ++i, at += Width, row += cells.columns)
                    set(*row, run, at);
                source.consume(count * Width);
                r += count;
                continue;
            }
            auto ready = source.ensure(Width);
            if (!ready) return std::unexpected(std::move(ready.error()));
            if (!*ready) return std::unexpected(truncated_answer());
            set(*row, run, source.view().data());
            source.consume(Width);
            row += cells.columns;
            ++r;
        }
    }
    return {};
}

template <typename T>
T load(const char* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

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
            if (available->empty()) return std::unexpected(truncated_answer());
            const char* at = available->data();
            const char* const end = at + available->size();
            for (; r < rows && at < end; ++r, row += cells.columns) {
                const auto length = static_cast<unsigned char>(*at);
                if (length >= 0x80 || static_cast<std::size_t>(end - at) <= length) break;
                set_text_or_bytes(*row, run, std::string_view(at + 1, length));
                at += 1 + length;
            }
            source.consume(static_cast<std::size_t>(at - available->data()));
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

double float32_cell_value(float value) {
    // The text answer writes the shortest decimal of the float, which is read back as a double.
    char text[32];
    const auto end = fmt::format_to(text, "{}", value);
    double parsed = 0;
    std::from_chars(text, end, parsed);
    return parsed;
}

double normal_nan(double value) {
    return std::isnan(value) ? std::numeric_limits<double>::quiet_NaN() : value;
}

std::expected<void, DbError> read_column(ByteSource& source, BlockCells& cells, std::size_t column,
                                         const ColumnPlan& plan) {
    using R = ResultSet::RowRun;
    DateText text;
    switch (plan.kind) {
        case ValueKind::Int8:
            return read_fixed<1>(source, cells, column, [](CellValue& c, R&, const char* at) {
                c = CellValue::from_int(load<std::int8_t>(at));
            });
        case ValueKind::Int16:
            return read_fixed<2>(source, cells, column, [](CellValue& c, R&, const char* at) {
                c = CellValue::from_int(load<std::int16_t>(at));
            });
        case ValueKind::Int32:
            return read_fixed<4>(source, cells, column, [](CellValue& c, R&, const char* at) {
                c = CellValue::from_int(load<std::int32_t>(at));
            });
        case ValueKind::Int64:
            return read_fixed<8>(source, cells, column, [](CellValue& c, R&, const char* at) {
                c = CellValue::from_int(load<std::int64_t>(at));
            });
        case ValueKind::UInt8:
            return read_fixed<1>(source, cells, column, [](CellValue& c, R&, const char* at) {
                c = CellValue::from_uint(load<std::uint8_t>(at));
            });
        case ValueKind::UInt16:
            return read_fixed<2>(source, cells, column, [](CellValue& c, R&, const char* at) {
                c = CellValue::from_uint(load<std::uint16_t>(at));
            });
        case ValueKind::UInt32:
            return read_fixed<4>(source, cells, column, [](CellValue& c, R&, const char* at) {
                c = CellValue::from_uint(load<std::uint32_t>(at));
            });
        case ValueKind::UInt64:
            return read_fixed<8>(source, cells, column, [](CellValue& c, R&, const char* at) {
                c = CellValue::from_uint(load<std::uint64_t>(at));
            });
        case ValueKind::Bool:
            return read_fixed<1>(source, cells, column, [](CellValue& c, R&, const char* at) {
                c = CellValue::from_uint(load<std::uint8_t>(at) != 0 ? 1 : 0);
            });
        case ValueKind::Float32:
            return read_fixed<4>(source, cells, column, [](CellValue& c, R&, const char* at) {
                const float value = load<float>(at);
                c = CellValue::from_float(std::isfinite(value) ? float32_cell_value(value)
                                                               : normal_nan(value));
            });
        case ValueKind::Float64:
            return read_fixed<8>(source, cells, column, [](CellValue& c, R&, const char* at) {
                c = CellValue::from_float(normal_nan(load<double>(at)));
            });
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
        case ValueKind::FixedString: {
            // Widths are few; the common ones get a loop of their own width.
            const std::size_t width = plan.width;
            for (ResultSet::RowRun& run : cells.runs) {
                CellValue* row = run.cells().data() + column;
                const std::size_t rows = run.cells().size() / cells.columns;
                for (std::size_t r = 0; r < rows; ++r, row += cells.columns) {
                    auto ready = source.ensure(width);
                    if (!ready) return std::unexpected(std::move(ready.error()));
                    if (!*ready) return std::unexpected(truncated_answer());
                    set_text_or_bytes(*row, run, source.view().substr(0, width));
                    source.consume(width);
                }
            }
            return {};
        }
        case ValueKind::Date:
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
        case ValueKind::Date32:
            return read_fixed<4>(source, cells, column,
                                 [&text](CellValue& c, R& run, const char* at) {
                                     set_date_time(c, run, text.of_days(load<std::int32_t>(at)));
                                 });
        case ValueKind::DateTime:
            if (plan.old_calendar) {
                return read_fixed<4>(
                    source, cells, column, [&text](CellValue& c, R& run, const char* at) {
                        set_date_time(c, run, text.of_old_seconds(load<std::uint32_t>(at)));
                    });
            }
            return read_fixed<4>(
                source, cells, column, [&text](CellValue& c, R& run, const char* at) {
                    set_date_time(c, run, text.of_seconds(load<std::uint32_t>(at)));
                });
        case ValueKind::DateTime64: {
            const std::uint32_t scale = plan.scale;
            return read_fixed<8>(
                source, cells, column, [scale, &text](CellValue& c, R& run, const char* at) {
                    set_date_time(c, run, text.of_ticks(load<std::int64_t>(at), scale));
                });
        }
        case ValueKind::Uuid:
            return read_fixed<16>(source, cells, column, [](CellValue& c, R& run, const char* at) {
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
            bool unknown = false;
            const auto name_of = [&plan, &unknown](std::int16_t value) -> std::string_view {
                for (const auto& [code, name] : plan.enum_names)
                    if (code == value) return name;
                unknown = true;
                return {};
            };
            std::expected<void, DbError> read;
            if (plan.kind == ValueKind::Enum8) {
                read =
                    read_fixed<1>(source, cells, column, [&](CellValue& c, R& run, const char* at) {
                        set_text_or_bytes(c, run, name_of(load<std::int8_t>(at)));
                    });
            } else {
                read =
                    read_fixed<2>(source, cells, column, [&](CellValue& c, R& run, const char* at) {
                        set_text_or_bytes(c, run, name_of(load<std::int16_t>(at)));
                    });
            }
            if (read && unknown)
                return std::unexpected(
                    DbError::invalid_data("The binary answer holds an unknown enum value"));
            return read;
        }
    }
    return {};
}

// The null map of a Nullable column: one byte a row, before the values.
std::expected<void, DbError> read_null_map(ByteSource& source, std::size_t rows,
                                           std::vector<std::uint8_t>& nulls) {
    nulls.resize(rows);
    std::size_t done = 0;
    while (done < rows) {
        auto bytes = source.available();
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        if (bytes->empty()) return std::unexpected(truncated_answer());
        const std::size_t count = std::min(rows - done, bytes->size());
        std::memcpy(nulls.data() + done, bytes->data(), count);
        source.consume(count);
        done += count;
    }
    return {};
}

void apply_null_map(BlockCells& cells, std::size_t column, const std::vector<std::uint8_t>& nulls) {
    std::size_t index = 0;
    for (ResultSet::RowRun& run : cells.runs) {
        CellValue* row = run.cells().data() + column;
        const std::size_t rows = run.cells().size() / cells.columns;
        for (std::size_t r = 0; r < rows; ++r, row += cells.columns, ++index)
            if (nulls[index] != 0) *row = CellValue::null();
    }
}

// A varint at the front of `bytes`, which moves past it; none when it does not end there.
std::optional<std::uint64_t> peek_varint(std::string_view& bytes) {
    std::uint64_t value = 0;
    for (unsigned shift = 0; shift < 64 && !bytes.empty(); shift += 7) {
        const auto byte = static_cast<unsigned char>(bytes.front());
        bytes.remove_prefix(1);
        value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) return value;
    }
    return std::nullopt;
}

// True when the bytes begin the block of the described columns: their count, a row count, and
// the first column's name.
bool begins_block(std::string_view bytes, std::span<const NativeColumn> columns) {
    const auto count = peek_varint(bytes);
    if (!count || *count != columns.size() || !peek_varint(bytes)) return false;
    const auto length = peek_varint(bytes);
    return length && *length == columns[0].name.size() && bytes.starts_with(columns[0].name);
}

// The server's exception text written into the body after the answer had begun. A block of the
// described columns that happens to begin with the same bytes is still a block.
std::optional<std::string> exception_text(ByteSource& source,
                                          std::span<const NativeColumn> columns) {
    if (!source.view().starts_with("Code: ")) return std::nullopt;
    (void)source.ensure(32 + columns[0].name.size());
    if (begins_block(source.view(), columns)) return std::nullopt;
    // The line may arrive in several pieces.
    std::string line;
    constexpr std::size_t kMaxLine = 64 * 1024;
    while (line.size() < kMaxLine && line.find('\n') == std::string::npos) {
        auto bytes = source.available();
        if (!bytes || bytes->empty()) break;
        line.append(*bytes);
        source.consume(bytes->size());
    }
    std::string text = lib::utf8_lossy(std::string_view(line).substr(0, line.find('\n')));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\t'))
        text.pop_back();
    return text;
}

// The Native answer names a top-level DateTime without its zone (what old clients read).
bool same_type(std::string_view answered, const std::string& described) {
    if (answered == described) return true;
    return answered == "DateTime" && described.starts_with("DateTime(");
}

DbError changed_columns() {
    return DbError::invalid_data(std::string(kNotDescribed));
}

}  // namespace

std::optional<std::vector<NativeColumn>> plan_columns(const driver::ResultSet& description,
                                                      const ServerCalendar& calendar) {
    if (description.column_count() < 2 || description.row_count() == 0) return std::nullopt;
    std::vector<NativeColumn> columns;
    for (std::size_t r = 0; r < description.row_count(); ++r) {
        const CellValue& name = description.cell(r, 0);
        const CellValue& type = description.cell(r, 1);
        if (!name.holds_payload() || !type.holds_text()) return std::nullopt;
        auto plan = plan_column(type.payload(), calendar);
        if (!plan) return std::nullopt;
        columns.push_back(
            {std::string(name.payload()), std::string(type.payload()), std::move(*plan)});
    }
    return columns;
}

struct NativeBlockReader::State {
    explicit State(ResponseBody& body) : source(body) {}
    ByteSource source;
    std::vector<std::uint8_t> nulls;
};

NativeBlockReader::NativeBlockReader(ResponseBody& body, std::span<const NativeColumn> columns)
    : state_(std::make_unique<State>(body)), columns_(columns) {}

NativeBlockReader::~NativeBlockReader() = default;

std::expected<std::optional<std::size_t>, DbError> NativeBlockReader::next_block(
    const PlaceRows& place) {
    ByteSource& source = state_->source;
    auto start = source.available();
    if (!start) return std::unexpected(std::move(start.error()));
    if (start->empty()) return std::nullopt;
    auto peek = source.ensure(6);
    if (!peek) return std::unexpected(std::move(peek.error()));
    if (auto error = exception_text(source, columns_))
        return std::unexpected(DbError::query(*error));

    auto column_count = source.varint();
    if (!column_count) return std::unexpected(std::move(column_count.error()));
    auto row_count = source.varint();
    if (!row_count) return std::unexpected(std::move(row_count.error()));
    if (*column_count != columns_.size() || *row_count > kMaxBlockRows)
        return std::unexpected(changed_columns());

    BlockCells cells;
    cells.columns = columns_.size();
    const auto block_rows = static_cast<std::size_t>(*row_count);
    for (std::size_t c = 0; c < cells.columns; ++c) {
        auto name = source.text(kMaxHeaderText);
        if (!name) return std::unexpected(std::move(name.error()));
        if (*name != columns_[c].name) return std::unexpected(changed_columns());
        auto type = source.text(kMaxHeaderText);
        if (!type) return std::unexpected(std::move(type.error()));
        if (!same_type(*type, columns_[c].type)) return std::unexpected(changed_columns());
        // Rows are set aside once the first column proved the block the described one.
        if (c == 0) {
            cells.runs = place(block_rows);
            for (const auto& run : cells.runs) ResultSet::construct_nulls(run.cells());
        }
        const ColumnPlan& plan = columns_[c].plan;
        if (plan.nullable) {
            auto read = read_null_map(source, block_rows, state_->nulls);
            if (!read) return std::unexpected(std::move(read.error()));
        }
        auto read = read_column(source, cells, c, plan);
        if (!read) return std::unexpected(std::move(read.error()));
        if (plan.nullable) apply_null_map(cells, c, state_->nulls);
    }
    return block_rows;
}

driver::ResultSet described_result(std::span<const NativeColumn> columns) {
    std::vector<ResultColumn> described;
    described.reserve(columns.size());
    for (const NativeColumn& column : columns)
        described.push_back(ResultColumn{lib::utf8_lossy(column.name), column.type});
    return ResultSet(std::move(described));
}

std::expected<ResultSet, DbError> read_native_result(ResponseBody& body, std::uint64_t row_cap,
                                                     std::span<const NativeColumn> columns) {
    NativeBlockReader reader(body, columns);
    const std::uint64_t limit = row_cap == kNoRowCap ? kNoRowCap : row_cap + 1;
    ResultSet rows = described_result(columns);
    while (rows.row_count() < limit) {
        auto read = reader.next_block(
            [&rows](std::size_t count) { return rows.append_unbuilt_rows(count); });
        if (!read) return std::unexpected(std::move(read.error()));
        if (!*read) break;
    }
    // Every value read is a number or a payload inline or in the arena.
    rows.mark_cells_plain();
    if (row_cap != kNoRowCap && rows.row_count() > row_cap) {
        rows.truncate_rows(static_cast<std::size_t>(row_cap));
        rows.truncated = true;
    }
    return rows;
}

}  // namespace velmo::db::clickhouse::native
