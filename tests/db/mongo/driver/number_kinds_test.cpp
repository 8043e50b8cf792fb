// Every write path of a collection grid keeps a number's BSON type, as the server's own $type reads
// it: an Int64 small enough for 32 bits, a Double holding a whole number and a Decimal128 included.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

#include "db/mongo/driver/mongo_driver.h"
#include "db/mongo/shell/text_writer.h"
#include "db/mongo/support/peer.h"
#include "db/mongo/support/scripted_server.h"
#include "db/mongo/tree/document_edit.h"

namespace velmo::db::mongo {
namespace {

using driver::CellValue;
using driver::ColumnValue;
using driver::RowEdit;
using test::json;

struct Kind {
    const char* name;
    const char* stored;      // canonical Extended JSON of the value
    const char* type;        // as $type names it
    const char* shell_text;  // as the JSON view shows it
};

const Kind kKinds[] = {
    {"int32", R"({"$numberInt": "5"})", "int", "5"},
    {"int64 small", R"({"$numberLong": "5"})", "long", "Long('5')"},
    {"int64 past 2^53", R"({"$numberLong": "9007199254740993"})", "long",
     "Long('9007199254740993')"},
    {"double integral", R"({"$numberDouble": "5.0"})", "double", "5.0"},
    {"double fractional", R"({"$numberDouble": "2.5"})", "double", "2.5"},
    {"decimal128", R"({"$numberDecimal": "5"})", "decimal", "Decimal128('5')"},
};
constexpr std::size_t kKindCount = std::size(kKinds);

std::string id_text(std::size_t i) {
    return fmt::format("0000000000000000000000a{}", i);
}

// The kind as the test peer hands it back: it stores an Int64 that fits a double's integers and a
// whole Double as Int32 (the commands sent are checked on a scripted server below).
Kind as_peer_reads(const Kind& kind) {
    const std::string_view name = kind.name;
    if (name == "int64 small" || name == "double integral") return {kind.name, "", "int", "5"};
    return kind;
}

CellValue id_cell(const std::string& id) {
    return CellValue::from_bson("ObjectId('" + id + "')");
}

class MongoNumberKindsTest : public test::PeerTest {
  public:
    using PeerTest::database_;

    MongoDriver& mongo() {
        if (!driver_) {
            driver_ = std::make_shared<MongoDriver>(pool_, false);
            driver_->set_statement_log(log_);
        }
        return *driver_;
    }
    // The statement a path typed itself, which the log does not hold.
    std::string typed_statement;
    std::string last_logged() const {
        if (!typed_statement.empty()) return typed_statement;
        const auto entries = log_->entries();
        return entries.empty() ? std::string() : entries.back().text;
    }

    // One document per kind under "n", in one collection, so the field's sampled type is
    // another kind for most of them.
    void fill(const std::string& collection) {
        std::vector<std::string> documents;
        for (std::size_t i = 0; i < kKindCount; ++i)
            documents.push_back(fmt::format(R"({{"_id": {{"$oid": "{}"}}, "n": {}, "other": 1}})",
                                            id_text(i), kKinds[i].stored));
        insert(collection, documents);
    }

    struct Row {
        std::vector<std::string> columns;
        std::vector<CellValue> cells;
        std::size_t column(const std::string& name) const {
            return static_cast<std::size_t>(std::find(columns.begin(), columns.end(), name) -
                                            columns.begin());
        }
    };

    // The grid's row of the document, as read.
    Row row(const std::string& collection, const std::string& id) {
        driver::PageRequest request;
        request.page_size = 20;
        auto read = mongo().fetch_rows(database_, collection, request);
        Row out;
        EXPECT_TRUE(read && read->first_rows()) << (read ? "no rows" : read.error().display());
        if (!read || !read->first_rows()) return out;
        const auto& rows = *read->first_rows();
        for (const auto& column : rows.columns()) out.columns.push_back(column.name);
        const std::size_t id_column = out.column("_id");
        for (std::size_t r = 0; r < rows.row_count(); ++r) {
            if (rows.cell(r, id_column) != id_cell(id)) continue;
            for (std::size_t c = 0; c < rows.column_count(); ++c)
                out.cells.push_back(rows.cell(r, c));
        }
        EXPECT_FALSE(out.cells.empty()) << "no document " << id;
        return out;
    }

    void commit(const std::string& collection, const std::vector<RowEdit>& edits) {
        auto applied = mongo().apply_row_edits(database_, collection, edits, {});
        ASSERT_TRUE(applied) << applied.error().display();
    }

    // The $type the server gives "n" of the document, and the value as canonical Extended JSON.
    std::pair<std::string, std::string> stored_n(const std::string& collection,
                                                 const std::string& id) {
        auto lease = pool_->lease();
        mongoc_collection_t* c =
            mongoc_client_get_collection(lease.get(), database_.c_str(), collection.c_str());
        auto pipeline = json(fmt::format(
            R"({{"pipeline": [{{"$match": {{"_id": {{"$oid": "{}"}}}}}},
                {{"$project": {{"_id": 0, "t": {{"$type": "$n"}}, "n": 1}}}}]}})",
            id));
        mongoc_cursor_t* cursor =
            mongoc_collection_aggregate(c, MONGOC_QUERY_NONE, pipeline.get(), nullptr, nullptr);
        std::pair<std::string, std::string> found{"(none)", ""};
        const bson_t* document;
        if (mongoc_cursor_next(cursor, &document)) {
            if (auto t = utf8_field(*document, "t")) found.first = *t;
            bson_t* only_n = bson_new();
            bson_copy_to_excluding_noinit(document, only_n, "t", nullptr);
            found.second =
                shell::to_extended_json(*only_n, shell::ExtendedJson::Canonical).value_or("?");
            bson_destroy(only_n);
        }
        bson_error_t error;
        EXPECT_FALSE(mongoc_cursor_error(cursor, &error)) << error.message;
        mongoc_cursor_destroy(cursor);
        mongoc_collection_destroy(c);
        return found;
    }

    std::shared_ptr<driver::StatementLog> log_ = std::make_shared<driver::StatementLog>();
    std::shared_ptr<MongoDriver> driver_;
};

// Each path writes document i (or a copy of it under `copy`) from its row as read.
struct WritePath {
    const char* name;
    bool writes_n;
    std::function<void(MongoNumberKindsTest&, const std::string& collection, const std::string& id,
                       const std::string& copy)>
        write;
};

TEST_F(MongoNumberKindsTest, EveryWritePathKeepsEachNumbersType) {
    using Self = MongoNumberKindsTest;
    const WritePath paths[] = {
        {"grid edit of the field to its own text", true,
         [](Self& self, const std::string& c, const std::string& id, const std::string&) {
             const auto row = self.row(c, id);
             const auto& cell = row.cells[row.column("n")];
             self.commit(c, {RowEdit::update(
                                {{"_id", id_cell(id)}},
                                {{"n", CellValue::from_text(driver::cell_display_text(cell))}})});
         }},
        {"grid edit of another field", false,
         [](Self& self, const std::string& c, const std::string& id, const std::string&) {
             self.commit(c, {RowEdit::update({{"_id", id_cell(id)}},
                                             {{"other", CellValue::from_text("2")}})});
         }},
        {"JSON view edit of another field", false,
         [](Self& self, const std::string& c, const std::string& id, const std::string&) {
             const auto row = self.row(c, id);
             auto text = tree::row_to_text(row.columns, row.cells);
             ASSERT_TRUE(text) << text.error();
             const auto other = text->find("other: 1");
             ASSERT_NE(other, std::string::npos) << *text;
             text->replace(other, 8, "other: 2");
             auto changes = tree::diff_document_text(row.columns, row.cells, *text);
             ASSERT_TRUE(changes) << changes.error();
             std::vector<ColumnValue> values;
             for (const auto& [column, cell] : changes->columns)
                 values.push_back({row.columns[column], cell});
             self.commit(c, {RowEdit::update({{"_id", id_cell(id)}}, values)});
         }},
        {"Duplicate Row", true,
         [](Self& self, const std::string& c, const std::string& id, const std::string& copy) {
             const auto row = self.row(c, id);
             std::vector<ColumnValue> values;
             for (std::size_t i = 0; i < row.columns.size(); ++i)
                 values.push_back(
                     {row.columns[i], row.columns[i] == "_id" ? id_cell(copy) : row.cells[i]});
             self.commit(c, {RowEdit::insert(values)});
         }},
        {"row's shell text run as an insert", true,
         [](Self& self, const std::string& c, const std::string& id, const std::string& copy) {
             const auto row = self.row(c, id);
             auto text = tree::row_to_text(row.columns, row.cells);
             ASSERT_TRUE(text) << text.error();
             const auto at = text->find(id);
             ASSERT_NE(at, std::string::npos) << *text;
             text->replace(at, id.size(), copy);
             self.typed_statement = "db." + c + ".insertOne(" + *text + ")";
             auto ran =
                 self.mongo().execute(self.database_, "db." + c + ".insertOne(" + *text + ")", 10);
             ASSERT_TRUE(ran) << ran.error().display();
         }},
        {"tree view edit of the value to its own text", true,
         [](Self& self, const std::string& c, const std::string& id, const std::string&) {
             const auto row = self.row(c, id);
             const auto& cell = row.cells[row.column("n")];
             auto entries = tree::cell_entries("n", cell, row.column("n"));
             ASSERT_TRUE(entries);
             auto edited = tree::set_value_at(cell, {}, entries->text);
             ASSERT_TRUE(edited) << edited.error();
             self.commit(c, {RowEdit::update({{"_id", id_cell(id)}}, {{"n", *edited}})});
         }},
    };
    for (std::size_t p = 0; p < std::size(paths); ++p) {
        SCOPED_TRACE(paths[p].name);
        const std::string collection = fmt::format("kinds{}", p);
        fill(collection);
        for (std::size_t i = 0; i < kKindCount; ++i) {
            SCOPED_TRACE(kKinds[i].name);
            const std::string id = id_text(i);
            const std::string copy = fmt::format("0000000000000000000000b{}", i);
            const auto before = stored_n(collection, id);
            ASSERT_NO_FATAL_FAILURE(paths[p].write(*this, collection, id, copy));
            // The write as sent, in the log's shell text of the very document that went out.
            const std::string sent = last_logged();
            const Kind read = as_peer_reads(kKinds[i]);
            if (paths[p].writes_n) {
                EXPECT_NE(sent.find(fmt::format("n: {}", read.shell_text)), std::string::npos)
                    << sent;
            } else {
                EXPECT_EQ(sent.find("n: "), std::string::npos) << sent;
            }
            // And as the server stores a copy. An update on the test peer rewrites the whole
            // document into its own objects (an Int64 past 2^53 as { low, high, unsigned }, a
            // Decimal128 as { bytes }), so only its inserts are compared.
            const auto stored_copy = stored_n(collection, copy);
            if (stored_copy.first != "(none)") {
                EXPECT_EQ(stored_copy, before);
            }
            typed_statement.clear();
        }
    }
}

// What the JSON and tree views show of each kind: the shell's typed form and the type's name.
TEST_F(MongoNumberKindsTest, ViewsShowEachNumbersTypeAsRead) {
    fill("kinds");
    for (std::size_t i = 0; i < kKindCount; ++i) {
        SCOPED_TRACE(kKinds[i].name);
        const auto row = this->row("kinds", id_text(i));
        ASSERT_FALSE(row.cells.empty());
        auto text = tree::row_to_text(row.columns, row.cells);
        ASSERT_TRUE(text) << text.error();
        const Kind read = as_peer_reads(kKinds[i]);
        EXPECT_NE(text->find(fmt::format("n: {},", read.shell_text)), std::string::npos) << *text;
        auto entries = tree::cell_entries("n", row.cells[row.column("n")], row.column("n"));
        ASSERT_TRUE(entries);
        EXPECT_EQ(entries->type_name, read.type);
        EXPECT_EQ(entries->text, read.shell_text);
    }
}

// The commands the driver sends, read by a server that stores nothing and so changes no type:
// a document holding every kind, in a collection whose sampled fields all hold Int32, read into
// the grid, then duplicated, and each number edited to its own text.
TEST(MongoNumberKindsScripted, WritesSendEachNumberAsItsType) {
    std::string fields;
    std::string sampled;
    for (std::size_t i = 0; i < kKindCount; ++i) {
        fields += fmt::format(R"(, "n{}": {})", i, kKinds[i].stored);
        sampled += fmt::format(R"(, "n{}": {{"$numberInt": "1"}})", i);
    }
    const auto cursor = [](const std::string& document) {
        return fmt::format(R"({{"ok": 1, "cursor": {{"id": {{"$numberLong": "0"}}, "ns": "d.c",
            "firstBatch": [{}]}}}})",
                           document);
    };
    const std::string id = R"("_id": {"$oid": "0000000000000000000000a1"})";
    test::ScriptedServer server(fmt::format(
        R"({{"log_mode": "canonical", "replies": [{{"command": "find", "reply": {}}},
            {{"command": "aggregate", "reply": {}}}, {{"command": "listCollections", "reply": {}}}]}})",
        cursor("{" + id + fields + "}"), cursor("{" + id + sampled + "}"),
        cursor(R"({"name": "c", "type": "collection", "options": {}})")));
    ASSERT_TRUE(server.running());
    auto driver = MongoDriver::connect(test::options_for(server.uri()));
    ASSERT_TRUE(driver) << driver.error().display();
    driver::PageRequest request;
    request.page_size = 10;
    auto read = (*driver)->fetch_rows("d", "c", request);
    ASSERT_TRUE(read && read->first_rows()) << (read ? "no rows" : read.error().display());
    const auto& rows = *read->first_rows();
    ASSERT_EQ(rows.row_count(), 1u);
    std::vector<ColumnValue> copy;
    std::vector<ColumnValue> typed;
    for (std::size_t c = 0; c < rows.column_count(); ++c) {
        const auto& name = rows.columns()[c].name;
        if (name == "_id") {
            copy.push_back({name, id_cell("0000000000000000000000b2")});
            continue;
        }
        copy.push_back({name, rows.cell(0, c)});
        typed.push_back({name, CellValue::from_text(driver::cell_display_text(rows.cell(0, c)))});
    }
    ASSERT_EQ(typed.size(), kKindCount);
    // The JSON view's edit of the Double to a bare 3 and of the Int64 to Long('6').
    std::vector<std::string> columns;
    std::vector<CellValue> cells;
    for (std::size_t c = 0; c < rows.column_count(); ++c) {
        columns.push_back(rows.columns()[c].name);
        cells.push_back(rows.cell(0, c));
    }
    auto text = tree::row_to_text(columns, cells);
    ASSERT_TRUE(text) << text.error();
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"n4: 2.5", "n4: 3"},
                                   {"n1: Long('5')", "n1: Long('6')"}}) {
        const auto at = text->find(from);
        ASSERT_NE(at, std::string::npos) << *text;
        text->replace(at, from.size(), to);
    }
    auto changes = tree::diff_document_text(columns, cells, *text);
    ASSERT_TRUE(changes) << changes.error();
    std::vector<ColumnValue> viewed;
    for (const auto& [column, cell] : changes->columns) viewed.push_back({columns[column], cell});

    const std::vector<ColumnValue> key = {{"_id", id_cell("0000000000000000000000a1")}};
    auto applied = (*driver)->apply_row_edits(
        "d", "c",
        {RowEdit::insert(copy), RowEdit::update(key, typed), RowEdit::update(key, viewed)}, {});
    ASSERT_TRUE(applied) << applied.error().display();
    const auto inserts = server.commands_with(R"("insert")");
    const auto updates = server.commands_with(R"("update")");
    ASSERT_EQ(inserts.size(), 1u);
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_NE(updates[1].find(
                  R"({"$set": {"n1": {"$numberLong": "6"}, "n4": {"$numberDouble": "3.0"}}})"),
              std::string::npos)
        << updates[1];
    for (std::size_t i = 0; i < kKindCount; ++i) {
        SCOPED_TRACE(kKinds[i].name);
        // As the server logs what it received: canonical Extended JSON, the types named.
        const std::string sent_field = fmt::format(R"("n{}": {})", i, kKinds[i].stored);
        EXPECT_NE(inserts[0].find(sent_field), std::string::npos) << inserts[0];
        EXPECT_NE(updates[0].find(sent_field), std::string::npos) << updates[0];
    }
}

}  // namespace
}  // namespace velmo::db::mongo
