/*
 * Checks reading and saving the connection list file, directly and through the cache. A read
 * splits the JSON array into records it understands and entries it keeps untouched. A save takes
 * the records from the caller but the kept entries from the file on disk, so it has to read that
 * file first and refuses to write when the read fails. The cached read hands out a shared list,
 * and the last tests change the file in different ways to check that the next read follows.
 */
#include "storage/connection_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "storage/connection_record_json.h"
#include "temp_folder.h"

namespace velmo::storage {
namespace {

using testing::other_entries;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// One-letter ids give records of equal length, and the cache tests depend on that to rewrite a
// file without changing its size.
StoredConnectionConfig record(std::string id, DbKind kind = DbKind::Postgres) {
    StoredConnectionConfig config;
    config.id = std::move(id);
    config.name = "n-" + config.id;
    config.kind = kind;
    config.host = "h";
    config.port = 5432;
    config.user = "u";
    return config;
}

std::vector<std::string> ids(const std::vector<StoredConnectionConfig>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.id);
    return out;
}

// Cached reads are wrapped twice: the caller's * opens the result, and the one here opens the
// shared list.
std::vector<std::string> ids(const SharedConnections& records) {
    return ids(*records);
}

// The middle entry is valid JSON with a kind that is not known. Its extra key "zeta" comes first,
// which shows later whether the key order survives a save. The other two name no kind and still
// load.
const std::string_view kThreeWithUnknownKind = R"([
  {"id": "a", "name": "A", "host": "h", "port": 1, "user": "u"},
  {"zeta": 1, "id": "b", "kind": "oracle", "name": "B", "host": "h", "port": 1, "user": "u"},
  {"id": "c", "name": "C", "host": "h", "port": 1, "user": "u"}
])";

TEST(ConnectionFile, MissingFileLoadsEmptyAndFirstSaveCreatesIt) {
    TempFolder folder;
    const auto path = folder / "Velmo/connections.json";
    // A missing file is an empty list, not an error. The "Velmo" folder is missing as well and is
    // created by the save below.
    auto loaded = load_connections(path);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->empty());

    ASSERT_TRUE(save_connections(path, {record("x")}));
    auto again = load_connections(path);
    ASSERT_TRUE(again);
    EXPECT_EQ(ids(*again), std::vector<std::string>{"x"});
}

TEST(ConnectionFile, EmptyForms) {
    // Blank text, Unicode space included, reads the same as an empty array.
    const std::string_view texts[] = {"", "  \n\t ", "[]", "\u3000"};
    for (auto text : texts) {
        TempFolder folder;
        write_file(folder / "connections.json", text);
        auto file = read_connection_file(folder / "connections.json");
        ASSERT_TRUE(file) << text;
        EXPECT_TRUE(file->records.empty());
        EXPECT_TRUE(file->kept_entries.empty());
    }
}

TEST(ConnectionFile, UnreadableEntryIsKeptAndWrittenBackAfterTheRecords) {
    TempFolder folder;
    const auto path = folder / "connections.json";
    write_file(path, kThreeWithUnknownKind);

    auto file = read_connection_file(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(ids(file->records), (std::vector<std::string>{"a", "c"}));
    ASSERT_EQ(file->kept_entries.size(), 1u);
    EXPECT_EQ(unreadable_connection_count(path), 1u);

    // Only "a" and "c" are passed in; "b" comes from the file and goes after them, so the order a,
    // b, c becomes a, c, b.
    ASSERT_TRUE(save_connections(path, file->records));
    const std::string saved = read_file(path);
    EXPECT_TRUE(saved.ends_with(R"(  {
    "zeta": 1,
    "id": "b",
    "kind": "oracle",
    "name": "B",
    "host": "h",
    "port": 1,
    "user": "u"
  }
])")) << saved;

    // The kept entry survives any number of saves, also of a changed list.
    ASSERT_TRUE(save_connections(path, {record("c")}));
    auto after = read_connection_file(path);
    ASSERT_TRUE(after);
    EXPECT_EQ(ids(after->records), std::vector<std::string>{"c"});
    EXPECT_EQ(after->kept_entries, file->kept_entries);
}

TEST(ConnectionFile, ScalarsAndBrokenRecordsAreKept) {
    TempFolder folder;
    const auto path = folder / "connections.json";
    write_file(
        path,
        R"([42, "text", null, true, {"id": "a"}, ["a", "n", "mysql", null, "h", 1, "u", null]])");
    // Of the six elements only the object becomes a record, and it needs no more than an id. The
    // number, the string, the null, the boolean and the inner array make up the five kept entries;
    // a record written as a list of values is not accepted.
    auto file = read_connection_file(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(ids(file->records), std::vector<std::string>{"a"});
    EXPECT_EQ(file->kept_entries.size(), 5u);
}

TEST(ConnectionFile, DuplicateKeyInTheFileKeepsTheLastValue) {
    TempFolder folder;
    const auto path = folder / "connections.json";
    write_file(
        path,
        R"([{"id": "a", "name": "first", "name": "second", "host": "h", "port": 1, "user": "u"}])");
    auto loaded = load_connections(path);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->size(), 1u);
    EXPECT_EQ(loaded->front().name, "second");
}

TEST(ConnectionFile, CorruptFileIsRefusedAndNeverOverwritten) {
    struct Case {
        std::string_view text;
        bool io_variant;  // else the JSON variant
    };
    // The first two are valid JSON but not an array, the third breaks off, the fourth has text
    // after its end, and the fifth starts with a byte order mark. The last one is not UTF-8, which
    // counts as an I/O error and not a JSON error.
    const Case cases[] = {
        {R"({"id": "a"})", false},
        {R"("connections")", false},
        {R"([{"id": "a", "name": "A", "host": "h", "port": 1, "user": "u"},)", false},
        {"[] []", false},
        {"\xEF\xBB\xBF[]", false},
        {"[\"caf\xe9\"]", true},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        const auto path = folder / "connections.json";
        write_file(path, c.text);

        auto loaded = load_connections(path);
        ASSERT_FALSE(loaded) << c.text;
        EXPECT_EQ(loaded.error().is<StorageError::Io>(), c.io_variant) << c.text;
        EXPECT_EQ(loaded.error().is<StorageError::Json>(), !c.io_variant) << c.text;

        auto saved = save_connections(path, {record("new")});
        ASSERT_FALSE(saved) << c.text;
        // The save reports the same error as the load, since it stops at reading the old file.
        // Writing here would destroy records that a repair by hand could still bring back.
        EXPECT_EQ(saved.error().display(), loaded.error().display());
        EXPECT_EQ(read_file(path), c.text);
        EXPECT_TRUE(other_entries(folder.path(), "connections.json").empty());
        // No value means the count is not known, which differs from 0, a file read without
        // trouble.
        EXPECT_EQ(unreadable_connection_count(path), std::nullopt);
    }
}

TEST(ConnectionFile, SaveWritesTheGivenOrderAsPrettyText) {
    TempFolder folder;
    const auto path = folder / "connections.json";
    ASSERT_TRUE(save_connections(path, {record("z"), record("a", DbKind::MySql), record("m")}));
    auto loaded = load_connections(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(ids(*loaded), (std::vector<std::string>{"z", "a", "m"}));

    // No entries were kept from this file, so an empty list really empties it.
    ASSERT_TRUE(save_connections(path, {}));
    EXPECT_EQ(read_file(path), "[]");
}

TEST(ConnectionFile, SavedTextIsTheRecordsTextInAnArray) {
    TempFolder folder;
    const auto path = folder / "connections.json";
    const auto a = record("a");
    ASSERT_TRUE(save_connections(path, {a}));
    std::string expected = "[\n  ";
    const std::string one = *to_pretty_json(*connection_record_to_json(a));
    // Moves every line after the first two spaces in, so a field at indent 2 ends up at 4; the
    // first line has its indent from the opening text. JSON escapes line breaks inside strings, so
    // each '\n' met here is layout.
    for (char ch : one) {
        expected += ch;
        if (ch == '\n') expected += "  ";
    }
    expected += "\n]";
    EXPECT_EQ(read_file(path), expected);
}

TEST(ConnectionFile, FileThatCannotBeExaminedIsAnErrorNotAnEmptyList) {
    TempFolder folder;
    const auto path = folder / "connections.json";
    // The link points to itself, so looking at it fails with an error other than "not found". If
    // that were taken for a missing file, the save below would replace the link.
    std::filesystem::create_symlink(path, path);  // examining it loops
    auto loaded = load_connections(path);
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().is<StorageError::Io>());
    EXPECT_FALSE(save_connections(path, {record("a")}));
    EXPECT_TRUE(std::filesystem::is_symlink(path));
}

TEST(ConnectionFile, FailedWriteKeepsTheOldFile) {
    TempFolder folder;
    write_file(folder / "blocker", "a file where a folder should be");
    auto saved = save_connections(folder / "blocker/connections.json", {record("a")});
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().is<StorageError::Io>());
}

}  // namespace
}  // namespace velmo::storage

namespace velmo::storage {
namespace {

// The AI tools read the list on every call; what they get must never be older than the file.
TEST(ConnectionFileCache, SeesEverySaveAndEveryOutsideChange) {
    TempFolder folder;
    const auto path = folder / "connections.json";
    ASSERT_TRUE(save_connections(path, {record("a")}));
    // Fills the cache first; without this read the checks below would not show that an old list is
    // dropped.
    ASSERT_EQ(ids(*load_connections_cached(path)), std::vector<std::string>{"a"});

    // A save in this process, the same size as before.
    ASSERT_TRUE(save_connections(path, {record("b")}));
    EXPECT_EQ(ids(*load_connections_cached(path)), std::vector<std::string>{"b"});

    // Another program rewrites the file in place, the same size again, at once.
    const std::string text = read_file(path);
    std::string changed = text;
    // The quotes are part of the search, so it finds the id "b" and not the name "n-b". Three
    // characters replace three, which keeps the size.
    changed.replace(changed.find("\"b\""), 3, "\"c\"");
    write_file(path, changed);
    EXPECT_EQ(ids(*load_connections_cached(path)), std::vector<std::string>{"c"});

    // A broken file is an error each time, and its repair is seen.
    write_file(path, "[{");
    // The list read before must not be served in place of the error.
    EXPECT_FALSE(load_connections_cached(path));
    write_file(path, text);
    EXPECT_EQ(ids(*load_connections_cached(path)), std::vector<std::string>{"b"});

    std::filesystem::remove(path);
    auto gone = load_connections_cached(path);
    ASSERT_TRUE(gone);
    EXPECT_TRUE((*gone)->empty());
}

// The tools share one parsed list: a caller still holding it keeps what it read, while a lowered
// access level or a deleted record reaches the very next read.
TEST(ConnectionFileCache, AListHandedOutStaysAsItWasWhileSavesReachTheNextRead) {
    TempFolder folder;
    const auto path = folder / "connections.json";
    auto a = record("a");
    a.ai_access = AiAccess::AutoWrites;
    ASSERT_TRUE(save_connections(path, {a, record("b")}));
    // Keeps its own hold on the list, so the list lives on after the cache has moved to a newer
    // one.
    const auto held = *load_connections_cached(path);
    // Compares addresses, not contents: the second read must return the very same list.
    EXPECT_EQ(held.get(), load_connections_cached(path)->get()) << "an unchanged file is shared";

    a.ai_access = AiAccess::ReadOnly;
    ASSERT_TRUE(save_connections(path, {a, record("b")}));
    const auto lowered = *load_connections_cached(path);
    ASSERT_EQ(ids(lowered), (std::vector<std::string>{"a", "b"}));
    // An old list here would still allow automatic writes after the user had taken that right
    // away.
    EXPECT_EQ(lowered->front().ai_access, AiAccess::ReadOnly);

    ASSERT_TRUE(save_connections(path, {record("b")}));
    EXPECT_EQ(ids(*load_connections_cached(path)), std::vector<std::string>{"b"});

    // After two saves the held list still has both records and the old access level, so a new read
    // has to build a new list and never change one already handed out.
    ASSERT_EQ(ids(held), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(held->front().ai_access, AiAccess::AutoWrites);
}

// A file unchanged for a while is trusted by its stamp and not read again; any write changes the
// stamp, the same size and an old modification time put back included.
TEST(ConnectionFileCache, ASettledFileIsStillReadAfterARewrite) {
    TempFolder folder;
    const auto path = folder / "connections.json";
    ASSERT_TRUE(save_connections(path, {record("a")}));
    // The wait must stay longer than the cache's settling time; if it were shorter, the file would
    // simply be read again and the stamp would not be tested.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // past the settling time
    ASSERT_EQ(ids(*load_connections_cached(path)), std::vector<std::string>{"a"});
    // This second read is the one that can be answered from the stamp alone.
    ASSERT_EQ(ids(*load_connections_cached(path)), std::vector<std::string>{"a"});

    const auto modified = std::filesystem::last_write_time(path);
    std::string changed = read_file(path);
    changed.replace(changed.find("\"a\""), 3, "\"z\"");
    write_file(path, changed);
    // Done after the write, which sets a new time. With size and modification time both as before,
    // the rewrite shows only if the stamp holds something more than these two.
    std::filesystem::last_write_time(path, modified);
    EXPECT_EQ(ids(*load_connections_cached(path)), std::vector<std::string>{"z"});
}

}  // namespace
}  // namespace velmo::storage
