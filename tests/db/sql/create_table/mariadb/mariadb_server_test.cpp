// The MySQL-family statement runs for real on MariaDB: the server takes it and the table behaves
// as the draft says.

#include <gtest/gtest.h>
#include <mysql.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "db/sql/create_table/dispatch/create_table_statements.h"
#include "servers/test_servers.h"

namespace velmo::db::sql::create_table_form {
namespace {

using driver::DefaultValue;
using driver::IndexKind;

driver::ColumnDef column(std::string name, std::string type, bool nullable = true) {
    driver::ColumnDef def;
    def.name = std::move(name);
    def.data_type = std::move(type);
    def.nullable = nullable;
    return def;
}

driver::IndexColumnDef on(std::string name) {
    return {std::move(name), std::nullopt, std::nullopt, false};
}

// Gives each test an open connection and an empty database that is selected as the default, and
// drops that database afterwards. The helpers report server errors as strings, so a failed
// expectation shows the server's own message.
class MariadbCreateTableServer : public ::testing::Test {
  protected:
    void SetUp() override {
        // The macro introduces the server variable whose address and credentials are used below.
        VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
        connection_.reset(mysql_init(nullptr));
        unsigned int timeout = 5;
        // The option has to be set before connecting to have any effect; the value is in seconds.
        mysql_optionsv(connection_.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
        ASSERT_TRUE(mysql_real_connect(
            connection_.get(), server.host.c_str(), server.native_password.user.c_str(),
            server.native_password.password.c_str(), server.database.c_str(),
            static_cast<unsigned int>(server.port), nullptr, 0))
            << mysql_error(connection_.get());
        // Test cases run in parallel processes, so each works in a database of its own.
        database_ = "velmo_ct_" + std::to_string(getpid());
        // Process ids are reused, so a database of the same name may remain from a run that ended
        // before its cleanup.
        drop();
        ASSERT_EQ(exec("CREATE DATABASE `" + database_ + "`"), "");
        // With the database selected, the tests can use bare table names and DATABASE() in their
        // queries.
        ASSERT_EQ(mysql_select_db(connection_.get(), database_.c_str()), 0)
            << mysql_error(connection_.get());
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when SetUp stopped early, at which point there may be no
        // connection to use.
        if (connection_) drop();
    }
    void drop() { exec("DROP DATABASE IF EXISTS `" + database_ + "`"); }

    // The server's error message, or "" when the statement succeeded.
    std::string exec(const std::string& sql) {
        if (mysql_real_query(connection_.get(), sql.data(), sql.size()) != 0)
            return mysql_error(connection_.get());
        // A result set must be fetched and freed before the next statement, or the client library
        // refuses that statement as out of sync. Statements without rows give null here.
        if (MYSQL_RES* result = mysql_store_result(connection_.get())) mysql_free_result(result);
        return "";
    }

    // Returns the first column of the first row. Errors, a missing row and SQL NULL come back as
    // text in angle brackets, so a mismatch explains itself instead of crashing on a null pointer.
    std::string value(const std::string& sql) {
        if (mysql_real_query(connection_.get(), sql.data(), sql.size()) != 0)
            return "<" + std::string(mysql_error(connection_.get())) + ">";
        std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> result(
            mysql_store_result(connection_.get()), mysql_free_result);
        MYSQL_ROW row = result ? mysql_fetch_row(result.get()) : nullptr;
        if (row == nullptr) return "<no row>";
        return row[0] ? row[0] : "<null>";
    }

    std::string database_;
    // Starts empty; the deleter is not called for a null pointer, so a test that never connects
    // cleans up correctly.
    std::unique_ptr<MYSQL, void (*)(MYSQL*)> connection_{nullptr, mysql_close};
};

TEST_F(MariadbCreateTableServer, DraftBecomesAWorkingTable) {
    driver::TableOptions innodb;
    innodb.engine = "InnoDB";
    // The referenced table must exist before the server accepts the foreign key in ct_orders, so
    // it is created first. Both sides use int unsigned, as InnoDB wants matching integer types.
    auto parent =
        create_table_statements(0, database_, "ct_customers", {column("id", "int unsigned", false)},
                                {{"", IndexKind::Primary, {on("id")}, ""}}, {}, innodb);
    ASSERT_TRUE(parent) << parent.error().display();
    ASSERT_EQ(parent->size(), 1u);
    ASSERT_EQ(exec(parent->front().sql), "") << parent->front().sql;

    auto id = column("id", "int unsigned", false);
    id.auto_increment = true;
    auto note = column("note", "varchar(40)");
    note.charset = "utf8mb4";
    note.default_value = DefaultValue::literal("it's \\ fine");
    note.comment = "Free 'text'";
    auto stamp = column("changed", "timestamp", false);
    stamp.default_value = DefaultValue::expression("CURRENT_TIMESTAMP");
    stamp.on_update = "CURRENT_TIMESTAMP";
    driver::ForeignKeyDef key;
    key.name = "fk_ct_customer";
    key.columns = {"customer_id"};
    key.referenced_schema = database_;
    key.referenced_table = "ct_customers";
    key.referenced_columns = {"id"};
    // Mixed case and surplus blanks in the two rules check that they are normalised into something
    // the server accepts.
    key.on_delete = "Cascade";
    key.on_update = " no   action ";
    driver::TableOptions options = innodb;
    // The first generated id will be 10, which the query after the insert reads back.
    options.auto_increment = 10;
    options.charset = "utf8mb4";
    options.comment = "Customer 'orders'";
    // The unique index covers just the first eight characters of note, in descending order.
    auto built = create_table_statements(
        0, database_, "ct_orders", {id, column("customer_id", "int unsigned", false), note, stamp},
        {{"", IndexKind::Primary, {on("id")}, ""},
         {"uq_note", IndexKind::Unique, {{"note", std::nullopt, 8u, true}}, "first eight"}},
        {key}, options);
    ASSERT_TRUE(built) << built.error().display();
    ASSERT_EQ(exec(built->front().sql), "") << built->front().sql;

    ASSERT_EQ(exec("INSERT INTO ct_customers VALUES (7)"), "");
    // Leaving out id and note makes the server fill in the counter and the default, so the next
    // query tests both as the server understood them.
    ASSERT_EQ(exec("INSERT INTO ct_orders (customer_id) VALUES (7)"), "");
    EXPECT_EQ(value("SELECT CONCAT(id, '|', note) FROM ct_orders"), "10|it's \\ fine");
    EXPECT_NE(exec("INSERT INTO ct_orders (customer_id, note) VALUES (7, 'it''s \\\\ fine')"), "")
        << "unique prefix index";
    EXPECT_NE(exec("INSERT INTO ct_orders (customer_id) VALUES (8)"), "") << "foreign key";
    EXPECT_EQ(value("SELECT table_comment FROM information_schema.tables WHERE table_schema = "
                    "DATABASE() AND table_name = 'ct_orders'"),
              "Customer 'orders'");
    EXPECT_EQ(value("SELECT column_comment FROM information_schema.columns WHERE table_schema = "
                    "DATABASE() AND table_name = 'ct_orders' AND column_name = 'note'"),
              "Free 'text'");
    // Deleting the parent row must succeed and take the order with it; without the cascade the
    // foreign key would block the delete.
    ASSERT_EQ(exec("DELETE FROM ct_customers"), "");
    EXPECT_EQ(value("SELECT count(*) FROM ct_orders"), "0") << "ON DELETE CASCADE";
}

TEST_F(MariadbCreateTableServer, ImportedTableTakesItsRows) {
    // Reusing the name ct_orders is fine, as SetUp gives each test a fresh database.
    auto built = import_table_statements(
        0, driver::kMariaDbCapabilities, database_, "ct_orders",
        {{"code", import_column_type(0, ImportTypeClass::Text, 8), true},
         {"flag", import_column_type(0, ImportTypeClass::Boolean, 5), true},
         {"at", import_column_type(0, ImportTypeClass::DateTime, 19), false}},
        {"code"});
    ASSERT_TRUE(built) << built.error().display();
    ASSERT_EQ(exec(built->front().sql), "") << built->front().sql;
    // The row holds text as it would appear in an import: the word 'true' for the boolean class
    // and a time with six fractional digits.
    EXPECT_EQ(exec("INSERT INTO ct_orders VALUES ('a', 'true', '2000-01-02 03:04:05.123456')"), "");
    // NULL is allowed in "flag", so the refusal comes from the repeated key 'a'.
    EXPECT_NE(exec("INSERT INTO ct_orders VALUES ('a', NULL, '2000-01-02')"), "") << "key";
    // Getting all six digits back shows that the chosen type keeps microseconds; a plain DATETIME
    // would drop them.
    EXPECT_EQ(value("SELECT at FROM ct_orders"), "2000-01-02 03:04:05.123456");
}

}  // namespace
}  // namespace velmo::db::sql::create_table_form
