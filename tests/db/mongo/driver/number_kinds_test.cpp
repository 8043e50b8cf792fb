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

std::string cursor_reply(const std::string& document) {
    return fmt::format(R"({{"ok": 1, "cursor": {{"id": {{"$numberLong": "0"}}, "ns": "d.c",
        "firstBatch": [{}]}}}})",
                       document);
}

// A scripted server's script: collection "c" of database "d" holds `document`, and sampling it
// finds `sampled`; the commands are logged with their types named.
std::string collection_script(const std::string& document, const std::string& sampled) {
    return fmt::format(
        R"({{"log_mode": "canonical", "replies": [{{"command": "find", "reply": {}}},
            {{"command": "aggregate", "reply": {}}}, {{"command": "listCollections", "reply": {}}}]}})",
        cursor_reply(document), cursor_reply(sampled),
        cursor_reply(R"({"name": "c", "type": "collection", "options": {}})"));
}

// A driver on the scripted server, and the grid's first page of its collection.
struct ScriptedGrid {
    std::shared_ptr<MongoDriver> driver;
    driver::ResultSet rows;
};

std::expected<ScriptedGrid, std::string> scripted_grid(const test::ScriptedServer& server) {
    if (!server.running()) return std::unexpected("the scripted server did not start");
    auto driver = MongoDriver::connect(test::options_for(server.uri()));
    if (!driver) return std::unexpected(driver.error().display());
    driver::PageRequest request;
    request.page_size = 10;
    auto read = (*driver)->fetch_rows("d", "c", request);
    if (!read) return std::unexpected(read.error().display());
    if (!read->first_rows() || read->first_rows()->row_count() != 1)
        return std::unexpected("no row");
    return ScriptedGrid{*driver, *read->first_rows()};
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
    const std::string id = R"("_id": {"$oid": "0000000000000000000000a1"})";
    test::ScriptedServer server(
        collection_script("{" + id + fields + "}", "{" + id + sampled + "}"));
    auto grid = scripted_grid(server);
    ASSERT_TRUE(grid) << grid.error();
    auto& driver = grid->driver;
    const auto& rows = grid->rows;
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
    auto applied = driver->apply_row_edits(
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

// Each path that takes number text typed by the user, writing `typed` over field `field` of a
// document read into the grid: the edit, or why it was refused before anything was sent.
struct TypedPath {
    const char* name;
    std::function<std::expected<RowEdit, std::string>(
        const std::vector<std::string>& columns, const std::vector<CellValue>& cells,
        const std::string& field, const std::string& typed)>
        edit;
};

const std::vector<ColumnValue> kTypedKey = {{"_id", id_cell("0000000000000000000000a1")}};

std::size_t column_of(const std::vector<std::string>& columns, const std::string& name) {
    return static_cast<std::size_t>(std::find(columns.begin(), columns.end(), name) -
                                    columns.begin());
}

const TypedPath kTypedPaths[] = {
    // The grid stages typed text as text wherever it is no plain number of the cell's kind.
    {"grid cell edit",
     [](const auto&, const auto&, const std::string& field,
        const std::string& typed) -> std::expected<RowEdit, std::string> {
         return RowEdit::update(kTypedKey, {{field, CellValue::from_text(typed)}});
     }},
    // A dialog or a paste over a field the grid shows as shell text stages shell text.
    {"dialog or paste over a shell-text cell",
     [](const auto&, const auto&, const std::string& field,
        const std::string& typed) -> std::expected<RowEdit, std::string> {
         return RowEdit::update(kTypedKey, {{field, CellValue::from_bson(typed)}});
     }},
    {"tree view edit",
     [](const auto& columns, const auto& cells, const std::string& field,
        const std::string& typed) -> std::expected<RowEdit, std::string> {
         auto edited = tree::set_value_at(cells[column_of(columns, field)], {}, typed);
         if (!edited) return std::unexpected(edited.error());
         return RowEdit::update(kTypedKey, {{field, *edited}});
     }},
    {"JSON view edit",
     [](const auto& columns, const auto& cells, const std::string& field,
        const std::string& typed) -> std::expected<RowEdit, std::string> {
         auto text = tree::row_to_text(columns, cells);
         if (!text) return std::unexpected(text.error());
         const auto value = tree::cell_to_bson(cells[column_of(columns, field)]);
         const std::string shown = field + ": " + shell::format_value(value->raw());
         const auto at = text->find(shown);
         if (at == std::string::npos) return std::unexpected("no " + shown + " in " + *text);
         text->replace(at, shown.size(), field + ": " + typed);
         auto changes = tree::diff_document_text(columns, cells, *text);
         if (!changes) return std::unexpected(changes.error());
         std::vector<ColumnValue> values;
         for (const auto& [column, cell] : changes->columns)
             values.push_back({columns[column], cell});
         return RowEdit::update(kTypedKey, values);
     }},
};

struct TypedCase {
    const char* field;     // of the document below
    const char* typed;     // as the user typed it
    const char* expected;  // canonical Extended JSON sent, or "!" and the start of the refusal
    // In the JSON view, where the text is read before its field's type is known, if not the same.
    const char* in_json_view = nullptr;
};

// The document every typed case edits: one field of each number kind and a string.
constexpr const char* kTypedFields =
    R"("i": {"$numberInt": "5"}, "l": {"$numberLong": "5"}, "d": {"$numberDouble": "2.5"},
       "m": {"$numberDecimal": "5.5"}, "s": "x",
       "n": {"m": {"$numberDecimal": "5.5"}, "a": [{"$numberDecimal": "1"}, {"$numberInt": "2"}]})";

const TypedCase kTypedCases[] = {
    {"d", "1e400", "!'1e400' is out of range for a double"},
    {"d", "-1e400", "!'-1e400' is out of range for a double"},
    {"d", "1e-400", "!'1e-400' is out of range for a double"},
    {"i", "1e400", "!'1e400' is out of range for a double"},
    {"d", "Infinity", R"({"$numberDouble": "Infinity"})"},
    {"d", "-Infinity", R"({"$numberDouble": "-Infinity"})"},
    {"d", "NaN", R"({"$numberDouble": "NaN"})"},
    {"m", "1e400", R"({"$numberDecimal": "1E+400"})"},
    {"m", "1.10", R"({"$numberDecimal": "1.10"})"},
    {"m", "0x1F", R"({"$numberDecimal": "31"})"},
    {"m", "1_0.50", R"({"$numberDecimal": "10.50"})"},
    {"m", "NaN", R"({"$numberDecimal": "NaN"})"},
    {"m", "-Infinity", R"({"$numberDecimal": "-Infinity"})"},
    // Hex, a trailing point and a negative zero keep the field's type; rounding is refused.
    {"l", "0x1F", R"({"$numberLong": "31"})"},
    {"d", "0x1F", R"({"$numberDouble": "31.0"})"},
    {"d", "-0", R"({"$numberDouble": "-0.0"})"},
    {"d", "9007199254740993", R"({"$numberLong": "9007199254740993"})"},
    {"i", "7.", R"({"$numberInt": "7"})"},
    {"l", "7.", R"({"$numberLong": "7"})"},
    {"d", "123456789012345678901234567890",
     "!'123456789012345678901234567890' is beyond the range of a long"},
    {"i", "3000000000", R"({"$numberLong": "3000000000"})"},
    {"i", "-3000000000", R"({"$numberLong": "-3000000000"})"},
    {"l", "99999999999999999999", "!'99999999999999999999' is beyond the range of a long"},
    {"l", "NumberInt(5)", R"({"$numberInt": "5"})"},
    {"l", "Int32(5)", R"({"$numberInt": "5"})"},
    {"d", "NumberInt(5)", R"({"$numberInt": "5"})"},
    {"m", "NumberInt(5)", R"({"$numberInt": "5"})"},
    {"i", "NumberLong(5)", R"({"$numberLong": "5"})"},
    {"d", "Long('5')", R"({"$numberLong": "5"})"},
    {"i", "Double(5)", R"({"$numberDouble": "5.0"})"},
    {"m", "Double(5)", R"({"$numberDouble": "5.0"})"},
    {"i", "Decimal128('5.0')", R"({"$numberDecimal": "5.0"})"},
    {"i", "NumberInt(3000000000)", "!3000000000 is out of Int32 range"},
    // Typed without a type, a number takes its field's.
    {"i", "7", R"({"$numberInt": "7"})"},
    {"l", "7", R"({"$numberLong": "7"})"},
    {"d", "7", R"({"$numberDouble": "7.0"})"},
    {"m", "7", R"({"$numberDecimal": "7"})"},
};

// What each path sends for number text typed over each kind, as the server received it; a
// refused edit sends nothing.
TEST(MongoNumberKindsScripted, TypedNumbersAreSentAsMeantOrRefused) {
    const std::string document =
        fmt::format(R"({{"_id": {{"$oid": "0000000000000000000000a1"}}, {}}})", kTypedFields);
    test::ScriptedServer server(collection_script(document, document));
    auto grid = scripted_grid(server);
    ASSERT_TRUE(grid) << grid.error();
    auto& driver = grid->driver;
    const auto& rows = grid->rows;
    std::vector<std::string> columns;
    std::vector<CellValue> cells;
    for (std::size_t c = 0; c < rows.column_count(); ++c) {
        columns.push_back(rows.columns()[c].name);
        cells.push_back(rows.cell(0, c));
    }
    for (const auto& path : kTypedPaths) {
        SCOPED_TRACE(path.name);
        for (const auto& c : kTypedCases) {
            SCOPED_TRACE(std::string(c.field) + " <- " + c.typed);
            const std::string expected =
                c.in_json_view && std::string_view(path.name) == "JSON view edit" ? c.in_json_view
                                                                                  : c.expected;
            const std::size_t sent_before = server.commands_with(R"("update")").size();
            auto edit = path.edit(columns, cells, c.field, c.typed);
            std::string refusal;
            if (!edit) {
                refusal = edit.error();
            } else if (auto applied = driver->apply_row_edits("d", "c", {*edit}, {}); !applied) {
                refusal = applied.error().display();
            }
            const auto updates = server.commands_with(R"("update")");
            if (expected.starts_with('!')) {
                EXPECT_NE(refusal.find(expected.substr(1)), std::string::npos) << refusal;
                EXPECT_EQ(updates.size(), sent_before);
                continue;
            }
            ASSERT_EQ(refusal, "");
            ASSERT_EQ(updates.size(), sent_before + 1);
            EXPECT_NE(
                updates.back().find(fmt::format(R"({{"$set": {{"{}": {}}}}})", c.field, expected)),
                std::string::npos)
                << updates.back();
        }
    }
    // A bare number over a Decimal128 inside a document or an array keeps every digit too: in
    // the JSON view, and where the whole document is typed in its grid cell or in the tree view.
    const std::pair<const char*, const char*> nested[] = {
        {"{ m: 1.10, a: [ Decimal128('1'), 2 ] }",
         R"({"m": {"$numberDecimal": "1.10"}, "a": [{"$numberDecimal": "1"}, {"$numberInt": "2"}]})"},
        {"{ m: Decimal128('5.5'), a: [ 12345678901234567.5, 3 ] }",
         R"({"m": {"$numberDecimal": "5.5"}, "a": [{"$numberDecimal": "12345678901234567.5"}, )"
         R"({"$numberInt": "3"}]})"},
    };
    const auto json_view_edit =
        [&](const std::string& typed) -> std::expected<RowEdit, std::string> {
        std::string text = "{ ";
        for (std::size_t c = 0; c < columns.size(); ++c) {
            text += columns[c] + ": " +
                    (columns[c] == "n" ? typed
                                       : shell::format_value(tree::cell_to_bson(cells[c])->raw())) +
                    ", ";
        }
        auto changes = tree::diff_document_text(columns, cells, text + "}");
        if (!changes) return std::unexpected(changes.error());
        std::vector<ColumnValue> values;
        for (const auto& [column, cell] : changes->columns)
            values.push_back({columns[column], cell});
        return RowEdit::update(kTypedKey, values);
    };
    for (const auto& [typed, expected] : nested) {
        SCOPED_TRACE(typed);
        for (const char* path : {"JSON view edit", "grid cell edit", "tree view edit"}) {
            SCOPED_TRACE(path);
            const auto* chosen =
                std::find_if(std::begin(kTypedPaths), std::end(kTypedPaths),
                             [&](const TypedPath& p) { return p.name == std::string_view(path); });
            ASSERT_NE(chosen, std::end(kTypedPaths));
            // The JSON view's own path finds the field's text in the pretty-written document.
            auto edit = std::string_view(path) == "JSON view edit"
                            ? json_view_edit(typed)
                            : chosen->edit(columns, cells, "n", typed);
            ASSERT_TRUE(edit) << edit.error();
            const std::size_t sent_before = server.commands_with(R"("update")").size();
            auto applied = driver->apply_row_edits("d", "c", {*edit}, {});
            ASSERT_TRUE(applied) << applied.error().display();
            const auto updates = server.commands_with(R"("update")");
            ASSERT_EQ(updates.size(), sent_before + 1);
            EXPECT_NE(updates.back().find(fmt::format(R"({{"$set": {{"n": {}}}}})", expected)),
                      std::string::npos)
                << updates.back();
        }
    }
    // A new document takes the sampled types, and keeps what it says of its own.
    const struct {
        CellValue cell;
        const char* field;
        const char* expected;
    } inserts[] = {
        {CellValue::from_text("3000000000"), "i", R"("i": {"$numberLong": "3000000000"})"},
        {CellValue::from_text("2.5"), "i", R"("i": {"$numberDouble": "2.5"})"},
        // A whole number in any notation keeps the integer type, as over an existing field.
        {CellValue::from_text("-2.5e3"), "l", R"("l": {"$numberLong": "-2500"})"},
        {CellValue::from_text("-2.5e-3"), "l", R"("l": {"$numberDouble": "-0.0025"})"},
        {CellValue::from_text("0x1F"), "l", R"("l": {"$numberLong": "31"})"},
        {CellValue::from_text("-0"), "d", R"("d": {"$numberDouble": "-0.0"})"},
        {CellValue::from_text("123456789012345678901234567890"), "d",
         "!'123456789012345678901234567890' is beyond the range of a long"},
        {CellValue::from_text("abc"), "i", R"("i": "abc")"},
        {CellValue::from_text("Infinity"), "i", R"("i": {"$numberDouble": "Infinity"})"},
        {CellValue::from_text("-Infinity"), "l", R"("l": {"$numberDouble": "-Infinity"})"},
        {CellValue::from_text("0x1F"), "m", R"("m": {"$numberDecimal": "31"})"},
        {CellValue::from_text("1_0.50"), "m", R"("m": {"$numberDecimal": "10.50"})"},
        {CellValue::from_bson("NaN"), "m", R"("m": {"$numberDecimal": "NaN"})"},
        // Shell text in a field no document was sampled with reads as the shell reads it.
        {CellValue::from_bson("5"), "z", R"("z": {"$numberInt": "5"})"},
        {CellValue::from_bson("2.5"), "z", R"("z": {"$numberDouble": "2.5"})"},
        {CellValue::from_bson("NumberInt(5)"), "m", R"("m": {"$numberInt": "5"})"},
        {CellValue::from_bson("5.5"), "m", R"("m": {"$numberDecimal": "5.5"})"},
        {CellValue::from_text("1e400"), "d", "!'1e400' is out of range for a double"},
    };
    for (const auto& c : inserts) {
        SCOPED_TRACE(c.expected);
        const std::size_t sent_before = server.commands_with(R"("insert")").size();
        auto applied =
            driver->apply_row_edits("d", "c", {RowEdit::insert({{c.field, c.cell}})}, {});
        const auto sent = server.commands_with(R"("insert")");
        const std::string expected = c.expected;
        if (expected.starts_with('!')) {
            ASSERT_FALSE(applied);
            EXPECT_NE(applied.error().display().find(expected.substr(1)), std::string::npos)
                << applied.error().display();
            EXPECT_EQ(sent.size(), sent_before);
            continue;
        }
        ASSERT_TRUE(applied) << applied.error().display();
        ASSERT_EQ(sent.size(), sent_before + 1);
        EXPECT_NE(sent.back().find(expected), std::string::npos) << sent.back();
    }
}

// On the test peer, as its own $type reads the stored value after each write: a refused number
// leaves the value as it was, an infinity typed as a word is stored, and a new document's typed
// number keeps its meaning. (The peer reads every whole number back as an Int32 or Double, so a
// Long and a Double of the same value are told apart on the scripted server above.)
TEST_F(MongoNumberKindsTest, TypedNumbersAreStoredAsMeantOrRefused) {
    const struct {
        const char* path;    // a name from kTypedPaths, or "new document"
        const char* before;  // n's canonical Extended JSON, in a collection of its own
        CellValue typed;
        const char* type;   // as $type reads n afterwards
        const char* value;  // n as the peer hands it back; none where it reads back another type
    } cases[] = {
        {"grid cell edit", R"({"$numberDouble": "2.5"})", CellValue::from_text("1e400"), "double",
         R"({"$numberDouble": "2.5"})"},
        {"grid cell edit", R"({"$numberDouble": "2.5"})", CellValue::from_text("1e-400"), "double",
         R"({"$numberDouble": "2.5"})"},
        {"tree view edit", R"({"$numberDouble": "2.5"})", CellValue::from_text("-1e400"), "double",
         R"({"$numberDouble": "2.5"})"},
        {"JSON view edit", R"({"$numberDouble": "2.5"})", CellValue::from_text("1e400"), "double",
         R"({"$numberDouble": "2.5"})"},
        {"grid cell edit", R"({"$numberDouble": "2.5"})", CellValue::from_text("-Infinity"),
         "double", R"({"$numberDouble": "-Infinity"})"},
        {"JSON view edit", R"({"$numberDouble": "2.5"})", CellValue::from_text("Infinity"),
         "double", R"({"$numberDouble": "Infinity"})"},
        {"new document", R"({"$numberInt": "1"})", CellValue::from_text("Infinity"), "double",
         R"({"$numberDouble": "Infinity"})"},
        {"new document", R"({"$numberInt": "1"})", CellValue::from_text("3000000000"), "long",
         nullptr},
        {"new document", R"({"$numberDecimal": "1"})", CellValue::from_bson("NumberInt(5)"), "int",
         R"({"$numberInt": "5"})"},
        {"new document", R"({"$numberDouble": "2.5"})", CellValue::from_text("1e400"), "(none)",
         nullptr},
        // Digits a double would round are refused, not rounded.
        {"grid cell edit", R"({"$numberDouble": "2.5"})",
         CellValue::from_text("123456789012345678901234567890"), "double",
         R"({"$numberDouble": "2.5"})"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(fmt::format("{}: {} over {}", c.path, c.typed.payload(), c.before));
        const std::string collection = fmt::format("typed{}", i);
        const std::string id = id_text(1);
        insert(collection, {fmt::format(R"({{"_id": {{"$oid": "{}"}}, "n": {}}})", id, c.before)});
        const std::string path = c.path;
        std::string written_id = id;
        if (path == "new document") {
            written_id = "0000000000000000000000b1";
            (void)mongo().apply_row_edits(
                database_, collection,
                {RowEdit::insert({{"_id", id_cell(written_id)}, {"n", c.typed}})}, {});
        } else {
            const auto read = row(collection, id);
            ASSERT_FALSE(read.cells.empty());
            const auto* chosen = std::find_if(std::begin(kTypedPaths), std::end(kTypedPaths),
                                              [&](const TypedPath& p) { return path == p.name; });
            ASSERT_NE(chosen, std::end(kTypedPaths));
            auto edit = chosen->edit(read.columns, read.cells, "n", std::string(c.typed.payload()));
            if (edit) (void)mongo().apply_row_edits(database_, collection, {*edit}, {});
        }
        const auto stored = stored_n(collection, written_id);
        EXPECT_EQ(stored.first, c.type);
        if (c.value) {
            // Compared without the spaces the two writers place differently.
            std::string value = stored.second;
            std::string expected = fmt::format(R"({{"n": {}}})", c.value);
            std::erase(value, ' ');
            std::erase(expected, ' ');
            EXPECT_EQ(value, expected);
        }
    }
}

// A query result's rows locate their documents by their own _id, of whatever type: each update
// names the _id exactly as it is stored, since a string "1" and the number 1 are two documents.
TEST(MongoNumberKindsScripted, EachQueryResultRowIsWrittenByItsOwnId) {
    const char* ids[] = {
        R"({"$oid": "0000000000000000000000a1"})",
        R"("1")",
        R"({"$numberInt": "1"})",
        R"({"$numberLong": "9007199254740993"})",
        R"({"$numberDouble": "2.5"})",
        R"({"$numberDecimal": "1.10"})",
        R"({"k": {"$numberInt": "1"}, "j": {"$numberLong": "2"}})",
        R"({"$date": {"$numberLong": "1700000000123"}})",
        R"({"$binary": {"base64": "AAEC", "subType": "00"}})",
        R"({"$binary": {"base64": "AAEC", "subType": "80"}})",
    };
    std::string documents;
    for (const char* id : ids) {
        if (!documents.empty()) documents += ", ";
        documents += fmt::format(R"({{"_id": {}, "v": {{"$numberInt": "0"}}}})", id);
    }
    test::ScriptedServer server(collection_script(documents, documents));
    ASSERT_TRUE(server.running());
    auto driver = MongoDriver::connect(test::options_for(server.uri()));
    ASSERT_TRUE(driver) << driver.error().display();
    driver::SessionOptions options;
    options.database = "d";
    auto session = (*driver)->open_session(options);
    ASSERT_TRUE(session) << session.error().display();
    auto answer = (*session)->execute("db.c.find({})", {});
    ASSERT_TRUE(answer) << answer.error().display();
    const auto* rows = std::get_if<driver::ResultSet>(&answer->statements.front());
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->row_count(), std::size(ids));
    ASSERT_EQ(rows->columns().front().name, "_id");
    for (std::size_t r = 0; r < std::size(ids); ++r) {
        SCOPED_TRACE(ids[r]);
        const std::size_t sent_before = server.commands_with(R"("update")").size();
        auto applied = (*driver)->apply_row_edits(
            "d", "c",
            {RowEdit::update({{"_id", rows->cell(r, 0)}}, {{"v", CellValue::from_text("7")}})}, {});
        ASSERT_TRUE(applied) << applied.error().display();
        const auto updates = server.commands_with(R"("update")");
        ASSERT_EQ(updates.size(), sent_before + 1);
        std::string sent = updates.back();
        std::string expected = fmt::format(R"("q": {{"_id": {}}})", ids[r]);
        std::erase(sent, ' ');
        std::erase(expected, ' ');
        EXPECT_NE(sent.find(expected), std::string::npos) << updates.back();
    }
}

}  // namespace
}  // namespace velmo::db::mongo
