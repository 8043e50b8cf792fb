/*
 * Stages rows of cells through a DuckDB appender that runs a given insert statement, and can track
 * down the rows that fail. Each batch gets its column types from its own values, and the open
 * appender is reused while those types stay the same. Batches that need no conversion are copied
 * into data chunks, the others are appended value by value, and a flush then ends the batch. An
 * error closes the appender, so the next write opens a new one. Finding the failing rows is done
 * by writing ever smaller pieces of the batch.
 */
#include "db/duckdb/import_appender.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "lib/utf8.h"

namespace velmo::db::duckdb {

namespace {

using driver::CellKind;
using driver::CellValue;

// A staged column's type: the one kind its values share, bytes when any value is bytes (a text
// then reaches a binary column as the engine casts it), text otherwise.
duckdb_type staged_type(std::span<const std::vector<CellValue>> rows, std::size_t column) {
    // A mix does not end the scan, because a bytes value further down still makes the column a
    // BLOB. Once set, the mixed flag stays set: Int, Float, Float gives VARCHAR.
    std::optional<CellKind> shared;
    bool mixed = false;
    for (const auto& row : rows) {
        if (column >= row.size()) continue;
        const CellKind kind = row[column].kind();
        if (kind == CellKind::Null) continue;
        if (kind == CellKind::Bytes) return DUCKDB_TYPE_BLOB;
        if (shared && *shared != kind) mixed = true;
        shared = kind;
    }
    // A column with no value but NULL ends up here too, as does one that mixes Int and UInt.
    if (!shared || mixed) return DUCKDB_TYPE_VARCHAR;
    switch (*shared) {
        case CellKind::Int:
            return DUCKDB_TYPE_BIGINT;
        case CellKind::UInt:
            return DUCKDB_TYPE_UBIGINT;
        case CellKind::Float:
            return DUCKDB_TYPE_DOUBLE;
        default:
            return DUCKDB_TYPE_VARCHAR;
    }
}

// Whether every value of the column is staged as it is, with nothing converted on the way.
bool stages_as_is(std::span<const std::vector<CellValue>> rows, std::size_t column,
                  duckdb_type type) {
    // The numeric types are chosen only when all non-null values share that kind, so they need no
    // second scan.
    if (type != DUCKDB_TYPE_VARCHAR && type != DUCKDB_TYPE_BLOB) return true;
    for (const auto& row : rows) {
        if (column >= row.size() || row[column].is_null()) continue;
        // A text that is not UTF-8 would be staged as NULL; the value path refuses it.
        const bool as_is = type == DUCKDB_TYPE_BLOB ? row[column].kind() == CellKind::Bytes
                                                    : row[column].holds_text() &&
                                                          lib::is_valid_utf8(row[column].payload());
        if (!as_is) return false;
    }
    return true;
}

// Fills one column vector from rows whose values all have the vector's type (see stages_as_is).
void fill_vector(duckdb_vector vector, duckdb_type type,
                 std::span<const std::vector<CellValue>> rows, std::size_t column) {
    // The validity mask is requested at the first NULL, so a column without one never needs it.
    // The pointer must be fetched after the mask is made writable.
    std::uint64_t* validity = nullptr;
    void* data = duckdb_vector_get_data(vector);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        // A row too short to reach this column counts as NULL, just as in the value path.
        if (column >= row.size() || row[column].is_null()) {
            if (!validity) {
                duckdb_vector_ensure_validity_writable(vector);
                validity = duckdb_vector_get_validity(vector);
            }
            duckdb_validity_set_row_invalid(validity, i);
            continue;
        }
        const CellValue& cell = row[column];
        // The vector's type alone decides how a cell is read, so the caller must have checked that
        // the kinds match.
        switch (type) {
            case DUCKDB_TYPE_BIGINT:
                static_cast<std::int64_t*>(data)[i] = cell.as_int();
                break;
            case DUCKDB_TYPE_UBIGINT:
                static_cast<std::uint64_t*>(data)[i] = cell.as_uint();
                break;
            case DUCKDB_TYPE_DOUBLE:
                static_cast<double*>(data)[i] = cell.as_float();
                break;
            default: {
                const std::string_view bytes = cell.payload();
                duckdb_vector_assign_string_element_len(vector, i, bytes.data(), bytes.size());
                break;
            }
        }
    }
}

// Appends by the cell's own kind, not the staged column's type, which leaves the conversion to the
// appender. An Int in a column staged as VARCHAR is handed over as an integer.
duckdb_state append_cell(duckdb_appender appender, const CellValue& cell) {
    switch (cell.kind()) {
        case CellKind::Null:
            return duckdb_append_null(appender);
        case CellKind::Int:
            return duckdb_append_int64(appender, cell.as_int());
        case CellKind::UInt:
            return duckdb_append_uint64(appender, cell.as_uint());
        case CellKind::Float:
            return duckdb_append_double(appender, cell.as_float());
        case CellKind::Bytes: {
            const std::string_view bytes = cell.payload();
            return duckdb_append_blob(appender, bytes.data(), bytes.size());
        }
        case CellKind::Text:
        case CellKind::DateTime:
        case CellKind::Bson:
            break;
    }
    const std::string_view text = cell.payload();
    return duckdb_append_varchar_length(appender, text.data(), text.size());
}

// The message belongs to the error data, so it is copied before that is destroyed. The fallback is
// used when there is no error or its message is empty.
std::string appender_error_text(duckdb_appender appender, const char* fallback) {
    duckdb_error_data error = duckdb_appender_error_data(appender);
    std::string text;
    if (error && duckdb_error_data_has_error(error)) {
        const char* message = duckdb_error_data_message(error);
        if (message) text = message;
    }
    if (error) duckdb_destroy_error_data(&error);
    return text.empty() ? fallback : text;
}

}  // namespace

ImportAppender::ImportAppender(duckdb_connection connection, std::string insert,
                               std::vector<std::string> columns)
    : connection_(connection),
      insert_(std::move(insert)),
      names_(std::move(columns)),
      columns_(names_.size()) {}

ImportAppender::~ImportAppender() {
    close();
}

void ImportAppender::close() {
    // Everything was flushed by `write`; what is left after an error is thrown away.
    if (appender_) duckdb_appender_destroy(&appender_);
    // Clearing the handles lets this run again from the destructor or from open without destroying
    // anything twice.
    appender_ = nullptr;
    if (chunk_) duckdb_destroy_data_chunk(&chunk_);
    chunk_ = nullptr;
    types_.clear();
}

DbResult<void> ImportAppender::open(const std::vector<duckdb_type>& types) {
    close();
    std::vector<duckdb_logical_type> logical;
    logical.reserve(types.size());
    for (duckdb_type type : types) logical.push_back(duckdb_create_logical_type(type));
    std::vector<const char*> names;
    names.reserve(names_.size());
    for (const std::string& name : names_) names.push_back(name.c_str());
    // Kept in a local until creation succeeds, so after a failure the member stays null and the
    // next write tries again.
    duckdb_appender appender = nullptr;
    const duckdb_state state =
        duckdb_appender_create_query(connection_, insert_.c_str(), logical.size(), logical.data(),
                                     nullptr, names.data(), &appender);
    // The chunk is built from the same logical types as the appender, so their columns line up,
    // and this must happen before those types are destroyed.
    if (state == DuckDBSuccess) chunk_ = duckdb_create_data_chunk(logical.data(), logical.size());
    for (duckdb_logical_type& type : logical) duckdb_destroy_logical_type(&type);
    if (state != DuckDBSuccess) {
        // A failed creation can still leave a handle that carries the error, so the text is read
        // first and the handle destroyed after.
        std::string text = appender ? appender_error_text(appender, "could not create the appender")
                                    : "could not create the appender";
        if (appender) duckdb_appender_destroy(&appender);
        return std::unexpected(map_error(text));
    }
    appender_ = appender;
    types_ = types;
    return {};
}

DbResult<void> ImportAppender::write(std::span<const std::vector<CellValue>> rows) {
    if (rows.empty()) return {};
    // Types come from this batch alone. If a column held Int in the last batch and only NULL in
    // this one, it changes from BIGINT to VARCHAR and the appender is reopened.
    std::vector<duckdb_type> types(columns_);
    bool as_is = true;
    for (std::size_t c = 0; c < columns_; ++c) {
        types[c] = staged_type(rows, c);
        as_is = as_is && stages_as_is(rows, c, types[c]);
    }
    if (!appender_ || types != types_)
        if (auto opened = open(types); !opened) return opened;
    // One column that needs conversion sends the whole batch down the value path.
    if (auto staged = as_is ? stage_chunks(rows) : stage_values(rows); !staged) return staged;
    if (duckdb_appender_flush(appender_) != DuckDBSuccess) return fail("could not write the rows");
    return {};
}

DbResult<void> ImportAppender::fail(const char* fallback) {
    // The text must be taken before close, which destroys the appender that holds it.
    DbError error = map_error(appender_error_text(appender_, fallback));
    close();
    return std::unexpected(std::move(error));
}

// Short rows are padded with NULL and cells beyond the column count are ignored, so each row ends
// with exactly the expected number of values.
DbResult<void> ImportAppender::stage_values(std::span<const std::vector<CellValue>> rows) {
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < columns_; ++c) {
            const duckdb_state state =
                c < row.size() ? append_cell(appender_, row[c]) : duckdb_append_null(appender_);
            if (state != DuckDBSuccess) return fail("could not stage a value");
        }
        if (duckdb_appender_end_row(appender_) != DuckDBSuccess)
            return fail("could not stage a row");
    }
    return {};
}

DbResult<void> ImportAppender::stage_chunks(std::span<const std::vector<CellValue>> rows) {
    if (!chunk_) return fail("could not stage the rows");
    const std::size_t capacity = duckdb_vector_size();
    // A chunk holds at most one vector's worth of rows. With a vector size of 2048, 5000 rows go
    // out as 2048, 2048 and 904.
    for (std::size_t first = 0; first < rows.size(); first += capacity) {
        const auto piece = rows.subspan(first, std::min(capacity, rows.size() - first));
        // The chunk is reused, so NULL marks from the previous piece have to be cleared before
        // filling.
        duckdb_data_chunk_reset(chunk_);
        for (std::size_t c = 0; c < columns_; ++c)
            fill_vector(duckdb_data_chunk_get_vector(chunk_, c), types_[c], piece, c);
        duckdb_data_chunk_set_size(chunk_, piece.size());
        if (duckdb_append_data_chunk(appender_, chunk_) != DuckDBSuccess)
            return fail("could not stage the rows");
    }
    return {};
}

// Returns one failure per rejected row, indexed from the start of the given rows. Retrying relies
// on a failed write leaving none of its rows behind, or they would be inserted twice.
std::vector<import::ItemFailure> ImportAppender::write_each(
    std::span<const std::vector<CellValue>> rows) {
    // Below this size a failed piece is tried row by row: splitting further costs more writes
    // than it saves when most of its rows fail.
    constexpr std::size_t kRowByRow = 16;
    std::vector<import::ItemFailure> failures;
    const auto attempt = [&](auto& self, std::size_t first, std::size_t count) -> void {
        auto written = write(rows.subspan(first, count));
        if (written) return;
        if (count == 1) {
            failures.push_back({first, std::move(written.error())});
            return;
        }
        if (count <= kRowByRow) {
            for (std::size_t i = 0; i < count; ++i) self(self, first + i, 1);
            return;
        }
        // With 100 rows and only row 70 bad, 0-49 succeeds, 50-99 and 50-74 fail, 50-61 succeeds,
        // and the 13 rows 62-74 are tried singly before 75-99 is written whole. Going left first
        // keeps the failures in ascending order.
        const std::size_t half = count / 2;
        self(self, first, half);
        self(self, first + half, count - half);
    };
    attempt(attempt, 0, rows.size());
    return failures;
}

}  // namespace velmo::db::duckdb
