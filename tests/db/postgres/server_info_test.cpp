/*
 * Checks how CockroachDB's text answers are interpreted, and that a consistent snapshot hides rows
 * written after it began. The first test feeds fixed strings to plain functions and needs no
 * server. The second writes to a table while the snapshot's callback is still running, then
 * compares the streamed count with a fresh one.
 */
#include "db/postgres/server_info.h"

#include <gtest/gtest.h>

#include "db/postgres/driver.h"
#include "driver_fixture.h"

namespace velmo::db::postgres {
namespace {

// Recorded CockroachDB answers: no cluster runs on this machine.
TEST(CockroachAnswers, VersionTlsAndTimestamps) {
    struct VersionCase {
        std::string text;
        std::string release;
    };
    // A "v" without a digit after it is passed over, so "v vbeta v2" gives "2"; a text with no
    // release gives an empty string.
    for (const VersionCase& c :
         std::vector<VersionCase>{{"CockroachDB CCL v23.1.11 (x86_64-pc-linux-gnu, built "
                                   "2023/09/27 01:53:43, go1.19.10)",
                                   "23.1.11"},
                                  {"CockroachDB CCL (no release)", ""},
                                  {"CockroachDB v vbeta v2", "2"}}) {
        EXPECT_EQ(cockroach_release(c.text), c.release) << c.text;
    }
    EXPECT_TRUE(is_cockroach_version("CockroachDB CCL v23.1.11"));
    EXPECT_FALSE(is_cockroach_version("cockroachdb"));
    EXPECT_FALSE(is_cockroach_version("PostgreSQL 15.5 on x86_64"));

    // The empty text: encrypted, version unknown.
    EXPECT_EQ(tls_state(true, std::string("on")), std::optional<std::string>(""));
    // With true the text is an on/off answer; with false it is the TLS version itself. nullopt
    // means unencrypted.
    EXPECT_EQ(tls_state(true, std::string("off")), std::nullopt);
    EXPECT_EQ(tls_state(false, std::nullopt), std::nullopt);
    EXPECT_EQ(tls_state(false, std::string("")), std::optional<std::string>(""));
    EXPECT_EQ(tls_state(false, std::string("TLSv1.3")), std::optional<std::string>("TLSv1.3"));

    EXPECT_TRUE(check_cluster_timestamp("1700000000000000000.0000000001"));
    EXPECT_TRUE(check_cluster_timestamp("17"));
    // Empty text, a second dot and a letter are each refused, and the error repeats the refused
    // text.
    for (const char* bad : {"", "1.2.3", "12a.5"}) {
        auto checked = check_cluster_timestamp(bad);
        ASSERT_FALSE(checked) << bad;
        EXPECT_EQ(checked.error().display(),
                  std::string("Invalid data format: Unexpected CockroachDB timestamp: ") + bad);
    }
}

class SnapshotTest : public testing::DriverTest {};

TEST_F(SnapshotTest, RowsWrittenAfterTheSnapshotStartsAreNotSeen) {
    run("CREATE TABLE " + table("a") + " (id int)");
    run("INSERT INTO " + table("a") + " VALUES (1), (2)");
    std::uint64_t seen = 0;
    auto done =
        driver->with_consistent_snapshot([&](driver::SnapshotStreamer* snapshot) -> DbResult<void> {
            // EXPECT, because ASSERT returns without a value and would not compile in this lambda.
            EXPECT_NE(snapshot, nullptr);
            // Written before the snapshot reads the table, so the stream must count 2 rows and the
            // later query 3.
            run("INSERT INTO " + table("a") + " VALUES (3)");
            auto streamed = snapshot->stream_rows(schema, "a", {}, 10,
                                                  [](const driver::ResultSet&) { return false; });
            if (!streamed) return std::unexpected(streamed.error());
            seen = *streamed;
            return {};
        });
    ASSERT_TRUE(done) << done.error().display();
    EXPECT_EQ(seen, 2u);
    EXPECT_EQ(scalar("SELECT count(*) FROM " + table("a")), "3");
}

}  // namespace
}  // namespace velmo::db::postgres
