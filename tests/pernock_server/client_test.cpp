// Our TDS client against the TDS test server, which the real clients have checked first.

#include "pernock/client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "servers/test_servers.h"

namespace velmo::pernock {
namespace {

// Drives the client over real sockets, mostly against the TDS test server, and compares rows,
// types, session fields and error texts with fixed values. The fixture fetches the server's
// address and accounts, config_for turns them into a Config, and a test adjusts that before it
// connects, so no connection is shared between tests. A request gives a stream, which is either
// read row by row or used up by into_results. Many batches are not SQL but names the test server
// answers with a set response. Tests that break or cancel a response often send "select 1"
// afterwards, to see whether the connection is still in step.
std::string fmt_hex(int byte) {
    static constexpr char digits[] = "0123456789ABCDEF";
    // High half first: 254 gives the indexes 15 and 14, so "FE". The argument has to lie between 0
    // and 255, since anything else would index outside the sixteen digits.
    return {digits[byte >> 4], digits[byte & 15]};
}

// The starting point for the tests: a user and password sign-in in the clear. It is returned by
// value, so a test can change its copy freely.
Config config_for(const test_servers::TdsServer& s) {
    Config c;
    c.host = s.host;
    c.port = static_cast<std::uint16_t>(s.port);  // the port without TLS
    // Goes with the port above. A test that moves to the TLS port has to change the encryption
    // level and name the CA file as well, or the two ends would not agree.
    c.encryption = EncryptionLevel::NotSupported;
    c.auth = AuthMethod::SqlServer;
    c.user = s.user;
    c.password = SecretText(s.password);
    c.database = s.database;
    return c;
}

// Flattens rows into strings, so that a whole result can be compared with one nested literal and a
// failure prints both sides.
std::vector<std::vector<std::string>> texts(const std::vector<Row>& rows) {
    std::vector<std::vector<std::string>> out;
    for (const auto& r : rows) {
        std::vector<std::string> line;
        // A NULL is spelled out because text() gives an empty string for it, which would look the
        // same as an empty value. A column holding the word NULL cannot be told apart here; tests
        // that care ask is_null().
        for (const auto& v : r.data) line.push_back(v.is_null() ? "NULL" : v.text());
        out.push_back(line);
    }
    return out;
}

// Every result set of a batch, or the error of the batch or of its stream.
Result<std::vector<std::vector<Row>>> results_of(Client& client, std::string_view batch) {
    auto stream = client.simple_query(batch);
    // A batch can fail before its stream exists or while the stream is read. Both errors leave by
    // the same return type, so a caller that does not care which it was checks once.
    if (!stream) return std::unexpected(stream.error());
    // into_results uses the stream up, hence the move. It also reads the response to its end, so
    // the client is free for the next request when this returns.
    return std::move(*stream).into_results();
}

// GoogleTest builds a new fixture object for each test, so SetUp runs again every time and nothing
// a test changes in it reaches the next one.
class PernockClient : public ::testing::Test {
  protected:
    void SetUp() override {
        // The macro introduces s, which is then copied into the fixture for the test body to use.
        VELMO_REQUIRE_SERVER(s, test_servers::tds());
        server = s;
    }
    // For tests that expect the sign-in to work. A failure is recorded here and a null pointer
    // returned, because a fatal assertion cannot be used in a function that returns a value;
    // callers therefore stop on ASSERT_TRUE(client) before they use it. Tests that expect a
    // refusal call Client::connect themselves.
    std::unique_ptr<Client> connect(Config c) {
        auto client = Client::connect(c);
        // The streamed part is evaluated only when the check fails, so error() is not called on a
        // result that holds a client.
        EXPECT_TRUE(client) << error_display(client.error());
        return client ? std::move(*client) : nullptr;
    }
    // Filled by SetUp; it holds the addresses, accounts and certificate path the tests build their
    // settings from.
    test_servers::TdsServer server;
};

TEST_F(PernockClient, SignsInAndTakesTheSessionFromTheServer) {
    auto client = connect(config_for(server));
    ASSERT_TRUE(client);
    EXPECT_EQ(client->session().database, server.database);
    EXPECT_EQ(client->session().language, "us_english");
    // The version is TDS 7.4, as the session reports it after the sign-in.
    EXPECT_EQ(client->session().tds_version, 0x74000004u);
    // Fatal, because the next line looks inside the optional. The locale 0x0409 is US English, in
    // line with the language checked above.
    ASSERT_TRUE(client->session().collation);
    EXPECT_EQ(client->session().collation->lcid(), 0x0409u);
}

TEST_F(PernockClient, SignInRefusalsCarryTheServerError) {
    struct Case {
        const char* name;
        std::string user, password, database;
        std::uint32_t code;
    };
    // 18456 is SQL Server's "login failed" and 4060 its "cannot open database". The first two
    // cases expect the same number, so a wrong password and an unknown user look alike to the
    // client.
    const std::vector<Case> cases = {
        {"wrong password", server.user, "not-the-password", server.database, 18456},
        {"unknown user", "nobody", server.password, server.database, 18456},
        {"unknown database", server.user, server.password, "nowhere", 4060},
    };
    for (const auto& c : cases) {
        // Started afresh for each case, so that exactly one of the three fields is wrong at a
        // time.
        Config cfg = config_for(server);
        cfg.user = c.user;
        cfg.password = SecretText(c.password);
        cfg.database = c.database;
        auto client = Client::connect(cfg);
        ASSERT_FALSE(client) << c.name;
        // The variant is checked before the code, since the server part of the error has a meaning
        // only when the server sent it.
        ASSERT_EQ(client.error().variant, TdsError::Variant::Server) << c.name;
        EXPECT_EQ(client.error().server.code, c.code)
            << c.name << ": " << error_display(client.error());
    }
}

TEST_F(PernockClient, DecodesTheCommonTypesWithTheirNulls) {
    auto client = connect(config_for(server));
    ASSERT_TRUE(client);
    auto stream = client->simple_query("select mixed");
    ASSERT_TRUE(stream) << error_display(stream.error());
    // The metadata is taken by hand as the first item, ahead of any row. The later into_results
    // still has to give one set with all three rows, so taking the metadata early must not lose or
    // split the result.
    auto meta = stream->next_item();
    // Three things in one: the read did not fail, the stream has not ended, and the item is
    // metadata and not a row. The std::get below relies on the last.
    ASSERT_TRUE(meta && *meta && (*meta)->is_metadata());
    const auto& cols = *std::get<ResultMetadata>((*meta)->item).columns;
    ASSERT_EQ(cols.size(), 9u);
    // In the column order of the server's answer, which is also the order of the texts expected
    // further down.
    const std::vector<ColumnType> want_types = {
        ColumnType::Int4,     ColumnType::Int8,       ColumnType::Int1,
        ColumnType::Int2,     ColumnType::Bit,        ColumnType::Float8,
        ColumnType::NVarchar, ColumnType::BigVarChar, ColumnType::BigVarBin};
    for (std::size_t i = 0; i < cols.size(); ++i)
        EXPECT_EQ(cols[i].column_type, want_types[i]) << cols[i].name;
    EXPECT_EQ(cols[6].name, "name");
    auto sets = std::move(*stream).into_results();
    ASSERT_TRUE(sets) << error_display(sets.error());
    ASSERT_EQ(sets->size(), 1u);
    // The bigint -9007199254740993 is one past 2^53 in size, which a double cannot hold exactly,
    // so a detour through floating point would show. The smallest smallint and the largest bigint
    // test the sign and the full width. The last row has empty text and empty binary, which must
    // stay distinct from the NULL row before it.
    const std::vector<std::vector<std::string>> want = {
        {"42", "-9007199254740993", "255", "-32768", "1", "2.5",
         "h\xc3\xa9llo w\xc3\xb6rld \xe2\x98\x83", "abc", "0x0001FE"},
        {"NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL"},
        {"-1", "9223372036854775807", "0", "32767", "0", "-0.125", "", "", "0x"},
    };
    EXPECT_EQ(texts((*sets)[0]), want);
    EXPECT_EQ((*sets)[0][1].data[6].type, ColumnType::NVarchar) << "a NULL keeps its column's type";
}

// A count of zero or less gives the empty string.
std::string repeated(const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

TEST_F(PernockClient, DecodesEveryTypeWithValuesStraddlingSmallPackets) {
    Config c = config_for(server);
    // With packets of 512 bytes the two long values cannot fit into one packet, so the decoder has
    // to carry on across packet borders inside a value.
    c.packet_size = 512;
    auto client = connect(c);
    ASSERT_TRUE(client);
    auto stream = client->simple_query("select all types");
    ASSERT_TRUE(stream) << error_display(stream.error());
    auto sets = std::move(*stream).into_results();
    ASSERT_TRUE(sets) << error_display(sets.error());
    ASSERT_EQ(sets->size(), 1u);
    ASSERT_EQ((*sets)[0].size(), 1u);
    const auto& row = (*sets)[0][0];
    // Builds the expected text of 768 bytes, 00 to FF three times over: 1536 digits after the
    // prefix. Because the bytes run upwards, one lost or repeated at a packet border shifts the
    // text from there on.
    std::string bytes_hex = "0x";
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 256; ++i) bytes_hex += fmt_hex(i);
    // The first three groups of the GUID print in reverse byte order, as SQL Server does it. The
    // repeated text has 8 characters, so 300 copies make 2400, or 4800 bytes in UTF-16. Its
    // literal is split after the escapes because a hex escape takes in following hex digits, and
    // the letters c and d would be read as such.
    const std::vector<std::pair<ColumnType, std::string>> want = {
        {ColumnType::Int1, "255"},
        {ColumnType::Bit, "1"},
        {ColumnType::Int2, "-2"},
        {ColumnType::Int4, "2147483647"},
        {ColumnType::Int8, "-5"},
        {ColumnType::Float4, "1.5"},
        {ColumnType::Float8, "-2.25"},
        {ColumnType::Money, "-1234.5678"},
        {ColumnType::Money4, "0.0099"},
        {ColumnType::Datetime, "2023-03-17 01:01:01.000"},
        {ColumnType::Datetime4, "2023-03-17 01:01:00"},
        {ColumnType::Decimaln, "-12345678901234.5678"},
        {ColumnType::Money, "1.0000"},
        {ColumnType::Guid, "03020100-0504-0706-0809-0A0B0C0D0E0F"},
        {ColumnType::Daten, "2024-02-29"},
        {ColumnType::Timen, "01:02:03.1234567"},
        {ColumnType::Datetime2, "1999-12-31 01:00:00.005"},
        {ColumnType::DatetimeOffsetn, "2000-01-01 03:30:00 -01:30"},
        {ColumnType::NVarchar, repeated("\xc3\xbc"
                                        "n"
                                        "\xc3\xaf"
                                        "c"
                                        "\xc3\xb8"
                                        "d"
                                        "\xc3\xa9 ",
                                        300)},
        {ColumnType::BigVarBin, bytes_hex},
        {ColumnType::Xml, "<a b=\"1\">x</a>"},
        {ColumnType::NChar, "ab "},
        {ColumnType::SSVariant, "77"},
    };
    // Fatal, as the loop indexes the row by the size of the expected list.
    ASSERT_EQ(row.data.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(row.data[i].type, want[i].first) << (*row.columns)[i].name;
        EXPECT_EQ(row.data[i].text(), want[i].second) << (*row.columns)[i].name;
    }
}

TEST_F(PernockClient, NonUnicodeTextIsReadInTheCodePageOfItsCollation) {
    auto client = connect(config_for(server));
    ASSERT_TRUE(client);
    auto stream = client->simple_query("select code pages");
    ASSERT_TRUE(stream) << error_display(stream.error());
    auto sets = std::move(*stream).into_results();
    ASSERT_TRUE(sets) << error_display(sets.error());
    // The expected strings are written as UTF-8, so the bytes of the column's code page must have
    // been converted by the time text() hands them out. One row holds columns of different
    // collations, which means the choice is made for each column and not once for the connection.
    EXPECT_EQ(
        texts((*sets)[0]),
        (std::vector<std::vector<std::string>>{
            {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
             "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", "\xe4\xb8\xad\xe6\x96\x87",
             "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4", "\xe7\xb9\x81\xe9\xab\x94",
             "\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1",
             "\xe0\xb8\xa0\xe0\xb8\xb2\xe0\xb8\xa9\xe0\xb8\xb2\xe0\xb9\x84\xe0\xb8\x97\xe0\xb8\xa2",
             "caf\xc3\xa9 \xe2\x82\xac"}}));
    // Bytes the code page cannot read, and a collation without a code page, fail the statement
    // with the reason; the connection goes on.
    for (const auto& [batch, text] :
         {std::pair{"select broken shift_jis", "Encoding error: invalid sequence"},
          std::pair{"select unknown collation",
                    "unspported encoding (LCID: 0x1234, sort ID: 0)"}}) {
        // The request itself succeeds, because the bad bytes sit in a row. The error appears when
        // the rows are read, and that is why the two steps are checked apart.
        auto failing = client->simple_query(batch);
        ASSERT_TRUE(failing) << batch;
        auto rows = std::move(*failing).into_results();
        ASSERT_FALSE(rows) << batch;
        EXPECT_EQ(rows.error().variant, TdsError::Variant::Encoding) << batch;
        // Only a part of the text is looked for, since the display form has more around it.
        EXPECT_NE(error_display(rows.error()).find(text), std::string::npos)
            << batch << ": " << error_display(rows.error());
    }
    // Sent on the same client after both failures: a value that could not be decoded must not
    // leave the rest of its response in the way of the next one.
    auto next = client->simple_query("select 1");
    ASSERT_TRUE(next) << error_display(next.error());
    auto one = std::move(*next).into_results();
    ASSERT_TRUE(one) << error_display(one.error());
}

TEST_F(PernockClient, NullsOfEveryNullableTypeInRowAndNbcRowForm) {
    auto client = connect(config_for(server));
    ASSERT_TRUE(client);
    auto stream = client->simple_query("select null types");
    ASSERT_TRUE(stream);
    auto sets = std::move(*stream).into_results();
    ASSERT_TRUE(sets) << error_display(sets.error());
    // The first set carries its NULLs in plain rows, the second in the form with a bitmap of the
    // NULL columns in front of the values.
    ASSERT_EQ(sets->size(), 2u);
    for (const auto& v : (*sets)[0][0].data) EXPECT_TRUE(v.is_null());
    for (const auto& v : (*sets)[1][0].data) EXPECT_TRUE(v.is_null());
    // This row mixes a value with a NULL. Should the bitmap be read one place off, the value would
    // turn into a NULL or the NULL into a value, which a row of nothing but NULLs could not show.
    EXPECT_EQ((*sets)[1][1].data[1].text(), "0.0005");
    EXPECT_TRUE((*sets)[1][1].data[2].is_null());
    // The NULL still knows its type, although the bitmap form sends no bytes at all for it.
    EXPECT_EQ((*sets)[1][1].data[2].type, ColumnType::Guid);
}

TEST_F(PernockClient, MalformedStreamsEndWithAClearError) {
    struct Case {
        const char* batch;
        std::string text;
    };
    // The texts are compared whole. The unknown token is printed in decimal, 42, but the unknown
    // session change in hexadecimal, so 14 shows as "e". A row that breaks off and a packet that
    // breaks off give different texts, which tells a short message from a lost connection.
    const std::vector<Case> cases = {
        {"select bad token", "Protocol error: invalid token type 42"},
        {"select torn row",
         "An error occurred during the attempt of performing I/O: failed to fill whole buffer"},
        {"select row without metadata", "Protocol error: ROW token arrived before any COLMETADATA"},
        // A packet the stream ends inside: the read fails as a broken pipe carrying that text.
        {"select torn packet",
         "An error occurred during the attempt of performing I/O: An error occurred during the "
         "attempt of performing I/O: bytes remaining on stream"},
        {"select huge fedauthinfo",
         "Protocol error: FEDAUTHINFO token length 1073741824 exceeds the maximum"},
        {"select envchange 14", "Protocol error: invalid envchange type e"},
        {"select short descriptor",
         "Protocol error: ENVCHANGE transaction descriptor length 4, expected 8"},
    };
    // A connection per case, since a stream that broke off may leave nothing to go on with.
    for (const auto& c : cases) {
        auto client = connect(config_for(server));
        ASSERT_TRUE(client);
        auto stream = client->simple_query(c.batch);
        // Where the error surfaces depends on how far the client reads before it hands out the
        // stream. Either place is accepted here; what counts is that there is an error and what it
        // says.
        std::optional<TdsError> error;
        if (!stream) {
            error = stream.error();
        } else {
            auto sets = std::move(*stream).into_results();
            if (!sets) error = sets.error();
        }
        // Fatal, because the next line reads the optional.
        ASSERT_TRUE(error) << c.batch;
        EXPECT_EQ(error_display(*error), c.text) << c.batch;
    }
}

TEST_F(PernockClient, ResultSetsAndCountsOfABatch) {
    auto client = connect(config_for(server));
    ASSERT_TRUE(client);
    auto two = client->simple_query("select two sets");
    ASSERT_TRUE(two);
    auto sets = std::move(*two).into_results();
    ASSERT_TRUE(sets);
    // The client keeps the rows of the two statements apart instead of joining them into one list.
    ASSERT_EQ(sets->size(), 2u);
    EXPECT_EQ(texts((*sets)[0]), (std::vector<std::vector<std::string>>{{"1"}, {"2"}}));
    EXPECT_EQ(texts((*sets)[1]), (std::vector<std::vector<std::string>>{{"x"}}));
    // The index counts result sets from 0, so rows of the second set carry 1.
    EXPECT_EQ((*sets)[1][0].result_index, 1u);

    auto empty = client->simple_query("select empty");
    ASSERT_TRUE(empty);
    // A result set is known by its metadata, so one without rows must still appear in the list as
    // an empty entry.
    auto none = std::move(*empty).into_results();
    ASSERT_TRUE(none);
    ASSERT_EQ(none->size(), 1u) << "an empty result set is still a result set";
    EXPECT_TRUE((*none)[0].empty());

    // execute_batch gives counts and no rows; the total adds up what the statements reported.
    auto counts = client->execute_batch("update three");
    ASSERT_TRUE(counts) << error_display(counts.error());
    EXPECT_EQ(execute_result_total(*counts), 3u);
}

TEST_F(PernockClient, ServerErrorsFailTheStatementAndLeaveTheConnectionUsable) {
    auto client = connect(config_for(server));
    ASSERT_TRUE(client);
    ::testing::internal::CaptureStderr();
    auto missing = client->simple_query("select missing");
    // Taken right after the call and before any fatal check: an early return with the capture
    // still running would swallow the error output of later tests.
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(missing);
    // The server's error is kept in the program's log at the error level, with its number.
    const auto line =
        log.find("ERROR SQL Server error: message=\"Invalid object name 'missing'.\" code=208");
    EXPECT_NE(line, std::string::npos) << log;
    ASSERT_EQ(missing.error().variant, TdsError::Variant::Server);
    // The complete display form, including the two spaces after "executing".
    EXPECT_EQ(error_display(missing.error()),
              "Token error: 'Invalid object name 'missing'.' on server velmo-tds executing  on "
              "line 1 (code: 208, state: 1, class: 16)");

    // An error after a result set: the rows come first, then the error.
    auto then = client->simple_query("select then error");
    // Succeeds although the batch will fail, since the error comes after the first row. A caller
    // has to read to the end before it can take a statement as done.
    ASSERT_TRUE(then);
    auto row = then->next_row();
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((*row)->data[0].text(), "7");
    auto end = then->next_row();
    ASSERT_FALSE(end);
    // 8134 is SQL Server's "divide by zero". The row above was handed out first, so the error did
    // not overtake it.
    EXPECT_EQ(end.error().server.code, 8134u);

    // Two server errors have gone by on this connection. They belong to their statements, and the
    // next request must work as usual.
    auto again = client->simple_query("select 1");
    ASSERT_TRUE(again) << error_display(again.error());
    auto sets = std::move(*again).into_results();
    ASSERT_TRUE(sets);
    EXPECT_EQ(texts((*sets)[0]), (std::vector<std::vector<std::string>>{{"1"}}));
}

TEST_F(PernockClient, RowsStraddlePacketsAtTheSmallestPacketSize) {
    Config c = config_for(server);
    c.packet_size = 512;
    auto client = connect(c);
    ASSERT_TRUE(client);
    // The value in use after the sign-in, so the small size was really agreed and the rows below
    // do cross packet borders.
    EXPECT_EQ(client->packet_size(), 512u);
    auto stream = client->simple_query("select 2000 rows");
    ASSERT_TRUE(stream);
    std::size_t n = 0;
    // A read has three outcomes: an error, an empty optional at the end of the rows, or a row.
    // They have to be looked at in that order, because the optional exists only if the read did
    // not fail.
    for (;;) {
        auto row = stream->next_row();
        ASSERT_TRUE(row) << error_display(row.error());
        if (!*row) break;
        // Fatal on purpose in effect: the first row out of place ends the test instead of
        // reporting up to 2000 follow-up failures.
        ASSERT_EQ((*row)->data[0].text(), std::to_string(n));
        ASSERT_EQ((*row)->data[1].text(), "row " + std::to_string(n));
        ++n;
    }
    // Catches a stream that ends early, which the loop alone would accept as a normal end.
    EXPECT_EQ(n, 2000u);
}

TEST_F(PernockClient, AHalfReadResponseIsDiscardedBeforeTheNextRequest) {
    auto client = connect(config_for(server));
    ASSERT_TRUE(client);
    {
        // The inner block drops the stream after one row of 5000, so most of the response is still
        // unread when the next request is made.
        auto stream = client->simple_query("select 5000 rows");
        ASSERT_TRUE(stream);
        auto row = stream->next_row();
        ASSERT_TRUE(row && *row);
    }
    // The rest of the answer is read off the wire, and the log says so.
    ::testing::internal::CaptureStderr();
    // The request has to clear away the old response first, or the rows of "select 5000 rows"
    // would be taken for its own answer.
    auto next = client->simple_query("select 1");
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(next) << error_display(next.error());
    EXPECT_NE(log.find("Flushing unhandled packet from the wire. Please consume your streams!"),
              std::string::npos)
        << log;
    auto sets = std::move(*next).into_results();
    ASSERT_TRUE(sets);
    // The single row "1" shows that none of the left-over rows slipped into this result.
    EXPECT_EQ(texts((*sets)[0]), (std::vector<std::vector<std::string>>{{"1"}}));
}

// The descriptor moves only where @@TRANCOUNT leaves or reaches 0, and stays known through the
// rest of a response read after an attention.
TEST_F(PernockClient, TransactionDescriptorFollowsTheServer) {
    auto client = connect(config_for(server));
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->execute_batch("begin tran"));
    // The descriptor the server sent with the new transaction. The client keeps it in the session
    // from one request to the next.
    EXPECT_EQ(client->session().transaction, 0x1122334455667788u);
    // The nested begin takes @@TRANCOUNT from 1 to 2 and the commit back to 1. It never reaches 0
    // in between, so the descriptor must stay as it was.
    ASSERT_TRUE(client->execute_batch("begin tran"));
    ASSERT_TRUE(client->execute_batch("commit"));
    EXPECT_EQ(client->session().transaction, 0x1122334455667788u);
    EXPECT_TRUE(client->session().transaction_known);
    {
        // Drops the stream after one row while the server is still holding back the rest of the
        // response.
        auto stream = client->simple_query("stall after rows");
        ASSERT_TRUE(stream) << error_display(stream.error());
        auto row = stream->next_row();
        ASSERT_TRUE(row && *row);
    }
    // The attention reads what is left of the response. The transaction is still open on the
    // server, so both the descriptor and the knowledge of it have to survive that.
    ASSERT_TRUE(client->send_attention());
    EXPECT_TRUE(client->session().transaction_known);
    EXPECT_EQ(client->session().transaction, 0x1122334455667788u);
    // This commit takes the count from 1 to 0: the descriptor becomes 0, and it is a known 0, not
    // a state the client has lost track of.
    ASSERT_TRUE(client->execute_batch("commit"));
    EXPECT_EQ(client->session().transaction, 0u);
    EXPECT_TRUE(client->session().transaction_known);
}

TEST_F(PernockClient, InfoMessagesReachTheSession) {
    auto client = connect(config_for(server));
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->execute_batch("print hello"));
    // A message from the server is no error and no row, so it is collected in the session, where a
    // caller can read it after the batch.
    ASSERT_EQ(client->session().messages.size(), 1u);
    EXPECT_EQ(client->session().messages[0].message.message, "hello");
}

TEST_F(PernockClient, ARefusedTcpConnectionIsAnIoError) {
    Config c = config_for(server);
    c.port = 1;  // nothing listens there
    auto client = Client::connect(c);
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().variant, TdsError::Variant::Io);
    // The error number differs between systems, so only the start of that part is looked for.
    EXPECT_NE(error_display(client.error()).find("(os error "), std::string::npos);
}

// The sign-in as a whole has its bound: a server that never answers, and one that answers a byte
// at a time without ever finishing, both end it once the bound has passed.
TEST_F(PernockClient, TheHandshakeBoundEndsASignInThatDoesNotFinish) {
    // A listener of the test's own stands in for the server, as the real one would answer the
    // sign-in.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    // Zeroed, so the port is 0 and the system picks a free one on bind; getsockname then tells
    // which it was. A fixed port could already be taken.
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), size), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size), 0);
    // The account settings no longer matter, since neither attempt gets as far as the login. Only
    // the address and the bound are replaced.
    Config c = config_for(server);
    c.host = "127.0.0.1";
    c.port = ntohs(at.sin_port);
    c.handshake_timeout = Millis(300);
    // The start that both attempts share. The bound in the text, 300ms, is the one set above and
    // has to change together with it.
    const std::string expected =
        "An error occurred during the attempt of performing I/O: the connection handshake "
        "(prelogin, TLS negotiation and login) did not complete within 300ms; the server accepted "
        "the TCP connection but did not finish the handshake in time";
    // Never answered: the connection waits in the listener's queue.
    auto silent = Client::connect(c);
    // The system completes the TCP connection from the listen queue even though nobody calls
    // accept. The client is therefore past connecting and waits for a first answer that never
    // comes.
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().io_kind, IoKind::TimedOut);
    // The whole text: it points at nothing the user cannot see.
    EXPECT_EQ(error_display(silent.error()),
              expected +
                  " (it may have stalled, or be responding too slowly for the configured "
                  "bound).");
    ::close(::accept(listener, nullptr, nullptr));  // the first client's, given up
    // A byte every 50 ms of a PRELOGIN answer that never ends.
    std::thread trickle([listener] {
        // Without the accept and close just before, this would pick up the first client's
        // abandoned connection, and the second client would see silence instead of a trickle.
        const int peer = ::accept(listener, nullptr, nullptr);
        if (peer < 0) return;
        // The header of a packet that claims 0xFFFF bytes, 65535 in all, so the client goes on
        // waiting for more whatever arrives.
        const std::uint8_t header[] = {0x04, 0x00, 0xFF, 0xFF, 0, 0, 1, 0};
        // A byte comes every 50 ms, well inside the 300 ms, so a limit that starts again with each
        // read would never run out; one over the whole sign-in does. The 200 rounds cap the thread
        // at about ten seconds should the client not give up.
        for (int i = 0; i < 200; ++i) {
            const std::uint8_t byte = i < 8 ? header[i] : 0;
            // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a signal
            // that would end the test program. That error is the usual way out, once the client
            // has hung up.
            if (::send(peer, &byte, 1, MSG_NOSIGNAL) != 1) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::close(peer);
    });
    auto slow = Client::connect(c);
    // Joined before any fatal check, because destroying a thread that is still joinable ends the
    // program. It also comes before the listener is closed, which the thread uses.
    trickle.join();
    ::close(listener);
    ASSERT_FALSE(slow);
    EXPECT_TRUE(error_display(slow.error()).starts_with(expected)) << error_display(slow.error());
}

}  // namespace
}  // namespace velmo::pernock

namespace velmo::pernock {
namespace {

// Adds nothing to its base; it gives the cancel tests a suite name of their own, which a test
// filter can pick out.
class PernockCancel : public PernockClient {};

TEST_F(PernockCancel, AnAttentionIsAcknowledgedHoweverTheServerEndsTheInterruptedResponse) {
    // The batches differ in what the server sends once it is told to stop. The client must find
    // the acknowledgement in each of them.
    for (const char* batch :
         {"stall after rows", "stall then error", "stall separate ack", "stall more rows"}) {
        // A new connection per batch, so a leftover of one response cannot make the next one pass
        // or fail.
        auto client = connect(config_for(server));
        ASSERT_TRUE(client);
        {
            // The caller stops reading after the first row, mid-message, and cancels.
            auto stream = client->simple_query(batch);
            ASSERT_TRUE(stream) << batch << ": " << error_display(stream.error());
            auto row = stream->next_row();
            ASSERT_TRUE(row && *row) << batch;
        }
        // The stream is gone by now, so this call has to read the rest of the response itself, up
        // to the acknowledgement.
        auto cancelled = client->send_attention();
        EXPECT_TRUE(cancelled) << batch << ": " << error_display(cancelled.error());
        // Had the attention returned too early, the rest of the old response would be read as the
        // answer to this request.
        auto next = client->simple_query("select 1");
        ASSERT_TRUE(next) << batch
                          << ": the connection stays usable: " << error_display(next.error());
        auto sets = std::move(*next).into_results();
        ASSERT_TRUE(sets) << batch;
        EXPECT_EQ(texts((*sets)[0]), (std::vector<std::vector<std::string>>{{"1"}})) << batch;
    }
}

// What is left of a response after an attention is still read for the transaction it began or
// ended, also where the interrupted read stopped inside a token.
TEST_F(PernockCancel, AnInterruptedResponseStillTellsItsTransaction) {
    // The defaults describe the plain case, so a batch name alone means: the caller drops the
    // stream, the state is known and no transaction is open.
    struct Case {
        const char* batch;
        bool interrupted_inside = false;  // else the caller drops the stream and cancels
        bool known = true;
        std::uint64_t descriptor = 0;
    };
    constexpr std::uint64_t began = 0x0102030405060708u;
    // The first case begins no transaction and expects 0. The other two open one in the part of
    // the response read around the stop, and that descriptor must reach the session even though
    // the caller never saw the rest.
    const Case cases[] = {
        {"stall after rows"},
        {"stall after begin", false, true, began},
        // The rest of the row, read as tokens, would say the transaction was committed.
        {"stall inside a row", true, true, began},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.batch);
        auto client = connect(config_for(server));
        ASSERT_TRUE(client);
        {
            auto stream = client->simple_query(c.batch);
            ASSERT_TRUE(stream) << error_display(stream.error());
            auto row = stream->next_row();
            ASSERT_TRUE(row && *row);
            if (c.interrupted_inside) {
                // Pending until the read that waits for the rest of the cut row.
                client->interrupt();
                // Rows that had already arrived may still come out before the interrupt takes
                // effect, so their number is not fixed. The loop accepts rows and leaves on the
                // error; a normal end of the response is a failure, because the server holds back
                // the rest of a row.
                for (;;) {
                    auto next = stream->next_row();
                    ASSERT_TRUE(!next || *next) << "the response ended before the interrupt";
                    if (next) continue;
                    EXPECT_EQ(next.error().io_kind, IoKind::Interrupted)
                        << error_display(next.error());
                    break;
                }
            }
        }
        // Only the dropped stream needs a separate attention. On the other path the interrupted
        // read has dealt with the stop before it returned, and the checks below apply to both.
        if (!c.interrupted_inside) {
            ASSERT_TRUE(client->send_attention());
        }
        EXPECT_EQ(client->session().transaction_known, c.known);
        EXPECT_EQ(client->session().transaction, c.descriptor);
        auto next = client->simple_query("select 1");
        ASSERT_TRUE(next) << "the connection stays usable: " << error_display(next.error());
        auto sets = std::move(*next).into_results();
        ASSERT_TRUE(sets);
        EXPECT_EQ(texts((*sets)[0]), (std::vector<std::vector<std::string>>{{"1"}}));
    }
}

// The answer holds, inside a varbinary and an nvarchar of a ROW and an NBCROW, the bytes of a
// commit and of the acknowledgement. Cut at each of its bytes after the first row, and stopped
// there, the client reads the cut token whole and waits for the server's own acknowledgement:
// after it, right after the token, or in a message of its own after the whole answer.
TEST_F(PernockCancel, AStopAtAnyByteOfARowWaitsForTheServersOwnAcknowledgement) {
    constexpr std::uint64_t began = 0x0102030405060708u;
    // The suffix becomes part of the batch name and asks the server to send its acknowledgement in
    // a message of its own.
    for (const char* ack : {"", " ack apart"}) {
        auto client = connect(config_for(server));
        ASSERT_TRUE(client);
        // Set once the cut lies past the end of the answer, which is how the loop learns the
        // length without having it written down. One client serves all the cuts, so a single stop
        // that leaves it out of step makes a later round fail.
        bool whole = false;
        // The bound of 4096 only guards against an answer that never comes whole; in that case the
        // check after the loop fails.
        for (int at = 0; !whole && at < 4096; ++at) {
            const std::string batch = "stall cut at " + std::to_string(at) + ack;
            SCOPED_TRACE(batch);
            std::vector<std::string> firsts;
            {
                // The stream must be gone before the next request on this client, hence the inner
                // block.
                auto stream = client->simple_query(batch);
                ASSERT_TRUE(stream) << error_display(stream.error());
                auto row = stream->next_row();
                ASSERT_TRUE(row && *row) << "the first row comes before the cut";
                // Pending until the read that waits at the cut, or before it.
                client->interrupt();
                // Leaves in one of two ways: with the interrupt, when the answer was cut, or with
                // a normal end, when it was not. Rows that come before either are kept for the
                // check below.
                for (;;) {
                    auto next = stream->next_row();
                    if (!next) {
                        ASSERT_EQ(next.error().io_kind, IoKind::Interrupted)
                            << error_display(next.error());
                        break;
                    }
                    if (!*next) {
                        whole = true;  // cut past its end: the answer came whole
                        break;
                    }
                    // The first row was taken before the loop, so the list starts with the second.
                    firsts.push_back((*next)->data[0].text());
                }
            }
            // Nothing was left to wait for, so the interrupt was not used up. It has to be
            // cleared, or it would stop the next request instead.
            if (whole) {
                client->clear_interrupt();
                EXPECT_EQ(firsts, (std::vector<std::string>{"2", "3"}));
            }
            EXPECT_TRUE(client->session().transaction_known);
            // The row's values contain bytes that look like a commit. A client that went on
            // reading from the middle of the cut token would take them for tokens, and the
            // descriptor would fall to 0.
            EXPECT_EQ(client->session().transaction, began) << "a value read as a commit";
            auto next = client->simple_query("select 1");
            ASSERT_TRUE(next) << "the connection stays usable: " << error_display(next.error());
            auto sets = std::move(*next).into_results();
            ASSERT_TRUE(sets) << error_display(sets.error());
            // A second set here would be a left-over of the stopped batch, taken in after an
            // acknowledgement that was found too early.
            ASSERT_EQ(sets->size(), 1u) << "an answer of the stopped batch read as this one's";
            EXPECT_EQ(texts((*sets)[0]), (std::vector<std::vector<std::string>>{{"1"}}));
        }
        EXPECT_TRUE(whole);
    }
}

TEST_F(PernockCancel, AnUnacknowledgedAttentionGivesUpWithinItsBound) {
    Config c = config_for(server);
    // The bound on waiting for the acknowledgement, which this server never sends. Without such an
    // end the cancel would hang for good.
    c.attention_timeout = Millis(300);
    auto client = connect(c);
    ASSERT_TRUE(client);
    {
        auto stream = client->simple_query("stall never ack");
        ASSERT_TRUE(stream);
        // Checks just that the read did not fail; the row itself is not looked at.
        ASSERT_TRUE(stream->next_row());
    }
    auto cancelled = client->send_attention();
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().variant, TdsError::Variant::Io);
    auto next = client->simple_query("select 1");
    // With no acknowledgement the client cannot know where the old response ends. It refuses
    // further requests, because an answer it read now might belong to the cancelled batch.
    ASSERT_FALSE(next) << "the connection is out of step and says so";
    EXPECT_EQ(error_display(next.error()),
              "Protocol error: connection was left out of sync with the server by a command "
              "timeout (the previous response is only partly read) and can no longer be used; open "
              "a new connection");
}

// A token it cannot size leaves the client unsure where the answer goes on: the acknowledgement
// that follows is not believed, and the connection is closed with the reason.
TEST_F(PernockCancel, AnAnswerAfterTheStopThatCannotBeReadClosesTheConnection) {
    // Unlike the test before it, the server does acknowledge here, but the acknowledgement follows
    // a token whose size the client cannot tell.
    auto client = connect(config_for(server));
    ASSERT_TRUE(client);
    {
        auto stream = client->simple_query("stall unknown token");
        ASSERT_TRUE(stream);
        ASSERT_TRUE(stream->next_row());
    }
    auto cancelled = client->send_attention();
    ASSERT_FALSE(cancelled) << "taken as acknowledged";
    EXPECT_EQ(error_display(cancelled.error()),
              "An error occurred during the attempt of performing I/O: the connection was closed, "
              "since the rest of the answer after the stop could not be read: Protocol error: "
              "invalid token type 1");
    // The unread part could have begun or ended a transaction, so the client must not claim to
    // know. The descriptor itself is not checked, since it means nothing in this state.
    EXPECT_FALSE(client->session().transaction_known);
    auto next = client->simple_query("select 1");
    ASSERT_FALSE(next) << "the connection is not used again";
}

TEST_F(PernockCancel, AnExpiredCommandLimitCancelsTheCommandAndKeepsTheConnection) {
    Config c = config_for(server);
    // Far below the 5000 ms of the batch, so the limit is sure to run out first.
    c.command_timeout = Millis(200);
    auto client = connect(c);
    ASSERT_TRUE(client);
    auto slow = client->simple_query("wait 5000ms");
    ASSERT_FALSE(slow);
    // The kind is TimedOut and not Interrupted, so a caller can tell an expired limit from a stop
    // it asked for.
    EXPECT_EQ(slow.error().io_kind, IoKind::TimedOut);
    EXPECT_NE(error_display(slow.error()).find("did not finish within 200ms and was cancelled"),
              std::string::npos)
        << error_display(slow.error());
    // The server took the cancel in good order, so the connection can go on, in contrast to an
    // attention that is never acknowledged.
    auto next = client->simple_query("select 1");
    ASSERT_TRUE(next) << error_display(next.error());
}

TEST_F(PernockCancel, WithoutACommandLimitASlowStatementIsWaitedFor) {
    auto client = connect(config_for(server));
    ASSERT_TRUE(client);
    // The settings leave the command limit alone, and 1500 ms of silence must then not count as a
    // failure. A time limit added by default would show up here.
    auto slow = client->simple_query("wait 1500ms");
    ASSERT_TRUE(slow) << error_display(slow.error());
    auto sets = std::move(*slow).into_results();
    ASSERT_TRUE(sets);
    EXPECT_EQ(texts((*sets)[0]), (std::vector<std::vector<std::string>>{{"1"}}));
}

}  // namespace
}  // namespace velmo::pernock

namespace velmo::pernock {
namespace {

TEST_F(PernockClient, ParametersTravelAsAnRpcAndComeBackAsSent) {
    Config c = config_for(server);
    // Makes the request itself span packets: the text of 5000 characters alone is 10000 bytes in
    // UTF-16.
    c.packet_size = 512;
    auto client = connect(c);
    ASSERT_TRUE(client);
    // The digits 12345, negative, with two of them after the point: -123.45. The precision of 10
    // given here is not what gets declared, as the declarations below show.
    Numeric n{12345, true, 10, 2};
    const std::string long_text(5000, 'x');
    // Money counts ten-thousandths, so -12345678 is -1234.5678. The older date types count 1/300
    // seconds: 300 * 3661 is 3661 seconds, or 01:01:01. A Time of 12345 at scale 3 is 12.345
    // seconds.
    std::vector<ColumnData> values = {
        i32_value(-7),
        int_value(1LL << 40),
        ColumnData{ColumnType::Bit, true},
        ColumnData{ColumnType::Float8, 0.25},
        text_value("h\xc3\xa9llo"),
        text_value(std::nullopt),
        text_value(long_text),
        ColumnData{ColumnType::BigVarBin, Binary{{0xDE, 0xAD}}},
        ColumnData{ColumnType::Numericn, n},
        ColumnData{ColumnType::Daten, Date{738885}},
        ColumnData{ColumnType::Datetime2, DateTime2{Date{738885}, Time{12345, 3}}},
        ColumnData{ColumnType::Money, Money{-12345678}},
        ColumnData{ColumnType::Money4, Money{25000}},
        ColumnData{ColumnType::Datetime, LegacyDateTime{45000, 300 * 3661}},
        ColumnData{ColumnType::Datetime4, LegacyDateTime{45000, 300 * 60}},
        ColumnData{ColumnType::Xml, std::string("<a b=\"1\">x</a>")},
        ColumnData{ColumnType::Xml, std::monostate{}},
    };
    auto stream = client->query("select echo", values);
    ASSERT_TRUE(stream) << error_display(stream.error());
    auto sets = std::move(*stream).into_results();
    ASSERT_TRUE(sets) << error_display(sets.error());
    ASSERT_EQ(sets->size(), 1u);
    const auto& row = (*sets)[0][0];
    // The echo puts two columns in front, the statement and the parameter declarations, so
    // parameter n is found at index n + 1.
    ASSERT_EQ(row.data.size(), values.size() + 2);
    EXPECT_EQ((*row.columns)[2].name, "@P1");
    EXPECT_EQ(row.data[0].text(), "select echo");
    // The client derives the declarations from the values. Short text is declared nvarchar(4000)
    // whatever its length, and the 5000 characters of @P7 go over that and become nvarchar(max).
    // The numeric is declared with the five digits it has, not with its precision of 10.
    EXPECT_EQ(row.data[1].text(),
              "@P1 int,@P2 bigint,@P3 bit,@P4 float(53),@P5 nvarchar(4000),@P6 nvarchar(4000),@P7 "
              "nvarchar(max),"
              "@P8 varbinary(8000),@P9 numeric(5,2),@P10 date,@P11 datetime2,@P12 money,@P13 "
              "smallmoney,@P14 datetime,"
              "@P15 smalldatetime,@P16 xml,@P17 xml");
    // Same order as the values sent. The two NULLs stand here as empty strings, because that is
    // what text() gives for them.
    const std::vector<std::string> want = {"-7",
                                           "1099511627776",
                                           "1",
                                           "0.25",
                                           "h\xc3\xa9llo",
                                           "",
                                           long_text,
                                           "0xDEAD",
                                           "-123.45",
                                           "2024-01-01",
                                           "2024-01-01 00:00:12.345",
                                           "-1234.5678",
                                           "2.5000",
                                           "2023-03-17 01:01:01.000",
                                           "2023-03-17 00:01:00",
                                           "<a b=\"1\">x</a>",
                                           ""};
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(row.data[i + 2].text(), want[i]) << "@P" << i + 1;
    // Needed on top of the text comparison, which cannot tell a NULL from empty text. Index 7 is
    // @P6 and index 18 is @P17.
    EXPECT_TRUE(row.data[7].is_null());
    EXPECT_EQ(row.data[17].type, ColumnType::Xml);
    EXPECT_TRUE(row.data[18].is_null());
}

// A NULL of text, binary, numeric, xml or a date or time travels as the bare type Null; what is
// stored takes the type of the column it is written into.
TEST_F(PernockClient, BareNullParametersAreStoredAsNullsOfTheirColumnsTypes) {
    auto client = connect(config_for(server));
    ASSERT_TRUE(client);
    // The first value is the row's id and the only one that is not NULL. The rest follow the order
    // of the column list in the INSERT.
    const std::vector<ColumnData> values = {
        i32_value(1),
        text_value(std::nullopt),
        ColumnData{ColumnType::BigVarBin, std::monostate{}},
        ColumnData{ColumnType::Numericn, std::monostate{}},
        ColumnData{ColumnType::Xml, std::monostate{}},
        ColumnData{ColumnType::Daten, std::monostate{}},
        ColumnData{ColumnType::Timen, std::monostate{}},
        ColumnData{ColumnType::Datetime2, std::monostate{}},
        ColumnData{ColumnType::DatetimeOffsetn, std::monostate{}},
        ColumnData{ColumnType::Datetime4, std::monostate{}},
    };
    // Keeps the inserted row inside a transaction, so the table looks the same to later tests.
    ASSERT_TRUE(results_of(*client, "BEGIN TRANSACTION"));
    auto inserted = client->query(
        "INSERT INTO [gauges].[blanks] ([id], [t], [b], [n], [x], [d], [tm], [dt], [dto], [sdt]) "
        "VALUES (@P1, @P2, @P3, @P4, @P5, @P6, @P7, @P8, @P9, @P10)",
        values);
    ASSERT_TRUE(inserted) << error_display(inserted.error());
    // Reads the answer of the INSERT to its end. An error that comes late in the response appears
    // here and not in the call above.
    auto done = std::move(*inserted).into_results();
    ASSERT_TRUE(done) << error_display(done.error());
    auto read = results_of(*client, "SELECT * FROM [gauges].[blanks]");
    ASSERT_TRUE(read) << error_display(read.error());
    // Undone before the contents are checked: the rows are already in memory, and a failed check
    // below then leaves no open transaction to think about.
    ASSERT_TRUE(results_of(*client, "ROLLBACK TRANSACTION"));
    ASSERT_EQ(read->size(), 1u);
    ASSERT_EQ((*read)[0].size(), 1u);
    const auto& row = (*read)[0][0];
    // The types are those of the columns, not of the parameters. The NULL sent as Numericn comes
    // back as Decimaln, and the one sent as Datetime4 as Datetimen.
    const std::vector<ColumnType> want = {
        ColumnType::NVarchar,  ColumnType::BigVarBin,       ColumnType::Decimaln,
        ColumnType::Xml,       ColumnType::Daten,           ColumnType::Timen,
        ColumnType::Datetime2, ColumnType::DatetimeOffsetn, ColumnType::Datetimen};
    ASSERT_EQ(row.data.size(), want.size() + 1);
    for (std::size_t i = 0; i < want.size(); ++i) {
        // The id fills index 0, which shifts the other columns by one.
        EXPECT_TRUE(row.data[i + 1].is_null()) << (*row.columns)[i + 1].name;
        EXPECT_EQ(row.data[i + 1].type, want[i]) << (*row.columns)[i + 1].name;
    }
}

TEST_F(PernockClient, SignsInWithAnAccessToken) {
    Config c = config_for(server);
    c.auth = AuthMethod::AccessToken;
    // The user and password are emptied, so the sign-in can succeed by the token alone.
    c.user.clear();
    c.password = SecretText();
    c.access_token = SecretText(server.access_token);
    auto client = connect(c);
    ASSERT_TRUE(client);
    auto sets = client->simple_query("select 1");
    ASSERT_TRUE(sets);
    // The nonce of the server's PRELOGIN answer goes back with the token.
    auto nonce = results_of(*client, "select fedauth nonce");
    ASSERT_TRUE(nonce) << error_display(nonce.error());
    const auto nonces = texts(nonce->at(0));
    ASSERT_EQ(nonces.size(), 1u);
    // The length is checked because two empty texts would also be equal. 64 hexadecimal digits
    // stand for 32 bytes.
    EXPECT_EQ(nonces[0][0].size(), 64u);
    EXPECT_EQ(nonces[0][1], nonces[0][0]);

    // The same settings with another token, so the token is the one reason for the refusal.
    c.access_token = SecretText("expired-or-forged");
    auto refused = Client::connect(c);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().server.code, 18456u);
    EXPECT_EQ(refused.error().server.message,
              "Login failed for user '<token-identified principal>'.");

    c.access_token = SecretText();
    auto empty = Client::connect(c);
    ASSERT_FALSE(empty);
    // The variant is Protocol and not Server: an empty token is reported by the client as an error
    // of its own kind, not as a login the server turned down.
    EXPECT_EQ(empty.error().variant, TdsError::Variant::Protocol);
}

TEST_F(PernockClient, ExecuteCountsTheRowsOfEveryStatement) {
    auto client = connect(config_for(server));
    ASSERT_TRUE(client);
    auto counts = client->execute("update t set a = @P1", {i32_value(1)});
    ASSERT_TRUE(counts) << error_display(counts.error());
    // The counts are kept one per statement, in order, and the total is formed only when it is
    // asked for: 1 + 2 = 3.
    EXPECT_EQ(counts->rows_affected, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(execute_result_total(*counts), 3u);
}

// What the server received on this database's sessions, in order.
std::vector<std::string> server_log(Client& client) {
    std::vector<std::string> out;
    auto stream = client.simple_query("velmo log");
    // A failure gives an empty list. The caller compares with a list that is not empty, so the
    // failure is still seen there.
    if (!stream) return out;
    auto sets = std::move(*stream).into_results();
    if (!sets || sets->empty()) return out;
    // The text of a log entry is in the second column.
    for (const auto& row : (*sets)[0]) out.push_back(row.data[1].text());
    return out;
}

TEST_F(PernockClient, TheNextRequestCanAskForAReset) {
    Config c = config_for(server);
    // The log belongs to a database name, so the process id keeps the entries of other tests and
    // of runs at the same time out of the comparison.
    c.database = server.database + "_reset_" + std::to_string(::getpid());
    auto client = connect(c);
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->execute_batch("BEGIN TRANSACTION"));
    // Nothing is sent yet. The wish is kept and goes out with the request that follows.
    client->reset_on_next_request();
    ASSERT_TRUE(client->execute_batch("SET NOCOUNT OFF"));
    ASSERT_TRUE(client->execute_batch("SET NOCOUNT ON"));  // one reset only
    const auto log = server_log(*client);
    // The reset stands before the request that carried it, and there is just one although two more
    // requests follow. The request for the log is itself logged, so it closes the list.
    const std::vector<std::string> expected = {"[login]",         "BEGIN TRANSACTION", "[reset]",
                                               "SET NOCOUNT OFF", "SET NOCOUNT ON",    "velmo log"};
    EXPECT_EQ(log, expected);
    // The reset ended the transaction left open by the first batch, and the client learned of it
    // from the same response.
    EXPECT_EQ(client->session().transaction, 0u);
}

TEST_F(PernockClient, TriggerCountsStandApartFromTheStatementsOwn) {
    Config c = config_for(server);
    // A name of its own per process, so what the trigger writes does not mix with other runs.
    c.database = server.database + "_counts_" + std::to_string(::getpid());
    auto client = connect(c);
    ASSERT_TRUE(client);
    auto counts = client->execute_batch("UPDATE [dbo].[audited] SET [value] = N'x' WHERE [id] = 1");
    ASSERT_TRUE(counts) << error_display(counts.error());
    // The statement changed one row and its trigger wrote another. A caller that wants to know how
    // many rows its own statement touched has to use statement_rows, since the total counts both.
    EXPECT_EQ(counts->statement_rows, std::vector<std::uint64_t>{1});
    EXPECT_EQ(execute_result_total(*counts), 2u);  // with the row the trigger wrote
}

TEST_F(PernockCancel, AnInterruptFromAnotherThreadCancelsAndKeepsTheConnection) {
    auto client = connect(config_for(server));
    ASSERT_TRUE(client);
    // If the clear did not work, the request below would end at once, though with the same error
    // kind.
    client->interrupt();  // before a request: left pending until cleared
    client->clear_interrupt();
    // The pause lets the request get under way first, so that the interrupt meets a client blocked
    // in a read. The thread uses the client by reference and must be joined while that still
    // exists.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        client->interrupt();
    });
    auto slow = client->simple_query("stall");
    // Before the fatal checks, since leaving the test with a joinable thread would end the
    // program.
    stopper.join();
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().io_kind, IoKind::Interrupted) << error_display(slow.error());
    // The stop came from another thread, but the clean-up has to be complete by the time
    // simple_query returns, or this request would find the old response in its way.
    auto next = client->simple_query("select 1");
    ASSERT_TRUE(next) << error_display(next.error());
    auto sets = std::move(*next).into_results();
    ASSERT_TRUE(sets);
    EXPECT_EQ(texts((*sets)[0]), (std::vector<std::vector<std::string>>{{"1"}}));
}

}  // namespace
}  // namespace velmo::pernock

namespace velmo::pernock {
namespace {

// Short form for column metadata. The defaults of 0 suit the types that carry no length, precision
// or scale.
TypeInfo column_of(std::uint8_t type, std::uint32_t length = 0, std::uint8_t precision = 0,
                   std::uint8_t scale = 0) {
    TypeInfo t;
    t.type = type;
    t.length = length;
    t.precision = precision;
    t.scale = scale;
    // Character columns need a collation: the value decoder refuses a BigVarChar without one as
    // "string column missing collation". Other types are left without.
    if (type == type_byte::BigVarChar || type == type_byte::BigChar ||
        type == type_byte::NVarchar || type == type_byte::NChar || type == type_byte::Text ||
        type == type_byte::NText)
        t.collation = Collation{0x00D00409, 0x34};
    return t;
}

// A table of every column kind a table parameter can have, the second row NULL wherever a column
// can hold NULL, travels beside a plain value and comes back, column by column, as it was sent.
TEST_F(PernockClient, TablesTravelAsParametersAndComeBackAsSent) {
    Config c = config_for(server);
    c.packet_size = 512;  // long values and the table itself cross many packets
    auto client = connect(c);
    ASSERT_TRUE(client);
    using namespace type_byte;
    // 6000 characters are 12000 bytes in UTF-16, and the binary has 9000 bytes. Both exceed the
    // 8000 bytes a column of limited length can hold, so they need the chunked (max) or old large
    // types.
    const std::string long_text(6000, 'w');
    const Binary long_bytes{std::vector<std::uint8_t>(9000, 0xAB)};
    Guid guid;
    // A different value in each place, so a swapped byte order would show.
    for (std::uint8_t i = 0; i < 16; ++i) guid.bytes[i] = i;
    // A value without any type. It serves as the NULL for columns of whatever type.
    const ColumnData null{};
    struct Column {
        TypeInfo type;
        ColumnData value;
        ColumnData second;  // NULL where the column allows it
        // Left empty where the value is not compared as text; the loop below skips those, and most
        // of them are checked in their own form at the end.
        std::string text;   // the value as it comes back
    };
    // The order matters, as the checks at the end use fixed positions. Some values differ in type
    // from their column and have to be converted: the float 2.5 in a Money4 column gives "2.5000",
    // 0.99 as a numeric gives "0.9900" in Moneyn, and -123.45 takes the column's scale 4 as
    // "-123.4500". Types that cannot be NULL have a zero in the second row.
    const std::vector<Column> columns = {
        {column_of(Int1), ColumnData{ColumnType::Int1, std::int64_t{200}},
         ColumnData{ColumnType::Int1, std::int64_t{0}}, "200"},
        {column_of(Int2), ColumnData{ColumnType::Int2, std::int64_t{-300}},
         ColumnData{ColumnType::Int2, std::int64_t{0}}, "-300"},
        {column_of(Int4), i32_value(70000), i32_value(0), "70000"},
        {column_of(Int8), int_value(1LL << 40), int_value(0), "1099511627776"},
        {column_of(Intn, 4), i32_value(-5), null, "-5"},
        {column_of(Bit), ColumnData{ColumnType::Bit, true}, ColumnData{ColumnType::Bit, false},
         "1"},
        {column_of(Bitn, 1), ColumnData{ColumnType::Bit, true}, null, "1"},
        {column_of(Float4), ColumnData{ColumnType::Float4, 0.5},
         ColumnData{ColumnType::Float4, 0.0}, "0.5"},
        {column_of(Float8), ColumnData{ColumnType::Float8, -2.25},
         ColumnData{ColumnType::Float8, 0.0}, "-2.25"},
        {column_of(Floatn, 8), ColumnData{ColumnType::Float8, 1e100}, null, "1e+100"},
        {column_of(Money8), ColumnData{ColumnType::Money, Money{-12345678}},
         ColumnData{ColumnType::Money, Money{0}}, "-1234.5678"},
        {column_of(Money4), ColumnData{ColumnType::Float8, 2.5},
         ColumnData{ColumnType::Money4, Money{0}}, "2.5000"},
        {column_of(Moneyn, 8), ColumnData{ColumnType::Numericn, Numeric{99, false, 2, 2}}, null,
         "0.9900"},
        {column_of(Datetime), ColumnData{ColumnType::Datetime, LegacyDateTime{45000, 300 * 3661}},
         ColumnData{ColumnType::Datetime, LegacyDateTime{0, 0}}, ""},
        {column_of(Datetime4), ColumnData{ColumnType::Datetime4, LegacyDateTime{45000, 300 * 60}},
         ColumnData{ColumnType::Datetime4, LegacyDateTime{0, 0}}, ""},
        {column_of(Datetimen, 8),
         ColumnData{ColumnType::Datetime2, DateTime2{Date{738885}, Time{125, 3}}}, null, ""},
        {column_of(Guidn, 16), ColumnData{ColumnType::Guid, guid}, null, ""},
        {column_of(Decimaln, 17, 38, 4),
         ColumnData{ColumnType::Decimaln, Numeric{12345, true, 5, 2}}, null, "-123.4500"},
        {column_of(Numericn, 9, 18, 0), ColumnData{ColumnType::Numericn, Numeric{7, false, 1, 0}},
         null, "7.0"},
        {column_of(Daten), ColumnData{ColumnType::Daten, Date{738885}}, null, "2024-01-01"},
        {column_of(Timen, 0, 0, 7), ColumnData{ColumnType::Timen, Time{10000000, 7}}, null, ""},
        {column_of(Datetime2, 0, 0, 3),
         ColumnData{ColumnType::Datetime2, DateTime2{Date{738885}, Time{12345, 3}}}, null,
         "2024-01-01 00:00:12.345"},
        {column_of(DatetimeOffsetn, 0, 0, 0),
         ColumnData{ColumnType::DatetimeOffsetn,
                    DateTimeOffset{DateTime2{Date{738885}, Time{3600, 0}}, 90}},
         null, ""},
        {column_of(BigVarChar, 20), text_value("caf\xc3\xa9"), null, "caf\xc3\xa9"},
        {column_of(BigChar, 5), text_value("ab"), null, "ab"},
        {column_of(NVarchar, 40), text_value("\xe2\x98\x83 snow"), null, "\xe2\x98\x83 snow"},
        {column_of(NChar, 4), text_value("z"), null, "z"},
        {column_of(BigVarBin, 10), ColumnData{ColumnType::BigVarBin, Binary{{0xDE, 0xAD}}}, null,
         "0xDEAD"},
        {column_of(BigBinary, 2), ColumnData{ColumnType::BigBinary, Binary{{0x01, 0x02}}}, null,
         "0x0102"},
        {column_of(NVarchar, 0xFFFF), text_value(long_text), null, long_text},
        {column_of(BigVarChar, 0xFFFF), text_value(long_text), null, long_text},
        {column_of(BigVarBin, 0xFFFF), ColumnData{ColumnType::BigVarBin, long_bytes}, null, ""},
        {column_of(Text, 0x7FFFFFFF), text_value("old text"), null, "old text"},
        {column_of(NText, 0x7FFFFFFE), text_value(long_text), null, long_text},
        {column_of(Image, 0x7FFFFFFF), ColumnData{ColumnType::Image, Binary{{0x0F}}}, null, "0x0F"},
        {column_of(Xml), ColumnData{ColumnType::Xml, std::string("<a b=\"1\">x</a>")}, null,
         "<a b=\"1\">x</a>"},
        {column_of(SSVariant, 8009), i32_value(42), null, "42"},
        {column_of(SSVariant, 8009), text_value("in a variant"), null, "in a variant"},
    };
    // Starts with an empty column list and two empty rows, which the loop then fills side by side,
    // so the rows always have as many values as there are columns.
    TableValue table{"dbo", "Everything", std::vector<TableColumn>{}, {{}, {}}};
    for (const auto& col : columns) {
        table.columns->push_back(TableColumn{0x0001, col.type, "dbo.legacy"});
        table.rows[0].push_back(col.value);
        table.rows[1].push_back(col.second);
    }
    auto stream =
        client->query("select echo",
                      {i32_value(7), table,
                       TableValue{"", "Ids", std::vector{TableColumn{0x0001, column_of(Int4)}}, {}},
                       TableValue{"", "Defaulted", std::nullopt, {}}});
    ASSERT_TRUE(stream) << error_display(stream.error());
    auto sets = std::move(*stream).into_results();
    ASSERT_TRUE(sets) << error_display(sets.error());
    // One set for the plain values, then one for each of the three tables, in the order of the
    // parameters.
    ASSERT_EQ(sets->size(), 4u);
    const auto& scalars = (*sets)[0][0];
    // A table type without a schema is declared by its bare name, while the first one gets both
    // parts in brackets.
    EXPECT_EQ(
        scalars.data[1].text(),
        "@P1 int,@P2 [dbo].[Everything] READONLY,@P3 [Ids] READONLY,@P4 [Defaulted] READONLY");
    EXPECT_EQ(scalars.data[2].text(), "7");
    ASSERT_EQ((*sets)[1].size(), 2u);
    const auto& sent = (*sets)[1][0];
    const auto& nulls = (*sets)[1][1];
    ASSERT_EQ(sent.data.size(), columns.size());
    // The parameter and the column within it, counted from 1.
    EXPECT_EQ((*sent.columns)[0].name, "@P2.1");
    for (std::size_t k = 0; k < columns.size(); ++k) {
        const auto& col = columns[k];
        if (!col.text.empty()) {
            EXPECT_EQ(sent.data[k].text(), col.text) << "column " << k + 1;
        }
        // Compares with what was sent and not with true, because the second row holds zeros where
        // a column cannot be NULL.
        EXPECT_EQ(nulls.data[k].is_null(), col.second.is_null()) << "column " << k + 1;
    }
    // What has no plain text form comes back in its own value.
    const auto value_at = [&](std::size_t k) { return sent.data[k].value; };
    EXPECT_EQ(std::get<LegacyDateTime>(value_at(13)).ticks, 300u * 3661);
    EXPECT_EQ(std::get<LegacyDateTime>(value_at(14)).ticks, 300u * 60);
    // The sent date counts days from year 1, the stored one from 1900-01-01, which is day 693595:
    // 738885 - 693595 = 45290.
    EXPECT_EQ(std::get<LegacyDateTime>(value_at(15)).days, 738885 - 693595);
    EXPECT_EQ(std::get<LegacyDateTime>(value_at(15)).ticks, 37u);  // 0.125 s cut to whole 1/300 s
    EXPECT_EQ(std::get<Guid>(value_at(16)).bytes, guid.bytes);
    EXPECT_EQ(std::get<Time>(value_at(20)).increments, 10000000u);
    // Minutes, so an hour and a half east of UTC.
    EXPECT_EQ(std::get<DateTimeOffset>(value_at(22)).offset_minutes, 90);
    EXPECT_EQ(std::get<Binary>(value_at(31)).bytes, long_bytes.bytes);
    EXPECT_TRUE((*sets)[2].empty());  // an empty table
    EXPECT_TRUE((*sets)[3].empty());  // a table without metadata: the type's default
}

TEST_F(PernockClient,
       ATableThatCannotBeSentFailsBeforeSendingAndTheServersRefusalKeepsTheConnection) {
    auto client = connect(config_for(server));
    ASSERT_TRUE(client);
    const TableColumn int4{0x0001, column_of(type_byte::Int4)};
    // The text is a part of the expected error, enough to tell the cases apart.
    struct Case {
        const char* name;
        TableValue table;
        const char* text;
    };
    // The limits in the cases: a type name of 300 characters against 255, and "abc" in a column of
    // length 4. That length counts bytes, and three characters take 6 in UTF-16.
    const Case cases[] = {
        {"text in an int column",
         {"", "T", std::vector{int4}, {{text_value("x")}}},
         "invalid data type, expecting Some(TypeInfo { type: Int4"},
        {"a short row",
         {"", "T", std::vector{int4, int4}, {{i32_value(1)}}},
         "holds 1 values for 2 columns"},
        {"a long type name", {"", std::string(300, 't'), std::vector{int4}, {}}, "max 255"},
        {"too long for its column",
         {"",
          "T",
          std::vector{TableColumn{0x0001, column_of(type_byte::NVarchar, 4)}},
          {{text_value("abc")}}},
         "Encoded string length 6 exceed column limit 4"},
    };
    for (const auto& c : cases) {
        // Refused by the client while it builds the request. Nothing of it may have reached the
        // server, or the next statement would arrive behind half a message.
        auto r = client->query("select echo", {c.table});
        ASSERT_FALSE(r) << c.name;
        EXPECT_NE(error_display(r.error()).find(c.text), std::string::npos)
            << c.name << ": " << error_display(r.error());
        auto after = client->simple_query("select 1");
        ASSERT_TRUE(after) << c.name << ": " << error_display(after.error());
        EXPECT_TRUE(std::move(*after).into_results()) << c.name;
    }
    // Rows without column metadata cannot be read by the server: its error, and the connection goes
    // on.
    auto refused =
        client->execute("select echo", {TableValue{"", "T", std::nullopt, {{i32_value(1)}}}});
    ASSERT_FALSE(refused);
    // Here the client does send the table, so the refusal has to come back as a server error and
    // not as one of the client's own.
    ASSERT_EQ(refused.error().variant, TdsError::Variant::Server);
    EXPECT_EQ(refused.error().server.code, 8016u);
    EXPECT_NE(refused.error().server.message.find("rows were sent without column metadata"),
              std::string::npos)
        << refused.error().server.message;
    // Sent with a parameter once more, so the same kind of request works again right after a
    // refused one.
    auto after = client->query("select echo", {i32_value(3)});
    ASSERT_TRUE(after) << error_display(after.error());
}

}  // namespace
}  // namespace velmo::pernock

namespace velmo::pernock {
namespace {

// Compute results arrive between rows; their metadata, kept on the connection, decodes the compute
// rows of a later response too; a compute row of an id never announced is a protocol error.
TEST_F(PernockClient, ComputeRowsAndReturnValuesAreReadAndLeaveTheResultSetsAsTheyAre) {
    auto client = connect(config_for(server));
    ASSERT_TRUE(client);
    auto sets = results_of(*client, "select compute rows");
    ASSERT_TRUE(sets) << error_display(sets.error());
    ASSERT_EQ(sets->size(), 1u);
    // Only the ordinary rows appear. The compute rows that came between them are read, but neither
    // join the set nor split it in two.
    EXPECT_EQ(texts((*sets)[0]), (std::vector<std::vector<std::string>>{{"2"}, {"3"}}));
    // Must run on the same client and after the first batch, because this response relies on the
    // compute metadata that one announced.
    auto again = results_of(*client, "select compute again");
    ASSERT_TRUE(again) << error_display(again.error());
    EXPECT_EQ(texts((*again)[0]), (std::vector<std::vector<std::string>>{{"1"}}));
    // An output parameter's value is read past; a return value of an unknown status is refused.
    EXPECT_TRUE(results_of(*client, "select return value"));
    auto bad = results_of(*client, "select bad return value");
    ASSERT_FALSE(bad);
    EXPECT_NE(error_display(bad.error()).find("ReturnValue: invalid status"), std::string::npos);
    // Unlike the bad return value above, this one already fails the call itself, so there is no
    // stream to read.
    auto unknown = client->simple_query("select compute unknown");
    ASSERT_FALSE(unknown);
    EXPECT_NE(error_display(unknown.error()).find("ALTROW for unknown compute id 9"),
              std::string::npos)
        << error_display(unknown.error());
}

}  // namespace
}  // namespace velmo::pernock

namespace velmo::pernock {
namespace {

// Windows sign-in with a given account: NTLMv2 inside the login, the server's one challenge, the
// answer; in the clear, with everything encrypted and with the sign-in alone encrypted.
TEST_F(PernockClient, SignsInAsAWindowsAccountByNtlm) {
    Config c = config_for(server);
    c.auth = AuthMethod::Windows;
    // The account is given as domain, backslash, user; the domain is part of what the server
    // checks.
    c.user = "VELMO\\" + server.user;
    auto plain = connect(c);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->session().database, server.database);
    auto rows = plain->simple_query("select 1");
    ASSERT_TRUE(rows) << error_display(rows.error());
    // A copy of the Windows settings. Both encryption levels use it, as both start with TLS and
    // need the CA to check the server.
    Config tls = c;
    tls.port = static_cast<std::uint16_t>(server.tls_port);
    tls.ca_certificates = {std::filesystem::path(server.ca_file)};
    for (const auto level : {EncryptionLevel::Required, EncryptionLevel::Off}) {
        tls.encryption = level;
        auto client = Client::connect(tls);
        ASSERT_TRUE(client) << static_cast<int>(level) << ": " << error_display(client.error());
        // Off means that the sign-in alone is encrypted and the session then goes on in the clear,
        // so the flag must be true for Required and false for Off.
        EXPECT_EQ((*client)->session().encrypted, level == EncryptionLevel::Required);
    }
}

// The answer names the service it is made for, "MSSQLSvc/" + host + ":" + port; a database that
// takes only answers made for this server checks that name.
TEST_F(PernockClient, AWindowsSignInNamesTheServiceItIsFor) {
    const std::string bound = server.database + "_service_bound";
    struct Case {
        const char* host;
        int port;
        std::string database;
        bool signs_in;
    };
    const Case cases[] = {
        {"127.0.0.1", server.port, bound, true},
        {"127.0.0.1", server.tls_port, bound, true},
        // The same server under a name it does not go by: another service's answer.
        {"127.1", server.port, bound, false},
        {"127.1", server.port, server.database, true},
    };
    for (const auto& k : cases) {
        Config c = config_for(server);
        c.auth = AuthMethod::Windows;
        c.user = "VELMO\\" + server.user;
        c.host = k.host;
        c.port = static_cast<std::uint16_t>(k.port);
        c.database = k.database;
        // The TLS port needs the encryption level and the CA besides the port number; the other
        // cases stay in the clear.
        if (k.port == server.tls_port) {
            c.encryption = EncryptionLevel::Required;
            c.ca_certificates = {std::filesystem::path(server.ca_file)};
        }
        auto client = Client::connect(c);
        const std::string what =
            std::string(k.host) + ":" + std::to_string(k.port) + " " + k.database;
        // The cast is needed because the result converts to bool only explicitly. Checked without
        // stopping, so the remaining cases still run.
        EXPECT_EQ(static_cast<bool>(client), k.signs_in)
            << what << ": " << (client ? "signed in" : error_display(client.error()));
        if (!client) {
            EXPECT_NE(error_display(client.error()).find("untrusted domain"), std::string::npos)
                << what << ": " << error_display(client.error());
        }
    }
}

TEST_F(PernockClient, AWindowsSignInTheServerRefusesEndsWithItsError) {
    Config c = config_for(server);
    c.auth = AuthMethod::Windows;
    struct Case {
        const char* name;
        std::string user;
        std::string password;
        std::string database;
        const char* text;
    };
    // The last two database names choose special server answers. One is an error in place of the
    // challenge, which must be passed on as it is; in the other the challenge is simply absent,
    // and the client has to report that itself.
    const Case cases[] = {
        {"a wrong password", "VELMO\\" + server.user, "not-the-password", server.database,
         "untrusted domain"},
        {"another domain", "ELSEWHERE\\" + server.user, server.password, server.database,
         "untrusted domain"},
        {"no domain", server.user, server.password, server.database, "untrusted domain"},
        // Refused before any challenge: the server's error, not a missing challenge.
        {"a refusal without challenge", "VELMO\\" + server.user, server.password, "no-sspi",
         "untrusted domain"},
        {"an answer without challenge", "VELMO\\" + server.user, server.password, "no-challenge",
         "Never got SSPI token."},
    };
    // Without credentials the login names no user at all.
    Config none = config_for(server);
    none.auth = AuthMethod::None;
    auto anonymous = Client::connect(none);
    ASSERT_FALSE(anonymous);
    // The empty name between the quotes shows that no user was sent, not even the one still
    // present in the settings.
    EXPECT_NE(error_display(anonymous.error()).find("Login failed for user ''."), std::string::npos)
        << error_display(anonymous.error());
    for (const auto& k : cases) {
        // The settings are reused, so user, password and database are all set anew for every case.
        c.user = k.user;
        c.password = SecretText(k.password);
        c.database = k.database;
        auto client = Client::connect(c);
        ASSERT_FALSE(client) << k.name;
        EXPECT_NE(error_display(client.error()).find(k.text), std::string::npos)
            << k.name << ": " << error_display(client.error());
    }
}

}  // namespace
}  // namespace velmo::pernock

namespace velmo::pernock {
namespace {

// A server that redirects the sign-in names another address; the client follows none itself. A
// server error in the same answer goes first.
TEST_F(PernockClient, ARedirectedSignInFailsWithTheNewAddress) {
    Config c = config_for(server);
    // The database name makes the test server answer with a redirect.
    c.database = "routed";
    auto routed = Client::connect(c);
    ASSERT_FALSE(routed);
    // A variant of its own, so that a caller can recognise a redirect, take the host and port from
    // the error and connect there if it wants to.
    EXPECT_EQ(routed.error().variant, TdsError::Variant::Routing);
    EXPECT_EQ(routed.error().host, "replica.velmo.test");
    EXPECT_EQ(routed.error().port, 14330);
    EXPECT_EQ(
        error_display(routed.error()),
        "Server requested a connection to an alternative address: `replica.velmo.test:14330`");
    c.database = "routed with error";
    auto refused = Client::connect(c);
    ASSERT_FALSE(refused);
    // Both a redirect and an error are in this answer. The error must win, or a caller would move
    // on to the new address and never learn of it.
    EXPECT_EQ(refused.error().variant, TdsError::Variant::Server);
}

// Only a DONE closes a sign-in: an answer that ends after DONEINPROC and DONEPROC is no sign-in.
TEST_F(PernockClient, ASignInAnswerWithoutDoneFails) {
    Config c = config_for(server);
    // The database name chooses the answer that lacks the closing token.
    c.database = "no-done";
    auto client = Client::connect(c);
    ASSERT_FALSE(client);
    EXPECT_EQ(error_display(client.error()), "Protocol error: Never got DONE token.");
}

}  // namespace
}  // namespace velmo::pernock

namespace velmo::pernock {
namespace {

// The rarer session changes: a distributed transaction sets the descriptor and its defection
// clears it; a promoted transaction, a user name and a session state are read past.
TEST_F(PernockClient, RareSessionChangesAreReadAndTheDistributedTransactionFollowed) {
    auto client = connect(config_for(server));
    ASSERT_TRUE(client);
    auto sets = results_of(*client, "select rare envchanges");
    ASSERT_TRUE(sets) << error_display(sets.error());
    // The session changes come in the same response as this row and must not disturb it.
    EXPECT_EQ(texts((*sets)[0]), (std::vector<std::vector<std::string>>{{"1"}}));
    EXPECT_EQ(client->session().transaction, 77u);
    // Relies on the descriptor 77 set just before on this connection; otherwise the 0 below would
    // prove nothing.
    EXPECT_TRUE(results_of(*client, "select defected"));
    EXPECT_EQ(client->session().transaction, 0u);
}

}  // namespace
}  // namespace velmo::pernock

namespace velmo::pernock {
namespace {

// The named instance travels in PRELOGIN: this server is VELMO and refuses another name before
// anything else is settled; the host name the login names can be set in place of the computer's.
TEST_F(PernockClient, ANamedInstanceIsCheckedByTheServer) {
    Config c = config_for(server);
    // In lower case, while the server calls itself VELMO, so the name is matched without regard to
    // case.
    c.instance_name = "velmo";
    c.client_host_name = "desk-42";
    auto client = connect(c);
    ASSERT_TRUE(client);
    c.instance_name = "OTHER";
    auto refused = Client::connect(c);
    ASSERT_FALSE(refused);
    // Compared with the bare message, which has no variant prefix in front, unlike the display
    // form used elsewhere.
    EXPECT_EQ(refused.error().message,
              "server rejected the requested instance \"OTHER\" (INSTOPT validity byte was "
              "non-zero, got \"\\u{1}\")");
}

}  // namespace
}  // namespace velmo::pernock

namespace velmo::pernock {
namespace {

// Text that is not UTF-16 fails the read with the value's own error, unless the connection
// reads text lossily.
TEST_F(PernockClient, TextThatIsNotUtf16FailsUnlessReadLossily) {
    auto strict = connect(config_for(server));
    ASSERT_TRUE(strict);
    // The same batch is read twice, once by each connection, so the setting is the only thing that
    // differs.
    auto none = results_of(*strict, "select broken utf16");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().variant, TdsError::Variant::Protocol);
    EXPECT_EQ(none.error().message, "nvarchar: invalid UTF-16 sequence");
    Config c = config_for(server);
    c.lossy_text = true;
    auto lossy = connect(c);
    ASSERT_TRUE(lossy);
    auto sets = results_of(*lossy, "select broken utf16");
    ASSERT_TRUE(sets) << error_display(sets.error());
    // The broken unit becomes the replacement character U+FFFD and the "a" after it is kept. The
    // literal is in two parts because "a" is a hex digit and would be taken into the escape.
    EXPECT_EQ(texts((*sets)[0]), (std::vector<std::vector<std::string>>{{"\xef\xbf\xbd"
                                                                         "a"}}));
}

}  // namespace
}  // namespace velmo::pernock
