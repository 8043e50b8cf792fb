#include "db/postgres/describe.h"

#include <gtest/gtest.h>

#include "catalogue_fixture.h"
#include "db/postgres/create_table.h"
#include "db/postgres/table_info_columns.h"
#include "db/sql/quoting.h"

namespace velmo::db::postgres::catalog {
namespace {

using testing::CatalogueTest;

TEST(TriggerTiming, SplitsTimingAndEvents) {
    struct Case {
        std::string definition, timing, events;
    };
    const Case cases[] = {
        {"CREATE TRIGGER audit BEFORE INSERT OR UPDATE ON orders FOR EACH ROW EXECUTE FUNCTION "
         "log_change()",
         "BEFORE", "INSERT OR UPDATE"},
        {"CREATE TRIGGER x after delete on t EXECUTE FUNCTION f()", "after", "delete"},
        {"CREATE TRIGGER v INSTEAD OF UPDATE ON v FOR EACH ROW EXECUTE FUNCTION f()", "INSTEAD OF",
         "UPDATE"},
        {"CREATE TRIGGER u\u00a0AFTER\u2003UPDATE OF a, b ON t EXECUTE FUNCTION f()", "AFTER",
         "UPDATE OF a, b"},
        {"no timing here", "", ""},
    };
    for (const Case& c : cases) {
        auto [timing, events] = trigger_timing(c.definition);
        EXPECT_EQ(timing, c.timing) << c.definition;
        EXPECT_EQ(events, c.events) << c.definition;
    }
}

TEST(QuoteLiteral, DoublesQuotesOnly) {
    EXPECT_EQ(sql::quote_string_literal("it's"), "'it''s'");
    EXPECT_EQ(sql::quote_string_literal("back\\slash"), "'back\\slash'");
    EXPECT_EQ(sql::quote_string_literal(""), "''");
}

TEST(CockroachIndexDefinition, DropsTheTableQualification) {
    EXPECT_EQ(cockroach::index_definition(
                  "CREATE UNIQUE INDEX u ON db.public.t USING btree (a ASC)", "t"),
              "CREATE UNIQUE INDEX u ON t USING btree (a ASC)");
    EXPECT_EQ(cockroach::index_definition("CREATE INDEX i ON t USING btree (a)", "t"),
              "CREATE INDEX i ON t USING btree (a)");
    EXPECT_EQ(cockroach::index_definition("CREATE INDEX i ON x.t", "t"), "CREATE INDEX i ON x.t");
}

TEST(ColumnTypeWord, SerialOnlyForOwnedSequencesAndCockroachQualifiesTypes) {
    const std::optional<std::string> next = "nextval('t_id_seq'::regclass)";
    struct Case {
        std::string type;
        std::optional<std::string> qualified;
        bool owns;
        std::string identity;
        std::optional<std::string> default_expr;
        bool cockroach;
        ColumnTypeWord expected;
    };
    const Case cases[] = {
        {"integer", std::nullopt, true, "", next, false, {"serial", false}},
        {"smallint", std::nullopt, true, "", next, false, {"smallserial", false}},
        {"bigint", std::nullopt, true, "", next, false, {"bigserial", false}},
        {"integer", std::nullopt, false, "", next, false, {"integer", true}},
        {"bigint", std::nullopt, true, "a", std::nullopt, false, {"bigint", true}},
        {"integer", std::nullopt, true, "", next, true, {"integer", true}},
        {"INT8", std::nullopt, false, "", "unique_rowid()", true, {"INT8", true}},
        {"mood", "other.mood", false, "", std::nullopt, true, {"other.mood", true}},
        {"mood[]", "other.mood", false, "", std::nullopt, true, {"other.mood[]", true}},
        {"mood", "other.mood", false, "", std::nullopt, false, {"mood", true}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            column_type_word(c.type, c.qualified, c.owns, c.identity, c.default_expr, c.cockroach),
            c.expected)
            << c.type;
    }
}

class DescribeTest : public CatalogueTest {
  protected:
    // Tables that cover what the definition text must keep.
    void create_fixture(const std::string& in) {
        std::string s = quoted(in) + ".";
        exec("CREATE FUNCTION " + s +
             "touch() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NEW; END'");
        exec("CREATE TYPE " + s + "mood AS ENUM ('sad', 'happy')");
        exec("CREATE TABLE " + s + "parent (id serial PRIMARY KEY, code text UNIQUE)");
        exec("CREATE TABLE " + s +
             "orders ("
             " id bigint GENERATED ALWAYS AS IDENTITY,"
             " parent_id int REFERENCES " +
             s +
             "parent (id) ON DELETE SET NULL,"
             " email text NOT NULL DEFAULT 'x''y',"
             " name text COLLATE \"C\","
             " feeling " +
             s +
             "mood,"
             " price numeric(10,2) CHECK (price >= 0),"
             " doubled numeric GENERATED ALWAYS AS (price * 2) STORED,"
             " note text,"
             " PRIMARY KEY (id) INCLUDE (note))");
        exec("CREATE INDEX orders_email_lower ON " + s + "orders (lower(email))");
        exec("CREATE INDEX orders_name_desc ON " + s + "orders (name DESC, price) INCLUDE (note)");
        exec("COMMENT ON TABLE " + s + "orders IS 'the orders'");
        exec("COMMENT ON COLUMN " + s + "orders.note IS 'it''s'");
        exec("CREATE TRIGGER a_touch BEFORE INSERT OR UPDATE ON " + s +
             "orders FOR EACH ROW EXECUTE FUNCTION " + s + "touch()");
        exec("CREATE TRIGGER b_touch AFTER DELETE ON " + s +
             "orders FOR EACH ROW EXECUTE FUNCTION " + s + "touch()");
    }
};

TEST_F(DescribeTest, DescribesIndexesKeysTriggersAndComment) {
    create_fixture(schema);
    auto described = describe_table(connection, schema, "orders", false);
    ASSERT_TRUE(described) << described.error().display();
    EXPECT_EQ(described->comment, std::optional<std::string>("the orders"));
    EXPECT_EQ(described->columns.primary_key, (std::vector<std::string>{"id"}));
    EXPECT_EQ(described->columns.columns[4].column_type, "mood");  // own schema: no prefix

    ASSERT_EQ(described->indexes.size(), 3u);
    const auto& pkey = described->indexes[0];
    EXPECT_TRUE(pkey.primary);
    EXPECT_EQ(pkey.method, "BTREE");
    ASSERT_EQ(pkey.columns.size(), 1u);  // the included column is no key column
    EXPECT_EQ(pkey.columns[0].column, std::optional<std::string>("id"));
    const auto& lower = described->indexes[1];
    EXPECT_EQ(lower.name, "orders_email_lower");
    ASSERT_EQ(lower.columns.size(), 1u);
    EXPECT_FALSE(lower.columns[0].column);
    EXPECT_EQ(lower.columns[0].expression, std::optional<std::string>("lower(email)"));
    const auto& desc = described->indexes[2];
    ASSERT_EQ(desc.columns.size(), 2u);
    EXPECT_EQ(desc.columns[0].descending, std::optional<bool>(true));
    EXPECT_EQ(desc.columns[1].descending, std::optional<bool>(false));

    ASSERT_EQ(described->foreign_keys.size(), 1u);
    EXPECT_EQ(described->foreign_keys[0].on_delete, "SET NULL");
    EXPECT_EQ(described->foreign_keys[0].on_update, "NO ACTION");

    ASSERT_EQ(described->triggers.size(), 2u);
    EXPECT_EQ(described->triggers[0].timing, "BEFORE");
    EXPECT_EQ(described->triggers[0].events, "INSERT OR UPDATE");
    EXPECT_EQ(described->triggers[1].timing, "AFTER");

    // Ends with the two triggers, each closed by a semicolon, with no trailing line feed.
    EXPECT_TRUE(described->ddl.starts_with(
        "CREATE TABLE orders (\n  id bigint GENERATED ALWAYS AS IDENTITY NOT NULL,\n"))
        << described->ddl;
    EXPECT_TRUE(described->ddl.ends_with("EXECUTE FUNCTION touch();")) << described->ddl;
    EXPECT_NE(described->ddl.find("\nCOMMENT ON COLUMN orders.note IS 'it''s';\n"),
              std::string::npos);
    EXPECT_NE(
        described->ddl.find("doubled numeric GENERATED ALWAYS AS ((price * (2)::numeric)) STORED,"),
        std::string::npos)
        << described->ddl;
}

TEST_F(DescribeTest, DefinitionTextRecreatesAnEqualTable) {
    create_fixture(schema);
    auto original = describe_table(connection, schema, "orders", false);
    ASSERT_TRUE(original) << original.error().display();
    auto parent = describe_table(connection, schema, "parent", false);
    ASSERT_TRUE(parent);

    std::string copy = fresh_schema_name("copy");
    exec("CREATE SCHEMA " + quoted(copy));
    exec("CREATE FUNCTION " + quoted(copy) +
         ".touch() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NEW; END'");
    exec("CREATE TYPE " + quoted(copy) + ".mood AS ENUM ('sad', 'happy')");
    exec("SET search_path TO " + quoted(copy));
    exec(parent->ddl);
    exec(original->ddl);
    exec("SET search_path TO " + quoted(schema));

    auto recreated = describe_table(connection, copy, "orders", false);
    ASSERT_TRUE(recreated) << recreated.error().display();
    EXPECT_EQ(recreated->ddl, original->ddl);
    // The column references point into each table's own schema.
    for (auto& column : recreated->columns.columns) {
        if (column.foreign_key) column.foreign_key->referenced_schema = schema;
    }
    EXPECT_EQ(recreated->columns, original->columns);
    EXPECT_EQ(recreated->indexes, original->indexes);
    EXPECT_EQ(recreated->triggers, original->triggers);
    ASSERT_EQ(recreated->foreign_keys.size(), 1u);
    EXPECT_EQ(recreated->foreign_keys[0].referenced_schema, copy);
}

TEST_F(CatalogueTest, ViewsGiveCreateViewText) {
    exec("CREATE TABLE t (a int)");
    exec("CREATE VIEW v AS SELECT a FROM t");
    exec("CREATE MATERIALIZED VIEW mv AS SELECT a FROM t");
    auto view = describe_table(connection, schema, "v", false);
    ASSERT_TRUE(view) << view.error().display();
    // The server's text is kept as it stands, its own semicolon included.
    EXPECT_EQ(view->ddl, "CREATE VIEW v AS\n SELECT t.a\n   FROM t;");
    auto materialized = describe_table(connection, schema, "mv", false);
    ASSERT_TRUE(materialized);
    EXPECT_TRUE(materialized->ddl.starts_with("CREATE MATERIALIZED VIEW mv AS\n SELECT t.a"));
}

TEST_F(CatalogueTest, CreateTableTextCases) {
    exec("CREATE TABLE empty_one ()");
    exec("CREATE SEQUENCE apart");
    exec(
        "CREATE TABLE loose (n integer DEFAULT nextval('apart'), small smallserial, big "
        "bigserial)");
    exec("CREATE TABLE events (created date) PARTITION BY RANGE (created)");
    exec("CREATE TABLE p (id int PRIMARY KEY)");
    exec("CREATE TABLE c (id int REFERENCES p, CHECK (id > 0), EXCLUDE USING btree (id WITH =))");
    struct Case {
        std::string table;
        bool foreign_keys;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"empty_one", true, {"CREATE TABLE empty_one (\n  \n)"}},
        {"loose",
         true,
         {"CREATE TABLE loose (\n  n integer DEFAULT nextval('apart'::regclass),\n  small "
          "smallserial NOT NULL,\n  big bigserial NOT NULL\n)"}},
        {"events", true, {"CREATE TABLE events (\n  created date\n) PARTITION BY RANGE (created)"}},
        {"c",
         false,
         {"CREATE TABLE c (\n  id integer,\n  CONSTRAINT c_id_check CHECK (id > 0),\n  "
          "CONSTRAINT c_id_excl EXCLUDE USING btree (id WITH =)\n)"}},
        {"c",
         true,
         {"CREATE TABLE c (\n  id integer,\n  CONSTRAINT c_id_check CHECK (id > 0),\n  "
          "CONSTRAINT c_id_excl EXCLUDE USING btree (id WITH =),\n  CONSTRAINT c_id_fkey FOREIGN "
          "KEY (id) REFERENCES p(id)\n)"}},
    };
    for (const Case& c : cases) {
        auto oid = table_oid(connection, schema, c.table);
        ASSERT_TRUE(oid);
        CreateTableInput input{*oid, c.table, std::nullopt, std::nullopt, c.foreign_keys, false};
        if (c.table == "events") input.partition_key = "RANGE (created)";
        auto statements = create_table_ddl(connection, input);
        ASSERT_TRUE(statements) << statements.error().display();
        EXPECT_EQ(*statements, c.expected) << c.table;
    }
}

TEST_F(CatalogueTest, DescribeMissingTableFailsAndLeavesNoTransaction) {
    auto missing = describe_table(connection, schema, "nosuch", false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(),
              "Query failed: Table " + schema + ".nosuch does not exist");
    EXPECT_EQ(PQtransactionStatus(connection), PQTRANS_IDLE);
}

// A name is bound whole or not at all: read up to a NUL it would name another table. (A schema's
// name goes into the statement's own text first, which the server refuses cut short.)
TEST_F(CatalogueTest, ANameHoldingANulDescribesNoOtherTable) {
    exec("CREATE TABLE t (a int)");
    struct Case {
        std::string schema;
        std::string table;
        bool bound;  // refused as a parameter
    };
    const Case cases[] = {
        {schema, std::string("t\0x", 3), true},
        {schema + std::string("\0x", 2), "t", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.schema + "." + c.table);
        auto described = describe_table(connection, c.schema, c.table, false);
        EXPECT_FALSE(described) << described->ddl;
        if (!described && c.bound) {
            EXPECT_EQ(described.error().display(),
                      "PostgreSQL error: invalid byte sequence for encoding \"UTF8\": 0x00");
        }
        EXPECT_EQ(PQtransactionStatus(connection), PQTRANS_IDLE);
    }
}

}  // namespace
}  // namespace velmo::db::postgres::catalog
