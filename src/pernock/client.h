#pragma once
// The client API: a signed-in connection, SQL batches and their result streams, and cancel.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pernock/config.h"
#include "pernock/message_reader.h"
#include "pernock/ntlm.h"
#include "pernock/rpc.h"
#include "pernock/tokens.h"

namespace velmo::pernock {

struct Column {
    std::string name;
    ColumnType column_type = ColumnType::Null;
};
using Columns = std::shared_ptr<const std::vector<Column>>;

struct ResultMetadata {
    Columns columns;
    std::size_t result_index = 0;
};

struct Row {
    std::vector<ColumnData> data;
    Columns columns;
    std::size_t result_index = 0;
    std::vector<ColumnData> into_values() && { return std::move(data); }
};

struct QueryItem {
    std::variant<ResultMetadata, Row> item;
    bool is_metadata() const { return std::holds_alternative<ResultMetadata>(item); }
};

struct ExecuteResult {
    std::vector<std::uint64_t> rows_affected;
    // The counts of the request's own statements only: DONE tokens, not the DONEINPROC tokens of
    // the statements that triggers and procedures run (a plain batch's statements end in DONE).
    std::vector<std::uint64_t> statement_rows;
};
std::uint64_t execute_result_total(const ExecuteResult& r);

// What the server told the session during sign-in and since.
struct SessionState {
    std::string database;
    std::string language;
    std::uint32_t tds_version = 0;
    std::string server_program;
    std::uint32_t server_version = 0;
    std::optional<Collation> collation;
    std::uint64_t transaction = 0;  // descriptor; 0 outside a transaction
    // False once bytes of a response were dropped unparsed (a stream left unread, a malformed
    // rest after an attention), which may have begun or ended one; the next transaction ENVCHANGE
    // tells again.
    bool transaction_known = true;
    std::vector<TokenInfo> messages;  // INFO tokens of the latest response
    bool encrypted = false;           // the stream after the sign-in
    std::string tls_version;          // "TLSv1.2" or "TLSv1.3" while encrypted
};

class Client;

// A pull stream over one response; it borrows the client until it is released.
class QueryStream {
  public:
    QueryStream(QueryStream&&) noexcept;
    ~QueryStream();
    // The next metadata or row; nullopt at the end.
    Result<std::optional<QueryItem>> next_item();
    // Every result set, each a list of rows; the first error instead.
    Result<std::vector<std::vector<Row>>> into_results() &&;
    // The next row, skipping metadata.
    Result<std::optional<Row>> next_row();

  private:
    friend class Client;
    explicit QueryStream(Client& client);
    Result<std::optional<ReceivedToken>> pull();
    Result<void> position();

    Client* client_;
    std::unique_ptr<MessageReader> reader_;
    std::unique_ptr<TokenReader> tokens_;
    std::optional<ReceivedToken> lookahead_;
    std::optional<TokenError> first_error_;
    bool finished_ = false;
    Columns columns_;
    std::optional<std::size_t> result_set_;
};

class Client {
  public:
    static Result<std::unique_ptr<Client>> connect(const Config& config);
    ~Client();

    Result<QueryStream> simple_query(std::string_view text);
    // One statement with positional parameters @P1, @P2, ... sent as a call of sp_executesql.
    // A parameter can also be a whole table (a table-valued parameter).
    Result<QueryStream> query(std::string_view text, RpcValues values);
    Result<ExecuteResult> execute(std::string_view text, RpcValues values);
    // Runs a batch to its end and returns the rows-affected counts of its statements.
    Result<ExecuteResult> execute_batch(std::string_view text);
    // Cancels the running request and waits (bounded) for the server to acknowledge it.
    Result<void> send_attention();
    // From any thread: a read of the current response that waits for the server stops, the client
    // sends an attention and reads to its acknowledgement, and the read fails with an Interrupted
    // I/O error (the connection stays usable). Without a read waiting, the wake stays pending
    // until clear_interrupt().
    void interrupt() { wire_.transport().interrupt(); }
    void clear_interrupt() { wire_.transport().clear_interrupt(); }
    // The next request asks the server to reset the session first (sp_reset_connection): the
    // login's database, language and SET options come back and open transactions are rolled back.
    void reset_on_next_request() { reset_next_ = true; }
    const SessionState& session() const { return session_; }
    std::size_t packet_size() const { return wire_.packet_size; }

  private:
    friend class QueryStream;
    Client(const Config& config) : config_(config) {}
    Result<void> sign_in();
    Result<void> start_tls(bool inside_prelogin);
    // The server's NTLM challenge in its answer to the login; its error, or a protocol error,
    // without one.
    Result<std::vector<std::uint8_t>> read_sspi_challenge(std::optional<Millis> bound);
    Result<QueryStream> start_batch(std::string_view text);
    Result<QueryStream> start_rpc(std::string_view text, std::vector<RpcValue> values);
    static Result<ExecuteResult> collect_counts(QueryStream& stream);
    Result<void> guard() const;
    Result<void> flush_stream();
    // A secret message's packets are wiped once written.
    Result<void> send(PacketType type, std::span<const std::uint8_t> payload, bool secret = false);
    Result<std::vector<std::uint8_t>> read_whole_message(std::optional<Millis> bound);
    // Applies a session token (ENVCHANGE, INFO, LOGINACK) to the session state.
    void observe(const ReceivedToken& token);
    // Applies an ENVCHANGE that begins or ends a transaction; false for any other.
    bool observe_transaction(const TokenEnvChange& env);
    // Sends an attention and reads the rest of the response to its acknowledgement; where that
    // rest cannot be read with certainty the connection is closed.
    Result<void> acknowledge_attention();
    // Closes the connection after a stop whose answer cannot be read on in step, saying why.
    TdsError close_after_stop(const TdsError& e);

    Config config_;
    Wire wire_;
    SessionState session_;
    ColumnList columns_;      // latest column metadata on this connection
    AltMetadataMap compute_;  // compute-result metadata by its id, for the rows of later responses
    bool reset_next_ = false;
};

}  // namespace velmo::pernock
