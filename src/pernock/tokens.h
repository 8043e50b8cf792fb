#pragma once
// The tokens of a server response, decoded one at a time from a message.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "pernock/column_data.h"
#include "pernock/type_info.h"

namespace velmo::pernock {

struct MetaColumn {
    std::string name;
    TypeInfo type;
    std::uint16_t flags = 0;
};
using ColumnList = std::shared_ptr<const std::vector<MetaColumn>>;

struct TokenColMetadata {
    ColumnList columns;
};

struct TokenRow {
    std::vector<ColumnData> values;
};

namespace done_status {
inline constexpr std::uint16_t More = 0x01, Error = 0x02, InTransaction = 0x04, Count = 0x10,
                               Attention = 0x20, ServerError = 0x100;
}

struct TokenDone {
    enum class Kind : std::uint8_t { Done, DoneProc, DoneInProc } kind = Kind::Done;
    std::uint16_t status = 0;
    std::uint16_t current_command = 0;
    std::uint64_t rows = 0;
};

struct TokenInfo {
    TokenError message;  // an INFO token carries the same fields as an ERROR one
};

struct TokenLoginAck {
    std::uint8_t interface = 0;
    std::uint32_t tds_version = 0;
    std::string program;
    std::uint32_t program_version = 0;
};

struct TokenEnvChange {
    std::uint8_t kind = 0;
    std::string new_text, old_text;                  // the text kinds
    std::vector<std::uint8_t> new_bytes, old_bytes;  // collation and transaction kinds
    std::string routing_host;
    std::uint16_t routing_port = 0;
    std::uint32_t new_packet_size = 0, old_packet_size = 0;  // a packet-size change
};

struct SessionStateEntry {
    std::uint8_t id = 0;
    std::vector<std::uint8_t> data;
};
struct TokenSessionState {
    std::uint32_t seq_no = 0;
    std::uint8_t status = 0;  // bit 0: recoverable
    std::vector<SessionStateEntry> states;
};

struct TokenReturnStatus {
    std::int32_t value = 0;
};

struct TokenReturnValue {
    std::uint16_t ordinal = 0;
    std::string name;
    bool udf = false;  // a user-defined function's return value, not an output parameter
    ColumnData value;
};

struct TokenFeatureExtAck {
    std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> features;
};

// Compute (aggregate) results: their metadata stays on the connection for the rows that follow,
// in this response or a later one.
struct AltColumn {
    std::uint8_t op = 0;  // the aggregate operator
    std::uint16_t operand = 0;
    TypeInfo type;
    std::string name;
};
struct TokenAltMetadata {
    std::uint16_t id = 0;
    std::vector<std::uint16_t> by_columns;
    std::vector<AltColumn> columns;
};
struct TokenAltRow {
    std::uint16_t id = 0;
    std::vector<ColumnData> values;
};
using AltMetadataMap = std::map<std::uint16_t, std::shared_ptr<const TokenAltMetadata>>;

struct TokenSspi {
    std::vector<std::uint8_t> bytes;  // the server's NTLM challenge
};

// One multi-part name (such as database, schema, table) of a browse-mode result's tables.
struct TableName {
    std::vector<std::string> parts;
};
struct TokenTabName {
    std::vector<TableName> tables;
};

// Where a federated-authentication token is to be had.
struct TokenFedAuthInfo {
    std::optional<std::string> sts_url;  // info id 1
    std::optional<std::string> spn;      // info id 2
};

// The ORDER BY columns of a result.
struct TokenOrder {
    std::vector<std::uint16_t> column_indexes;
};

// Browse mode: where each result column comes from.
struct ColInfo {
    std::uint8_t col_num = 0;
    std::uint8_t table_num = 0;
    std::uint8_t status = 0;              // 0x20: the column has a name other than its result's
    std::optional<std::string> col_name;  // present exactly with 0x20
};
struct TokenColInfo {
    std::vector<ColInfo> columns;
};

using ReceivedToken =
    std::variant<TokenColMetadata, TokenRow, TokenDone, TokenError, TokenInfo, TokenLoginAck,
                 TokenEnvChange, TokenReturnStatus, TokenReturnValue, TokenFeatureExtAck,
                 TokenAltMetadata, TokenAltRow, TokenSspi, TokenTabName, TokenFedAuthInfo,
                 TokenSessionState, TokenOrder, TokenColInfo>;

// Decodes the tokens of one response message. Rows use the latest column metadata, which may
// come from an earlier response on the same connection.
class TokenReader {
  public:
    TokenReader(MessageReader& reader, ColumnList& columns, AltMetadataMap& compute)
        : reader_(reader), columns_(columns), compute_(compute) {}
    // The next token, or nullopt at the end of the message.
    Result<std::optional<ReceivedToken>> next();

  private:
    Result<std::optional<ReceivedToken>> read_token();
    Result<ReceivedToken> colmetadata();
    Result<ReceivedToken> row(bool null_bitmap);
    Result<ReceivedToken> envchange();
    Result<ReceivedToken> altmetadata();
    Result<ReceivedToken> altrow();

    MessageReader& reader_;
    ColumnList& columns_;
    AltMetadataMap& compute_;
};

}  // namespace velmo::pernock
