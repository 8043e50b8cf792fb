// describe_table on the in-process engines: the answer's shape, the default database and the
// refusals.

#include "read_tools_fixture.h"

namespace velmo::mcp::testing {
namespace {

using storage::AiAccess;
using storage::DbKind;

// Each file helper builds a database file under folder, saves a read-only record that points at it
// and returns the record's id, which describe then hands to the tool. A test therefore calls a
// file helper before it describes anything.
class DescribeTable : public ReadToolsTest {
  protected:
    // The tests index this schema by position: pets has id at 0, owner at 1 and kind at 2, so a
    // column put in front or in between would break their subscripts.
    std::string sqlite_file() {
        auto r = record("lite", DbKind::Sqlite, AiAccess::ReadOnly);
        // The path is set first because the next statement dereferences it.
        r.path = folder / "lite.db";
        make_sqlite(*r.path,
                    "CREATE TABLE owners (id INTEGER PRIMARY KEY, name TEXT NOT NULL);"
                    "CREATE TABLE pets (id INTEGER PRIMARY KEY, owner INTEGER "
                    "REFERENCES owners(id) ON DELETE CASCADE, kind TEXT DEFAULT 'cat');"
                    "CREATE UNIQUE INDEX pets_kind ON pets(kind);"
                    "CREATE VIEW cats AS SELECT id FROM pets WHERE kind = 'cat';");
        save(r);
        return r.id;
    }

    std::string duckdb_file() {
        auto r = record("duck", DbKind::DuckDb, AiAccess::ReadOnly);
        r.path = folder / "duck.duckdb";
        make_duckdb(*r.path,
                    "CREATE TABLE items (id INTEGER PRIMARY KEY, label VARCHAR NOT NULL "
                    "DEFAULT 'x'); COMMENT ON TABLE items IS 'things';");
        save(r);
        return r.id;
    }

    ToolAnswer describe(const std::string& id, const std::string& table,
                        std::optional<std::string> database = std::nullopt) {
        Json arguments{{"connection_id", id}, {"table", table}};
        // The key is left out altogether when no database is given, so the tool has to pick its
        // own default rather than handle a null.
        if (database) arguments["database"] = *database;
        return call("describe_table", arguments);
    }
};

// Keys come back in iteration order, so comparing them with a vector pins their order as well as
// their set. The expected lists are not alphabetical ("table" precedes "columns"), so they match
// only while Json keeps insertion order.
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

TEST_F(DescribeTable, SqliteTableWithKeysIndexesAndDefaultsInTheMainDatabase) {
    const auto id = sqlite_file();
    // Without a database the connection's default, "main", is used.
    const auto answer = describe(id, "pets");
    ASSERT_FALSE(answer.is_error) << answer.text;
    const Json& v = answer.value;
    EXPECT_EQ(keys_of(v), (std::vector<std::string>{"database", "table", "columns", "primary_key",
                                                    "indexes", "foreign_keys", "table_info"}));
    EXPECT_EQ(v["database"], "main");
    EXPECT_EQ(v["table"], "pets");
    // A fatal check, because the lines below subscript columns up to index 2.
    ASSERT_EQ(v["columns"].size(), 3u);
    EXPECT_EQ(keys_of(v["columns"][0]),
              (std::vector<std::string>{"name", "type", "nullable", "default", "comment"}));
    EXPECT_EQ(v["columns"][2]["name"], "kind");
    EXPECT_EQ(v["columns"][2]["type"], "TEXT");
    // The default is the bare value cat, without the quotes the schema's SQL literal has.
    EXPECT_EQ(v["columns"][2]["default"], "cat");
    // owner declares no DEFAULT, which is reported as a JSON null and not as an empty string.
    EXPECT_EQ(v["columns"][1]["default"], nullptr);
    EXPECT_EQ(v["columns"][2]["comment"], "") << "a column without a comment has an empty one";
    EXPECT_EQ(compact_json(v["primary_key"]), R"(["id"])");
    ASSERT_EQ(v["foreign_keys"].size(), 1u);
    const Json& key = v["foreign_keys"][0];
    EXPECT_EQ(compact_json(key["columns"]), R"(["owner"])");
    EXPECT_EQ(key["ref_table"], "owners");
    EXPECT_EQ(compact_json(key["ref_columns"]), R"(["id"])");
    EXPECT_EQ(key["on_delete"], "CASCADE");
    // The index is searched for by name, so its position in the list is not pinned, and a failure
    // prints the whole list.
    bool unique_kind = false;
    for (const auto& index : v["indexes"])
        if (index["name"] == "pets_kind")
            unique_kind =
                index["unique"] == true && compact_json(index["columns"]) == R"(["kind"])";
    EXPECT_TRUE(unique_kind) << compact_json(v["indexes"]);
    EXPECT_EQ(keys_of(v["table_info"]),
              (std::vector<std::string>{"row_estimate", "total_size", "comment"}));

    const auto view = describe(id, "cats", "main");
    ASSERT_FALSE(view.is_error) << view.text;
    EXPECT_EQ(view.value["columns"][0]["name"], "id");
}

// A named database is the one described: a table of an attached database, not the file's own
// table of that name; a database the connection does not have is refused.
TEST_F(DescribeTable, SqliteTableOfAnAttachedDatabase) {
    const auto id = sqlite_file();
    const auto other = folder / "other.db";
    make_sqlite(other,
                "CREATE TABLE pets (tag TEXT PRIMARY KEY, born INTEGER);"
                "CREATE INDEX pets_born ON pets(born);"
                "CREATE TABLE vets (id INTEGER PRIMARY KEY, pet TEXT REFERENCES pets(tag));");
    // SQLite keeps an ATTACH per open session, so the describe calls below can see aux only if
    // they reach the same session that open_driver returns here.
    auto stored = capability::find_connection(*manager, id);
    ASSERT_TRUE(stored);
    auto driver = capability::open_driver(*manager, *stored);
    ASSERT_TRUE(driver);
    ASSERT_TRUE((*driver)->execute(std::nullopt, "ATTACH '" + other.string() + "' AS aux", 0));

    const auto pets = describe(id, "pets", "aux");
    ASSERT_FALSE(pets.is_error) << pets.text;
    EXPECT_EQ(pets.value["database"], "aux");
    // The column count tells the two tables apart: aux.pets has tag and born, while the pets of
    // main has three columns.
    ASSERT_EQ(pets.value["columns"].size(), 2u) << compact_json(pets.value["columns"]);
    EXPECT_EQ(pets.value["columns"][0]["name"], "tag");
    EXPECT_EQ(compact_json(pets.value["primary_key"]), R"(["tag"])");
    bool born = false;
    for (const auto& index : pets.value["indexes"]) born = born || index["name"] == "pets_born";
    EXPECT_TRUE(born) << compact_json(pets.value["indexes"]);
    // The pets of main does have a foreign key, so an empty list shows that the keys, too, are
    // read from aux.
    EXPECT_TRUE(pets.value["foreign_keys"].empty());

    const auto vets = describe(id, "vets", "aux");
    ASSERT_FALSE(vets.is_error) << vets.text;
    ASSERT_EQ(vets.value["foreign_keys"].size(), 1u);
    // A SQLite foreign key refers to a table of its own database, so the REFERENCES pets in
    // other.db means aux.pets and not main.pets.
    EXPECT_EQ(vets.value["foreign_keys"][0]["ref_database"], "aux");
    EXPECT_EQ(vets.value["foreign_keys"][0]["ref_table"], "pets");

    // Attaching a second pets must leave the answer for main as it was, with three columns.
    EXPECT_EQ(describe(id, "pets", "main").value["columns"].size(), 3u);
    const auto missing = describe(id, "pets", "nosuch");
    ASSERT_TRUE(missing.is_error);
    EXPECT_TRUE(missing.text.starts_with("DB_ERROR: ")) << missing.text;
}

TEST_F(DescribeTable, DuckDbTableWithItsComment) {
    const auto id = duckdb_file();
    const auto answer = describe(id, "items");
    ASSERT_FALSE(answer.is_error) << answer.text;
    EXPECT_EQ(answer.value["database"], "main");
    EXPECT_EQ(compact_json(answer.value["primary_key"]), R"(["id"])");
    EXPECT_EQ(answer.value["columns"][1]["nullable"], false);
    EXPECT_EQ(answer.value["columns"][1]["type"], "VARCHAR");
    // Checked before the nested lookup, so that an answer without table_info stops here and prints
    // its text.
    ASSERT_TRUE(answer.value.contains("table_info")) << answer.text;
    EXPECT_EQ(answer.value["table_info"]["comment"], "things");
}

TEST_F(DescribeTable, MissingTablesHostileNamesAndClosedConnectionsAreRefused) {
    const auto id = sqlite_file();
    const auto missing = describe(id, "nope");
    ASSERT_TRUE(missing.is_error);
    EXPECT_TRUE(missing.text.starts_with("DB_ERROR: ")) << missing.text;
    // The name is only ever a name.
    const auto hostile = describe(id, "pets'); DROP TABLE pets; --");
    ASSERT_TRUE(hostile.is_error);
    EXPECT_TRUE(hostile.text.starts_with("DB_ERROR: ")) << hostile.text;
    // pets can still be described, so the DROP inside the name was not run.
    EXPECT_FALSE(describe(id, "pets").is_error);

    // This record points at the file that the first connection has just read, so the refusal below
    // comes from AiAccess::Off and not from a missing file.
    auto closed = record("closed", DbKind::Sqlite, AiAccess::Off);
    closed.path = folder / "lite.db";
    save(closed);
    EXPECT_EQ(describe("closed", "pets").text,
              "CONNECTION_NOT_FOUND: No AI-accessible connection has this id.");
    // The test starts no server for this record. Getting the exact WRONG_KIND text instead of a
    // connection error shows that the kind is refused without needing a reachable server.
    auto mongo = record("docs", DbKind::MongoDb, AiAccess::ReadOnly);
    mongo.host = "127.0.0.1";
    mongo.port = 1;
    save(mongo);
    EXPECT_EQ(describe("docs", "c").text, "WRONG_KIND: Use run_command for MongoDB connections.");
}

}  // namespace
}  // namespace velmo::mcp::testing
