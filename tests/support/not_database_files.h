#pragma once

// Files that are no database (a text, a PNG) and a check that opening one left it as it was:
// the same bytes, the same modification time, and no journal or WAL file beside it.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velmo::test {

struct NotDatabaseFile {
    std::string name;
    std::string bytes;
};

inline std::vector<NotDatabaseFile> not_database_files() {
    using namespace std::string_literals;
    return {
        {"notes.txt", "hello\nthis is plain text\n"},
        {"picture.png",
         "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89"
         "\0\0\0\nIDATx\x9c"
         "c\0\x01\0\0\x05\0\x01\r\n-\xb4\0\0\0\0IEND\xae"
         "B`\x82"s},
        {"large.bin", std::string(8192, '\x5a')},
    };
}

// Writes the file with a modification time well in the past, so that any write shows.
inline std::filesystem::path write_not_database(const std::filesystem::path& folder,
                                                const NotDatabaseFile& file) {
    const auto path = folder / file.name;
    std::ofstream(path, std::ios::binary) << file.bytes;
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    return path;
}

inline void expect_untouched(const std::filesystem::path& path, const NotDatabaseFile& file,
                             std::filesystem::file_time_type written) {
    std::ifstream in(path, std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, file.bytes) << path;
    EXPECT_EQ(std::filesystem::last_write_time(path), written) << path;
    for (const char* suffix : {"-journal", "-wal", "-shm", ".wal"})
        EXPECT_FALSE(std::filesystem::exists(path.string() + suffix)) << path << suffix;
}

}  // namespace velmo::test
