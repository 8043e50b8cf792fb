// The New Table form's statements on the real engines: built from the form's model with the
// table list and the referenced columns loaded through the connection, run as the tree runs
// them, then read back with describe_table.

#include <duckdb.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>

#include "servers/test_servers.h"
#include "ui/object_ops/create_table_model.h"
#include "ui/object_ops/engines/job_fixture.h"
#include "ui/object_ops/operation_jobs.h"

namespace velmo::ui::object_ops {
namespace {

namespace ct = create_table_form;
using storage::DbKind;

// Names with quotes, backticks, blanks and letters outside ASCII.
const std::string kParent = "Pärent \"q\" `b` 'x'";
const std::string kChild = "kïnd items";

// What differs between engines in the round trip. int_type serves the parent's key and the child's
// two references alike, so both sides of each foreign key have the same type.
struct Engine {
    std::uint8_t dialect;
    const char* int_type;
    const char* text_type;
};

// Takes a form model all the way to a real engine and back. create() builds and runs one model,
// and round_trip() makes a parent and a child table with it, reads both back and inserts into the
// parent.
class CreateTableEngine : public testing::JobFixture {
  protected:
    // Builds with the form's model and runs the plan as the tree does; "ok" or the failure.
    std::string create(const JobContext& c, const ct::CreateTableModel& model) {
        // The prefix tells the two kinds of failure apart: "build: " means the model refused the
        // form, "run: " that the engine refused the SQL, which is then added to the message.
        auto plan = ct::build(model);
        if (!plan) return "build: " + plan.error();
        auto ran =
            run_job(c, jobs::TableStatements{model.database, plan->statements, std::nullopt});
        std::string sql;
        for (const auto& s : plan->statements) sql += s.sql + ";\n";
        return ran ? "ok" : "run: " + ran.error() + "\n" + sql;
    }

    // Parent: an auto-increment key, a text with a quoted default and a number defaulting to 0.
    // Child: a key, a reference to the parent picked from the loaded lists, a self reference.
    void round_trip(const storage::StoredConnectionConfig& r, const std::string& schema,
                    const Engine& e) {
        const auto c = context(r);
        const auto opener = make_driver_opener(c);
        auto parent = ct::new_model(schema, e.dialect, db::driver::kDefaultCapabilities);
        auto driver = opener();
        ASSERT_TRUE(driver) << driver.error();
        // The connection's real capabilities replace the defaults before anything is built,
        // because they can decide the SQL, such as how an auto-increment key is written.
        parent.capabilities = (*driver)->capabilities();
        parent.table_name = kParent;
        // Only the type of the starting id column changes. Its name, key and auto-increment stay
        // as new_model set them.
        parent.columns[0].type = e.int_type;
        // The first of the three flags is nullable: true here and false for the flag column, as
        // the read-back checks.
        parent.columns.push_back({"Nämé \"n\"", e.text_type, "'it''s'", true, false, false});
        parent.columns.push_back({"flag", e.int_type, "0", false, false, false});
        // The parent has to exist before the child is prepared: it must be in the loaded table
        // list, and the foreign key refers to it.
        ASSERT_EQ(create(c, parent), "ok");

        auto child = ct::new_model(schema, e.dialect, parent.capabilities);
        child.table_name = kChild;
        // The child's id stays a plain key; only the parent's numbering is tested, at the end.
        child.columns[0].auto_increment = false;
        child.columns[0].type = e.int_type;
        // Both reference columns allow NULL. The build refuses ON DELETE SET NULL on a column that
        // does not.
        child.columns.push_back({"parent_id", e.int_type, "", true, false, false});
        child.columns.push_back({"up", e.int_type, "", true, false, false});
        ct::apply_referenced_tables(child, ct::fetch_table_names(opener, schema));
        ASSERT_FALSE(child.tables_error) << *child.tables_error;
        // The name must come back from the engine exactly as it was given, quotes, backticks and
        // umlaut included, or it could not be chosen.
        ASSERT_NE(std::ranges::find(child.tables, kParent), child.tables.end());

        const auto to_parent = ct::add_foreign_key_row(child);
        child.foreign_keys[0].column.chosen = "parent_id";
        // The returned request names the table to read, and its row id and generation go back in
        // with the answer. An answer with an outdated generation would be dropped.
        auto load = ct::on_referenced_table_changed(child, to_parent, kParent, true);
        ASSERT_TRUE(load);
        ASSERT_TRUE(
            ct::apply_referenced_columns(child, ct::fetch_column_names(opener, schema, load->table),
                                         load->row_id, load->generation));
        ASSERT_FALSE(child.foreign_keys[0].error) << *child.foreign_keys[0].error;
        EXPECT_EQ(child.foreign_keys[0].ref_column.chosen, "id");  // the parent's key
        // DuckDB keys take NO ACTION and RESTRICT only.
        const bool duck = e.dialect == 3;
        child.foreign_keys[0].on_delete.chosen = duck ? "RESTRICT" : "SET NULL";
        child.foreign_keys[0].on_update.chosen = duck ? "NO ACTION" : "CASCADE";

        const auto self = ct::add_foreign_key_row(child);
        child.foreign_keys[1].column.chosen = "up";
        // The result is not needed: the own table's columns come from the form, so there is
        // nothing to load.
        ct::on_referenced_table_changed(child, self, ct::own_table_label(), true);
        EXPECT_EQ(child.foreign_keys[1].ref_column.chosen, "id");
        child.foreign_keys[1].on_delete.chosen = duck ? "NO ACTION" : "CASCADE";
        ASSERT_EQ(create(c, child), "ok");

        // The read-back uses a newly opened driver, not the one opened before the tables were
        // made.
        driver = opener();
        ASSERT_TRUE(driver);
        auto parent_read = (*driver)->describe_table(schema, kParent);
        ASSERT_TRUE(parent_read) << parent_read.error().display();
        const auto& pc = parent_read->columns.columns;
        ASSERT_EQ(pc.size(), 3u);
        EXPECT_EQ(pc[0].name, "id");
        EXPECT_FALSE(pc[0].nullable);
        EXPECT_EQ(parent_read->columns.primary_key, std::vector<std::string>{"id"});
        EXPECT_EQ(pc[1].name, "Nämé \"n\"");
        EXPECT_TRUE(pc[1].nullable);
        ASSERT_TRUE(pc[1].default_value);
        // Engines report a default in their own wording; PostgreSQL, for one, adds a cast as in
        // 'it''s'::text. Only the parts that survive any quoting are looked for.
        EXPECT_NE(pc[1].default_value->find("it"), std::string::npos) << *pc[1].default_value;
        EXPECT_NE(pc[1].default_value->find("s"), std::string::npos) << *pc[1].default_value;
        EXPECT_FALSE(pc[2].nullable);
        ASSERT_TRUE(pc[2].default_value);
        EXPECT_NE(pc[2].default_value->find('0'), std::string::npos) << *pc[2].default_value;

        auto child_read = (*driver)->describe_table(schema, kChild);
        ASSERT_TRUE(child_read) << child_read.error().display();
        ASSERT_EQ(child_read->foreign_keys.size(), 2u);
        auto keys = child_read->foreign_keys;
        // The order in which an engine lists its foreign keys is not relied on. Sorted by column
        // names, parent_id comes before up, so keys[0] refers to the parent and keys[1] to the
        // child itself.
        std::ranges::sort(keys, {}, [](const auto& k) { return k.columns; });
        EXPECT_EQ(keys[0].columns, std::vector<std::string>{"parent_id"});
        EXPECT_EQ(keys[0].referenced_table, kParent);
        EXPECT_EQ(keys[0].referenced_columns, std::vector<std::string>{"id"});
        if (!duck) {
            EXPECT_EQ(keys[0].on_delete, "SET NULL");
            EXPECT_EQ(keys[0].on_update, "CASCADE");
            EXPECT_EQ(keys[1].on_delete, "CASCADE");
        }
        EXPECT_EQ(keys[1].columns, std::vector<std::string>{"up"});
        EXPECT_EQ(keys[1].referenced_table, kChild);

        // The auto-increment key numbers rows the engine's way.
        auto first = run_job(
            c, jobs::TableStatements{schema, {{insert_sql(e.dialect, schema), {}}}, std::nullopt});
        EXPECT_TRUE(first) << first.error();
        // The insert gives no id, so the engine has to supply one. A second row succeeds only if
        // its number differs from the first, because id is the primary key.
        auto second = run_job(
            c, jobs::TableStatements{schema, {{insert_sql(e.dialect, schema), {}}}, std::nullopt});
        EXPECT_TRUE(second) << second.error();
    }

    static std::string insert_sql(std::uint8_t dialect, const std::string& schema) {
        // This is kParent quoted by hand. MySQL doubles the backticks around b and leaves the
        // double quotes alone; the other dialects do the reverse. The schema goes in as it is, so
        // it must not contain its dialect's quote character.
        const std::string table = dialect == 0 ? "`" + schema + "`.`Pärent \"q\" ``b`` 'x'`"
                                               : "\"" + schema + "\".\"Pärent \"\"q\"\" `b` 'x'\"";
        return "INSERT INTO " + table + " (flag) VALUES (1)";
    }
};

TEST_F(CreateTableEngine, SqliteRoundTrip) {
    // The key type has to be INTEGER: SQLite numbers rows by itself only for an INTEGER PRIMARY
    // KEY.
    round_trip(file_record(DbKind::Sqlite), "main", {2, "INTEGER", "TEXT"});
}

TEST_F(CreateTableEngine, DuckDbRoundTrip) {
    round_trip(file_record(DbKind::DuckDb), "main", {3, "INTEGER", "VARCHAR"});
}

TEST_F(CreateTableEngine, PostgresRoundTrip) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const auto r = postgres_record(pg, "pg");
    // Removes what an interrupted run may have left, tables included, so that the schema can be
    // created afresh.
    first_cell(r, "DROP SCHEMA IF EXISTS \"create table ü\" CASCADE");
    first_cell(r, "CREATE SCHEMA \"create table ü\"");
    round_trip(r, "create table ü", {1, "int", "text"});
    // A failed ASSERT inside round_trip returns from that function only, so this clean-up still
    // runs.
    first_cell(r, "DROP SCHEMA IF EXISTS \"create table ü\" CASCADE");
}

TEST_F(CreateTableEngine, MariaDbRoundTrip) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    const auto r = mariadb_record(maria, "maria");
    first_cell(r, "DROP DATABASE IF EXISTS `create_table_form`");
    // "no rows" is what first_cell gives for a statement that ran without a result. Anything else
    // stops the test before the round trip.
    ASSERT_EQ(first_cell(r, "CREATE DATABASE `create_table_form`"), "no rows");
    // MariaDB needs a length on varchar, unlike the text types passed for the other engines.
    round_trip(r, "create_table_form", {0, "int unsigned", "varchar(255)"});
    first_cell(r, "DROP DATABASE IF EXISTS `create_table_form`");
}

TEST_F(CreateTableEngine, LoadFailuresAreTheFormsTexts) {
    auto r = file_record(DbKind::Sqlite);
    const auto opener = make_driver_opener(context(r));
    // Reading the columns of an unknown table must be an error, not an empty list, which would
    // look like a table without columns.
    const auto missing = ct::fetch_column_names(opener, "main", "no_such_table");
    EXPECT_FALSE(missing);
    auto broken = r;
    broken.id = "gone";
    // SQLite creates a missing file but not a missing folder, so this path cannot be opened.
    broken.path = folder / "missing" / "x.db";
    const auto tables = ct::fetch_table_names(make_driver_opener(context(broken)), "main");
    ASSERT_FALSE(tables);
    // The form shows this text to the user, so a failure without words would not do.
    EXPECT_FALSE(tables.error().empty());
}

}  // namespace
}  // namespace velmo::ui::object_ops
