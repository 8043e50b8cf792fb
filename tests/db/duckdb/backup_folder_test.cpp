/*
 * Backs up DuckDB databases to a folder and restores them into new files, checking both results
 * and what is left on disk. write_backup() accepts a folder that is absent or empty and
 * restore_duckdb_folder() a database without objects; both return a table count or an error. The
 * tests also stop a backup before and during its export, and check that refused folders keep their
 * contents.
 */
#include "db/duckdb/backup_folder.h"

#include <duckdb.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "duckdb_fixture.h"

namespace velmo::db::duckdb {
namespace {

namespace fs = std::filesystem;
using testing::DuckDbFixture;

class DuckDbBackupTest : public DuckDbFixture {
  protected:
    // Creates an empty database file by opening it through the C API, and closes it again before
    // the driver opens the same file.
    std::shared_ptr<DuckDbDriver> fresh_driver(const std::string& name) {
        const fs::path file = folder_ / name;
        duckdb_database database = nullptr;
        EXPECT_EQ(duckdb_open(file.c_str(), &database), DuckDBSuccess);
        duckdb_close(&database);
        return DuckDbDriver::create(file, false).value();
    }
    // Stays false in these tests; those that stop a backup pass a flag of their own.
    std::atomic<bool> cancel_{false};
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(DuckDbBackupTest, RoundTripKeepsDataCommentsAndViewsThatReadLaterViews) {
    // The names are chosen so that a_top sorts before the z_base it reads: creating views in name
    // order would fail on restore. The semicolons and the doubled quote sit inside literals, where
    // splitting the script at each semicolon would break it.
    run("CREATE TABLE t (id INTEGER, note VARCHAR); INSERT INTO t VALUES (1, 'x;y');"
        "COMMENT ON COLUMN t.note IS 'it''s'; COMMENT ON TABLE t IS '';"
        "CREATE VIEW z_base AS SELECT id FROM t; CREATE VIEW a_top AS SELECT * FROM z_base;"
        "COMMENT ON VIEW a_top IS 'top; view'");
    const fs::path backup = folder_ / "backup";
    auto tables = write_backup(*driver_, backup, cancel_);
    ASSERT_TRUE(tables) << tables.error().display();
    // Views are not counted: one table and two views give 1.
    EXPECT_EQ(*tables, 1u);
    EXPECT_TRUE(fs::is_regular_file(backup / "schema.sql"));
    // The empty comment on t comes out as NULL, and z_base, which has no comment, gets no line.
    EXPECT_EQ(read_file(backup / "comments.sql"),
              "COMMENT ON TABLE \"main\".\"t\" IS NULL;\n"
              "COMMENT ON COLUMN \"main\".\"t\".\"note\" IS 'it''s';\n"
              "COMMENT ON VIEW \"main\".\"a_top\" IS 'top; view';\n");

    auto target = fresh_driver("restored.duckdb");
    auto restored = restore_duckdb_folder(*target, backup, cancel_);
    ASSERT_TRUE(restored) << restored.error().display();
    EXPECT_EQ(*restored, 1u);
    // Reading through a_top proves that both views and the table came back and work together.
    auto rows = target->execute(std::nullopt, "SELECT * FROM a_top", 10);
    ASSERT_TRUE(rows) << rows.error().display();
    auto comment = target->execute(
        std::nullopt, "SELECT comment FROM duckdb_views() WHERE view_name = 'a_top'", 1);
    EXPECT_EQ(comment->first_rows()->cell(0, 0), driver::CellValue::from_text("top; view"));

    // The restore refuses a database that already holds objects.
    auto again = restore_duckdb_folder(*target, backup, cancel_);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().display(),
              "Invalid data format: Restore into an empty DuckDB file; "
              "the current file already contains objects");
}

TEST_F(DuckDbBackupTest, FolderMustBeAbsentOrEmptyAndIsLeftAsItWas) {
    run("CREATE TABLE t AS SELECT 1 AS x");
    const fs::path used = folder_ / "used";
    fs::create_directories(used);
    std::ofstream(used / "keep.txt") << "mine";
    auto refused = write_backup(*driver_, used, cancel_);
    ASSERT_FALSE(refused);
    EXPECT_EQ(
        refused.error().display(),
        "Invalid data format: The backup folder must not exist or must be empty: " + used.string());
    EXPECT_TRUE(fs::exists(used / "keep.txt"));

    // A path whose state cannot be read (its parent is a file) is refused, not "absent".
    const fs::path under_file = used / "keep.txt" / "backup";
    auto unreadable = write_backup(*driver_, under_file, cancel_);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().display(),
              "Invalid data format: The backup folder must not exist or must be empty: " +
                  under_file.string());
    EXPECT_EQ(read_file(used / "keep.txt"), "mine");

    // A stop before the export leaves an existing empty folder in place and empty.
    const fs::path empty = folder_ / "empty";
    fs::create_directories(empty);
    // Set before the call, so the backup is cancelled without any export having started.
    std::atomic<bool> stop{true};
    auto stopped = write_backup(*driver_, empty, stop);
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(stopped.error().is_cancelled());
    EXPECT_TRUE(fs::is_directory(empty));
    EXPECT_TRUE(fs::is_empty(empty));
    // The same folder is still accepted afterwards, so the stopped attempt left nothing behind
    // that blocks a retry.
    EXPECT_TRUE(write_backup(*driver_, empty, cancel_));
}

// The export's statement hands out its cancel handle as it starts and takes it back at its end;
// a Stop cancels through it at once, as the dialog's Stop does.
TEST_F(DuckDbBackupTest, StopDuringTheExportRemovesTheNewFolder) {
    // Three million rows keep the export running long enough for the cancel to arrive while it is
    // under way.
    run("CREATE TABLE big AS SELECT range AS id, md5(range::VARCHAR) AS h FROM range(3000000)");
    const fs::path backup = folder_ / "stopped";
    std::atomic<bool> stop{false};
    std::vector<bool> published;
    std::jthread stopper;
    auto stopped = write_backup(*driver_, backup, stop, [&](std::shared_ptr<CancelHandle> handle) {
        // Recorded before the null check, so the call that takes the handle back is noted as
        // false.
        published.push_back(handle != nullptr);
        if (!handle) return;
        // Cancels from another thread, leaving the callback free to return. The flag is set first,
        // so it is already true when the statement is interrupted.
        stopper = std::jthread([&stop, handle] {
            stop = true;
            handle->cancel();
        });
    });
    // Not joinable if no handle was ever handed out, and joining then would throw.
    if (stopper.joinable()) stopper.join();
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(stopped.error().is_cancelled()) << stopped.error().display();
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_EQ(published, (std::vector<bool>{true, false}));

    // Without a stop the handle is handed out and taken back the same way.
    published.clear();
    // A new flag, since stop is still true from the first half.
    std::atomic<bool> go{false};
    ASSERT_TRUE(write_backup(*driver_, folder_ / "kept", go, [&](std::shared_ptr<CancelHandle> h) {
        published.push_back(h != nullptr);
    }));
    EXPECT_EQ(published, (std::vector<bool>{true, false}));
}

// Permissions do not bind root, so as root the check runs again in a child of this test binary
// without the capabilities that override them. The child stays root: another account might not
// reach the binary at all (a clone in /root).
TEST_F(DuckDbBackupTest, UnreadableFolderStateIsRefusedAndNeverDeleted) {
    // The child is root as well, so the variable is what sends it past this branch and keeps it
    // from starting a child of its own.
    if (::geteuid() == 0 && !std::getenv("VELMO_TEST_WITHOUT_DAC")) {
        // Resolved here because /proc/self names whichever process reads it; inside the command it
        // would no longer be this binary.
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        // Root regains its capabilities on exec only within the bounding set, so removing the two
        // there keeps them from the child. Its stderr joins stdout to appear in the failure
        // message.
        const std::string command =
            "setpriv --bounding-set=-dac_override,-dac_read_search env VELMO_TEST_WITHOUT_DAC=1 '" +
            self +
            "' --gtest_filter=DuckDbBackupTest.UnreadableFolderStateIsRefusedAndNeverDeleted 2>&1";
        FILE* child = ::popen(command.c_str(), "r");
        ASSERT_NE(child, nullptr);
        std::string output;
        char buffer[4096];
        // Reads to the end before pclose(), as a child blocked on a full pipe would never exit.
        while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, child))
            output.append(buffer, got);
        const int status = ::pclose(child);
        ASSERT_EQ(status, 0) << output;
        // A filter that matches no test also exits with 0, so the output must show that one test
        // really ran.
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        return;
    }
    const fs::path locked = folder_ / "locked";
    fs::create_directories(locked / "inner");
    std::ofstream(locked / "inner" / "precious.txt") << "data";
    ::chmod(locked.c_str(), 0);
    // With mode 0 on the parent, the state of inner cannot be read. The mode is restored before
    // the first ASSERT, which could otherwise return with the folder still locked and would leave
    // the check below unable to look inside.
    auto refused = write_backup(*driver_, locked / "inner", cancel_);
    ::chmod(locked.c_str(), 0755);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(fs::exists(locked / "inner" / "precious.txt"));
}

TEST_F(DuckDbBackupTest, RestoreNeedsAnExportFolder) {
    const fs::path partial = folder_ / "partial";
    fs::create_directories(partial);
    // An existing schema.sql is not enough to make a folder count as an export.
    std::ofstream(partial / "schema.sql") << "";
    auto refused = restore_duckdb_folder(*driver_, partial, cancel_);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "Invalid data format: not a DuckDB export folder: " + partial.string());
}

}  // namespace
}  // namespace velmo::db::duckdb
