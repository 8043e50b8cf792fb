#include "db/duckdb/chunk_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace velmo::db::duckdb {

namespace {

using driver::CellValue;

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

struct Chunk {
    duckdb_data_chunk data = nullptr;
    std::size_t rows = 0;  // the rows kept of it
    // Where the kept rows' cells are, not yet built: the filler builds them, so the pages are
    // first touched by the thread that writes them.
    std::vector<driver::ResultSet::RowRun> runs;
};

struct Plan {
    const std::vector<ArrowField>& fields;
    duckdb_arrow_options options;
    std::vector<Direct> direct;  // per column; None goes through Arrow
    bool all_direct = false;
};

// A TIMETZ as DuckDB writes it, into the caller's buffer.
std::size_t write_time_tz(char* out, duckdb_time_tz value) {
    const std::string text = time_tz_text(value.bits);
    const std::size_t size = std::min(text.size(), kDateTimeTextRoom);
    std::copy_n(text.data(), size, out);
    return size;
}

template <typename T>
const T* vector_data(duckdb_vector vector) {
    return static_cast<const T*>(duckdb_vector_get_data(vector));
}

bool row_is_valid(const std::uint64_t* validity, std::size_t row) {
    return validity == nullptr || ((validity[row / 64] >> (row % 64)) & 1) != 0;
}

// Calls `put(run, cell, row)` for column `column` of every kept row that is not null.
template <typename Put>
void fill_column(Chunk& chunk, std::size_t width, std::size_t column, const std::uint64_t* validity,
                 Put&& put) {
    std::size_t r = 0;
    for (driver::ResultSet::RowRun& run : chunk.runs) {
        const std::span<CellValue> cells = run.cells();
        for (std::size_t at = column; at < cells.size(); at += width, ++r)
            if (row_is_valid(validity, r)) put(run, cells[at], r);
    }
}

// Fills one column straight from its vector; dates and timestamps are written as text in place,
// with no string of their own, and long texts go to the arena of their rows' block.
void fill_direct_column(Direct kind, duckdb_vector vector, const ArrowField& field, Chunk& chunk,
                        std::size_t width, std::size_t column) {
    const std::uint64_t* validity = duckdb_vector_get_validity(vector);
    const auto fill = [&]<typename T>(auto&& make) {
        const T* data = vector_data<T>(vector);
        fill_column(chunk, width, column, validity,
                    [&](auto&, CellValue& cell, std::size_t r) { cell = make(data[r]); });
    };
    // A payload kind: `text(value, buffer)` gives the payload, written into `buffer` if need be.
    const auto fill_payload = [&]<typename T>(driver::CellKind cell_kind, auto&& text) {
        const T* data = vector_data<T>(vector);
        fill_column(chunk, width, column, validity,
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
        case Direct::Bool:
            return fill.operator()<bool>(
                [](bool v) { return CellValue::from_text(v ? "true" : "false"); });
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
        case Direct::Date:
            return fill_payload.operator()<std::int32_t>(
                driver::CellKind::DateTime, [](std::int32_t days, char* buffer) {
                    return std::string_view(buffer, write_date_value(buffer, days));
                });
        case Direct::Timestamp:
        case Direct::TimestampSeconds:
        case Direct::TimestampMillis:
        case Direct::TimestampNanos: {
            const TimeUnit unit = kind == Direct::TimestampSeconds  ? TimeUnit::Second
                                  : kind == Direct::TimestampMillis ? TimeUnit::Milli
                                  : kind == Direct::TimestampNanos  ? TimeUnit::Nano
                                                                    : TimeUnit::Micro;
            return fill_payload.operator()<std::int64_t>(
                driver::CellKind::DateTime, [&field, unit](std::int64_t count, char* buffer) {
                    return std::string_view(buffer,
                                            write_timestamp(buffer, unit, count, field.with_zone));
                });
        }
        case Direct::TimeTz:
            return fill_payload.operator()<duckdb_time_tz>(
                driver::CellKind::DateTime, [](duckdb_time_tz value, char* buffer) {
                    return std::string_view(buffer, write_time_tz(buffer, value));
                });
        case Direct::Bit: {
            const duckdb_string_t* data = vector_data<duckdb_string_t>(vector);
            return fill_column(chunk, width, column, validity,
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

// Fills the chunk's rows; an error text when Arrow could not convert it.
std::string fill_chunk(const Plan& plan, Chunk& chunk) {
    const std::size_t width = plan.fields.size();
    for (const auto& run : chunk.runs) driver::ResultSet::construct_nulls(run.cells());
    const auto fill_direct_columns = [&] {
        for (std::size_t c = 0; c < width; ++c)
            if (plan.direct[c] != Direct::None)
                fill_direct_column(plan.direct[c], duckdb_data_chunk_get_vector(chunk.data, c),
                                   plan.fields[c], chunk, width, c);
    };
    if (plan.all_direct) {
        fill_direct_columns();
        return {};
    }
    ArrowArray batch{};
    duckdb_error_data error = duckdb_data_chunk_to_arrow(plan.options, chunk.data, &batch);
    std::string text;
    if (error && duckdb_error_data_has_error(error)) {
        const char* message = duckdb_error_data_message(error);
        text = message ? message : "unknown DuckDB error";
    }
    if (error) duckdb_destroy_error_data(&error);
    if (text.empty() && batch.n_children < static_cast<std::int64_t>(width))
        text = "the chunk has fewer columns than the result";
    if (text.empty()) {
        std::int64_t r = batch.offset;
        for (const auto& run : chunk.runs) {
            const std::span<CellValue> cells = run.cells();
            for (std::size_t at = 0; at < cells.size(); at += width, ++r)
                for (std::size_t c = 0; c < width; ++c)
                    if (plan.direct[c] == Direct::None)
                        cells[at + c] = arrow_cell(plan.fields[c], *batch.children[c], r);
        }
        fill_direct_columns();
    }
    if (batch.release) batch.release(&batch);
    return text;
}

// Worker threads filling chunks in the order they come; at most a few chunks wait, so memory
// stays bounded while the engine produces faster than the workers convert. Filled chunks go
// back to the fetching thread to be freed: the engine's allocator keeps a cache of freed
// memory per thread, and one such cache per worker would hold megabytes beside the result.
class FillWorkers {
  public:
    // Starts up to `count` threads: as many as the system gives, possibly none.
    FillWorkers(const Plan& plan, std::size_t count) : plan_(plan), limit_(2 * count) {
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
        std::vector<duckdb_data_chunk> filled;
        {
            std::unique_lock lock(mutex_);
            room_.wait(lock, [&] { return queue_.size() < limit_; });
            queue_.push_back(std::move(chunk));
            filled.swap(filled_);
        }
        ready_.notify_one();
        for (duckdb_data_chunk& data : filled) duckdb_destroy_data_chunk(&data);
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
        for (duckdb_data_chunk& data : filled_) duckdb_destroy_data_chunk(&data);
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
            std::string failure = fill_chunk(plan_, chunk);
            std::lock_guard lock(mutex_);
            filled_.push_back(chunk.data);
            if (!failure.empty() && error_.empty()) error_ = std::move(failure);
        }
    }

    const Plan& plan_;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<Chunk> queue_;
    std::vector<duckdb_data_chunk> filled_;  // for the fetching thread to free
    std::size_t limit_ = 0;
    bool closing_ = false;
    std::string error_;
    std::vector<std::thread> threads_;
};

}  // namespace

DbResult<driver::ResultSet> read_chunks(duckdb_result* result,
                                        std::vector<driver::ResultColumn> columns,
                                        const std::vector<ArrowField>& fields,
                                        duckdb_arrow_options options, std::uint64_t row_limit) {
    driver::ResultSet rows(std::move(columns));
    Plan plan{fields, options, {}};
    const idx_t width = duckdb_column_count(result);
    for (idx_t c = 0; c < width; ++c)
        plan.direct.push_back(direct_of(duckdb_column_type(result, c)));
    if (width != fields.size()) plan.direct.assign(fields.size(), Direct::None);
    plan.all_direct =
        std::find(plan.direct.begin(), plan.direct.end(), Direct::None) == plan.direct.end();
    // Cells read straight from the vectors are numbers or payloads inline or in the arena (an
    // engine text's length fits a cell), so letting go of a million rows need not visit each.
    // A BIT's digits are eight times its bytes and may not fit; Arrow's cells own their texts.
    const bool plain_cells = plan.all_direct && std::find(plan.direct.begin(), plan.direct.end(),
                                                          Direct::Bit) == plan.direct.end();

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
        if (rows.row_count() >= row_limit) {
            rows.truncated = true;
            duckdb_destroy_data_chunk(&data);
            break;
        }
        Chunk chunk;
        chunk.data = data;
        chunk.rows =
            static_cast<std::size_t>(std::min<std::uint64_t>(size, row_limit - rows.row_count()));
        if (chunk.rows < size) rows.truncated = true;
        // The first chunk is filled here: most results are small and need no threads. So are
        // all when no thread could be started.
        const bool first = rows.row_count() == 0;
        if (!first && !workers) {
            workers = std::make_unique<FillWorkers>(plan, driver::decode_worker_count());
            if (!workers->started()) inline_only = true;
        }
        chunk.runs = rows.append_unbuilt_rows(chunk.rows);
        if (first || inline_only) {
            failure = fill_chunk(plan, chunk);
            duckdb_destroy_data_chunk(&chunk.data);
        } else {
            workers->submit(std::move(chunk));
        }
        if (!failure.empty() || rows.truncated) break;
    }
    if (workers) {
        std::string late = workers->finish();
        if (failure.empty()) failure = std::move(late);
    }
    if (fetch_failure) return std::unexpected(std::move(*fetch_failure));
    if (!failure.empty()) return std::unexpected(map_error(failure));
    if (plain_cells) rows.mark_cells_plain();
    return rows;
}

}  // namespace velmo::db::duckdb
