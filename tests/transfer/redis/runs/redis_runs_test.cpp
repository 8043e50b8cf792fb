/*
 * These tests run backup, restore, export and import against real Redis and Valkey servers and
 * compare what the servers hold before and after. A typical test fills a source database, writes a
 * file through a TempOutput, commits it, feeds it to a target and compares two snapshots of the
 * keys. The single-server fixture takes a lock and then flushes its three databases, so those
 * tests start empty. The cluster fixture shares its server with other tests and keeps to keys
 * under its own prefix. Progress is read from atomic counters that have to outlive each run.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <vector>

#include "db/redis/driver/redis_driver.h"
#include "servers/test_servers.h"
#include "storage/temp_folder.h"
#include "support/end_marks.h"
#include "support/redis_databases.h"
#include "support/server_lock.h"
#include "transfer/redis/backup_file.h"
#include "transfer/redis/command_import.h"
#include "transfer/redis/export_keys.h"

namespace velmo::transfer::redis {
namespace {

using db::redis::CommandWords;
using db::redis::KvDriver;
using db::redis::RedisReply;
using db::redis::driver::EndpointConfig;
using db::redis::driver::RedisDriver;

// Source and target databases of these tests; no other test uses them.
constexpr std::uint32_t kSource = velmo::test::redis_db::kRunsSource;
// Restores and imports write here. Some tests flush it again between two runs, because a key left
// over would make a restore without overwrite fail.
constexpr std::uint32_t kTarget = velmo::test::redis_db::kRunsTarget;
// A third database: one test restores a second file into it, and another checks that an import
// leaves it empty.
constexpr std::uint32_t kOther = velmo::test::redis_db::kRunsOther;

// The test parameter, which chooses the server a fixture connects to.
enum class Product : std::uint8_t { Redis, Valkey };

// Owns the counters a run reports through. refs() hands out references to these members, so the
// object must stay alive until the run returns. Tests read the values afterwards.
struct Counters {
    std::atomic<std::uint64_t> done{0}, total{0}, found{0};
    RunCounters refs() { return {done, total, found}; }
};

// Sends the commands as one pipeline and fails the test on a transport error or on an error reply
// to any command. The assertions return from this helper alone, so after a failure the calling
// test goes on with its next line.
void run(KvDriver& driver, std::uint32_t db, const std::vector<CommandWords>& commands) {
    auto replies = driver.run_pipeline(db, commands);
    ASSERT_TRUE(replies) << replies.error().display();
    for (const auto& reply : *replies)
        ASSERT_FALSE(std::holds_alternative<RedisReply::Error>(reply.value))
            << std::get<RedisReply::Error>(reply.value).text;
}

// Binary mode keeps "\r\n" and zero bytes as they are on disk. A file that cannot be opened reads
// as an empty string.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every key's type, whole value byte for byte (sets and hashes sorted) and whether it has an
// expiry.
std::map<std::string, std::string> snapshot(
    KvDriver& driver, std::uint32_t db, const std::optional<std::string>& pattern = std::nullopt) {
    std::atomic<bool> cancel{false};
    Counters counters;
    // Without a pattern this collects the whole database. The cluster tests pass their prefix to
    // leave the keys of others out.
    auto keys = collect_keys(driver, db, pattern, counters.refs(), cancel);
    EXPECT_TRUE(keys);
    std::map<std::string, std::string> out;
    for (const auto& key : keys.value_or(std::vector<std::string>{})) {
        auto read = read_key(driver, db, key);
        EXPECT_TRUE(read && *read) << key;
        // The expectation above records a failure but does not stop, so this guard keeps the code
        // below from dereferencing an empty result.
        if (!read || !*read) continue;
        auto value = (*read)->value;
        // The server may return set members and hash fields in a different order after a restore,
        // so they are sorted. Lists, sorted sets and streams keep their order, which is part of
        // their value.
        if (auto* set = std::get_if<value::Set>(&value))
            std::sort(set->members.begin(), set->members.end());
        if (auto* hash = std::get_if<value::Hash>(&value))
            std::sort(hash->fields.begin(), hash->fields.end());
        std::string text;
        // key_commands gives nothing for such a type, so its name is recorded. Otherwise the entry
        // would be blank.
        if (const auto* other = std::get_if<value::Other>(&value)) text = other->type_name;
        for (const auto& command : key_commands(key, std::nullopt, value))
            text += command_text(command) + "\n";
        // Just the presence of an expiry is noted. The remaining time falls between two snapshots,
        // so tests that care about it ask PTTL themselves.
        out[key] = text + ((*read)->details.expiry ? " expires" : "");
    }
    return out;
}

// Keys of every type, names and values that are not text, a big hash, list and stream.
void fill(KvDriver& driver, std::uint32_t db, const std::string& p = "") {
    // Together with the hash, list and stream below this makes ten keys, a count that many tests
    // rely on. The prefix p goes in front of each name, which lets the cluster tests find their
    // own keys again.
    std::vector<CommandWords> c{
        {"SET", p + "plain", "value"},
        {"SET", p + "bin:\xff\xfe", std::string("\x00\xff\r\n", 4)},
        {"SET", p + "empty", ""},
        {"SET", p + "a key \"quoted\"", "it's \\ here"},
        {"SET", p + "ttl", "soon", "PX", "600000"},
        {"SADD", p + "set", "a", "b", "\xc3\xa9", "\x80"},
        {"ZADD", p + "zset", "+inf", "top", "0.1", "tenth", "-2.5", "neg", "1e21", "huge"},
        {"PEXPIRE", p + "zset", "900000"},
    };
    // 250 fields need three HSET commands in an export, so the chunking is exercised too.
    CommandWords hash{"HSET", p + "hash"};
    for (int i = 0; i < 250; ++i) {
        hash.push_back("field " + std::to_string(i));
        hash.push_back(std::to_string(i * 7));
    }
    c.push_back(hash);
    // 1000 elements with repeats: a replay that added to an old list would double it.
    CommandWords list{"RPUSH", p + "list"};
    // The elements run 0 to 9 a hundred times over, so both the length and the order of repeats
    // have to survive.
    for (int i = 0; i < 1000; ++i) list.push_back(std::to_string(i % 10));
    c.push_back(list);
    // The IDs are given explicitly, 1-0 to 2500-0, so two fills yield equal streams. IDs chosen by
    // the server would follow its clock.
    for (int i = 1; i <= 2500; ++i)
        c.push_back({"XADD", p + "stream", std::to_string(i) + "-0", "n", std::to_string(i)});
    run(driver, db, c);
}

// Connection settings for a single test server. The database is just the one to connect with; the
// helpers name theirs on each call.
EndpointConfig endpoint(const test_servers::RedisServer& s, std::uint32_t db = 0) {
    EndpointConfig c;
    c.host = s.host;
    c.port = static_cast<std::uint16_t>(s.port);
    c.password = s.password;
    c.connect_timeout = std::chrono::seconds(5);
    c.database = db;
    return c;
}

// Fixture for the single-server tests, run once for each product. It holds the server lock for the
// whole test and offers helpers that wrap one backup, restore, export or key listing with its own
// cancel flag.
class RedisRuns : public ::testing::TestWithParam<Product> {
  protected:
    void SetUp() override {
        VELMO_REQUIRE_SERVER(
            server, GetParam() == Product::Valkey ? test_servers::valkey() : test_servers::redis());
        server_ = server;
        // The lock name holds the port, and the test across products takes the same names, so two
        // runs against one server wait for each other. It has to be held before the flush below,
        // which would otherwise wipe the data of a test still running.
        lock_.emplace("redis-transfer-" + std::to_string(server.port));
        auto opened = RedisDriver::connect(endpoint(server));
        ASSERT_TRUE(opened) << opened.error().display();
        driver_ = *opened;
        // Clears whatever an earlier test left. An aborted run therefore cannot disturb the next
        // one.
        for (auto db : {kSource, kTarget, kOther}) run(*driver_, db, {{"FLUSHDB"}});
    }

    // Backs up one database and returns the file's path. The name is fixed and one test opens
    // "db.redisdump" directly, so the two must agree. When lines is given it receives the number
    // of keys written, or 0 on failure.
    std::filesystem::path backup_of(std::uint32_t db, std::uint64_t* lines = nullptr) {
        const auto path = folder_ / "db.redisdump";
        auto output = TempOutput::create(path);
        EXPECT_TRUE(output);
        Counters counters;
        std::atomic<bool> cancel{false};
        // The version is a fixed text and not the server's own, so the expected header is the same
        // for both products.
        auto written = backup(*driver_, db, "7.0.15", *output, counters.refs(), cancel);
        EXPECT_TRUE(written) << written.error().text;
        // commit() yields something that tests true on an error, hence EXPECT_FALSE. The finished
        // file is read by its path afterwards, so the commit has to come first.
        EXPECT_FALSE(output->commit());
        if (lines) *lines = written.value_or(0);
        return path;
    }

    // With the file's last bytes, as the dialog's job hands them over, or without them.
    RunResult<std::uint64_t> restore_file(const std::filesystem::path& path, std::uint32_t db,
                                          bool overwrite, Counters& counters,
                                          bool cancelled = false, bool with_end = true) {
        std::ifstream in(path, std::ios::binary);
        // The flag is set before the run starts when a test asks for it, which makes the cancelled
        // case repeatable without timing.
        std::atomic<bool> cancel{cancelled};
        // With the file's bytes at hand the restore can check the end before it sends anything.
        // Given nullopt it learns of a cut only on reaching the end of the stream.
        return restore(*driver_, db, in, overwrite, counters.refs(), cancel,
                       with_end ? std::optional(read_file(path)) : std::nullopt);
    }

    // Exports the given keys as JSON or as commands and returns the path. There is one fixed name
    // for each form, so a later export of the same form goes to the same file. With ttl false the
    // expiries are left out.
    std::filesystem::path export_of(std::uint32_t db, bool json,
                                    const std::vector<std::string>& keys,
                                    ExportSummary* summary = nullptr, bool ttl = true) {
        const auto path = folder_ / (json ? "keys.json" : "keys.redis");
        auto output = TempOutput::create(path);
        EXPECT_TRUE(output);
        Counters counters;
        std::atomic<bool> cancel{false};
        auto written = export_keys(*driver_, db, keys, json, ttl, *output, counters.refs(), cancel);
        EXPECT_TRUE(written) << written.error().text;
        // Keys that no longer exist count as done as well: with "s", "gone" and "l" the counter
        // ends at 3 although two are exported.
        EXPECT_EQ(counters.done.load(), keys.size());
        EXPECT_EQ(counters.total.load(), keys.size());
        EXPECT_FALSE(output->commit());
        if (summary && written) *summary = *written;
        return path;
    }

    // Lists a database's keys and checks that the found counter agrees with the list. One test
    // compares the result with {"a", "b", "c"} directly, so it relies on ascending order.
    std::vector<std::string> all_keys(std::uint32_t db) {
        Counters counters;
        std::atomic<bool> cancel{false};
        auto keys = collect_keys(*driver_, db, std::nullopt, counters.refs(), cancel);
        EXPECT_TRUE(keys);
        EXPECT_EQ(counters.found.load(), keys ? keys->size() : 0);
        return keys.value_or(std::vector<std::string>{});
    }

    test_servers::RedisServer server_;
    // Declared before driver_, so it is destroyed after it: the connection member is let go while
    // the lock is still held.
    std::optional<test::ServerLock> lock_;
    std::shared_ptr<RedisDriver> driver_;
    storage::testing::TempFolder temp_;
    // Initialised from temp_, so it must stay declared below it. Members are built in the order of
    // declaration.
    std::filesystem::path folder_ = temp_.path();
};

TEST_P(RedisRuns, BackupThenRestoreGivesBackEveryKeyWithItsExpiry) {
    fill(*driver_, kSource);
    std::uint64_t lines = 0;
    const auto path = backup_of(kSource, &lines);
    // One line for each of the ten keys that fill writes. The header is not counted.
    EXPECT_EQ(lines, 10u);
    // The end marks are removed first, so the header can be compared with a literal.
    const std::string text = test::without_end_marks(read_file(path));
    EXPECT_TRUE(text.starts_with(
        R"({"format":"velmo-redis-dump","version":1,"redis_version":"7.0.15","db":11})"
        "\n"));
    // The header and ten key lines, each ended by a newline. Newlines inside values cannot add to
    // the count because payloads are base64.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11);
    EXPECT_EQ(text.find('\r'), std::string::npos);

    Counters counters;
    auto restored = restore_file(path, kTarget, false, counters);
    ASSERT_TRUE(restored) << restored.error().text;
    EXPECT_EQ(*restored, 10u);
    EXPECT_EQ(counters.done.load(), 10u);
    EXPECT_EQ(snapshot(*driver_, kTarget), snapshot(*driver_, kSource));
    // The snapshots compare just whether a key expires, so the time itself is checked here. The
    // key was set with 600000 ms, and more than 500000 left allows the test a hundred seconds.
    auto ttl = driver_->run_pipeline(kTarget, {{"PTTL", "ttl"}});
    ASSERT_TRUE(ttl);
    EXPECT_GT(std::get<RedisReply::Integer>((*ttl)[0].value).value, 500000);
}

// Several batches, read ahead of the writing: every key once, its line in the ascending byte
// order of the names (bytes past 0x7f after every letter), and every batch counted.
TEST_P(RedisRuns, ABackupOfManyBatchesHoldsEachKeyOnceInByteOrder) {
    std::vector<CommandWords> c;
    std::vector<std::string> names;
    // 7919 shares no factor with 1300, so i * 7919 % 1300 gives each number once and all names
    // differ. For i = 1 the name is "Z119".
    for (int i = 0; i < 1300; ++i) {
        const std::string prefix = i % 3 == 0 ? "\xc3\xa9" : i % 3 == 1 ? "Z" : "a";
        names.push_back(prefix + std::to_string(i * 7919 % 1300));
        c.push_back({"SET", names.back(), std::to_string(i), "PX", "600000"});
    }
    run(*driver_, kSource, c);
    // The expected order compares unsigned bytes: "Z" (0x5a), then "a" (0x61), then the names
    // starting with 0xc3. With a signed char the last group would come first.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
            });
    });

    const auto path = folder_ / "batches.redisdump";
    // The backup is called directly and not through backup_of, because that helper keeps its
    // counters to itself.
    auto output = TempOutput::create(path);
    ASSERT_TRUE(output);
    Counters counters;
    std::atomic<bool> cancel{false};
    auto written = backup(*driver_, kSource, "7.0.15", *output, counters.refs(), cancel);
    ASSERT_TRUE(written) << written.error().text;
    EXPECT_FALSE(output->commit());
    EXPECT_EQ(*written, 1300u);
    EXPECT_EQ(counters.done.load(), 1300u);
    EXPECT_EQ(counters.total.load(), 1300u);
    EXPECT_EQ(counters.found.load(), 1300u);

    std::istringstream lines(read_file(path));
    std::string line;
    // Skips the header, which holds no key.
    std::getline(lines, line);
    std::vector<std::string> backed_up;
    while (std::getline(lines, line)) {
        const auto json = nlohmann::json::parse(line);
        backed_up.push_back(decode_base64(json["key"].get<std::string>()).value_or(""));
        EXPECT_GT(json["ttl_ms"].get<std::int64_t>(), 500000) << backed_up.back();
    }
    // Comparing the whole lists checks the order, that no name is missing and that none is written
    // twice.
    EXPECT_EQ(backed_up, names);
}

// The lines as written and the same keys spelt otherwise (members reordered, white space,
// escapes in the base64) restore the same keys: every type, a big value, expiries.
TEST_P(RedisRuns, ABackupSpeltOtherwiseRestoresTheSameKeys) {
    fill(*driver_, kSource);
    // Adds an eleventh key of 6 MiB plus two bytes that are not text, so one line of the file is
    // very long.
    run(*driver_, kSource,
        {{"SET", "big", std::string(6 << 20, 'v') + std::string("\x00\xff", 2)},
         {"PEXPIRE", "big", "700000"}});
    const std::string written = read_file(backup_of(kSource));
    std::istringstream lines(written);
    std::string line;
    std::getline(lines, line);
    // The header stays as it was written. The respelling is about the key lines.
    std::string respelt = line + "\n";
    const auto escaped = [](const std::string& text) {
        std::string out;
        for (const char c : text)
            out += c == '/' ? "\\/" : c == 'A' ? "\\u0041" : std::string(1, c);
        return out;
    };
    while (std::getline(lines, line)) {
        const auto json = nlohmann::json::parse(line);
        // The end mark the last line carries goes first, where the restore reads it as JSON.
        const std::string end =
            json.contains("end") ? "\"end\" : " + json["end"].dump() + ", " : "";
        // Doubled braces are literal braces to fmt. The members come in the reverse order with
        // spaces around them, and each line ends in "\r\n". ttl_ms is dumped as JSON so that null
        // stays null.
        respelt += fmt::format(R"( {{ {}"dump" : "{}", "ttl_ms" : {}, "key" : "{}" }})"
                               "\r\n",
                               end, escaped(json["dump"].get<std::string>()), json["ttl_ms"].dump(),
                               escaped(json["key"].get<std::string>()));
    }
    const auto path = folder_ / "respelt.redisdump";
    std::ofstream(path, std::ios::binary) << respelt;

    const auto want = snapshot(*driver_, kSource);
    // The file as written goes to one database and the respelt one to the other, and both are held
    // against the same source snapshot.
    for (const auto& [db, file] : {std::pair{kTarget, folder_ / "db.redisdump"}, {kOther, path}}) {
        Counters counters;
        auto restored = restore_file(file, db, false, counters);
        ASSERT_TRUE(restored) << restored.error().text;
        EXPECT_EQ(*restored, 11u);
        EXPECT_EQ(snapshot(*driver_, db), want) << file;
        // The big key was given 700000 ms, and its length must be 6291456 + 2 bytes in both
        // databases.
        auto ttl = driver_->run_pipeline(db, {{"PTTL", "big"}, {"STRLEN", "big"}});
        ASSERT_TRUE(ttl);
        EXPECT_GT(std::get<RedisReply::Integer>((*ttl)[0].value).value, 500000) << file;
        EXPECT_EQ(std::get<RedisReply::Integer>((*ttl)[1].value).value, (6 << 20) + 2) << file;
    }
}

TEST_P(RedisRuns, EmptyDatabaseBacksUpToTheHeaderAlone) {
    // Starts at a value the backup cannot return here, so the 0 below must have been stored by the
    // helper.
    std::uint64_t lines = 99;
    const auto path = backup_of(kSource, &lines);
    EXPECT_EQ(lines, 0u);
    EXPECT_EQ(test::without_end_marks(read_file(path)), header_line("7.0.15", kSource));
    Counters counters;
    // A file without key lines is a valid backup that restores nothing; it is not an error.
    EXPECT_EQ(restore_file(path, kTarget, false, counters).value(), 0u);
}

// A backup cut at a line end (after the header, after a batch, before its last line) or with a
// line added after its last is refused: before any key is sent when the file's last bytes are at
// hand, else at its end without the batch read last, where it restored what was before the cut and
// said it was done. Blank lines after the last line are no loss, and a backup written before the
// end mark (none in its header) restores as it did.
TEST_P(RedisRuns, ABackupCutAtALineEndIsRefused) {
    std::vector<CommandWords> c;
    // Adding 10000 gives every name five digits, k10000 to k11199, so byte order and number order
    // agree and the line at a given position is known.
    for (int i = 0; i < 1200; ++i) c.push_back({"SET", "k" + std::to_string(10000 + i), "v"});
    run(*driver_, kSource, c);
    const std::string whole = read_file(backup_of(kSource));
    std::vector<std::string> lines;
    std::istringstream in(whole);
    // getline drops the newline, so it is put back. Joining all the lines then yields the file
    // again.
    for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
    ASSERT_EQ(lines.size(), 1201u);
    // Returns the first count lines, header included: cut_after(501) holds the header and 500
    // keys.
    const auto cut_after = [&](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) text += lines[i];
        return text;
    };
    const auto path = folder_ / "cut.redisdump";
    struct Case {
        std::string text;
        std::size_t sent_without_end;  // the whole batches read before the end shows the cut
    };
    // Keys go out in batches of 500. With 1199 keys left, two full batches are sent and the
    // remaining 199 are held back when the end turns out wrong. A line added behind the last one
    // leaves 1201 keys, and again 1000 are sent.
    const Case cases[] = {{cut_after(1), 0},
                          {cut_after(501), 500},
                          {cut_after(1001), 1000},
                          {cut_after(1200), 1000},
                          {whole + lines[5], 1000}};
    for (const auto& [text, sent] : cases) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        for (const bool with_end : {true, false}) {
            SCOPED_TRACE(testing::Message() << text.size() << " bytes, with end " << with_end);
            // Clears what the previous round restored. Otherwise those keys would stop this
            // restore for another reason and spoil the count.
            run(*driver_, kTarget, {{"FLUSHDB"}});
            Counters counters;
            auto refused = restore_file(path, kTarget, false, counters, false, with_end);
            ASSERT_FALSE(refused);
            // With the last bytes known the refusal comes before the first batch, so nothing is
            // restored whatever the cut.
            const std::size_t restored = with_end ? 0 : sent;
            EXPECT_EQ(refused.error().text,
                      "Invalid data format: The backup file does not end with the last line it "
                      "promises: it was cut short, or text was added after that line (" +
                          std::to_string(restored) + " keys restored)");
            // The count in the message is held against what the server really has.
            EXPECT_EQ(all_keys(kTarget).size(), restored);
        }
    }
    // Blank lines of either line ending may follow the last key line without making the file look
    // cut.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << whole << "\r\n\n";
    run(*driver_, kTarget, {{"FLUSHDB"}});
    Counters counters;
    EXPECT_EQ(restore_file(path, kTarget, false, counters).value(), 1200u);
    // The same 500-key cut as above, but with the end marks taken off. The header then promises no
    // last line, so nothing is missed and all 500 keys are restored.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << test::without_end_marks(cut_after(501));
    run(*driver_, kTarget, {{"FLUSHDB"}});
    EXPECT_EQ(restore_file(path, kTarget, false, counters).value(), 500u);
}

TEST_P(RedisRuns, RestoreWithoutOverwriteStopsAtTheBatchHoldingAnExistingKey) {
    std::vector<CommandWords> c;
    char name[16];
    for (int i = 0; i < 1200; ++i) {
        // Four digits with leading zeros make byte order equal number order, so the second batch
        // is k0500 to k0999.
        std::snprintf(name, sizeof name, "k%04d", i);
        c.push_back({"SET", name, std::to_string(i)});
    }
    run(*driver_, kSource, c);
    const auto path = backup_of(kSource);
    // This name lies in the second batch. The first batch can finish, and the conflict appears in
    // the middle of the next.
    run(*driver_, kTarget, {{"SET", "k0699", "already here"}});

    Counters counters;
    auto failed = restore_file(path, kTarget, false, counters);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, TransferRunError::Kind::Failed);
    // BUSYKEY is the server's own reply to RESTORE on an existing key without REPLACE. The message
    // carries it together with the key's name.
    EXPECT_NE(failed.error().text.find("Failed to restore key 'k0699': BUSYKEY"), std::string::npos)
        << failed.error().text;
    // Just the batches that passed as a whole are counted. The names k0500 to k0698 come before
    // the conflict but are not included.
    EXPECT_TRUE(failed.error().text.ends_with("(500 keys restored)")) << failed.error().text;
    EXPECT_TRUE(failed.error().text.starts_with("Query failed: ")) << failed.error().text;
    EXPECT_EQ(counters.done.load(), 500u);
    // The third batch was never sent.
    EXPECT_EQ(driver_->key_details(kTarget, {"k1100"}).value().front(), std::nullopt);

    Counters again;
    // With overwrite the same file goes through completely, and the snapshot shows that the value
    // "already here" was replaced.
    EXPECT_EQ(restore_file(path, kTarget, true, again).value(), 1200u);
    EXPECT_EQ(snapshot(*driver_, kTarget), snapshot(*driver_, kSource));
}

TEST_P(RedisRuns, AStoppedRunSendsNothingMore) {
    std::vector<CommandWords> c;
    for (int i = 0; i < 1200; ++i) c.push_back({"SET", "k" + std::to_string(i), "v"});
    run(*driver_, kSource, c);
    const auto path = backup_of(kSource);

    Counters counters;
    // The cancel flag is already set, so the run must stop before its first batch. The empty
    // target below confirms it.
    auto stopped = restore_file(path, kTarget, false, counters, true);
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(stopped.error().is_cancelled());
    EXPECT_TRUE(all_keys(kTarget).empty());

    auto output = TempOutput::create(folder_ / "stopped.redisdump");
    ASSERT_TRUE(output);
    // One flag, set from the start, is shared by the backup, the export and the import that
    // follow. Each has to report a cancellation and not a failure.
    std::atomic<bool> cancel{true};
    auto backed_up = backup(*driver_, kSource, "", *output, counters.refs(), cancel);
    ASSERT_FALSE(backed_up);
    EXPECT_TRUE(backed_up.error().is_cancelled());
    auto exported =
        export_keys(*driver_, kSource, {"k1"}, false, true, *output, counters.refs(), cancel);
    ASSERT_FALSE(exported);
    EXPECT_TRUE(exported.error().is_cancelled());
    // Built by hand with line number 1, since no file is parsed here.
    std::vector<ParsedCommand> commands{{1, {"SET", "x", "1"}}};
    auto imported = import_commands(*driver_, kTarget, commands, counters.refs(), cancel);
    ASSERT_FALSE(imported);
    EXPECT_TRUE(imported.error().is_cancelled());
    EXPECT_TRUE(all_keys(kTarget).empty());
}

TEST_P(RedisRuns, RestoreOfAMalformedFileNamesTheLineAndKeepsEarlierBatches) {
    // This header comes from header_line and the file never carries an end mark, so the restore
    // does not look for one and reaches the malformed line.
    std::string text = header_line("7.0.15", 0);
    // The payload of a real key, so the first batch restores.
    run(*driver_, kSource, {{"SET", "seed", "v"}});
    // RESTORE checks the payload, so made-up bytes would be refused. One real payload serves for
    // 500 different names.
    auto dump = driver_->dump_key(kSource, {"seed"}).value().front();
    for (int i = 0; i < 500; ++i)
        text += key_line({"k" + std::to_string(i), dump.dump, std::nullopt});
    text += "\n{\"key\":\"a-b\",\"dump\":\"\"}\n";
    const auto path = folder_ / "bad.redisdump";
    std::ofstream(path, std::ios::binary) << text;
    Counters counters;
    auto failed = restore_file(path, kTarget, false, counters);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text,
              "Invalid data format: Malformed backup file line 503 (500 keys restored)");
    // The 500 keys filled a whole batch, so they were sent before the bad line was read, and they
    // stay.
    EXPECT_EQ(all_keys(kTarget).size(), 500u);

    // Truncates the file to nothing. The message still ends with a count, here 0.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "";
    EXPECT_EQ(restore_file(path, kTarget, false, counters).error().text,
              "Invalid data format: Backup file is empty (0 keys restored)");
}

TEST_P(RedisRuns, ExportedCommandsReplayWithRedisCliTwiceWithoutDoublingAnything) {
    fill(*driver_, kSource);
    ExportSummary summary;
    const auto path = export_of(kSource, false, all_keys(kSource), &summary);
    // The first number is the keys exported and the last the keys that had vanished.
    EXPECT_EQ(summary, (ExportSummary{10, 0, 0}));
    const std::string text = read_file(path);
    // Bytes that are not text are written as escapes that redis-cli reads inside double quotes.
    // The UNLINK in front of the SET makes a replay start from no key at all.
    EXPECT_NE(
        text.find(
            "UNLINK \"bin:\\xff\\xfe\"\nSET \"bin:\\xff\\xfe\" \"\\x00\\xff\\r\\n\" KEEPTTL\n"),
        std::string::npos);
    // Members come in ascending order of score, and 1e21 is written out in full digits.
    EXPECT_NE(text.find("ZADD zset -2.5 neg 0.1 tenth 1000000000000000000000 huge +inf top\n"),
              std::string::npos)
        << text.substr(0, 400);

    // The shell line gives the password through the environment variable that redis-cli reads, and
    // feeds the file to its standard input. The -n option selects the target database, since the
    // file itself names none.
    const std::string cli = "REDISCLI_AUTH='" + server_.password +
                            "' redis-cli --no-auth-warning -h " + server_.host + " -p " +
                            std::to_string(server_.port) + " -n " + std::to_string(kTarget) +
                            " < '" + path.string() + "' > /dev/null";
    // The second replay meets the keys of the first. Without the UNLINK lines the list of 1000
    // elements would grow to 2000, and the snapshot would show it.
    for (int replay = 0; replay < 2; ++replay) {
        ASSERT_EQ(std::system(cli.c_str()), 0);
        EXPECT_EQ(snapshot(*driver_, kTarget), snapshot(*driver_, kSource)) << "replay " << replay;
    }
}

TEST_P(RedisRuns, ImportOfAnExportGivesTheSameKeysEveryTime) {
    fill(*driver_, kSource);
    const auto path = export_of(kSource, false, all_keys(kSource));
    auto commands = parse_command_file(read_file(path));
    ASSERT_TRUE(commands) << commands.error();
    // The same parsed commands are imported twice. The second pass must end in the same state and
    // without errors, for example from stream IDs that already exist.
    for (int replay = 0; replay < 2; ++replay) {
        Counters counters;
        std::atomic<bool> cancel{false};
        auto summary = import_commands(*driver_, kTarget, *commands, counters.refs(), cancel);
        ASSERT_TRUE(summary) << summary.error().text;
        EXPECT_EQ(summary->failed, 0u) << summary->failures.front().error;
        EXPECT_EQ(summary->succeeded, commands->size());
        // The counters work in commands here, not in keys as they do for a restore.
        EXPECT_EQ(counters.done.load(), commands->size());
        EXPECT_EQ(counters.total.load(), commands->size());
        EXPECT_EQ(snapshot(*driver_, kTarget), snapshot(*driver_, kSource));
    }
    // Without the expiry option no PEXPIRE is written.
    const auto plain = read_file(export_of(kSource, false, {"ttl", "zset"}, nullptr, false));
    EXPECT_EQ(plain.find("PEXPIRE"), std::string::npos);
    // The SET keeps its KEEPTTL word even when expiries are left out.
    EXPECT_NE(plain.find("SET ttl soon KEEPTTL\n"), std::string::npos);
}

TEST_P(RedisRuns, ImportCountsEveryFailureAndKeepsTheFirstTwenty) {
    // A string under this name makes each LPUSH below fail with WRONGTYPE.
    run(*driver_, kTarget, {{"SET", "str", "x"}});
    std::string text;
    // Every fortieth line is an LPUSH, which makes 1200 / 40 = 30 failures and 1170 successes.
    for (int i = 0; i < 1200; ++i) {
        if (i % 40 == 0) {
            // The first failing command is made longer than the rest, so that the shortening of
            // the recorded text can be checked.
            text += "LPUSH str " + std::string(i == 0 ? 200 : 1, 'e') + "\n";
        } else {
            text += "SET k" + std::to_string(i) + " v\n";
        }
    }
    auto commands = parse_command_file(text);
    ASSERT_TRUE(commands);
    Counters counters;
    std::atomic<bool> cancel{false};
    auto summary = import_commands(*driver_, kTarget, *commands, counters.refs(), cancel);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->failed, 30u);
    EXPECT_EQ(summary->succeeded, 1170u);
    // The failure count goes on to 30, but details are kept for the first twenty alone.
    ASSERT_EQ(summary->failures.size(), 20u);
    EXPECT_EQ(summary->failures[0].line, 1u);
    // The recorded command is cut to 120 characters: the ten of "LPUSH str " and 110 of the 200
    // letters.
    EXPECT_EQ(summary->failures[0].command, ("LPUSH str " + std::string(200, 'e')).substr(0, 120));
    EXPECT_TRUE(summary->failures[0].error.starts_with("WRONGTYPE ")) << summary->failures[0].error;
    // The twentieth failure is at i = 19 * 40 = 760, and lines count from 1.
    EXPECT_EQ(summary->failures[19].line, 761u);
    // Failed commands count as done too, so the progress reaches the total.
    EXPECT_EQ(counters.done.load(), 1200u);
}

TEST_P(RedisRuns, ImportLeavesTheSharedConnectionOnItsDatabase) {
    // SELECT would move the shared connection to another database, and MULTI would leave it
    // queuing commands. Both are refused while the ordinary commands around them still run.
    auto commands = parse_command_file("SET a 1\nSELECT 13\nSET b 2\nMULTI\nSET c 3\n");
    ASSERT_TRUE(commands);
    Counters counters;
    std::atomic<bool> cancel{false};
    auto summary = import_commands(*driver_, kTarget, *commands, counters.refs(), cancel);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->succeeded, 3u);
    // The two refusals appear as failures with their own line numbers, 2 and 4, and do not stop
    // the import.
    ASSERT_EQ(summary->failures.size(), 2u);
    EXPECT_EQ(summary->failures[0].line, 2u);
    EXPECT_EQ(summary->failures[0].command, "SELECT 13");
    EXPECT_EQ(summary->failures[1].line, 4u);
    // "b" and "c" come after the refused lines and must still be in the target. A SELECT that got
    // through would have sent them elsewhere, and an open MULTI would have kept "c" from being
    // stored.
    EXPECT_EQ(all_keys(kTarget), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(all_keys(kOther).empty());
    // The next operation of any view still lands in its own database, outside a transaction.
    run(*driver_, kTarget, {{"SET", "d", "4"}});
    EXPECT_EQ(all_keys(kTarget).size(), 4u);
}

// Keys read many at a time, strings among other types and names that are gone, give what
// reading each key alone gives, in the order asked, in both forms of the file.
// Scores at the edges of a double, stream entries with binary fields, hash fields and set members
// that are not text: the server's own reply for each key is the same after the backup and
// restore and after the command export and its import.
TEST_P(RedisRuns, EdgeValuesComeBackFromBackupAndCommandExportAsTheServerHeldThem) {
    // Strings with zero bytes are built with a length, since a literal would end there. The key
    // "\\x00 not bytes" is the reverse case: it holds a real backslash and digits, which the
    // export must escape so that the import does not turn them into a zero byte.
    run(*driver_, kSource,
        {{"ZADD", "z", "-0", "neg zero", "5e-324", "tiny", "1.7976931348623157e308", "max", "-inf",
          "bottom", "0.30000000000000004", "sum", "1e-7", "small", "-2.2250738585072014e-308",
          "subnormal edge"},
         {"XADD", "s", "18446744073709551615-18446744073709551615", std::string("f\x00", 2),
          std::string("\xff\r\n", 3)},
         {"HSET", "h", std::string("\x00", 1), "", "\xc3", std::string("\x00\x01", 2)},
         {"SADD", std::string("set\x00", 4), "", "\xff", " "},
         {"RPUSH", "l", "", "\xfe", "-0"},
         {"SET", "\\x00 not bytes", "\"quoted\" \\n"},
         // A stream whose entries are all deleted is still a key.
         {"XADD", "e", "5-1", "a", "1"},
         {"XDEL", "e", "5-1"}});
    // The order matters: the replies are handled by position, and SMEMBERS has to stay fourth.
    const std::vector<CommandWords> reads = {
        {"ZRANGE", "z", "0", "-1", "WITHSCORES"},
        {"XRANGE", "s", "-", "+"},
        {"HGETALL", "h"},
        {"SMEMBERS", std::string("set\x00", 4)},
        {"LRANGE", "l", "0", "-1"},
        {"GET", "\\x00 not bytes"},
        {"TYPE", "e"},
        {"XLEN", "e"},
    };
    // Each reply's leaves with their kinds; a double by its exact bits, set members sorted.
    const std::function<void(const RedisReply&, std::vector<std::string>&)> leaves =
        [&](const RedisReply& reply, std::vector<std::string>& out) {
            // Flattens a reply into strings and calls itself for nested items. It is a
            // std::function because a plain lambda cannot refer to its own name. The kind is part
            // of each string, so a bulk "1" and an integer 1 differ.
            if (const auto* bulk = std::get_if<RedisReply::Bulk>(&reply.value)) {
                out.push_back("bulk " + bulk->bytes);
            } else if (const auto* number = std::get_if<RedisReply::Double>(&reply.value)) {
                // The sign bit is recorded beside the number so that -0 and 0 do not compare
                // equal.
                out.push_back(
                    fmt::format("double {} {}", number->value, std::signbit(number->value)));
            } else if (const auto* status = std::get_if<RedisReply::Status>(&reply.value)) {
                out.push_back("status " + status->text);
            } else if (const auto* integer = std::get_if<RedisReply::Integer>(&reply.value)) {
                out.push_back("integer " + std::to_string(integer->value));
            } else if (const auto* array = std::get_if<RedisReply::Array>(&reply.value)) {
                // The brackets keep the nesting visible. Otherwise two entries with one field each
                // could look like one entry with two.
                out.push_back("[");
                for (const auto& item : array->items) leaves(item, out);
                out.push_back("]");
            } else if (const auto* set = std::get_if<RedisReply::Set>(&reply.value)) {
                // A set has no order, so its members are collected apart and sorted before they
                // are added.
                std::vector<std::string> members;
                for (const auto& item : set->items) leaves(item, members);
                std::sort(members.begin(), members.end());
                out.insert(out.end(), members.begin(), members.end());
            } else {
                out.push_back("other");
            }
        };
    const auto replies = [&](std::uint32_t db) {
        auto got = driver_->run_pipeline(db, reads);
        EXPECT_TRUE(got) << got.error().display();
        std::vector<std::vector<std::string>> out;
        for (const auto& reply : got.value_or(std::vector<RedisReply>{})) {
            out.emplace_back();
            leaves(reply, out.back());
            // The fourth reply is SMEMBERS. It is sorted here as well in case it arrives as an
            // array, which the code above leaves in the server's order. Any brackets are sorted
            // along on both sides alike.
            if (out.size() == 4) std::sort(out.back().begin(), out.back().end());
        }
        return out;
    };
    // Taken before either route runs, so both are measured against what the source server said at
    // first.
    const auto want = replies(kSource);

    Counters counters;
    auto restored = restore_file(backup_of(kSource), kTarget, false, counters);
    ASSERT_TRUE(restored) << restored.error().text;
    EXPECT_EQ(replies(kTarget), want) << "backup";

    // Empties the target, so the second comparison cannot succeed on keys the restore left there.
    run(*driver_, kTarget, {{"FLUSHDB"}});
    auto commands = parse_command_file(read_file(export_of(kSource, false, all_keys(kSource))));
    ASSERT_TRUE(commands) << commands.error();
    std::atomic<bool> cancel{false};
    auto summary = import_commands(*driver_, kTarget, *commands, counters.refs(), cancel);
    ASSERT_TRUE(summary) << summary.error().text;
    EXPECT_EQ(summary->failed, 0u) << summary->failures.front().error;
    EXPECT_EQ(replies(kTarget), want) << "command export";
}

TEST_P(RedisRuns, AnExportOfManyKeysWritesWhatEachKeyReadAloneGives) {
    fill(*driver_, kSource);
    std::vector<CommandWords> c;
    std::vector<std::string> keys = all_keys(kSource);
    // Of the 140 names every fourth is a list and the others are strings, so a group of keys read
    // together mixes types. The string at i = 1 is one byte long and the longest has 139.
    for (int i = 0; i < 140; ++i) {
        const std::string name = "many:" + std::to_string(i);
        if (i % 4 == 0)
            c.push_back({"RPUSH", name, "x", std::to_string(i)});
        else
            c.push_back({"SET", name, std::string(static_cast<std::size_t>(i), '\xfe')});
        keys.push_back(name);
        // For i = 0, 30, 60, 90 and 120 a name is listed that is never stored, which makes the
        // five vanished keys counted below.
        if (i % 30 == 0) keys.push_back("gone:" + std::to_string(i));
    }
    run(*driver_, kSource, c);
    // Puts the names out of ascending order, so an export that sorted its keys would not match.
    std::reverse(keys.begin(), keys.end());

    // The expected files are put together here from single reads, in the order the keys are asked
    // for.
    std::string commands, json = "[\n";
    ExportSummary alone;
    for (const auto& key : keys) {
        auto read = read_key(*driver_, kSource, key);
        ASSERT_TRUE(read) << key;
        // A key that is gone adds nothing to either text, and no separator either.
        if (!*read) {
            ++alone.vanished;
            continue;
        }
        // Without the times to live, which pass between the two reads.
        for (const auto& command : key_commands(key, std::nullopt, (*read)->value))
            commands += command_text(command) + "\n";
        auto object = key_json(key, (*read)->details, (*read)->value);
        ASSERT_TRUE(object) << object.error();
        // An export without expiries leaves the member out altogether, where a key without expiry
        // would have null.
        object->erase("ttl_ms");
        // The comma stands at the start of each line but the first. It goes by the number
        // exported, so vanished keys at the front cause no stray comma.
        json += alone.exported == 0 ? "  " : ", ";
        json += object->dump() + "\n";
        ++alone.exported;
    }
    json += "]\n";
    // The ten keys of fill and the 140 named ones are there, and five are gone.
    EXPECT_EQ(alone, (ExportSummary{150, 0, 5}));

    ExportSummary summary;
    EXPECT_EQ(read_file(export_of(kSource, false, keys, &summary, false)), commands);
    EXPECT_EQ(summary, alone);
    EXPECT_EQ(read_file(export_of(kSource, true, keys, &summary, false)), json);
    EXPECT_EQ(summary, alone);
}

TEST_P(RedisRuns, JsonExportHoldsOneObjectALineAndCountsVanishedKeys) {
    run(*driver_, kSource,
        {{"SET", "s", "\xff\xfe"}, {"RPUSH", "l", "a", "b"}, {"SET", "t", "x", "PX", "100000"}});
    ExportSummary summary;
    // "gone" was never stored. It is counted and skipped, and the other two keep the order in
    // which they were asked for.
    const auto text = read_file(export_of(kSource, true, {"s", "gone", "l"}, &summary));
    EXPECT_EQ(summary, (ExportSummary{2, 0, 1}));
    EXPECT_EQ(text,
              "[\n"
              R"(  {"key":"s","type":"string","ttl_ms":null,"value":{"base64":"//4="}})"
              "\n"
              R"(, {"key":"l","type":"list","ttl_ms":null,"value":["a","b"]})"
              "\n"
              "]\n");
    // The key does have an expiry, but with the option off the member is missing and not null.
    const auto no_ttl = read_file(export_of(kSource, true, {"t"}, nullptr, false));
    EXPECT_EQ(no_ttl,
              "[\n"
              R"(  {"key":"t","type":"string","value":"x"})"
              "\n]\n");
    // No keys still give a complete, empty JSON array.
    EXPECT_EQ(read_file(export_of(kSource, true, {})), "[\n]\n");
}

// A JSON export holds each value as the server does or is refused naming the key: an infinite
// score keeps its sign (it was null), and a field name that is not UTF-8 text or that a stream
// entry gives twice, which a JSON object cannot hold, stops the export with no file.
TEST_P(RedisRuns, JsonExportGivesEveryValueBackOrRefusesTheKey) {
    // The two field names of "h" differ by one invalid byte. If both became U+FFFD they would be
    // the same JSON name, and one value would be lost.
    run(*driver_, kSource,
        {{"ZADD", "z", "+inf", "top", "-inf", "bottom", "-0", "zero", "5e-324", "tiny"},
         {"HSET", "h", "f\xff", "1", "f\xfe", "2"},
         {"XADD", "x", "1-1", "a", "1", "a", "2"},
         {"XADD", "y", "1-1", "\xff", "1"}});
    const auto path = export_of(kSource, true, {"z"});
    const auto exported = nlohmann::json::parse(read_file(path));
    ASSERT_EQ(exported.size(), 1u);
    // Each score goes back through ZADD as the file spells it and reads as the source's.
    for (const auto& item : exported[0]["value"]) {
        const std::string member = item["member"].get<std::string>();
        ASSERT_TRUE(item["score"].is_string() || item["score"].is_number()) << item.dump();
        // A string score is used without its quotes. A number is dumped again, so ZADD gets it as
        // JSON spells it.
        const std::string text =
            item["score"].is_string() ? item["score"].get<std::string>() : item["score"].dump();
        // The score is stored under a second key, "back", and both are then asked for with ZSCORE.
        // The server thus judges whether the text in the file means the same score.
        auto scores = driver_->run_pipeline(
            kSource,
            {{"ZADD", "back", text, member}, {"ZSCORE", "z", member}, {"ZSCORE", "back", member}});
        ASSERT_TRUE(scores && scores->size() == 3) << member;
        ASSERT_FALSE(std::holds_alternative<RedisReply::Error>((*scores)[0].value)) << text;
        const auto* source = std::get_if<RedisReply::Bulk>(&(*scores)[1].value);
        const auto* back = std::get_if<RedisReply::Bulk>(&(*scores)[2].value);
        ASSERT_TRUE(source && back) << member;
        // The bits are compared because == would take -0 and 0 for equal.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(std::strtod(back->bytes.c_str(), nullptr)),
                  std::bit_cast<std::uint64_t>(std::strtod(source->bytes.c_str(), nullptr)))
            << member << ": " << text;
    }
    // Spelled as the other JSON exports spell an infinity.
    EXPECT_EQ(exported[0]["value"][0]["score"].dump(), "\"-Infinity\"");
    // Members are in ascending order of score: -inf, -0, 5e-324 and +inf, so the positive infinity
    // is at index 3.
    EXPECT_EQ(exported[0]["value"][3]["score"].dump(), "\"Infinity\"");

    const std::pair<const char*, std::string> refused[] = {
        {"h", "Key h cannot be written as JSON: its field name f\xef\xbf\xbd is not UTF-8 text"},
        {"x",
         "Key x cannot be written as JSON: its stream entry 1-1 gives the field a more than "
         "once"},
        {"y", "Key y cannot be written as JSON: its field name \xef\xbf\xbd is not UTF-8 text"}};
    for (const auto& [key, message] : refused) {
        const auto target = folder_ / "refused.json";
        {
            // The output lives in this inner block and is never committed. It is destroyed at the
            // closing brace, before the check that no file exists.
            auto output = TempOutput::create(target);
            ASSERT_TRUE(output);
            Counters counters;
            std::atomic<bool> cancel{false};
            // "z" can be exported and comes first, so the refusal has to discard a run that
            // already had a good key.
            auto written = export_keys(*driver_, kSource, {"z", key}, true, true, *output,
                                       counters.refs(), cancel);
            ASSERT_FALSE(written) << key;
            EXPECT_TRUE(written.error().text.starts_with(message)) << written.error().text;
        }
        EXPECT_FALSE(std::filesystem::exists(target));
        // The commands export still gives the key back, byte for byte.
        auto commands = parse_command_file(read_file(export_of(kSource, false, {key})));
        ASSERT_TRUE(commands) << key;
        Counters counters;
        std::atomic<bool> cancel{false};
        // The command form has no trouble with such names, so the key that JSON refused travels to
        // the target this way and is compared with the source.
        auto imported = import_commands(*driver_, kTarget, *commands, counters.refs(), cancel);
        ASSERT_TRUE(imported && imported->failed == 0) << key;
        auto source = read_key(*driver_, kSource, key);
        auto copied = read_key(*driver_, kTarget, key);
        ASSERT_TRUE(source && *source && copied && *copied) << key;
        EXPECT_EQ(key_commands(key, std::nullopt, (*copied)->value),
                  key_commands(key, std::nullopt, (*source)->value));
    }
}

// Runs each RedisRuns test once for each product, with the product's name as the suffix of the
// test name.
INSTANTIATE_TEST_SUITE_P(Products, RedisRuns, ::testing::Values(Product::Redis, Product::Valkey),
                         [](const auto& info) {
                             return info.param == Product::Valkey ? "Valkey" : "Redis";
                         });

TEST(RedisRunsAcrossProducts, AValkeyBackupRestoredIntoRedisSevenFailsWithTheServersReason) {
    VELMO_REQUIRE_SERVER(valkey, test_servers::valkey());
    VELMO_REQUIRE_SERVER(redis, test_servers::redis());
    // The same lock names the RedisRuns fixture builds, so this test does not flush a database
    // that another is using. Both are held until the test ends.
    test::ServerLock valkey_lock("redis-transfer-" + std::to_string(valkey.port));
    test::ServerLock redis_lock("redis-transfer-" + std::to_string(redis.port));
    auto source = RedisDriver::connect(endpoint(valkey));
    auto target = RedisDriver::connect(endpoint(redis));
    ASSERT_TRUE(source && target);
    run(**source, kSource, {{"FLUSHDB"}, {"SET", "from-valkey", "v"}});
    run(**target, kTarget, {{"FLUSHDB"}});
    storage::testing::TempFolder temp;
    auto output = TempOutput::create(temp / "v.redisdump");
    ASSERT_TRUE(output);
    Counters counters;
    std::atomic<bool> cancel{false};
    ASSERT_TRUE(backup(**source, kSource, "8.0.1", *output, counters.refs(), cancel));
    // The file is opened by its path just below, so it has to be committed first.
    ASSERT_FALSE(output->commit());
    std::ifstream in(temp / "v.redisdump", std::ios::binary);
    // No last bytes are handed over here, so the end is checked while reading. The failure
    // expected is the server's refusal of the payload, not one of the file.
    auto restored = restore(**target, kTarget, in, false, counters.refs(), cancel);
    ASSERT_FALSE(restored);
    EXPECT_NE(
        restored.error().text.find("Failed to restore key 'from-valkey': ERR DUMP payload version"),
        std::string::npos)
        << restored.error().text;
    // The single key failed, so no batch passed and the count is 0.
    EXPECT_TRUE(restored.error().text.ends_with("(0 keys restored)"));
}

// Fixture for tests against a cluster. There is just database 0 and other tests use it too, so it
// neither flushes nor locks. Each test works under its own key prefix and removes those keys
// before and after.
class ClusterRuns : public ::testing::TestWithParam<Product> {
  protected:
    void SetUp() override {
        VELMO_REQUIRE_SERVER(cluster, GetParam() == Product::Valkey
                                          ? test_servers::valkey_cluster()
                                          : test_servers::redis_cluster());
        EndpointConfig c;
        c.connect_timeout = std::chrono::seconds(5);
        db::redis::driver::Cluster seeds;
        // A single node is enough as a seed, so the driver has to find the other masters itself.
        seeds.seeds.push_back({cluster.host, static_cast<std::uint16_t>(cluster.ports.front())});
        c.deployment = seeds;
        auto opened = RedisDriver::connect(c);
        ASSERT_TRUE(opened) << opened.error().display();
        driver_ = *opened;
        // The prefix contains the running test's name, including the product suffix of a
        // parameterised test, so tests do not touch each other's keys.
        prefix_ = std::string("xfer:") +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ":";
        // Removes keys that an earlier, aborted run of this test may have left behind.
        drop_mine();
    }
    void TearDown() override {
        // TearDown also runs when SetUp stopped early, and then there is no connection to use.
        if (driver_) drop_mine();
    }
    // Deletes the keys under this test's prefix. Each gets an UNLINK of its own, because a cluster
    // refuses one command whose keys lie in different slots. With nothing to delete, no pipeline
    // is sent.
    void drop_mine() {
        std::vector<CommandWords> c;
        for (const auto& [key, _] : snapshot(*driver_, 0, prefix_ + "*"))
            c.push_back({"UNLINK", key});
        if (!c.empty()) run(*driver_, 0, c);
    }
    std::shared_ptr<RedisDriver> driver_;
    std::string prefix_;
    storage::testing::TempFolder temp_;
};

TEST_P(ClusterRuns, BackupCoversEveryMasterAndRestoresAcrossSlots) {
    std::vector<CommandWords> c;
    // 700 different names spread over many slots and so over the masters. With the ten keys of
    // fill the test has 710.
    for (int i = 0; i < 700; ++i)
        c.push_back({"SET", prefix_ + std::to_string(i), std::to_string(i)});
    run(*driver_, 0, c);
    fill(*driver_, 0, prefix_);
    const auto before = snapshot(*driver_, 0, prefix_ + "*");
    ASSERT_EQ(before.size(), 710u);

    auto output = TempOutput::create(temp_ / "cluster.redisdump");
    ASSERT_TRUE(output);
    Counters counters;
    std::atomic<bool> cancel{false};
    // A backup takes the whole database, including keys of other tests, so the number written is
    // not compared here.
    auto written = backup(*driver_, 0, "7.0.15", *output, counters.refs(), cancel);
    ASSERT_TRUE(written) << written.error().text;
    ASSERT_FALSE(output->commit());
    // Other tests share the cluster: keep only this test's lines, and the end mark on the last
    // of them, where a backup of only these keys would have written it.
    std::ifstream in(temp_ / "cluster.redisdump");
    std::string line;
    std::getline(in, line);
    // The header is kept as written, and it promises a last line. The filtered file therefore
    // needs an end mark of its own.
    std::vector<std::string> kept{line};
    std::optional<nlohmann::json> end;
    while (std::getline(in, line)) {
        auto json = nlohmann::json::parse(line);
        // The mark is on the file's last line, which may belong to another test and be filtered
        // out, so it is remembered on its own.
        if (json.contains("end")) end = json["end"];
        const auto key = decode_base64(json["key"].get<std::string>());
        if (key && key->starts_with(prefix_)) kept.push_back(line);
    }
    ASSERT_TRUE(end);
    // At least one key line must remain. Otherwise the code below would put the end mark on the
    // header.
    ASSERT_GT(kept.size(), 1u);
    auto last = nlohmann::json::parse(kept.back());
    last["end"] = *end;
    // dump() writes the members in alphabetical order, so this line is spelt differently from what
    // the backup writes, and the restore has to cope with that.
    kept.back() = last.dump();
    std::string mine;
    for (const auto& text : kept) mine += text + "\n";
    // The restore below runs without overwrite, so the originals must be gone first.
    drop_mine();
    std::istringstream filtered(mine);
    Counters restored_counters;
    auto restored = restore(*driver_, 0, filtered, false, restored_counters.refs(), cancel);
    ASSERT_TRUE(restored) << restored.error().text;
    EXPECT_EQ(*restored, 710u);
    EXPECT_EQ(snapshot(*driver_, 0, prefix_ + "*"), before);

    // Another database does not exist on a cluster: the run says so.
    std::istringstream again(mine);
    // Overwrite is on, so existing keys cannot be the reason for the refusal: what is wrong is the
    // database number.
    auto refused = restore(*driver_, 1, again, true, restored_counters.refs(), cancel);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text.find("only has database 0"), std::string::npos)
        << refused.error().text;
}

TEST_P(ClusterRuns, ExportAndImportOfAPatternAcrossSlots) {
    fill(*driver_, 0, prefix_);
    const auto before = snapshot(*driver_, 0, prefix_ + "*");
    Counters counters;
    std::atomic<bool> cancel{false};
    // The pattern limits the export to this test's keys, and the ten found may come from several
    // masters.
    auto keys = collect_keys(*driver_, 0, prefix_ + "*", counters.refs(), cancel);
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->size(), 10u);
    auto output = TempOutput::create(temp_ / "cluster.redis");
    ASSERT_TRUE(output);
    ASSERT_TRUE(export_keys(*driver_, 0, *keys, false, true, *output, counters.refs(), cancel));
    ASSERT_FALSE(output->commit());
    std::ifstream in(temp_ / "cluster.redis");
    auto commands = parse_command_file(std::string(std::istreambuf_iterator<char>(in), {}));
    ASSERT_TRUE(commands);
    // Deletes the originals, so the final snapshot can show just what the import wrote.
    drop_mine();
    // The commands touch keys in different slots, yet they are handed over as one list and none
    // may fail.
    auto summary = import_commands(*driver_, 0, *commands, counters.refs(), cancel);
    ASSERT_TRUE(summary) << summary.error().text;
    EXPECT_EQ(summary->failed, 0u) << summary->failures.front().error;
    EXPECT_EQ(snapshot(*driver_, 0, prefix_ + "*"), before);
}

// Runs the cluster tests for both products, named in the same way as the single-server ones.
INSTANTIATE_TEST_SUITE_P(Products, ClusterRuns, ::testing::Values(Product::Redis, Product::Valkey),
                         [](const auto& info) {
                             return info.param == Product::Valkey ? "Valkey" : "Redis";
                         });

}  // namespace
}  // namespace velmo::transfer::redis
