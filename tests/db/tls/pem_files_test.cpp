// Certificate and key paths where no file is: each is refused at once with a text naming it, a
// FIFO or a device is never waited on or read without end.

#include "db/tls/pem_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "storage/temp_folder.h"

namespace velmo::db::tls {
namespace {

TEST(PemFiles, PathsThatAreNoFileAreRefusedAtOnce) {
    storage::testing::TempFolder folder;
    const auto fifo = folder / "ca.pem";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::filesystem::path path;
        std::string reason;
    };
    const Case cases[] = {
        {fifo, "ca.pem is not a regular file"},
        {folder.path(), folder.path().string() + ": Is a directory"},
        {"/dev/zero", "zero is not a regular file"},
        {folder / "missing.pem", "No such file or directory"},
    };
    using Reader = std::function<std::string(const std::filesystem::path&)>;
    const std::pair<std::string, Reader> readers[] = {
        {"Cannot read certificate ",
         [](const auto& path) { return read_pem_certificates(path).error().display(); }},
        {"Cannot read private key ",
         [](const auto& path) { return read_private_key(path).error().display(); }},
        {"Cannot read ", [](const auto& path) { return read_file(path).error().display(); }},
    };
    for (const auto& [prefix, read] : readers) {
        for (const auto& c : cases) {
            const std::string text = read(c.path);
            EXPECT_NE(text.find(prefix + c.path.string() + ": "), std::string::npos) << text;
            EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        }
    }
}

}  // namespace
}  // namespace velmo::db::tls
