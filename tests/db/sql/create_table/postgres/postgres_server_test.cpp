// The PostgreSQL-dialect statements run for real: the server takes them and the table behaves as
// the draft says.

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "db/sql/create_table/dispatch/create_table_statements.h"
#include "db/sql/create_table/postgres_create_table.h"
#include "servers/test_servers.h"

namespace velmo::db::sql::create_table_form {
namespace {

using driver::DefaultValue;
using driver::IndexKind;

// A column draft that takes NULL unless told otherwise, so the key columns below pass false. The
// other fields keep their defaults until a test sets them on the result.
driver::ColumnDef column(std::string name, std::string type, bool nullable = true) {
    driver::ColumnDef def;
    def.name = std::move(name);
    def.data_type = std::move(type);
    def.nullable = nullable;
    return def;
}

// Gives each test an open connection and an empty schema, dropped again afterwards. SetUp must
// have connected before exec, value or run_all is called, since all three use connection_.
class PostgresCreateTableServer : public ::testing::Test {
  protected:
    // Test cases run in parallel processes, so each works in a schema of its own.
    const std::string schema_ = "ct's schema " + std::to_string(getpid());
    // The blank and the apostrophe in the name make the double quotes necessary. A double quote
    // inside schema_ would not be doubled here, so the name must not contain one.
    std::string quoted_schema() const { return "\"" + schema_ + "\""; }
    void SetUp() override {
        VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
        // Kept in a variable because values holds bare pointers: a temporary string would be gone
        // before the connect call reads it.
        const std::string port = std::to_string(pg.port);
        // Runs parallel to values, entry by entry; libpq stops reading at the null key.
        const char* keys[] = {"host", "port", "user", "password", "dbname", "sslmode", nullptr};
        const char* values[] = {
            pg.host.c_str(),     port.c_str(), pg.user.c_str(), pg.password.c_str(),
            pg.database.c_str(), "require",    nullptr};
        // The last argument, 0, keeps libpq from expanding the database name as a connection
        // string. A failed connect still returns an object, so success shows only in PQstatus.
        connection_.reset(PQconnectdbParams(keys, values, 0));
        ASSERT_EQ(PQstatus(connection_.get()), CONNECTION_OK) << PQerrorMessage(connection_.get());
        // Dropping a schema that does not exist raises a notice, which libpq would otherwise print
        // to stderr.
        PQsetNoticeProcessor(
            connection_.get(), [](void*, const char*) {}, nullptr);
        // Process ids are reused, so a run that died before TearDown may have left a schema of
        // this name, and CREATE SCHEMA would then fail.
        ASSERT_EQ(exec("DROP SCHEMA IF EXISTS " + quoted_schema() + " CASCADE"), "");
        ASSERT_EQ(exec("CREATE SCHEMA " + quoted_schema()), "");
    }
    void TearDown() override {
        // TearDown also runs after a SetUp that ended early, when connection_ may still be null.
        if (connection_) exec("DROP SCHEMA IF EXISTS " + quoted_schema() + " CASCADE");
    }

    // The server's error message, or "" when the statement succeeded.
    std::string exec(const std::string& sql) {
        // PQclear frees the result on every return path. The message belongs to the result, so it
        // is copied into the returned string first.
        std::unique_ptr<PGresult, void (*)(PGresult*)> result(
            PQexec(connection_.get(), sql.c_str()), PQclear);
        const auto status = PQresultStatus(result.get());
        // DDL and INSERT end in the first status, a SELECT in the second.
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return "";
        return PQresultErrorMessage(result.get());
    }

    // Returns the first column of a one-row result as text. A failed query or another row count
    // gives the server's message in angle brackets, so a failed comparison shows the cause; no
    // rows at all gives "<>".
    std::string value(const std::string& sql) {
        std::unique_ptr<PGresult, void (*)(PGresult*)> result(
            PQexec(connection_.get(), sql.c_str()), PQclear);
        if (PQresultStatus(result.get()) != PGRES_TUPLES_OK || PQntuples(result.get()) != 1)
            return "<" + std::string(PQresultErrorMessage(result.get())) + ">";
        // PQgetvalue returns an empty string for NULL, so NULL has to be asked for separately.
        return PQgetisnull(result.get(), 0, 0) ? "<null>" : PQgetvalue(result.get(), 0, 0);
    }

    // Sends only the SQL text and binds no parameters, so the statements must carry their values
    // inline. A failure leaves run_all at once, skipping the remaining statements, but the calling
    // test carries on.
    void run_all(const std::vector<driver::SqlWithParams>& statements) {
        for (const auto& statement : statements)
            ASSERT_EQ(exec(statement.sql), "") << statement.sql;
    }

    std::unique_ptr<PGconn, void (*)(PGconn*)> connection_{nullptr, PQfinish};
};

TEST_F(PostgresCreateTableServer, DraftBecomesAWorkingTable) {
    const std::string& schema = schema_;
    auto parent = create_table_statements(
        1, schema, "customers", {column("id", "integer", false)},
        {{"", IndexKind::Primary, {{"id", std::nullopt, std::nullopt, false}}, ""}}, {}, {});
    ASSERT_TRUE(parent) << parent.error().display();
    // The parent table must exist before orders is created, and its primary key is what lets the
    // foreign key refer to id.
    run_all(*parent);

    auto id = column("id", "bigint", false);
    // Shown by the insert below, which leaves id out and gets 1.
    id.auto_increment = true;
    auto note = column("note", "text");
    note.default_value = DefaultValue::literal("it's");
    note.comment = "Free 'text'";
    auto email = column("email", "text");
    // Unquoted, PostgreSQL would fold this name to c and find no such collation.
    email.collation = "C";
    driver::TableOptions options;
    options.comment = "Customer orders";
    driver::ForeignKeyDef key;
    key.name = "fk_customer";
    key.columns = {"customer_id"};
    key.referenced_schema = schema;
    key.referenced_table = "customers";
    key.referenced_columns = {"id"};
    key.on_delete = "cascade";
    // The lower case and the doubled blank are deliberate input: the resulting clause must still
    // be one the server accepts.
    key.on_update = "no  action";
    // An index part names either a column or an expression, with the other left empty: email for
    // the unique index, lower(email) for the plain one.
    auto built = create_table_statements(
        1, schema, "orders", {id, column("customer_id", "integer", false), note, email},
        {{"", IndexKind::Primary, {{"id", std::nullopt, std::nullopt, false}}, ""},
         {"orders_email_uq",
          IndexKind::Unique,
          {{"email", std::nullopt, std::nullopt, false}},
          "one each"},
         {"orders_lower_idx",
          IndexKind::Index,
          {{std::nullopt, "lower(email)", std::nullopt, true}},
          "by mail"}},
        {key}, options);
    ASSERT_TRUE(built) << built.error().display();
    run_all(*built);

    const std::string orders = quoted_schema() + ".\"orders\"";
    ASSERT_EQ(exec("INSERT INTO " + quoted_schema() + ".customers VALUES (7)"), "");
    ASSERT_EQ(exec("INSERT INTO " + orders + " (customer_id, email) VALUES (7, 'a@x')"), "");
    // Neither value was in the insert: 1 is the first generated id, and the note is the default
    // with its quote intact.
    EXPECT_EQ(value("SELECT id || '|' || note FROM " + orders), "1|it's");
    // Customer 7 exists, so only the repeated email can be refused.
    EXPECT_NE(exec("INSERT INTO " + orders + " (customer_id, email) VALUES (7, 'a@x')"), "")
        << "unique constraint";
    // The email stays NULL, which a unique index lets repeat, so only the missing customer 8 can
    // be refused.
    EXPECT_NE(exec("INSERT INTO " + orders + " (customer_id) VALUES (8)"), "") << "foreign key";
    // The schema's name as a regclass text literal: its quote doubled.
    const std::string in_literal = "\"ct''s schema " + std::to_string(getpid()) + "\".";
    EXPECT_EQ(value("SELECT obj_description('" + in_literal + "orders'::regclass, 'pg_class')"),
              "Customer orders");
    // Column 3 is note, after id and customer_id.
    EXPECT_EQ(value("SELECT col_description('" + in_literal + "orders'::regclass, 3)"),
              "Free 'text'");
    // Indexes are relations too, so their comments are also looked up under pg_class.
    EXPECT_EQ(
        value("SELECT obj_description('" + in_literal + "orders_email_uq'::regclass, 'pg_class')"),
        "one each");
    EXPECT_EQ(
        value("SELECT obj_description('" + in_literal + "orders_lower_idx'::regclass, 'pg_class')"),
        "by mail");
    // Both refused inserts left nothing behind, so one order remains and the cascade takes the
    // count from 1 to 0.
    ASSERT_EQ(exec("DELETE FROM " + quoted_schema() + ".customers"), "");
    EXPECT_EQ(value("SELECT count(*) FROM " + orders), "0") << "ON DELETE CASCADE";
}

TEST_F(PostgresCreateTableServer, ImportedTableTakesItsRows) {
    // The flag after each type says whether the column takes NULL: born has false, which the last
    // insert runs into. The final list makes code the key.
    auto built = import_table_statements(
        1, driver::kDefaultCapabilities, schema_, "people",
        {{"code", import_column_type(1, ImportTypeClass::Text, 8), true},
         {"score", import_column_type(1, ImportTypeClass::Decimal, 0), true},
         {"born", import_column_type(1, ImportTypeClass::Date, 10), false}},
        {"code"});
    ASSERT_TRUE(built) << built.error().display();
    run_all(*built);
    const std::string people = quoted_schema() + ".people";
    EXPECT_EQ(exec("INSERT INTO " + people + " VALUES ('a', 1.5, '2000-01-02')"), "");
    // Only the code repeats; the score and date are valid, so the key alone can refuse the row.
    EXPECT_NE(exec("INSERT INTO " + people + " VALUES ('a', 2, '2000-01-02')"), "") << "key";
    EXPECT_NE(exec("INSERT INTO " + people + " VALUES ('b', 2, NULL)"), "") << "not null";
}

}  // namespace
}  // namespace velmo::db::sql::create_table_form
