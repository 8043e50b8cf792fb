// A script's statements played back on a session that keeps no rows (a restore): each goes out
// in one exchange, and answers as the prepared path does: counts, the columns of rows it gave
// without the rows, the server's errors, and a text of two statements refused unrun.

#include <gtest/gtest.h>

#include "db/postgres/session.h"
#include "driver_fixture.h"

namespace velmo::db::postgres {
namespace {

using testing::DriverTest;

driver::RunOptions no_rows() {
    driver::RunOptions options;
    options.max_rows = 0;
    return options;
}

TEST_F(DriverTest, ScriptStatementsKeepingNoRowsAnswerAsPreparedOnes) {
    run("CREATE TABLE " + table("t") + " (id int PRIMARY KEY, v text)");
    auto opened = open_session(*driver, {schema, std::nullopt});
    ASSERT_TRUE(opened) << opened.error().display();
    PostgresSession& s = **opened;

    auto inserted = s.execute("INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c')", no_rows());
    ASSERT_TRUE(inserted) << inserted.error().display();
    const auto* count = std::get_if<driver::AffectedRows>(&inserted->statements.front());
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->count, 3u);

    struct Case {
        const char* sql;
        std::vector<std::string> columns;
        bool truncated;
    };
    const Case reads[] = {
        {"SELECT id, v FROM t", {"id", "v"}, true},
        {"SELECT id FROM t WHERE id > 10", {"id"}, false},
        {"UPDATE t SET v = 'x' WHERE id = 1 RETURNING v", {"v"}, true},
    };
    for (const Case& c : reads) {
        SCOPED_TRACE(c.sql);
        auto read = s.execute(c.sql, no_rows());
        ASSERT_TRUE(read) << read.error().display();
        const driver::ResultSet* rows = read->first_rows();
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(rows->row_count(), 0u);
        EXPECT_EQ(rows->truncated, c.truncated);
        std::vector<std::string> names;
        for (const auto& column : rows->columns()) names.push_back(column.name);
        EXPECT_EQ(names, c.columns);
    }

    auto clash = s.execute("INSERT INTO t VALUES (1, 'again')", no_rows());
    ASSERT_FALSE(clash);
    EXPECT_NE(clash.error().display().find("duplicate key"), std::string::npos)
        << clash.error().display();
    auto two = s.execute("DELETE FROM t WHERE id = 2; DELETE FROM t WHERE id = 3", no_rows());
    ASSERT_FALSE(two);
    EXPECT_EQ(scalar("SELECT count(*) FROM " + table("t")), "3");
    EXPECT_EQ(scalar("SELECT v FROM " + table("t") + " WHERE id = 1"), "x");
}

}  // namespace
}  // namespace velmo::db::postgres
