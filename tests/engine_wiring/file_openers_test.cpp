#include <duckdb.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <latch>
#include <map>
#include <thread>

#include "wired_manager.h"

namespace velmo::engine_wiring::testing {
namespace {

using storage::DbKind;

void make_sqlite_file(const std::filesystem::path& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.string().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (42)", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

void make_duckdb_file(const std::filesystem::path& path) {
    duckdb_database db = nullptr;
    duckdb_connection connection = nullptr;
    ASSERT_EQ(duckdb_open(path.string().c_str(), &db), DuckDBSuccess);
    ASSERT_EQ(duckdb_connect(db, &connection), DuckDBSuccess);
    EXPECT_EQ(
        duckdb_query(connection, "CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (42)", nullptr),
        DuckDBSuccess);
    duckdb_disconnect(&connection);
    duckdb_close(&db);
}

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file in the folder with its size, a hash of its bytes and its time of change: what a
// test of a connection must leave as it was. A SQLite "-shm" file is the readers' shared index,
// rebuilt by any reader, so only its presence counts.
std::map<std::string, std::string> folder_files(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const auto name = entry.path().filename().string();
        if (name.ends_with("-shm")) {
            files[name] = "";
            continue;
        }
        const std::string bytes = file_bytes(entry.path());
        const auto changed = std::filesystem::last_write_time(entry.path());
        files[name] = std::to_string(bytes.size()) + " bytes, hash " +
                      std::to_string(std::hash<std::string>{}(bytes)) + ", changed " +
                      std::to_string(changed.time_since_epoch().count());
    }
    return files;
}

// A SQLite file in WAL mode its last connection closed, which removed the log and its index.
void make_wal_sqlite_file(const std::filesystem::path& path) {
    make_sqlite_file(path);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.string().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    ASSERT_FALSE(std::filesystem::exists(path.string() + "-wal"));
    ASSERT_FALSE(std::filesystem::exists(path.string() + "-shm"));
}

class FileOpeners : public WiredManagerTest {
  protected:
    storage::StoredConnectionConfig file_record(DbKind kind) {
        auto r = record(kind == DbKind::Sqlite ? "lite" : "duck", kind);
        r.path = folder / (kind == DbKind::Sqlite ? "data.db" : "data.duckdb");
        if (kind == DbKind::Sqlite)
            make_sqlite_file(*r.path);
        else
            make_duckdb_file(*r.path);
        return r;
    }
};

TEST_F(FileOpeners, EachFileKindOpensItsOwnEngineAndRunsAQuery) {
    for (const auto kind : {DbKind::Sqlite, DbKind::DuckDb}) {
        SCOPED_TRACE(std::string(storage::engine_display_name(kind)));
        const auto r = file_record(kind);
        EXPECT_EQ(first_cell(r, "SELECT v FROM t"), "42");
        const auto tested = manager().test_connection(r, {}, {}, {});
        EXPECT_TRUE(tested) << tested.error().display();
    }
}

// The engines open a path as a C string: one holding a NUL would open the file named by the part
// before it, so such a record is refused, and the message holds no raw NUL.
TEST_F(FileOpeners, PathHoldingANulOpensNoOtherFile) {
    for (const auto kind : {DbKind::Sqlite, DbKind::DuckDb}) {
        SCOPED_TRACE(std::string(storage::engine_display_name(kind)));
        auto r = file_record(kind);
        r.path = r.path->string() + std::string("\0.other", 7);
        const auto opened = first_cell(r, "SELECT v FROM t");
        EXPECT_TRUE(opened.starts_with("open failed: ")) << opened;
        EXPECT_NE(opened.find("file path holds a NUL character"), std::string::npos) << opened;
        EXPECT_EQ(opened.find('\0'), std::string::npos) << opened;
    }
}

TEST_F(FileOpeners, ReadOnlyDuckDbRecordRefusesWritesAndKeepsTheFile) {
    auto r = file_record(DbKind::DuckDb);
    r.write_protection = storage::WriteProtection::ReadOnly;
    auto driver = manager().get_driver(r);
    ASSERT_TRUE(driver) << driver.error().display();
    EXPECT_FALSE((*driver)->execute(std::nullopt, "INSERT INTO t VALUES (7)", 10));
    EXPECT_EQ(first_cell(r, "SELECT count(*) FROM t"), "1");
}

TEST_F(FileOpeners, FileThatIsNoDatabaseFailsClearlyAndIsLeftAsItWas) {
    for (const auto kind : {DbKind::Sqlite, DbKind::DuckDb}) {
        SCOPED_TRACE(std::string(storage::engine_display_name(kind)));
        auto r = record(kind == DbKind::Sqlite ? "bad-lite" : "bad-duck", kind);
        r.path = folder / (kind == DbKind::Sqlite ? "notes.db" : "notes.duckdb");
        const std::string garbage(4096, 'x');
        storage::testing::write_file(*r.path, garbage);
        const auto outcome = first_cell(r, "SELECT count(*) FROM sqlite_master");
        EXPECT_TRUE(outcome.starts_with("open failed: ") || outcome.starts_with("query failed: "))
            << outcome;
        // The dialog's test says so too, rather than "Connected".
        EXPECT_FALSE(manager().test_connection(r, {}, {}, {}));
        EXPECT_EQ(file_bytes(*r.path), garbage);
    }
}

// Testing a file connection only reads: no file is made, filled or rewritten, whatever the file
// holds, and whether the test passes or fails.
TEST_F(FileOpeners, TestingAFileConnectionLeavesEveryFileAsItWas) {
    struct Case {
        const char* name;
        DbKind kind;
        std::function<void(const std::filesystem::path&)> make;  // none: the file is missing
        bool passes;
    };
    // A SQLite file a writer ran `statements` on and then ended without closing, as in a crash,
    // leaving the file `left` beside it.
    const auto crashed_sqlite_writer = [](const char* statements, const char* left) {
        return [statements, left](const std::filesystem::path& path) {
            make_sqlite_file(path);
            const pid_t child = fork();
            if (child == 0) {
                sqlite3* writer = nullptr;
                sqlite3_open(path.string().c_str(), &writer);
                _exit(sqlite3_exec(writer, statements, nullptr, nullptr, nullptr) == SQLITE_OK ? 0
                                                                                               : 1);
            }
            int status = -1;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_EQ(status, 0);
            ASSERT_GT(std::filesystem::file_size(path.string() + left), 0U);
        };
    };
    // Its writes stay in the log.
    const auto wal_with_pending_writes =
        crashed_sqlite_writer("PRAGMA journal_mode=WAL; INSERT INTO t VALUES (7)", "-wal");
    // Its changes are already in the file: only its journal, rolled back by the open, gives the
    // rows as last committed.
    const auto journal_of_a_crashed_writer = crashed_sqlite_writer(
        "CREATE TABLE big (a); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
        "WHERE i < 300) INSERT INTO big SELECT zeroblob(3000) FROM n; PRAGMA cache_size = 2; "
        "BEGIN; UPDATE big SET a = 1",
        "-journal");
    const auto duckdb_with_pending_writes = [](const std::filesystem::path& path) {
        make_duckdb_file(path);
        // As above: the writer's last changes stay in the log.
        const pid_t child = fork();
        if (child == 0) {
            duckdb_database db = nullptr;
            duckdb_connection connection = nullptr;
            duckdb_open(path.string().c_str(), &db);
            duckdb_connect(db, &connection);
            const auto rc = duckdb_query(connection, "INSERT INTO t VALUES (7)", nullptr);
            _exit(rc == DuckDBSuccess ? 0 : 1);
        }
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_EQ(status, 0);
        ASSERT_GT(std::filesystem::file_size(path.string() + ".wal"), 0U);
    };
    const std::vector<Case> cases = {
        {"DuckDB with writes in its log", DbKind::DuckDb, duckdb_with_pending_writes, true},
        {"missing SQLite", DbKind::Sqlite, nullptr, false},
        {"missing DuckDB", DbKind::DuckDb, nullptr, false},
        {"empty SQLite", DbKind::Sqlite,
         [](const auto& path) { storage::testing::write_file(path, ""); }, true},
        {"empty DuckDB", DbKind::DuckDb,
         [](const auto& path) { storage::testing::write_file(path, ""); }, false},
        {"SQLite in WAL mode with writes in its log", DbKind::Sqlite, wal_with_pending_writes,
         true},
        {"DuckDB", DbKind::DuckDb, make_duckdb_file, true},
        {"SQLite", DbKind::Sqlite, make_sqlite_file, true},
        {"SQLite in WAL mode", DbKind::Sqlite, make_wal_sqlite_file, true},
        {"SQLite with a crashed writer's journal", DbKind::Sqlite, journal_of_a_crashed_writer,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dir = folder / ("case-" + std::to_string(&c - cases.data()));
        std::filesystem::create_directory(dir);
        auto r = record("tested", c.kind);
        r.path = dir / "data.db";
        if (c.make) c.make(*r.path);
        const auto before = folder_files(dir);
        const auto tested = manager().test_connection(r, {}, {}, {});
        EXPECT_EQ(bool(tested), c.passes) << (tested ? "" : tested.error().display());
        EXPECT_EQ(folder_files(dir), before);
    }
}

// Another program that holds a SQLite file locked, after running `statements` on it, until the
// holder is destroyed.
class OtherProgramLock {
  public:
    OtherProgramLock(const std::filesystem::path& path, const char* statements) {
        int ready[2];
        int release[2];
        if (pipe(ready) != 0 || pipe(release) != 0) return;
        child_ = fork();
        if (child_ == 0) {
            ::close(release[1]);
            sqlite3* db = nullptr;
            const bool locked =
                sqlite3_open(path.string().c_str(), &db) == SQLITE_OK &&
                sqlite3_exec(db, statements, nullptr, nullptr, nullptr) == SQLITE_OK;
            const char answer = locked ? 'y' : 'n';
            char byte = 0;
            const bool told = write(ready[1], &answer, 1) == 1;
            // Until the test closes its end.
            while (told && read(release[0], &byte, 1) > 0) {
            }
            _exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char answer = 0;
        locked_ = read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
    }
    OtherProgramLock(const OtherProgramLock&) = delete;
    OtherProgramLock& operator=(const OtherProgramLock&) = delete;
    ~OtherProgramLock() {
        if (release_ >= 0) ::close(release_);
        int status = 0;
        if (child_ > 0) waitpid(child_, &status, 0);
    }
    bool locked() const { return locked_; }

  private:
    pid_t child_ = -1;
    int release_ = -1;
    bool locked_ = false;
};

// A SQLite file another program keeps locked past the busy wait neither opens nor passes the
// dialog's test, each saying so and leaving the files as they were; it opens once let go.
TEST_F(FileOpeners, SqliteFileLockedByAnotherProgramSaysSo) {
    struct Case {
        const char* name;
        const char* statements;
    };
    const Case cases[] = {
        {"a write transaction", "BEGIN EXCLUSIVE"},
        {"WAL mode, locked",
         "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=WAL; "
         "INSERT INTO t VALUES (7)"},
    };
    const std::string said = "The SQLite database is locked by another program";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dir = folder / ("locked-" + std::to_string(&c - cases));
        std::filesystem::create_directory(dir);
        auto r = record("locked", DbKind::Sqlite);
        r.path = dir / "data.db";
        make_sqlite_file(*r.path);
        {
            OtherProgramLock lock(*r.path, c.statements);
            ASSERT_TRUE(lock.locked());
            const auto before = folder_files(dir);
            const auto opened = first_cell(r, "SELECT v FROM t");
            EXPECT_TRUE(opened.starts_with("open failed: ")) << opened;
            EXPECT_NE(opened.find(said), std::string::npos) << opened;
            const auto tested = manager().test_connection(r, {}, {}, {});
            ASSERT_FALSE(tested);
            EXPECT_NE(tested.error().display().find(said), std::string::npos)
                << tested.error().display();
            EXPECT_EQ(folder_files(dir), before);
        }
        EXPECT_EQ(first_cell(r, "SELECT count(*) FROM t"), c.statements[0] == 'B' ? "1" : "2");
        (void)manager().disconnect(r.id);
    }
}

// Whether a process other than this one could take a write lock on the whole file now: the
// locks of the open that writes to it are what stop that.
bool another_process_could_lock(const std::filesystem::path& path) {
    const pid_t child = fork();
    if (child == 0) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        const bool free = fd >= 0 && ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type == F_UNLCK;
        _exit(free ? 0 : 1);
    }
    int status = -1;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Testing a file this Velmo already works on, through its own record or another on the same
// file, leaves the workspace's hold on the file: no other program can start writing to it.
TEST_F(FileOpeners, TestingAFileThatIsOpenKeepsItsLock) {
    struct Case {
        const char* name;
        DbKind kind;
        const char* locked;  // the file whose lock the workspace holds while it has the file open
    };
    const Case cases[] = {{"DuckDB", DbKind::DuckDb, ""},
                          {"SQLite in WAL mode", DbKind::Sqlite, "-shm"}};
    for (const auto& c : cases) {
        for (const bool same_record : {true, false}) {
            SCOPED_TRACE(std::string(c.name) +
                         (same_record ? ", same record" : ", another record on the same file"));
            auto open = file_record(c.kind);
            const auto locked = open.path->string() + c.locked;
            if (c.kind == DbKind::Sqlite) {
                EXPECT_EQ(first_cell(open, "PRAGMA journal_mode=WAL"), "wal");
            }
            {
                const auto driver = manager().get_driver(open);
                ASSERT_TRUE(driver) << driver.error().display();
            }
            EXPECT_EQ(first_cell(open, "SELECT count(*) FROM t"), "1");
            ASSERT_FALSE(another_process_could_lock(locked));
            auto tested = open;
            if (!same_record) {
                tested.id = "tested";
                tested.path = folder / "." / open.path->filename();
            }
            const auto outcome = manager().test_connection(tested, {}, {}, {});
            EXPECT_TRUE(outcome) << outcome.error().display();
            EXPECT_FALSE(another_process_could_lock(locked));
            EXPECT_EQ(first_cell(open, "SELECT count(*) FROM t"), "1");
            (void)manager().disconnect(open.id);
            std::filesystem::remove(*open.path);
        }
    }
}

// A second connection on a DuckDB file this Velmo has open works on the same database, not a
// second copy writing the file beside it, and closing it leaves the file locked for the first.
TEST_F(FileOpeners, SecondConnectionOnAnOpenDuckDbFileSharesIt) {
    const auto first = file_record(DbKind::DuckDb);
    auto second = record("duck-second", DbKind::DuckDb);
    second.path = folder / "." / first.path->filename();
    EXPECT_EQ(first_cell(first, "SELECT count(*) FROM t"), "1");
    EXPECT_EQ(first_cell(second, "INSERT INTO t VALUES (5)"), "no rows");
    EXPECT_EQ(first_cell(first, "SELECT count(*) FROM t"), "2");
    (void)manager().disconnect(second.id);
    EXPECT_FALSE(another_process_could_lock(*first.path));

    // One that opens it with other write protection cannot share it, and says why.
    auto reading = second;
    reading.write_protection = storage::WriteProtection::ReadOnly;
    const auto refused = first_cell(reading, "SELECT count(*) FROM t");
    EXPECT_NE(refused.find("is already open through another connection"), std::string::npos)
        << refused;
    EXPECT_FALSE(another_process_could_lock(*first.path));
    EXPECT_EQ(first_cell(first, "SELECT count(*) FROM t"), "2");
}

// A file open in a workspace is known by what it is, not by its name at the open: renamed since,
// a connection naming its new name shares it; replaced by a new file at the old name, a
// connection naming that opens the new file, not the one still open under the old name.
TEST_F(FileOpeners, DuckDbFileRenamedOrReplacedWhileOpenIsKnownByWhatItIs) {
    const auto first = file_record(DbKind::DuckDb);
    EXPECT_EQ(first_cell(first, "SELECT count(*) FROM t"), "1");
    const auto moved = folder / "moved.duckdb";
    std::filesystem::rename(*first.path, moved);

    auto renamed = record("duck-renamed", DbKind::DuckDb);
    renamed.path = moved;
    EXPECT_EQ(first_cell(renamed, "INSERT INTO t VALUES (5)"), "no rows");
    EXPECT_EQ(first_cell(first, "SELECT count(*) FROM t"), "2");
    EXPECT_TRUE(manager().test_connection(renamed, {}, {}, {}));
    (void)manager().disconnect(renamed.id);
    EXPECT_FALSE(another_process_could_lock(moved));

    // A new database where the open one was first named.
    {
        duckdb_database db = nullptr;
        duckdb_connection connection = nullptr;
        ASSERT_EQ(duckdb_open(first.path->string().c_str(), &db), DuckDBSuccess);
        ASSERT_EQ(duckdb_connect(db, &connection), DuckDBSuccess);
        EXPECT_EQ(duckdb_query(connection, "CREATE TABLE fresh (v INTEGER)", nullptr),
                  DuckDBSuccess);
        duckdb_disconnect(&connection);
        duckdb_close(&db);
    }
    auto replaced = record("duck-replaced", DbKind::DuckDb);
    replaced.path = first.path;
    EXPECT_EQ(first_cell(replaced, "SELECT count(*) FROM fresh"), "0");
    EXPECT_EQ(first_cell(first, "SELECT count(*) FROM t"), "2");
    (void)manager().disconnect(replaced.id);
    EXPECT_FALSE(another_process_could_lock(moved));
}

// The shared database stays open for as long as any connection on it does, whichever closes
// first, and a connection asking for other write protection is refused either way round, by Test
// Connection as by the open, so a test never passes for a connection that then cannot open.
TEST_F(FileOpeners, SharedDuckDbFileLastsWhileAnyConnectionHasItAndRefusesOtherProtection) {
    for (const bool first_reads_only : {false, true}) {
        SCOPED_TRACE(first_reads_only ? "read-only first" : "writable first");
        auto first = file_record(DbKind::DuckDb);
        if (first_reads_only) first.write_protection = storage::WriteProtection::ReadOnly;
        auto second = record("duck-second", DbKind::DuckDb);
        second.path = folder / "." / first.path->filename();
        EXPECT_EQ(first_cell(first, "SELECT count(*) FROM t"), "1");

        auto other = second;
        other.id = "duck-other";
        other.write_protection = first_reads_only ? storage::WriteProtection::Confirm
                                                  : storage::WriteProtection::ReadOnly;
        const auto tested = manager().test_connection(other, {}, {}, {});
        ASSERT_FALSE(tested);
        EXPECT_NE(tested.error().display().find("is already open through another connection"),
                  std::string::npos)
            << tested.error().display();
        EXPECT_NE(first_cell(other, "SELECT count(*) FROM t")
                      .find("is already open through another connection"),
                  std::string::npos);

        second.write_protection = first.write_protection;
        EXPECT_EQ(first_cell(second, "SELECT count(*) FROM t"), "1");
        (void)manager().disconnect(first.id);
        EXPECT_EQ(first_cell(second, "SELECT count(*) FROM t"), "1");
        if (!first_reads_only) {
            EXPECT_FALSE(another_process_could_lock(*first.path));
        }
        (void)manager().disconnect(second.id);
        std::filesystem::remove(*first.path);
    }
}

// Two opens of one DuckDB file at once (a restored session, the AI tools beside the window, a
// double click) still end on one database that keeps its lock: neither opens a second copy
// while the other is opening, whose closing would unlock the file.
TEST_F(FileOpeners, TwoOpensOfOneDuckDbFileAtOnceShareItAndKeepItsLock) {
    for (const bool same_record : {false, true}) {
        SCOPED_TRACE(same_record ? "same record" : "another record on the same file");
        const auto first = file_record(DbKind::DuckDb);
        auto second = first;
        if (!same_record) second.id = "duck-second";
        auto& connections = manager();
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(round);
            std::latch start(2);
            auto open = [&](const storage::StoredConnectionConfig& r) {
                start.arrive_and_wait();
                const auto driver = connections.get_driver(r);
                EXPECT_TRUE(driver) << driver.error().display();
            };
            std::jthread one(open, first);
            std::jthread two(open, second);
            one.join();
            two.join();
            EXPECT_FALSE(another_process_could_lock(*first.path));
            EXPECT_EQ(first_cell(second, "INSERT INTO t VALUES (5)"), "no rows");
            EXPECT_EQ(first_cell(first, "SELECT count(*) FROM t"), std::to_string(round + 2));
            (void)connections.disconnect(first.id);
            (void)connections.disconnect(second.id);
        }
        std::filesystem::remove(*first.path);
    }
}

}  // namespace
}  // namespace velmo::engine_wiring::testing
