#include "db/duckdb/chunk_reader.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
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
        default:
            return Direct::None;
    }
}

struct Chunk {
    duckdb_data_chunk data = nullptr;
    std::size_t rows = 0;                // the rows kept of it
    std::vector<CellValue*> row_starts;  // where each kept row's cells are
};

struct Plan {
    const std::vector<ArrowField>& fields;
    duckdb_arrow_options options;
    std::vector<Direct> direct;  // empty when some column needs Arrow
};

template <typename T>
const T* vector_data(duckdb_vector vector) {
    return static_cast<const T*>(duckdb_vector_get_data(vector));
}

CellValue direct_cell(Direct kind, duckdb_vector vector, std::size_t i, const ArrowField& field) {
    switch (kind) {
        case Direct::Int8:
            return CellValue::from_int(vector_data<std::int8_t>(vector)[i]);
        case Direct::Int16:
            return CellValue::from_int(vector_data<std::int16_t>(vector)[i]);
        case Direct::Int32:
            return CellValue::from_int(vector_data<std::int32_t>(vector)[i]);
        case Direct::Int64:
            return CellValue::from_int(vector_data<std::int64_t>(vector)[i]);
        case Direct::UInt8:
            return CellValue::from_uint(vector_data<std::uint8_t>(vector)[i]);
        case Direct::UInt16:
            return CellValue::from_uint(vector_data<std::uint16_t>(vector)[i]);
        case Direct::UInt32:
            return CellValue::from_uint(vector_data<std::uint32_t>(vector)[i]);
        case Direct::UInt64:
            return CellValue::from_uint(vector_data<std::uint64_t>(vector)[i]);
        case Direct::Bool:
            return value_to_cell({BoolValue{vector_data<bool>(vector)[i]}}, false);
        case Direct::Float:
            return value_to_cell({FloatValue{vector_data<float>(vector)[i]}}, false);
        case Direct::Double:
            return CellValue::from_float(vector_data<double>(vector)[i]);
        case Direct::Text:
        case Direct::Blob: {
            auto text = const_cast<duckdb_string_t*>(vector_data<duckdb_string_t>(vector) + i);
            const std::string_view bytes(duckdb_string_t_data(text), duckdb_string_t_length(*text));
            return kind == Direct::Text ? CellValue::from_text(bytes) : CellValue::from_bytes(bytes);
        }
        case Direct::Date:
            return value_to_cell({DateValue{vector_data<std::int32_t>(vector)[i]}}, false);
        case Direct::Timestamp:
            return value_to_cell(
                {TimestampValue{TimeUnit::Micro, vector_data<std::int64_t>(vector)[i]}},
                field.with_zone);
        case Direct::None:
            break;
    }
    return CellValue::null();
}

// Fills the chunk's rows; an error text when Arrow could not convert it.
std::string fill_chunk(const Plan& plan, Chunk& chunk) {
    const std::size_t width = plan.fields.size();
    if (!plan.direct.empty()) {
        for (std::size_t c = 0; c < width; ++c) {
            duckdb_vector vector = duckdb_data_chunk_get_vector(chunk.data, c);
            std::uint64_t* validity = duckdb_vector_get_validity(vector);
            for (std::size_t r = 0; r < chunk.rows; ++r) {
                if (!duckdb_validity_row_is_valid(validity, r)) continue;
                chunk.row_starts[r][c] = direct_cell(plan.direct[c], vector, r, plan.fields[c]);
            }
        }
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
        for (std::size_t r = 0; r < chunk.rows; ++r)
            for (std::size_t c = 0; c < width; ++c)
                chunk.row_starts[r][c] = arrow_cell(plan.fields[c], *batch.children[c],
                                                    batch.offset + static_cast<std::int64_t>(r));
    }
    if (batch.release) batch.release(&batch);
    return text;
}

// Worker threads filling chunks in the order they come; at most a few chunks wait, so memory
// stays bounded while the engine produces faster than the workers convert.
class FillWorkers {
  public:
    FillWorkers(const Plan& plan, std::size_t count) : plan_(plan) {
        for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
        limit_ = 2 * count;
    }
    FillWorkers(const FillWorkers&) = delete;
    FillWorkers& operator=(const FillWorkers&) = delete;
    ~FillWorkers() { (void)finish(); }

    void submit(Chunk chunk) {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return queue_.size() < limit_; });
        queue_.push_back(std::move(chunk));
        ready_.notify_one();
    }
    // Waits for every chunk; the first failure's text.
    std::string finish() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        ready_.notify_all();
        for (std::thread& thread : threads_)
            if (thread.joinable()) thread.join();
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
            duckdb_destroy_data_chunk(&chunk.data);
            if (!failure.empty()) {
                std::lock_guard lock(mutex_);
                if (error_.empty()) error_ = std::move(failure);
            }
        }
    }

    const Plan& plan_;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<Chunk> queue_;
    std::size_t limit_ = 0;
    bool closing_ = false;
    std::string error_;
    std::vector<std::thread> threads_;
};

std::size_t worker_count() {
    // Half the cores: the engine's own threads produce the chunks meanwhile.
    return std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 8);
}

}  // namespace

DbResult<driver::ResultSet> read_chunks(duckdb_result* result,
                                        std::vector<driver::ResultColumn> columns,
                                        const std::vector<ArrowField>& fields,
                                        duckdb_arrow_options options, std::uint64_t row_limit) {
    driver::ResultSet rows(std::move(columns));
    Plan plan{fields, options, {}};
    const idx_t width = duckdb_column_count(result);
    for (idx_t c = 0; c < width; ++c) plan.direct.push_back(direct_of(duckdb_column_type(result, c)));
    if (width != fields.size() ||
        std::find(plan.direct.begin(), plan.direct.end(), Direct::None) != plan.direct.end())
        plan.direct.clear();

    std::unique_ptr<FillWorkers> workers;
    std::string failure;
    for (;;) {
        duckdb_data_chunk data = duckdb_fetch_chunk(*result);
        if (!data) {
            if (const char* text = duckdb_result_error(result)) failure = text;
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
        chunk.rows = static_cast<std::size_t>(
            std::min<std::uint64_t>(size, row_limit - rows.row_count()));
        if (chunk.rows < size) rows.truncated = true;
        const std::size_t first = rows.append_empty_rows(chunk.rows);
        chunk.row_starts.reserve(chunk.rows);
        for (std::size_t r = 0; r < chunk.rows; ++r) chunk.row_starts.push_back(rows.row(first + r).data());
        // The first chunk is filled here: most results are small and need no threads.
        if (first == 0) {
            failure = fill_chunk(plan, chunk);
            duckdb_destroy_data_chunk(&chunk.data);
        } else {
            if (!workers) workers = std::make_unique<FillWorkers>(plan, worker_count());
            workers->submit(std::move(chunk));
        }
        if (!failure.empty() || rows.truncated) break;
    }
    if (workers) {
        std::string late = workers->finish();
        if (failure.empty()) failure = std::move(late);
    }
    if (!failure.empty()) return std::unexpected(map_error(failure));
    return rows;
}

}  // namespace velmo::db::duckdb
