#pragma once

// What a ClickHouse query session needs of the HTTP layer: one request per statement, named by a
// query id and, for a session, a server-side session id. The driver's HTTP client implements it.

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/driver/db_error.h"
#include "db/driver/query_result.h"

namespace velmo::db::clickhouse {

// The session time-out every session request asks the server for.
inline constexpr int kSessionTimeoutSeconds = 3600;

struct ClickHouseRequest {
    std::string sql;
    // Server-side query parameters by name; no value: the parameter has none.
    std::vector<std::pair<std::string, std::optional<std::string>>> params;
    std::string query_id;
    std::optional<std::string> database;
    std::optional<std::string> session_id;  // sent with kSessionTimeoutSeconds
    // The server must already know the session: without it, a server that forgot the session
    // (a restart) makes a new empty one and the statement runs in the wrong database.
    bool session_check = false;
    bool read_only = false;
    // A read whose rows may come in the binary format (the answer falls back to text by itself).
    bool binary_rows = false;
    // An import that skips the rows the server cannot read: a URL setting, which every server
    // version takes (older ones know no SETTINGS clause in an INSERT).
    bool allow_errors = false;
    // Columns an INSERT names but its data leaves out take their DEFAULT expressions.
    bool defaults_for_omitted_fields = false;
    // Set by a session while its statement may be cancelled. A kill reaches only the request
    // running at the time, so a read made of several requests asks this between them.
    const std::atomic<bool>* stop = nullptr;

    friend bool operator==(const ClickHouseRequest&, const ClickHouseRequest&) = default;
};

struct ClickHouseFailure {
    enum class Kind : std::uint8_t {
        Transport,  // no HTTP answer
        Server,     // the server's exception, with its code when it sent one
        Answer,     // the answer came but could not be read: `answer_error` as it stands
    };
    Kind kind = Kind::Transport;
    std::string message;
    std::optional<std::int64_t> code;
    std::optional<driver::DbError> answer_error;
};

// The server refused the login: an unknown user, a wrong or missing password (older servers), a
// failed authentication (newer ones).
inline bool is_login_refused(const ClickHouseFailure& failure) {
    if (failure.kind != ClickHouseFailure::Kind::Server || !failure.code) return false;
    const std::int64_t code = *failure.code;
    return code == 192 || code == 193 || code == 194 || code == 516;
}

// Reads (by their keywords) may take their rows in the binary format: should its answer not do,
// the read is asked again as text, which only a statement that changes nothing allows.
bool rows_may_come_binary(std::string_view sql);

class ClickHouseTransport {
  public:
    virtual ~ClickHouseTransport() = default;
    // Sends one request and reads its answer, keeping at most `row_limit` rows (all bits set:
    // no limit). Callable from several threads at once (the cancel request runs beside a query).
    virtual std::expected<driver::QueryResult, ClickHouseFailure> send(
        const ClickHouseRequest& request, std::uint64_t row_limit) = 0;
    // Ends at once the requests running with this stop flag, once it is set, whatever their
    // server does (a connection gone silent included).
    virtual void interrupt(const std::atomic<bool>* stop) { (void)stop; }
};

}  // namespace velmo::db::clickhouse
