/*
 * Runs the SQLite driver and its sessions against real files and checks answers, error texts and
 * what is left on disk. The fixture supplies a folder and a database path; tests fill the file
 * with setup_sql, open a driver on it and take sessions from that driver. Crashes and missing
 * permissions are produced with forked processes, because both need a connection that ends, or a
 * user that differs, without touching the test's own process. Where a test claims that a file is
 * untouched, its bytes or write time are taken before the driver opens it.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "db/sqlite/sqlite_driver.h"
#include "sqlite_test_file.h"
#include "support/cancel_until_ended.h"
#include "support/not_database_files.h"
#include "support/own_time.h"

namespace velmo::db::sqlite {
namespace {

using driver::DbErrorKind;
using driver::RunOptions;
using testing::SqliteTestFile;

class SqliteSessionTest : public SqliteTestFile {
  protected:
    // Opens a session with default options. A failure is recorded and gives null, so the test is
    // marked failed even if the caller does not look at the pointer.
    std::unique_ptr<driver::QuerySession> open_session(const SqliteDriver& driver) {
        auto session = driver.open_session({});
        EXPECT_TRUE(session.has_value());
        return session ? std::move(*session) : nullptr;
    }
};

TEST_F(SqliteSessionTest, MissingFileFailsAndIsNotCreated) {
    const std::string missing = (folder_ / "missing.db").string();
    auto driver = SqliteDriver::create(missing);
    ASSERT_FALSE(driver);
    EXPECT_EQ(driver.error().display(),
              "Connection failed: SQLite file does not exist: " + missing);
    // Opening with SQLite's create flag would leave an empty database at a mistyped path, so the
    // absence of the file matters as much as the error.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(SqliteSessionTest, CorruptFileGivesAClearErrorAndStaysAsItWas) {
    const std::string corrupt = (folder_ / "corrupt.db").string();
    // The bytes lack the header text that every SQLite database starts with, and there are enough
    // of them to fill whole pages, so the file is not simply taken for a new, empty one.
    const std::string garbage(8192, '\x5a');
    std::ofstream(corrupt, std::ios::binary) << garbage;
    auto driver = SqliteDriver::create(corrupt);
    // SQLite reads the header lazily: the failure shows at open or at the first read.
    if (driver) {
        auto tables = (*driver)->list_tables("main");
        ASSERT_FALSE(tables);
        EXPECT_NE(tables.error().display().find("file is not a database"), std::string::npos)
            << tables.error().display();
    } else {
        EXPECT_TRUE(driver.error().is_connection() || driver.error().kind() == DbErrorKind::Sqlite);
    }
    // Both ways of failing end here: whether the open or the first read reported the error, the
    // file must hold the same bytes.
    std::ifstream in(corrupt, std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, garbage);
}

// A file that is no database is refused when it is opened, not at the first read, and is
// neither written nor given a journal.
TEST_F(SqliteSessionTest, FileThatIsNoDatabaseIsRefusedAtOpenAndLeftAsItWas) {
    for (const auto& file : test::not_database_files()) {
        const auto path = test::write_not_database(folder_, file);
        // The write time is taken before the open, so even a rewrite with identical bytes would
        // show.
        const auto written = std::filesystem::last_write_time(path);
        auto driver = SqliteDriver::create(path.string());
        ASSERT_FALSE(driver) << file.name;
        EXPECT_EQ(driver.error().display(),
                  "Connection failed: Cannot open " + path.string() + ": file is not a database");
        test::expect_untouched(path, file, written);
    }
}

// A database whose writer ended mid-write, as in a crash, opens and reads as last committed:
// its journal is rolled back, or its log read, as SQLite recovers it.
TEST_F(SqliteSessionTest, DatabaseLeftByACrashedWriterOpensAsLastCommitted) {
    struct Case {
        const char* name;
        const char* mode;
        const char* crash;  // run by a writer that ends without closing
        const char* side;   // the file the writer leaves beside the database
        const char* committed;
    };
    // In the first case the writer dies inside an open transaction, so the old value must come
    // back. In the second the UPDATE commits on its own into the log, so the new value must be
    // read although it never reached the main file.
    const Case cases[] = {
        {"journal of a write never committed", "PRAGMA journal_mode = DELETE",
         "PRAGMA cache_size = 2; BEGIN; UPDATE t SET a = 'changed'", "-journal", "kept"},
        {"log of a committed write", "PRAGMA journal_mode = WAL", "UPDATE t SET a = 'changed'",
         "-wal", "changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second case creates table t again and needs a fresh file for it.
        std::filesystem::remove(path_);
        // Two thousand rows padded to 500 characters make about 1 MB. With a cache of 2 pages the
        // uncommitted UPDATE cannot stay in memory and spills into the database file, which leaves
        // a journal that really has to be rolled back.
        setup_sql(std::string(c.mode) +
                  "; CREATE TABLE t(a); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                  "FROM n WHERE i < 2000) INSERT INTO t SELECT printf('%-500s', 'kept') FROM n");
        const pid_t child = fork();
        if (child == 0) {
            sqlite3* writer = nullptr;
            sqlite3_open(path_.c_str(), &writer);
            // _exit ends the child without closing the connection or running destructors, so
            // SQLite gets no chance to tidy up. The status only tells the parent whether the SQL
            // ran.
            _exit(sqlite3_exec(writer, c.crash, nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : 1);
        }
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_EQ(status, 0);
        // Without a filled side file there would be nothing to recover, and the check below would
        // pass without testing anything.
        ASSERT_GT(std::filesystem::file_size(path_ + c.side), 0U);
        auto driver = open_driver();
        ASSERT_TRUE(driver);
        // A distinct count of 1 rules out a mix of old and new rows, and rtrim removes the
        // padding, so the expected texts are "1 kept" and "1 changed".
        EXPECT_EQ(scalar_text(*driver, "SELECT count(DISTINCT a) || ' ' || rtrim(min(a)) FROM t"),
                  std::string("1 ") + c.committed);
    }
}

// Reads in binary mode so that no byte is translated. A file that cannot be opened gives an empty
// string.
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a user who may not write a database or its folder gets on opening it. A file SQLite can
// read only by writing beside it (rolling back a crashed writer's journal, making a log's index)
// is refused at the open with the reason, rather than opening into reads that all fail; one it
// can read opens. Either way the file is left as it was.
TEST_F(SqliteSessionTest, DatabaseTheUserMayNotWriteOpensOnlyWhereItCanBeRead) {
    struct Case {
        const char* name;
        const char* mode;
        bool crashed;  // a writer ended mid-write, leaving its journal
        mode_t file;
        mode_t folder;
        bool opens;
    };
    // The outcome depends on whether reading needs a write. A left journal must be rolled back
    // into the file and then deleted, so either read-only mode blocks it. A log-mode database
    // needs its index file created in the folder, so only the read-only folder blocks that one.
    const Case cases[] = {
        {"journal left, file read-only", "PRAGMA journal_mode = DELETE", true, 0444, 0777, false},
        {"journal left, folder read-only", "PRAGMA journal_mode = DELETE", true, 0666, 0555, false},
        {"log mode, folder read-only", "PRAGMA journal_mode = WAL", false, 0666, 0555, false},
        {"log mode, file read-only", "PRAGMA journal_mode = WAL", false, 0444, 0777, true},
        {"journal mode, folder read-only", "PRAGMA journal_mode = DELETE", false, 0666, 0555, true},
        {"journal mode, file read-only", "PRAGMA journal_mode = DELETE", false, 0444, 0777, true},
    };
    // A user other than the file's owner, whom the modes bind: root reads and writes past them.
    const bool as_other_user = geteuid() == 0;
    // The other user must be able to pass through the parent folder to reach the case folders;
    // otherwise every open would fail for the wrong reason.
    ASSERT_EQ(chmod(folder_.c_str(), 0755), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is named after the case's index, 0 to 5, so modes and journals of one case
        // cannot affect the next.
        const auto dir = folder_ / std::to_string(&c - cases);
        std::filesystem::create_directory(dir);
        const std::string path = (dir / "test.db").string();
        // The fixture's own path is moved to this case's file before setup_sql fills it.
        path_ = path;
        // 300 blobs of 3000 bytes make about 900 KB, again far more than the writer's cache of 2
        // pages, so its UPDATE spills to disk.
        setup_sql(std::string(c.mode) +
                  "; CREATE TABLE t(a); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                  "FROM n WHERE i < 300) INSERT INTO t SELECT zeroblob(3000) FROM n");
        if (c.crashed) {
            const pid_t writer = fork();
            if (writer == 0) {
                sqlite3* db = nullptr;
                sqlite3_open(path.c_str(), &db);
                _exit(sqlite3_exec(db, "PRAGMA cache_size = 2; BEGIN; UPDATE t SET a = 1", nullptr,
                                   nullptr, nullptr) == SQLITE_OK
                          ? 0
                          : 1);
            }
            int status = -1;
            ASSERT_EQ(waitpid(writer, &status, 0), writer);
            ASSERT_EQ(status, 0);
            // The journal has to be there before the modes are set, or the crashed cases would
            // test an ordinary read-only file.
            ASSERT_TRUE(std::filesystem::exists(path + "-journal"));
        }
        // The modes are set only now, since the setup and the crashing writer both had to write
        // here.
        ASSERT_EQ(chmod(path.c_str(), c.file), 0);
        ASSERT_EQ(chmod(dir.c_str(), c.folder), 0);
        // Taken after the crash, so for those cases it includes the pages the writer spilled. A
        // rollback during the open would change these bytes.
        const std::string before = file_bytes(path);
        const auto written = std::filesystem::last_write_time(path);
        // A gtest failure recorded in the child would be lost with it, so the child sends its
        // outcome as text and the parent does the checking.
        int answer[2];
        ASSERT_EQ(pipe(answer), 0);
        const pid_t opener = fork();
        if (opener == 0) {
            ::close(answer[0]);
            // The group has to change first: once the user is no longer root, setgid would be
            // refused. Status 2 keeps a failure here apart from a failed write, which gives 1.
            if (as_other_user && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
            std::string said;
            if (auto driver = SqliteDriver::create(path); !driver)
                said = driver.error().display();
            else
                said = "read " + scalar_text(**driver, "SELECT count(*) FROM t");
            // Exits without unwinding, so the child neither goes on into the parent's part of the
            // test nor runs the fixture's cleanup.
            _exit(write(answer[1], said.data(), said.size()) == static_cast<ssize_t>(said.size())
                      ? 0
                      : 1);
        }
        ::close(answer[1]);
        std::string said;
        char buffer[512];
        // read returns 0 only when no write end is open any more, which is why the parent closed
        // its own copy first. Reading before waitpid also keeps the child from blocking on a full
        // pipe.
        for (ssize_t n = 0; (n = read(answer[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, n);
        ::close(answer[0]);
        int status = -1;
        ASSERT_EQ(waitpid(opener, &status, 0), opener);
        ASSERT_EQ(status, 0) << said;
        // The folder becomes writable again before the outcome is judged, so that it can be
        // removed even if the checks below fail.
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
        if (c.opens) {
            EXPECT_EQ(said, "read 300");
        } else {
            // Only the start is compared, because the reason after the path differs from case to
            // case.
            EXPECT_TRUE(said.starts_with("Connection failed: Cannot open " + path + ": ")) << said;
        }
        // Compared inside EXPECT_TRUE so that a mismatch does not print both files, about 900 KB
        // each.
        EXPECT_TRUE(file_bytes(path) == before);
        EXPECT_EQ(std::filesystem::last_write_time(path), written);
        // A crashed writer's journal must survive the refused open, since it is still needed to
        // restore the database; the other cases must not gain one.
        EXPECT_EQ(std::filesystem::exists(path + "-journal"), c.crashed);
    }
}

// The driver's connection, the last to a database in WAL mode, folds the log into the file and
// removes it as the command-line shell does, whatever sessions came and went before it: none is
// left open by a statement never finalized.
TEST_F(SqliteSessionTest, ClosingTheDriverLeavesNoWalBesideTheFile) {
    setup_sql("PRAGMA journal_mode = WAL; CREATE TABLE t(a); INSERT INTO t VALUES (1)");
    {
        auto driver = open_driver();
        ASSERT_TRUE(driver);
        // The insert, the statement count and the two sessions each take a different way through
        // the driver, and a statement left unfinalized on any of them would keep its connection
        // open.
        ASSERT_TRUE(driver->execute(std::nullopt, "INSERT INTO t VALUES (2)", 10));
        ASSERT_TRUE(driver->count_statements("SELECT 1; SELECT 2"));
        auto writer = open_session(*driver);
        ASSERT_TRUE(writer->execute("INSERT INTO t VALUES (3)", RunOptions{}));
        driver::SessionOptions options;
        options.read_only = true;
        auto reader = driver->open_session(options);
        ASSERT_TRUE(reader);
        ASSERT_TRUE((*reader)->execute("SELECT * FROM t", RunOptions{}));
        // Shows that the log is in use at this point; otherwise its absence after the block would
        // prove nothing.
        EXPECT_TRUE(std::filesystem::exists(path_ + "-wal"));
        // The writer goes explicitly. The reader is declared after the driver, so it is destroyed
        // before it and the driver still closes last.
        writer.reset();
    }
    // Checked before the file is reopened, because a new connection in WAL mode may create both
    // files again.
    EXPECT_FALSE(std::filesystem::exists(path_ + "-wal"));
    EXPECT_FALSE(std::filesystem::exists(path_ + "-shm"));
    auto reopened = open_driver();
    ASSERT_TRUE(reopened);
    // Rows 2 and 3 were written through the log, so finding them now shows that the log was folded
    // into the file and not just deleted.
    EXPECT_EQ(scalar_text(*reopened, "SELECT group_concat(a) FROM t"), "1,2,3");
}

// Debian's SQLite reads "file:" names as URIs unless told otherwise; a relative path of that
// form must still open the file of that name (here with a query that would ask for memory).
TEST_F(SqliteSessionTest, PathBeginningWithFileStaysAPath) {
    // The current folder belongs to the whole process. It is changed only so that the bare name is
    // a relative path, and it is restored right after the open, before an assertion can leave the
    // test.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
    const std::string name = "file:uri-test.db?mode=memory";
    // The file is made through its absolute path, which begins with the folder and not with
    // "file:", so the odd name is taken literally here.
    setup_sql("ATTACH DATABASE '" + (folder_ / name).string() +
              "' AS f; CREATE TABLE f.marker(x); INSERT INTO f.marker VALUES (7)");
    auto driver = SqliteDriver::create(name);
    std::filesystem::current_path(previous);
    ASSERT_TRUE(driver) << driver.error().display();
    // Had the name been read as a URI, this would be a new in-memory database without a marker
    // table.
    EXPECT_EQ(scalar_text(**driver, "SELECT x FROM marker"), "7");
}

TEST_F(SqliteSessionTest, StatementTextRules) {
    setup_sql(
        "CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT NOT NULL);"
        "INSERT INTO t VALUES (1, 'x'), (2, 'y'), (3, 'z')");
    auto driver = open_driver();
    struct Case {
        const char* sql;
        const char* expected;  // display text of the error, or "" for success
    };
    // A comment after the semicolon is not a second statement, while a second SELECT is. The
    // duplicate key 1 is reported under its own heading, whereas a NOT NULL failure stays a plain
    // SQLite error.
    const Case cases[] = {
        {"SELECT 1; SELECT 2", "SQLite error: Multiple statements provided"},
        {"SELECT 1; -- trailing comment", ""},
        {"SELECT 1 /* c */ ;  ", ""},
        {"INSERT INTO t VALUES (1, 'dup')",
         "Unique constraint violation: UNIQUE constraint failed: t.a"},
        {"INSERT INTO t VALUES (9, NULL)", "SQLite error: NOT NULL constraint failed: t.b"},
        {"SELEC 1", "SQLite error: near \"SELEC\": syntax error"},
    };
    for (const Case& c : cases) {
        auto result = driver->execute(std::nullopt, c.sql, 100);
        if (*c.expected == '\0') {
            EXPECT_TRUE(result) << c.sql << ": " << result.error().display();
        } else {
            ASSERT_FALSE(result) << c.sql;
            EXPECT_EQ(result.error().display(), c.expected) << c.sql;
        }
    }
}

TEST_F(SqliteSessionTest, ForeignKeysAreEnforcedOnEveryConnection) {
    // Foreign key enforcement is a per-connection setting in SQLite and is normally off. Table p
    // is empty, so the value 5 has no parent, and the insert is refused only where the setting was
    // switched on.
    setup_sql("CREATE TABLE p(id INTEGER PRIMARY KEY); CREATE TABLE c(p INTEGER REFERENCES p(id))");
    auto driver = open_driver();
    auto direct = driver->execute(std::nullopt, "INSERT INTO c VALUES (5)", 10);
    ASSERT_FALSE(direct);
    EXPECT_EQ(direct.error().display(), "SQLite error: FOREIGN KEY constraint failed");
    // The session is tested apart from the driver, as having the setting on one connection says
    // nothing about another.
    auto session = open_session(*driver);
    auto through_session = session->execute("INSERT INTO c VALUES (5)", {});
    ASSERT_FALSE(through_session);
    EXPECT_EQ(through_session.error().display(), "SQLite error: FOREIGN KEY constraint failed");
}

TEST_F(SqliteSessionTest, ResultShapesAndRowLimit) {
    setup_sql("CREATE TABLE t(a INTEGER, b TEXT); INSERT INTO t VALUES (1, 'x'), (2, 'y')");
    auto driver = open_driver();
    auto session = open_session(*driver);

    // A limit of 1 over two rows returns one row and marks the result as cut short.
    auto limited = session->execute("SELECT a, a + 1 FROM t ORDER BY a", RunOptions{1});
    ASSERT_TRUE(limited);
    const auto* rows = limited->first_rows();
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->row_count(), 1u);
    EXPECT_TRUE(rows->truncated);
    ASSERT_EQ(rows->column_count(), 2u);
    EXPECT_EQ(rows->columns()[0].name, "a");
    EXPECT_EQ(rows->columns()[0].type_name, "INTEGER");
    // SQLite gives a declared type only for a real table column, so the expression a + 1 has none.
    EXPECT_EQ(rows->columns()[1].type_name, std::nullopt);

    // A limit of 0 means no rows, not unlimited. The result is still marked truncated, because
    // rows were there to return.
    auto zero = session->execute("SELECT a FROM t", RunOptions{0});
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->first_rows()->row_count(), 0u);
    EXPECT_TRUE(zero->first_rows()->truncated);

    // The same limit with nothing to return: truncated tells that rows were left out, not merely
    // that the limit was reached.
    auto none = session->execute("SELECT a FROM t WHERE a > 5", RunOptions{0});
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->first_rows()->truncated);

    auto update = session->execute("UPDATE t SET b = 'z'", {});
    ASSERT_TRUE(update);
    // Both rows match, so the count is 2. std::get throws if the statement gave rows instead of a
    // count.
    EXPECT_EQ(std::get<driver::AffectedRows>(update->statements.front()).count, 2u);

    auto pragma = session->execute("PRAGMA table_info(t)", {});
    ASSERT_TRUE(pragma);
    EXPECT_EQ(pragma->first_rows()->row_count(), 2u);

    // The values are bound as their own types: 41 + 1 comes back as the integer 42 and the null
    // stays null.
    auto params = session->execute_with_params(
        "SELECT ? + 1, ?", {driver::CellValue::from_int(41), driver::CellValue::null()}, {});
    ASSERT_TRUE(params);
    EXPECT_EQ(params->first_rows()->cell(0, 0), driver::CellValue::from_int(42));
    EXPECT_TRUE(params->first_rows()->cell(0, 1).is_null());
}

// Each result column names the table column it shows, so a result can be edited in place; an
// expression, a constant or an aggregate names none.
TEST_F(SqliteSessionTest, ResultColumnsNameTheTableColumnTheyShow) {
    setup_sql(
        "CREATE TABLE t(a INTEGER PRIMARY KEY, \"b c\" TEXT); INSERT INTO t VALUES (1, 'x');"
        "CREATE VIEW v AS SELECT a FROM t; CREATE TABLE u(k INTEGER); CREATE VIEW w2 AS SELECT "
        "k FROM u");
    auto driver = open_driver();
    auto session = open_session(*driver);
    using Origin = std::optional<driver::ColumnOrigin>;
    // The origin gives the column's name in the table, so "x.a AS renamed" must still lead back to
    // t and a.
    const Origin a = driver::ColumnOrigin{"main", "t", "a", {}};
    const Origin bc = driver::ColumnOrigin{"main", "t", "b c", {}};
    struct Case {
        const char* sql;
        std::vector<Origin> origins;
    };
    // In the join, t is read once and keeps its origin. Table u is read both directly and beneath
    // view w2, so u.k names none: its origin could not be told from that of w2.k.
    const Case cases[] = {
        {"SELECT a, a + 1, 'k', \"b c\" FROM t", {a, std::nullopt, std::nullopt, bc}},
        {"SELECT x.a AS renamed FROM t AS x", {a}},
        {"SELECT * FROM (SELECT a FROM t)", {a}},
        // SQLite names a view's or a CTE's base table, which the statement may read again
        // beside it: none for a table read that way.
        {"WITH w AS (SELECT \"b c\" FROM t) SELECT * FROM w", {std::nullopt}},
        {"SELECT a FROM v", {std::nullopt}},
        {"SELECT v.a, t.\"b c\" FROM v, t", {std::nullopt, std::nullopt}},
        {"SELECT t.a, u.k FROM t JOIN w2 ON w2.k = t.a, u", {a, std::nullopt}},
        {"SELECT count(*) FROM t", {std::nullopt}},
    };
    for (const auto& c : cases) {
        auto result = session->execute(c.sql, {});
        ASSERT_TRUE(result) << c.sql;
        const auto* rows = result->first_rows();
        ASSERT_NE(rows, nullptr) << c.sql;
        // Compares the whole list, so a column without an origin must still hold its place or the
        // later ones would shift.
        EXPECT_EQ(rows->origins, c.origins) << c.sql;
    }
    // A temporary table is in its own database.
    ASSERT_TRUE(session->execute("CREATE TEMP TABLE tmp(k INTEGER)", {}));
    // Reads over the session that created tmp, since a temporary table exists only on its own
    // connection.
    auto temp = session->execute("SELECT k FROM tmp", {});
    ASSERT_TRUE(temp);
    EXPECT_EQ(temp->first_rows()->origins,
              (std::vector<Origin>{driver::ColumnOrigin{"temp", "tmp", "k", {}}}));
}

// SQLite keeps the count of the last INSERT, UPDATE or DELETE until the next one: a statement
// that changes no rows must not show the count of a write that ran before it.
TEST_F(SqliteSessionTest, EachStatementReportsOnlyTheRowsItChanged) {
    setup_sql("CREATE TABLE t(a INTEGER, b TEXT)");
    auto driver = open_driver();
    auto session = open_session(*driver);
    struct Case {
        const char* sql;
        std::uint64_t affected;
    };
    // The order matters: statements that change no rows come right after ones that do, so a stale
    // count would show. CREATE TABLE follows an insert of 3 rows, for example, and SAVEPOINT a
    // delete of 2. The UPDATE fires a trigger that inserts two rows into log, yet must report only
    // its own single row.
    const Case cases[] = {
        {"INSERT INTO t VALUES (1, 'x'), (2, 'y'), (3, 'z')", 3},
        {"CREATE TABLE log(x)", 0},
        {"CREATE TRIGGER tr AFTER UPDATE ON t BEGIN INSERT INTO log VALUES (1); "
         "INSERT INTO log VALUES (2); END",
         0},
        {"UPDATE t SET b = 'w' WHERE a = 1", 1},
        {"CREATE INDEX t_b ON t(b)", 0},
        {"DROP INDEX t_b", 0},
        {"DROP TRIGGER tr", 0},
        {"ALTER TABLE log RENAME TO log2", 0},
        {"PRAGMA user_version = 7", 0},
        {"BEGIN", 0},
        {"DELETE FROM t WHERE a > 1", 2},
        {"SAVEPOINT s", 0},
        {"RELEASE s", 0},
        {"COMMIT", 0},
        {"UPDATE t SET b = 'v' WHERE a = 99", 0},
        {"INSERT INTO log2 VALUES (5)", 1},
        {"DROP TABLE log2", 0},
        {"ANALYZE", 0},
        {"VACUUM", 0},
    };
    for (const auto& c : cases) {
        auto result = session->execute(c.sql, {});
        ASSERT_TRUE(result) << c.sql << ": " << result.error().display();
        ASSERT_EQ(result->statements.size(), 1u) << c.sql;
        // A statement without a row set still has to report a count, even when it is 0, so a null
        // pointer here means that it came back as something else.
        const auto* affected = std::get_if<driver::AffectedRows>(&result->statements.front());
        ASSERT_NE(affected, nullptr) << c.sql;
        EXPECT_EQ(affected->count, c.affected) << c.sql;
    }
}

TEST_F(SqliteSessionTest, SessionStateCarriesOverBetweenRuns) {
    auto driver = open_driver();
    auto session = open_session(*driver);
    // A temporary table lives on one connection. The next two runs can find scratch only if the
    // session keeps the same connection throughout.
    ASSERT_TRUE(session->execute("CREATE TEMP TABLE scratch(x)", {}));
    ASSERT_TRUE(session->execute("INSERT INTO scratch VALUES (3)", {}));
    auto read = session->execute("SELECT x FROM scratch", {});
    ASSERT_TRUE(read);
    EXPECT_EQ(*read->first_cell(), driver::CellValue::from_int(3));
}

TEST_F(SqliteSessionTest, ReadOnlySessionReadsButRefusesWritesWhateverItsText) {
    auto driver = open_driver();
    // The table is created through an ordinary session that ends with this statement, so it is no
    // longer open when the read-only one starts.
    ASSERT_TRUE(open_session(*driver)->execute("CREATE TABLE kept(x)", {}));
    driver::SessionOptions read_only;
    read_only.read_only = true;
    auto session = driver->open_session(read_only);
    ASSERT_TRUE(session);
    EXPECT_TRUE((*session)->execute("SELECT count(*) FROM kept", {}));
    // Shows that a plain write is refused before any attempt to lift the mode is made.
    auto write = (*session)->execute("INSERT INTO kept VALUES (1)", {});
    ASSERT_FALSE(write);
    EXPECT_TRUE(write.error().display().starts_with("SQLite error: ")) << write.error().display();
    // Texts that would lift the mode or write a file.
    for (const std::string& lift :
         std::vector<std::string>{"PRAGMA query_only = OFF", "PRAGMA \"query_only\"(0)",
                                  "PRAGMA main.[query_only](0)", "pragma query_only /* off */ (0)",
                                  "VACUUM INTO '" + (folder_ / "copy.db").string() + "'"}) {
        // Each text must be refused, and the insert after it as well: an error alone would not
        // show that the mode is still in force.
        SCOPED_TRACE(lift);
        EXPECT_FALSE((*session)->execute(lift, {}));
        EXPECT_FALSE((*session)->execute("INSERT INTO kept VALUES (1)", {}));
    }
    // VACUUM INTO leaves the open database alone but writes a new file, so it needs a check of its
    // own.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "copy.db"));
    // Counted through the driver, outside the read-only session, to see what is really in the
    // file.
    EXPECT_EQ(scalar_text(*driver, "SELECT count(*) FROM kept"), "0");
}

// Whatever a read-only session runs, the file stays byte for byte as it was and no journal or
// WAL file appears beside it.
TEST_F(SqliteSessionTest, ReadOnlySessionLeavesTheFileByteIdentical) {
    setup_sql("CREATE TABLE kept(x); INSERT INTO kept VALUES (1)");
    auto driver = open_driver();
    // Reads the file afresh at each call, so one comparison at the end covers all the texts
    // together.
    const auto bytes = [&] {
        std::ifstream in(path_, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string before = bytes();
    driver::SessionOptions read_only;
    read_only.read_only = true;
    const std::vector<std::string> texts = {
        "PRAGMA journal_mode = WAL",
        "PRAGMA main.journal_mode = MEMORY",
        "PRAGMA user_version = 7",
        "PRAGMA application_id = 42",
        "PRAGMA schema_version = 99",
        "PRAGMA auto_vacuum = FULL",
        "PRAGMA page_size = 1024",
        "VACUUM",
        "ANALYZE",
        "PRAGMA optimize",
        "PRAGMA wal_checkpoint(TRUNCATE)",
        "PRAGMA incremental_vacuum",
        "REINDEX",
        "PRAGMA legacy_file_format = 1",
    };
    // Each text gets a new session, so a setting left by one cannot hide the effect of another.
    // Whether the text is refused or accepted does not matter here and the results are dropped;
    // the SELECT then makes the session use the file once more.
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        auto session = driver->open_session(read_only);
        ASSERT_TRUE(session) << session.error().display();
        (void)(*session)->execute(text, {});
        (void)(*session)->execute("SELECT count(*) FROM kept", {});
    }
    EXPECT_TRUE(bytes() == before) << "the file changed";
    // A switch to WAL or an unfinished write would show as a file beside the database even if the
    // main file kept its bytes.
    for (const char* beside : {"-wal", "-shm", "-journal"})
        EXPECT_FALSE(std::filesystem::exists(path_ + beside)) << beside;
    // WAL mode is recorded in the file itself, so a new reading of the mode would reveal a switch
    // that had gone through.
    EXPECT_EQ(scalar_text(*driver, "PRAGMA journal_mode"), "delete");
    EXPECT_EQ(scalar_text(*driver, "PRAGMA user_version"), "1");
}

TEST_F(SqliteSessionTest, WriteWaitsForAnotherSessionsTransactionThenReportsTheLock) {
    setup_sql("CREATE TABLE t(a)");
    auto driver = open_driver();
    auto holder = open_session(*driver);
    auto writer = open_session(*driver);
    // BEGIN IMMEDIATE takes the write lock at once, so the lock is held for certain when the
    // second session tries to write.
    ASSERT_TRUE(holder->execute("BEGIN IMMEDIATE", {}));
    ASSERT_TRUE(holder->execute("INSERT INTO t VALUES (1)", {}));
    const auto start = std::chrono::steady_clock::now();
    auto blocked = writer->execute("INSERT INTO t VALUES (2)", {});
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().display().starts_with(
        "Query failed: Database is locked by another session (there may be an uncommitted "
        "transaction): "))
        << blocked.error().display();
    // An error that came back at once would mean the session did not wait for the lock at all. The
    // bound is a lower one, so a slow machine cannot fail it.
    EXPECT_GE(waited, std::chrono::seconds(4));
    ASSERT_TRUE(holder->execute("COMMIT", {}));
    // The same session writes once the holder commits: running into the lock must not leave it
    // unusable.
    EXPECT_TRUE(writer->execute("INSERT INTO t VALUES (2)", {}));
}

// The recursion has no end condition, so the statement cannot finish by itself and a result other
// than an error is impossible in practice.
constexpr const char* kLongQuery =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n";

TEST_F(SqliteSessionTest, CancelStopsALongStatementFromAnotherThread) {
    auto driver = open_driver();
    auto session = open_session(*driver);
    auto handle = session->cancel_handle();
    // The canceller has to start first because execute blocks this thread. One cancel sent before
    // the run begins would be lost, as the next test shows, so a single early call would not do.
    velmo::test::CancelUntilEnded canceller([handle] { handle->cancel(); });
    auto result = session->execute(kLongQuery, {});
    // Told before the next statement starts, since a cancel still on its way could stop that one
    // instead.
    canceller.ended();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), "Query cancelled");

    // The next statement runs normally.
    auto next = session->execute("SELECT 5", {});
    ASSERT_TRUE(next) << next.error().display();
    EXPECT_EQ(*next->first_cell(), driver::CellValue::from_int(5));
}

TEST_F(SqliteSessionTest, CancelBetweenRunsDoesNotStopTheNextRun) {
    auto driver = open_driver();
    auto session = open_session(*driver);
    auto handle = session->cancel_handle();
    ASSERT_TRUE(session->execute("SELECT 1", {}));
    // Nothing is running now, so this cancel must be dropped and not remembered for the next run.
    handle->cancel();
    // 200000 steps keep the statement busy long enough for a leftover cancel to be noticed, which
    // a plain SELECT 1 might finish too early to show.
    auto next = session->execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
        "SELECT count(*) FROM n",
        {});
    ASSERT_TRUE(next) << next.error().display();
    EXPECT_EQ(*next->first_cell(), driver::CellValue::from_int(200000));
}

TEST_F(SqliteSessionTest, HandleOutlivingItsSessionIsHarmless) {
    auto driver = open_driver();
    auto session = open_session(*driver);
    auto handle = session->cancel_handle();
    // The session goes while the handle is still held, so the cancel after it must not reach the
    // closed connection.
    session.reset();
    handle->cancel();
    // The late cancel reached nothing: the driver's next session runs as usual.
    auto next = open_session(*driver);
    auto answer = next->execute("SELECT 41 + 1", {});
    ASSERT_TRUE(answer) << answer.error().display();
    EXPECT_EQ(*answer->first_cell(), driver::CellValue::from_int(42));
}

TEST_F(SqliteSessionTest, HostileTableNameIsQuotedNotRun) {
    // Inside double quotes the first quote of this name would end the identifier if it were not
    // doubled, and the rest would then read as a DROP TABLE.
    const std::string hostile = "x\"; DROP TABLE keep; --";
    // The same name is written here with its quote doubled. The tables hold the values 1 and 2,
    // one row each.
    setup_sql(
        "CREATE TABLE keep(a); INSERT INTO keep VALUES (1);"
        "CREATE TABLE \"x\"\"; DROP TABLE keep; --\"(a); INSERT INTO \"x\"\"; DROP TABLE keep; "
        "--\" VALUES (2)");
    auto driver = open_driver();
    auto count = driver->count_rows("main", hostile, {});
    ASSERT_TRUE(count) << count.error().display();
    EXPECT_EQ(*count, 1u);
    // Truncation is the more dangerous call, as it builds a writing statement from the name. The
    // row left in keep shows that the other table was not touched.
    ASSERT_TRUE(driver->truncate_table("main", hostile));
    EXPECT_EQ(scalar_text(*driver, "SELECT count(*) FROM keep"), "1");
    auto tables = driver->list_tables("main");
    ASSERT_TRUE(tables);
    // The name must come back exactly as it was given, without the doubled quote.
    EXPECT_EQ(*tables, (std::vector<std::string>{"keep", hostile}));
    // A schema that is not there holds no tables, as on the servers.
    auto bad_schema = driver->list_tables("ma\"in");
    ASSERT_TRUE(bad_schema) << bad_schema.error().display();
    // The quote in the schema name must cause neither an error nor a changed statement, just an
    // empty list.
    EXPECT_EQ(*bad_schema, std::vector<std::string>{});
    EXPECT_EQ(scalar_text(*driver, "SELECT count(*) FROM keep"), "1");
}

// Each answer carries the statement's own time: rows, counts, bound values, read-only runs.
TEST_F(SqliteSessionTest, AnswersCarryTheStatementsOwnTime) {
    setup_sql("CREATE TABLE t(a INTEGER)");
    auto driver = open_driver();
    auto session = open_session(*driver);
    ASSERT_TRUE(session);
    driver::SessionOptions reading;
    reading.read_only = true;
    auto reader = driver->open_session(reading);
    ASSERT_TRUE(reader) << reader.error().display();
    // Each call is passed as a closure that returns the whole answer, so one helper can judge the
    // plain, the bound and the read-only path alike.
    test::expect_own_time([&] { return session->execute("INSERT INTO t VALUES (1)", {}); },
                          "insert");
    test::expect_own_time(
        [&] {
            return session->execute_with_params("SELECT a FROM t WHERE a = ?",
                                                {driver::CellValue::from_int(1)}, {});
        },
        "bound select");
    test::expect_own_time([&] { return (*reader)->execute("SELECT count(*) FROM t", {}); },
                          "read-only select");
}

// SQLite reads a statement's text up to its first NUL byte: one holding a NUL is refused, and no
// part of it runs, through a session (read-only too) and the driver.
TEST_F(SqliteSessionTest, AStatementHoldingANulIsRefusedAndNoPartOfItRuns) {
    setup_sql("CREATE TABLE t (id INTEGER); INSERT INTO t VALUES (1), (2), (3);");
    auto driver = open_driver();
    ASSERT_TRUE(driver);
    auto session = open_session(*driver);
    driver::SessionOptions read_only;
    read_only.read_only = true;
    auto reader = driver->open_session(read_only);
    ASSERT_TRUE(session && reader);
    using namespace std::string_literals;
    // The s suffix builds strings with their full length; from a plain literal the text would
    // already end at the NUL and the test would send an ordinary statement. Cut there, the first
    // text would be "DELETE FROM t" and would empty the table.
    for (const std::string& sql :
         {"DELETE FROM t\0 WHERE id = 1"s, "SELECT count(*) FROM t\0 WHERE id = 1"s}) {
        SCOPED_TRACE(sql);
        // The read-only session must name the NUL as the reason too, instead of merely refusing
        // the DELETE as a write; the SELECT would otherwise run there.
        for (driver::QuerySession* on : {session.get(), reader->get()}) {
            auto refused = on->execute(sql, {});
            ASSERT_FALSE(refused) << "a part of it ran";
            EXPECT_NE(refused.error().display().find("NUL"), std::string::npos)
                << refused.error().display();
        }
        auto pooled = driver->execute(std::nullopt, sql, 10);
        ASSERT_FALSE(pooled) << "a part of it ran";
        // All three rows are still present after each text, so the part before the NUL did not run
        // on any of the three ways.
        EXPECT_EQ(scalar_text(*driver, "SELECT count(*) FROM t"), "3");
    }
}

}  // namespace
}  // namespace velmo::db::sqlite
