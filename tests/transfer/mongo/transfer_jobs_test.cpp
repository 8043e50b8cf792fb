// Backup, restore, export and import of MongoDB data through files, against the wire-protocol
// peer: what a user does with the transfer dialog, below the dialog.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "db/mongo/support/peer.h"
#include "transfer/mongo/backup.h"
#include "transfer/mongo/export.h"
#include "transfer/mongo/import_collection.h"
#include "transfer/mongo/import_input.h"
#include "transfer/mongo/mongo_ops.h"
#include "transfer/mongo/restore.h"

namespace velmo::transfer::mongo {
namespace {

namespace driver = db::driver;
namespace fs = std::filesystem;

// Reads the bytes unchanged, so "\r\n" stays visible to the checks. A file that cannot be opened
// gives an empty string, the same as an empty file.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces whatever the file held. The unnamed stream is destroyed at the end of the statement, so
// the bytes are written and the file closed before the caller opens it again.
void write_file(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The peer keeps ObjectId keys only: every test document carries one.
std::string oid(int n) {
    // 24 hex digits and the terminating zero. Padding with zeros makes ids sort as their numbers
    // do: oid(2) ends in "02", oid(10) in "0a", and the first comes before the second in _id
    // order.
    char hex[25];
    std::snprintf(hex, sizeof hex, "%024x", n);
    return std::string(R"({"$oid":")") + hex + R"("})";
}
// One document line of a dump file, newline included, for the restore tests that write their dump
// by hand. The document has nothing but its _id.
std::string doc_line(int n) {
    return R"({"doc":{"_id":)" + oid(n) + "}}\n";
}

// The newline that ends the text adds no empty line: "a\nb\n" gives two lines. A "\r" before the
// newline stays part of its line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Runs each job on real files in a folder of the test's own. The helpers pass the same progress_
// and cancel_ to every job and reset neither, so a test that runs several jobs has to clear a
// counter itself before it checks it, and a cancel once set holds for the jobs that follow.
class TransferJobs : public db::mongo::test::PeerTest {
  protected:
    void SetUp() override {
        PeerTest::SetUp();
        // Without a pool nothing below can be built. TearDown asks the same question before it
        // touches second_.
        if (!pool_) return;
        driver_ = std::make_shared<db::mongo::MongoDriver>(pool_, false);
        folder_ = fs::temp_directory_path() / db::mongo::test::unique_name("velmo-mongo-transfer");
        fs::create_directories(folder_);
        // The database that restores go to, so that the copy can be compared with the source.
        // Nothing creates it here; it appears with the first write and is dropped in TearDown.
        second_ = database_ + "_copy";
    }
    void TearDown() override {
        if (pool_) {
            // The lease ends with this block, so the client is back in the pool before
            // PeerTest::TearDown runs.
            auto lease = pool_->lease();
            mongoc_database_t* db = mongoc_client_get_database(lease.get(), second_.c_str());
            mongoc_database_drop(db, nullptr);
            mongoc_database_destroy(db);
        }
        // The overload with an error code does not throw, so a folder that cannot be removed, or
        // was never made because SetUp returned early, does not keep the base class from its own
        // cleanup.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        PeerTest::TearDown();
    }

    // Writes the backup to a temporary output and moves it to the target only after Done. On
    // Failed or Cancelled the output is destroyed uncommitted when this returns, which is what the
    // tests rely on when they look for an absent or unchanged target.
    TransferBodyOutcome backup(const fs::path& target) {
        auto output = TempOutput::create(target);
        EXPECT_TRUE(output) << output.error();
        auto outcome = backup_database(*driver_, database_, *output, progress_, cancel_);
        // commit() gives back something that tests true on failure, hence EXPECT_FALSE for the
        // good case.
        if (std::holds_alternative<body::Done>(outcome)) {
            EXPECT_FALSE(output->commit());
        }
        return outcome;
    }
    // The reader is moved into the restore, which then owns the open file. With drop false, a
    // collection of the dump that already exists in the target stops the restore; with true it is
    // dropped and created again.
    TransferBodyOutcome restore(const fs::path& file, const std::string& into, bool drop) {
        auto reader = FileReader::open(file);
        EXPECT_TRUE(reader) << reader.error();
        return restore_database(*driver_, into, std::move(*reader), drop, progress_, cancel_);
    }
    // Takes the import's text as a string and sends it through a real file, overwritten at each
    // call. The outcome holds an ImportSummary, a Failed or a Cancelled, so tests check which one
    // before they read it.
    ImportOutcome import(const std::string& text, const std::string& collection,
                         driver::ImportOptions options = {}) {
        const auto file = folder_ / "import.json";
        write_file(file, text);
        // The reader gets the address of the byte counter, so bytes_done moves as the file is
        // read; the restore helper opens its file without one.
        auto reader = FileReader::open(file, &progress_.bytes_done);
        EXPECT_TRUE(reader) << reader.error();
        return read_import_input(*driver_, database_, collection, options, std::move(*reader),
                                 progress_, cancel_);
    }
    // Expects the export to succeed, commits it and returns the text of the file. Each call
    // replaces the same target, so an export expected to fail has to call export_json itself.
    std::string export_text(const std::string& collection, JsonExportOptions options) {
        const auto target = folder_ / "export.json";
        auto output = TempOutput::create(target);
        auto outcome =
            export_json(*driver_, database_, collection, options, *output, progress_, cancel_);
        EXPECT_TRUE(std::holds_alternative<body::Done>(outcome));
        EXPECT_FALSE(output->commit());
        return read_file(target);
    }

    std::shared_ptr<db::mongo::MongoDriver> driver_;
    fs::path folder_;
    std::string second_;
    TransferProgress progress_;
    // Set before a job starts, it tests a stop at the very beginning. A stop in the middle of a
    // job needs a callback of the test's own instead.
    std::atomic<bool> cancel_{false};
};

// Reports a failure or a cancel as a test failure before it returns 0, so a check for 0 documents
// does not pass by accident on a job that never finished.
std::uint64_t done_count(const TransferBodyOutcome& outcome) {
    if (const auto* done = std::get_if<body::Done>(&outcome)) return done->count;
    if (const auto* failed = std::get_if<body::Failed>(&outcome)) {
        ADD_FAILURE() << failed->message;
    } else {
        ADD_FAILURE() << "cancelled";
    }
    return 0;
}

// Gives fixed text for Done and Cancelled alike, so a comparison with an expected message fails
// with something readable instead of throwing.
std::string failure(const TransferBodyOutcome& outcome) {
    if (const auto* failed = std::get_if<body::Failed>(&outcome)) return failed->message;
    return "(no failure)";
}

// Follows one database through the whole path: backup, the lines of the file, restore into
// second_, then a comparison of documents and indexes, and last a repeat of the restore without
// and with dropping.
TEST_F(TransferJobs, ABackupRestoredIntoAnotherDatabaseComparesEqualDocumentByDocument) {
    // The values are ones that are easily changed on the way: 9007199254740993 is 2^53 + 1, which
    // a double cannot hold, 1.10 has a trailing zero, and the note contains a real line break.
    insert(
        "orders",
        {R"({"_id": {"$oid": "65a000000000000000000000"}, "n": {"$numberLong": "9007199254740993"}, "at": {"$date": "2024-01-31T10:00:00Z"},
                        "price": 1.0, "note": "line\nbreak", "tags": ["a", {"b": null}]})",
         R"({"_id": {"$oid": "65a000000000000000000001"}, "d": {"$numberDecimal": "1.10"},
                        "bin": {"$binary": {"base64": "AAEC", "subType": "00"}}})"});
    // Inserted after "orders" but expected before it in the file, so the order of the file does
    // not follow the order of creation.
    insert("b_people", {R"({"_id": {"$oid": "65a000000000000000000002"}, "name": "Ada"})"});
    {
        auto lease = pool_->lease();
        auto command = db::mongo::test::json(
            R"({"createIndexes": "orders", "indexes": [{"key": {"n": 1}, "name": "n_1"}]})");
        bson_error_t error;
        EXPECT_TRUE(mongoc_client_command_simple(lease.get(), database_.c_str(), command.get(),
                                                 nullptr, nullptr, &error))
            << error.message;
    }
    const auto file = folder_ / "shop.velmo-mongo.jsonl";
    ASSERT_EQ(done_count(backup(file)), 3u);
    EXPECT_EQ(progress_.done.load(), 3u);
    EXPECT_EQ(progress_.total.load(), 3u);

    const auto lines = lines_of(read_file(file));
    // The header, two collection lines and three documents. Each collection line is followed by
    // its own documents: b_people at 1 with its document at 2, orders at 3 with its documents at 4
    // and 5.
    ASSERT_EQ(lines.size(), 6u) << read_file(file);
    // The server's version stands between this start and the end checked next, and differs from
    // server to server, so the line is not compared whole.
    EXPECT_TRUE(
        lines[0].starts_with(R"({"format":"velmo-mongo-dump","version":1,"mongo_version":")"))
        << lines[0];
    EXPECT_TRUE(lines[0].ends_with(R"(","database":")" + database_ + R"("})")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with(
        R"({"collection":"b_people","kind":"collection","options":{},"indexes":[]})"))
        << lines[1];
    EXPECT_EQ(lines[2], R"({"doc":{"_id":{"$oid":"65a000000000000000000002"},"name":"Ada"}})");
    EXPECT_TRUE(lines[3].starts_with(
        R"({"collection":"orders","kind":"collection","options":{},"indexes":[{)"))
        << lines[3];
    // The index direction keeps its number type as well: the 1 sent to createIndexes is written as
    // an int32, not as a bare 1.
    EXPECT_NE(lines[3].find(R"("key":{"n":{"$numberInt":"1"}})"), std::string::npos) << lines[3];
    EXPECT_EQ(lines[3].find("_id_"), std::string::npos) << "the _id index is the server's own";
    // In the raw string, \n is a backslash and an n: the break is written escaped. A real one
    // would cut the document in two, and a restore that reads line by line could not parse either
    // half.
    EXPECT_NE(lines[4].find(R"("note":"line\nbreak")"), std::string::npos)
        << "one line per document";

    // The backup left 3 here. Without the reset, the check after the restore would not show what
    // the restore itself counted.
    progress_.done.store(0);
    ASSERT_EQ(done_count(restore(file, second_, false)), 3u);
    EXPECT_EQ(progress_.done.load(), 3u);
    for (const char* collection : {"orders", "b_people"}) {
        // stored() reads from database_, so the two names are swapped to read the copy and swapped
        // back at once. The later calls and TearDown need each name in its own place.
        std::swap(database_, second_);
        auto copied = stored(collection);
        std::swap(database_, second_);
        EXPECT_EQ(copied, stored(collection)) << collection;
    }
    auto copy_lease = pool_->lease();
    mongoc_collection_t* c =
        mongoc_client_get_collection(copy_lease.get(), second_.c_str(), "orders");
    mongoc_cursor_t* indexes = mongoc_collection_find_indexes_with_opts(c, nullptr);
    std::vector<std::string> names;
    const bson_t* index;
    // The index document belongs to the cursor and is valid until the next step, so the name is
    // copied out as a string here.
    while (mongoc_cursor_next(indexes, &index))
        names.push_back(*db::mongo::utf8_field(*index, "name"));
    mongoc_cursor_destroy(indexes);
    mongoc_collection_destroy(c);
    EXPECT_NE(std::find(names.begin(), names.end(), "n_1"), names.end())
        << "the secondary index came back";

    // Into the same database again: an existing collection stops it unless dropping is chosen.
    EXPECT_EQ(failure(restore(file, second_, false)),
              "Collection b_people already exists (0 documents restored)");
    // insert() writes to database_ too, so the swap puts this collection into the copy. The dump
    // does not name it, which makes it the test that dropping goes by collection and not by
    // database.
    std::swap(database_, second_);
    insert("untouched", {"{\"_id\": " + oid(9) + "}"});
    std::swap(database_, second_);
    ASSERT_EQ(done_count(restore(file, second_, true)), 3u);
    std::swap(database_, second_);
    EXPECT_EQ(stored("orders").size(), 2u) << "dropped and recreated, not doubled";
    EXPECT_EQ(stored("untouched").size(), 1u) << "other collections stay";
    std::swap(database_, second_);
}

// Values whose type or bits a looser writer loses: each document goes through the backup and
// restore, and through the JSON export in both forms and the import, and is stored as it was.
TEST_F(TransferJobs, EdgeValuesComeBackFromBackupAndJsonExportAsTheyWent) {
    // In canonical Extended JSON, which names each stored number's type.
    const auto stored = [&](const std::string& collection) {
        // Within this test the lambda hides the fixture's stored(). It reads database_ when it is
        // called, not when it is made, so swapping the names turns it to the copy as well.
        auto lease = pool_->lease();
        mongoc_collection_t* c =
            mongoc_client_get_collection(lease.get(), database_.c_str(), collection.c_str());
        // The filter matches everything and no sort is given. The order does not matter, as each
        // collection read this way holds a single document.
        auto all = db::mongo::test::json("{}");
        mongoc_cursor_t* cursor = mongoc_collection_find_with_opts(c, all.get(), nullptr, nullptr);
        std::vector<std::string> documents;
        const bson_t* document;
        while (mongoc_cursor_next(cursor, &document))
            documents.push_back(
                compact_json(*document, db::mongo::shell::ExtendedJson::Canonical).value_or("?"));
        mongoc_cursor_destroy(cursor);
        mongoc_collection_destroy(c);
        return documents;
    };
    // Relaxed Extended JSON writes a date as ISO text only for the years 1970 to 9999. The dates
    // here lie on both sides of those limits: -1 is a millisecond before the first,
    // 253402300799999 is the last, and 253402300800000 the first beyond it. The other documents do
    // the same for numbers, decimals, binary subtypes and keys that look like Extended JSON or
    // contain a dot.
    const std::vector<std::string> documents = {
        R"({"_id": {"$oid": "65a000000000000000000010"}, "i32": {"$numberInt": "-2147483648"},
            "i64": {"$numberLong": "-9223372036854775808"}, "big": {"$numberLong": "9007199254740993"},
            "one_long": {"$numberLong": "1"}, "one_double": {"$numberDouble": "1.0"},
            "neg_zero": {"$numberDouble": "-0.0"}, "nan": {"$numberDouble": "NaN"},
            "inf": {"$numberDouble": "-Infinity"}, "tiny": {"$numberDouble": "5e-324"},
            "max": {"$numberDouble": "1.7976931348623157e308"}})",
        R"({"_id": {"$oid": "65a000000000000000000011"}, "d1": {"$numberDecimal": "-0"},
            "d2": {"$numberDecimal": "NaN"}, "d3": {"$numberDecimal": "1.000000000000000000000000000000000E+6144"},
            "d4": {"$numberDecimal": "-Infinity"}, "d5": {"$numberDecimal": "0.10"}})",
        R"({"_id": {"$oid": "65a000000000000000000012"}, "before": {"$date": {"$numberLong": "-1"}},
            "ancient": {"$date": {"$numberLong": "-62135596800000"}},
            "far": {"$date": {"$numberLong": "253402300799999"}}, "epoch": {"$date": {"$numberLong": "0"}},
            "late": [{"$date": {"$numberLong": "253402300800000"}}]})",
        R"({"_id": {"$oid": "65a000000000000000000013"},
            "uuid": {"$binary": {"base64": "AAECAwQFBgcICQoLDA0ODw==", "subType": "04"}},
            "user": {"$binary": {"base64": "AP8=", "subType": "80"}},
            "md5": {"$binary": {"base64": "AAECAwQFBgcICQoLDA0ODw==", "subType": "05"}},
            "empty": {"$binary": {"base64": "", "subType": "00"}}})",
        R"({"_id": {"$oid": "65a000000000000000000014"}, "text": "nul \u0000 😀 \"q\" \\",
            "keyed": {"$dollar": 1, "a.b": 2}, "arr": [null, [], {}, [{"$numberLong": "2"}]],
            "ts": {"$timestamp": {"t": 4294967295, "i": 1}}, "re": {"$regularExpression": {"pattern": "a/b", "options": "im"}},
            "lo": {"$minKey": 1}, "hi": {"$maxKey": 1}})",
        R"({"_id": {"$oid": "65a000000000000000000015"},
            "scoped": {"$code": "x", "$scope": {"at": {"$date": {"$numberLong": "253402300800000"}}}}})",
    };
    for (std::size_t n = 0; n < documents.size(); ++n) {
        SCOPED_TRACE(n);
        // Each case has its own collection, edge0, edge1 and so on, and its imports go to further
        // ones named after it, so no case writes into another's.
        const std::string source = "edge" + std::to_string(n);
        insert(source, {documents[n]});
        // The reference is what the server stored, not the text above, because the peer may keep a
        // value in another form than it was sent. What is tested is that the transfer changes
        // nothing further.
        const auto want = stored(source);
        ASSERT_EQ(want.size(), 1u);

        const auto file = folder_ / (source + ".velmo-mongo.jsonl");
        // The database also holds the earlier cases' collections.
        ASSERT_GT(done_count(backup(file)), 0u);
        {
            // The previous case's restore filled second_, and this backup contains those same
            // collections again. As the restore below does not drop, it would stop at the first
            // one that exists.
            auto lease = pool_->lease();
            mongoc_database_t* db = mongoc_client_get_database(lease.get(), second_.c_str());
            mongoc_database_drop(db, nullptr);
            mongoc_database_destroy(db);
        }
        ASSERT_GT(done_count(restore(file, second_, false)), 0u);
        std::swap(database_, second_);
        const auto restored = stored(source);
        std::swap(database_, second_);
        EXPECT_EQ(restored, want) << "backup";

        // Four exports per case, each imported into a collection of its own: edge0_ra is the
        // relaxed array, edge0_cl the canonical lines. All have to give the same stored document.
        for (const bool canonical : {false, true}) {
            for (const bool lines : {false, true}) {
                const std::string target = source + (canonical ? "_c" : "_r") + (lines ? "l" : "a");
                // The options are, in order, the filter, whether to write lines instead of an
                // array, and whether to use the canonical form.
                const std::string text = export_text(source, {"", lines, canonical});
                auto outcome = import(text, target);
                ASSERT_TRUE(std::holds_alternative<driver::ImportSummary>(outcome)) << text;
                EXPECT_EQ(stored(target), want) << (canonical ? "canonical" : "relaxed")
                                                << (lines ? " lines" : " array") << "\n"
                                                << text;
            }
        }
    }
}

// Documents whose Extended JSON its restore reads as something else, or not at all: the backup
// names the document and keeps no file.
TEST_F(TransferJobs, ABackupRefusesADocumentItsRestoreWouldNotReadBackTheSame) {
    // A field `key` holding `text` (the number 1 without one), within `parent` when it has one.
    struct Case {
        // Serves as trace label, collection name and file name, and is looked for in the message
        // to see that it names the collection.
        const char* name;
        const char* parent;
        const char* key;
        const char* text;
    };
    // A text field named $date prints as {"$date":"2024-01-01T00:00:00Z"}, which a reader takes
    // for a real date, and $numberLong with "7" comes back as a 64-bit integer. "not a date"
    // cannot be read as a date at all. The last two have an empty field name, at the top level and
    // inside a document.
    const Case cases[] = {
        {"date_text", "when", "$date", "not a date"},
        {"date_read_as_date", "when", "$date", "2024-01-01T00:00:00Z"},
        {"long_text", "n", "$numberLong", "7"},
        {"empty_name", nullptr, "", nullptr},
        {"empty_inner_name", "a", "", nullptr},
    };
    // A length of -1 lets the library measure the key, which works for the empty key too.
    const auto fill = [](bson_t* d, const char* key, const char* text) {
        if (text)
            bson_append_utf8(d, key, -1, text, -1);
        else
            bson_append_int32(d, key, -1, 1);
    };
    // Raised before each document, so the first is oid(101) and every case has its own id. The
    // check on the message further down uses the same value.
    int n = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            auto lease = pool_->lease();
            mongoc_collection_t* collection =
                mongoc_client_get_collection(lease.get(), database_.c_str(), c.name);
            auto document = db::mongo::test::json("{\"_id\": " + oid(++n) + "}");
            if (c.parent) {
                // The inner document is built inside the outer one's buffer, so it has to be
                // closed before the outer one is used again.
                bson_t inner;
                bson_append_document_begin(document.get(), c.parent, -1, &inner);
                fill(&inner, c.key, c.text);
                bson_append_document_end(document.get(), &inner);
            } else {
                fill(document.get(), c.key, c.text);
            }
            // The client checks keys itself; the server takes them.
            auto unchecked = db::mongo::test::json(R"({"validate": false})");
            bson_error_t error;
            EXPECT_TRUE(mongoc_collection_insert_one(collection, document.get(), unchecked.get(),
                                                     nullptr, &error))
                << error.message;
            mongoc_collection_destroy(collection);
        }
        const auto file = folder_ / (std::string(c.name) + ".jsonl");
        // The message has to give the reason, the collection and the document's _id, as without
        // them the user could not find the document among many.
        const std::string said = failure(backup(file));
        EXPECT_NE(said.find("cannot be backed up"), std::string::npos) << said;
        EXPECT_NE(said.find(c.name), std::string::npos) << said;
        EXPECT_NE(said.find(oid(n)), std::string::npos) << said;
        EXPECT_FALSE(fs::exists(file));
        // The next case backs up the same database. If this collection stayed, that backup could
        // stop at the old document and name the wrong one.
        auto lease = pool_->lease();
        mongoc_collection_t* collection =
            mongoc_client_get_collection(lease.get(), database_.c_str(), c.name);
        EXPECT_TRUE(mongoc_collection_drop(collection, nullptr));
        mongoc_collection_destroy(collection);
    }
}

// A database without collections is no error in either direction: the backup is done with 0
// documents, and its one-line file restores as 0 documents.
TEST_F(TransferJobs, AnEmptyDatabaseBacksUpToTheHeaderAlone) {
    const auto file = folder_ / "empty.jsonl";
    EXPECT_EQ(done_count(backup(file)), 0u);
    EXPECT_EQ(lines_of(read_file(file)).size(), 1u);
    EXPECT_EQ(done_count(restore(file, second_, false)), 0u);
}

// Cancel is set before the backup starts, while an older file already stands at the target. That
// file has to survive, as a backup replaces it only on commit.
TEST_F(TransferJobs, ACancelledBackupLeavesTheTargetAsItWas) {
    insert("orders", {"{\"_id\": " + oid(1) + "}", "{\"_id\": " + oid(2) + "}"});
    const auto file = folder_ / "kept.jsonl";
    write_file(file, "old");
    cancel_.store(true);
    EXPECT_TRUE(std::holds_alternative<body::Cancelled>(backup(file)));
    EXPECT_EQ(read_file(file), "old");
    // The one entry is kept.jsonl itself. The output was destroyed when backup() returned, so a
    // temporary file left in this folder would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1)
        << "no temporary file";
}

// Each case restores a small handwritten file straight into the test's database and compares the
// whole message, line number and count included.
TEST_F(TransferJobs, RestoreReadsTheFileLineByLineWithItsMessages) {
    const std::string header =
        R"({"format":"velmo-mongo-dump","version":1,"mongo_version":"7.0","database":"x"})";
    const std::string orders =
        R"({"collection":"orders","kind":"collection","options":{},"indexes":[]})";
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"empty", "", "Backup file is empty"},
        {"blank lines only", "\n  \n\r\n", "Backup file is empty"},
        {"bad header counts blank lines", "\n\n[1]\n",
         "Malformed backup file line 3: Header is not a JSON object"},
        {"a document before any collection", header + "\n" + doc_line(1),
         "Malformed backup file line 2 (0 documents restored)"},
        {"a line that is no JSON, the batch still unwritten",
         header + "\n" + orders + "\n" + doc_line(1) + "{nope\n",
         "Malformed backup file line 4 (0 documents restored)"},
        {"neither key", header + "\n{\"other\":1}\n",
         "Malformed backup file line 2 (0 documents restored)"},
        {"a collection name that is not text", header + "\n{\"collection\":5}\n",
         "Malformed backup file line 2 (0 documents restored)"},
        {"not UTF-8", header + "\n\xff\xfe\n",
         "Failed to read file: stream did not contain valid UTF-8"},
    };
    // The cases share one database and nothing is cleaned in between. That works because just one
    // of them contains a valid collection line, so none meets a collection left by another.
    for (const auto& c : cases) {
        const auto file = folder_ / "case.jsonl";
        write_file(file, c.text);
        EXPECT_EQ(failure(restore(file, database_, false)), c.message) << c.name;
    }
    // A header-only file, blank lines and carriage returns around it, restores nothing.
    const auto file = folder_ / "header.jsonl";
    write_file(file, "\n" + header + "\r\n\n");
    EXPECT_EQ(done_count(restore(file, database_, false)), 0u);
    // A line with both keys is a collection line, one without options or indexes creates a plain
    // one.
    write_file(file, header + "\n{\"collection\":\"both\",\"doc\":{\"_id\":" + oid(1) + "}}\n" +
                         doc_line(2));
    // The document next to "collection" on the same line is not inserted. The one on the line
    // after it is, hence a count of 1 and the _id ending in 2.
    EXPECT_EQ(done_count(restore(file, database_, false)), 1u);
    EXPECT_EQ(stored("both"),
              std::vector<std::string>{R"({ "_id" : { "$oid" : "000000000000000000000002" } })"});
}

// Two collections in one file show both how batches are cut and what the numbers in an error
// message refer to.
TEST_F(TransferJobs, RestoreWritesBatchesOf500AndNamesARefusedDocumentWithinItsBatch) {
    // This header has neither the server version nor the database name, and the restore takes it
    // all the same.
    std::string text = R"({"format":"velmo-mongo-dump","version":1})";
    text += "\n{\"collection\":\"many\",\"options\":{}}\n";
    // 1201 documents make batches of 500, 500 and 201. The last is not full, so it has to be
    // written when the next collection line comes, or those 201 would be missing below.
    for (int i = 1; i <= 1201; ++i) text += doc_line(i);
    // The 501st document repeats an _id: it is document 1 of the second batch.
    text += "{\"collection\":\"dup\"}\n";
    for (int i = 1; i <= 500; ++i) text += doc_line(i);
    // The first of these is refused. The second would be valid but stands behind it in the same
    // batch, so it shows whether anything after the refusal is counted.
    text += doc_line(1) + doc_line(9999);
    const auto file = folder_ / "many.jsonl";
    write_file(file, text);
    const auto message = failure(restore(file, database_, false));
    EXPECT_EQ(stored("many").size(), 1201u);
    EXPECT_TRUE(message.starts_with("Failed to write rows 1\u20131: Query failed: ")) << message;
    // 1201 from "many" and the full batch of 500 from "dup". Neither document of the failing batch
    // is in the count.
    EXPECT_TRUE(message.ends_with(" (1701 documents restored)")) << message;
}

// The flag is set before the restore begins, so this covers the earliest stop: the outcome is
// Cancelled, not Failed, and nothing has been inserted although the file holds more than two
// batches.
TEST_F(TransferJobs, AStoppedRestoreKeepsWhatItInserted) {
    std::string text = R"({"format":"velmo-mongo-dump","version":1})";
    text += "\n{\"collection\":\"many\"}\n";
    for (int i = 1; i <= 1200; ++i) text += doc_line(i);
    const auto file = folder_ / "stop.jsonl";
    write_file(file, text);
    cancel_.store(true);
    EXPECT_TRUE(std::holds_alternative<body::Cancelled>(restore(file, database_, false)));
    EXPECT_TRUE(stored("many").empty()) << "stopped before the first line";
}

TEST_F(TransferJobs, JsonExportWritesAnArrayOrLinesInEitherMode) {
    // A collection that was never created exports as an empty one. The array form still writes its
    // brackets, so the file stays valid JSON, while the lines form writes nothing at all.
    EXPECT_EQ(export_text("none", {}), "[\n]\n");
    EXPECT_EQ(export_text("none", {"", true, false}), "");
    // Inserted as 2, 1, 3, so the ascending order expected below has to come from the export.
    insert("items", {"{\"_id\": " + oid(2) + ", \"n\": 5}",
                     "{\"_id\": " + oid(1) + ", \"n\": 7, \"kind\": \"a\"}",
                     "{\"_id\": " + oid(3) + ", \"n\": 9, \"kind\": \"a\"}"});
    // The defaults are an array in relaxed form: numbers are bare, each document is indented by
    // two spaces, and a comma follows each except the last.
    EXPECT_EQ(export_text("items", {}),
              "[\n  {\"_id\":" + oid(1) + ",\"n\":7,\"kind\":\"a\"},\n  {\"_id\":" + oid(2) +
                  ",\"n\":5},\n  {\"_id\":" + oid(3) + ",\"n\":9,\"kind\":\"a\"}\n]\n");
    // The earlier exports counted in the same field, so it is cleared to see the filtered export
    // alone.
    progress_.done.store(0);
    // The filter is written as in the Mongo shell, with an unquoted key and single quotes. It
    // matches documents 1 and 3, now in canonical form with their number type.
    EXPECT_EQ(export_text("items", {"{kind: 'a'}", true, true}),
              "{\"_id\":" + oid(1) + ",\"n\":{\"$numberInt\":\"7\"},\"kind\":\"a\"}\n{\"_id\":" +
                  oid(3) + ",\"n\":{\"$numberInt\":\"9\"},\"kind\":\"a\"}\n");
    EXPECT_EQ(progress_.done.load(), 2u);
    EXPECT_EQ(progress_.total.load(), 3u) << "the total is the collection's estimated count";

    // The filter lacks its closing brace. The output is never committed, so no bad.json is left
    // behind, and the message says that the filter is at fault.
    auto output = TempOutput::create(folder_ / "bad.json");
    auto bad = export_json(*driver_, database_, "items", {"{kind: 'a'", false, false}, *output,
                           progress_, cancel_);
    EXPECT_TRUE(failure(bad).starts_with("Invalid data format: filter: ")) << failure(bad);
}

// Documents read ahead of the writing, over many of the server's batches: every one once, in
// _id order, and a stop part way through leaves the connection fit for the next export.
TEST_F(TransferJobs, JsonLinesOfManyBatchesKeepTheOrderAndAStopHandsNoMore) {
    // Inserted from 1300 down to 1, the reverse of the order expected, so output in insertion
    // order would fail the comparison.
    std::vector<std::string> documents;
    for (int i = 1300; i >= 1; --i)
        documents.push_back("{\"_id\": " + oid(i) + ", \"n\": " + std::to_string(i) + "}");
    insert("many", documents);
    std::string expected;
    for (int i = 1; i <= 1300; ++i)
        expected += "{\"_id\":" + oid(i) + ",\"n\":" + std::to_string(i) + "}\n";

    // The callback returns true to stop. The document it stops on counts as handed over, so both
    // numbers are 300; a count of 301 would mean that one read ahead was still passed on.
    std::uint64_t seen = 0;
    auto stopped = stream_documents(*driver_, database_, "many", {}, false,
                                    [&](std::string_view) { return ++seen == 300; });
    ASSERT_TRUE(stopped) << stopped.error().display();
    EXPECT_EQ(*stopped, 300u);
    EXPECT_EQ(seen, 300u);
    EXPECT_EQ(export_text("many", {"", true, false}), expected);
    // The stopped stream was given no progress object, so this is the count of the full export
    // alone.
    EXPECT_EQ(progress_.done.load(), 1300u);
}

TEST_F(TransferJobs, CsvExportHasEveryFieldAlsoOneFirstSeenAfterTheFirstBatch) {
    // The field "late" first appears in document 1101. The header is the first line of the file,
    // so a column list taken from the first documents alone would miss it.
    std::vector<std::string> documents;
    for (int i = 1; i <= 1100; ++i) documents.push_back("{\"_id\": " + oid(i) + ", \"a\": \"x\"}");
    documents.push_back("{\"_id\": " + oid(1101) + R"(, "a": "", "late": "here, \"quoted\""})");
    documents.push_back("{\"_id\": " + oid(1102) + R"(, "a": null})");
    insert("wide", documents);
    const auto target = folder_ / "wide.csv";
    write_file(target, "old");
    // export_csv takes the output over and commits it itself, unlike export_json, which gets a
    // reference and leaves the commit to its caller.
    auto output = TempOutput::create(target);
    ASSERT_EQ(
        done_count(export_csv(*driver_, database_, "wide", std::move(*output), progress_, cancel_)),
        1102u);
    const auto lines = lines_of(read_file(target));
    // The header and 1102 rows, so lines[n] is document n.
    ASSERT_EQ(lines.size(), 1103u);
    EXPECT_EQ(lines[0], "_id,a,late");
    // The row ends with the _id's last digit and its closing quote and parenthesis, then the value
    // of a, then nothing for the missing "late".
    EXPECT_TRUE(lines[1].ends_with("1'),x,")) << lines[1];
    // An empty text is written as "" to tell it from null. The other value contains a comma and
    // quotes, so it is quoted and its inner quotes are doubled.
    EXPECT_TRUE(lines[1101].ends_with(R"(,"","here, ""quoted""")")) << lines[1101];
    EXPECT_TRUE(lines[1102].ends_with(",,"))
        << "null and missing are empty fields, apart from an empty text";

    cancel_.store(true);
    auto again = TempOutput::create(target);
    EXPECT_TRUE(std::holds_alternative<body::Cancelled>(
        export_csv(*driver_, database_, "wide", std::move(*again), progress_, cancel_)));
    EXPECT_EQ(lines_of(read_file(target)).size(), 1103u)
        << "a cancelled export leaves the old file";
}

// The leading blanks and line break must not hide the bracket that makes this an array. The large
// number is 2^53 + 1: read through a double it would come out as 9007199254740992.
TEST_F(TransferJobs, AJsonArrayKeepsEachElementsOwnNumbers) {
    auto outcome = import(
        " \n\t[{\"_id\": " + oid(1) + ", \"big\": 9007199254740993, \"one\": 1.0},\n {\"n\": 2}]",
        "nums");
    ASSERT_TRUE(std::holds_alternative<driver::ImportSummary>(outcome));
    EXPECT_EQ(std::get<driver::ImportSummary>(outcome).written, 2u);
    // For an array, progress is measured in documents: the total is the number of elements and the
    // byte total stays 0.
    EXPECT_EQ(progress_.total.load(), 2u);
    EXPECT_EQ(progress_.bytes_total.load(), 0u);
    auto lease = pool_->lease();
    mongoc_collection_t* c = mongoc_client_get_collection(lease.get(), database_.c_str(), "nums");
    auto query = db::mongo::test::json("{\"_id\": " + oid(1) + "}");
    mongoc_cursor_t* cursor = mongoc_collection_find_with_opts(c, query.get(), nullptr, nullptr);
    // Points into memory of the cursor, so it is read before the cursor is destroyed.
    const bson_t* document;
    ASSERT_TRUE(mongoc_cursor_next(cursor, &document));
    // The peer stores whole doubles as integers: the double sent is checked on the scripted server.
    EXPECT_NE(compact_json(*document, db::mongo::shell::ExtendedJson::Canonical)
                  .value_or("")
                  .find(R"("big":{"$numberLong":"9007199254740993"})"),
              std::string::npos);
    mongoc_cursor_destroy(cursor);
    mongoc_collection_destroy(c);
}

TEST_F(TransferJobs, ImportNamesTheBadDocumentByItsPlaceAndSkipsItOnRequest) {
    // The third element is valid JSON but no document, so it is refused for what it is and not for
    // its syntax.
    const std::string array = R"([{"_id": 1}, {"_id": 2}, 5, {"_id": 4}])";
    auto stopped = import(array, "stop");
    ASSERT_TRUE(std::holds_alternative<body::Failed>(stopped));
    EXPECT_EQ(std::get<body::Failed>(stopped).message,
              "Invalid data format: Document 3: Expected a document { ... }");
    EXPECT_TRUE(stored("stop").empty()) << "the batch is parsed whole before it is sent";

    driver::ImportOptions skip;
    skip.skip_failed_rows = true;
    auto skipped = import(array, "skip", skip);
    ASSERT_TRUE(std::holds_alternative<driver::ImportSummary>(skipped));
    const auto& report = std::get<driver::ImportSummary>(skipped);
    // Elements 1, 2 and 4. The one after the bad element is still written, and the failure keeps
    // the element's place in the array, counted from 1.
    EXPECT_EQ(report.written, 3u);
    EXPECT_EQ(report.skipped, 1u);
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].line, 3u);

    // JSON Lines: blank lines are no items, a line that is not UTF-8 is one.
    auto lines =
        import("{\"_id\": 1}\n\n   \n\xff\n{\"_id\": 2}\r\n{oops\n{\"_id\": 3}", "lines", skip);
    ASSERT_TRUE(std::holds_alternative<driver::ImportSummary>(lines));
    const auto& read = std::get<driver::ImportSummary>(lines);
    // The documents with _id 1, 2 and 3. The last has no newline after it and is read all the
    // same.
    EXPECT_EQ(read.written, 3u);
    ASSERT_EQ(read.failures.size(), 2u);
    // The number counts items, not lines of the file. Without the blank lines the items are
    // {"_id": 1}, the byte \xff, {"_id": 2}, {oops and {"_id": 3}, so the bad ones are 2 and 4.
    EXPECT_EQ(read.failures[0].line, 2u);
    EXPECT_EQ(read.failures[0].message,
              "Invalid data format: Failed to read line: stream did not contain valid UTF-8");
    EXPECT_EQ(read.failures[1].line, 4u);
    EXPECT_GT(progress_.bytes_done.load(), 0u);
}

TEST_F(TransferJobs, ImportInputEdgeCases) {
    // A file with no content, or blanks alone, is a finished import of 0 documents and not an
    // error.
    for (const char* blank : {"", "  \n\t \r\n"}) {
        auto outcome = import(blank, "blank");
        ASSERT_TRUE(std::holds_alternative<driver::ImportSummary>(outcome));
        EXPECT_EQ(std::get<driver::ImportSummary>(outcome).written, 0u);
    }
    // The first element is complete and valid, but the array ends after the comma. An array is
    // parsed before anything is sent, so not even that element is stored, as checked below.
    auto broken = import("[{\"_id\": 1},", "broken");
    ASSERT_TRUE(std::holds_alternative<body::Failed>(broken));
    EXPECT_TRUE(std::get<body::Failed>(broken).message.starts_with("Failed to parse JSON array: "))
        << std::get<body::Failed>(broken).message;
    EXPECT_NE(std::get<body::Failed>(broken).message.find("line 1, column "), std::string::npos);
    // Text after the closing bracket fails the import too, although the array itself is complete.
    auto trailing = import("[{\"_id\": 1}] x", "trailing");
    EXPECT_TRUE(std::holds_alternative<body::Failed>(trailing));
    EXPECT_TRUE(stored("broken").empty());

    // Left to the end of the test because the flag stays set, and any import after this would be
    // cancelled as well.
    cancel_.store(true);
    EXPECT_TRUE(std::holds_alternative<body::Cancelled>(import("{\"_id\": 1}", "cancelled")));
    EXPECT_TRUE(stored("cancelled").empty());
}

// A file saved with a byte-order mark reads as without one, JSON Lines (CRLF, blank lines) and
// a JSON array alike.
TEST_F(TransferJobs, ImportReadsAFileThatStartsWithAByteOrderMark) {
    struct Case {
        const char* collection;
        std::string text;
    };
    // The three bytes \xEF\xBB\xBF are the mark in UTF-8. In the array case a space follows, so
    // both the mark and the blank have to be passed before the bracket decides the format. The
    // lines case also has an empty CRLF line, which is not an item.
    const std::vector<Case> cases = {
        {"bom_lines", "\xEF\xBB\xBF{\"_id\": " + oid(1) +
                          ", \"s\": \"a\"}\r\n\r\n{\"_id\": " + oid(2) + "}\r\n"},
        {"bom_array", "\xEF\xBB\xBF [{\"_id\": " + oid(1) + "}, {\"_id\": " + oid(2) + "}]"},
    };
    for (const auto& c : cases) {
        auto outcome = import(c.text, c.collection);
        ASSERT_TRUE(std::holds_alternative<driver::ImportSummary>(outcome))
            << c.collection << ": "
            << (std::holds_alternative<body::Failed>(outcome)
                    ? std::get<body::Failed>(outcome).message
                    : std::string("cancelled"));
        EXPECT_EQ(std::get<driver::ImportSummary>(outcome).written, 2u) << c.collection;
        EXPECT_EQ(stored(c.collection).size(), 2u) << c.collection;
    }
}

// "Empty collection before import" empties it only once the first batch has been read: a file
// that cannot be read as documents, or a bad document in that batch when the import stops at
// errors, leaves the collection as it was.
TEST_F(TransferJobs, AnImportThatFailsOnItsFirstBatchDoesNotEmptyTheCollection) {
    driver::ImportOptions empty_first;
    empty_first.empty_first = true;
    // The first file has no document at all. The second has a good line before the bad one, which
    // shows that one readable document is not enough. The third starts with bytes that are not
    // UTF-8.
    const std::vector<std::string> files = {
        "not json at all\n", "{\"_id\": " + oid(3) + "}\n{oops\n", "\xff\xfe{\"_id\": 1}\n"};
    for (std::size_t i = 0; i < files.size(); ++i) {
        // A collection of its own for each file, so what one import did cannot affect the check on
        // the next.
        const std::string collection = "kept" + std::to_string(i);
        insert(collection, {"{\"_id\": " + oid(9) + ", \"name\": \"old\"}"});
        auto outcome = import(files[i], collection, empty_first);
        EXPECT_TRUE(std::holds_alternative<body::Failed>(outcome)) << files[i];
        EXPECT_EQ(stored(collection),
                  std::vector<std::string>{R"({ "_id" : { "$oid" : "000000000000000000000009" }, )"
                                           R"("name" : "old" })"})
            << files[i];
    }
    // A good file still replaces what was there.
    insert("kept", {"{\"_id\": " + oid(9) + "}"});
    auto replaced = import("{\"_id\": " + oid(4) + "}\n", "kept", empty_first);
    ASSERT_TRUE(std::holds_alternative<driver::ImportSummary>(replaced));
    EXPECT_EQ(stored("kept"),
              std::vector<std::string>{R"({ "_id" : { "$oid" : "000000000000000000000004" } })"});
}

// Cancel pressed while the first batch is read, before anything was written, keeps the
// collection's documents: emptying it waits for that batch too.
TEST_F(TransferJobs, ACancelWhileTheFirstBatchIsReadEmptiesNothing) {
    insert("kept", {"{\"_id\": " + oid(9) + ", \"name\": \"old\"}"});
    // The two modes report a cancel differently: with skipping the import returns a summary marked
    // as cancelled, without it an error for which is_cancelled() holds. The collection has to be
    // left alone in both.
    for (const bool skip : {false, true}) {
        driver::ImportOptions options;
        options.empty_first = true;
        options.skip_failed_rows = skip;
        bool cancelled = false;
        int pulled = 0;
        // A handwritten source takes the place of the file, to time the cancel exactly: it is off
        // when the import starts and on from the first pull. The source gives three documents and
        // then an empty optional, which means the end.
        db::import::ItemSource<std::string> texts =
            [&]() -> std::expected<std::optional<std::string>, driver::DbError> {
            cancelled = true;
            if (++pulled <= 3) return std::optional<std::string>("{\"_id\": " + oid(pulled) + "}");
            return std::optional<std::string>{};
        };
        auto written = import_collection(*driver_, database_, "kept", texts, options,
                                         [&](std::uint64_t) { return cancelled; });
        if (skip) {
            ASSERT_TRUE(written) << written.error().display();
            EXPECT_TRUE(written->cancelled);
            EXPECT_EQ(written->written, 0u);
        } else {
            ASSERT_FALSE(written);
            EXPECT_TRUE(written.error().is_cancelled()) << written.error().display();
        }
        EXPECT_EQ(stored("kept"),
                  std::vector<std::string>{R"({ "_id" : { "$oid" : "000000000000000000000009" }, )"
                                           R"("name" : "old" })"})
            << "skip " << skip;
    }
}

// Emptying first reads one batch ahead and hands it on: a file of several batches is written
// whole, and a skipped line keeps its own number, in the first batch or a later one.
TEST_F(TransferJobs, AnImportThatEmptiesFirstWritesEveryBatchAndNumbersSkippedLines) {
    // This _id does not occur among the 1201 lines, so finding it afterwards would mean that the
    // collection was not emptied.
    insert("many", {"{\"_id\": " + oid(99999) + "}"});
    std::string text;
    for (int i = 1; i <= 1201; ++i)
        text += i == 2 || i == 1001 ? "{oops\n" : "{\"_id\": " + oid(i) + "}\n";
    driver::ImportOptions options;
    options.empty_first = true;
    options.skip_failed_rows = true;
    auto outcome = import(text, "many", options);
    ASSERT_TRUE(std::holds_alternative<driver::ImportSummary>(outcome));
    const auto& summary = std::get<driver::ImportSummary>(outcome);
    // 1201 lines less the bad ones, 2 and 1001. A batch that was read ahead and then lost or
    // written twice would change this number or the stored count below.
    EXPECT_EQ(summary.written, 1199u);
    ASSERT_EQ(summary.failures.size(), 2u);
    EXPECT_EQ(summary.failures[0].line, 2u);
    EXPECT_EQ(summary.failures[1].line, 1001u);
    EXPECT_EQ(stored("many").size(), 1199u);
    EXPECT_TRUE(stored("many", "{\"_id\": " + oid(99999) + "}").empty());
    // The last line of the file, from a batch that is not full.
    EXPECT_EQ(stored("many", "{\"_id\": " + oid(1201) + "}").size(), 1u);
}

// A file that fails to read half-way (a drive gone) ends the import, also under "Skip and
// continue": the documents read before are written and the failure is its last line. Read on,
// the failed file would fail every line again for ever.
TEST_F(TransferJobs, AFileThatCannotBeReadFurtherEndsTheImport) {
    // Each line is 45 bytes, so the file has 90,000: more than the reader takes in its first
    // block, which leaves something to fail on.
    std::string text;
    for (int i = 1; i <= 2000; ++i) text += "{\"_id\": " + oid(i) + "}\n";
    const auto file = folder_ / "unreadable.jsonl";
    write_file(file, text);
    for (const bool skip : {false, true}) {
        // Opened anew for each mode, because the descriptor of the previous round no longer leads
        // to the file.
        auto reader = FileReader::open(file);
        ASSERT_TRUE(reader) << reader.error();
        auto lines = json_lines_source(std::make_shared<FileReader>(std::move(*reader)));
        // This pull uses up the first document, so the import below begins with the second.
        ASSERT_TRUE(lines());  // the first block is read
        // Every later read of the file fails: its descriptor now names a folder.
        int fd = -1;
        // The reader does not reveal its descriptor, so it is found through the links Linux keeps
        // for the open files of the process: the one that points to this path is the reader's.
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ignored;
            if (fs::read_symlink(entry.path(), ignored) == file)
                fd = std::stoi(entry.path().filename().string());
        }
        ASSERT_GE(fd, 0);
        // Reading from a folder's descriptor fails. dup2 puts the folder under the number the
        // reader already holds, so the reader goes on as before and its next read gives an error
        // rather than an end of file.
        const int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_EQ(::dup2(folder, fd), fd);
        ::close(folder);
        // Ends the source after 10000 pulls, so an import that reads on after the failure makes
        // the test fail instead of hang. The file has 2000 lines, so a correct import stays within
        // 2000 pulls.
        int pulls = 0;
        db::import::ItemSource<std::string> guarded =
            [&]() -> std::expected<std::optional<std::string>, driver::DbError> {
            if (++pulls > 10000) return std::optional<std::string>{};
            return lines();
        };
        driver::ImportOptions options;
        options.skip_failed_rows = skip;
        const std::string collection = skip ? "skipping" : "stopping";
        auto written = import_collection(*driver_, database_, collection, guarded, options,
                                         [](std::uint64_t) { return false; });
        EXPECT_LE(pulls, 2000) << "skip " << skip;
        if (!skip) {
            ASSERT_FALSE(written);
            EXPECT_NE(written.error().display().find("Failed to read line: "), std::string::npos)
                << written.error().display();
            continue;
        }
        ASSERT_TRUE(written) << written.error().display();
        EXPECT_GT(written->written, 0u);
        EXPECT_EQ(written->skipped, 1u);
        ASSERT_EQ(written->failures.size(), 1u);
        // The failure takes the place right after the last document read: with 100 written it
        // would be item 101. The count starts with the import's own first pull, not with the
        // file's first line.
        EXPECT_EQ(written->failures[0].line, written->written + 1);
        EXPECT_EQ(stored(collection).size(), written->written);
    }
}

// The same three lines are imported under Skip, Update and Replace in turn, each run starting from
// what the previous one left. The last part imports with emptying first.
TEST_F(TransferJobs, ImportUnderEachPolicyAgainstExistingDocuments) {
    const std::string one = oid(1), seven = oid(7);
    insert("people", {"{\"_id\": " + one + R"(, "name": "old", "age": 40})",
                      "{\"_id\": " + seven + R"(, "name": "seven"})"});
    // One line changes an existing document, one has nothing but an existing _id, and one has no
    // _id at all.
    const std::string file = "{\"_id\": " + one + ", \"name\": \"new\"}\n{\"_id\": " + seven +
                             "}\n{\"name\": \"fresh\"}";
    const auto by_id = [&](const std::string& id) {
        return stored("people", "{\"_id\": " + id + "}");
    };
    const std::string one_json = R"({ "_id" : { "$oid" : "000000000000000000000001" })";
    driver::ImportOptions options;
    options.conflict = {driver::ConflictPolicy::Skip{{"_id"}}};
    auto skipped = import(file, "people", options);
    ASSERT_TRUE(std::holds_alternative<driver::ImportSummary>(skipped));
    EXPECT_EQ(std::get<driver::ImportSummary>(skipped).written, 3u)
        << "an existing _id counts as handled";
    // The stored document is untouched, with its old name and age, although the import counted the
    // line as written.
    EXPECT_EQ(by_id(one), std::vector<std::string>{one_json + R"(, "name" : "old", "age" : 40 })"});

    options.conflict = {driver::ConflictPolicy::Update{{"_id"}}};
    ASSERT_TRUE(std::holds_alternative<driver::ImportSummary>(import(file, "people", options)));
    // Update sets the fields the line has and keeps the others: the name is new and age is still
    // 40.
    EXPECT_EQ(by_id(one), std::vector<std::string>{one_json + R"(, "name" : "new", "age" : 40 })"});
    EXPECT_EQ(by_id(seven).size(), 1u);
    EXPECT_NE(by_id(seven)[0].find(R"("name" : "seven")"), std::string::npos)
        << "an _id alone changes nothing";

    options.conflict = {driver::ConflictPolicy::Replace{{"_id"}, {}}};
    ASSERT_TRUE(std::holds_alternative<driver::ImportSummary>(import(file, "people", options)));
    // Replace puts the line's document in place of the stored one, so age, which the line does not
    // have, is gone.
    EXPECT_EQ(by_id(one), std::vector<std::string>{one_json + R"(, "name" : "new" })"});
    // One for each of the three imports: without an _id there is nothing to match, so no policy
    // finds the earlier copies.
    EXPECT_EQ(stored("people", R"({"name": "fresh"})").size(), 3u)
        << "a document without _id is inserted each time";

    options.conflict = {};
    options.empty_first = true;
    // Both lines have the same _id, so the conflict lies within the file and emptying the
    // collection does not prevent it. The second line is refused, which the message gives as rows
    // 2 to 2.
    auto failed = import("{\"_id\": " + oid(5) + "}\n{\"_id\": " + oid(5) + "}", "people", options);
    ASSERT_TRUE(std::holds_alternative<body::Failed>(failed));
    EXPECT_TRUE(
        std::get<body::Failed>(failed).message.starts_with("Failed to write rows 2\u20132: "))
        << std::get<body::Failed>(failed).message;
    // The one left is the file's first line, written before the refusal. The documents of the
    // earlier imports are gone and do not come back.
    EXPECT_EQ(stored("people").size(), 1u) << "emptied first, even though it failed";
}

}  // namespace
}  // namespace velmo::transfer::mongo
