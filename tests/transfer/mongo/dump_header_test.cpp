/*
 * Checks how the first line of a Mongo dump is accepted or refused, and with which message.
 * check_dump_header takes the line as text and gives back either its details or an error string;
 * read_dump_header takes a path and adds the errors of opening a file. The fixture writes the
 * bytes under test into a temp folder and returns their path, so writing and reading fit in one
 * expression.
 */
#include "transfer/mongo/dump_header.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "storage/temp_folder.h"

namespace velmo::transfer::mongo {
namespace {

struct HeaderCase {
    const char* line;
    const char* error;  // the message's start; nullptr when the line passes
};

// A value of the wrong type counts as a missing field: format 7 gets the same message as no format
// at all, and so do the versions "1", 1.5 and -1. Version 0 is a readable number, so it gets as
// far as the unsupported message.
TEST(DumpHeader, ChecksEachRuleInOrder) {
    const HeaderCase cases[] = {
        {R"({"format":"velmo-mongo-dump","version":1,"mongo_version":"7.0.2","database":"shop"})",
         nullptr},
        {R"(  {"version":1,"format":"velmo-mongo-dump","extra":true}  )", nullptr},
        {"", "Header is not valid JSON: "},
        {"{\"format\":", "Header is not valid JSON: "},
        {"[1,2]", "Header is not a JSON object"},
        {R"("velmo-mongo-dump")", "Header is not a JSON object"},
        {R"({"version":1})", "Missing format field"},
        {R"({"format":7,"version":1})", "Missing format field"},
        {R"({"format":"other","version":1})",
         "Backup file format mismatch: expected `velmo-mongo-dump`, got `other`"},
        {R"({"format":"velmo-mongo-dump"})", "Missing version field"},
        {R"({"format":"velmo-mongo-dump","version":"1"})", "Missing version field"},
        {R"({"format":"velmo-mongo-dump","version":1.5})", "Missing version field"},
        {R"({"format":"velmo-mongo-dump","version":-1})", "Missing version field"},
        {R"({"format":"velmo-mongo-dump","version":2})",
         "Unsupported backup version: 2 (supported: 1)"},
        {R"({"format":"velmo-mongo-dump","version":0})",
         "Unsupported backup version: 0 (supported: 1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto header = check_dump_header(c.line);
        if (!c.error) {
            // The streamed text is evaluated only when the expectation fails, so error() is not
            // called on a header that passed.
            EXPECT_TRUE(header.has_value()) << header.error();
            continue;
        }
        ASSERT_FALSE(header.has_value());
        // rfind from position 0 can match only at the start, so this is a prefix test. What the
        // JSON parser adds after the colon is left open.
        EXPECT_EQ(header.error().rfind(c.error, 0), 0u) << header.error();
    }
}

TEST(DumpHeader, MissingDetailsFallBack) {
    const auto full = check_dump_header(
        R"({"format":"velmo-mongo-dump","version":1,"mongo_version":"7.0.2","database":"shop"})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->mongo_version, "7.0.2");
    EXPECT_EQ(full->database, "shop");
    EXPECT_EQ(full->version, 1u);
    // Unlike format and version, a database of the wrong type does not refuse the header; the
    // number 3 is treated as if it were absent.
    const auto bare =
        check_dump_header(R"({"format":"velmo-mongo-dump","version":1,"database":3})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->mongo_version, "unknown");
    EXPECT_EQ(bare->database, "");
}

class DumpHeaderFile : public ::testing::Test {
  protected:
    std::string write(const std::string& bytes) {
        // The temporary stream is closed at the end of this statement, so the bytes are on file
        // before the path is returned. Binary mode keeps \r\n as given.
        std::ofstream(path_, std::ios::binary) << bytes;
        return path_.string();
    }
    storage::testing::TempFolder scratch_;
    // Must stay below scratch_: members are initialised in order of declaration, and this one is
    // built from the folder.
    std::filesystem::path path_ = scratch_ / "dump.jsonl";
};

TEST_F(DumpHeaderFile, ReadsOnlyTheFirstLine) {
    const auto header = read_dump_header(
        write("{\"format\":\"velmo-mongo-dump\",\"version\":1,\"database\":\"a\"}\r\n"
              "{\"collection\":\"c\"}\nnot json at all\n"));
    ASSERT_TRUE(header) << header.error();
    EXPECT_EQ(header->database, "a");
}

TEST_F(DumpHeaderFile, BadFilesSayWhy) {
    EXPECT_EQ(read_dump_header(write("")).error().rfind("Header is not valid JSON: ", 0), 0u);
    // A leading blank line is not skipped: the header must be the first line.
    EXPECT_EQ(read_dump_header(write("\n{\"format\":\"velmo-mongo-dump\",\"version\":1}\n"))
                  .error()
                  .rfind("Header is not valid JSON: ", 0),
              0u);
    const auto missing = read_dump_header((path_.string() + ".absent"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().rfind("Failed to open file: ", 0), 0u);
    EXPECT_GT(missing.error().size(), std::string("Failed to open file: ").size());

    // A FIFO or a folder picked by mistake is refused at once.
    const std::string fifo = path_.string() + ".fifo";
    // Nothing opens this FIFO for writing, so a plain blocking open for reading would hang the
    // test here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(read_dump_header(fifo).error(), "Failed to open file: not a regular file");
    std::filesystem::remove(fifo);
    const std::string folder = path_.string() + ".folder";
    std::filesystem::create_directories(folder);
    EXPECT_EQ(read_dump_header(folder).error(), "Failed to open file: Is a directory");
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace velmo::transfer::mongo
