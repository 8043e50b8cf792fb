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

db::driver::SqlWithParams text(std::string sql) {
    return {std::move(sql), {}};
}

// "ok", or the error text.
template <typename T>
std::string result(const OperationOutcome<T>& outcome) {
    return outcome ? "ok" : outcome.error();
}

class OperationJobs : public testing::JobFixture {};

TEST_F(OperationJobs, SqliteTruncateDropViewAndAStatementListThatStopsAtItsFirstError) {
    const auto r = file_record(DbKind::Sqlite);
    first_cell(r, "CREATE TABLE orders (id INTEGER)");
    first_cell(r, "INSERT INTO orders VALUES (1), (2)");
    first_cell(r, "CREATE VIEW v_orders AS SELECT id FROM orders");
    const auto c = context(r);

    EXPECT_EQ(result(run_job(c, jobs::TableAction{"main", "orders", TableActionKind::Truncate, 2})),
              "ok");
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
    EXPECT_NE(ran.error().find("orders"), std::string::npos) << ran.error();
    EXPECT_EQ(first_cell(r, "SELECT count(*) FROM sqlite_master WHERE name IN ('a', 'b')"), "1");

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
    auto rename = submit_table_name(2, "main", 2, "orders", "sales");
    ASSERT_TRUE(rename);
    auto statements = std::get<RenameStatements>(*rename).statements;
    EXPECT_EQ(result(run_job(c, jobs::TableStatements{"main", statements, std::nullopt})), "ok");
    EXPECT_EQ(first_cell(r, "SELECT total FROM sales"), "2.5");

    auto driver = make_driver_opener(c)();
    ASSERT_TRUE(driver) << driver.error();
    auto copy = (*driver)->copy_table_statements("main", "sales", "sales_copy", true);
    ASSERT_TRUE(copy) << copy.error().display();
    EXPECT_EQ(result(run_job(c, jobs::TableStatements{"main", *copy, "sales_copy"})), "ok");
    EXPECT_EQ(first_cell(r, "SELECT count(*) FROM sales_copy"), "1");
}

TEST_F(OperationJobs, AnEmptyListStillOpensTheDriverAndReportsItsError) {
    auto r = file_record(DbKind::Sqlite);
    r.path = folder / "missing" / "deeper" / "x.db";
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
    auto rename = submit_table_name(0, "main", 3, "v1", "v1 renamed");
    ASSERT_TRUE(rename);
    EXPECT_EQ(result(run_job(
                  c, jobs::TableStatements{"main", std::get<RenameStatements>(*rename).statements,
                                           std::nullopt})),
              "ok");
    EXPECT_EQ(first_cell(r, "SELECT count(*) FROM duckdb_views() WHERE view_name = 'v1 renamed'"),
              "1");
    EXPECT_EQ(result(run_job(
                  c, jobs::TableAction{"main", "v2", TableActionKind::DropMaterializedView, 3})),
              "ok");
    EXPECT_EQ(first_cell(r, "SELECT count(*) FROM duckdb_views() WHERE view_name = 'v2'"), "0");
}

TEST_F(OperationJobs, PostgresRoutinesMaterializedViewsTypesAndSequences) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const auto r = postgres_record(pg, "pg");
    const std::string s = "object_jobs";
    first_cell(r, "DROP SCHEMA IF EXISTS object_jobs CASCADE");
    first_cell(r, "CREATE SCHEMA object_jobs");
    first_cell(r, "CREATE TABLE object_jobs.items (id int PRIMARY KEY)");
    first_cell(r, "INSERT INTO object_jobs.items VALUES (1), (2)");
    first_cell(
        r,
        "CREATE MATERIALIZED VIEW object_jobs.mv AS SELECT count(*) AS n FROM object_jobs.items");
    first_cell(r, "CREATE UNIQUE INDEX ON object_jobs.mv (n)");
    first_cell(
        r, "CREATE FUNCTION object_jobs.f(x integer) RETURNS integer LANGUAGE sql AS 'SELECT x'");
    first_cell(r, "CREATE FUNCTION object_jobs.f(x text) RETURNS text LANGUAGE sql AS 'SELECT x'");
    first_cell(r, "CREATE DOMAIN object_jobs.posint AS integer CHECK (VALUE > 0)");
    first_cell(r, "CREATE SEQUENCE object_jobs.counter");
    const auto c = context(r);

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

    EXPECT_EQ(result(run_job(c, jobs::RunObjectAction{s, ResetSequence{"counter", 40}})), "ok");
    EXPECT_EQ(first_cell(r, "SELECT nextval('object_jobs.counter')"), "40");

    auto objects = run_job(c, jobs::SchemaObjects{s});
    ASSERT_TRUE(objects) << objects.error();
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
    const test::Latin1Database latin1(pg, "tree");
    const std::string s = "object_cut_" + std::to_string(::getpid());
    // Objects under the name as the server would keep it, cut or whole.
    const auto count = [&](const storage::StoredConnectionConfig& r, const std::string& sql,
                           const std::string& name) {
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
        auto r = postgres_record(pg, "pgcut-" + d.label);
        r.database = d.database;
        ASSERT_TRUE(manager().save_connection(r, pg.password));
        first_cell(r, "DROP SCHEMA IF EXISTS " + db::sql::quote_ident(1, s) + " CASCADE");
        first_cell(r, "CREATE SCHEMA " + db::sql::quote_ident(1, s));
        const auto c = context(r);
        auto driver = make_driver_opener(c)();
        ASSERT_TRUE(driver) << driver.error();
        int n = 0;
        for (const auto& name : test::long_names()) {
            const bool kept = d.latin1 ? name.kept_in_latin1 : name.kept_in_utf8;
            SCOPED_TRACE(d.label + " " + name.name);
            const std::string table = "t" + std::to_string(n);
            const std::string view = "v" + std::to_string(n++);
            first_cell(r, "CREATE TABLE " + db::sql::qualified_name(1, s, table) + " (id int)");
            first_cell(r, "CREATE VIEW " + db::sql::qualified_name(1, s, view) + " AS SELECT 1");
            const auto refused = [&](const std::string& outcome, const std::string& field) {
                if (kept) return outcome == "ok";
                return outcome.find(field + " is ") != std::string::npos &&
                       outcome.find("PostgreSQL keeps at most 63 bytes") != std::string::npos &&
                       outcome.find(d.latin1 ? "(LATIN1)" : "(UTF8)") != std::string::npos;
            };
            const auto run = [&](const RenameStatements& built) {
                return result(run_job(c, jobs::TableStatements{s, built.statements, std::nullopt,
                                                               built.typed_names}));
            };

            // Copy a table under the name, as the form hands the driver's statements on.
            auto copy = (*driver)->copy_table_statements(s, table, name.name, true);
            ASSERT_TRUE(copy) << copy.error().display();
            const auto copied = copy_statements(*copy, name.name);
            EXPECT_TRUE(refused(
                result(run_job(
                    c, jobs::TableStatements{s, copied.statements, name.name, copied.typed_names})),
                "New table name"));
            EXPECT_EQ(count(r, relations, name.name), kept ? "1" : "0");
            if (kept) first_cell(r, "DROP TABLE " + db::sql::qualified_name(1, s, name.name));

            // Rename a table, then a view.
            auto renamed = submit_table_name(2, s, 1, table, name.name);
            ASSERT_TRUE(renamed) << renamed.error();
            EXPECT_TRUE(refused(run(std::get<RenameStatements>(*renamed)), "New table name"));
            EXPECT_EQ(count(r, relations, name.name), kept ? "1" : "0");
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
                model.table_name = column ? "n" + table : name.name;
                model.columns = {{column ? name.name : "id", "integer", "", true, false, false}};
                const auto plan = create_table_form::build(model);
                ASSERT_TRUE(plan) << plan.error();
                EXPECT_TRUE(refused(run({plan->statements, plan->table_name, plan->typed_names}),
                                    column ? "Column name" : "Table name"));
                EXPECT_EQ(count(r, relations, model.table_name), kept ? "1" : "0");
                if (kept)
                    first_cell(r, "DROP TABLE " + db::sql::qualified_name(1, s, model.table_name));
            }

            // A new database under the name, from the tree's prompt.
            const auto statement = db::sql::create_database_statement(1, name.name);
            ASSERT_TRUE(statement);
            const auto created = sidebar::statement_job(manager(), r.id, statement->sql,
                                                        {{"Database name", name.name}});
            EXPECT_TRUE(refused(created ? "ok" : created.error(), "Database name"));
            EXPECT_EQ(count(r, databases, name.name), kept ? "1" : "0");
            if (kept) first_cell(r, "DROP DATABASE " + db::sql::quote_ident(1, name.name));
        }
        first_cell(r, "DROP SCHEMA IF EXISTS " + db::sql::quote_ident(1, s) + " CASCADE");
    }
}

TEST_F(OperationJobs, MariaDbEventsRenamesAndViews) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    const auto r = mariadb_record(maria, "maria");
    const auto& s = maria.database;
    first_cell(r, "DROP TABLE IF EXISTS ops_a, ops_b");
    first_cell(r, "DROP VIEW IF EXISTS ops_v");
    first_cell(r, "DROP EVENT IF EXISTS ops_e");
    first_cell(r, "CREATE TABLE ops_a (id int)");
    first_cell(r, "INSERT INTO ops_a VALUES (1)");
    first_cell(r, "CREATE VIEW ops_v AS SELECT id FROM ops_a");
    const auto c = context(r);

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

    auto rename = submit_table_name(2, s, 0, "ops_a", "ops_b");
    ASSERT_TRUE(rename);
    EXPECT_EQ(
        result(run_job(c, jobs::TableStatements{s, std::get<RenameStatements>(*rename).statements,
                                                std::nullopt})),
        "ok");
    EXPECT_EQ(first_cell(r, "SELECT count(*) FROM ops_b"), "1");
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
