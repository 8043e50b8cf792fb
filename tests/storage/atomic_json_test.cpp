/*
 * Checks write_json_atomic, which turns a value into pretty JSON text, writes it to a temporary
 * file beside the target and renames that over the target. Two local types with their own to_json
 * drive it, one that serialises and one that throws. The failure tests check that what was on disk
 * before is unchanged, and several tests list the folder afterwards to see that no temporary file
 * stayed. The last test checks only how the temporary name is built.
 */
#include "storage/atomic_json.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "temp_folder.h"

namespace velmo::storage {
namespace {

using testing::other_entries;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

struct Sample {
    std::string name;
    std::vector<int> values;
};

void to_json(Json& out, const Sample& sample) {
    out = Json::object();
    out["name"] = sample.name;
    out["values"] = sample.values;
}

struct Unserialisable {};

// Throws while the value is being converted, so the writer has to turn an exception into an error
// result.
void to_json(Json&, const Unserialisable&) {
    throw std::runtime_error("cannot serialise");
}

TEST(AtomicJsonWriter, CreatesTheFolderChainAndWritesThePrettyText) {
    TempFolder folder;
    const auto target = folder / "a/b/c/state.json";
    ASSERT_TRUE(write_json_atomic(target, Sample{"x", {}}));
    EXPECT_EQ(read_file(target), "{\n  \"name\": \"x\",\n  \"values\": []\n}");
    EXPECT_TRUE(other_entries(target.parent_path(), "state.json").empty());
}

TEST(AtomicJsonWriter, ReplacesAnExistingFileWhole) {
    TempFolder folder;
    const auto target = folder / "state.json";
    // Much longer than the new text, so writing over it in place without cutting it off would
    // leave a tail of "x" behind.
    write_file(target, std::string(4096, 'x'));
    ASSERT_TRUE(write_json_atomic(target, Sample{"y", {1, 2}}));
    EXPECT_EQ(read_file(target), "{\n  \"name\": \"y\",\n  \"values\": [\n    1,\n    2\n  ]\n}");
}

TEST(AtomicJsonWriter, FolderThatCannotBeCreatedIsAnIoError) {
    TempFolder folder;
    // A regular file stands where the path needs a folder, so "plain/sub" cannot be created.
    write_file(folder / "plain", "not a folder");
    auto written = write_json_atomic(folder / "plain/sub/state.json", Sample{});
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().is<StorageError::Io>());
    EXPECT_TRUE(written.error().display().starts_with("I/O error: ")) << written.error().display();
    EXPECT_EQ(read_file(folder / "plain"), "not a folder");
}

TEST(AtomicJsonWriter, FailedRenameRemovesTheTemporaryFileAndKeepsTheTarget) {
    TempFolder folder;
    // A non-empty folder in place of the target: the rename is refused after the data was written.
    const auto target = folder / "state.json";
    write_file(target / "inside", "old content");
    auto written = write_json_atomic(target, Sample{"new", {}});
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().is<StorageError::Io>());
    EXPECT_EQ(read_file(target / "inside"), "old content");
    EXPECT_TRUE(other_entries(folder.path(), "state.json").empty());
}

TEST(AtomicJsonWriter, SerialiserFailureIsAJsonErrorAndTouchesNothing) {
    TempFolder folder;
    const auto target = folder / "state.json";
    write_file(target, "old");

    auto thrown = write_json_atomic(target, Unserialisable{});
    ASSERT_FALSE(thrown);
    EXPECT_TRUE(thrown.error().is<StorageError::Json>());

    // This fails one step later than the case above: the value itself can be built, but 0xff never
    // occurs in valid UTF-8, so the error comes when the text is made.
    auto bad_text = write_json_atomic(target, Json::array({std::string("\xff")}));
    ASSERT_FALSE(bad_text);
    EXPECT_TRUE(bad_text.error().display().starts_with(
        "Configuration file corrupted or failed to parse: "));

    EXPECT_EQ(read_file(target), "old");
    EXPECT_TRUE(other_entries(folder.path(), "state.json").empty());
}

TEST(AtomicJsonWriter, BareFileNameGoesToTheCurrentFolder) {
    TempFolder folder;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    auto written = write_json_atomic("data.json", Json::array());
    // The current folder belongs to the whole process. It is put back before the assertions,
    // because a failing ASSERT leaves the function at once and later tests would run in the
    // scratch folder.
    std::filesystem::current_path(previous);
    ASSERT_TRUE(written);
    EXPECT_EQ(read_file(folder / "data.json"), "[]");
}

TEST(AtomicJsonWriter, ConcurrentSavesLeaveOneWholeFile) {
    TempFolder folder;
    const auto target = folder / "state.json";
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 12; ++i) {
                // Eight threads save 12 times each, 96 writes to one target. Each name is 1000
                // copies of the thread's letter, "a" to "h", so a text cut short would fail to
                // parse or give another length below.
                if (!write_json_atomic(
                        target, Sample{std::string(1000, static_cast<char>('a' + t)), {t, i}}))
                    ++failures;
            }
        });
    }
    // All writers must be done before the counter and the file are read.
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(failures, 0);
    auto document = parse_json(read_file(target));
    ASSERT_TRUE(document) << document.error();
    EXPECT_EQ((*document)["name"].get<std::string>().size(), 1000u);
    EXPECT_TRUE(other_entries(folder.path(), "state.json").empty());
}

TEST(AtomicJsonWriter, TemporaryNameSitsBesideTheTarget) {
    struct Case {
        std::filesystem::path target;
        std::filesystem::path expected;
    };
    // The name is the target's name, ".tmp.", then the two numbers passed in. A bare name gets
    // "./" in front. A name that is not valid UTF-8, or is empty as in "/data/", is replaced by
    // "data.json".
    const Case cases[] = {
        {"/data/Velmo/connections.json",
         "/data/Velmo/connections.json.tmp.4242.1765870000123456789"},
        {"data.json", "./data.json.tmp.4242.1765870000123456789"},
        {"/data/\xff\xfe.json", "/data/data.json.tmp.4242.1765870000123456789"},
        {"/data/", "/data/data.json.tmp.4242.1765870000123456789"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(temporary_path_for(c.target, 4242, 1765870000123456789ULL), c.expected)
            << c.target;
    }
}

}  // namespace
}  // namespace velmo::storage
