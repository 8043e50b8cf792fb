/*
 * Runs the object operations' jobs against real databases and then asks the engine itself what it
 * holds afterwards. Objects are prepared with first_cell, a job value goes to run_job with the
 * context made from the same record, and result turns the outcome into text to compare. Renames
 * and new tables start one step earlier, at the form functions that build the statements, so form,
 * job and driver are exercised together. The integer passed along with the names picks the SQL
 * dialect and has to fit the record: 0 goes with MariaDB, 1 with PostgreSQL, 2 with SQLite and 3
 * with DuckDB. The server tests drop leftovers of an earlier run before they create anything.
 */
#include "ui/object_ops/operation_jobs.h"

#include <duckdb.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>

#include "db/sql/object_statements.h"
#include "db/sql/quoting.h"
#include "servers/test_servers.h"
#include "support/postgres_long_names.h"
#include "ui/object_ops/create_table_model.h"
#include "ui/object_ops/engines/job_fixture.h"
#include "ui/object_ops/form_models.h"
#include "ui/sidebar/sidebar_jobs.h"

namespace velmo::ui::object_ops {
namespace {

using db::driver::RoutineInfo;
using db::driver::RoutineKind;
using db::driver::SchemaObject;
using db::driver::SchemaObjectKind;
using storage::DbKind;

// The second member stays empty, so the SQL must not contain placeholders.
db::driver::SqlWithParams text(std::string sql) {
    return {std::move(sql), {}};
}

// "ok", or the error text.
template <typename T>
std::string result(const OperationOutcome<T>& outcome) {
    // Comparing this text with "ok" makes a failed check print the job's own error instead of a
    // bare false.
    return outcome ? "ok" : outcome.error();
}

class OperationJobs : public testing::JobFixture {};

TEST_F(OperationJobs, SqliteTruncateDropViewAndAStatementListThatStopsAtItsFirstError) {
    const auto r = file_record(DbKind::Sqlite);
    first_cell(r, "CREATE TABLE orders (id INTEGER)");
    first_cell(r, "INSERT INTO orders VALUES (1), (2)");
    first_cell(r, "CREATE VIEW v_orders AS SELECT id FROM orders");
    const auto c = context(r);

    // SQLite has no TRUNCATE statement, so the job has to empty the table by other means while
    // keeping it.
    EXPECT_EQ(result(run_job(c, jobs::TableAction{"main", "orders", TableActionKind::Truncate, 2})),
              "ok");
    // A count of 0 shows both that the two rows are gone and that the table is still there, since
    // a dropped table would give an error text instead.
    EXPECT_EQ(first_cell(r, "SELECT count(*) FROM orders"), "0");
    EXPECT_EQ(
        result(run_job(c, jobs::TableAction{"main", "v_orders", TableActionKind::DropView, 2})),
        "ok");
    EXPECT_EQ(first_cell(r, "SELECT count(*) FROM sqlite_master WHERE name = 'v_orders'"), "0");

    // The first statement stays applied, the third never runs, the error is the second's.
    const auto ran = run_job(c, jobs::TableStatements{"main",
                                                      {text("CREATE TABLE a (x INTEGER)"),
                                                       text("CREATE TABLE orders (x INTEGER)"),
                                                       text("CREATE TABLE b (x INTEGER)")},
                                                      std::nullopt});
    ASSERT_FALSE(ran);
    // The second statement fails because orders already exists, so its name in the message
    // identifies which statement the error came from.
    EXPECT_NE(ran.error().find("orders"), std::string::npos) << ran.error();
    // Exactly 1 is expected: 0 would mean that the first CREATE was rolled back with the failure,
    // 2 that the list ran on past it.
    EXPECT_EQ(first_cell(r, "SELECT count(*) FROM sqlite_master WHERE name IN ('a', 'b')"), "1");

    // SQLite has no stored routines, so asking for a definition is an error, while listing the
    // schema objects below succeeds with an empty list.
    const auto script =
        run_job(c, jobs::RoutineDefinition{"main", {"f", std::nullopt, RoutineKind::Function}});
    ASSERT_FALSE(script);
    auto objects = run_job(c, jobs::SchemaObjects{"main"});
    ASSERT_TRUE(objects) << objects.error();
    EXPECT_TRUE(objects->empty());
}

TEST_F(OperationJobs, SqliteRenameAndCopyFromTheFormStatements) {
    const auto r = file_record(DbKind::Sqlite);
    first_cell(r, "CREATE TABLE orders (id INTEGER PRIMARY KEY, total REAL)");
    first_cell(r, "INSERT INTO orders VALUES (1, 2.5)");
    const auto c = context(r);
    // The leading 2 goes with tables in these tests and 0 with views. Success holds a variant, and
    // std::get throws if it holds something other than RenameStatements.
    auto rename = submit_table_name(2, "main", 2, "orders", "sales");
    ASSERT_TRUE(rename);
    auto statements = std::get<RenameStatements>(*rename).statements;
    EXPECT_EQ(result(run_job(c, jobs::TableStatements{"main", statements, std::nullopt})), "ok");
    // Reading the old value through the new name shows that the data moved along with the rename.
    EXPECT_EQ(first_cell(r, "SELECT total FROM sales"), "2.5");

    // Copy statements are made by an open driver, not by the form, so the test opens one from the
    // same context the jobs use.
    auto driver = make_driver_opener(c)();
    ASSERT_TRUE(driver) << driver.error();
    // The last argument asks for the rows as well as the structure, which the count of 1 below
    // confirms.
    auto copy = (*driver)->copy_table_statements("main", "sales", "sales_copy", true);
    ASSERT_TRUE(copy) << copy.error().display();
    EXPECT_EQ(result(run_job(c, jobs::TableStatements{"main", *copy, "sales_copy"})), "ok");
    EXPECT_EQ(first_cell(r, "SELECT count(*) FROM sales_copy"), "1");
}

TEST_F(OperationJobs, AnEmptyListStillOpensTheDriverAndReportsItsError) {
    auto r = file_record(DbKind::Sqlite);
    // SQLite creates a missing file but not missing folders, so opening this path has to fail.
    r.path = folder / "missing" / "deeper" / "x.db";
    // With no statement to run, the open is the only thing that can fail. A job that returned
    // early on an empty list would wrongly report success here.
    const auto ran = run_job(context(r), jobs::TableStatements{"main", {}, std::nullopt});
    ASSERT_FALSE(ran);
    EXPECT_FALSE(ran.error().empty());
    EXPECT_FALSE(std::filesystem::exists(*r.path));
}

TEST_F(OperationJobs, DuckDbSequenceDropViewRenameAndMaterializedKindDropsAView) {
    const auto r = file_record(DbKind::DuckDb);
    first_cell(r, "CREATE TABLE t (v INTEGER)");
    first_cell(r, "CREATE VIEW v1 AS SELECT v FROM t");
    first_cell(r, "CREATE VIEW v2 AS SELECT v FROM t");
    first_cell(r, "CREATE SEQUENCE seq");
    const auto c = context(r);
    EXPECT_EQ(
        result(run_job(c, jobs::RunObjectAction{"main", DropObject{{"seq", std::nullopt,
                                                                    SchemaObjectKind::Sequence}}})),
        "ok");
    EXPECT_EQ(first_cell(r, "SELECT count(*) FROM duckdb_sequences() WHERE sequence_name = 'seq'"),
              "0");
    // The new name contains a space, so the rename works only if the statement quotes it.
    auto rename = submit_table_name(0, "main", 3, "v1", "v1 renamed");
    ASSERT_TRUE(rename);
    EXPECT_EQ(result(run_job(
                  c, jobs::TableStatements{"main", std::get<RenameStatements>(*rename).statements,
                                           std::nullopt})),
              "ok");
    EXPECT_EQ(first_cell(r, "SELECT count(*) FROM duckdb_views() WHERE view_name = 'v1 renamed'"),
              "1");
    // v2 was created as an ordinary view, and the materialized kind still has to remove it on this
    // engine.
    EXPECT_EQ(result(run_job(
                  c, jobs::TableAction{"main", "v2", TableActionKind::DropMaterializedView, 3})),
              "ok");
    EXPECT_EQ(first_cell(r, "SELECT count(*) FROM duckdb_views() WHERE view_name = 'v2'"), "0");
}

TEST_F(OperationJobs, PostgresRoutinesMaterializedViewsTypesAndSequences) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const auto r = postgres_record(pg, "pg");
    // The setup SQL spells the schema name out while the jobs receive it through s, so the two
    // must stay the same.
    const std::string s = "object_jobs";
    // A failed ASSERT leaves the test before its closing DROP SCHEMA, so leftovers have to be
    // cleared here before the schema can be created again.
    first_cell(r, "DROP SCHEMA IF EXISTS object_jobs CASCADE");
    first_cell(r, "CREATE SCHEMA object_jobs");
    first_cell(r, "CREATE TABLE object_jobs.items (id int PRIMARY KEY)");
    first_cell(r, "INSERT INTO object_jobs.items VALUES (1), (2)");
    first_cell(
        r,
        "CREATE MATERIALIZED VIEW object_jobs.mv AS SELECT count(*) AS n FROM object_jobs.items");
    // PostgreSQL refuses REFRESH MATERIALIZED VIEW CONCURRENTLY on a view without a suitable
    // unique index.
    first_cell(r, "CREATE UNIQUE INDEX ON object_jobs.mv (n)");
    // Two overloads of f exist so that the name alone is not enough: the routine jobs must use the
    // argument list to find the right one.
    first_cell(
        r, "CREATE FUNCTION object_jobs.f(x integer) RETURNS integer LANGUAGE sql AS 'SELECT x'");
    first_cell(r, "CREATE FUNCTION object_jobs.f(x text) RETURNS text LANGUAGE sql AS 'SELECT x'");
    first_cell(r, "CREATE DOMAIN object_jobs.posint AS integer CHECK (VALUE > 0)");
    first_cell(r, "CREATE SEQUENCE object_jobs.counter");
    const auto c = context(r);

    // The view was filled when it was created and still says 2. The third row shows up in it only
    // after a refresh, so reading 3 proves that the refresh ran.
    first_cell(r, "INSERT INTO object_jobs.items VALUES (3)");
    EXPECT_EQ(result(run_job(c, jobs::RunObjectAction{s, RefreshMaterializedView{"mv", true}})),
              "ok");
    EXPECT_EQ(first_cell(r, "SELECT n FROM object_jobs.mv"), "3");

    const auto script =
        run_job(c, jobs::RoutineDefinition{s, {"f", "x integer", RoutineKind::Function}});
    ASSERT_TRUE(script) << script.error();
    EXPECT_NE(script->find("CREATE OR REPLACE FUNCTION"), std::string::npos) << *script;

    // Only the overload with the dropped argument list goes.
    EXPECT_EQ(result(run_job(c, jobs::DropRoutine{s, {"f", "x integer", RoutineKind::Function}})),
              "ok");
    EXPECT_EQ(first_cell(r,
                         "SELECT count(*) FROM pg_proc p JOIN pg_namespace n ON n.oid = "
                         "p.pronamespace WHERE n.nspname = 'object_jobs' AND p.proname = 'f'"),
              "1");

    // The value is the next one handed out, not the last one used: nextval must give 40, where
    // setting 40 as already used would give 41.
    EXPECT_EQ(result(run_job(c, jobs::RunObjectAction{s, ResetSequence{"counter", 40}})), "ok");
    EXPECT_EQ(first_cell(r, "SELECT nextval('object_jobs.counter')"), "40");

    auto objects = run_job(c, jobs::SchemaObjects{s});
    ASSERT_TRUE(objects) << objects.error();
    // A domain is listed under the Type kind, with "domain" as its detail. The drop below passes
    // the same three values back.
    EXPECT_NE(std::ranges::find(*objects, SchemaObject{"posint", "domain", SchemaObjectKind::Type}),
              objects->end());
    EXPECT_EQ(
        result(run_job(
            c, jobs::RunObjectAction{s, DropObject{{"posint", "domain", SchemaObjectKind::Type}}})),
        "ok");
    EXPECT_EQ(
        result(run_job(c, jobs::TableAction{s, "mv", TableActionKind::DropMaterializedView, 1})),
        "ok");
    EXPECT_EQ(first_cell(r, "SELECT count(*) FROM pg_matviews WHERE schemaname = 'object_jobs'"),
              "0");

    // A failing drop passes the server's error on unchanged.
    const auto missing = run_job(c, jobs::TableAction{s, "nope", TableActionKind::DropTable, 1});
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("nope"), std::string::npos) << missing.error();

    // This job names no schema because it asks what the server can install, not what the schema
    // holds.
    auto extensions = run_job(c, jobs::AvailableExtensions{});
    ASSERT_TRUE(extensions) << extensions.error();
    EXPECT_FALSE(extensions->empty());
    first_cell(r, "DROP SCHEMA IF EXISTS object_jobs CASCADE");
}

// PostgreSQL cuts a longer name to 63 bytes of the database's encoding with no more than a
// notice: the tree's rename, copy, New Table and New Database refuse such a name before anything
// runs, and keep one that a LATIN1 database holds whole although its UTF-8 text is longer.
TEST_F(OperationJobs, PostgresTreeFormsRefuseOnlyNamesTheServerWouldCut) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    // Declared outside the loop, so the database outlives the sessions and cleanups of each pass
    // that uses it.
    const test::Latin1Database latin1(pg, "tree");
    const std::string prefix = test::run_prefix();
    const std::string s = prefix + "_cut";
    // Objects under the name as the server would keep it, cut or whole.
    const auto count = [&](const storage::StoredConnectionConfig& r, const std::string& sql,
                           const std::string& name) {
        // PostgreSQL's cast to name cuts to 63 bytes in the database's encoding, just as it would
        // when creating the object. A count of 0 therefore also rules out an object made under the
        // shortened name, which comparing with the full text would miss.
        return first_cell(r, sql + db::sql::quote_string_literal(name) + "::text::name");
    };
    const std::string relations =
        "SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE "
        "n.nspname = " +
        db::sql::quote_string_literal(s) + " AND c.relname = ";
    const std::string databases = "SELECT count(*) FROM pg_database WHERE datname = ";
    struct Database {
        std::string label;
        std::string database;
        bool latin1 = false;
    };
    for (const Database& d :
         {Database{"UTF8", pg.database, false}, Database{"LATIN1", latin1.name(), true}}) {
        // The record is first made for the server's usual database and then pointed at the one
        // under test. It has to be saved again, because statement_job below is given only the id
        // and the manager.
        auto r = postgres_record(pg, "pgcut-" + d.label);
        r.database = d.database;
        ASSERT_TRUE(manager().save_connection(r, pg.password));
        // The schema, and every database of the run's names, also when a check fails half way:
        // a session of this database reads back the names it made in its own encoding.
        const auto drop_all = [&] {
            first_cell(r, "DROP SCHEMA IF EXISTS " + db::sql::quote_ident(1, s) + " CASCADE");
            // Each pass reads the first remaining name and drops it, so with two databases the
            // third read finds no rows and ends the loop. The last name is remembered: if it comes
            // back, its drop failed, and going on would never end. The error texts must stop the
            // loop too, or they would be taken for database names.
            for (std::string dropped;;) {
                const std::string left = first_cell(
                    r, "SELECT datname FROM pg_database WHERE starts_with(datname::text, " +
                           db::sql::quote_string_literal(prefix) + ") ORDER BY datname LIMIT 1");
                if (left == "no rows" || left == dropped || left.starts_with("query failed") ||
                    left.starts_with("open failed"))
                    break;
                // FORCE ends sessions that are still connected to the database, which would
                // otherwise make the drop fail.
                first_cell(r, "DROP DATABASE IF EXISTS " + db::sql::quote_ident(1, left) +
                                  " WITH (FORCE)");
                dropped = left;
            }
        };
        // The first call clears what an earlier run left. The Cleanup object then holds the same
        // work for the end of this pass, so it must come after everything the lambda captures by
        // reference.
        drop_all();
        const test::Cleanup cleanup(drop_all);
        first_cell(r, "CREATE SCHEMA " + db::sql::quote_ident(1, s));
        const auto c = context(r);
        auto driver = make_driver_opener(c)();
        ASSERT_TRUE(driver) << driver.error();
        int n = 0;
        for (const auto& name : test::long_names(prefix)) {
            // The same name can get a different verdict in each database: 40 letters "ü" take 80
            // bytes in UTF-8 and are refused, but take 40 bytes in LATIN1 and are kept.
            const bool kept = d.latin1 ? name.kept_in_latin1 : name.kept_in_utf8;
            SCOPED_TRACE(d.label + " " + name.name);
            // Each name gets its own table and view, t0 and v0, then t1 and v1. A refused rename
            // leaves its source in place, so reused names would collide on the next pass.
            const std::string table = "t" + std::to_string(n);
            const std::string view = "v" + std::to_string(n++);
            first_cell(r, "CREATE TABLE " + db::sql::qualified_name(1, s, table) + " (id int)");
            first_cell(r, "CREATE VIEW " + db::sql::qualified_name(1, s, view) + " AS SELECT 1");
            // True means the outcome is the expected one, not that a refusal took place: for a
            // kept name it wants "ok", otherwise an error that names the field and the value,
            // states the limit and gives the encoding.
            const auto refused = [&](const std::string& outcome, const std::string& field) {
                if (kept) return outcome == "ok";
                return outcome.find(test::refusal_start(field, name.name)) != std::string::npos &&
                       outcome.find("PostgreSQL keeps at most 63 bytes") != std::string::npos &&
                       outcome.find(d.latin1 ? "(LATIN1)" : "(UTF8)") != std::string::npos;
            };
            // The typed names travel with the statements, so the job can check them against the
            // encoding of the database it connects to.
            const auto run = [&](const RenameStatements& built) {
                return result(run_job(c, jobs::TableStatements{s, built.statements, std::nullopt,
                                                               built.typed_names}));
            };

            // Copy a table under the name, as the form hands the driver's statements on: a name
            // the server would cut is refused as the statements are made.
            auto copy = (*driver)->copy_table_statements(s, table, name.name, true);
            if (kept) {
                ASSERT_TRUE(copy) << copy.error().display();
                const auto copied = copy_statements(*copy, name.name);
                EXPECT_EQ(result(run_job(c, jobs::TableStatements{s, copied.statements, name.name,
                                                                  copied.typed_names})),
                          "ok");
            } else {
                // Nothing is run in this branch. Statements made for a name that should be refused
                // turn into "ok", which fails the check.
                EXPECT_TRUE(refused(copy ? "ok" : copy.error().display(), "New table name"));
            }
            EXPECT_EQ(count(r, relations, name.name), kept ? "1" : "0");
            // The name has to be free again, because the table rename, the view rename and the new
            // table below each take it in turn.
            if (kept) first_cell(r, "DROP TABLE " + db::sql::qualified_name(1, s, name.name));

            // Rename a table, then a view.
            auto renamed = submit_table_name(2, s, 1, table, name.name);
            // Building the rename succeeds even for a name that will be refused. The refusal is
            // expected from the job, which is the step that has a connection.
            ASSERT_TRUE(renamed) << renamed.error();
            EXPECT_TRUE(refused(run(std::get<RenameStatements>(*renamed)), "New table name"));
            EXPECT_EQ(count(r, relations, name.name), kept ? "1" : "0");
            // A refused rename must leave the table under its old name, and a successful one must
            // not leave it behind.
            EXPECT_EQ(count(r, relations, table), kept ? "0" : "1");
            if (kept) first_cell(r, "DROP TABLE " + db::sql::qualified_name(1, s, name.name));
            auto view_renamed = submit_table_name(0, s, 1, view, name.name);
            ASSERT_TRUE(view_renamed) << view_renamed.error();
            EXPECT_TRUE(refused(run(std::get<RenameStatements>(*view_renamed)), "New view name"));
            EXPECT_EQ(count(r, relations, name.name), kept ? "1" : "0");
            if (kept) first_cell(r, "DROP VIEW " + db::sql::qualified_name(1, s, name.name));

            // A new table under the name, and one with a column of it.
            for (const bool column : {false, true}) {
                auto model = create_table_form::new_model(s, 1, db::driver::kDefaultCapabilities);
                // In the column case the table gets a short name such as "nt0", so the column's
                // name is the only possible reason for a refusal.
                model.table_name = column ? "n" + table : name.name;
                model.columns = {{column ? name.name : "id", "integer", "", true, false, false}};
                const auto plan = create_table_form::build(model);
                ASSERT_TRUE(plan) << plan.error();
                // The plan is repacked as RenameStatements only to go through the same helper,
                // since both carry statements, a name and the typed names.
                EXPECT_TRUE(refused(run({plan->statements, plan->table_name, plan->typed_names}),
                                    column ? "Column name" : "Table name"));
                // The table is counted in the column case too: a refused column name must stop the
                // whole table, not produce one with a shortened column.
                EXPECT_EQ(count(r, relations, model.table_name), kept ? "1" : "0");
                if (kept)
                    first_cell(r, "DROP TABLE " + db::sql::qualified_name(1, s, model.table_name));
            }

            // A new database under the name, from the tree's prompt.
            const auto statement = db::sql::create_database_statement(1, name.name);
            // Making the statement does not refuse the name either. The job does, using the label
            // and value passed to it.
            ASSERT_TRUE(statement);
            const auto created = sidebar::statement_job(manager(), r.id, statement->sql,
                                                        {{"Database name", name.name}});
            EXPECT_TRUE(refused(created ? "ok" : created.error(), "Database name"));
            EXPECT_EQ(count(r, databases, name.name), kept ? "1" : "0");
            // Databases belong to the server and not to the schema, so dropping the schema would
            // not remove this one.
            if (kept) first_cell(r, "DROP DATABASE " + db::sql::quote_ident(1, name.name));
        }
    }
}

// The names made from a table name that PostgreSQL keeps whole are kept whole too, in the
// database's encoding: the sequences of a copy's serial columns and New Table's foreign keys are
// made under the names their statements give, or left to the server, and never meet each other
// or the table.
TEST_F(OperationJobs, PostgresNamesMadeFromALongTableNameAreNotCut) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const test::Latin1Database latin1(pg, "made");
    const std::string s = test::run_prefix() + "_made";
    // Each added letter takes two bytes in UTF-8 and one in LATIN1, so the count sets the byte
    // length for the encoding under test.
    const auto umlauts = [](std::string name, int count) {
        for (int i = 0; i < count; ++i) name += "\u00fc";
        return name;
    };
    struct Database {
        std::string label;
        std::string database;
        std::vector<std::string> tables;  // each of at most 63 bytes in the database's encoding
    };
    // The lengths sit at or near the limit: 1 + 31 × 2 = 63 bytes in UTF-8 and 1 + 62 = 63 in
    // LATIN1, while the others have 58. Even those leave no room for an ending like "_id_seq",
    // since 58 + 7 = 65, so a name derived by plain appending would be cut.
    const Database databases[] = {
        {"UTF8", pg.database, {umlauts("1", 31), umlauts("", 29), std::string(58, 't')}},
        {"LATIN1", latin1.name(), {umlauts("1", 62), std::string(58, 't')}},
    };
    for (const Database& d : databases) {
        auto r = postgres_record(pg, "pgmade-" + d.label);
        r.database = d.database;
        ASSERT_TRUE(manager().save_connection(r, pg.password));
        const auto drop_schema = [&] {
            first_cell(r, "DROP SCHEMA IF EXISTS " + db::sql::quote_ident(1, s) + " CASCADE");
        };
        drop_schema();
        const test::Cleanup cleanup(drop_schema);
        // first_cell reports an error only as its returned text. This wrapper turns such a text
        // into a test failure, so that a broken setup is not mistaken for a naming problem.
        const auto exec = [&](const std::string& sql) {
            const auto done = first_cell(r, sql);
            EXPECT_FALSE(done.starts_with("query failed") || done.starts_with("open failed"))
                << sql << "\n"
                << done;
        };
        exec("CREATE SCHEMA " + db::sql::quote_ident(1, s));
        // Two serial columns are needed because their sequence names differ only near the end,
        // where a cut could make them equal.
        exec("CREATE TABLE " + db::sql::qualified_name(1, s, "src") +
             " (id serial, id2 serial, v int)");
        exec("INSERT INTO " + db::sql::qualified_name(1, s, "src") + " (v) VALUES (1), (2)");
        exec("CREATE TABLE " + db::sql::qualified_name(1, s, "p") + " (id int PRIMARY KEY)");
        const auto c = context(r);
        auto driver = make_driver_opener(c)();
        ASSERT_TRUE(driver) << driver.error();
        for (const std::string& table : d.tables) {
            SCOPED_TRACE(d.label + " " + table);
            const std::string qualified = db::sql::qualified_name(1, s, table);
            // The name is quoted twice: first as an identifier, to keep its exact spelling, then
            // as a string literal that regclass parses and resolves to the table.
            const std::string relation = db::sql::quote_string_literal(qualified) + "::regclass";
            // The names of the table's objects of a kind, one a line in a fixed order.
            const auto listed = [&](const std::string& sql) {
                const std::string text = first_cell(r, sql);
                std::vector<std::string> names;
                // A missing line break is clamped to the text's end, so the last name is still
                // taken: "a\nb" gives "a", then "b", and at becomes 4, past the size of 3. An
                // empty text gives one empty name, which the size checks below catch.
                for (std::size_t at = 0; at <= text.size();) {
                    const std::size_t end = std::min(text.find('\n', at), text.size());
                    names.push_back(text.substr(at, end - at));
                    at = end + 1;
                }
                return names;
            };
            // Looks for the quoted text in the SQL of the statements, which tells whether a name
            // found in the catalog is the very one a statement asked for.
            const auto stands_in = [](const std::vector<db::driver::SqlWithParams>& statements,
                                      const std::string& quoted) {
                return std::ranges::any_of(statements, [&](const auto& statement) {
                    return statement.sql.find(quoted) != std::string::npos;
                });
            };

            auto copy = (*driver)->copy_table_statements(s, "src", table, true);
            ASSERT_TRUE(copy) << copy.error().display();
            const auto copied = copy_statements(*copy, table);
            ASSERT_EQ(result(run_job(c, jobs::TableStatements{s, copied.statements, table,
                                                              copied.typed_names})),
                      "ok");
            // An automatic dependency in pg_depend ties a serial column's sequence to that column.
            // Ordering by column number puts the sequence of id first and that of id2 second.
            const auto sequences = listed(
                "SELECT string_agg(q.relname::text, E'\\n' ORDER BY a.attnum) FROM pg_depend d "
                "JOIN pg_class q ON q.oid = d.objid AND q.relkind = 'S' JOIN pg_attribute a ON "
                "a.attrelid = d.refobjid AND a.attnum = d.refobjsubid WHERE d.refobjid = " +
                relation + " AND d.deptype = 'a'");
            ASSERT_EQ(sequences.size(), 2u);
            EXPECT_NE(sequences[0], sequences[1]);
            // The catalog's name must appear in a CREATE SEQUENCE statement. Had the server
            // shortened it, the statement would hold a longer name and the search would find
            // nothing.
            for (const std::string& sequence : sequences)
                EXPECT_TRUE(stands_in(copied.statements,
                                      "CREATE SEQUENCE " + db::sql::qualified_name(1, s, sequence)))
                    << sequence;
            // The copied rows hold ids 1 and 2, so the copy's own sequence must continue at 3. One
            // starting afresh would return 1.
            EXPECT_EQ(first_cell(r, "INSERT INTO " + qualified + " (v) VALUES (3) RETURNING id"),
                      "3");
            exec("DROP TABLE " + qualified);

            // New Table with two keys on columns of one beginning.
            auto model = create_table_form::new_model(s, 1, db::driver::kDefaultCapabilities);
            model.table_name = table;
            model.columns = {{"id", "integer", "", false, true, false},
                             {"customer_a", "integer", "", true, false, false},
                             {"customer_b", "integer", "", true, false, false}};
            // The two column names differ only in their last letter, so key names cut at the end
            // would be the same. The row is looked up by what adding it returns, and the reference
            // is used only until the next row is added.
            for (const char* column : {"customer_a", "customer_b"}) {
                auto& row = *create_table_form::find_foreign_key_row(
                    model, create_table_form::add_foreign_key_row(model));
                row.column.chosen = column;
                row.ref_table.chosen = "p";
                row.ref_column.chosen = "id";
            }
            const auto plan = create_table_form::build(model);
            ASSERT_TRUE(plan) << plan.error();
            ASSERT_EQ(result(run_job(c, jobs::TableStatements{s, plan->statements, std::nullopt,
                                                              plan->typed_names})),
                      "ok");
            const auto keys = listed(
                "SELECT string_agg(conname::text, E'\\n' ORDER BY conname) FROM pg_constraint "
                "WHERE contype = 'f' AND conrelid = " +
                relation);
            // Both keys must exist on this table, and the check below for different names relies
            // on there being two entries.
            ASSERT_EQ(keys.size(), 2u);
            EXPECT_NE(keys[0], keys[1]);
            for (const std::string& key : keys) {
                const std::string named = "CONSTRAINT " + db::sql::quote_ident(1, key) + " ";
                // A name the statement gives is the one made; else it gives none.
                EXPECT_TRUE(stands_in(plan->statements, named) ||
                            !stands_in(plan->statements, "CONSTRAINT \"fk_"))
                    << key;
            }
            exec("DROP TABLE " + qualified);
        }
    }
}

TEST_F(OperationJobs, MariaDbEventsRenamesAndViews) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    const auto r = mariadb_record(maria, "maria");
    const auto& s = maria.database;
    // The first_cell statements name their objects without a database, while the jobs receive it
    // through s.
    first_cell(r, "DROP TABLE IF EXISTS ops_a, ops_b");
    first_cell(r, "DROP VIEW IF EXISTS ops_v");
    first_cell(r, "DROP EVENT IF EXISTS ops_e");
    first_cell(r, "CREATE TABLE ops_a (id int)");
    first_cell(r, "INSERT INTO ops_a VALUES (1)");
    first_cell(r, "CREATE VIEW ops_v AS SELECT id FROM ops_a");
    const auto c = context(r);

    // The result is kept because creating the event can fail on its own. That failure is recorded,
    // and the rename, truncate and view checks still run.
    const auto event =
        first_cell(r, "CREATE EVENT ops_e ON SCHEDULE EVERY 1 DAY ENABLE DO SELECT 1");
    if (event.starts_with("query failed")) {
        ADD_FAILURE() << event;
    } else {
        EXPECT_EQ(result(run_job(c, jobs::RunObjectAction{s, SetEventEnabled{"ops_e", false}})),
                  "ok");
        EXPECT_EQ(first_cell(
                      r, "SELECT STATUS FROM information_schema.EVENTS WHERE EVENT_NAME = 'ops_e'"),
                  "DISABLED");
        EXPECT_EQ(
            result(run_job(c, jobs::RunObjectAction{s, DropObject{{"ops_e", "DISABLED",
                                                                   SchemaObjectKind::Event}}})),
            "ok");
    }

    // The view ops_v still selects from ops_a after this rename, so the view drop further down
    // also has to work on a view whose table is gone.
    auto rename = submit_table_name(2, s, 0, "ops_a", "ops_b");
    ASSERT_TRUE(rename);
    EXPECT_EQ(
        result(run_job(c, jobs::TableStatements{s, std::get<RenameStatements>(*rename).statements,
                                                std::nullopt})),
        "ok");
    EXPECT_EQ(first_cell(r, "SELECT count(*) FROM ops_b"), "1");
    // The row count was 1 just before, so the 0 below comes from the truncate and not from a
    // rename that lost the data.
    EXPECT_EQ(result(run_job(c, jobs::TableAction{s, "ops_b", TableActionKind::Truncate, 0})),
              "ok");
    EXPECT_EQ(first_cell(r, "SELECT count(*) FROM ops_b"), "0");
    EXPECT_EQ(result(run_job(c, jobs::TableAction{s, "ops_v", TableActionKind::DropView, 0})),
              "ok");
    EXPECT_EQ(
        first_cell(r, "SELECT count(*) FROM information_schema.VIEWS WHERE TABLE_NAME = 'ops_v'"),
        "0");
    first_cell(r, "DROP TABLE IF EXISTS ops_a, ops_b");
}

}  // namespace
}  // namespace velmo::ui::object_ops
