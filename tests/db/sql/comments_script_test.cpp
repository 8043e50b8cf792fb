/*
 * Runs comments.sql from a temporary folder through run_comments_script and records the statements
 * it passes to its callback. The tests cover splitting, large files, stopping at the first error
 * and files that cannot be read as text.
 */
#include "db/sql/comments_script.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "storage/temp_folder.h"

namespace velmo::restore {
namespace {

namespace fs = std::filesystem;
using db::driver::DbError;

class CommentsScript : public ::testing::Test {
  protected:
    // Binary mode keeps the bytes as given, which matters for the byte order mark and the invalid
    // UTF-8 below.
    void write(const std::string& bytes) {
        std::ofstream out(folder_ / "comments.sql", std::ios::binary);
        out << bytes;
    }

    // Records every statement; fails on the statement numbered `fail_at` (from 1).
    StatementCallback recorder(std::size_t fail_at = 0) {
        return [this, fail_at](const std::string& sql) -> std::expected<void, DbError> {
            // The next statement's number is the recorded count plus one, so the default 0 never
            // matches. A failing statement is not recorded.
            if (ran_.size() + 1 == fail_at) return std::unexpected(DbError::query("boom: " + sql));
            ran_.push_back(sql);
            return {};
        };
    }

    storage::testing::TempFolder scratch_;
    // Bound to scratch_, which must stay declared above it because members are initialized in
    // declaration order.
    const fs::path& folder_ = scratch_.path();
    std::vector<std::string> ran_;
};

TEST_F(CommentsScript, MissingFileSucceedsWithoutRunning) {
    EXPECT_TRUE(run_comments_script(folder_, recorder()));
    EXPECT_TRUE(ran_.empty());
    EXPECT_TRUE(run_comments_script(folder_ / "no such folder", recorder()));
}

TEST_F(CommentsScript, RunsStatementsInFileOrder) {
    // Covers a leading byte order mark, which is dropped, a semicolon inside quotes, which does
    // not split, a comment, which stays with the statement after it, and a last statement without
    // a semicolon.
    write(
        "\xEF\xBB\xBF"
        "COMMENT ON TABLE t IS 'a; b';\n"
        "-- a note\nCOMMENT ON COLUMN t.c IS 'it''s';\n\nCOMMENT ON VIEW v IS 'x'");
    ASSERT_TRUE(run_comments_script(folder_, recorder()));
    const std::vector<std::string> expected = {"COMMENT ON TABLE t IS 'a; b'",
                                               "-- a note\nCOMMENT ON COLUMN t.c IS 'it''s'",
                                               "COMMENT ON VIEW v IS 'x'"};
    EXPECT_EQ(ran_, expected);
}

TEST_F(CommentsScript, StreamsAFileLargerThanOneRead) {
    std::string script;
    // Gives more than a megabyte. The two-byte é lets a read end in the middle of a character.
    for (int i = 0; i < 40000; ++i)
        script += "COMMENT ON TABLE t" + std::to_string(i) + " IS 'é';\n";
    write(script);
    ASSERT_TRUE(run_comments_script(folder_, recorder()));
    ASSERT_EQ(ran_.size(), 40000u);
    EXPECT_EQ(ran_.back(), "COMMENT ON TABLE t39999 IS 'é'");
}

TEST_F(CommentsScript, FirstFailureStopsTheRun) {
    write("COMMENT ON TABLE a IS '1';COMMENT ON TABLE b IS '2';COMMENT ON TABLE c IS '3';");
    auto result = run_comments_script(folder_, recorder(2));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), "Query failed: boom: COMMENT ON TABLE b IS '2'");
    // The second statement failed and the third was never passed on.
    EXPECT_EQ(ran_, std::vector<std::string>{"COMMENT ON TABLE a IS '1'"});
}

TEST_F(CommentsScript, UnreadableFilesAreInvalidData) {
    write("COMMENT ON TABLE a IS '1';\nCOMMENT ON TABLE b IS '\xFF\xFE';");
    auto invalid = run_comments_script(folder_, recorder());
    ASSERT_FALSE(invalid);
    EXPECT_EQ(
        invalid.error().display(),
        "Invalid data format: File is not valid UTF-8 text (only UTF-8 encoding is supported)");

    fs::remove(folder_ / "comments.sql");
    // A folder under the file's name. The end of the message comes from the system, so only the
    // prefix is compared: rfind from position 0 returns 0 on a match.
    fs::create_directory(folder_ / "comments.sql");
    auto directory = run_comments_script(folder_, recorder());
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error().kind(), db::driver::DbErrorKind::InvalidData);
    EXPECT_EQ(
        directory.error().display().rfind("Invalid data format: failed to read comments.sql: ", 0),
        0u)
        << directory.error().display();

    fs::remove_all(folder_ / "comments.sql");
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so
    // the file type has to be noticed without such an open.
    ASSERT_EQ(::mkfifo((folder_ / "comments.sql").c_str(), 0600), 0);
    auto fifo = run_comments_script(folder_, recorder());
    ASSERT_FALSE(fifo);
    EXPECT_EQ(fifo.error().display(),
              "Invalid data format: failed to read comments.sql: not a regular file");
}

}  // namespace
}  // namespace velmo::restore
