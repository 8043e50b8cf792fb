// Record files that are folders, FIFOs, unreadable or half-written: the record store answers
// with its clear error (or its defaults) at once, and never replaces what is there.

#include <gtest/gtest.h>

#include "bad_record_files.h"
#include "storage/connection_file.h"
#include "storage/record_file.h"
#include "storage/sidebar_state.h"
#include "temp_folder.h"

namespace velmo::storage {
namespace {

using testing::bad_record_cases;
using testing::BadRecord;
using testing::make_bad_record;
using testing::TempFolder;

TEST(RecordFiles, ReadingGivesTheStoresErrorAndReturns) {
    // The FIFO is refused for its type. Opening one to read with no writer on the other end would
    // block, and the test would hang instead of failing.
    const std::vector<std::pair<BadRecord, std::string>> expected = {
        {BadRecord::Folder, "I/O error: Is a directory (os error 21)"},
        {BadRecord::Fifo, "I/O error: record is not a regular file"},
        {BadRecord::Unreadable, "I/O error: Input/output error (os error 5)"},
    };
    for (const auto& [kind, text] : expected) {
        TempFolder folder;
        const auto path = folder / "record";
        make_bad_record(path, kind, "");
        auto read = read_record_file(path);
        ASSERT_FALSE(read) << text;
        EXPECT_EQ(read.error().display(), text);
    }
    TempFolder folder;
    // A missing file is no error: the outer result succeeds and the optional inside it is empty. A
    // missing parent folder gives the same answer.
    for (const auto& missing : {folder / "missing", folder / "missing" / "deeper"}) {
        auto read = read_record_file(missing);
        ASSERT_TRUE(read) << read.error().display();
        EXPECT_FALSE(read->has_value());
    }
}

TEST(RecordFiles, ConnectionFileIsRefusedAndLeftAsItIs) {
    for (const auto& c : bad_record_cases()) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto path = folder / "connections.json";
        // The text stops in the middle of a key, so it cannot be parsed as a whole document.
        make_bad_record(path, c.kind, R"([{"id": "a", "name": "A", "host": "h", "po)");
        auto loaded = load_connections(path);
        ASSERT_FALSE(loaded);
        // A half-written file can be read and may fail at parsing; the other kinds must fail as
        // I/O errors.
        EXPECT_TRUE(loaded.error().is<StorageError::Io>() ||
                    (c.kind == BadRecord::HalfWritten && loaded.error().is<StorageError::Json>()))
            << loaded.error().display();
        // A save must not replace connections it could not read.
        EXPECT_FALSE(save_connections(path, {}));
        // Comparing in both directions shows that the refused save neither replaced a folder or
        // FIFO nor turned another kind into one.
        EXPECT_EQ(std::filesystem::is_directory(path), c.kind == BadRecord::Folder);
        EXPECT_EQ(std::filesystem::is_fifo(path), c.kind == BadRecord::Fifo);
    }
}

// The same bad files that stop a connection load raise no error here; the caller simply gets an
// empty state.
TEST(RecordFiles, SidebarStateFallsBackToEmpty) {
    for (const auto& c : bad_record_cases()) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        make_bad_record(folder / "sidebar_state.json", c.kind, R"({"collapsed_groups": ["a")");
        // The argument is the path of the connection file, and the sidebar file is found beside
        // it. connections.json itself is never created in this test.
        EXPECT_EQ(read_sidebar_state(folder / "connections.json"), SidebarState{});
    }
}

}  // namespace
}  // namespace velmo::storage
