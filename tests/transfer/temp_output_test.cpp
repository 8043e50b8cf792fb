// The export's output file: nothing reaches the target before commit, the temporary file is
// created exclusively (another writer's file or a planted link is never written through), the
// buffer keeps large and small writes in order, and a full disk leaves the target as it was.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "storage/temp_folder.h"
#include "support/file_size_limit.h"
#include "transfer/export_file.h"

namespace velmo::transfer {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class TempOutputFile : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = scratch_.path(); }
    std::size_t files() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
    }
    storage::testing::TempFolder scratch_;
    fs::path dir_;
};

// Hands out the given name parts in turn.
TempOutput::NameSource parts(std::vector<std::uint32_t> values) {
    return [values = std::move(values), next = std::size_t{0}]() mutable {
        return values[next++ % values.size()];
    };
}

TEST_F(TempOutputFile, OnlyCommitReplacesTheTargetAndADropLeavesNothing) {
    const auto target = dir_ / "orders.csv";
    std::ofstream(target) << "old";
    {
        auto output = TempOutput::create(target);
        ASSERT_TRUE(output) << output.error();
        EXPECT_EQ(output->temporary_path().parent_path(), dir_);
        EXPECT_TRUE(output->temporary_path().filename().string().starts_with(".orders.csv."));
        std::string text = "new";
        EXPECT_FALSE(output->write(text));
        EXPECT_TRUE(text.empty());
        EXPECT_EQ(read(target), "old");
    }
    EXPECT_EQ(read(target), "old");
    EXPECT_EQ(files(), 1u);

    // Nothing written: an empty target.
    auto empty = TempOutput::create(target);
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->commit());
    EXPECT_EQ(read(target), "");
    EXPECT_EQ(files(), 1u);
    EXPECT_EQ(empty->commit(), "writer taken only here");
}

TEST_F(TempOutputFile, AWriteLargerThanTheBufferFollowsTheBufferedBytes) {
    const auto target = dir_ / "big.bin";
    auto output = TempOutput::create(target);
    ASSERT_TRUE(output);
    const std::string head = "head,";
    const std::string large(300000, 'x');
    const std::string middle(200000, 'm');  // fits no more beside the first: written out first
    const std::string tail = "tail";
    ASSERT_FALSE(output->write(std::string_view(head)));
    ASSERT_FALSE(output->write(std::string_view(large)));
    ASSERT_FALSE(output->write(std::string_view(middle)));
    ASSERT_FALSE(output->write(std::string_view(middle)));
    ASSERT_FALSE(output->write(std::string_view(tail)));
    ASSERT_FALSE(output->commit());
    EXPECT_EQ(read(target), head + large + middle + middle + tail);
}

// Past kSyncBytes the file is forced to disk while it is written: the bytes stay in order, and a
// file dropped while that runs still leaves nothing behind.
TEST_F(TempOutputFile, AFileForcedToDiskWhileWrittenKeepsItsBytes) {
    std::string expected;
    for (std::size_t i = 0; expected.size() < 3 * TempOutput::kSyncBytes; ++i)
        expected += std::string(1 + i * 7919 % 400000, static_cast<char>('a' + i % 26));
    for (const bool committed : {true, false}) {
        SCOPED_TRACE(committed);
        const auto target = dir_ / "large.csv";
        {
            auto output = TempOutput::create(target);
            ASSERT_TRUE(output);
            for (std::size_t at = 0, i = 0; at < expected.size(); ++i) {
                const std::size_t size = std::min(expected.size() - at, 1 + i * 104729 % 600000);
                ASSERT_FALSE(output->write(std::string_view(expected).substr(at, size)));
                at += size;
            }
            if (committed) {
                ASSERT_FALSE(output->commit());
            }
        }
        EXPECT_EQ(files(), committed ? 1u : 0u);
        if (committed) {
            EXPECT_TRUE(read(target) == expected);
            fs::remove(target);
        }
    }
}

TEST_F(TempOutputFile, AClashTakesAnotherNameAndNeverWritesIntoTheOthersFile) {
    const auto target = dir_ / "t.sql";
    auto first = TempOutput::create(target, parts({7}));
    ASSERT_TRUE(first);
    ASSERT_FALSE(first->write(std::string_view("first export")));
    // Same name part first: the second writer must step past the first's file.
    auto second = TempOutput::create(target, parts({7, 8}));
    ASSERT_TRUE(second) << second.error();
    EXPECT_NE(second->temporary_path(), first->temporary_path());
    ASSERT_FALSE(second->write(std::string_view("second")));
    ASSERT_FALSE(first->commit());
    EXPECT_EQ(read(target), "first export");
    ASSERT_FALSE(second->commit());
    EXPECT_EQ(read(target), "second");
    EXPECT_EQ(files(), 1u);

    // A link planted at the name is not followed: its file keeps its contents.
    const auto victim = dir_ / "victim";
    std::ofstream(victim) << "precious";
    fs::create_symlink(victim, dir_ / ".t.sql.0000000a.part");
    auto third = TempOutput::create(target, parts({10, 11}));
    ASSERT_TRUE(third);
    EXPECT_EQ(third->temporary_path().filename(), ".t.sql.0000000b.part");
    ASSERT_FALSE(third->write(std::string_view("third")));
    ASSERT_FALSE(third->commit());
    EXPECT_EQ(read(victim), "precious");
    EXPECT_EQ(read(target), "third");
}

TEST_F(TempOutputFile, BadFoldersAndAFullDiskLeaveTheTargetAsItWas) {
    auto missing = TempOutput::create(dir_ / "missing" / "x.csv");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
    fs::create_directories(dir_ / "folder.csv");
    // The target is a folder: the rename fails, the temporary file goes.
    auto onto_folder = TempOutput::create(dir_ / "folder.csv");
    ASSERT_TRUE(onto_folder);
    ASSERT_FALSE(onto_folder->write(std::string_view("x")));
    EXPECT_TRUE(onto_folder->commit().has_value());
    EXPECT_EQ(files(), 1u);

    const auto target = dir_ / "full.csv";
    std::ofstream(target) << "old";
    {
        test::FileSizeLimit limit(100000);
        auto output = TempOutput::create(target);
        ASSERT_TRUE(output);
        // Fits the buffer: the failure comes when commit writes the buffer out.
        ASSERT_FALSE(output->write(std::string_view(std::string(200000, 'y'))));
        const auto failed = output->commit();
        ASSERT_TRUE(failed);
        EXPECT_EQ(*failed, "File too large");
    }
    EXPECT_EQ(read(target), "old");
    EXPECT_EQ(files(), 2u);
}

}  // namespace
}  // namespace velmo::transfer
