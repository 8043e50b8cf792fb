#pragma once

// ClickHouse's HTTP interface through libcurl: one POST per statement, the statement as the body,
// everything else as URL parameters. Answers are read as they arrive, so a capped read stops the
// transfer after the rows it keeps. Idle connections are kept for the next request.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/clickhouse/native_reader.h"
#include "db/clickhouse/result_reader.h"
#include "db/clickhouse/tls_connector.h"
#include "db/clickhouse/transport.h"

namespace velmo::db::clickhouse {

// Hands out the next bytes of a request body: 0 at the end, an error text to abandon it.
using UploadSource = std::function<std::expected<std::size_t, std::string>(std::span<char>)>;

struct HttpClientSettings {
    std::string host;
    std::uint16_t port = 0;
    std::string user;
    std::optional<std::string> password;
    // HTTPS with this configuration; plain HTTP without one.
    tls::SharedClientConfig tls;
};

// "http(s)://host:port/", an IPv6 host in brackets.
std::string base_url(const HttpClientSettings& settings);

// The URL query string of a request: answer format, query id, database, session (with its
// time-out and, after its first request, the check that it still exists), read-only mode and
// the bound parameters, each percent-encoded.
std::string request_query_string(const ClickHouseRequest& request);

// The failure of an answer with an error status: the code from the header or the body's
// "Code: N" line, the body's first non-empty line cut before " (version ".
ClickHouseFailure server_failure(long status, std::optional<std::string> code_header,
                                 std::string_view body);

// The Base64 of "user:password" that the Authorization header carries.
std::string basic_credentials(const HttpClientSettings& settings);

// The headers that sign every request in. Basic credentials keep any byte of a password, but the
// server ends the user name at its first colon; such a name goes in the X-ClickHouse-User and
// X-ClickHouse-Key headers instead, whose values the server trims and decodes. A name and
// password that neither form carries whole are refused with the reason and the setting to change.
std::expected<std::vector<std::string>, std::string> sign_in_headers(
    const HttpClientSettings& settings);

// The message with the Base64 credentials and the password replaced by "********".
std::string redact(std::string message, const HttpClientSettings& settings);

// "written_rows" of an X-ClickHouse-Summary header: digits (as a JSON number or text, "+"
// allowed) that fit 64 bits; none otherwise.
std::optional<std::uint64_t> written_rows(const std::optional<std::string>& summary);

class Transfer;

class HttpClient final : public ClickHouseTransport,
                         public std::enable_shared_from_this<HttpClient> {
  public:
    static std::shared_ptr<HttpClient> create(HttpClientSettings settings);
    ~HttpClient() override;

    std::expected<driver::QueryResult, ClickHouseFailure> send(const ClickHouseRequest& request,
                                                               std::uint64_t row_limit) override;
    // Sends a statement whose body continues with `data` (an INSERT ... FORMAT with its rows).
    std::expected<driver::QueryResult, ClickHouseFailure> send_with_data(
        const ClickHouseRequest& request, std::string_view data);
    // Sends the bytes `body` hands out (0: the end, an error text: abandon the request) as the
    // whole request body, the statement included, so a large import never sits in memory.
    // Answers the server's written-row count when it reports one.
    std::expected<std::optional<std::uint64_t>, ClickHouseFailure> send_streamed(
        const ClickHouseRequest& request, UploadSource body);
    // Sends the statement and hands back its answer body, just past the status and headers, for
    // reading at the caller's pace; dropping it ends the transfer.
    std::expected<std::unique_ptr<ResponseBody>, ClickHouseFailure> open_stream(
        const ClickHouseRequest& request);
    // A read described first and then asked for in the Native format, its body received ahead
    // of the reader; none when it must be read as text (as `read_described` decides).
    struct NativeAnswer {
        std::unique_ptr<ResponseBody> body;
        std::vector<native::NativeColumn> columns;
    };
    std::expected<std::optional<NativeAnswer>, ClickHouseFailure> open_native(
        const ClickHouseRequest& request);
    const HttpClientSettings& settings() const { return settings_; }
    // How the server shows times (its zone, its calendar's edges), asked once.
    native::ServerCalendar server_calendar();
    // The server's version in the first cell, asked in the same request as how it shows times
    // (kept for `server_calendar`), so a connection's first read needs one request less.
    std::expected<driver::QueryResult, ClickHouseFailure> ask_version();
    // Stops the statement of that query id (see kill_query.h).
    std::expected<void, ClickHouseFailure> kill_query(const std::string& query_id);
    void interrupt(const std::atomic<bool>* stop) override;

    struct Pool;

  private:
    explicit HttpClient(HttpClientSettings settings);
    std::expected<std::unique_ptr<Transfer>, ClickHouseFailure> start(
        const ClickHouseRequest& request, std::string_view data, UploadSource upload);
    std::expected<driver::QueryResult, ClickHouseFailure> perform(const ClickHouseRequest& request,
                                                                  std::string_view data,
                                                                  UploadSource upload,
                                                                  std::uint64_t row_limit);
    // A read described first (DESCRIBE TABLE of the statement) and then read in the Native
    // format; a statement that cannot be described, or has a type the binary reader does not
    // show exactly as the text answer, is read as text.
    std::expected<driver::QueryResult, ClickHouseFailure> read_described(
        const ClickHouseRequest& request, std::uint64_t row_limit);
    std::optional<std::vector<native::NativeColumn>> described_columns(
        const ClickHouseRequest& request);
    std::expected<driver::QueryResult, ClickHouseFailure> read_text(
        const ClickHouseRequest& request, Transfer& transfer, std::uint64_t row_limit);
    HttpClientSettings settings_;
    std::string base_url_;
    std::expected<std::vector<std::string>, std::string> sign_in_;
    std::mutex calendar_mutex_;
    std::optional<native::ServerCalendar> calendar_;
    // Before the pool: its kept connections point at the connector.
    std::optional<TlsConnector> tls_connector_;
    std::unique_ptr<Pool> pool_;
};

}  // namespace velmo::db::clickhouse
