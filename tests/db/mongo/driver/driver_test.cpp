/*
 * Runs MongoDriver through browsing, export, import, row edits, statistics, the statement log and
 * process control. Tests on the fixture put documents into the peer with insert, act through one
 * driver and read the outcome back with stored. Tests that need particular replies script them
 * with ScriptedServer and then look at the commands it received. The fixture's driver shares its
 * pool with the tests, which lets some of them lease a client and work beside it. The last tests
 * call the conversion helpers directly, without a server.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/mongo/driver/admin.h"
#include "db/mongo/driver/import_batch.h"
#include "db/mongo/driver/import_streams.h"
#include "db/mongo/driver/mongo_driver.h"
#include "db/mongo/shell/text_writer.h"
#include "db/mongo/support/peer.h"

namespace velmo::db::mongo {
namespace {

using driver::CellValue;
using driver::ColumnValue;
using driver::FilterCondition;
using driver::FilterOperator;
using driver::RowEdit;
using test::json;
using test::ScriptedServer;

// The names keep column order, so a position found in this list also addresses the cell in a row.
std::vector<std::string> column_names(const driver::ResultSet& rows) {
    std::vector<std::string> names;
    for (const auto& column : rows.columns()) names.push_back(column.name);
    return names;
}

// Fixture that adds a statement log and one driver per test to the peer's pool and database. Field
// samples the driver remembers therefore last through a test, which some tests rely on, and do not
// reach the next one.
class MongoDriverTest : public test::PeerTest {
  protected:
    // Builds the driver on first use and attaches the log before handing it out, so the log covers
    // the first operation too. The false says the connection is not encrypted.
    MongoDriver& mongo() {
        if (!driver_) {
            driver_ = std::make_shared<MongoDriver>(pool_, false);
            driver_->set_statement_log(log_);
        }
        return *driver_;
    }
    std::vector<std::string> logged() const {
        std::vector<std::string> texts;
        for (const auto& entry : log_->entries()) texts.push_back(entry.text);
        return texts;
    }
    // Pages count from 0: size 50 with number 1 starts at the 51st document.
    driver::PageRequest page(std::uint64_t size, std::uint64_t number = 0) const {
        driver::PageRequest request;
        request.page_size = size;
        request.page = number;
        return request;
    }

    // Duplicate Row of the collection's last document under _id ObjectId(id), committed as the
    // grid commits it: the row's cells as read.
    void duplicate_last(const std::string& collection, std::size_t rows, const std::string& id) {
        auto read = mongo().fetch_rows(database_, collection, page(10));
        // A fatal assertion here leaves this helper and not the test that called it, which is why
        // callers wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(read && read->first_rows()) << (read ? "no rows" : read.error().display());
        const auto& cells = *read->first_rows();
        // The exact count makes rows - 1 the last document read and keeps the index below within
        // the result.
        ASSERT_EQ(cells.row_count(), rows);
        std::vector<ColumnValue> copy;
        for (std::size_t c = 0; c < cells.column_count(); ++c)
            copy.push_back(
                {cells.columns()[c].name, cells.columns()[c].name == "_id"
                                              ? CellValue::from_bson("ObjectId('" + id + "')")
                                              : cells.cell(rows - 1, c)});
        // The empty list is the last argument of apply_row_edits; the single edit inserts all
        // columns, with the _id replaced so that it does not collide with the original.
        auto applied = mongo().apply_row_edits(database_, collection, {RowEdit::insert(copy)}, {});
        ASSERT_TRUE(applied) << applied.error().display();
    }

    // Held by the fixture as well as given to the driver, so a test can read the entries after the
    // driver has written them.
    std::shared_ptr<driver::StatementLog> log_ = std::make_shared<driver::StatementLog>();
    std::shared_ptr<MongoDriver> driver_;
};

// The client does not say which TLS version it negotiated: encrypted, version unknown.
TEST_F(MongoDriverTest, TlsStateIsEncryptedWithoutAVersion) {
    // An empty string means encrypted with the version unknown, and no value means not encrypted,
    // as the next check shows. The fallback word cannot equal the empty string, so a failed read
    // fails the test.
    EXPECT_EQ(MongoDriver(pool_, true).session_tls().value_or("error"),
              std::optional<std::string>(""));
    EXPECT_EQ(MongoDriver(pool_, false).session_tls(), std::nullopt);
}

TEST_F(MongoDriverTest, CollectionsAreTablesWithInferredColumns) {
    // The documents carry no _id, yet one appears as the first of three columns. The field age
    // holds a number in one document and a string in the other, to give a column of two types.
    insert("people", {R"({"name": "a", "age": 1})", R"({"name": "b", "age": "x"})"});
    auto tables = mongo().list_tables(database_);
    ASSERT_TRUE(tables) << tables.error().display();
    EXPECT_EQ(*tables, std::vector<std::string>{"people"});
    auto schemas = mongo().list_schemas();
    ASSERT_TRUE(schemas);
    EXPECT_NE(std::find(schemas->begin(), schemas->end(), database_), schemas->end());

    auto described = mongo().describe_table(database_, "people");
    ASSERT_TRUE(described) << described.error().display();
    const auto& columns = described->columns;
    ASSERT_EQ(columns.columns.size(), 3u);
    EXPECT_EQ(columns.columns[0].name, "_id");
    // Every MongoDB document has an _id that cannot be changed once stored, so the column is not
    // nullable, forms the primary key and is read-only.
    EXPECT_FALSE(columns.columns[0].nullable);
    EXPECT_EQ(columns.columns[2].name, "age");
    // The peer's $sample draws with repeats, so only the set of types is sure.
    EXPECT_TRUE(columns.columns[2].column_type == "int | string" ||
                columns.columns[2].column_type == "string | int")
        << columns.columns[2].column_type;
    EXPECT_EQ(columns.primary_key, std::vector<std::string>{"_id"});
    EXPECT_EQ(columns.read_only_columns, std::vector<std::string>{"_id"});

    // A collection without documents still gets one column, of type objectId, and no error.
    auto empty = mongo().table_columns(database_, "nothing");
    ASSERT_TRUE(empty);
    ASSERT_EQ(empty->size(), 1u);
    EXPECT_EQ((*empty)[0].data_type, "objectId");
}

// The collection holds 52 documents, n from 0 to 50 and then 100, which makes one full page of 50
// and a second page of two.
TEST_F(MongoDriverTest, PagesAskOneMoreAndShowMissingFieldsAsEmpty) {
    std::vector<std::string> documents;
    for (int i = 0; i < 51; ++i) documents.push_back(R"({"n": )" + std::to_string(i) + "}");
    documents.push_back(R"({"n": 100, "late": "x", "nothing": null})");
    insert("c", documents);
    auto first = mongo().fetch_rows(database_, "c", page(50));
    ASSERT_TRUE(first) << first.error().display();
    // The 51st document that was asked for is not shown; it only sets the truncated flag.
    EXPECT_EQ(first->first_rows()->row_count(), 50u);
    EXPECT_TRUE(first->first_rows()->truncated);

    auto last = mongo().fetch_rows(database_, "c", page(50, 1));
    ASSERT_TRUE(last);
    const auto& rows = *last->first_rows();
    EXPECT_EQ(rows.row_count(), 2u);
    EXPECT_FALSE(rows.truncated);
    const auto names = column_names(rows);
    const auto late = std::find(names.begin(), names.end(), "late") - names.begin();
    const auto nothing = std::find(names.begin(), names.end(), "nothing") - names.begin();
    ASSERT_LT(static_cast<std::size_t>(late), names.size());
    // A field the document lacks and a field stored as null must stay apart: the first is an empty
    // shell text, the second a null cell. Row edits use the same empty text to remove a field.
    EXPECT_EQ(rows.cell(0, static_cast<std::size_t>(late)), CellValue::from_bson(""));
    EXPECT_EQ(rows.cell(1, static_cast<std::size_t>(late)), CellValue::from_text("x"));
    EXPECT_TRUE(rows.cell(1, static_cast<std::size_t>(nothing)).is_null());

    driver::PageRequest sorted = page(3);
    sorted.query.sort = driver::SortSpec{"n", driver::SortDirection::Descending};
    // The bound is given as text although n holds numbers. It has to be converted, because MongoDB
    // does not match a number against a string in a comparison.
    sorted.query.conditions = {
        FilterCondition{"n", {CellValue::from_text("10")}, FilterOperator::Lt}};
    auto filtered = mongo().fetch_rows(database_, "c", sorted);
    ASSERT_TRUE(filtered) << filtered.error().display();
    const auto n_column =
        static_cast<std::size_t>(std::find(column_names(*filtered->first_rows()).begin(),
                                           column_names(*filtered->first_rows()).end(), "n") -
                                 column_names(*filtered->first_rows()).begin());
    (void)n_column;

    auto counted = mongo().count_rows(database_, "c", sorted.query.conditions);
    ASSERT_TRUE(counted) << counted.error().display();
    // The values 0 to 9 are below 10, which gives ten; compared as text the condition would have
    // matched none.
    EXPECT_EQ(*counted, 10u);
    // Without conditions all documents are counted, 51 from the loop and the late one.
    EXPECT_EQ(*mongo().count_rows(database_, "c", {}), 52u);

    // A raw condition has to be a document, and "[1]" is an array, so it is refused as invalid
    // data and not as a failed query.
    auto broken = mongo().count_rows(
        database_, "c", {FilterCondition{"n", {CellValue::from_text("[1]")}, FilterOperator::Raw}});
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().display().starts_with("Invalid data format: Filter condition"));
}

// A field that neither the sample nor the first batch holds still becomes an export column.
TEST_F(MongoDriverTest, ExportsEveryFieldInBatches) {
    std::vector<std::string> documents;
    // Twenty-five documents with batches of ten put the late document, number 26, into the third
    // batch.
    for (int i = 0; i < 25; ++i) documents.push_back(R"({"i": )" + std::to_string(i) + "}");
    insert("c", documents);
    // Sampled before the late field exists, and sorted last by _id.
    ASSERT_TRUE(mongo().sampled_fields(database_, "c", true));
    insert("c", {R"({"i": 99, "late": "here"})"});
    std::vector<std::size_t> batches;
    std::vector<std::string> columns;
    std::string late_value;
    auto streamed =
        mongo().stream_rows(database_, "c", {}, 10, [&](const driver::ResultSet& batch) {
            batches.push_back(batch.row_count());
            // Overwritten on each call, so after the stream it holds the columns of the last
            // batch.
            columns = column_names(batch);
            for (std::size_t r = 0; r < batch.row_count(); ++r) {
                const auto at = std::find(columns.begin(), columns.end(), "late") - columns.begin();
                // The column may be missing from a batch; find then returns the end position,
                // which equals the size and must not be used as an index.
                if (static_cast<std::size_t>(at) < columns.size() &&
                    batch.cell(r, static_cast<std::size_t>(at)).kind() == driver::CellKind::Text) {
                    late_value = batch.cell(r, static_cast<std::size_t>(at)).payload();
                }
            }
            // False asks for the next batch, true ends the stream.
            return false;
        });
    ASSERT_TRUE(streamed) << streamed.error().display();
    EXPECT_EQ(*streamed, 26u);
    // 26 documents in batches of ten arrive as 10, 10 and 6.
    EXPECT_EQ(batches, (std::vector<std::size_t>{10, 10, 6}));
    EXPECT_NE(std::find(columns.begin(), columns.end(), "late"), columns.end());
    EXPECT_EQ(late_value, "here");

    std::size_t calls = 0;
    auto stopped = mongo().stream_rows(database_, "c", {}, 10, [&](const driver::ResultSet&) {
        ++calls;
        return true;
    });
    ASSERT_TRUE(stopped);
    // Stopping is not an error: the result counts the rows handed over so far, including the batch
    // whose callback asked to stop.
    EXPECT_EQ(*stopped, 10u);
    EXPECT_EQ(calls, 1u);

    calls = 0;
    // An empty collection still leads to one call with zero rows, so a consumer that prepares its
    // output in the callback gets to do so.
    auto none = mongo().stream_rows(database_, "empty", {}, 10, [&](const driver::ResultSet& b) {
        ++calls;
        EXPECT_EQ(b.row_count(), 0u);
        return false;
    });
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, 0u);
    EXPECT_EQ(calls, 1u);
}

TEST_F(MongoDriverTest, ImportWritesRowsAndEmptiesFirstWhenAsked) {
    insert("c", {R"({"old": true})"});
    const std::vector<std::string> columns = {"_id", "name", "note"};
    // The first row holds a null and the second is shorter than the column list; neither may leave
    // a null field in its document.
    const std::vector<std::vector<CellValue>> rows = {
        {CellValue::from_bson("ObjectId('0000000000000000000000a1')"), CellValue::null(),
         CellValue::from_text("x")},
        {CellValue::from_bson("ObjectId('0000000000000000000000b2')"), CellValue::from_text("b")},
    };
    driver::ImportOptions options;
    options.empty_first = true;
    std::atomic<bool> cancel{false};
    auto summary = mongo().import_rows(database_, "c", columns, rows, options, {}, cancel);
    ASSERT_TRUE(summary) << summary.error().display();
    EXPECT_EQ(summary->written, 2u);
    // The old document is gone, the null name is left out, and the second row has no note because
    // it has no third value.
    EXPECT_EQ(stored("c"),
              (std::vector<std::string>{
                  R"({ "_id" : { "$oid" : "0000000000000000000000a1" }, "note" : "x" })",
                  R"({ "_id" : { "$oid" : "0000000000000000000000b2" }, "name" : "b" })"}));
    // This import refuses an update policy with an error; the batch test further down applies such
    // policies through write_import_batch.
    driver::ImportOptions upsert;
    upsert.conflict.value = driver::ConflictPolicy::Update{{"_id"}};
    auto refused = mongo().import_rows(database_, "c", columns, rows, upsert, {}, cancel);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "Import conflict handling");
}

// Emptying waits for the first batch: a source that fails there (an unreadable file, a bad row
// when the import stops at errors) leaves the collection as it was.
TEST_F(MongoDriverTest, AnImportThatFailsInItsFirstBatchEmptiesNothing) {
    // A fixed _id makes the stored text predictable, so the checks below compare the whole
    // document.
    insert("kept", {R"({"_id": {"$oid": "0000000000000000000000c3"}, "old": true})"});
    const std::vector<std::string> columns = {"name"};
    driver::ImportOptions options;
    options.empty_first = true;
    std::atomic<bool> cancel{false};
    // Both kinds of failure have to spare the collection: a row that cannot be read as data, and a
    // source that breaks down.
    for (const auto kind : {driver::DbErrorKind::InvalidData, driver::DbErrorKind::Other}) {
        std::size_t pulled = 0;
        driver::RowSource rows(
            [&]() -> std::expected<std::optional<driver::RowSource::Row>, driver::DbError> {
                // The first pull gives a good row and the second fails, so the failure arrives
                // while the first batch is still being gathered, with a valid row already in hand.
                if (pulled++ == 0) return driver::RowSource::Row{CellValue::from_text("first")};
                if (kind == driver::DbErrorKind::InvalidData)
                    return std::unexpected(driver::DbError::invalid_data("Row 2 is bad"));
                return std::unexpected(driver::DbError::other("the file cannot be read"));
            });
        auto summary = mongo().import_rows(database_, "kept", columns, rows, options, {}, cancel);
        EXPECT_FALSE(summary);
        // Checked after each kind of failure. The good row must not have been written either,
        // since the comparison covers the whole collection.
        EXPECT_EQ(stored("kept"),
                  std::vector<std::string>{
                      R"({ "_id" : { "$oid" : "0000000000000000000000c3" }, "old" : true })"});
    }
}

// Cancel pressed while the first batch is still being read lands before the emptying: the
// collection keeps its documents whether errors stop the import or are skipped.
TEST_F(MongoDriverTest, ACancelWhileTheFirstBatchIsReadEmptiesNothing) {
    insert("kept", {R"({"_id": {"$oid": "0000000000000000000000c3"}, "old": true})"});
    const std::vector<std::string> columns = {"name"};
    for (const bool skip : {false, true}) {
        driver::ImportOptions options;
        options.empty_first = true;
        options.skip_failed_rows = skip;
        std::atomic<bool> cancel{false};
        std::size_t pulled = 0;
        driver::RowSource rows(
            [&]() -> std::expected<std::optional<driver::RowSource::Row>, driver::DbError> {
                // Raising the flag inside the source puts the cancel in the middle of reading, at
                // the first pull, before the driver could have emptied anything.
                cancel.store(true);
                if (pulled++ < 3) return driver::RowSource::Row{CellValue::from_text("new")};
                // An empty optional in a successful result marks the end of the rows; an error
                // would mean a failed read.
                return std::optional<driver::RowSource::Row>{};
            });
        auto summary = mongo().import_rows(database_, "kept", columns, rows, options, {}, cancel);
        // The two modes report a cancel differently. When failures are skipped the caller gets a
        // summary with the cancelled flag and zero rows written; otherwise the cancel comes back
        // as an error.
        if (skip) {
            ASSERT_TRUE(summary) << summary.error().display();
            EXPECT_TRUE(summary->cancelled);
            EXPECT_EQ(summary->written, 0u);
        } else {
            ASSERT_FALSE(summary);
            EXPECT_TRUE(summary.error().is_cancelled()) << summary.error().display();
        }
        EXPECT_EQ(stored("kept"),
                  std::vector<std::string>{
                      R"({ "_id" : { "$oid" : "0000000000000000000000c3" }, "old" : true })"})
            << "skip " << skip;
    }
}

// One edit of each kind in a single call. The values come as grid text, so their types have to
// follow what the field already holds.
TEST_F(MongoDriverTest, RowEditsKeepTypesAndAreLoggedInOrder) {
    insert(
        "c",
        {R"({"_id": {"$oid": "0000000000000000000000a1"}, "age": {"$numberInt": "30"}, "note": "n"})"});
    const auto id_a = CellValue::from_bson("ObjectId('0000000000000000000000a1')");
    const std::vector<RowEdit> edits = {
        RowEdit::insert({{"_id", CellValue::from_bson("ObjectId('0000000000000000000000b2')")},
                         {"age", CellValue::from_text("7")}}),
        RowEdit::update({{"_id", id_a}},
                        {{"age", CellValue::from_text("42")}, {"note", CellValue::from_bson("")}}),
        RowEdit::remove({{"_id", CellValue::from_bson("ObjectId('0000000000000000000000e5')")}}),
    };
    auto applied = mongo().apply_row_edits(database_, "c", edits, {});
    ASSERT_TRUE(applied) << applied.error().display();
    // Three edits, two changes: removing a document that does not exist counts as nothing and is
    // no error.
    EXPECT_EQ(*applied, 2u);
    // The texts 42 and 7 are stored as numbers because age holds an int in the sampled document.
    // The empty shell text removed note instead of storing an empty string.
    EXPECT_EQ(stored("c"),
              (std::vector<std::string>{
                  R"({ "_id" : { "$oid" : "0000000000000000000000a1" }, "age" : 42 })",
                  R"({ "_id" : { "$oid" : "0000000000000000000000b2" }, "age" : 7 })"}));
    // One entry per edit in the order given, including the delete that found no document. Setting
    // and removing fields of one row share a single updateOne.
    EXPECT_EQ(logged(), (std::vector<std::string>{
                            "db.c.insertOne({ _id: ObjectId('0000000000000000000000b2'), age: 7 })",
                            "db.c.updateOne({ _id: ObjectId('0000000000000000000000a1') }, { $set: "
                            "{ age: 42 }, $unset: { note: '' } })",
                            "db.c.deleteOne({ _id: ObjectId('0000000000000000000000e5') })"}));
}

// A duplicated document keeps an Int64 past 2^53 in a field whose other documents hold doubles:
// the field's sampled type rounded it into a double of another value.
TEST_F(MongoDriverTest, ADuplicatedDocumentKeepsItsNumbersValues) {
    // The first four ids end in 1 to 4, so the document added after the loop, whose id ends in a1,
    // sorts last and is the one duplicated.
    std::vector<std::string> documents;
    for (int i = 1; i <= 4; ++i)
        documents.push_back(fmt::format(
            R"({{"_id": {{"$oid": "00000000000000000000000{}"}}, "n": {{"$numberDouble": "{}.5"}}}})",
            i, i));
    // The number is 2^53 + 1, the smallest positive integer a double cannot hold; a detour through
    // double would make it 9007199254740992.
    documents.push_back(
        R"({"_id": {"$oid": "0000000000000000000000a1"}, "n": {"$numberLong": "9007199254740993"}})");
    insert("nums", documents);
    ASSERT_NO_FATAL_FAILURE(duplicate_last("nums", 5, "0000000000000000000000b2"));
    // In canonical Extended JSON, which names each stored number's type.
    const auto canonical = [&](const char* id) {
        // Reads with a leased client and not through the driver, so that the driver's own
        // conversion to cells cannot hide a change of type.
        auto lease = pool_->lease();
        mongoc_collection_t* c =
            mongoc_client_get_collection(lease.get(), database_.c_str(), "nums");
        auto filter = json(fmt::format(R"({{"_id": {{"$oid": "{}"}}}})", id));
        mongoc_cursor_t* cursor =
            mongoc_collection_find_with_opts(c, filter.get(), nullptr, nullptr);
        std::string text;
        const bson_t* document;
        // The document belongs to the cursor and is gone once the cursor is destroyed, so its text
        // is made first.
        if (mongoc_cursor_next(cursor, &document))
            text = shell::to_extended_json(*document, shell::ExtendedJson::Canonical).value_or("?");
        mongoc_cursor_destroy(cursor);
        mongoc_collection_destroy(c);
        // Drops the part before n, since the two ids differ. When n is missing, find returns npos;
        // the min turns that into the text's size, and substr then gives an empty string instead
        // of throwing.
        return text.substr(std::min(text.find("\"n\""), text.size()));
    };
    EXPECT_EQ(canonical("0000000000000000000000b2"), canonical("0000000000000000000000a1"));
}

// A duplicated document keeps the values whose cells are shell text: regular expressions as
// stored, a pattern holding an escaped slash (as a shell stores /a\/b/) too, dates outside years
// 0001-9999, binary subtypes, a Timestamp, MinKey and MaxKey, decimals, nested arrays and
// documents under a dotted name, and a text of control characters.
TEST_F(MongoDriverTest, ADuplicatedDocumentKeepsItsShellTextValues) {
    // Each entry names a collection and the one document put into it. Backslashes are doubled
    // because this is JSON: the pattern written a\\/b is stored as a\/b.
    const std::pair<const char*, const char*> cases[] = {
        {"re", R"({"_id": {"$oid": "0000000000000000000000a1"},
            "escaped": {"$regularExpression": {"pattern": "a\\/b", "options": "i"}},
            "plain": {"$regularExpression": {"pattern": "a/b", "options": ""}},
            "classed": {"$regularExpression": {"pattern": "[/]\\\\/", "options": "ms"}}})"},
        {"hard", R"({"_id": {"$oid": "0000000000000000000000a1"},
            "before": {"$date": {"$numberLong": "-62135596800000"}},
            "late": {"$date": {"$numberLong": "253402300800000"}},
            "uuid": {"$binary": {"base64": "AAECAwQFBgcICQoLDA0ODw==", "subType": "04"}},
            "user": {"$binary": {"base64": "AP8=", "subType": "80"}},
            "md5": {"$binary": {"base64": "AAECAwQFBgcICQoLDA0ODw==", "subType": "05"}},
            "ts": {"$timestamp": {"t": 4294967295, "i": 1}},
            "lo": {"$minKey": 1}, "hi": {"$maxKey": 1},
            "dec": {"$numberDecimal": "-0.000"}, "nan": {"$numberDecimal": "NaN"},
            "nested": {"a.b": [1, [2, {"c": null}], {"$numberLong": "3"}], "e": {}},
            "s": "tab\t cr\r lf\n nul\u0000 😀"})"},
    };
    // Each collection holds one document, so the duplicate comes second, its id ending in b2 after
    // a1.
    for (const auto& [collection, document] : cases) {
        SCOPED_TRACE(collection);
        insert(collection, {document});
        ASSERT_NO_FATAL_FAILURE(duplicate_last(collection, 1, "0000000000000000000000b2"));
        const auto documents = stored(collection);
        ASSERT_EQ(documents.size(), 2u);
        // Cuts the text after the first closing of the $oid object, whose marker is three
        // characters long, so everything but the _id is compared.
        const auto fields = [](std::string text) { return text.substr(text.find("\" }") + 3); };
        EXPECT_EQ(fields(documents[1]), fields(documents[0]));
    }
    // Equal copies would also pass if the insert itself had altered the pattern, so the stored
    // original is checked for its backslash. The printed JSON doubles it.
    EXPECT_NE(stored("re")[0].find(R"("pattern" : "a\\/b")"), std::string::npos) << stored("re")[0];
}

TEST_F(MongoDriverTest, RowEditErrorsComeBeforeAnyWrite) {
    insert("c", {R"({"_id": {"$oid": "0000000000000000000000a1"}, "age": 1})"});
    const auto id_a = CellValue::from_bson("ObjectId('0000000000000000000000a1')");
    // The order matters: the first edit is valid and the second is not. If edits were written as
    // they are converted, the insert would already be stored when the error turns up.
    const std::vector<RowEdit> edits = {
        RowEdit::insert({{"x", CellValue::from_int(1)}}),
        RowEdit::update({{"_id", id_a}}, {{"_id", CellValue::from_text("b")}}),
    };
    auto failed = mongo().apply_row_edits(database_, "c", edits, {});
    ASSERT_FALSE(failed);
    // Edits are numbered from 1 in messages, so the faulty second one is called Modification 2.
    EXPECT_EQ(failed.error().display(),
              "Invalid data format: Modification 2: _id cannot be modified");
    auto no_key = mongo().apply_row_edits(database_, "c", {RowEdit::remove({})}, {});
    EXPECT_EQ(no_key.error().display(),
              "Invalid data format: Modification 1: Missing _id to locate document");
    // An update that finds no document is an error, unlike a remove. The key is well formed, so
    // the failure is one of the query and not of the data.
    auto gone = mongo().apply_row_edits(
        database_, "c",
        {RowEdit::update({{"_id", CellValue::from_bson("ObjectId('0000000000000000000000e5')")}},
                         {{"age", CellValue::from_int(1)}})},
        {});
    EXPECT_EQ(gone.error().display(),
              "Query failed: Document no longer exists (may have been deleted)");
    // The sampled type of age is int, and text that cannot be read as one is refused instead of
    // changing the field's type. The message shows how to ask for a string.
    auto typed = mongo().apply_row_edits(
        database_, "c", {RowEdit::update({{"_id", id_a}}, {{"age", CellValue::from_text("abc")}})},
        {});
    EXPECT_EQ(
        typed.error().display(),
        "Invalid data format: Modification 1: Field 'age': 'abc' is not a valid int; quote it "
        "to convert to string, e.g. 'abc'");
    // Still the one original document, so none of the refused calls above wrote its insert.
    EXPECT_EQ(stored("c").size(), 1u);

    // $set would write "a.b" as b inside a, and "$x" as an operator: such a field is refused
    // rather than written somewhere else.
    for (const std::string name : {"a.b", "$x", "."}) {
        auto dotted = mongo().apply_row_edits(
            database_, "c", {RowEdit::update({{"_id", id_a}}, {{name, CellValue::from_int(2)}})},
            {});
        ASSERT_FALSE(dotted) << name;
        EXPECT_EQ(dotted.error().display(),
                  "Invalid data format: Modification 1: Field '" + name +
                      "' cannot be updated in place: an update reads a name with '.' or a "
                      "leading '$' as a path");
    }
    EXPECT_EQ(stored("c").size(), 1u);

    // Both inserts are well formed, so the clash shows only when the server receives the second.
    // By then the first is written, and the message says how many edits went through before the
    // failure.
    auto duplicate = mongo().apply_row_edits(
        database_, "c",
        {RowEdit::insert({{"_id", CellValue::from_bson("ObjectId('0000000000000000000000c3')")}}),
         RowEdit::insert({{"_id", CellValue::from_bson("ObjectId('0000000000000000000000c3')")}})},
        {});
    ASSERT_FALSE(duplicate);
    EXPECT_TRUE(duplicate.error().display().starts_with(
        "Query failed: Failed after applying 1 modification: Query failed: "))
        << duplicate.error().display();
}

TEST_F(MongoDriverTest, OperationTextsForTheStatementLog) {
    using Kind = driver::OperationPreview::Kind;
    // The preview builds the statement's text from the operation alone, so no orders collection is
    // needed.
    driver::OperationPreview fetch{Kind::FetchRows, database_, "orders", page(100), {}, {}};
    // The limit is 101 for a page of 100: one more row is asked for to learn whether another page
    // follows.
    EXPECT_EQ(mongo().operation_preview(fetch), "db.orders.find({}).limit(101)");
    // Page 2 is the third, so 2 x 100 rows are skipped. The added _id in the sort settles ties
    // between equal ages, without which rows could repeat or go missing from page to page.
    fetch.page.page = 2;
    fetch.page.query.sort = driver::SortSpec{"age", driver::SortDirection::Descending};
    EXPECT_EQ(mongo().operation_preview(fetch),
              "db.orders.find({}).sort({ age: -1, _id: 1 }).skip(200).limit(101)");
    driver::OperationPreview drop{Kind::DropTable, database_, "order-items", {}, {}, {}};
    EXPECT_EQ(mongo().operation_preview(drop), "db.getCollection('order-items').drop()");
    EXPECT_EQ(collection_ref("2024"), "db.getCollection('2024')");
    EXPECT_EQ(collection_ref("_x1"), "db._x1");
}

TEST_F(MongoDriverTest, RelationsAreSortedByName) {
    // Inserted in reverse order, so that a result in order of creation would fail.
    insert("b", {R"({"x": 1})"});
    insert("a", {R"({"y": 1})"});
    auto relations = mongo().list_relations(database_);
    ASSERT_TRUE(relations) << relations.error().display();
    ASSERT_EQ(relations->relations.size(), 2u);
    EXPECT_EQ(relations->relations[0].name, "a");
    EXPECT_EQ(relations->relations[1].name, "b");
    EXPECT_TRUE(relations->relations[0].columns[0].indexed);  // _id, the primary key
}

TEST_F(MongoDriverTest, StatisticsOfADatabaseStopAtFiveHundredCollections) {
    {
        // The block returns the leased client to the pool before the driver needs one.
        auto lease = pool_->lease();
        mongoc_database_t* db = mongoc_client_get_database(lease.get(), database_.c_str());
        // 501 collections is one above the limit. They are made with the library directly and
        // empty, since only their number matters here.
        for (int i = 0; i < 501; ++i) {
            bson_error_t error;
            mongoc_collection_t* made = mongoc_database_create_collection(
                db, ("c" + std::to_string(i)).c_str(), nullptr, &error);
            ASSERT_NE(made, nullptr) << error.message;
            mongoc_collection_destroy(made);
        }
        mongoc_database_destroy(db);
    }
    auto refused = mongo().table_sizes(database_);
    ASSERT_FALSE(refused);
    // Above the limit the answer is an error and not the sizes of the first 500.
    EXPECT_EQ(refused.error().display(), "Collection statistics for more than 500 collections");
    // With 500 the driver asks for each collection's statistics.
    ASSERT_TRUE(mongo().drop_table(database_, "c500"));
    auto sizes = mongo().table_sizes(database_);
    ASSERT_TRUE(sizes) << sizes.error().display();
    // Dropping one collection brings the count to the limit itself, which is still served in full.
    EXPECT_EQ(sizes->size(), 500u);
}

// The peer knows the collStats command but not the $collStats stage.
TEST_F(MongoDriverTest, StatisticsComeFromTheCommandWhereTheStageIsUnknown) {
    insert("c", {R"({"a": 1})", R"({"a": 2})", R"({"a": 3})"});
    auto info = mongo().table_info(database_, "c");
    ASSERT_TRUE(info) << info.error().display();
    // Three documents were inserted, and the estimate has to come from the command's reply since
    // the stage fails here.
    EXPECT_EQ(info->row_estimate, 3u);
    ASSERT_TRUE(info->table_size);
    EXPECT_GT(*info->table_size, 0u);
    EXPECT_TRUE(info->index_size);

    // The shell form of the same statistics gives a single row with a column for each field of the
    // reply, so the value is looked up by name and not by a fixed position.
    auto stats = mongo().execute(database_, "db.c.stats()", 10);
    ASSERT_TRUE(stats) << stats.error().display();
    const auto* rows = stats->first_rows();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->row_count(), 1u);
    const auto names = column_names(*rows);
    const auto count = std::find(names.begin(), names.end(), "count");
    ASSERT_NE(count, names.end()) << fmt::format("{}", fmt::join(names, ", "));
    EXPECT_EQ(rows->cell(0, static_cast<std::size_t>(count - names.begin())),
              CellValue::from_int(3));
}

TEST_F(MongoDriverTest, DropForgetsTheSampledFields) {
    insert("c", {R"({"a": 1})"});
    // This first look makes the driver remember field a. Without the reset on drop, the second
    // look would still end with a and not with b.
    ASSERT_TRUE(mongo().table_columns(database_, "c"));
    ASSERT_TRUE(mongo().drop_table(database_, "c"));
    insert("c", {R"({"b": 1})"});
    auto columns = mongo().table_columns(database_, "c");
    ASSERT_TRUE(columns);
    EXPECT_EQ(columns->back().name, "b");
}

TEST_F(MongoDriverTest, ExecuteRunsOneStatementOnTheGivenDatabase) {
    insert("c", {R"({"a": 1})"});
    auto result = mongo().execute(database_, "db.c.countDocuments({})", 10);
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(*result->first_cell(), CellValue::from_int(1));
    auto version = mongo().server_version();
    ASSERT_TRUE(version) << version.error().display();
    // kill_statement answers with an error here; an operation is ended through kill_process, as
    // the scripted process test shows.
    EXPECT_EQ(mongo().kill_statement({.id = 1}, false).error().display(), "Kill process");
}

TEST_F(MongoDriverTest, ImportBatchesByConflictPolicy) {
    insert("c", {R"({"_id": {"$oid": "0000000000000000000000a1"}, "a": 0, "b": 0})"});
    const std::string id = R"({"_id": {"$oid": "0000000000000000000000a1"}})";
    // Builds the batch context for one policy. The second argument chooses between stopping at a
    // failure and passing over the failed document.
    const auto context = [&](driver::ConflictPolicy policy, bool skip_errors) {
        driver::ImportOptions options;
        options.conflict = std::move(policy);
        options.skip_failed_rows = skip_errors;
        return ImportBatchContext{mongo(), database_, "c", options};
    };
    // Upsert by _id: the existing document gets $set, a document without _id is inserted.
    const std::vector<Document> batch = {
        json(R"({"_id": {"$oid": "0000000000000000000000a1"}, "a": 1})"), json(R"({"x": 1})")};
    auto written = write_import_batch(
        context(driver::ConflictPolicy{driver::ConflictPolicy::Update{{"_id"}}}, false), batch);
    ASSERT_TRUE(written) << written.error().display();
    // The result lists the documents that failed, so an empty list means the whole batch was
    // written.
    EXPECT_TRUE(written->empty());
    // Field b keeps its 0 because an update sets only the fields the incoming document carries.
    EXPECT_EQ(stored("c", id),
              std::vector<std::string>{
                  R"({ "_id" : { "$oid" : "0000000000000000000000a1" }, "a" : 1, "b" : 0 })"});
    EXPECT_EQ(stored("c").size(), 2u);
    // Replace drops the fields the document does not carry.
    written = write_import_batch(
        context(driver::ConflictPolicy{driver::ConflictPolicy::Replace{{"_id"}, {}}}, false),
        std::vector<Document>{json(R"({"_id": {"$oid": "0000000000000000000000a1"}, "c": 1})")});
    ASSERT_TRUE(written) << written.error().display();
    // Here a and b are gone: replacing leaves the _id and what the new document holds.
    EXPECT_EQ(stored("c", id),
              std::vector<std::string>{
                  R"({ "_id" : { "$oid" : "0000000000000000000000a1" }, "c" : 1 })"});

    // An upsert of a dotted field would write it as a path: that document is refused, alone
    // when failures are skipped, and nothing is written when they stop the import.
    const std::vector<Document> dotted = {
        json(R"({"_id": {"$oid": "0000000000000000000000a1"}, "p.q": 1})"),
        json(R"({"_id": {"$oid": "0000000000000000000000a2"}, "d": 1})")};
    written = write_import_batch(
        context(driver::ConflictPolicy{driver::ConflictPolicy::Update{{"_id"}}}, false), dotted);
    ASSERT_TRUE(written) << written.error().display();
    // Position 0 is the document's place in the batch. The second document is valid, yet the count
    // stays at 2: when failures stop the import, all documents are checked before the first is
    // sent.
    ASSERT_EQ(written->size(), 1u);
    EXPECT_EQ((*written)[0].position, 0u);
    EXPECT_EQ(stored("c").size(), 2u);
    written = write_import_batch(
        context(driver::ConflictPolicy{driver::ConflictPolicy::Update{{"_id"}}}, true), dotted);
    ASSERT_TRUE(written) << written.error().display();
    ASSERT_EQ(written->size(), 1u);
    EXPECT_EQ((*written)[0].error.display(),
              "Invalid data format: Field 'p.q' cannot be updated in place: an update reads a "
              "name with '.' or a leading '$' as a path");
    // The refused document left the stored one as it was, so the same _id still has just c.
    EXPECT_EQ(stored("c", id),
              std::vector<std::string>{
                  R"({ "_id" : { "$oid" : "0000000000000000000000a1" }, "c" : 1 })"});
    // With failures skipped, the valid second document was written, which takes the count from 2
    // to 3.
    EXPECT_EQ(stored("c").size(), 3u);

    // A document of nothing but an _id leaves no field to set. $setOnInsert keeps the update from
    // being empty: it creates the document when it is missing and changes nothing when it exists.
    EXPECT_EQ(
        test::to_json(*upsert_statement(json(R"({"_id": 5})"), false).get()),
        R"({ "q" : { "_id" : 5 }, "u" : { "$setOnInsert" : { "_id" : 5 } }, "upsert" : true })");
}

// Answers of a real server that the peer does not give, scripted.
TEST(MongoDriverScripted, ProcessListAndKillOp) {
    // Four kinds of entry: a running query, an idle connection without an opid, the currentOp call
    // itself, and an internal thread without a client.
    ScriptedServer server(R"({"replies": [{"command": "currentOp", "reply": {"ok": 1, "inprog": [
        {"opid": 123, "connectionId": 45, "client": "10.0.0.1:5000", "active": true, "op": "query",
         "ns": "shop.orders", "secs_running": 3, "command": {"find": "orders"},
         "effectiveUsers": [{"user": "ann", "db": "admin"}]},
        {"connectionId": 45, "client": "10.0.0.2:6000", "active": false, "appName": "mongosh"},
        {"opid": 7, "client": "10.0.0.3:1", "active": true, "ns": "admin.$cmd", "secs_running": -1,
         "command": {"currentOp": 1}},
        {"opid": 9, "desc": "internal thread"}
    ]}}]})");
    ASSERT_TRUE(server.running());
    auto driver = MongoDriver::connect(test::options_for(server.uri()));
    ASSERT_TRUE(driver) << driver.error().display();
    auto log = std::make_shared<driver::StatementLog>();
    (*driver)->set_statement_log(log);
    auto processes = (*driver)->process_list();
    ASSERT_TRUE(processes) << processes.error().display();
    // The internal thread is left out. The others come back as 7, 45 and 123, not in the order of
    // the reply.
    ASSERT_EQ(processes->size(), 3u);
    const auto& own = (*processes)[0];
    EXPECT_EQ(own.id, 7u);
    // The entry is recognised as the driver's own by its command, currentOp.
    EXPECT_TRUE(own.is_current);
    EXPECT_EQ(own.database, "admin");
    // The entry has no op, which reads as the state none, and its negative running time gives no
    // value instead of wrapping round to a huge unsigned one.
    EXPECT_EQ(own.state, "none");
    EXPECT_FALSE(own.seconds);
    const auto& idle = (*processes)[1];
    // Without an opid the connectionId stands in as the id. The state combines the inactive flag
    // with the application's name.
    EXPECT_EQ(idle.id, 45u);
    EXPECT_EQ(idle.state, "idle (mongosh)");
    const auto& query = (*processes)[2];
    EXPECT_EQ(query.id, 123u);
    EXPECT_EQ(query.user, "ann");
    // The database is the part of the namespace before the first dot, so shop.orders gives shop
    // and admin.$cmd gives admin.
    EXPECT_EQ(query.database, "shop");
    EXPECT_EQ(query.seconds, 3u);
    EXPECT_EQ(query.statement, "{ find: 'orders' }");

    // Ending an operation leaves two traces, both checked: the shell text in the log and the
    // killOp command the server received.
    ASSERT_TRUE((*driver)->kill_process({.id = 7}, true));
    EXPECT_EQ(log->entries().back().text, "db.killOp(7)");
    const auto killed = server.commands_with("killOp");
    ASSERT_EQ(killed.size(), 1u);
    EXPECT_NE(killed[0].find(R"("killOp": 1, "op": 7)"), std::string::npos) << killed[0];
}

TEST(MongoDriverScripted, CollectionStatisticsAreSummedOverShards) {
    ScriptedServer server(R"({"replies": [{"command": "aggregate", "reply": {"ok": 1, "cursor": {
        "id": {"$numberLong": "0"}, "ns": "shop.orders", "firstBatch": [
          {"storageStats": {"size": 10, "count": 12.9, "storageSize": 100}},
          {"storageStats": {"size": {"$numberLong": "20"}, "count": -1, "totalIndexSize": 5}},
          {"other": 1}]}}}]})");
    ASSERT_TRUE(server.running());
    auto driver = MongoDriver::connect(test::options_for(server.uri()));
    ASSERT_TRUE(driver) << driver.error().display();
    auto info = (*driver)->table_info("shop", "orders");
    ASSERT_TRUE(info) << info.error().display();
    // The sums, shard by shard: size is 10 + 20 = 30, the count 12.9 is cut to 12 and the -1
    // ignored, and the index size 5 comes from the second shard alone. The total is storage plus
    // indexes, 100 + 5 = 105. The entry without storageStats adds nothing.
    EXPECT_EQ(info->table_size, 30u);
    EXPECT_EQ(info->row_estimate, 12u);
    EXPECT_EQ(info->index_size, 5u);
    EXPECT_EQ(info->total_size, 105u);
    EXPECT_FALSE(info->comment);
    // The search text starts with the brace, so it finds a command whose first field is collStats
    // and not the $collStats stage inside the aggregate.
    EXPECT_TRUE(server.commands_with(R"({"collStats")").empty()) << "the stage served";
}

// A server that refuses the $collStats stage as unknown is asked the collStats command; any
// other refusal is the answer, and a server that knows neither says so.
TEST(MongoDriverScripted, CollectionStatisticsFallBackToTheCommandOnlyForAnUnknownStage) {
    // Names the failure by a code of its own, whereas the next reply has the general code 1 and
    // still has to count as an unknown stage.
    constexpr const char* kUnknownStage = R"({"ok": 0, "code": 40324,
        "codeName": "Location40324", "errmsg": "Unrecognized pipeline stage name: '$collStats'"})";
    constexpr const char* kUnclassified = R"({"ok": 0, "code": 1, "codeName": "InternalError",
        "errmsg": "unregistered pipeline operator $collStats."})";
    constexpr const char* kUnauthorized =
        R"({"ok": 0, "code": 13, "codeName": "Unauthorized", "errmsg": "not allowed"})";
    constexpr const char* kNoCommand = R"({"ok": 0, "code": 59, "codeName": "CommandNotFound",
        "errmsg": "no such command: 'collStats'"})";
    // Without totalIndexSize there is no index size, and no total either: a sum with a missing
    // part would be too small. The full reply below gives 64 + 16 = 80.
    constexpr const char* kPartial =
        R"({"ok": 1, "ns": "shop.orders", "size": 40, "count": 4, "storageSize": 64})";
    constexpr const char* kFull = R"({"ok": 1, "ns": "shop.orders", "size": 40, "count": 4,
        "storageSize": 64, "totalIndexSize": 16, "nindexes": 1})";
    // One scripted server per case. The expected info is compared only when error is empty, and
    // command_sent says whether the driver may fall back to the command.
    struct Case {
        const char* name;
        const char* aggregate;
        const char* command;
        bool command_sent;
        // Filled by position in the cases below, where 40 is the table size, 16 the index size, 80
        // the total and 4 the row estimate; reordering the fields of TableInfo would change what
        // they mean.
        driver::TableInfo expected;
        std::string error;  // empty: the read succeeds
    };
    const std::vector<Case> cases = {
        {"unknown stage, partial reply", kUnknownStage, kPartial, true, {{}, 40, {}, {}, 4}, ""},
        {"unclassified refusal", kUnclassified, kFull, true, {{}, 40, 16, 80, 4}, ""},
        {"stage not allowed",
         kUnauthorized,
         kFull,
         false,
         {},
         "Query failed: not allowed (Unauthorized)"},
        {"command not allowed",
         kUnknownStage,
         kUnauthorized,
         true,
         {},
         "Query failed: not allowed (Unauthorized)"},
        {"neither known",
         kUnknownStage,
         kNoCommand,
         true,
         {},
         "Query failed: The server gives no collection statistics: Unrecognized pipeline stage "
         "name: "
         "'$collStats' (Location40324); no such command: 'collStats' (CommandNotFound)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The text is a fmt pattern: doubled braces stand for literal ones, and the two single
        // pairs take the replies to aggregate and collStats.
        ScriptedServer server(fmt::format(
            R"({{"replies": [{{"command": "aggregate", "reply": {}}},
                {{"command": "collStats", "reply": {}}},
                {{"command": "listCollections", "reply": {{"ok": 1, "cursor": {{
                  "id": {{"$numberLong": "0"}}, "ns": "shop.$cmd.listCollections",
                  "firstBatch": [{{"name": "orders", "type": "collection", "options": {{}}}}]}}}}}}]}})",
            c.aggregate, c.command));
        ASSERT_TRUE(server.running());
        auto driver = MongoDriver::connect(test::options_for(server.uri()));
        ASSERT_TRUE(driver) << driver.error().display();
        auto info = (*driver)->table_info("shop", "orders");
        if (c.error.empty()) {
            ASSERT_TRUE(info) << info.error().display();
            EXPECT_EQ(*info, c.expected);
        } else {
            ASSERT_FALSE(info);
            EXPECT_EQ(info.error().display(), c.error);
        }
        // Counts the fallbacks: one after an unknown stage, none after a refusal for lack of
        // rights, where a second question could cover up the real answer.
        EXPECT_EQ(server.commands_with(R"({"collStats")").size(), c.command_sent ? 1u : 0u);
    }
}

TEST(MongoDriverScripted, SignInFailureIsPlainWords) {
    ScriptedServer server(R"({"replies": [{"command": "saslStart", "reply": {"ok": 0, "code": 18,
        "codeName": "AuthenticationFailed", "errmsg": "Authentication failed."}}]})");
    ASSERT_TRUE(server.running());
    auto options = test::options_for(server.uri());
    // The credential lists user, password and auth source. The scripted server refuses whatever is
    // sent, so the sign-in fails at its first step.
    options.credential = driver::MongoCredential{"ann", "wrong", "admin"};
    auto driver = MongoDriver::connect(options);
    ASSERT_FALSE(driver);
    // The driver's own wording replaces the server's brief message and names all three things that
    // may be wrong.
    EXPECT_EQ(
        driver.error().display(),
        "Connection failed: Authentication failed: incorrect username, password, or auth source");
}

// The library takes the credential as C strings: one holding a NUL would reach the server cut
// short, so it is refused before any sign-in.
TEST(MongoDriverScripted, CredentialHoldingANulIsRefusedNotCutShort) {
    // The length has to be given: built from the literal alone, the string would end at its
    // leading NUL and be empty.
    const std::string tail("\0tail", 5);
    // The NUL sits in a different part each time, so user, password and auth source are each
    // checked.
    const driver::MongoCredential cases[] = {
        {"ann" + tail, "pw", "admin"},
        {"ann", "pw" + tail, "admin"},
        {"ann", "pw", "admin" + tail},
    };
    for (const auto& credential : cases) {
        // The server would refuse any sign-in with its own message, so an error that speaks of the
        // NUL shows the credential was refused for that reason.
        ScriptedServer server(R"({"replies": [{"command": "saslStart", "reply": {"ok": 0,
            "code": 18, "codeName": "AuthenticationFailed", "errmsg": "Authentication failed."}}]})");
        ASSERT_TRUE(server.running());
        auto options = test::options_for(server.uri());
        options.credential = credential;
        auto driver = MongoDriver::connect(options);
        ASSERT_FALSE(driver);
        EXPECT_NE(driver.error().display().find("holds a NUL character"), std::string::npos)
            << driver.error().display();
    }
}

TEST(MongoAdmin, IndexDefinitionsAndWriteErrors) {
    const std::vector<Document> indexes = {
        json(R"({"v": 2, "key": {"_id": 1}, "name": "_id_"})"),
        json(R"({"v": 2, "key": {"a": 1}, "name": "a_1", "ns": "x.y"})")};
    // The _id_ index is left out, since MongoDB creates it with the collection. Of the other
    // index, key and name are kept, while v and ns are dropped.
    EXPECT_EQ(index_definitions(indexes), std::vector<std::string>{*shell::to_extended_json(
                                              *json(R"({"key": {"a": 1}, "name": "a_1"})").get(),
                                              shell::ExtendedJson::Canonical)});
    // A write error without a message still becomes an issue with a general text, because its
    // index tells which document failed.
    auto element = Value::from_document(*json(R"({"index": 1})").get());
    auto issue = write_error_issue(element.raw());
    ASSERT_TRUE(issue);
    EXPECT_EQ(issue->position, 1u);
    EXPECT_EQ(issue->error.display(), "Query failed: Write error");
    // A negative index points at no document in the batch, so there is no issue to report.
    EXPECT_FALSE(write_error_issue(Value::from_document(*json(R"({"index": -1})").get()).raw()));
}

}  // namespace
}  // namespace velmo::db::mongo

namespace velmo::db::mongo {
namespace {

TEST(MongoImportStreams, TextsAreNumberedAndErrorsDoNotStopTheStream) {
    // In order: a document, a blank text, an array, a failed read and another document. Every
    // texts() call below takes the next one, so the checks depend on their order.
    const std::vector<std::expected<std::string, driver::DbError>> inner = {
        std::string("{a: 1}"), std::string("  "), std::string("[1, 2]"),
        std::unexpected(driver::DbError::query("read failed")), std::string("{b: 2}")};
    std::size_t at = 0;
    auto texts =
        documents_from_texts([&]() -> std::expected<std::optional<std::string>, driver::DbError> {
            // The end is a successful result with an empty optional, which sets it apart from a
            // failed read.
            if (at >= inner.size()) return std::optional<std::string>{};
            const auto& item = inner[at++];
            if (!item) return std::unexpected(item.error());
            return std::optional<std::string>(*item);
        });
    EXPECT_EQ((*texts())->field_count(), 1u);
    // The blank text gives an empty document and not an error, and it takes number 2, so the array
    // after it is reported as Document 3.
    EXPECT_TRUE((*texts())->empty());
    EXPECT_EQ(texts().error().display(),
              "Invalid data format: Document 3: Expected a document { ... }");
    EXPECT_EQ(texts().error().display(), "Query failed: read failed");
    EXPECT_EQ((*texts())->field_count(), 1u);  // numbered 5: the failed read counted too
    EXPECT_FALSE(*texts());
}

TEST(MongoImportStreams, RowsPairWithTheShorterListAndLeaveNullsOut) {
    // A complete row with a null, a row whose shell text does not parse, and a row with more
    // values than the second list of names.
    const std::vector<std::vector<driver::CellValue>> rows = {
        {driver::CellValue::from_int(1), driver::CellValue::null(),
         driver::CellValue::from_text("x")},
        {driver::CellValue::from_bson("{ broken")},
        {driver::CellValue::from_int(2), driver::CellValue::from_int(3),
         driver::CellValue::from_int(4)},
    };
    auto documents = documents_from_rows({"_id", "name", "note"}, rows);
    EXPECT_EQ(test::to_json(*(*documents())->get()), R"({ "_id" : 1, "note" : "x" })");
    // The unreadable value fails its own row, and the error arrives when that row is pulled, not
    // when the stream is made.
    EXPECT_TRUE(documents().error().display().starts_with("Invalid data format: "));
    // The span starts at the third row, which has three values for two names; the value without a
    // name is dropped, leaving two fields.
    auto short_names = documents_from_rows({"a", "b"}, std::span(rows).subspan(2));
    EXPECT_EQ((*short_names())->field_count(), 2u);
}

}  // namespace
}  // namespace velmo::db::mongo
