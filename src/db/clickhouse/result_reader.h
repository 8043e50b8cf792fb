#pragma once

// Reads a ClickHouse HTTP answer (TabSeparatedWithNamesAndTypes, or a plain-text body) into a
// query result, keeping at most the caller's row cap. When a row beyond the cap arrives, the rest
// of the answer is dropped and the still-running query is killed so it neither fills memory nor
// keeps the server busy.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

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
    // Drops the rest of the body.
    virtual void close() = 0;
};

struct ClickHouseResponse {
    ResponseBody* body = nullptr;
    bool has_header = false;  // starts with the names and types lines
    std::optional<std::uint64_t> affected_rows;
};

// How to stop the running query: its id and a best-effort kill request through the connection's
// client (its outcome is ignored).
struct KillContext {
    std::string query_id;
    std::function<void(const std::string& query_id)> kill_query;
};

inline constexpr std::uint64_t kNoRowCap = static_cast<std::uint64_t>(-1);

std::expected<QueryResult, DbError> read_clickhouse_result(ClickHouseResponse& response,
                                                           std::uint64_t row_cap,
                                                           const KillContext& kill);

// One TabSeparated field with its escapes undone; a trailing lone backslash stays.
std::string unescape_tsv_field(std::string_view field);

// The type with any Nullable(...) and LowCardinality(...) around it removed.
std::string_view strip_type_wrappers(std::string_view type);

// True for the types whose fields are passed on still escaped (arrays, maps, tuples, nested,
// JSON, object, variant, dynamic and geometry types), through Nullable and LowCardinality.
bool is_structured_clickhouse_type(std::string_view type_text);

using lib::is_valid_utf8;

}  // namespace velmo::db::clickhouse
