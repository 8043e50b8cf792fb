/*
 * Exercises the bounded in-memory SQL log through its free functions, reading results back as
 * snapshots and through a version counter that moves with every change. It covers which texts are
 * kept, which are left out as blank or secret, and the local offset from UTC.
 */
#include "db/driver/statement_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace velmo::db::driver {
namespace {

TEST(SqlLog, KeepsTheNewestThousandInOrder) {
    SqlLog log;
    // Records "0" to "1000", one more than the log holds, so "0" is pushed out and "1" becomes the
    // oldest.
    for (int i = 0; i < 1001; ++i) sql_log::record(log, SqlLogSource::App, std::to_string(i));
    const auto entries = sql_log::snapshot(log);
    ASSERT_EQ(entries.size(), 1000u);
    EXPECT_EQ(entries.front().text, "1");
    EXPECT_EQ(entries.back().text, "1000");
    // The version counts records made, not entries held, so it passes 1000 while the size stays
    // there.
    EXPECT_EQ(log.version(), 1001u);
    EXPECT_GT(entries.back().time, 0);
}

TEST(SqlLog, BlankTextsChangeNothing) {
    SqlLog log;
    // The last text holds an ideographic space and a no-break space, so an ASCII-only blank test
    // would let it through.
    for (const auto* text : {"", "   ", "\t\n", "\u3000\u00a0"}) {
        sql_log::record(log, SqlLogSource::User, text);
    }
    EXPECT_EQ(log.version(), 0u);
    EXPECT_TRUE(sql_log::snapshot(log).empty());
    sql_log::record(log, SqlLogSource::User, "  SELECT 1;  ");
    EXPECT_EQ(sql_log::snapshot(log).at(0).text, "  SELECT 1;  ");  // kept as handed in
}

TEST(SqlLog, ClearCountsEvenWhenEmpty) {
    SqlLog log;
    sql_log::clear(log);
    EXPECT_EQ(log.version(), 1u);
    sql_log::record(log, SqlLogSource::App, "x");
    sql_log::clear(log);
    // Clear, record, clear: each adds one, the first even though there was nothing to remove.
    EXPECT_EQ(log.version(), 3u);
    EXPECT_TRUE(sql_log::snapshot(log).empty());
}

TEST(SqlLog, SecretTest) {
    struct Case {
        const char* text;
        bool secret;
    };
    // The match ignores case and looks inside longer words, so a harmless query on pwd_hash counts
    // as secret too. Full-width letters are not folded to ASCII and therefore do not match.
    const Case cases[] = {
        {"alter user bob with password 'x'", true},
        {"CREATE USER bob IDENTIFIED BY 'x'", true},
        {"db.auth('bob', 'x')", true},
        {"{ createUser: 'bob', pwd: 'x' }", true},
        {"SELECT pwd_hash FROM users", true},
        {"SET ROLE x SCRAM-SHA-256$4096:abc", true},
        {"SELECT 1", false},
        {"SELECT '\xEF\xBD\x90\xEF\xBD\x81\xEF\xBD\x93\xEF\xBD\x93word'", false},  // full width
    };
    for (const auto& c : cases) EXPECT_EQ(sql_log::contains_secret(c.text), c.secret) << c.text;

    SqlLog log;
    // record_text() drops the secret statement whole instead of masking it, leaving one entry from
    // two calls.
    sql_log::record_text(log, SqlLogSource::App, "ALTER USER bob PASSWORD 'x'");
    sql_log::record_text(log, SqlLogSource::App, "SELECT 1");
    ASSERT_EQ(sql_log::snapshot(log).size(), 1u);
    EXPECT_EQ(sql_log::snapshot(log)[0].text, "SELECT 1");
}

TEST(SqlLog, LocalUtcOffset) {
    const char* old = std::getenv("TZ");
    // Copied, because the pointer from getenv() may no longer be valid once setenv() changes the
    // variable.
    const std::string saved = old ? old : "";
    // POSIX zone strings count west of UTC as positive, so -5:30 lies east: 5 * 3600 + 30 * 60 =
    // 19800 seconds.
    setenv("TZ", "IST-5:30", 1);
    tzset();
    EXPECT_EQ(sql_log::local_utc_offset(), 19800);
    setenv("TZ", "UTC0", 1);
    tzset();
    EXPECT_EQ(sql_log::local_utc_offset(), 0);
    // TZ belongs to the whole process, so it is put back for later tests, and unset again if it
    // was unset before. The checks above are EXPECTs, which let a failing run still get here.
    if (old) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

}  // namespace
}  // namespace velmo::db::driver
