/*
 * Checks which databases a restored workspace has to reopen, and how the jobs that open them
 * succeed or fail. The first tests pass hand-made tab records straight to databases_to_reopen. The
 * others go through a connection file: a job receives only a record's id, so the record has to be
 * saved before the job runs. Failures come back as typed errors from open_connection_job, but as
 * log lines and missing entries from reopen_databases.
 */
#include "ui/workspace/workspace_jobs.h"

#include <gtest/gtest.h>

#include "session_state/log_capture.h"
#include "ui/workspace/workspace_fixture.h"

namespace velmo::ui::workspace {
namespace {

namespace tab = session_state::tab;

// A table tab counts only when it names a schema, so "x" is left out. "b" appears twice and comes
// back once, and the result is sorted although "b" comes first in the input.
TEST(DatabasesToReopen, OtherDatabasesOfTableTabsInSchemasSortedOnce) {
    const std::vector<session_state::TabSession> tabs = {
        tab::Table{"b", "t1", false, false, "public"},
        tab::Query{"Query 1", "a", "SELECT 1", {}},
        tab::Table{"a", "t2", false, false, "dbo"},
        tab::Table{"b", "t3", false, false, "sales"},
        tab::Table{"c", "t4", false, false, "public"},
        tab::Table{"x", "t5", false, false, std::nullopt},
    };
    // The second argument is the database already open, which needs no reopening: "c" drops out
    // here and returns when there is none.
    EXPECT_EQ(databases_to_reopen(tabs, std::string("c")), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(databases_to_reopen(tabs, std::nullopt), (std::vector<std::string>{"a", "b", "c"}));
    const std::vector<session_state::TabSession> same = {
        tab::Table{"c", "t", false, false, "public"}};
    EXPECT_TRUE(databases_to_reopen(same, std::string("c")).empty());
}

// A diagram reads its schema through its database's own session, unless the schema is the
// database itself (MySQL) or the record is of an earlier version that named no database.
TEST(DatabasesToReopen, DiagramsOfASchemaInAnotherDatabase) {
    // Only "shop" passes: "crm" is its own schema, the third names no database, and "c" is already
    // open.
    const std::vector<session_state::TabSession> tabs = {
        tab::Er{"shop", "public"},
        tab::Er{"crm", "crm"},
        tab::Er{"", "public"},
        tab::Er{"c", "sales"},
    };
    EXPECT_EQ(databases_to_reopen(tabs, std::string("c")), (std::vector<std::string>{"shop"}));
}

class WorkspaceJobs : public testing::StoredConnections {};

TEST_F(WorkspaceJobs, OpenConnectionJobOpensTheLoggedDriverOfAStoredSqliteFile) {
    const auto r = sqlite_record("lite");
    save({r});
    auto opened = open_connection_job(manager(), "lite");
    ASSERT_TRUE(opened) << opened.error().display();
    ASSERT_TRUE(opened->driver);
    EXPECT_FALSE(opened->default_database) << "only PostgreSQL, CockroachDB and SQL Server";
    // The query names the table the fixture created, so it would fail on a newly created empty
    // file; the table having no rows doesn't matter.
    auto result = opened->driver->execute(std::nullopt, "SELECT count(*) FROM orders", 10);
    ASSERT_TRUE(result) << result.error().display();
}

TEST_F(WorkspaceJobs, DeletedRecordIsNotFoundAndReopensNothing) {
    // Another record is saved so that the lookup misses in a file that exists and has content.
    save({sqlite_record("other")});
    auto opened = open_connection_job(manager(), "gone");
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().is<storage::StorageError::NotFound>());
    // Capturing starts after the failed open, so only what reopen_databases writes is checked. A
    // missing record must not produce one failure line per database.
    velmo::testing::LogCapture log;
    EXPECT_TRUE(reopen_databases(manager(), "gone", {"main", "sales"}).empty());
    EXPECT_EQ(log.lines().find("failed to reopen database"), std::string::npos) << log.lines();
}

TEST_F(WorkspaceJobs, MissingTypedSecretIsTheNeedSecretError) {
    auto r = record("asked", storage::DbKind::Postgres);
    r.host = "127.0.0.1";
    r.port = 1;
    // The password has to be typed and none was given. The expected error is about that secret, so
    // an attempt to connect to port 1 that failed would not satisfy the test.
    r.ask_password = true;
    save({r});
    auto opened = open_connection_job(manager(), "asked");
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().is<storage::StorageError::NeedSecret>()) << opened.error().display();
}

TEST_F(WorkspaceJobs, DatabasesThatCannotBeReopenedAreLoggedOnceEachAndLeftOut) {
    auto r = record("down", storage::DbKind::Postgres);
    r.host = "127.0.0.1";
    r.port = 1;
    r.user = "app";
    save({r});
    velmo::testing::LogCapture log;
    EXPECT_TRUE(reopen_databases(manager(), "down", {"a", "b"}).empty());
    const auto lines = log.lines();
    EXPECT_NE(lines.find("ERROR"), std::string::npos) << lines;
    for (const char* name : {"a", "b"}) {
        const std::string head = std::string("failed to reopen database ") + name + ": ";
        const auto at = lines.find(head);
        ASSERT_NE(at, std::string::npos) << lines;
        // The search resumes one character past the first match, so a second line for the same
        // database would be found.
        EXPECT_EQ(lines.find(head, at + 1), std::string::npos) << "logged once";
        EXPECT_NE(lines[at + head.size()], '\n') << "with the error's text";
    }
}

}  // namespace
}  // namespace velmo::ui::workspace
