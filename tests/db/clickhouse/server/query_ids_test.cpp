// The query id each driver operation sends names its kind of work, as the server's process list
// and query log show it: read through a relay that keeps what the driver sent.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/clickhouse/clickhouse_driver.h"
#include "servers/test_servers.h"
#include "support/recording_relay.h"

namespace velmo::db::clickhouse {
namespace {

struct SentRequest {
    std::string prefix;  // of the query id: "velmo-exec" of "velmo-exec-12-3-456"
    std::string body;
};

// The requests in the bytes a client sent, in order.
std::vector<SentRequest> requests_in(const std::string& bytes) {
    std::vector<SentRequest> out;
    std::size_t at = 0;
    while ((at = bytes.find("POST /", at)) != std::string::npos) {
        const auto line_end = bytes.find("\r\n", at);
        const auto head_end = bytes.find("\r\n\r\n", at);
        if (line_end == std::string::npos || head_end == std::string::npos) break;
        const std::string line = bytes.substr(at, line_end - at);
        const std::string head = bytes.substr(at, head_end - at);
        SentRequest request;
        if (const auto id = line.find("query_id="); id != std::string::npos) {
            const auto from = id + 9;
            const std::string value = line.substr(from, line.find_first_of("& ", from) - from);
            // The prefix is everything before the process id, the counter and the time.
            std::size_t cut = value.size();
            for (int dashes = 0; dashes < 3 && cut != std::string::npos; ++dashes)
                cut = value.rfind('-', cut - 1);
            request.prefix = cut == std::string::npos ? value : value.substr(0, cut);
        }
        std::size_t length = 0;
        if (const auto field = head.find("Content-Length: "); field != std::string::npos)
            length = std::stoul(head.substr(field + 16));
        request.body = bytes.substr(head_end + 4, length);
        out.push_back(std::move(request));
        at = head_end + 4 + length;
    }
    return out;
}

// The prefix of the first request whose body starts with `body_start`; empty when none does.
std::string prefix_of(const std::vector<SentRequest>& requests, const std::string& body_start) {
    for (const auto& r : requests)
        if (r.body.starts_with(body_start)) return r.prefix;
    return {};
}

TEST(ClickHouseQueryIds, StatementsWithoutRowsRunAsExecAndEditChecksAsQueries) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    velmo::test::RecordingRelay relay(static_cast<std::uint16_t>(ch.port));
    HttpClientSettings settings;
    settings.host = "127.0.0.1";
    settings.port = relay.port();
    settings.user = ch.user;
    settings.password = ch.password;
    auto driver = ClickHouseDriver::connect(settings, ch.database);
    ASSERT_TRUE(driver) << driver.error().display();
    const auto& d = **driver;
    const std::string table = "query_ids_" + std::to_string(::getpid());
    ASSERT_TRUE(d.execute(ch.database,
                          "CREATE TABLE " + table +
                              " (id UInt32, at DateTime('Europe/Berlin')) ENGINE = MergeTree "
                              "ORDER BY id",
                          0));
    ASSERT_TRUE(
        d.execute(ch.database, "INSERT INTO " + table + " VALUES (1, '2024-01-01 00:00:00')", 0));

    // A zoned local time is checked with the server before it is written; on a server that runs
    // its mutations after answering, the edit then waits for them.
    using driver::CellValue;
    using Edit = driver::RowEdit;
    auto edited = d.apply_row_edits(
        ch.database, table,
        {Edit{Edit::Update{{{"id", CellValue::from_uint(1)}},
                           {{"at", CellValue::from_text("2024-06-01 12:00:00")}}}}},
        {});
    ASSERT_TRUE(edited) << edited.error().display();
    // Refused or not by this server, each statement went out under its kind.
    (void)d.reload_dictionary(ch.database, "no_such_dictionary");
    (void)d.apply_user_changes(
        {driver::AccountStatement{"DROP USER IF EXISTS velmo_no_one", {}, {}}});
    (void)d.drop_object(ch.database,
                        {"no_such_dictionary", std::nullopt, driver::SchemaObjectKind::Dictionary});
    ASSERT_TRUE(d.truncate_table(ch.database, table));
    ASSERT_TRUE(d.drop_table(ch.database, table));

    const auto requests = requests_in(relay.client_bytes());
    const std::string qualified = "`" + ch.database + "`.`" + table + "`";
    const struct {
        std::string body_start;
        std::string prefix;
    } cases[] = {
        {"SELECT arrayFirst(", "velmo-query"},
        {"ALTER TABLE " + qualified + " UPDATE", "velmo-edit"},
        {"SYSTEM RELOAD DICTIONARY", "velmo-exec"},
        {"DROP USER IF EXISTS velmo_no_one", "velmo-exec"},
        {"DROP DICTIONARY", "velmo-exec"},
        {"TRUNCATE TABLE " + qualified, "velmo-exec"},
        {"DROP TABLE " + qualified, "velmo-exec"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(prefix_of(requests, c.body_start), c.prefix) << c.body_start;
    // Every id carries one of the kinds the server is told about, the repeated-time check too.
    const std::vector<std::string> kinds = {"velmo-query",   "velmo-exec",   "velmo-kill",
                                            "velmo-stream",  "velmo-import", "velmo-edit",
                                            "velmo-session", "velmo-use",    "velmo-ping"};
    ASSERT_FALSE(requests.empty());
    for (const auto& r : requests)
        EXPECT_TRUE(std::ranges::find(kinds, r.prefix) != kinds.end())
            << r.prefix << ": " << r.body;
}

}  // namespace
}  // namespace velmo::db::clickhouse
