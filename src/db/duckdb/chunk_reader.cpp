#include "db/duckdb/chunk_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "db/driver/page_slabs.h"
#include "db/driver/query_session.h"
#include "db/driver/typed_column.h"
#include "lib/in_parts.h"

namespace velmo::db::duckdb {

namespace {

using driver::CellValue;

// A lazy range holds rows whose copied values (long texts too) take about this much at most: a
// slab of its own, which goes back when its rows are filled, and few ranges for a reader going
// through the result to hand to threads of their own. A chunk past it is cut into several ranges.
constexpr std::size_t kLazyRangeBytes = driver::kHugePageBytes;
// ...and at most this many cells: a visit decodes a whole range into cells of its own.
constexpr std::size_t kLazyRangeCells = std::size_t{1} << 19;

// Column types read straight from the vector; the others go through Arrow.
enum class Direct : std::uint8_t {
    None,
    Int8,
    Int16,
    Int32,
    Int64,
    UInt8,
    UInt16,
    UInt32,
    UInt64,
    Bool,
    Float,
    Double,
    Text,
    Blob,
    Date,
    Timestamp,
    TimestampSeconds,
    TimestampMillis,
    TimestampNanos,
    TimeTz,
    Bit,
};

Direct direct_of(duckdb_type type) {
    switch (type) {
        case DUCKDB_TYPE_TINYINT:
            return Direct::Int8;
        case DUCKDB_TYPE_SMALLINT:
            return Direct::Int16;
        case DUCKDB_TYPE_INTEGER:
            return Direct::Int32;
        case DUCKDB_TYPE_BIGINT:
            return Direct::Int64;
        case DUCKDB_TYPE_UTINYINT:
            return Direct::UInt8;
        case DUCKDB_TYPE_USMALLINT:
            return Direct::UInt16;
        case DUCKDB_TYPE_UINTEGER:
            return Direct::UInt32;
        case DUCKDB_TYPE_UBIGINT:
            return Direct::UInt64;
        case DUCKDB_TYPE_BOOLEAN:
            return Direct::Bool;
        case DUCKDB_TYPE_FLOAT:
            return Direct::Float;
        case DUCKDB_TYPE_DOUBLE:
            return Direct::Double;
        case DUCKDB_TYPE_VARCHAR:
            return Direct::Text;
        case DUCKDB_TYPE_BLOB:
            return Direct::Blob;
        case DUCKDB_TYPE_DATE:
            return Direct::Date;
        case DUCKDB_TYPE_TIMESTAMP:
        case DUCKDB_TYPE_TIMESTAMP_TZ:
            return Direct::Timestamp;
        // Arrow would cut these: the offset of a TIMETZ, the nanoseconds, a BIT's length.
        case DUCKDB_TYPE_TIMESTAMP_S:
            return Direct::TimestampSeconds;
        case DUCKDB_TYPE_TIMESTAMP_MS:
            return Direct::TimestampMillis;
        case DUCKDB_TYPE_TIMESTAMP_NS:
            return Direct::TimestampNanos;
        case DUCKDB_TYPE_TIME_TZ:
            return Direct::TimeTz;
        case DUCKDB_TYPE_BIT:
            return Direct::Bit;
        default:
            return Direct::None;
    }
}

// Where the values of a column read straight from its vector lie: in DuckDB's chunk or in a copy
// of the vector.
struct ColumnData {
    const void* data = nullptr;
    const std::uint64_t* validity = nullptr;  // none when no value is null
    std::size_t first = 0;                    // the vector's row that is the source's first
};

// The Arrow form of a chunk's columns not read straight from its vectors, shared by the parts of
// the chunk that lie in several lazy ranges.
struct ArrowBatch {
    ArrowArray array{};

    ArrowBatch() = default;
    ArrowBatch(const ArrowBatch&) = delete;
    ArrowBatch& operator=(const ArrowBatch&) = delete;
    ~ArrowBatch() {
        if (array.release) array.release(&array);
    }
};

// A fetched chunk as DuckDB gave it (flat: a fetch flattens it), or some of its rows with their
// vectors copied; its columns read through Arrow converted already, and the rows kept of it.
// Only read once converted.
struct ChunkSource {
    duckdb_data_chunk data = nullptr;   // none once its vectors are copied
    std::shared_ptr<ArrowBatch> batch;  // none when every column is read from the vectors
    std::size_t batch_first = 0;        // the batch's row that is this source's first
    std::vector<ColumnData> columns;    // per column; empty for those read through Arrow
    std::size_t rows = 0;               // the rows kept of it

    ChunkSource() = default;
    ChunkSource(duckdb_data_chunk taken, std::size_t kept) : data(taken), rows(kept) {}
    ChunkSource(const ChunkSource&) = delete;
    ChunkSource& operator=(const ChunkSource&) = delete;
    ChunkSource(ChunkSource&& other) noexcept
        : data(std::exchange(other.data, nullptr)),
          batch(std::move(other.batch)),
          batch_first(other.batch_first),
          columns(std::move(other.columns)),
          rows(other.rows) {}
    ChunkSource& operator=(ChunkSource&& other) noexcept {
        if (this != &other) {
            release();
            data = std::exchange(other.data, nullptr);
            batch = std::move(other.batch);
            batch_first = other.batch_first;
            columns = std::move(other.columns);
            rows = other.rows;
        }
        return *this;
    }
    ~ChunkSource() { release(); }

    void release_batch() noexcept { batch.reset(); }
    void release() noexcept {
        release_batch();
        if (data) duckdb_destroy_data_chunk(&data);
    }
};

// Some rows of a fetched chunk kept for lazy rows: `source` gets the copy of the chunk's rows
// from `first` on, its vectors copied into `slabs`.
struct ChunkPart {
    ChunkSource* source = nullptr;
    std::size_t first = 0;
    driver::SlabSource* slabs = nullptr;
};

// A chunk handed to a worker: filled into `runs`, or copied into `parts` for lazy rows.
struct Chunk {
    ChunkSource source;
    // Where the kept rows' cells are, not yet built: the filler builds them, so the pages are
    // first touched by the thread that writes them.
    std::vector<driver::ResultSet::RowRun> runs;
    std::vector<ChunkPart> parts;
};

struct Plan {
    std::vector<ArrowField> fields;
    std::vector<Direct> direct;  // per column; None goes through Arrow
    bool all_direct = false;
    // Per column, where every column has one: what its vector's values are, its data not set.
    std::vector<driver::TypedColumn> typed;
};

// A TIMETZ as DuckDB writes it, into the caller's buffer.
std::size_t write_time_tz(char* out, duckdb_time_tz value) {
    const std::string text = time_tz_text(value.bits);
    const std::size_t size = std::min(text.size(), kDateTimeTextRoom);
    std::copy_n(text.data(), size, out);
    return size;
}

static_assert(driver::TypedColumn::kWrittenRoom == kDateTimeTextRoom);

// 0000-01-01 and 9999-12-31, in days from 1970-01-01.
constexpr std::int64_t kFourDigitYearsFirstDay = -719528;
constexpr std::int64_t kFourDigitYearsLastDay = 2932896;

template <TimeUnit unit>
std::size_t write_timestamp_of(const driver::TypedColumn& column, std::size_t row, char* out) {
    return write_timestamp(out, unit, column.value<std::int64_t>(row),
                           static_cast<const ArrowField*>(column.context)->with_zone);
}

// A column read straight from its vector as its values lie there; its `write` is what
// `fill_direct_column` writes the cells' payloads with. None for a FLOAT (its cell is a number
// rounded through its text) or a BIT (its digits may not fit the room).
std::optional<driver::TypedColumn> typed_form(Direct kind, const ArrowField& field) {
    using Layout = driver::TypedColumn::Layout;
    const auto number = [](Layout layout, driver::CellKind cell) {
        driver::TypedColumn column;
        column.layout = layout;
        column.kind = cell;
        return column;
    };
    const auto written = [&](driver::CellKind cell, driver::TypedColumn::Write write) {
        driver::TypedColumn column = number(Layout::Written, cell);
        column.write = write;
        column.context = &field;
        return column;
    };
    switch (kind) {
        case Direct::Int8:
            return number(Layout::Int8, driver::CellKind::Int);
        case Direct::Int16:
            return number(Layout::Int16, driver::CellKind::Int);
        case Direct::Int32:
            return number(Layout::Int32, driver::CellKind::Int);
        case Direct::Int64:
            return number(Layout::Int64, driver::CellKind::Int);
        case Direct::UInt8:
            return number(Layout::UInt8, driver::CellKind::UInt);
        case Direct::UInt16:
            return number(Layout::UInt16, driver::CellKind::UInt);
        case Direct::UInt32:
            return number(Layout::UInt32, driver::CellKind::UInt);
        case Direct::UInt64:
            return number(Layout::UInt64, driver::CellKind::UInt);
        case Direct::Double:
            return number(Layout::Double, driver::CellKind::Float);
        case Direct::Text:
            return number(Layout::StringView, driver::CellKind::Text);
        case Direct::Blob:
            return number(Layout::StringView, driver::CellKind::Bytes);
        case Direct::Bool:
            return written(driver::CellKind::Text, [](const driver::TypedColumn& column,
                                                      std::size_t row, char* out) {
                const std::string_view text = column.value<bool>(row) ? "true" : "false";
                std::copy(text.begin(), text.end(), out);
                return text.size();
            });
        case Direct::Date: {
            driver::TypedColumn column =
                written(driver::CellKind::DateTime,
                        [](const driver::TypedColumn& column, std::size_t row, char* out) {
                            return write_date_value(out, column.value<std::int32_t>(row));
                        });
            // The days of the years 0 to 9999, which all write as YYYY-MM-DD.
            column.same_from = kFourDigitYearsFirstDay;
            column.same_to = kFourDigitYearsLastDay;
            return column;
        }
        case Direct::Timestamp:
            return written(driver::CellKind::DateTime, write_timestamp_of<TimeUnit::Micro>);
        case Direct::TimestampSeconds:
            return written(driver::CellKind::DateTime, write_timestamp_of<TimeUnit::Second>);
        case Direct::TimestampMillis:
            return written(driver::CellKind::DateTime, write_timestamp_of<TimeUnit::Milli>);
        case Direct::TimestampNanos:
            return written(driver::CellKind::DateTime, write_timestamp_of<TimeUnit::Nano>);
        case Direct::TimeTz:
            return written(driver::CellKind::DateTime,
                           [](const driver::TypedColumn& column, std::size_t row, char* out) {
                               return write_time_tz(out, column.value<duckdb_time_tz>(row));
                           });
        case Direct::Float:
        case Direct::Bit:
        case Direct::None:
            break;
    }
    return std::nullopt;
}

// The columns of a converted chunk source's rows [first, first + count), as they lie.
std::vector<driver::TypedColumn> typed_columns(const Plan& plan, const ChunkSource& chunk,
                                               std::size_t first) {
    std::vector<driver::TypedColumn> columns = plan.typed;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        columns[c].data = chunk.columns[c].data;
        columns[c].validity = chunk.columns[c].validity;
        columns[c].first = chunk.columns[c].first + first;
    }
    return columns;
}

template <typename T>
const T* vector_data(const ColumnData& column) {
    return static_cast<const T*>(column.data);
}

bool row_is_valid(const std::uint64_t* validity, std::size_t row) {
    return validity == nullptr || ((validity[row / 64] >> (row % 64)) & 1) != 0;
}

using Runs = std::vector<driver::ResultSet::RowRun>;

// Calls `put(run, cell, row)` for column `column` of every kept row that is not null, the rows
// counted from the vector's row `first`.
template <typename Put>
void fill_column(Runs& runs, std::size_t width, std::size_t column, const std::uint64_t* validity,
                 std::size_t first, Put&& put) {
    std::size_t r = first;
    for (driver::ResultSet::RowRun& run : runs) {
        const std::span<CellValue> cells = run.cells();
        for (std::size_t at = column; at < cells.size(); at += width, ++r)
            if (row_is_valid(validity, r)) put(run, cells[at], r);
    }
}

// Fills one column straight from its vector; dates and timestamps are written as text in place,
// with no string of their own, and long texts go to the arena of their rows' block.
void fill_direct_column(Direct kind, const ColumnData& vector, const ArrowField& field, Runs& runs,
                        std::size_t width, std::size_t column) {
    const std::uint64_t* validity = vector.validity;
    const auto fill = [&]<typename T>(auto&& make) {
        const T* data = vector_data<T>(vector);
        fill_column(runs, width, column, validity, vector.first,
                    [&](auto&, CellValue& cell, std::size_t r) { cell = make(data[r]); });
    };
    // A payload kind: `text(value, buffer)` gives the payload, written into `buffer` if need be.
    const auto fill_payload = [&]<typename T>(driver::CellKind cell_kind, auto&& text) {
        const T* data = vector_data<T>(vector);
        fill_column(runs, width, column, validity, vector.first,
                    [&](driver::ResultSet::RowRun& run, CellValue& cell, std::size_t r) {
                        char buffer[kDateTimeTextRoom];
                        run.set_payload(cell, cell_kind, text(data[r], buffer));
                    });
    };
    const auto as_int = [](auto v) { return CellValue::from_int(static_cast<std::int64_t>(v)); };
    const auto as_uint = [](auto v) { return CellValue::from_uint(static_cast<std::uint64_t>(v)); };
    switch (kind) {
        case Direct::Int8:
            return fill.operator()<std::int8_t>(as_int);
        case Direct::Int16:
            return fill.operator()<std::int16_t>(as_int);
        case Direct::Int32:
            return fill.operator()<std::int32_t>(as_int);
        case Direct::Int64:
            return fill.operator()<std::int64_t>(as_int);
        case Direct::UInt8:
            return fill.operator()<std::uint8_t>(as_uint);
        case Direct::UInt16:
            return fill.operator()<std::uint16_t>(as_uint);
        case Direct::UInt32:
            return fill.operator()<std::uint32_t>(as_uint);
        case Direct::UInt64:
            return fill.operator()<std::uint64_t>(as_uint);
        case Direct::Float:
            return fill.operator()<float>(
                [](float v) { return value_to_cell({FloatValue{v}}, false); });
        case Direct::Double:
            return fill.operator()<double>([](double v) { return CellValue::from_float(v); });
        case Direct::Text:
        case Direct::Blob:
            return fill_payload.operator()<duckdb_string_t>(
                kind == Direct::Text ? driver::CellKind::Text : driver::CellKind::Bytes,
                [](const duckdb_string_t& text, char*) {
                    auto* held = const_cast<duckdb_string_t*>(&text);
                    return std::string_view(duckdb_string_t_data(held),
                                            duckdb_string_t_length(text));
                });
        case Direct::Bool:
        case Direct::Date:
        case Direct::Timestamp:
        case Direct::TimestampSeconds:
        case Direct::TimestampMillis:
        case Direct::TimestampNanos:
        case Direct::TimeTz: {
            // Written by the typed column's own writer, so the width pass reads the same texts.
            const std::optional<driver::TypedColumn> form = typed_form(kind, field);
            if (!form) break;
            driver::TypedColumn typed = *form;
            typed.data = vector.data;
            return fill_column(
                runs, width, column, validity, vector.first,
                [&](driver::ResultSet::RowRun& run, CellValue& cell, std::size_t r) {
                    char buffer[driver::TypedColumn::kWrittenRoom];
                    run.set_payload(cell, typed.kind, {buffer, typed.write(typed, r, buffer)});
                });
        }
        case Direct::Bit: {
            const duckdb_string_t* data = vector_data<duckdb_string_t>(vector);
            return fill_column(runs, width, column, validity, vector.first,
                               [&](driver::ResultSet::RowRun& run, CellValue& cell, std::size_t r) {
                                   auto* held = const_cast<duckdb_string_t*>(&data[r]);
                                   const std::string text =
                                       bit_text(std::string_view(duckdb_string_t_data(held),
                                                                 duckdb_string_t_length(data[r])));
                                   run.set_payload(cell, driver::CellKind::Text, text);
                               });
        }
        case Direct::None:
            break;
    }
}

// Finds the vectors of the chunk's columns read straight from them and converts the others to
// Arrow; an error text when Arrow could not.
void find_vectors(const Plan& plan, ChunkSource& chunk) {
    chunk.columns.resize(plan.fields.size());
    for (std::size_t c = 0; c < plan.fields.size(); ++c) {
        if (plan.direct[c] == Direct::None) continue;
        duckdb_vector vector = duckdb_data_chunk_get_vector(chunk.data, c);
        chunk.columns[c] = {duckdb_vector_get_data(vector), duckdb_vector_get_validity(vector)};
    }
}

std::string prepare_chunk(const Plan& plan, duckdb_arrow_options options, ChunkSource& chunk) {
    find_vectors(plan, chunk);
    if (plan.all_direct) return {};
    chunk.batch = std::make_shared<ArrowBatch>();
    ArrowArray& batch = chunk.batch->array;
    duckdb_error_data error = duckdb_data_chunk_to_arrow(options, chunk.data, &batch);
    std::string text;
    if (error && duckdb_error_data_has_error(error)) {
        const char* message = duckdb_error_data_message(error);
        text = message ? message : "unknown DuckDB error";
    }
    if (error) duckdb_destroy_error_data(&error);
    if (text.empty() && batch.n_children < static_cast<std::int64_t>(plan.fields.size()))
        text = "the chunk has fewer columns than the result";
    return text;
}

// Builds the cells of `runs` and fills them from the converted chunk's kept rows, in order. Reads
// the chunk and nothing else of DuckDB's: several threads may fill from one chunk at once.
void fill_cells(const Plan& plan, const ChunkSource& chunk, Runs& runs) {
    const std::size_t width = plan.fields.size();
    for (const auto& run : runs) driver::ResultSet::construct_nulls(run.cells());
    if (!plan.all_direct) {
        const ArrowArray& batch = chunk.batch->array;
        std::int64_t r = batch.offset + static_cast<std::int64_t>(chunk.batch_first);
        for (const auto& run : runs) {
            const std::span<CellValue> cells = run.cells();
            for (std::size_t at = 0; at < cells.size(); at += width, ++r)
                for (std::size_t c = 0; c < width; ++c)
                    if (plan.direct[c] == Direct::None)
                        cells[at + c] = arrow_cell(plan.fields[c], *batch.children[c], r);
        }
    }
    for (std::size_t c = 0; c < width; ++c)
        if (plan.direct[c] != Direct::None)
            fill_direct_column(plan.direct[c], chunk.columns[c], plan.fields[c], runs, width, c);
}

// The bytes of one kept value of a column read straight from its vector.
std::size_t value_bytes(Direct kind) {
    switch (kind) {
        case Direct::Int8:
        case Direct::UInt8:
        case Direct::Bool:
            return 1;
        case Direct::Int16:
        case Direct::UInt16:
            return 2;
        case Direct::Int32:
        case Direct::UInt32:
        case Direct::Float:
        case Direct::Date:
            return 4;
        case Direct::Text:
        case Direct::Blob:
        case Direct::Bit:
            return sizeof(duckdb_string_t);
        case Direct::None:
            return 0;
        default:
            return 8;
    }
}

// A piece of `slabs` for `bytes`, on a 16-byte boundary: the texts taken between the pieces
// leave the slab at any byte.
char* take_aligned(driver::SlabSource& slabs, std::size_t bytes) {
    constexpr std::uintptr_t kAlign = 16;
    char* const piece = slabs.take(bytes + kAlign - 1);
    const auto at = reinterpret_cast<std::uintptr_t>(piece);
    return piece + (((at + kAlign - 1) & ~(kAlign - 1)) - at);
}

// A text longer than the 12 bytes DuckDB keeps inline lies elsewhere and is copied too.
bool text_is_long(const duckdb_string_t& text) {
    return text.value.inlined.length > sizeof(text.value.inlined.inlined);
}

bool is_text(Direct kind) {
    return kind == Direct::Text || kind == Direct::Blob || kind == Direct::Bit;
}

// A logical type handle let go of when it goes.
struct LogicalType {
    duckdb_logical_type type;
    explicit LogicalType(duckdb_logical_type owned) : type(owned) {}
    LogicalType(const LogicalType&) = delete;
    LogicalType& operator=(const LogicalType&) = delete;
    ~LogicalType() { duckdb_destroy_logical_type(&type); }
};

// About what each of the `rows` values of a vector read through Arrow takes in its Arrow form and
// as a cell, added to `bytes`: a text its length, a list, map or array the values it holds, a
// struct its fields, every other value a fixed amount.
void add_arrow_bytes(duckdb_vector vector, std::size_t rows, std::span<std::size_t> bytes) {
    constexpr std::size_t kValueBytes = 16;
    const LogicalType type(duckdb_vector_get_column_type(vector));
    const duckdb_type id = duckdb_get_type_id(type.type);
    const std::uint64_t* validity = duckdb_vector_get_validity(vector);
    for (std::size_t r = 0; r < rows; ++r) bytes[r] += kValueBytes;
    const auto of_children = [&](duckdb_vector child, std::size_t child_rows) {
        std::vector<std::size_t> held(child_rows, 0);
        add_arrow_bytes(child, child_rows, held);
        return held;
    };
    switch (id) {
        case DUCKDB_TYPE_VARCHAR:
        case DUCKDB_TYPE_BLOB:
        case DUCKDB_TYPE_BIT: {
            const auto* texts = static_cast<const duckdb_string_t*>(duckdb_vector_get_data(vector));
            for (std::size_t r = 0; r < rows; ++r)
                if (row_is_valid(validity, r) && text_is_long(texts[r]))
                    bytes[r] += duckdb_string_t_length(texts[r]);
            return;
        }
        case DUCKDB_TYPE_LIST:
        case DUCKDB_TYPE_MAP: {
            const auto* entries =
                static_cast<const duckdb_list_entry*>(duckdb_vector_get_data(vector));
            const auto child_rows = static_cast<std::size_t>(duckdb_list_vector_get_size(vector));
            const std::vector<std::size_t> held =
                of_children(duckdb_list_vector_get_child(vector), child_rows);
            for (std::size_t r = 0; r < rows; ++r) {
                if (!row_is_valid(validity, r)) continue;
                const std::size_t from = std::min<std::size_t>(entries[r].offset, child_rows);
                const std::size_t to = std::min<std::size_t>(from + entries[r].length, child_rows);
                for (std::size_t k = from; k < to; ++k) bytes[r] += held[k];
            }
            return;
        }
        case DUCKDB_TYPE_ARRAY: {
            const auto size = static_cast<std::size_t>(duckdb_array_type_array_size(type.type));
            const std::vector<std::size_t> held =
                of_children(duckdb_array_vector_get_child(vector), rows * size);
            for (std::size_t r = 0; r < rows; ++r)
                for (std::size_t k = r * size; k < (r + 1) * size; ++k) bytes[r] += held[k];
            return;
        }
        case DUCKDB_TYPE_STRUCT: {
            const auto fields = static_cast<std::size_t>(duckdb_struct_type_child_count(type.type));
            for (std::size_t f = 0; f < fields; ++f)
                add_arrow_bytes(duckdb_struct_vector_get_child(vector, f), rows, bytes);
            return;
        }
        default:
            return;
    }
}

// What copying each of the first `rows` rows of a fetched chunk takes, summed: `upto[r]` for the
// rows before row r. The values and the texts not inlined, which are copied too; and what the
// columns read through Arrow hold, which their Arrow form and cells hold again.
std::vector<std::size_t> copied_bytes_upto(const Plan& plan, duckdb_data_chunk data,
                                           std::size_t rows, std::size_t row_bytes) {
    std::vector<std::size_t> upto(rows + 1, 0);
    const std::span<std::size_t> of_row(upto.data() + 1, rows);
    const auto columns =
        std::min<std::size_t>(plan.fields.size(), duckdb_data_chunk_get_column_count(data));
    for (std::size_t c = 0; c < columns; ++c) {
        duckdb_vector vector = duckdb_data_chunk_get_vector(data, c);
        if (plan.direct[c] == Direct::None) {
            add_arrow_bytes(vector, rows, of_row);
            continue;
        }
        if (!is_text(plan.direct[c])) continue;
        const auto* texts = static_cast<const duckdb_string_t*>(duckdb_vector_get_data(vector));
        const std::uint64_t* validity = duckdb_vector_get_validity(vector);
        for (std::size_t r = 0; r < rows; ++r)
            if (row_is_valid(validity, r) && text_is_long(texts[r]))
                of_row[r] += duckdb_string_t_length(texts[r]);
    }
    for (std::size_t r = 0; r < rows; ++r) upto[r + 1] += upto[r] + row_bytes;
    return upto;
}

// What copying the first `rows` rows of a fetched chunk whose columns are all read straight from
// their vectors takes: the values and the long texts, as `copied_bytes_upto` counts them in all.
std::size_t copied_direct_bytes(const Plan& plan, duckdb_data_chunk data, std::size_t rows,
                                std::size_t row_bytes) {
    std::size_t bytes = row_bytes * rows;
    const auto columns =
        std::min<std::size_t>(plan.fields.size(), duckdb_data_chunk_get_column_count(data));
    for (std::size_t c = 0; c < columns; ++c) {
        if (!is_text(plan.direct[c])) continue;
        duckdb_vector vector = duckdb_data_chunk_get_vector(data, c);
        const auto* texts = static_cast<const duckdb_string_t*>(duckdb_vector_get_data(vector));
        const std::uint64_t* validity = duckdb_vector_get_validity(vector);
        for (std::size_t r = 0; r < rows; ++r)
            if (text_is_long(texts[r]) && row_is_valid(validity, r))
                bytes += texts[r].value.inlined.length;
    }
    return bytes;
}

// What copies of a fetched chunk's kept rows take, and where one too large for a lazy range of
// its own is cut. Only such a chunk needs what each row takes: a chunk of values read from the
// vectors is summed in one go.
class ChunkBytes {
  public:
    ChunkBytes(const Plan& plan, duckdb_data_chunk data, std::size_t kept, std::size_t row_bytes,
               bool has_texts)
        : kept_(kept), row_bytes_(row_bytes), total_(row_bytes * kept) {
        if (has_texts && plan.all_direct) total_ = copied_direct_bytes(plan, data, kept, row_bytes);
        if (has_texts && (!plan.all_direct || total_ > kLazyRangeBytes)) {
            upto_ = copied_bytes_upto(plan, data, kept, row_bytes);
            total_ = upto_[kept];
        }
    }

    std::size_t total() const { return total_; }
    // What the rows before row `r` take; a chunk that is not cut is only asked for its ends.
    std::size_t upto(std::size_t r) const {
        return !upto_.empty() ? upto_[r] : r == kept_ ? total_ : row_bytes_ * r;
    }
    // The end of the range from row `at`: every row when the chunk fits a range, else as many
    // rows as stay within one (one at least).
    std::size_t range_end(std::size_t at) const {
        if (total_ <= kLazyRangeBytes) return kept_;
        std::size_t end = at + 1;
        while (end < kept_ && upto(end + 1) - upto(at) <= kLazyRangeBytes) ++end;
        return end;
    }

  private:
    std::size_t kept_;
    std::size_t row_bytes_;
    std::size_t total_;
    std::vector<std::size_t> upto_;
};

// Copies the rows [first, first + part.rows) of the chunk's vectors read straight from them into
// `slabs`, texts too, for `part`, which shares the chunk's Arrow batch: a result keeps its values
// in a few huge pages instead of the engine's allocations for each chunk, and the engine reuses
// those once the chunk is let go.
void copy_vectors(const Plan& plan, const ChunkSource& chunk, std::size_t first, ChunkSource& part,
                  driver::SlabSource& slabs) {
    part.batch = chunk.batch;
    part.batch_first = chunk.batch_first + first;
    part.columns.assign(plan.fields.size(), {});
    for (std::size_t c = 0; c < plan.fields.size(); ++c) {
        const Direct kind = plan.direct[c];
        if (kind == Direct::None) continue;
        const ColumnData& from = chunk.columns[c];
        const std::size_t width = value_bytes(kind);
        const std::size_t bytes = width * part.rows;
        char* values = take_aligned(slabs, bytes);
        std::memcpy(values, static_cast<const char*>(from.data) + width * first, bytes);
        if (is_text(kind)) {
            auto* texts = reinterpret_cast<duckdb_string_t*>(values);
            for (std::size_t r = 0; r < part.rows; ++r) {
                if (!row_is_valid(from.validity, first + r) || !text_is_long(texts[r])) continue;
                const std::size_t length = duckdb_string_t_length(texts[r]);
                char* text = slabs.take(length);
                std::memcpy(text, texts[r].value.pointer.ptr, length);
                texts[r].value.pointer.ptr = text;
            }
        }
        std::uint64_t* validity = nullptr;
        if (from.validity != nullptr) {
            const std::size_t words = (part.rows + 63) / 64;
            validity = reinterpret_cast<std::uint64_t*>(
                take_aligned(slabs, words * sizeof(std::uint64_t)));
            if (first % 64 == 0) {
                std::memcpy(validity, from.validity + first / 64, words * sizeof(std::uint64_t));
            } else {
                std::fill_n(validity, words, 0);
                for (std::size_t r = 0; r < part.rows; ++r)
                    if (row_is_valid(from.validity, first + r))
                        validity[r / 64] |= std::uint64_t{1} << (r % 64);
            }
        }
        part.columns[c] = {values, validity};
    }
}

// Fills the chunk's rows; an error text when Arrow could not convert it.
std::string fill_chunk(const Plan& plan, duckdb_arrow_options options, Chunk& chunk) {
    std::string text = prepare_chunk(plan, options, chunk.source);
    if (text.empty()) {
        fill_cells(plan, chunk.source, chunk.runs);
    } else {
        for (const auto& run : chunk.runs) driver::ResultSet::construct_nulls(run.cells());
    }
    chunk.source.release_batch();
    return text;
}

// Lazy rows that build their cells from what they hold and change nothing of it, so filling in
// place and into a visit's own cells are the same.
class ReadOnlyLazyRows : public driver::ResultSet::LazyRows {
  public:
    // The ranges filled in place are filled several at once already, one thread each.
    void fill(Runs runs) noexcept final { fill_rows(runs, 1); }
    bool fill_copy(Runs runs, std::size_t threads) const noexcept final {
        fill_rows(runs, threads);
        return true;
    }

  private:
    // On at most `threads` threads, the caller's among them.
    virtual void fill_rows(const Runs& runs, std::size_t threads) const noexcept = 0;
};

// The rows of some fetched chunks kept as DuckDB gave them, or their vectors copied, built into
// their cells when first read, or into cells of a visit's own as often as asked; what they hold
// is only read. The chunks go back when the result lets go of these rows: their memory is
// DuckDB's process-wide allocator's, not the database's, so they may outlive the connection.
class LazyChunkRows final : public ReadOnlyLazyRows {
  public:
    LazyChunkRows(std::shared_ptr<const Plan> plan,
                  std::vector<std::unique_ptr<ChunkSource>> chunks,
                  std::shared_ptr<driver::SlabSource> slabs)
        : plan_(std::move(plan)), chunks_(std::move(chunks)), slabs_(std::move(slabs)) {}

  private:
    void fill_rows(const Runs& runs, std::size_t /*threads*/) const noexcept override {
        std::size_t first = 0;
        for (const auto& chunk : chunks_) {
            Runs taken =
                driver::ResultSet::rows_of_runs(runs, plan_->fields.size(), first, chunk->rows);
            fill_cells(*plan_, *chunk, taken);
            first += chunk->rows;
        }
    }

    bool visit_columns(std::size_t first, std::size_t count,
                       const driver::ResultSet::ColumnsVisit& visit) const override {
        if (plan_->typed.empty()) return false;
        const std::size_t end = first + count;
        std::size_t at = 0;
        for (const auto& chunk : chunks_) {
            const std::size_t from = std::max(first, at);
            const std::size_t to = std::min(end, at + chunk->rows);
            if (from < to && !visit(from, to - from, typed_columns(*plan_, *chunk, from - at)))
                break;
            at += chunk->rows;
        }
        return true;
    }

    std::shared_ptr<const Plan> plan_;
    std::vector<std::unique_ptr<ChunkSource>> chunks_;
    std::shared_ptr<driver::SlabSource> slabs_;  // the copied vectors of these chunks
};

// How the result's columns are read.
std::shared_ptr<const Plan> plan_of(duckdb_result* result, std::vector<ArrowField> fields) {
    auto plan = std::make_shared<Plan>();
    const idx_t width = duckdb_column_count(result);
    for (idx_t c = 0; c < width; ++c)
        plan->direct.push_back(direct_of(duckdb_column_type(result, c)));
    if (width != fields.size()) plan->direct.assign(fields.size(), Direct::None);
    plan->fields = std::move(fields);
    plan->all_direct =
        std::find(plan->direct.begin(), plan->direct.end(), Direct::None) == plan->direct.end();
    for (std::size_t c = 0; plan->all_direct && c < plan->direct.size(); ++c) {
        const auto typed = typed_form(plan->direct[c], plan->fields[c]);
        if (!typed) {
            plan->typed.clear();
            break;
        }
        plan->typed.push_back(*typed);
    }
    return plan;
}

// Cells read straight from the vectors are numbers or payloads inline or in the arena (an
// engine text's length fits a cell), so letting go of a million rows need not visit each.
// A BIT's digits are eight times its bytes and may not fit; Arrow's cells own their texts.
bool cells_are_plain(const Plan& plan) {
    return plan.all_direct &&
           std::find(plan.direct.begin(), plan.direct.end(), Direct::Bit) == plan.direct.end();
}

// A materialized result kept whole as the store of its rows. DuckDB collects a query's result
// in the process's own allocator, not the database's buffer pool, so it may outlive the
// connection. Its chunks are fetched from several threads at once with no lock of ours (one made
// the width pass's threads queue for every chunk): for such a result a fetch only reads the
// collection and copies a chunk out of it. Its one write is the C API marking the result as read
// by chunks (`result_set_type`), a store of the value it holds already: the first chunk is
// fetched on one thread in `keep_materialized` before any other is.
class HeldResult {
  public:
    explicit HeldResult(duckdb_result result) : result_(result) {}
    HeldResult(const HeldResult&) = delete;
    HeldResult& operator=(const HeldResult&) = delete;
    ~HeldResult() { duckdb_destroy_result(&result_); }

    duckdb_result* get() { return &result_; }
    std::size_t chunk_count() const { return duckdb_result_chunk_count(result_); }
    // A chunk of the result, a copy of its own; none past its end.
    duckdb_data_chunk chunk(std::size_t index) const {
        return duckdb_result_get_chunk(result_, index);
    }

  private:
    duckdb_result result_;
};

// Some rows of a chunk of a kept result: `rows` from its row `first` on, and the chunk's columns
// not read from its vectors converted to Arrow as it was read (a conversion reads the
// connection's settings, which may be gone when the rows are built).
struct ChunkPiece {
    std::size_t chunk = 0;
    std::size_t first = 0;
    std::size_t rows = 0;
    std::shared_ptr<ArrowBatch> batch;
};

// Rows of a few consecutive pieces of a kept result's chunks, built from them whenever asked.
class LazyResultRows final : public ReadOnlyLazyRows {
  public:
    LazyResultRows(std::shared_ptr<const Plan> plan, std::shared_ptr<const HeldResult> result,
                   std::vector<ChunkPiece> pieces)
        : plan_(std::move(plan)), result_(std::move(result)), pieces_(std::move(pieces)) {}

  private:
    void fill_rows(const Runs& runs, std::size_t threads) const noexcept override {
        fill_pieces_on(runs, threads, nullptr);
    }
    bool fill_copy_in_parts(Runs runs, std::size_t threads,
                            const FilledRows& filled) const noexcept override {
        fill_pieces_on(runs, threads, &filled);
        return true;
    }

    // A copy's pieces are cut across the threads it is given: a reader going through the rows
    // shows one range while the next is decoded, and one thread fetching and decoding it fell
    // behind. Each piece filled is handed to `filled`, if set, on its thread.
    void fill_pieces_on(const Runs& runs, std::size_t threads,
                        const FilledRows* filled) const noexcept {
        std::vector<std::size_t> firsts;  // each piece's first row in `runs`
        std::size_t first = 0;
        for (const ChunkPiece& piece : pieces_) {
            firsts.push_back(first);
            first += piece.rows;
        }
        const auto fill_pieces = [&](std::size_t from, std::size_t to) {
            for (std::size_t p = from; p < to; ++p) {
                fill_piece(runs, firsts[p], pieces_[p]);
                if (filled) (*filled)(firsts[p], pieces_[p].rows);
            }
        };
        const std::size_t count = pieces_.size();
        const std::size_t parts =
            std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(count, 1));
        lib::run_in_parts(
            parts, [&](std::size_t t) { fill_pieces(count * t / parts, count * (t + 1) / parts); });
    }

    void fill_piece(const Runs& runs, std::size_t first, const ChunkPiece& piece) const noexcept {
        Runs taken = driver::ResultSet::rows_of_runs(runs, plan_->fields.size(), first, piece.rows);
        ChunkSource chunk(result_->chunk(piece.chunk), piece.rows);
        // The same chunk as when the result was read.
        if (chunk.data && duckdb_data_chunk_get_size(chunk.data) >= piece.first + piece.rows) {
            find_vectors(*plan_, chunk);
            chunk.batch = piece.batch;
            chunk.batch_first = piece.first;
            for (ColumnData& column : chunk.columns) column.first = piece.first;
            fill_cells(*plan_, chunk, taken);
        } else {
            for (const auto& run : taken) driver::ResultSet::construct_nulls(run.cells());
        }
    }

    bool visit_columns(std::size_t first, std::size_t count,
                       const driver::ResultSet::ColumnsVisit& visit) const override {
        if (plan_->typed.empty()) return false;
        const std::size_t end = first + count;
        std::size_t at = 0;
        for (const ChunkPiece& piece : pieces_) {
            const std::size_t from = std::max(first, at);
            const std::size_t to = std::min(end, at + piece.rows);
            at += piece.rows;
            if (from >= to) continue;
            ChunkSource chunk(result_->chunk(piece.chunk), piece.rows);
            std::vector<driver::TypedColumn> columns;
            std::vector<std::uint64_t> none_valid;
            if (chunk.data && duckdb_data_chunk_get_size(chunk.data) >= piece.first + piece.rows) {
                find_vectors(*plan_, chunk);
                for (ColumnData& column : chunk.columns) column.first = piece.first;
                columns = typed_columns(*plan_, chunk, from - (at - piece.rows));
            } else {
                // Not the chunk it was: its rows are nulls, as when filled.
                none_valid.assign((to - from + 63) / 64, 0);
                columns = plan_->typed;
                for (driver::TypedColumn& column : columns) column.validity = none_valid.data();
            }
            if (!visit(from, to - from, columns)) break;
        }
        return true;
    }

    std::shared_ptr<const Plan> plan_;
    std::shared_ptr<const HeldResult> result_;
    std::vector<ChunkPiece> pieces_;
};

// What a worker does with a chunk; an error text when it failed.
using ChunkWork = std::function<std::string(Chunk&)>;

// Worker threads doing `work` on chunks in the order they come; at most a few chunks wait, so
// memory stays bounded while the engine produces faster than the workers convert. Chunks done
// with go back to the fetching thread to be freed: the engine's allocator keeps a cache of freed
// memory per thread, and one such cache per worker would hold megabytes beside the result.
class FillWorkers {
  public:
    // Starts up to `count` threads: as many as the system gives, possibly none.
    FillWorkers(ChunkWork chunk_work, std::size_t count)
        : work_(std::move(chunk_work)), limit_(2 * count) {
        try {
            for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // Fewer threads to be had: the queue waits for as many chunks as the started ones take
            // (with none, the caller fills the chunks itself).
            limit_ = 2 * std::max<std::size_t>(threads_.size(), 1);
        }
    }
    FillWorkers(const FillWorkers&) = delete;
    FillWorkers& operator=(const FillWorkers&) = delete;
    ~FillWorkers() { (void)finish(); }

    void submit(Chunk chunk) {
        std::vector<ChunkSource> filled;
        {
            std::unique_lock lock(mutex_);
            room_.wait(lock, [&] { return queue_.size() < limit_; });
            queue_.push_back(std::move(chunk));
            filled.swap(filled_);
        }
        ready_.notify_one();
    }
    bool started() const { return !threads_.empty(); }
    // Waits for every chunk; the first failure's text.
    std::string finish() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        ready_.notify_all();
        for (std::thread& thread : threads_)
            if (thread.joinable()) thread.join();
        filled_.clear();
        return error_;
    }

  private:
    void work() {
        for (;;) {
            Chunk chunk;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return closing_ || !queue_.empty(); });
                if (queue_.empty()) return;
                chunk = std::move(queue_.front());
                queue_.pop_front();
            }
            room_.notify_one();
            std::string failure = work_(chunk);
            std::lock_guard lock(mutex_);
            filled_.push_back(std::move(chunk.source));
            if (!failure.empty() && error_.empty()) error_ = std::move(failure);
        }
    }

    ChunkWork work_;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<Chunk> queue_;
    std::vector<ChunkSource> filled_;  // for the fetching thread to free
    std::size_t limit_ = 0;
    bool closing_ = false;
    std::string error_;
    std::vector<std::thread> threads_;
};

}  // namespace

DbResult<driver::ResultSet> read_chunks(duckdb_result* result,
                                        std::vector<driver::ResultColumn> columns,
                                        std::vector<ArrowField> fields,
                                        duckdb_arrow_options options, std::uint64_t row_limit,
                                        CellBuilding building) {
    driver::ResultSet rows(std::move(columns));
    const std::shared_ptr<const Plan> plan = plan_of(result, std::move(fields));
    const bool plain_cells = cells_are_plain(*plan);
    const bool lazy = building == CellBuilding::WhenRead;
    // Lazy rows wait in ranges of a few chunks: the first range is one chunk, so a first screen
    // builds few cells.
    std::vector<std::unique_ptr<ChunkSource>> range;
    std::size_t range_rows = 0;
    std::size_t range_bytes = 0;  // about what its copied vectors take
    std::size_t row_bytes = 0;
    for (const Direct kind : plan->direct) row_bytes += value_bytes(kind);
    // Rows of fixed-size values all take `row_bytes`; the others are measured chunk by chunk.
    const bool has_texts =
        !plan->all_direct || std::any_of(plan->direct.begin(), plan->direct.end(), is_text);
    // The first chunk is kept as it is (a small result maps no slab); the vectors of the next
    // ones are copied on workers while the next chunks are fetched, into slabs of their range.
    std::shared_ptr<driver::SlabSource> slabs;
    const ChunkWork work = [&](Chunk& chunk) {
        if (chunk.parts.empty()) return fill_chunk(*plan, options, chunk);
        std::string text = prepare_chunk(*plan, options, chunk.source);
        if (text.empty())
            for (const ChunkPart& part : chunk.parts)
                copy_vectors(*plan, chunk.source, part.first, *part.source, *part.slabs);
        return text;
    };
    const auto append_range = [&] {
        if (range.empty()) return;
        rows.append_lazy_rows(
            range_rows, std::make_unique<LazyChunkRows>(plan, std::move(range), std::move(slabs)));
        range.clear();
        slabs = nullptr;
        range_rows = 0;
        range_bytes = 0;
        if (plain_cells) rows.mark_cells_plain();
    };

    std::unique_ptr<FillWorkers> workers;
    bool inline_only = false;
    std::string failure;
    std::optional<DbError> fetch_failure;
    for (;;) {
        duckdb_data_chunk data = duckdb_fetch_chunk(*result);
        if (!data) {
            if (duckdb_result_error(result)) fetch_failure = result_error(result);
            break;
        }
        const idx_t size = duckdb_data_chunk_get_size(data);
        if (size == 0) {
            duckdb_destroy_data_chunk(&data);
            break;
        }
        const std::uint64_t held = rows.row_count() + range_rows;
        if (held >= row_limit) {
            rows.truncated = true;
            duckdb_destroy_data_chunk(&data);
            break;
        }
        const auto kept = static_cast<std::size_t>(std::min<std::uint64_t>(size, row_limit - held));
        if (kept < size) rows.truncated = true;
        // The first chunk is done here: most results are small and need no threads. So are all
        // when no thread could be started.
        const bool first = rows.row_count() == 0 && range.empty();
        if (!first && !workers) {
            workers = std::make_unique<FillWorkers>(work, driver::decode_worker_count());
            if (!workers->started()) inline_only = true;
        }
        Chunk chunk{.source = ChunkSource(data, kept), .runs = {}, .parts = {}};
        if (lazy) {
            // A chunk too large for a range of its own is cut into ranges that each stay within
            // it, sharing its Arrow batch.
            const ChunkBytes bytes(*plan, data, kept, row_bytes, has_texts);
            const std::size_t chunk_bytes = bytes.total();
            if (range_bytes + chunk_bytes > kLazyRangeBytes ||
                (range_rows + kept) * plan->fields.size() > kLazyRangeCells)
                append_range();
            if (first && chunk_bytes <= kLazyRangeBytes) {
                // Kept as it is: a small result maps no slab.
                range.push_back(std::make_unique<ChunkSource>(std::move(chunk.source)));
                range_rows = kept;
                failure = prepare_chunk(*plan, options, *range.back());
            } else {
                for (std::size_t at = 0; at < kept;) {
                    const std::size_t end = bytes.range_end(at);
                    if (at > 0) append_range();
                    range.push_back(std::make_unique<ChunkSource>());
                    range.back()->rows = end - at;
                    range_rows += end - at;
                    range_bytes += bytes.upto(end) - bytes.upto(at);
                    if (!slabs) slabs = std::make_shared<driver::SlabSource>();
                    chunk.parts.push_back({range.back().get(), at, slabs.get()});
                    at = end;
                }
                if (first || inline_only) {
                    failure = work(chunk);
                } else {
                    workers->submit(std::move(chunk));
                }
            }
            // The first range is the first chunk (or what of it fits), so a first screen builds
            // few cells.
            if (first) append_range();
        } else {
            chunk.runs = rows.append_unbuilt_rows(kept);
            if (first || inline_only) {
                failure = fill_chunk(*plan, options, chunk);
            } else {
                workers->submit(std::move(chunk));
            }
        }
        if (!failure.empty() || rows.truncated) break;
    }
    if (workers) {
        std::string late = workers->finish();
        if (failure.empty()) failure = std::move(late);
    }
    if (fetch_failure) return std::unexpected(std::move(*fetch_failure));
    if (!failure.empty()) return std::unexpected(map_error(failure));
    append_range();
    if (plain_cells) rows.mark_cells_plain();
    return rows;
}

namespace {

// What `keep_materialized` needs of a chunk of the result, whose rows are all kept.
struct LookedChunk {
    idx_t size = 0;
    ChunkBytes bytes;
};

// Every chunk of `held` looked at, the first on this thread (its fetch marks the result as read
// by chunks: a write, done before any fetch on another), the others on the decoding threads; one
// that could not be fetched or measured is left unseen, for the caller to fetch again.
std::vector<std::optional<LookedChunk>> look_at_chunks(const Plan& plan, const HeldResult& held,
                                                       std::size_t row_bytes, bool has_texts) {
    const std::size_t count = held.chunk_count();
    std::vector<std::optional<LookedChunk>> looked(count);
    const auto look = [&](std::size_t i) noexcept {
        try {
            const ChunkSource chunk(held.chunk(i), 0);
            if (!chunk.data) return;
            const idx_t size = duckdb_data_chunk_get_size(chunk.data);
            looked[i].emplace(size, ChunkBytes(plan, chunk.data, size, row_bytes, has_texts));
        } catch (...) {
            // The engine's own out-of-memory is no bad_alloc: the caller's fetch again meets it.
            looked[i].reset();
        }
    };
    look(0);
    const std::size_t rest = count - 1;
    // A thread of its own takes longer to start than a few fetches.
    constexpr std::size_t kChunksPerThread = 8;
    const std::size_t parts =
        std::clamp<std::size_t>(rest / kChunksPerThread, 1, driver::decode_worker_count());
    lib::run_in_parts(parts, [&](std::size_t p) {
        for (std::size_t i = 1 + rest * p / parts; i < 1 + rest * (p + 1) / parts; ++i) look(i);
    });
    return looked;
}

}  // namespace

DbResult<driver::ResultSet> keep_materialized(duckdb_result result,
                                              std::vector<driver::ResultColumn> columns,
                                              std::vector<ArrowField> fields,
                                              duckdb_arrow_options options,
                                              std::uint64_t row_limit) {
    auto held = std::make_shared<HeldResult>(result);
    driver::ResultSet rows(std::move(columns));
    const std::shared_ptr<const Plan> plan = plan_of(held->get(), std::move(fields));
    const bool plain_cells = cells_are_plain(*plan);
    std::size_t row_bytes = 0;
    for (const Direct kind : plan->direct) row_bytes += value_bytes(kind);
    const bool has_texts =
        !plan->all_direct || std::any_of(plan->direct.begin(), plan->direct.end(), is_text);
    // Ranges as a streamed read's: a range's rows hold about the same at most, so a visit
    // decodes as few cells at once, and the first range is the first chunk (or what of it fits),
    // so a first screen builds few cells.
    std::vector<ChunkPiece> range;
    std::size_t range_rows = 0;
    std::size_t range_bytes = 0;
    const auto append_range = [&] {
        if (range.empty()) return;
        rows.append_lazy_rows(range_rows,
                              std::make_unique<LazyResultRows>(plan, held, std::move(range)));
        range.clear();
        range_rows = 0;
        range_bytes = 0;
    };
    const std::size_t count = held->chunk_count();
    // Every row kept and none read through Arrow: the chunks are looked at ahead on several
    // threads, as fetching each is a copy of it, and ranges are then cut from what was seen.
    std::vector<std::optional<LookedChunk>> looked;
    if (plan->all_direct && row_limit == driver::RunOptions::kNoRowLimit && count > 1)
        looked = look_at_chunks(*plan, *held, row_bytes, has_texts);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t taken = rows.row_count() + range_rows;
        if (taken >= row_limit) {
            rows.truncated = true;
            break;
        }
        // Each chunk is looked at once here (or ahead) for its size, and its columns read through
        // Arrow converted and kept.
        ChunkSource chunk;
        std::optional<LookedChunk> seen;
        if (i < looked.size()) seen = std::move(looked[i]);
        if (!seen) {
            chunk = ChunkSource(held->chunk(i), 0);
            if (!chunk.data)
                return std::unexpected(map_error("the result has fewer chunks than it said"));
        }
        const idx_t size = seen ? seen->size : duckdb_data_chunk_get_size(chunk.data);
        if (!plan->all_direct)
            if (std::string text = prepare_chunk(*plan, options, chunk); !text.empty())
                return std::unexpected(map_error(text));
        const auto kept =
            static_cast<std::size_t>(std::min<std::uint64_t>(size, row_limit - taken));
        if (kept < size) rows.truncated = true;
        const ChunkBytes bytes = seen ? std::move(seen->bytes)
                                      : ChunkBytes(*plan, chunk.data, kept, row_bytes, has_texts);
        if (range_bytes + bytes.total() > kLazyRangeBytes ||
            (range_rows + kept) * plan->fields.size() > kLazyRangeCells)
            append_range();
        // A chunk too large for a range of its own is cut into ranges that each stay within it.
        for (std::size_t at = 0; at < kept;) {
            const std::size_t end = bytes.range_end(at);
            if (at > 0) append_range();
            range.push_back({i, at, end - at, chunk.batch});
            range_rows += end - at;
            range_bytes += bytes.upto(end) - bytes.upto(at);
            at = end;
            if (i == 0) append_range();
        }
    }
    append_range();
    if (plain_cells) rows.mark_cells_plain();
    return rows;
}

bool reads_directly(duckdb_prepared_statement statement) {
    const idx_t width = duckdb_prepared_statement_column_count(statement);
    for (idx_t c = 0; c < width; ++c)
        if (direct_of(duckdb_prepared_statement_column_type(statement, c)) == Direct::None)
            return false;
    return true;
}

}  // namespace velmo::db::duckdb
