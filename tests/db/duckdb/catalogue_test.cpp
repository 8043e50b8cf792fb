/*
 * Checks how the DuckDB driver reads a database's catalogue: tables, views, sequences, indexes,
 * foreign keys, comments, generated columns and DDL text. The first test calls
 * parse_index_expressions on plain strings and needs no database. The others build a schema with
 * run(), read it back through driver_ and compare the result with what the SQL declared. Order
 * matters inside a test: objects are created before they are described, and a later step may rely
 * on what an earlier one left in place. ASSERT guards a result before it is dereferenced, while
 * EXPECT lets the remaining checks go on.
 */
#include <gtest/gtest.h>

#include "db/duckdb/table_description.h"
#include "duckdb_fixture.h"

namespace velmo::db::duckdb {
namespace {

using driver::IndexColumnInfo;
using testing::DuckDbFixture;

// Fills the name and leaves the expression text empty; expression() does the reverse. An expected
// part therefore says which of the two the parser must choose.
IndexColumnInfo column(std::string name) {
    return {std::move(name), std::nullopt, std::nullopt, false};
}
IndexColumnInfo expression(std::string text) {
    return {std::nullopt, std::move(text), std::nullopt, false};
}

TEST(DuckDbIndexExpressions, SplitsItemsAndMatchesColumnsExactly) {
    // The columns an item is compared with. Case counts: "[A]" stays an expression because only
    // "a" is listed.
    const std::vector<std::string> names{"a", "b", "name", "My Col"};
    struct Case {
        std::string text;
        std::vector<IndexColumnInfo> parts;
    };
    // Brackets are optional, and blank items vanish, so "[a,,b]" gives two parts. An opening
    // bracket without its partner leaves the whole text as one expression. Single quotes are taken
    // off and doubled ones undone: 'it''s' becomes it's, which is no listed column and so an
    // expression. A closing quote also ends an item, which is why "['a' b]" gives two columns
    // without a comma.
    const Case cases[] = {
        {"[a, b]", {column("a"), column("b")}},
        {"a, b", {column("a"), column("b")}},
        {"[lower(name)]", {expression("lower(name)")}},
        {"['it''s', b]", {expression("it's"), column("b")}},
        {"[a", {expression("[a")}},
        {"[]", {}},
        {"   ", {}},
        {"[A]", {expression("A")}},
        {"[a,,b]", {column("a"), column("b")}},
        {"[a, ,b]", {column("a"), column("b")}},
        {"['a' b]", {column("a"), column("b")}},
        {"['a' lower(b)]", {column("a"), expression("lower(b)")}},
        // DuckDB writes names that need quoting with their identifier quotes.
        {"[\"My Col\", \"b\"]", {column("My Col"), column("b")}},
        {"[lower(\"name\")]", {expression("lower(\"name\")")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_index_expressions(c.text, names), c.parts) << c.text;
}

// Adds nothing to the fixture; it gives these tests a suite name of their own. GoogleTest builds a
// new fixture object for each test.
class DuckDbCatalogueTest : public DuckDbFixture {};

TEST_F(DuckDbCatalogueTest, ListsAndDescribesTablesViewsAndSequences) {
    // Sequence s must exist before the default that names it, and parent before the foreign key
    // that refers to it.
    run("CREATE SEQUENCE s; CREATE SEQUENCE s2;"
        "CREATE TABLE parent (id INTEGER PRIMARY KEY, code VARCHAR UNIQUE);"
        "CREATE TABLE \"Child\" (id INTEGER DEFAULT nextval('main.s'), parent_id INTEGER "
        "REFERENCES parent(id), \"My Col\" VARCHAR, amount DECIMAL(18,3) NOT NULL);"
        "CREATE INDEX child_mycol ON \"Child\" (\"My Col\");"
        "CREATE INDEX child_expr ON \"Child\" (lower(\"My Col\"));"
        "COMMENT ON TABLE \"Child\" IS 'it''s a child'; COMMENT ON COLUMN \"Child\".amount IS "
        "'money';"
        "CREATE VIEW v AS SELECT * FROM parent;");
    // DuckDB's built-in schemas, such as information_schema, must not appear.
    EXPECT_EQ(driver_->list_schemas().value(), std::vector<std::string>{"main"});
    // parent was created first, so this order does not follow creation.
    EXPECT_EQ(driver_->list_tables("main").value(), (std::vector<std::string>{"Child", "parent"}));
    EXPECT_EQ(driver_->list_views("main").value(), std::vector<std::string>{"v"});
    EXPECT_EQ(driver_->list_schema_objects("main", driver::SchemaObjectKind::Sequence)->size(), 2u);
    // An unknown schema gives an empty list, not an error.
    EXPECT_TRUE(driver_->list_schema_objects("nowhere", driver::SchemaObjectKind::Type)->empty());

    auto child = driver_->describe_table("main", "Child");
    ASSERT_TRUE(child) << child.error().display();
    const auto& columns = child->columns.columns;
    ASSERT_EQ(columns.size(), 4u);
    // The column has no such keyword in its SQL; the value comes from its nextval default.
    EXPECT_EQ(columns[0].extra, "auto_increment");
    // data_type holds the bare type in lower case, column_type the full type with precision and
    // scale.
    EXPECT_EQ(columns[3].data_type, "decimal");
    EXPECT_EQ(columns[3].column_type, "DECIMAL(18,3)");
    EXPECT_FALSE(columns[3].nullable);
    EXPECT_EQ(columns[3].comment, "money");
    // The same foreign key is reported twice: on its column here and in the table's own list
    // below.
    ASSERT_TRUE(columns[1].foreign_key);
    EXPECT_EQ(columns[1].foreign_key->referenced_table, "parent");
    ASSERT_EQ(child->foreign_keys.size(), 1u);
    // The SQL gives no ON DELETE clause, so the default action is reported.
    EXPECT_EQ(child->foreign_keys[0].on_delete, "NO ACTION");
    EXPECT_EQ(child->comment, "it's a child");
    ASSERT_EQ(child->indexes.size(), 2u);
    // child_mycol was created before child_expr yet comes second, so the position does not follow
    // creation either.
    EXPECT_EQ(child->indexes[1].name, "child_mycol");
    EXPECT_EQ(child->indexes[1].columns, std::vector<IndexColumnInfo>{column("My Col")});
    // The comment is read back with a single apostrophe, but the DDL must double it again to be
    // valid SQL.
    EXPECT_NE(child->ddl.find("COMMENT ON TABLE \"main\".\"Child\" IS 'it''s a child'"),
              std::string::npos)
        << child->ddl;

    auto parent = driver_->describe_table("main", "parent");
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->columns.primary_key, std::vector<std::string>{"id"});
    // No CREATE INDEX ran for parent: the two entries stand for its PRIMARY KEY and UNIQUE
    // constraints, the primary one first.
    ASSERT_EQ(parent->indexes.size(), 2u);
    EXPECT_EQ(parent->indexes[0].method, "CONSTRAINT");
    EXPECT_TRUE(parent->indexes[0].primary);
    EXPECT_FALSE(parent->indexes[1].primary);

    auto view_info = driver_->table_info("main", "v");
    ASSERT_TRUE(view_info);
    // A view gives a successful result with every field at its default, not an error.
    EXPECT_EQ(*view_info, driver::TableInfo{});
    EXPECT_TRUE(driver_->table_sizes("empty_schema_name")->empty());
    auto missing = driver_->describe_table("main", "nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "Query failed: Table 'nope' does not exist");

    auto relations = driver_->list_relations("main");
    ASSERT_TRUE(relations) << relations.error().display();
    // The two tables and the view; the sequences are not counted.
    ASSERT_EQ(relations->relations.size(), 3u);
    EXPECT_EQ(relations->relations[0].name, "Child");
    EXPECT_EQ(relations->foreign_keys.size(), 1u);
    // parent: the key column only; a unique column is no primary key.
    EXPECT_EQ(relations->relations[1].name, "parent");
    EXPECT_TRUE(relations->relations[1].columns[0].is_primary_key);
    EXPECT_FALSE(relations->relations[1].columns[1].is_primary_key);
    // Child.id draws its default from a sequence but was never declared a key.
    EXPECT_FALSE(relations->relations[0].columns[0].is_primary_key);
}

// The DDL text of a table with an index and comments ends each statement in ";": run as it
// stands, it makes the same table again.
TEST_F(DuckDbCatalogueTest, TableDefinitionRunsAsWritten) {
    run("CREATE TABLE t (a INTEGER, b VARCHAR); CREATE INDEX t_a ON t (a);"
        "COMMENT ON TABLE t IS 'it''s t'; COMMENT ON COLUMN t.b IS 'bee';"
        "COMMENT ON INDEX t_a IS 'by a'");
    auto described = driver_->describe_table("main", "t");
    ASSERT_TRUE(described) << described.error().display();
    // Kept apart from the described result, as it is both the script to run and the text to
    // compare with.
    const std::string ddl = described->ddl;
    EXPECT_EQ(ddl,
              "CREATE TABLE t(a INTEGER, b VARCHAR);\n"
              "CREATE INDEX t_a ON t(a);\n"
              "COMMENT ON TABLE \"main\".\"t\" IS 'it''s t';\n"
              "COMMENT ON COLUMN \"main\".\"t\".\"b\" IS 'bee';\n"
              "COMMENT ON INDEX \"main\".\"t_a\" IS 'by a';");
    // Dropping the table takes its index and comments along, so the script has to bring back all
    // of them and meets no name already in use.
    run("DROP TABLE t");
    run(ddl);
    auto again = driver_->describe_table("main", "t");
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_EQ(again->ddl, ddl);
}

// Only the columns DuckDB computes itself are the ones a copied row leaves out.
TEST_F(DuckDbCatalogueTest, GeneratedColumnsAreNamedAsTheServersOwn) {
    // "g,x" uses the short AS form and has a comma in its name, v uses the long form, and t holds
    // the word only inside a default string.
    run("CREATE TABLE gen (id INTEGER PRIMARY KEY, a INTEGER, \"g,x\" INTEGER AS (a * 2), "
        "v INTEGER GENERATED ALWAYS AS (a + 1) VIRTUAL, t VARCHAR DEFAULT 'as')");
    auto described = driver_->describe_table("main", "gen");
    ASSERT_TRUE(described) << described.error().display();
    EXPECT_EQ(described->columns.generated_columns, (std::vector<std::string>{"g,x", "v"}));
    // DuckDB refuses a value for them: never edited, and their expression is no default.
    EXPECT_EQ(described->columns.read_only_columns, (std::vector<std::string>{"g,x", "v"}));
    const auto& c = described->columns.columns;
    ASSERT_EQ(c.size(), 5u);
    // Positions 2 and 3 are "g,x" and v, after id and a.
    for (const std::size_t i : {2u, 3u}) {
        EXPECT_EQ(c[i].extra, "VIRTUAL GENERATED") << c[i].name;
        EXPECT_EQ(c[i].default_value, std::nullopt) << c[i].name;
    }
    // A default is kept as SQL text, its quotes included.
    EXPECT_EQ(c[4].default_value, "'as'");
    auto columns = driver_->table_columns("main", "gen");
    ASSERT_TRUE(columns) << columns.error().display();
    EXPECT_EQ(*columns, c);
}

// Which columns DuckDB computes is read as DuckDB reads the table: text in a key, a string or a
// name never makes a plain column computed nor hides a computed one.
TEST_F(DuckDbCatalogueTest, GeneratedColumnsAreReadAsDuckDbReadsThem) {
    struct Case {
        const char* name;
        const char* create;
        const char* schema;
        const char* table;
        // Expected for both the generated and the read-only list, in table order.
        std::vector<std::string> generated;
    };
    // The tables have different names or schemas, so all of them can stay in one database for the
    // second pass. In the last case, table holds the plain name t "q", while the SQL doubles its
    // inner quotes.
    const Case cases[] = {
        {"a bracket inside a key, then a string that reads as a column",
         "CREATE TABLE t1 (m MAP(VARCHAR, INTEGER), g INTEGER AS (m['k]']), "
         "s VARCHAR DEFAULT ('), b INTEGER GENERATED x'), b INTEGER)",
         "main",
         "t1",
         {"g"}},
        {"a bracket inside a key, then another computed column",
         "CREATE TABLE t2 (m MAP(VARCHAR, INTEGER), g INTEGER AS (m['k]']), h INTEGER AS (1))",
         "main",
         "t2",
         {"g", "h"}},
        {"the words only inside a string and names",
         "CREATE TABLE t3 (\"generated\" INTEGER, \"as\" INTEGER, "
         "s VARCHAR DEFAULT ('x GENERATED ALWAYS AS (1)'))",
         "main",
         "t3",
         {}},
        {"names needing quotes, in a schema of their own",
         "CREATE SCHEMA \"s s\"; CREATE TABLE \"s s\".\"t \"\"q\"\"\" (\"generated\" INTEGER, "
         "\"x y\" INTEGER AS (\"generated\" + 1), \"q\"\"q\" INTEGER GENERATED ALWAYS AS "
         "(\"generated\" * 2) VIRTUAL, \"AS\" VARCHAR DEFAULT ('GENERATED'))",
         "s s",
         "t \"q\"",
         {"x y", "q\"q"}},
    };
    // A failed ASSERT leaves only this lambda, so the loop goes on to the next case; SCOPED_TRACE
    // tells which one failed. Taking the driver as a parameter lets both passes share the checks.
    const auto expect_read = [](const DuckDbDriver& driver, const Case& c) {
        auto described = driver.describe_table(c.schema, c.table);
        ASSERT_TRUE(described) << described.error().display();
        EXPECT_EQ(described->columns.generated_columns, c.generated);
        EXPECT_EQ(described->columns.read_only_columns, c.generated);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(c.create);
        expect_read(*driver_, c);
    }
    // A file opened only to read is read the same.
    driver_.reset();
    // The writing driver is released first because DuckDB does not open one file twice in a
    // process with different access modes. The tables made by the first loop are read back from
    // the file.
    auto reader = DuckDbDriver::create(file_, true);
    ASSERT_TRUE(reader) << reader.error().display();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("read-only: ") + c.name);
        expect_read(**reader, c);
    }
}

TEST_F(DuckDbCatalogueTest, SequenceInUseByADefaultIsNotDropped) {
    // The three names test the match: one default names its sequence with the schema, the other
    // without, and xs merely ends in the name of a used one.
    run("CREATE SEQUENCE s; CREATE SEQUENCE s2; CREATE SEQUENCE xs;"
        "CREATE TABLE t (id INTEGER DEFAULT nextval('main.s'), b INTEGER DEFAULT nextval('s2'))");
    const auto sequence = [](std::string name) {
        return driver::SchemaObject{std::move(name), std::nullopt,
                                    driver::SchemaObjectKind::Sequence};
    };
    auto blocked = driver_->drop_object("main", sequence("s"));
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().display(),
              "Sequence s is the default of t.id; change that column's default first");
    // Nothing uses xs, so it can go, although "s" is part of its name.
    EXPECT_TRUE(driver_->drop_object("main", sequence("xs")));
    EXPECT_FALSE(driver_->drop_object("main", sequence("s2")));
    auto definition = driver_->object_definition("main", sequence("s"));
    ASSERT_TRUE(definition);
    // A position of 0 means the text starts with the statement.
    EXPECT_EQ(definition->find("CREATE SEQUENCE"), 0u) << *definition;
    EXPECT_EQ(driver_->object_definition("main", sequence("gone")).error().display(),
              "Query failed: Query returned no rows");
    // The kind decides here: a type is answered as unsupported, not as a query that found no rows.
    EXPECT_TRUE(
        driver_->object_definition("main", {"x", std::nullopt, driver::SchemaObjectKind::Type})
            .error()
            .is_unsupported());
}

TEST_F(DuckDbCatalogueTest, HostileNamesStayNames) {
    // Closes a quoted identifier, adds a statement and comments out the rest. Pasted into SQL
    // without doubling its quote, it would drop keep.
    const std::string hostile = "x\"; DROP TABLE keep; --";
    run("CREATE TABLE keep (id INTEGER)");
    EXPECT_FALSE(driver_->describe_table("main", hostile));
    EXPECT_TRUE(driver_->drop_table("main", hostile).error().display().find("Query failed") == 0);
    // keep is still listed, so the name was taken as one identifier and its inner statement did
    // not run.
    EXPECT_EQ(driver_->list_tables("main").value(), std::vector<std::string>{"keep"});
    // The same text as a schema name matches nothing and gives an empty list.
    EXPECT_TRUE(driver_->list_tables(hostile)->empty());
}

}  // namespace
}  // namespace velmo::db::duckdb
