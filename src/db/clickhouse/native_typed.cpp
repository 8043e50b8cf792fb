/*
 * Turns the received bytes of a block's columns into typed columns and hands them to a visitor in
 * chunks of rows. `visit_typed_rows` builds one `ColumnChunks` per column, moves each past its
 * null map and the rows before the wanted range with `start`, then calls `fill` on all of them
 * before asking any for `typed`. The readers go forward through their bytes, so chunks must be
 * filled in row order. What `typed` returns points into the reader's own buffers or the received
 * bytes, and the buffers are reused by the next `fill`. Texts in the written layout are made
 * later, when the visitor calls the column's `write` function.
 */
#include "db/clickhouse/native_typed.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <string>

#include "db/clickhouse/native_bytes.h"
#include "db/clickhouse/native_columns.h"
#include "db/clickhouse/native_values.h"
#include "lib/utf8.h"

namespace velmo::db::clickhouse::native {

using driver::CellKind;
using driver::TypedColumn;
using Layout = TypedColumn::Layout;

namespace {

// Rows handed at a time: each column's values for them fit in a few pages.
constexpr std::size_t kChunkRows = 2048;
// A view of a text in the string layout: its length, then the bytes or a prefix and a pointer.
constexpr std::size_t kViewBytes = 16;

// Copies the value out instead of casting the pointer, because `at` need not be aligned for `T`.
// `T` must be trivially copyable.
template <typename T>
T load(const char* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// `row` counts from the start of the run, and `column.first` is where that run starts in the
// chunk. With `first` 3, row 2 and width 16, the value begins at byte 80. `width` must be the size
// the values are stored with, as nothing here checks it.
const char* value_at(const TypedColumn& column, std::size_t row, std::size_t width) {
    return static_cast<const char*>(column.data) + (column.first + row) * width;
}

// Valid just for columns made by `ColumnChunks::typed`, which puts the address of the column's
// plan in `context`.
const ColumnPlan& plan_of(const TypedColumn& column) {
    return *static_cast<const ColumnPlan*>(column.context);
}

// Copies the text out, since the views passed here mostly lie in a local or thread-local buffer
// that does not outlast the row. A text longer than `kWrittenRoom` is cut there, and the result is
// the number of bytes written, with no terminator.
std::size_t put(std::string_view text, char* out) {
    const std::size_t size = std::min(text.size(), TypedColumn::kWrittenRoom);
    std::memcpy(out, text.data(), size);
    return size;
}

// Each writes the text its cell's payload holds, as `read_column` sets it.
std::size_t write_int128(const TypedColumn& column, std::size_t row, char* out) {
    WideText text;
    return put(text.of_int128(value_at(column, row, 16)), out);
}
std::size_t write_uint128(const TypedColumn& column, std::size_t row, char* out) {
    WideText text;
    return put(text.of_uint128(value_at(column, row, 16)), out);
}
std::size_t write_uuid(const TypedColumn& column, std::size_t row, char* out) {
    // 32 hex digits and 4 dashes fill this exactly.
    char digits[36];
    return put(uuid_text(value_at(column, row, 16), digits), out);
}
std::size_t write_ipv4(const TypedColumn& column, std::size_t row, char* out) {
    char digits[16];
    return put(ipv4_text(load<std::uint32_t>(value_at(column, row, 4)), digits), out);
}
// Each thread's writer keeps the day it wrote last, which the next row mostly shares.
std::size_t write_date(const TypedColumn& column, std::size_t row, char* out) {
    thread_local DateText text;
    const auto days = load<std::uint16_t>(value_at(column, row, 2));
    return put(plan_of(column).old_calendar ? text.of_old_days(days) : text.of_days(days), out);
}
std::size_t write_date32(const TypedColumn& column, std::size_t row, char* out) {
    thread_local DateText text;
    return put(text.of_days(load<std::int32_t>(value_at(column, row, 4))), out);
}
std::size_t write_date_time(const TypedColumn& column, std::size_t row, char* out) {
    thread_local DateText text;
    const auto seconds = load<std::uint32_t>(value_at(column, row, 4));
    return put(
        plan_of(column).old_calendar ? text.of_old_seconds(seconds) : text.of_seconds(seconds),
        out);
}
std::size_t write_date_time64(const TypedColumn& column, std::size_t row, char* out) {
    thread_local DateText text;
    // The stored number is a count of ticks, so the plan's scale is needed to tell seconds from
    // fraction: 1500 at scale 3 is one and a half seconds.
    return put(text.of_ticks(load<std::int64_t>(value_at(column, row, 8)), plan_of(column).scale),
               out);
}

// The typed form of a kind whose values go as they lie (after `fill` mends them), or are written.
struct Form {
    Layout layout;
    CellKind kind;
    // Set for the `Written` layout; null where the values are read from the column's data.
    TypedColumn::Write write = nullptr;
};

// Must agree with what `fill` leaves in the buffers: `typed` picks the buffer to point at from
// this layout alone.
Form form_of(ValueKind kind) {
    switch (kind) {
        case ValueKind::Int8:
            return {Layout::Int8, CellKind::Int};
        case ValueKind::Int16:
            return {Layout::Int16, CellKind::Int};
        case ValueKind::Int32:
            return {Layout::Int32, CellKind::Int};
        case ValueKind::Int64:
            return {Layout::Int64, CellKind::Int};
        case ValueKind::UInt8:
        // Shares the one-byte layout with UInt8, after `fill` has turned each value into 0 or 1.
        case ValueKind::Bool:
            return {Layout::UInt8, CellKind::UInt};
        case ValueKind::UInt16:
            return {Layout::UInt16, CellKind::UInt};
        case ValueKind::UInt32:
            return {Layout::UInt32, CellKind::UInt};
        case ValueKind::UInt64:
            return {Layout::UInt64, CellKind::UInt};
        // Both floats go out as doubles, so `fill` widens Float32 into `doubles_` first.
        case ValueKind::Float32:
        case ValueKind::Float64:
            return {Layout::Double, CellKind::Float};
        case ValueKind::Int128:
            return {Layout::Written, CellKind::Text, write_int128};
        case ValueKind::UInt128:
            return {Layout::Written, CellKind::Text, write_uint128};
        case ValueKind::Uuid:
            return {Layout::Written, CellKind::Text, write_uuid};
        case ValueKind::Ipv4:
            return {Layout::Written, CellKind::Text, write_ipv4};
        case ValueKind::Date:
            return {Layout::Written, CellKind::DateTime, write_date};
        case ValueKind::Date32:
            return {Layout::Written, CellKind::DateTime, write_date32};
        case ValueKind::DateTime:
            return {Layout::Written, CellKind::DateTime, write_date_time};
        case ValueKind::DateTime64:
            return {Layout::Written, CellKind::DateTime, write_date_time64};
        case ValueKind::String:
        case ValueKind::FixedString:
        case ValueKind::Enum8:
        case ValueKind::Enum16:
            return {Layout::StringView, CellKind::Text};
    }
    // Reached just for a value outside the enumerators. Leaving `default` out of the switch lets a
    // compiler warn when a new kind has no case.
    return {Layout::StringView, CellKind::Text};
}

// Builds the 16-byte view: a 4-byte length, then up to 12 bytes of text in place, or a 4-byte
// prefix and an 8-byte pointer. A 12-byte text is held whole; a 13-byte one is pointed at, so its
// bytes must outlive the view.
void put_view(char* view, std::string_view text) {
    const auto length = static_cast<std::uint32_t>(text.size());
    // Clears the unused tail, so that short texts leave no bytes of an earlier chunk behind them.
    std::memset(view, 0, kViewBytes);
    std::memcpy(view, &length, sizeof length);
    if (length <= 12) {
        std::memcpy(view + 4, text.data(), length);
        return;
    }
    std::memcpy(view + 4, text.data(), 4);
    const char* bytes = text.data();
    // Stores the address itself, not the bytes it points to.
    std::memcpy(view + 8, static_cast<const void*>(&bytes), sizeof bytes);
}

// One column's bytes read in turn, a chunk of rows at a time, into the typed form.
class ColumnChunks {
  public:
    // Keeps a reference to the column's plan, so `column` must outlive the reader.
    ColumnChunks(const NativeColumn& column, std::span<const std::string_view> spans)
        : plan_(column.plan),
          body_(spans),
          source_(body_, false, 0),
          width_(fixed_value_width(column.plan)),
          form_(form_of(column.plan.kind)) {}
    // Declaring these also leaves the class without moves, so a reader stays at the address where
    // it was built.
    ColumnChunks(const ColumnChunks&) = delete;
    ColumnChunks& operator=(const ColumnChunks&) = delete;

    bool is_text() const { return form_.layout == Layout::StringView; }

    // The null map of every row, then past the values of the rows before `first`.
    bool start(std::size_t rows, std::size_t first) {
        // The map covers the whole range and comes before the values, so it is read for `rows`
        // rows even when few of them are wanted.
        if (plan_.nullable && !read_null_map(source_, rows, nulls_)) return false;
        // Fixed widths are passed in one step: 1000 rows of 8 bytes skip 8000 bytes.
        if (width_ != 0) return static_cast<bool>(source_.skip(std::uint64_t{first} * width_));
        // Strings have no fixed size, so each earlier one must be read to find where the next
        // begins.
        for (std::size_t r = 0; r < first; ++r)
            if (!source_.text(std::numeric_limits<std::uint32_t>::max())) return false;
        return true;
    }

    // Reads the values of the next `count` rows, the first of them row `at` of the range.
    bool fill(std::size_t at, std::size_t count) {
        fill_validity(at, count);
        any_bytes_ = false;
        if (width_ == 0) return fill_strings(count);
        // Whole 64-bit words keep the start aligned for the widest numbers handed out. The extra
        // word covers the rounding down: 3 values of 2 bytes are 6 bytes, which gives 0 + 1 words.
        raw_.resize(count * width_ / sizeof(std::uint64_t) + 1);
        auto* bytes = reinterpret_cast<char*>(raw_.data());
        // A piece may end in the middle of a value, so the bytes are gathered into one unbroken
        // array before being read as values.
        for (std::size_t done = 0, wanted = count * width_; done < wanted;) {
            auto piece = source_.available();
            // The bytes ran out before the chunk was full, so the fill fails.
            if (!piece || piece->empty()) return false;
            const std::size_t take = std::min(wanted - done, piece->size());
            std::memcpy(bytes + done, piece->data(), take);
            source_.consume(take);
            done += take;
        }
        switch (plan_.kind) {
            case ValueKind::Bool:
                for (std::size_t r = 0; r < count; ++r) bytes[r] = bytes[r] != 0 ? 1 : 0;
                break;
            case ValueKind::Float32:
                doubles_.resize(count);
                for (std::size_t r = 0; r < count; ++r) {
                    const float value = load<float>(bytes + r * 4);
                    // A finite float takes the double its text would read back as: 0.1f becomes
                    // 0.1, not 0.10000000149011612. Infinities pass through `normal_nan`
                    // unchanged, and a NaN becomes the standard one.
                    doubles_[r] =
                        std::isfinite(value) ? float32_cell_value(value) : normal_nan(value);
                }
                break;
            case ValueKind::Float64:
                doubles_.resize(count);
                for (std::size_t r = 0; r < count; ++r)
                    doubles_[r] = normal_nan(load<double>(bytes + r * 8));
                break;
            // The views of values longer than 12 bytes point into `raw_`, so it must not be
            // resized until the chunk has been visited.
            case ValueKind::FixedString:
                views_.resize(count * kViewBytes);
                kinds_.resize(count);
                for (std::size_t r = 0; r < count; ++r)
                    add_text(r, std::string_view(bytes + r * width_, width_));
                break;
            default:
                break;
        }
        return true;
    }

    // Whether row `r` of the chunk is a Bytes payload rather than Text.
    bool bytes_at(std::size_t r) const { return is_text() && kinds_[r] != 0; }
    // Lets `visit_typed_rows` skip comparing rows when the chunk holds no such value.
    bool any_bytes() const { return is_text() && any_bytes_; }

    // The chunk's rows from `r` on.
    TypedColumn typed(std::size_t r) const {
        TypedColumn column;
        column.layout = form_.layout;
        column.kind = form_.kind;
        column.write = form_.write;
        column.context = &plan_;
        // The buffers start at the chunk's first row, so a run is marked by this offset and not by
        // moving the data pointer. The validity bits are indexed the same way.
        column.first = r;
        // A null pointer tells the reader of the column that no row of the chunk is null.
        column.validity = any_null_ ? validity_.data() : nullptr;
        if (is_text()) {
            column.data = views_.data();
            // The kind covers the whole column, so it is right just for rows alike to `r`; the
            // caller ends the run where that changes.
            if (bytes_at(r)) column.kind = CellKind::Bytes;
        } else if (form_.layout == Layout::Double) {
            column.data = doubles_.data();
        } else {
            column.data = raw_.data();
        }
        return column;
    }

  private:
    // Turns the map's byte per row, nonzero for null, into a bit per row, set for a value. `at` is
    // a row of the range, while the bits count from the chunk's start.
    void fill_validity(std::size_t at, std::size_t count) {
        any_null_ = false;
        if (!plan_.nullable) return;
        // Starts with all rows valid, rounding up to whole words: 65 rows take 2.
        validity_.assign((count + 63) / 64, ~std::uint64_t{0});
        for (std::size_t r = 0; r < count; ++r) {
            if (nulls_[at + r] == 0) continue;
            validity_[r / 64] &= ~(std::uint64_t{1} << (r % 64));
            any_null_ = true;
        }
    }

    // `views_` and `kinds_` must already have room for row `r`. The view may point at `text`,
    // whose bytes must therefore last until the next `fill`.
    void add_text(std::size_t r, std::string_view text) {
        put_view(views_.data() + r * kViewBytes, text);
        kinds_[r] = lib::is_valid_utf8(text) ? 0 : 1;
        any_bytes_ = any_bytes_ || kinds_[r] != 0;
    }

    // Takes short strings straight from the current piece, and leaves the rest to `source_.text`,
    // one at a time.
    bool fill_strings(std::size_t count) {
        views_.resize(count * kViewBytes);
        kinds_.resize(count);
        // Drops the strings the previous chunk's views pointed at; that chunk has been visited by
        // now.
        joined_.clear();
        for (std::size_t r = 0; r < count;) {
            auto available = source_.available();
            if (!available || available->empty()) return false;
            const std::string_view piece = *available;
            const char* at = piece.data();
            const char* const end = at + piece.size();
            for (; r < count && at < end; ++r) {
                const auto length = static_cast<unsigned char>(*at);
                // A length byte of 0x80 or more means the length goes on in further bytes. The
                // other test stops at a string that does not end in this piece: length 5 needs 6
                // bytes with its own, so 5 left are too few.
                if (length >= 0x80 || static_cast<std::size_t>(end - at) <= length) break;
                add_text(r, std::string_view(at + 1, length));
                at += 1 + length;
            }
            // The source must be moved past the strings taken before `source_.text` or the next
            // `available` reads from it.
            source_.consume(static_cast<std::size_t>(at - piece.data()));
            if (r == count || at == end) continue;
            // A long string, or one that continues in the next piece: kept where it lies when
            // it lies whole in this piece, else joined in a buffer of the chunk's own.
            auto text = source_.text(std::numeric_limits<std::uint32_t>::max());
            if (!text) return false;
            const bool in_piece = text->data() >= at && text->data() + text->size() <= end;
            add_text(r, in_piece ? *text : std::string_view(joined_.emplace_back(*text)));
            ++r;
        }
        return true;
    }

    const ColumnPlan& plan_;
    // Members are built in the order they are declared, and `source_` is given this one, so it
    // must stay above it.
    SpanBody body_;
    ByteSource source_;
    std::size_t width_;
    Form form_;
    std::vector<std::uint8_t> nulls_;
    std::vector<std::uint64_t> validity_;
    bool any_null_ = false;
    std::vector<std::uint64_t> raw_;  // the chunk's fixed-width values as received
    std::vector<double> doubles_;
    std::vector<char> views_;
    std::vector<std::uint8_t> kinds_;  // per text row: 1 for bytes that are not UTF-8
    bool any_bytes_ = false;
    // A deque does not move its elements when it grows at the end, so views into earlier strings
    // stay good.
    std::deque<std::string> joined_;
};

}  // namespace

void visit_typed_rows(std::span<const NativeColumn> columns,
                      std::span<const std::vector<std::string_view>> spans, std::size_t rows,
                      std::size_t first, std::size_t count,
                      const driver::ResultSet::ColumnsVisit& visit) {
    // Held by pointer because a `ColumnChunks` can be neither copied nor moved.
    std::vector<std::unique_ptr<ColumnChunks>> readers;
    readers.reserve(columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c) {
        readers.push_back(std::make_unique<ColumnChunks>(columns[c], spans[c]));
        // A column that cannot be read ends the visit without a report, here before a row is
        // handed over and below after the chunks already visited.
        if (!readers.back()->start(rows, first)) return;
    }
    std::vector<TypedColumn> typed(columns.size());
    const std::size_t end = std::min(rows, first + count);
    for (std::size_t at = first; at < end;) {
        const std::size_t chunk = std::min(kChunkRows, end - at);
        bool mixed = false;
        for (const auto& reader : readers) {
            // All columns are filled before any row is shown, so the visitor gets no chunk with
            // some columns missing.
            if (!reader->fill(at, chunk)) return;
            mixed = mixed || reader->any_bytes();
        }
        // Rows go in runs where every text column's values are all of one kind.
        for (std::size_t r = 0; r < chunk;) {
            std::size_t stop = chunk;
            if (mixed) {
                // Extends the run while each column's kind matches that of row `r`. If one text
                // column holds text, text, bytes, text, the runs are rows 0 to 1, 2 and 3. Without
                // such values the whole chunk is one run.
                stop = r + 1;
                const auto alike = [&](std::size_t next) {
                    return std::ranges::all_of(readers, [&](const auto& reader) {
                        return reader->bytes_at(next) == reader->bytes_at(r);
                    });
                };
                while (stop < chunk && alike(stop)) ++stop;
            }
            for (std::size_t c = 0; c < readers.size(); ++c) typed[c] = readers[c]->typed(r);
            // Rows are numbered within the range, not within the chunk.
            if (!visit(at + r, stop - r, typed)) return;
            r = stop;
        }
        at += chunk;
    }
}

}  // namespace velmo::db::clickhouse::native
