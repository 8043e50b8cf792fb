/*
 * Checks files that processes share through a common folder, named by a stem, 16 hex digits that
 * follow the content, and an extension. The first test asks for the same bytes twice and then for
 * others, telling reuse from rewriting by the inode. The second plants something else under the
 * expected name before asking, then looks at the name, at the link's target and at what remains in
 * the folder.
 */
#include "lib/shared_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "storage/temp_folder.h"

namespace velmo::lib {
namespace {

namespace fs = std::filesystem;
using storage::testing::other_entries;
using storage::testing::read_file;
using storage::testing::TempFolder;
using storage::testing::write_file;

ino_t inode_of(const fs::path& path) {
    struct stat info {};
    // lstat looks at the entry itself, so a link would report its own inode and not its target's.
    // 0 stands for a path that cannot be read.
    return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// A second process finds the first one's file and takes it as it is; another content is another
// name, so the old file is never read for it.
TEST(SharedFile, IsNamedByItsContentAndReusedOnceWritten) {
    const TempFolder folder;
    const auto first = shared_file_in(folder.path(), "chevron-up-7d7f87", ".svg", "<svg/>");
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(first->parent_path(), folder.path());
    EXPECT_TRUE(std::regex_match(first->filename().string(),
                                 std::regex("chevron-up-7d7f87-[0-9a-f]{16}\\.svg")))
        << *first;
    EXPECT_EQ(read_file(*first), "<svg/>");
    const ino_t written = inode_of(*first);

    const auto again = shared_file_in(folder.path(), "chevron-up-7d7f87", ".svg", "<svg/>");
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);
    // A file written anew and moved into place would hold the same text, so only the inode can
    // show that the first one was kept.
    EXPECT_EQ(inode_of(*again), written) << "rewritten instead of reused";

    const auto redrawn = shared_file_in(folder.path(), "chevron-up-7d7f87", ".svg", "<svg></svg>");
    ASSERT_TRUE(redrawn);
    EXPECT_NE(*redrawn, *first);
    EXPECT_EQ(read_file(*redrawn), "<svg></svg>");
    EXPECT_EQ(read_file(*first), "<svg/>");
}

// Whatever else sits at the file's name is replaced by the file, and a link there is never
// written through: its target keeps what it held.
TEST(SharedFile, WhatElseIsAtItsNameIsReplacedAndNeverWrittenThrough) {
    const std::string bytes = "<svg>chevron</svg>";
    const TempFolder names;
    // The name contains digits made from the bytes, so it is learned from a first call in a
    // separate folder. The cases can then plant something under it before their own call.
    const auto named = shared_file_in(names.path(), "chevron", ".svg", bytes);
    ASSERT_TRUE(named);
    const std::string name = named->filename().string();
    struct Case {
        const char* what;
        std::function<void(const fs::path& at, const fs::path& outside)> plant;
        // Whether the call is expected to succeed. A folder at the name is not removed for the
        // file, so that case must return an error.
        bool written;
    };
    const Case cases[] = {
        {"a link to a file elsewhere",
         [](const fs::path& at, const fs::path& outside) {
             write_file(outside, "someone's file");
             fs::create_symlink(outside, at);
         },
         true},
        {"a link to nothing",
         [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside, at); },
         true},
        {"a cut file", [](const fs::path& at, const fs::path&) { write_file(at, "<svg>"); }, true},
        {"a folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TempFolder folder;
        const TempFolder elsewhere;
        const fs::path outside = elsewhere / "target";
        c.plant(folder / name, outside);
        // Taken after planting: true for the link to a real file, false for the link to nothing.
        // The later comparison thus also catches a target newly created through the dangling link.
        const bool had_outside = fs::exists(outside);
        const auto file = shared_file_in(folder.path(), "chevron", ".svg", bytes);
        EXPECT_EQ(file.has_value(), c.written);
        if (c.written) {
            EXPECT_FALSE(fs::is_symlink(folder / name));
            EXPECT_EQ(read_file(folder / name), bytes);
        }
        EXPECT_EQ(fs::exists(outside), had_outside);
        if (had_outside) {
            EXPECT_EQ(read_file(outside), "someone's file");
        }
        // Holds for the failing case too: giving up must clean away whatever was written on the
        // way.
        EXPECT_TRUE(other_entries(folder.path(), name).empty()) << "a temporary file was left";
    }
}

}  // namespace
}  // namespace velmo::lib
