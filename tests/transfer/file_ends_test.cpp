// The ends of an open backup file as its restore checks them: read from the descriptor the
// restore goes on reading, past any trailing blanks, without moving its offset.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "storage/temp_folder.h"
#include "transfer/end_mark.h"

namespace velmo::transfer {
namespace {

void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(FileEnds, HeadAndTheTailBeforeTrailingBlanks) {
    storage::testing::TempFolder dir;
    const std::string big(70000, 'b');
    struct Case {
        std::string text;
        std::string head;
        std::string tail;
    };
    const Case cases[] = {
        {"", "", ""},
        {" \r\n\t", " \r\n\t", ""},
        {"abc\n", "abc\n", "abc"},
        {"a" + big + "z", ("a" + big).substr(0, 65536), (big + "z").substr(big.size() + 1 - 65536)},
        // Blanks past a whole piece are stepped over, to the last line itself.
        {"first\nlast line" + std::string(200000, ' ') + "\r\n",
         "first\nlast line" + std::string(65536 - 15, ' '), "first\nlast line"},
    };
    for (const Case& c : cases) {
        write_file(dir / "f", c.text);
        const int fd = ::open((dir / "f").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        const auto ends = file_ends(fd);
        ASSERT_TRUE(ends);
        EXPECT_EQ(ends->head, c.head);
        EXPECT_EQ(ends->tail, c.tail);
        EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0) << "the reading that follows starts at the top";
        ::close(fd);
    }
}

// A file put in the path's place after it was opened is not the one checked.
TEST(FileEnds, ReadTheFileOpenedNotTheOneNowAtItsPath) {
    storage::testing::TempFolder dir;
    write_file(dir / "backup", "opened\nits end\n");
    const int fd = ::open((dir / "backup").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    write_file(dir / "other", "swapped in\nanother end\n");
    std::filesystem::rename(dir / "other", dir / "backup");
    const auto ends = file_ends(fd);
    ::close(fd);
    ASSERT_TRUE(ends);
    EXPECT_EQ(ends->head, "opened\nits end\n");
    EXPECT_EQ(ends->tail, "opened\nits end");
}

TEST(FileEnds, NoneForWhatIsNoRegularFile) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    EXPECT_FALSE(file_ends(pipe_ends[0]));
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
}

}  // namespace
}  // namespace velmo::transfer
