/*
 * Checks how favourites and history are read from and written to JSON files in a folder, working
 * on real files in a scratch directory. Tests write raw text, load it, and compare either the
 * parsed items or the exact bytes left on disk. Content that cannot be read is expected to give no
 * items and to be moved to a backup path, which the load result reports, so that a later save
 * cannot overwrite it.
 */
#include "library/library_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "storage/temp_folder.h"

namespace velmo::library {
namespace {

namespace fs = std::filesystem;

class LibraryFiles : public ::testing::Test {
  protected:
    // A test may take the rights away; the folder is removed after this.
    void TearDown() override {
        // The error_code overload does not throw when the favourites file is missing, as it is in
        // the history tests.
        std::error_code ignored;
        fs::permissions(dir_ / kFavoritesFile, fs::perms::owner_all, ignored);
    }
    void write(const char* name, std::string_view text) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // a loader opens the file. Binary mode keeps the bytes exactly as given.
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }
    // Must stay declared before dir_, which is bound to this object's path; members are
    // initialised in declaration order.
    storage::testing::TempFolder scratch_;
    const fs::path& dir_ = scratch_.path();
};

TEST_F(LibraryFiles, FavouriteWithoutOptionalKeysReadsAsGlobalAndIsWrittenWithNulls) {
    // The keys are out of the usual order, the three optional ones are absent and "extra" is
    // unknown; none of this may make the file unreadable.
    write(
        kFavoritesFile,
        R"([{"name":"N","id":"q1","sql":"SELECT 1","created_at":5,"updated_at":6,"extra":true}])");
    auto loaded = load_favorites(dir_);
    ASSERT_EQ(loaded.items.size(), 1u);
    EXPECT_FALSE(loaded.unreadable);
    const auto& f = loaded.items[0];
    EXPECT_EQ(f.id, "q1");
    EXPECT_FALSE(f.connection_id);
    EXPECT_FALSE(f.keyword);
    EXPECT_FALSE(f.folder);
    ASSERT_TRUE(save_favorites_file(dir_, loaded.items));
    // Compares every byte: fixed key order, two-space indent, explicit nulls and no final newline.
    // The unknown key is not carried over.
    EXPECT_EQ(read(dir_ / kFavoritesFile),
              "[\n  {\n    \"id\": \"q1\",\n    \"name\": \"N\",\n    \"sql\": \"SELECT 1\",\n"
              "    \"connection_id\": null,\n    \"created_at\": 5,\n    \"updated_at\": 6,\n"
              "    \"keyword\": null,\n    \"folder\": null\n  }\n]");
}

TEST_F(LibraryFiles, HistoryOriginsRoundTrip) {
    // The four records cover no origin, an origin without "change", one with a value and one with
    // an explicit null. The second also puts "kind" after "client" and the origin first, so key
    // order must not matter.
    write(kHistoryFile, R"([
      {"connection_id":"c","database":"d","sql":"a","executed_at":1,"elapsed_ms":2,"ok":true},
      {"origin":{"client":"X","kind":"ai"},"connection_id":"c","database":"","sql":"b","executed_at":1,"elapsed_ms":0,"ok":false},
      {"connection_id":"c","database":"","sql":"c","executed_at":1,"elapsed_ms":0,"ok":true,"origin":{"kind":"ai","client":"Y","change":"approved"}},
      {"connection_id":"c","database":"","sql":"d","executed_at":1,"elapsed_ms":0,"ok":true,"origin":{"kind":"ai","client":"Z","change":null}}
    ])");
    auto loaded = load_history(dir_);
    ASSERT_EQ(loaded.items.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<UserOrigin>(loaded.items[0].origin));
    EXPECT_EQ(std::get<AiOrigin>(loaded.items[1].origin), (AiOrigin{"X", std::nullopt}));
    EXPECT_EQ(std::get<AiOrigin>(loaded.items[2].origin),
              (AiOrigin{"Y", ChangeApproval::Approved}));
    EXPECT_EQ(std::get<AiOrigin>(loaded.items[3].origin), (AiOrigin{"Z", std::nullopt}));
    ASSERT_TRUE(save_history_file(dir_, loaded.items));
    const auto text = read(dir_ / kHistoryFile);
    EXPECT_NE(text.find("\"ok\": true\n  },"), std::string::npos) << "a user run has no origin";
    // The object closes right after the client: an absent approval is left out, not written as
    // null as the favourites' optional keys are.
    EXPECT_NE(text.find("\"origin\": {\n      \"kind\": \"ai\",\n      \"client\": \"X\"\n    }"),
              std::string::npos);
    EXPECT_NE(text.find("\"change\": \"approved\""), std::string::npos);
    // Reading back what was just written must give equal entries, so no origin form is lost on the
    // way.
    EXPECT_EQ(load_history(dir_).items, loaded.items);
}

// Older writers stored how a change ran as its number or as a map with the one key; any other
// value makes the file unreadable rather than an entry with a made-up origin.
TEST_F(LibraryFiles, HistoryReadsEveryFormOfTheChangeApproval) {
    // The value is spliced in as raw JSON, so string cases have to bring their own quotes.
    const auto file_with = [](const std::string& change) {
        return R"([{"connection_id":"c","database":"","sql":"x","executed_at":1,"elapsed_ms":0,)"
               R"("ok":true,"origin":{"kind":"ai","client":"Y","change":)" +
               change + "}}]";
    };
    const std::pair<const char*, ChangeApproval> readable[] = {
        {R"("approved")", ChangeApproval::Approved},
        {R"("auto")", ChangeApproval::Auto},
        {"0", ChangeApproval::Approved},
        {"1", ChangeApproval::Auto},
        {R"({"approved":null})", ChangeApproval::Approved},
        {R"({"auto":null})", ChangeApproval::Auto},
    };
    for (const auto& [change, approval] : readable) {
        SCOPED_TRACE(change);
        write(kHistoryFile, file_with(change));
        const auto loaded = load_history(dir_);
        EXPECT_FALSE(loaded.unreadable);
        ASSERT_EQ(loaded.items.size(), 1u);
        EXPECT_EQ(std::get<AiOrigin>(loaded.items[0].origin), (AiOrigin{"Y", approval}));
    }
    // Covers an unknown name, numbers outside 0 and 1, a fraction, a boolean, an unknown map key,
    // a map with two keys, a map whose value is not null, and an array.
    for (const char* change : {R"("maybe")", "2", "-1", "0.5", "true", R"({"maybe":null})",
                               R"({"approved":null,"auto":null})", R"({"auto":1})", "[0]"}) {
        SCOPED_TRACE(change);
        // The previous load moved the file away, so each round starts with a new one.
        write(kHistoryFile, file_with(change));
        const auto loaded = load_history(dir_);
        EXPECT_TRUE(loaded.unreadable);
        EXPECT_TRUE(loaded.items.empty());
    }
}

// Files that do not parse are moved aside whole, to ".json.bak" and then ".json.bak.N", never
// over an earlier copy; none of their records load, and the load says where the file went.
TEST_F(LibraryFiles, UnparseableFilesAreMovedAside) {
    const struct {
        const char* what;
        const char* text;
    } cases[] = {
        {"an object", R"({"a":1})"},
        {"null origin",
         R"([{"connection_id":"c","database":"","sql":"x","executed_at":1,"elapsed_ms":0,"ok":true,"origin":null}])"},
        {"unknown kind",
         R"([{"connection_id":"c","database":"","sql":"x","executed_at":1,"elapsed_ms":0,"ok":true,"origin":{"kind":"bot"}}])"},
        {"ai without client",
         R"([{"connection_id":"c","database":"","sql":"x","executed_at":1,"elapsed_ms":0,"ok":true,"origin":{"kind":"ai"}}])"},
        {"negative number",
         R"([{"connection_id":"c","database":"","sql":"x","executed_at":-1,"elapsed_ms":0,"ok":true}])"},
        {"fraction",
         R"([{"connection_id":"c","database":"","sql":"x","executed_at":1.5,"elapsed_ms":0,"ok":true}])"},
        {"missing key",
         R"([{"connection_id":"c","sql":"x","executed_at":1,"elapsed_ms":0,"ok":true}])"},
        {"key twice",
         R"([{"connection_id":"c","connection_id":"d","database":"","sql":"x","executed_at":1,"elapsed_ms":0,"ok":true}])"},
        {"one good one bad",
         R"([{"connection_id":"c","database":"","sql":"x","executed_at":1,"elapsed_ms":0,"ok":true},{"sql":1}])"},
        {"not json", "[{"},
    };
    // Counts the copies already made, which decides the suffix expected next.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write(kHistoryFile, c.text);
        auto loaded = load_history(dir_);
        EXPECT_TRUE(loaded.items.empty());
        ASSERT_TRUE(loaded.unreadable);
        EXPECT_FALSE(fs::exists(dir_ / kHistoryFile));
        auto copy = backup_path(dir_ / kHistoryFile);
        // The first case gets the plain backup name, the second adds ".1" and the tenth ".9".
        if (n > 0) copy += "." + std::to_string(n);
        ++n;
        EXPECT_EQ(loaded.unreadable->kept_as, copy);
        EXPECT_EQ(read(copy), c.text) << "every copy stays";
    }
    // Read again after all the moves, to show that the first copy was not replaced by a later one.
    EXPECT_EQ(read(backup_path(dir_ / kHistoryFile)), cases[0].text);
}

TEST_F(LibraryFiles, BlankFileStartsEmptyAndStays) {
    // White space alone is not valid JSON, yet it counts as an empty list and not as a damaged
    // file, so no backup is made.
    write(kFavoritesFile, " \n\t\n");
    EXPECT_TRUE(load_favorites(dir_).items.empty());
    EXPECT_TRUE(fs::exists(dir_ / kFavoritesFile));
    EXPECT_FALSE(fs::exists(backup_path(dir_ / kFavoritesFile)));
}

TEST_F(LibraryFiles, MissingFileAndNoFolderReadEmpty) {
    EXPECT_TRUE(load_favorites(dir_).items.empty());
    EXPECT_FALSE(load_favorites(dir_).unreadable);
    EXPECT_TRUE(load_history(std::nullopt).items.empty());
    // With no folder to write to, saving an entry still reports success.
    EXPECT_TRUE(save_history_file(std::nullopt, {HistoryEntry{}}));
}

TEST_F(LibraryFiles, InvalidUtf8IsKeptAsideBeforeAnySave) {
    // The byte 0xff cannot occur in UTF-8, while the JSON around it is well formed, so the
    // encoding alone makes this file unreadable.
    const std::string bad = "[{\"name\":\"\xff\"}]";
    write(kFavoritesFile, bad);
    auto loaded = load_favorites(dir_);
    EXPECT_TRUE(loaded.items.empty());
    ASSERT_TRUE(loaded.unreadable);
    ASSERT_TRUE(loaded.unreadable->kept_as);
    EXPECT_EQ(read(*loaded.unreadable->kept_as), bad);
    // The next save cannot destroy the user's list any more.
    ASSERT_TRUE(save_favorites_file(dir_, {}));
    EXPECT_EQ(read(dir_ / kFavoritesFile), "[]");
    EXPECT_EQ(read(backup_path(dir_ / kFavoritesFile)), bad);
}

TEST_F(LibraryFiles, UnreadableFileIsReportedAndKeptAside) {
    if (::geteuid() == 0) {
        // Root reads a file whatever its mode: a folder in the file's place cannot be read either.
        fs::create_directories(dir_ / kFavoritesFile);
    } else {
        write(kFavoritesFile, "[]");
        // Takes away reading but not moving: on POSIX a rename needs rights on the folder, not on
        // the file itself.
        fs::permissions(dir_ / kFavoritesFile, fs::perms::none);
    }
    auto loaded = load_favorites(dir_);
    ASSERT_TRUE(loaded.unreadable);
    EXPECT_TRUE(loaded.unreadable->kept_as);
    EXPECT_FALSE(loaded.unreadable->reason.empty());
    EXPECT_TRUE(fs::exists(backup_path(dir_ / kFavoritesFile)));
}

// The size limit is inclusive and applies per statement, while the number of entries is not cut on
// load.
TEST_F(LibraryFiles, HistoryDropsOverlongStatementsButNotTheCount) {
    const std::string entry_head =
        R"({"connection_id":"c","database":"","executed_at":1,"elapsed_ms":0,"ok":true,"sql":")";
    std::string text = "[";
    for (int i = 0; i < 2001; ++i) text += entry_head + "s" + std::to_string(i) + "\"},";
    text += entry_head + std::string(kMaxHistorySqlBytes, 'x') + "\"},";
    text += entry_head + std::string(kMaxHistorySqlBytes + 1, 'x') + "\"}]";
    write(kHistoryFile, text);
    // 2001 short statements plus the one of exactly kMaxHistorySqlBytes are kept; the one a single
    // byte longer is dropped.
    EXPECT_EQ(load_history(dir_).items.size(), 2002u);
}

TEST_F(LibraryFiles, EmptyListIsWrittenAsBrackets) {
    // Neither folder exists yet, so saving has to create the whole path first.
    ASSERT_TRUE(save_history_file(dir_ / "new" / "folder", {}));
    EXPECT_EQ(read(dir_ / "new" / "folder" / kHistoryFile), "[]");
}

}  // namespace
}  // namespace velmo::library
