// The small tokens of login answers and statement ends, decoded from recorded bytes that start
// after the token byte.

#include "pernock/status_tokens.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "recorded_message.h"

namespace velmo::pernock {
namespace {

using recorded::Bytes;
using recorded::decode;
using recorded::error_or;

// The version decides field widths: under tds_71 a DONE carries its row count in 4 bytes and an
// ERROR its line number in 2, under tds_74 they take 8 and 4. The value of tds_74 is also what the
// LOGINACK bytes 0x74, 0, 0, 4 decode to, shown in decimal as 1946157060.
constexpr std::uint32_t tds_71 = 0x71000001;
constexpr std::uint32_t tds_74 = 0x74000004;

// Turns either outcome into one string, so a single table can hold successes and failures. The
// bytes 0x10, 0, 0, 0, 5, 0, 0, 0 read as TDS 7.1 give "16/0/5": status, command, rows.
std::string done(MessageReader& r, std::uint32_t version) {
    return error_or<TokenDone>(decode_done(r, TokenDone::Kind::Done, version), [](const auto& d) {
        return std::to_string(d.status) + "/" + std::to_string(d.current_command) + "/" +
               std::to_string(d.rows);
    });
}

// An empty procedure name leaves nothing between the slash and the colon, as in "208 x @S/:7".
// State and class are not part of the text.
std::string message(MessageReader& r, std::uint32_t version) {
    return error_or<TokenError>(decode_server_message(r, version), [](const TokenError& e) {
        return std::to_string(e.code) + " " + e.message + " @" + e.server + "/" + e.procedure +
               ":" + std::to_string(e.line);
    });
}

// The two numbers have opposite byte orders on the wire: the TDS version is read high byte first,
// while the program version bytes 16, 0, 0, 0 give 16.
std::string login_ack(MessageReader& r) {
    return error_or<TokenLoginAck>(decode_login_ack(r), [](const TokenLoginAck& a) {
        return std::to_string(a.tds_version) + " " + a.program + " " +
               std::to_string(a.program_version);
    });
}

// A dash stands for an option the token did not carry, which keeps it apart from one that is
// present but empty.
std::string fed_auth(MessageReader& r) {
    return error_or<TokenFedAuthInfo>(decode_fed_auth_info(r), [](const TokenFedAuthInfo& i) {
        return "sts=" + i.sts_url.value_or("-") + " spn=" + i.spn.value_or("-");
    });
}

// Brackets enclose each table and a semicolon ends each part, so the split into names stays
// visible: "[d;t;][u;]" is a two-part name followed by a one-part name.
std::string tab_name(MessageReader& r) {
    return error_or<TokenTabName>(decode_tab_name(r), [](const TokenTabName& t) {
        std::string out;
        for (const TableName& table : t.tables) {
            out += "[";
            for (const std::string& part : table.parts) out += part + ";";
            out += "]";
        }
        return out;
    });
}

// Puts the length in front, low byte first. It counts the body alone, not its own two bytes, so
// the error body with the message "x" and a 4-byte line gets 18, 0.
Bytes with_u16_length(Bytes body) {
    Bytes out = {static_cast<std::uint8_t>(body.size()),
                 static_cast<std::uint8_t>(body.size() >> 8)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// ERROR body: code 208, state 1, class 16, message, server "S", procedure "", then the line.
Bytes error_body(Bytes message_units, Bytes line) {
    // The message count is in UTF-16 code units, hence the halved byte size. Its high byte is
    // fixed at 0, so a message given here must stay within 255 units.
    Bytes body = {0xD0, 0, 0, 0, 1, 16, static_cast<std::uint8_t>(message_units.size() / 2), 0};
    body.insert(body.end(), message_units.begin(), message_units.end());
    // The server and procedure names have one-byte counts, unlike the message: 1 and one unit for
    // "S", then 0 for the empty procedure.
    body.insert(body.end(), {1, 'S', 0, 0});
    body.insert(body.end(), line.begin(), line.end());
    return with_u16_length(body);
}

TEST(StatusTokens, DecodeOrFailAsTheirLayoutsSay) {
    using Decoder = std::function<std::string(MessageReader&)>;
    // These wrappers bind the version, which gives the versioned decoders the same signature as
    // login_ack, fed_auth and tab_name.
    const Decoder done_74 = [](MessageReader& r) { return done(r, tds_74); };
    const Decoder done_71 = [](MessageReader& r) { return done(r, tds_71); };
    const Decoder message_74 = [](MessageReader& r) { return message(r, tds_74); };
    const Decoder message_71 = [](MessageReader& r) { return message(r, tds_71); };
    struct Case {
        const char* name;
        Bytes body;
        Decoder decoder;
        std::string want;
    };
    // Offsets in FEDAUTHINFO count from the byte after its 4-byte length. One entry therefore puts
    // its data at 13: 4 bytes of option count plus 9 for the entry (id, length, offset). The DONE
    // status 0xFFFF comes back as 439, or 0x1B7, because undefined bits are masked off.
    const std::vector<Case> cases = {
        {"DONE keeps only the defined status bits",
         {0xFF, 0xFF, 0xC1, 0, 1, 0, 0, 0, 0, 0, 0, 0},
         done_74,
         "439/193/1"},
        {"DONE of TDS 7.1 counts rows in 4 bytes", {0x10, 0, 0, 0, 5, 0, 0, 0}, done_71, "16/0/5"},
        {"ERROR with a 4-byte line", error_body({'x', 0}, {7, 0, 0, 0}), message_74, "208 x @S/:7"},
        {"ERROR of TDS 7.1 with a 2-byte line", error_body({'x', 0}, {7, 0}), message_71,
         "208 x @S/:7"},
        {"ERROR body of only its fixed fields", with_u16_length({0xD0, 0, 0, 0, 1, 16}), message_74,
         "error: An error occurred during the attempt of performing I/O: failed to fill whole "
         "buffer"},
        {"ERROR text with a lone surrogate", error_body({0x00, 0xD8, 'A', 0}, {7, 0, 0, 0}),
         message_74, "error: Protocol error: ERROR/INFO token string is not valid UTF-16"},
        {"LOGINACK shorter than its fixed part",
         {4, 0, 1, 0x74, 0, 0},
         login_ack,
         "error: Protocol error: Login ACK: token length shorter than fixed header"},
        {"LOGINACK with an unknown TDS version",
         {12, 0, 1, 0x74, 0, 0, 5, 1, 'S', 0, 16, 0, 0, 0},
         login_ack,
         "error: Protocol error: Login ACK: Invalid TDS version [bytes left]"},
        {"LOGINACK of TDS 7.4",
         {12, 0, 1, 0x74, 0, 0, 4, 1, 'S', 0, 16, 0, 0, 0},
         login_ack,
         "1946157060 S 16"},
        {"LOGINACK whose name is no UTF-16",
         {12, 0, 1, 0x74, 0, 0, 4, 1, 0, 0xDC, 16, 0, 0, 0},
         login_ack,
         "error: Protocol error: Login ACK: ProgName is not valid UTF-16"},
        {"FEDAUTHINFO with only its count",
         {4, 0, 0, 0, 1, 0, 0, 0},
         fed_auth,
         "error: Protocol error: FEDAUTHINFO token truncated while reading an option id"},
        {"FEDAUTHINFO cut inside an entry",
         {5, 0, 0, 0, 1, 0, 0, 0, 1},
         fed_auth,
         "error: Protocol error: FEDAUTHINFO token truncated while reading a DWORD"},
        {"FEDAUTHINFO naming the service",
         {19, 0, 0, 0, 1, 0, 0, 0, 2, 6, 0, 0, 0, 13, 0, 0, 0, 'S', 0, 'P', 0, 'N', 0},
         fed_auth,
         "sts=- spn=SPN"},
        {"FEDAUTHINFO data beyond the body",
         {13, 0, 0, 0, 1, 0, 0, 0, 1, 6, 0, 0, 0, 13, 0, 0, 0},
         fed_auth,
         "error: Protocol error: FEDAUTHINFO token data offset out of bounds"},
        {"FEDAUTHINFO data of an odd length",
         {14, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 13, 0, 0, 0, 'x'},
         fed_auth,
         "error: Protocol error: FEDAUTHINFO token data is not valid UTF-16"},
        {"FEDAUTHINFO longer than allowed",
         {1, 0, 0, 1},
         fed_auth,
         "error: Protocol error: FEDAUTHINFO token length 16777217 exceeds the maximum"},
        {"TABNAME of one single-part name", {5, 0, 1, 1, 0, 'A', 0}, tab_name, "[A;]"},
        {"TABNAME of two names",
         {14, 0, 2, 1, 0, 'd', 0, 1, 0, 't', 0, 1, 1, 0, 'u', 0},
         tab_name,
         "[d;t;][u;]"},
        {"TABNAME missing a part's length",
         {5, 0, 2, 1, 0, 'A', 0},
         tab_name,
         "error: Protocol error: TABNAME token truncated while reading part length"},
        {"TABNAME missing a part's units",
         {4, 0, 1, 2, 0, 'A'},
         tab_name,
         "error: Protocol error: TABNAME token truncated while reading part name"},
    };
    for (const Case& c : cases) {
        // Both expectations below can fail for the same case, and the trace names it for either
        // one.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.body, c.decoder), c.want);
        // A token split over two packets decodes the same.
        if (c.body.size() > 3) {
            // Cutting after three bytes lands inside the token: in the body behind a 2-byte
            // length, or within the 4-byte length of FEDAUTHINFO. Errors must also read the same
            // across the cut.
            EXPECT_EQ(decode(c.body, c.decoder, 3), c.want);
        }
    }
}

// How a DONE is logged: the status bits in binary with the names of the set flags, and the rows.
TEST(StatusTokens, ADoneShowsItsStatusAndRowsAsLogged) {
    // Zero rows add no suffix and one row takes the singular. 0x1B7 sets all seven named flags,
    // the same bits that decoding keeps from 0xFFFF.
    const std::pair<TokenDone, const char*> cases[] = {
        {TokenDone{TokenDone::Kind::Done, 0, 0, 0}, "Done with status DoneStatus(0b0)"},
        {TokenDone{TokenDone::Kind::Done, 0x11, 0, 3},
         "Done with status DoneStatus(0b10001, More | Count) (3 rows left)"},
        {TokenDone{TokenDone::Kind::DoneProc, 0x10, 0, 1},
         "Done with status DoneStatus(0b10000, Count) (1 row left)"},
        {TokenDone{TokenDone::Kind::Done, 0x1B7, 0, 0},
         "Done with status DoneStatus(0b110110111, More | Error | Inexact | Count | Attention | "
         "RpcInBatch | SrvError)"},
    };
    for (const auto& [done, text] : cases) {
        EXPECT_EQ(done_text(done), text);
        // Formatting through fmt has to give the same text as done_text.
        EXPECT_EQ(fmt::format("{}", done), text);
    }
}

TEST(CountedTexts, ReadStrictlyAndWriteWithinTheirCounts) {
    // Builds a decoder for one of the two count widths: two bytes for us_varchar, one for
    // b_varchar. The quotes make an empty text visible in the result.
    auto text = [](bool us) {
        return [us](MessageReader& r) {
            return error_or<std::string>(us ? r.us_varchar() : r.b_varchar(),
                                         [](const std::string& t) { return "'" + t + "'"; });
        };
    };
    EXPECT_EQ(decode({0}, text(false)), "''");
    EXPECT_EQ(decode({0, 0}, text(true)), "''");
    // The count is 2 units, not 4 bytes, and the cut after three bytes falls between the two
    // units.
    EXPECT_EQ(decode({2, 'h', 0, 'i', 0}, text(false), 3), "'hi'");
    // 0xD800 opens a surrogate pair, but 0x0041 cannot close it, so the text is refused rather
    // than repaired.
    EXPECT_EQ(
        decode({2, 0x00, 0xD8, 0x41, 0x00}, text(false)),
        "error: An error occurred during the attempt of performing I/O: Invalid UTF-16 data.");

    struct Case {
        std::string text;
        bool us;
        std::string want;  // the error, or the size written
    };
    // Each of these characters takes 4 bytes in UTF-8 and 2 units in UTF-16. The 128 of them make
    // 256 units, one over the limit, although there are far fewer than 255 characters.
    std::string astral;
    for (int i = 0; i < 128; ++i) astral += "\xF0\x9F\x98\x80";
    // The sizes written are the count plus two bytes per unit: 1 + 2 * 255 = 511 and 2 + 2 * 65535
    // = 131072.
    const std::vector<Case> cases = {
        {std::string(255, 'a'), false, "511"},
        {std::string(256, 'a'), false,
         "Protocol error: string is too long for a B_VARCHAR (256 UTF-16 code units, max 255)"},
        {astral, false,
         "Protocol error: string is too long for a B_VARCHAR (256 UTF-16 code units, max 255)"},
        {std::string(65535, 'a'), true, "131072"},
        {std::string(65536, 'a'), true,
         "Protocol error: string is too long for a US_VARCHAR (65536 UTF-16 code units, max "
         "65535)"},
    };
    for (const Case& c : cases) {
        Bytes out;
        auto written = c.us ? write_us_varchar(c.text, out) : write_b_varchar(c.text, out);
        EXPECT_EQ(written ? std::to_string(out.size()) : error_display(written.error()), c.want);
        // A refused text must leave no count behind in the output, so its length has to be checked
        // before the first byte is written.
        if (!written) {
            EXPECT_TRUE(out.empty());
        }
    }
}

}  // namespace
}  // namespace velmo::pernock
