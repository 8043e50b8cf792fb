#pragma once

// Reads a ClickHouse HTTP answer (TabSeparatedWithNamesAndTypes, or a plain-text body) into a
// query result, keeping at most the caller's row cap. When a row beyond the cap arrives, the rest
// of the answer is dropped and the still-running query is killed so it neither fills memory nor
// keeps the server busy.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/clickhouse/decode.h"
#include "db/driver/db_error.h"
#include "db/driver/query_result.h"
#include "lib/utf8.h"

namespace velmo::db::clickhouse {

using driver::CellValue;
using driver::DbError;
using driver::QueryResult;
using driver::ResultColumn;
using driver::ResultSet;

// The streamed answer body.
class ResponseBody {
  public:
    virtual ~ResponseBody() = default;
    // Reads up to buffer.size() bytes; 0 at the end of the body; the error text on failure.
    virtual std::expected<std::size_t, std::string> read(std::span<char> buffer) = 0;
    // The next bytes where they already lie (a body keeping its own buffer gives them without a
    // copy), valid until the next call; `scratch` holds them otherwise. Empty at the end.
    virtual std::expected<std::string_view, std::string> next_chunk(std::span<char> scratch) {
        auto got = read(scratch);
        if (!got) return std::unexpected(std::move(got.error()));
        return std::string_view(scratch.data(), *got);
    }
    // Bytes that stay as they are for as long as `keep` is held.
    struct HeldBytes {
        std::shared_ptr<const void> keep;
        std::string_view bytes;
    };
    // The next bytes as `next_chunk` gives them, but kept apart from the body so they outlive
    // the next call (a reader hands them to other threads): a copy, unless the body can share
    // its own buffer. Empty at the end.
    virtual std::expected<HeldBytes, std::string> next_held_chunk(std::span<char> scratch) {
        auto chunk = next_chunk(scratch);
        if (!chunk) return std::unexpected(std::move(chunk.error()));
        auto copy = std::make_shared<const std::string>(*chunk);
        return HeldBytes{copy, *copy};
    }
    // Drops the rest of the body.
    virtual void close() = 0;
};

struct ClickHouseResponse {
    ResponseBody* body = nullptr;
    bool has_header = false;  // starts with the names and types lines
    std::optional<std::uint64_t> affected_rows;
    // The server did not name the format: TabSeparated without the types line comes with the
    // same content type, so an answer whose second line is not one of types is read as lines.
    bool format_unnamed = false;
};

// How to stop the running query: its id and a best-effort kill request through the connection's
// client (its outcome is ignored).
struct KillContext {
    std::string query_id;
    std::function<void(const std::string& query_id)> kill_query;
};

// The body read through one buffer, line by line; a line is a view into the buffer (or into a
// carried copy when it crosses a read), valid until the next call.
class LineReader {
  public:
    explicit LineReader(ResponseBody& body);
    // Loads the first bytes; false when the body is empty.
    std::expected<bool, DbError> fill();
    // The next line without its line feed (a carriage return stays); none at the end of body.
    std::expected<std::optional<std::string_view>, DbError> next_line();

  private:
    bool refill();
    ResponseBody* body_;
    std::vector<char> buffer_;  // for a body that has no buffer of its own
    std::string_view chunk_;    // the bytes of the last chunk not yet read
    std::string carry_;
    std::string error_;
};

// The two header lines of TabSeparatedWithNamesAndTypes; an empty body gives no columns.
struct TsvHeader {
    std::vector<std::string> names;
    std::vector<ClickHouseColumnType> types;
};
std::expected<TsvHeader, DbError> read_tsv_header(LineReader& reader);

// Splits each data line into its raw fields (reused from line to line). The server's exception
// line, or a line of another field count, is an error.
class TsvRowSplitter {
  public:
    explicit TsvRowSplitter(std::size_t columns = 0) : columns_(columns) {}
    std::expected<std::optional<std::span<const std::string_view>>, DbError> split(
        LineReader& reader);

  private:
    std::size_t columns_;
    std::vector<std::string_view> fields_;
};

// An answer read one row at a time, so an export of any size holds one line; dropping the
// stream releases the body.
class ResultStream {
  public:
    const std::vector<std::string>& names() const { return names_; }
    const std::vector<ClickHouseColumnType>& types() const { return types_; }
    // Drops the rest of the answer and its connection; later rows report the end.
    void close();

  private:
    friend std::expected<ResultStream, DbError> open_result_stream(std::unique_ptr<ResponseBody>);
    friend std::expected<std::optional<std::vector<CellValue>>, DbError> next_stream_row(
        ResultStream&);
    std::unique_ptr<ResponseBody> body_;
    std::unique_ptr<LineReader> reader_;
    std::vector<std::string> names_;
    std::vector<ClickHouseColumnType> types_;
    TsvRowSplitter splitter_;
    decode::FieldScratch scratch_;
    bool ended_ = false;
};

std::expected<ResultStream, DbError> open_result_stream(std::unique_ptr<ResponseBody> body);
// The next row, one cell per column; none at the end (and on every call after it).
std::expected<std::optional<std::vector<CellValue>>, DbError> next_stream_row(ResultStream& stream);

inline constexpr std::uint64_t kNoRowCap = static_cast<std::uint64_t>(-1);

std::expected<QueryResult, DbError> read_clickhouse_result(ClickHouseResponse& response,
                                                           std::uint64_t row_cap,
                                                           const KillContext& kill);

// One TabSeparated field with its escapes undone; a trailing lone backslash stays.
std::string unescape_tsv_field(std::string_view field);

using driver::CellKind;

// The type with any Nullable(...) and LowCardinality(...) around it removed.
std::string_view strip_type_wrappers(std::string_view type);

// True for the types whose fields are passed on still escaped (arrays, maps, tuples, nested,
// JSON, object, variant, dynamic and geometry types), through Nullable and LowCardinality.
bool is_structured_clickhouse_type(std::string_view type_text);

using lib::is_valid_utf8;

}  // namespace velmo::db::clickhouse
