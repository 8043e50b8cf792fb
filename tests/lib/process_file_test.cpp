#include "lib/process_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "lib/file_io.h"

namespace velmo::lib {
namespace {

namespace fs = std::filesystem;

std::string text_of(const fs::path& path) {
    auto text = read_existing_file(path);
    return text ? *text : "(unreadable: " + text.error().describe(path) + ")";
}

std::size_t open_descriptors() {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

#ifdef __linux__
// No folder names the file, so no end of the process leaves it behind; and no one, this process
// included, can change what readers are given.
TEST(ProcessFile, AMemoryFileHoldsExactlyItsBytesInNoFolderAndCannotBeChanged) {
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"a drawing", "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'/>"},
        {"bytes that are not text", std::string("\0\xff\r\n", 4)},
        {"larger than a page", std::string(300000, '#')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = sealed_memory_file("test-file", c.bytes);
        ASSERT_TRUE(path);
        EXPECT_EQ(text_of(*path), c.bytes);
        struct stat info {};
        ASSERT_EQ(::stat(path->c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_nlink, 0u) << "a folder holds " << *path;

        const int writer = ::open(path->c_str(), O_WRONLY | O_CLOEXEC);
        if (writer >= 0) {
            EXPECT_EQ(::write(writer, "x", 1), -1) << "written";
            EXPECT_EQ(::ftruncate(writer, static_cast<off_t>(c.bytes.size()) + 1), -1) << "grown";
            if (!c.bytes.empty()) {
                EXPECT_EQ(::ftruncate(writer, 0), -1) << "cut";
            }
            ::close(writer);
        }
        EXPECT_EQ(text_of(*path), c.bytes);
    }
}
#endif

// A style sheet asks for its images at every build: the same bytes must not make a new file (or
// keep a new descriptor) each time, and another content is another file, the first one unchanged.
TEST(ProcessFile, IsOneFileForOneContentForTheWholeProcess) {
    const auto first = process_file("chevron-8a8a8a.svg", "<svg>first</svg>");
    ASSERT_TRUE(first);
    const std::size_t descriptors = open_descriptors();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(process_file("chevron-8a8a8a.svg", "<svg>first</svg>"), first);
    EXPECT_EQ(open_descriptors(), descriptors);

    const auto other = process_file("chevron-8a8a8a.svg", "<svg>other</svg>");
    ASSERT_TRUE(other);
    EXPECT_NE(*other, *first);
    EXPECT_EQ(text_of(*first), "<svg>first</svg>");
    EXPECT_EQ(text_of(*other), "<svg>other</svg>");
}

// Where there are no memory files: a folder of this process only its user can enter, in which
// one name with two contents is two files.
TEST(ProcessFile, AFolderOfThisProcessStandsInWithoutMemoryFiles) {
    const auto first = file_in_process_folder("public_roots.pem", "first");
    const auto other = file_in_process_folder("public_roots.pem", "other");
    ASSERT_TRUE(first && other);
    EXPECT_NE(*first, *other);
    EXPECT_EQ(first->parent_path(), other->parent_path());
    EXPECT_EQ(fs::symlink_status(first->parent_path()).permissions() & fs::perms::all,
              fs::perms::owner_all);
    EXPECT_EQ(text_of(*first), "first");
    EXPECT_EQ(text_of(*other), "other");
}

}  // namespace
}  // namespace velmo::lib
