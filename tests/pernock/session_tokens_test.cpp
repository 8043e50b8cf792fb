// The session tokens and the token stream's own checks, decoded from recorded bytes.

#include "pernock/session_tokens.h"

#include <gtest/gtest.h>

#include <string>

#include "pernock/browse_tokens.h"
#include "recorded_message.h"

namespace velmo::pernock {
namespace {

using recorded::Bytes;
using recorded::decode;
using recorded::error_or;

// A token body, its decoder and the outcome it gives.
struct DecoderCase {
    const char* name;
    Bytes body;
    std::function<std::string(MessageReader&)> decoder;
    std::string want;
};

// An ASCII text as B_VARCHAR.
Bytes b_varchar(const std::string& text) {
    Bytes out = {static_cast<std::uint8_t>(text.size())};
    for (const char c : text) out.insert(out.end(), {static_cast<std::uint8_t>(c), 0});
    return out;
}

Bytes with_length(Bytes body, int width) {
    Bytes out;
    for (int i = 0; i < width; ++i)
        out.push_back(static_cast<std::uint8_t>(body.size() >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes packet_size_change(const std::string& now, const std::string& before) {
    Bytes body = {4};
    for (const auto& text : {now, before}) {
        const Bytes part = b_varchar(text);
        body.insert(body.end(), part.begin(), part.end());
    }
    return with_length(body, 2);
}

// Reads the whole recorded message as the client does and answers each token's kind or the
// error, and the packet size the connection then has.
std::string stream(const Bytes& message) {
    Wire wire;
    wire.transport().encrypt(
        std::make_unique<recorded::ChunkedStream>(recorded::packet(4, message), 1000));
    MessageReader reader(wire, std::nullopt);
    ColumnList columns;
    AltMetadataMap compute;
    TokenReader tokens(reader, columns, compute);
    std::string out;
    for (;;) {
        auto t = tokens.next();
        if (!t) {
            out += "error: " + error_display(t.error());
            break;
        }
        if (!*t) break;
        out += "token " + std::to_string((*t)->index()) + "; ";
    }
    return out + " size " + std::to_string(wire.packet_size);
}

TEST(TokenStream, PacketSizesTypeBytesAndRowsWithoutMetadata) {
    struct Case {
        const char* name;
        Bytes message;
        std::string want;
    };
    auto env = [](Bytes change) {
        Bytes out = {0xE3};
        out.insert(out.end(), change.begin(), change.end());
        return out;
    };
    const std::vector<Case> cases = {
        {"a new size", env(packet_size_change("4096", "8000")), "token 6;  size 4096"},
        {"the largest size", env(packet_size_change("32767", "4096")), "token 6;  size 32767"},
        {"the smallest size with a plus", env(packet_size_change("+512", "4096")),
         "token 6;  size 512"},
        {"below the smallest", env(packet_size_change("511", "4096")),
         "error: Protocol error: server requested an invalid packet size of 511 size 4096"},
        {"above the largest", env(packet_size_change("32768", "4096")),
         "error: Protocol error: server requested an invalid packet size of 32768 size 4096"},
        {"a negative size", env(packet_size_change("-512", "4096")),
         "error: Error parsing an integer: invalid digit found in string size 4096"},
        {"letters in the size", env(packet_size_change("5x", "4096")),
         "error: Error parsing an integer: invalid digit found in string size 4096"},
        {"an empty size", env(packet_size_change("", "4096")),
         "error: Error parsing an integer: cannot parse integer from empty string size 4096"},
        {"type byte 0", {0x00}, "error: Protocol error: invalid token type 0 size 4096"},
        {"type byte af", {0xAF}, "error: Protocol error: invalid token type af size 4096"},
        {"a row first",
         {0xD1, 1},
         "error: Protocol error: ROW token arrived before any COLMETADATA size 4096"},
        {"an nbcrow first",
         {0xD2, 1},
         "error: Protocol error: NBCROW token arrived before any COLMETADATA size 4096"},
        {"an empty message", {}, " size 4096"},
    };
    for (const Case& c : cases) EXPECT_EQ(stream(c.message), c.want) << c.name;
}

TEST(SessionTokens, EnvironmentChangesDecodeOrFailWithTheirTexts) {
    auto change = [](MessageReader& r) {
        return error_or<TokenEnvChange>(decode_env_change(r), [](const TokenEnvChange& e) {
            return std::to_string(e.kind) + " '" + e.new_text + "' '" + e.old_text + "' " +
                   std::to_string(e.new_bytes.size()) + "/" + std::to_string(e.old_bytes.size()) +
                   " " + e.routing_host + ":" + std::to_string(e.routing_port);
        });
    };
    const std::string eof =
        "error: An error occurred during the attempt of performing I/O: failed to fill whole "
        "buffer";
    struct Case {
        const char* name;
        Bytes body;  // without the length
        std::string want;
    };
    Bytes database = {1};
    for (const auto& part : {b_varchar("new"), b_varchar("old")})
        database.insert(database.end(), part.begin(), part.end());
    Bytes longer = database;
    longer.insert(longer.end(), {9, 9, 9});
    const std::vector<Case> cases = {
        {"an empty body", {}, eof},
        {"type 14", {14}, "error: Protocol error: invalid envchange type e"},
        {"type 21", {21}, "error: Protocol error: invalid envchange type 15"},
        {"type 0", {0}, "error: Protocol error: invalid envchange type 0"},
        {"database", database, "1 'new' 'old' 0/0 :0"},
        {"a body longer than its type needs", longer, "1 'new' 'old' 0/0 :0"},
        {"a descriptor of 4 bytes",
         {8, 4, 1, 2, 3, 4},
         "error: Protocol error: ENVCHANGE transaction descriptor length 4, expected 8"},
        {"begin without its length", {8}, eof},
        {"a descriptor cut short", {11, 8, 1, 2, 3}, eof},
        {"enlisting", {11, 8, 1, 2, 3, 4, 5, 6, 7, 8}, "11 '' '' 8/0 :0"},
        {"commit", {9}, "9 '' '' 0/0 :0"},
        {"a new collation alone", {7, 5, 9, 4, 0xD0, 0, 0x34, 0}, "7 '' '' 5/0 :0"},
        {"a collation without the old length", {7, 5, 9, 4, 0xD0, 0, 0x34}, eof},
        {"routing", {20, 13, 0, 0, 0x99, 0x05, 2, 0, 'h', 0, 'b', 0}, "20 '' '' 0/0 hb:1433"},
        {"routing in 7 bytes", {20, 5, 0, 0, 0x99, 0x05, 1}, eof},
        {"routing to a name longer than the body", {20, 13, 0, 0, 0x99, 0x05, 3, 0, 'h', 0}, eof},
        {"language", {2, 1, 'x', 0, 0}, "2 'x' '' 0/0 :0"},
        {"user name", {19, 1, 'x', 0, 0}, "19 '' '' 0/0 :0"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(with_length(c.body, 2), change), c.want) << c.name;
}

TEST(SessionTokens, SessionStateAndFeatureAcknowledgements) {
    auto state = [](MessageReader& r) {
        return error_or<TokenSessionState>(decode_session_state(r), [](const TokenSessionState& s) {
            std::string out = "seq " + std::to_string(s.seq_no) + " entries";
            for (const auto& e : s.states) out += " " + std::to_string(e.data.size());
            return out;
        });
    };
    auto ack = [](MessageReader& r) {
        return error_or<TokenFeatureExtAck>(decode_feature_ext_ack(r),
                                            [](const TokenFeatureExtAck& a) {
                                                std::string out = "features";
                                                for (const auto& [id, data] : a.features)
                                                    out += " " + std::to_string(data.size());
                                                return out;
                                            });
    };
    Bytes long_entry = {7, 0, 0, 0, 1, 3, 0xFF, 10, 0, 0, 0};
    long_entry.insert(long_entry.end(), 10, 0xAB);
    Bytes short_entry(long_entry.begin(), long_entry.end() - 1);
    Bytes nonce = {0x02, 32, 0, 0, 0};
    nonce.insert(nonce.end(), 32, 0x11);
    nonce.push_back(0xFF);
    const std::vector<DecoderCase> cases = {
        {"state of 4 bytes", with_length({1, 0, 0, 0}, 4), state,
         "error: Protocol error: SESSIONSTATE token too short to contain SeqNo and Status"},
        {"state of 5 bytes", with_length({1, 0, 0, 0, 1}, 4), state, "seq 1 entries"},
        {"state above the maximum",
         {0x01, 0x00, 0x00, 0x01},
         state,
         "error: Protocol error: SESSIONSTATE token length 16777217 exceeds the maximum"},
        {"an entry with a long length", with_length(long_entry, 4), state, "seq 7 entries 10"},
        {"an entry longer than the rest", with_length(short_entry, 4), state,
         "error: Protocol error: SESSIONSTATE entry length 10 exceeds the 9 bytes remaining in the "
         "token"},
        {"no features", {0xFF}, ack, "features"},
        {"a nonce", nonce, ack, "features 32"},
        {"a nonce of 16 bytes",
         {0x02, 16, 0, 0, 0},
         ack,
         "error: Protocol error: invalid Feature_Ext_Ack token: invalid data length 16"},
        {"another feature", {0x01}, ack, "error: Protocol error: unsupported feature 1"},
    };
    for (const DecoderCase& c : cases) EXPECT_EQ(decode(c.body, c.decoder), c.want) << c.name;
}

TEST(BrowseTokens, OrderAndColumnInfoAreCheckedAgainstTheirLength) {
    auto order = [](MessageReader& r) {
        return error_or<TokenOrder>(decode_order(r), [](const TokenOrder& o) {
            std::string out = "order";
            for (const auto c : o.column_indexes) out += " " + std::to_string(c);
            return out;
        });
    };
    auto info = [](MessageReader& r) {
        return error_or<TokenColInfo>(decode_col_info(r), [](const TokenColInfo& t) {
            std::string out = "info";
            for (const ColInfo& c : t.columns)
                out += " " + std::to_string(c.col_num) + "/" + std::to_string(c.table_num) + "/" +
                       std::to_string(c.status) + (c.col_name ? "=" + *c.col_name : "");
            return out;
        });
    };
    const std::vector<DecoderCase> cases = {
        {"no order", {0, 0}, order, "order"},
        {"an odd order length",
         {3, 0, 1, 0, 3},
         order,
         "error: Protocol error: ORDER token length 3 is not a multiple of 2 [bytes left]"},
        {"two order columns", {4, 0, 1, 0, 3, 0}, order, "order 1 3"},
        {"no column info", {0, 0}, info, "info"},
        {"a header past the length",
         {2, 0, 1, 1},
         info,
         "error: Protocol error: COLINFO entry header extends past the token length [bytes left]"},
        {"a column without a name", {3, 0, 1, 1, 0x08}, info, "info 1/1/8"},
        {"a renamed column", {8, 0, 2, 1, 0x20, 2, 'i', 0, 'd', 0}, info, "info 2/1/32=id"},
        {"a name length past the length",
         {3, 0, 2, 1, 0x20},
         info,
         "error: Protocol error: COLINFO ColName length byte extends past the token length"},
        {"a name past the length",
         {7, 0, 2, 1, 0x20, 2, 'i', 0, 'd'},
         info,
         "error: Protocol error: COLINFO ColName extends past the token length [bytes left]"},
        {"a name with a lone surrogate",
         {6, 0, 2, 1, 0x20, 1, 0x00, 0xD8},
         info,
         "error: Protocol error: COLINFO ColName is not valid UTF-16"},
    };
    for (const DecoderCase& c : cases) EXPECT_EQ(decode(c.body, c.decoder), c.want) << c.name;
}

}  // namespace
}  // namespace velmo::pernock
