// The ER tab against the PostgreSQL and MariaDB test servers: a schema beside the session's own,
// keys across schemas and in cycles, the JOIN query that reads the tab's schema, and the content
// view's opener with its saved record.
#include <duckdb.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <fstream>

#include "db/clickhouse/clickhouse_driver.h"
#include "db/driver/cell_value.h"
#include "engine_wiring/wired_manager.h"
#include "lib/i18n.h"
#include "servers/test_servers.h"
#include "storage/driver_opening.h"
#include "support/qt_application.h"
#include "ui/content/content_view.h"
#include "ui/content/overview/overview_page.h"
#include "ui/er/tab/er_canvas.h"
#include "ui/er/tab/er_tab.h"

namespace velmo::ui::er::tab {
namespace {

using test::process_events_until;

// Runs the ER tab and the content view on real databases: a test creates tables through a driver,
// opens a diagram and compares the model, the generated SQL or the open tabs with what it created.
// open() has to run before node(), header() and path_sql(), since they read the tab kept in tab_.
// path_sql() clicks two cards and hands back the query, which first_column() then runs, so the SQL
// is checked by its rows as well as its text. Loading goes on in the background, hence the waits
// before the model is read and before tables are dropped.
class ErTabServerTest : public engine_wiring::testing::WiredManagerTest {
  protected:
    // Tab titles are compared with English text such as "ER Diagram", so the locale is pinned.
    void SetUp() override { lib::i18n::set_locale("en"); }
    // The tab goes before the wait; a tab still alive could start another job after the wait had
    // returned.
    void TearDown() override {
        tab_.reset();
        kit::wait_for_background_jobs();
    }

    // ASSERT_TRUE leaves this helper but not the calling test: after a failed statement the test
    // is marked failed and runs on.
    void run(const storage::DriverHandle& driver, const std::string& sql) {
        auto done = driver->execute(std::nullopt, sql, 1);
        ASSERT_TRUE(done) << sql << ": " << done.error().display();
    }

    // Returns once loading and the transition are over, because header() takes click points from
    // card positions that must have settled. The checks are EXPECTs since ASSERT cannot be used in
    // a function that returns a value. tab_ keeps ownership, so the pointer lasts until the next
    // open() or TearDown.
    ErTab* open(storage::DriverHandle driver, std::string database, std::string schema) {
        tab_ = std::make_unique<ErTab>(std::move(driver), std::move(database), std::move(schema),
                                       std::nullopt);
        tab_->resize(1100, 760);
        tab_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(tab_.get()));
        EXPECT_TRUE(process_events_until([&] { return !tab_->loading(); }, 20000));
        EXPECT_TRUE(process_events_until([&] { return !tab_->transitioning(); }));
        return tab_.get();
    }
    // A card with a schema stands for a table of another schema, so it is passed over: with
    // er_customers in both er_sales and public, this finds the tab's own. Callers dereference the
    // result unchecked, so they must name a table that is in the diagram.
    std::optional<std::size_t> node(const std::string& name) const {
        const auto& nodes = tab_->model().nodes;
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].name == name && !nodes[i].schema) return i;
        return std::nullopt;
    }
    // A point just inside the card's top left corner, 4 to the right and 6 down, rounded to the
    // whole pixels mouseClick takes.
    QPoint header(const std::string& name) const {
        const auto box = tab_->canvas()->card_rect(*node(name));
        return QPointF(box.left() + 4, box.top() + 6).toPoint();
    }
    // The SQL the tab generates from `from` to `to` by Alt-clicks.
    std::string path_sql(const std::string& from, const std::string& to) {
        // The spy must exist before the signal is sent, as it records nothing from earlier.
        QSignalSpy queries(tab_.get(), &ErTab::open_query);
        QTest::mouseClick(tab_->canvas(), Qt::LeftButton, Qt::AltModifier, header(from));
        QTest::mouseClick(tab_->canvas(), Qt::LeftButton, Qt::AltModifier, header(to));
        tab_->open_join_sql();
        // Argument 0 of open_query is the title and argument 1 the SQL. Without a signal the
        // result is an empty string, which then fails the caller's comparison.
        return queries.empty() ? std::string() : queries[0][1].toString().toStdString();
    }
    // Gives the first cell of each row as display text. A failed query also yields an empty list,
    // but has already recorded a test failure by then, so an expected empty list still proves that
    // the SQL runs.
    std::vector<std::string> first_column(const storage::DriverHandle& driver,
                                          const std::string& sql) {
        std::vector<std::string> out;
        auto result = driver->execute(std::nullopt, sql, 100);
        EXPECT_TRUE(result) << sql << ": " << (result ? "" : result.error().display());
        const auto* rows = result ? result->first_rows() : nullptr;
        if (!rows) return out;
        for (std::size_t row = 0; row < rows->row_count(); ++row)
            out.push_back(db::driver::cell_display_text(rows->cell(row, 0)));
        return out;
    }

    // The server's driver; null when the server is missing, which fails in CI.
    template <typename Server, typename Record>
    storage::DriverHandle server_driver(const std::expected<Server, std::string>& server,
                                        Record record) {
        // record is called only past this check, so it may rely on a server being there. Null
        // comes back both for a missing server and for a failed opening; the second always counts
        // as a failure too.
        if (!server) {
            if (test_servers::missing_server_fails())
                ADD_FAILURE() << test_servers::missing_server_message(server.error());
            return nullptr;
        }
        auto opened = storage::open_logged_driver(manager(), record(*server));
        EXPECT_TRUE(opened) << opened.error().display();
        return opened ? *opened : nullptr;
    }
    storage::DriverHandle postgres() {
        return server_driver(pg_, [this](const auto& pg) { return postgres_record(pg, "pg"); });
    }

    // GoogleTest builds a new fixture object for each test, so the server is looked up anew each
    // time. Tests read the database name from here after postgres() has given them a driver.
    std::expected<test_servers::PostgresServer, std::string> pg_ = test_servers::postgres();
    std::unique_ptr<ErTab> tab_;
};

TEST_F(ErTabServerTest, PostgresSchemaBesideTheSearchPathJoinsItsOwnRows) {
    const auto driver = postgres();
    if (!driver) GTEST_SKIP() << "no PostgreSQL server";
    const auto& pg = pg_;
    // Both schemas hold er_orders and er_customers, but with different ids: order 100 of customer
    // 1 in public, order 700 of customer 7 in er_sales. The rows a query returns therefore tell
    // which schema it read. The drops at the start clear what an interrupted run left behind. The
    // key from region to office is added last because office does not exist when region is
    // created.
    for (const char* sql :
         {"DROP SCHEMA IF EXISTS er_sales CASCADE",
          "DROP TABLE IF EXISTS public.er_orders, public.er_customers", "CREATE SCHEMA er_sales",
          "CREATE TABLE public.er_customers (id int PRIMARY KEY, name text)",
          "CREATE TABLE public.er_orders (id int PRIMARY KEY, er_customer_id int REFERENCES "
          "public.er_customers)",
          "INSERT INTO public.er_customers VALUES (1, 'public customer')",
          "INSERT INTO public.er_orders VALUES (100, 1)",
          "CREATE TABLE er_sales.er_customers (id int PRIMARY KEY, name text, "
          " owner_id int REFERENCES public.er_customers)",
          "CREATE TABLE er_sales.er_orders (id int PRIMARY KEY, er_customer_id int REFERENCES "
          "er_sales.er_customers)",
          // A cycle: each region names its head office, each office its region.
          "CREATE TABLE er_sales.region (id int PRIMARY KEY, office_id int)",
          "CREATE TABLE er_sales.office (id int PRIMARY KEY, region_id int REFERENCES "
          "er_sales.region)",
          "ALTER TABLE er_sales.region ADD FOREIGN KEY (office_id) REFERENCES er_sales.office",
          "INSERT INTO er_sales.er_customers VALUES (7, 'sales customer', 1)",
          "INSERT INTO er_sales.er_orders VALUES (700, 7)"}) {
        run(driver, sql);
    }
    auto* tab = open(driver, pg->database, "er_sales");
    ASSERT_FALSE(tab->load_error()) << *tab->load_error();
    // Four own tables and one card for public.er_customers.
    std::size_t placeholders = 0;
    // owner_id in er_sales.er_customers refers to public.er_customers, which brings in that one
    // foreign card. public.er_orders is referred to by nothing in er_sales and gets none.
    for (const auto& card : tab->model().nodes)
        if (card.schema) {
            ++placeholders;
            EXPECT_EQ(*card.schema, "public");
            EXPECT_EQ(card.name, "er_customers");
        }
    EXPECT_EQ(placeholders, 1u);
    EXPECT_EQ(tab->model().nodes.size(), 5u);
    EXPECT_TRUE(tab->model().nodes[*node("er_orders")].columns[0].is_primary_key);

    const std::string sql = path_sql("er_orders", "er_customers");
    // Each alias is made of the initials of the table's name, er_orders giving eo. Both tables
    // carry the schema, which the next checks depend on.
    EXPECT_EQ(sql,
              "SELECT *\nFROM er_sales.er_orders AS eo\nJOIN er_sales.er_customers AS ec ON ec.id "
              "= eo.er_customer_id");
    // The session's search path is public: the query still reads er_sales.
    EXPECT_EQ(first_column(driver, "SELECT current_schema()"), std::vector<std::string>{"public"});
    // 700 is the id of the er_sales order. Had the names been resolved through the search path,
    // the answer would be 100.
    EXPECT_EQ(first_column(driver, sql), std::vector<std::string>{"700"});

    // The cycle: one path each way round, none through the other schema.
    tab->close_join();
    const std::string cycle = path_sql("region", "office");
    // region.office_id and office.region_id each link the two tables directly, which makes two
    // paths.
    EXPECT_EQ(tab->join_pick().paths.size(), 2u);
    EXPECT_NE(cycle.find("er_sales.office"), std::string::npos);
    // region and office hold no rows, so an empty result is right here, while invalid SQL would
    // still fail inside first_column.
    EXPECT_TRUE(first_column(driver, cycle).empty());
    // er_sales goes first: its owner_id key refers to public.er_customers, and PostgreSQL refuses
    // to drop a table that a foreign key still refers to.
    run(driver, "DROP SCHEMA er_sales CASCADE");
    run(driver, "DROP TABLE public.er_orders, public.er_customers");
}

TEST_F(ErTabServerTest, MariaDbDatabaseIsItsOwnSchema) {
    const auto maria = test_servers::mariadb();
    const auto driver = server_driver(
        maria, [this](const auto& server) { return mariadb_record(server, "maria"); });
    if (!driver) GTEST_SKIP() << "no MariaDB server";
    for (const char* sql :
         {"DROP TABLE IF EXISTS er_lines, er_parts",
          "CREATE TABLE er_parts (id INT PRIMARY KEY, code INT NOT NULL UNIQUE)",
          "CREATE TABLE er_lines (id INT PRIMARY KEY, part_id INT, "
          "FOREIGN KEY (part_id) REFERENCES er_parts (id))",
          "INSERT INTO er_parts VALUES (1, 11)", "INSERT INTO er_lines VALUES (5, 1)"})
        run(driver, sql);
    // MariaDB has no schema level below the database, so the same name serves as both.
    auto* tab = open(driver, maria->database, maria->database);
    ASSERT_FALSE(tab->load_error()) << *tab->load_error();
    // With key columns alone shown, the unique column code should vanish from er_parts and leave
    // id, which the list below expects exactly.
    tab->set_columns_mode(diagram::ColumnsMode::KeyColumns);
    // A unique column is no primary key, though the server's column list would call it one
    // for a table without a key.
    std::vector<std::pair<std::string, bool>> rows;
    for (const auto& column : tab->model().nodes[*node("er_parts")].columns)
        rows.emplace_back(column.name, column.is_primary_key);
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, bool>>{{"id", true}}));
    const std::string sql = path_sql("er_lines", "er_parts");
    EXPECT_EQ(sql, "SELECT *\nFROM er_lines AS el\nJOIN er_parts AS ep ON ep.id = el.part_id");
    EXPECT_EQ(first_column(driver, sql), std::vector<std::string>{"5"});
    run(driver, "DROP TABLE er_lines, er_parts");
}

TEST_F(ErTabServerTest, TheDatabaseTitlesAndMatchesTheTabAndBothAreSavedAndRestored) {
    const auto driver = postgres();
    if (!driver) GTEST_SKIP() << "no PostgreSQL server";
    const auto& pg = pg_;
    run(driver, "DROP SCHEMA IF EXISTS er_tree CASCADE");
    run(driver, "CREATE SCHEMA er_tree");
    run(driver, "CREATE TABLE er_tree.a (id int PRIMARY KEY)");
    run(driver, "CREATE TABLE er_tree.b (id int PRIMARY KEY, a_id int REFERENCES er_tree.a)");

    workspace::ChildContext context;
    context.connection_id = "pg";
    auto view = std::make_unique<content::ContentView>(context);
    view->resize(1000, 700);
    view->show();
    // The session works in public while the diagram is asked for er_tree, so a schema taken from
    // the session by mistake would show in the checks below.
    view->use_session({driver, pg->database, "public"});
    view->open_er_diagram_tab(driver, pg->database, "er_tree", std::string("b"));
    ASSERT_EQ(view->tabs().size(), 1u);
    // Titled by the database, as on every engine, not by the schema.
    EXPECT_EQ(view->tabs()[0].title.toStdString(), "ER Diagram · " + pg->database);
    auto* er = view->findChild<ErTab*>();
    ASSERT_TRUE(er);
    EXPECT_EQ(er->schema(), "er_tree");
    // Waits for the selection as well as the load, since the next check dereferences selected().
    ASSERT_TRUE(
        process_events_until([&] { return !er->loading() && er->selected().has_value(); }, 20000));
    EXPECT_EQ(er->model().nodes[*er->selected()].name, "b");  // the table asked for is focused
    // Asked again for the same database: the same tab. Asked for another of its schemas, the
    // same tab draws that one, with the table asked for in focus.
    view->open_er_diagram_tab(driver, pg->database, "er_tree", std::nullopt);
    EXPECT_EQ(view->tabs().size(), 1u);
    // The same widget, not just the same title: a repeated request must leave the loaded diagram
    // in place.
    EXPECT_EQ(view->tabs()[0].view->findChild<ErTab*>(), er);
    // Kept to show that a change of schema reuses the tab; closing it and opening another would
    // also leave one tab in the strip.
    const auto first_id = view->tabs()[0].tab_id;
    view->open_er_diagram_tab(driver, pg->database, "public", std::nullopt);
    ASSERT_EQ(view->tabs().size(), 1u);
    EXPECT_EQ(view->tabs()[0].tab_id, first_id);
    EXPECT_EQ(view->active_index(), 0u);
    // Looked up again through the tab instead of using er, which was found before the change of
    // schema and is not relied on after it.
    const auto* redrawn = view->tabs()[0].view->findChild<ErTab*>();
    ASSERT_TRUE(redrawn);
    EXPECT_EQ(redrawn->schema(), "public");
    view->open_er_diagram_tab(driver, pg->database, "er_tree", std::string("b"));
    ASSERT_EQ(view->tabs().size(), 1u);
    EXPECT_EQ(view->tabs()[0].title.toStdString(), "ER Diagram · " + pg->database);
    er = view->tabs()[0].view->findChild<ErTab*>();
    ASSERT_TRUE(er);
    EXPECT_EQ(er->schema(), "er_tree");
    ASSERT_TRUE(
        process_events_until([&] { return !er->loading() && er->selected().has_value(); }, 20000));
    EXPECT_EQ(er->model().nodes[*er->selected()].name, "b");
    // The frame's own command opens the last ER context, not the session's schema.
    view->open_er_diagram();
    EXPECT_EQ(view->tabs().size(), 1u);

    // The tab's requests: a table of its own schema, in its structure view, and a query tab.
    emit er->open_table("a", true);
    // The table's tab enters the strip with its first page.
    ASSERT_TRUE(process_events_until([&] { return !view->pending_view(); }, 20000));
    ASSERT_EQ(view->tabs().size(), 2u);
    EXPECT_EQ(view->tabs()[1].kind, content::ContentTabKind::Table);
    // The signal names just the table, so er_tree has to come from the diagram; the session would
    // have given public.
    EXPECT_EQ(view->tabs()[1].view->object()->schema, "er_tree");
    EXPECT_EQ(view->tabs()[1].view->object()->table, "a");
    emit er->open_query("b → a", "SELECT 1");
    ASSERT_EQ(view->tabs().size(), 3u);
    EXPECT_EQ(view->tabs()[2].title.toStdString(), "b → a");
    // Leaves the diagram as the only tab, so that the saved records hold exactly one entry.
    view->close_tabs({view->tabs()[2].tab_id, view->tabs()[1].tab_id});
    ASSERT_EQ(view->tabs().size(), 1u);

    const auto records = view->tab_records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0],
              session_state::TabSession(session_state::tab::Er{pg->database, "er_tree"}));

    // Restored into a workspace that works in another database, over the driver reopened for the
    // diagram's own: the diagram of its own database comes back.
    auto restored = std::make_unique<content::ContentView>(context);
    restored->use_session({driver, "elsewhere", "public"});
    // The map offers a driver under the diagram's database name. The session calls its database
    // "elsewhere", so the name checked below can only come from the record.
    restored->restore_tabs({records, 0, std::nullopt}, {{pg->database, driver}});
    ASSERT_EQ(restored->tabs().size(), 1u);
    EXPECT_EQ(restored->tabs()[0].title.toStdString(), "ER Diagram · " + pg->database);
    auto* again = restored->findChild<ErTab*>();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->schema(), "er_tree");
    EXPECT_EQ(again->database(), pg->database);
    ASSERT_TRUE(process_events_until([&] { return !again->loading(); }, 20000));
    EXPECT_TRUE(again->model().nodes.size() >= 2u) << "the tables of er_tree";
    restored.reset();

    // A record of an earlier version named only the schema: the workspace's database draws it.
    auto earlier = std::make_unique<content::ContentView>(context);
    earlier->use_session({driver, pg->database, "public"});
    // No drivers are passed for other databases, so the session's own is the one left to draw
    // with.
    earlier->restore_tabs({{session_state::tab::Er{"", "er_tree"}}, 0, std::nullopt}, {});
    ASSERT_EQ(earlier->tabs().size(), 1u);
    EXPECT_EQ(earlier->tabs()[0].title.toStdString(), "ER Diagram · " + pg->database);
    auto* old = earlier->findChild<ErTab*>();
    ASSERT_TRUE(old);
    EXPECT_EQ(old->schema(), "er_tree");
    EXPECT_EQ(old->database(), pg->database);
    earlier.reset();
    view.reset();
    // The views are gone and their jobs finished before the schema is dropped, so nothing is still
    // reading er_tree.
    kit::wait_for_background_jobs();
    run(driver, "DROP SCHEMA er_tree CASCADE");
}

// The overview's diagram is of the database and schema the overview shows, whichever diagram was
// opened last: another database on the same session (MariaDB), another database over a session of
// its own (PostgreSQL, SQLite), another schema of the same database (PostgreSQL, DuckDB); both on a
// view first shown there and on one the tree switched there from the first place.
TEST_F(ErTabServerTest, TheOverviewOpensTheDiagramOfItsOwnDatabase) {
    // Places may share a driver or have one each, depending on whether one session can reach both.
    struct Place {
        storage::DriverHandle driver;
        std::string database;
        std::string schema;
    };
    // second is the place whose overview is shown and whose diagram must open; first is the one
    // that must not leak into it.
    struct Case {
        const char* name;
        Place first;
        Place second;
        std::vector<std::string> cleanup;  // run on the first place's driver
    };
    // Filled with what is available: a missing server adds no case, while DuckDB and SQLite need
    // none and are always tried.
    std::vector<Case> cases;
    const auto maria_server = test_servers::mariadb();
    if (const auto maria = server_driver(
            maria_server, [this](const auto& server) { return mariadb_record(server, "maria"); })) {
        const std::string db = maria_server->database;
        run(maria, "DROP DATABASE IF EXISTS er_overview_other");
        run(maria, "CREATE DATABASE er_overview_other");
        // The table exists in the second place alone, so finding er_shown in the diagram proves
        // where it was read.
        run(maria, "CREATE TABLE er_overview_other.er_shown (id INT PRIMARY KEY)");
        // One driver for both places: a MariaDB session can read any database it has rights to, so
        // just the names differ.
        cases.push_back({"MariaDB database",
                         {maria, db, db},
                         {maria, "er_overview_other", "er_overview_other"},
                         {"DROP DATABASE er_overview_other"}});
    }
    if (const auto pg = postgres()) {
        const std::string db = pg_->database;
        run(pg, "DROP TABLE IF EXISTS public.er_shown");
        // FORCE ends sessions still connected to the database, which would otherwise block the
        // drop.
        run(pg, "DROP DATABASE IF EXISTS er_overview_other WITH (FORCE)");
        run(pg, "CREATE DATABASE er_overview_other");
        // A PostgreSQL connection is bound to one database, so the second place needs a driver of
        // its own, opened from a record with its own id.
        auto record = postgres_record(*pg_, "pg_other");
        record.database = "er_overview_other";
        auto other = storage::open_logged_driver(manager(), record);
        ASSERT_TRUE(other) << other.error().display();
        run(*other, "CREATE TABLE er_shown (id int PRIMARY KEY)");
        // The cleanup runs on the first driver because PostgreSQL cannot drop the database a
        // session is connected to, and with FORCE because the second driver is still held in
        // cases.
        cases.push_back({"PostgreSQL database",
                         {pg, db, "public"},
                         {*other, "er_overview_other", "public"},
                         {"DROP DATABASE er_overview_other WITH (FORCE)"}});
        run(pg, "DROP SCHEMA IF EXISTS er_overview CASCADE");
        run(pg, "CREATE SCHEMA er_overview");
        run(pg, "CREATE TABLE er_overview.er_shown (id int PRIMARY KEY)");
        cases.push_back({"PostgreSQL schema",
                         {pg, db, "public"},
                         {pg, db, "er_overview"},
                         {"DROP SCHEMA er_overview CASCADE"}});
    }
    {
        auto duck = record("duck", storage::DbKind::DuckDb);
        duck.path = folder / "overview.duckdb";
        // Opening and closing through the C API creates the database file. It is closed again
        // before the driver opens the same path.
        duckdb_database db = nullptr;
        ASSERT_EQ(duckdb_open(duck.path->string().c_str(), &db), DuckDBSuccess);
        duckdb_close(&db);
        auto opened = storage::open_logged_driver(manager(), duck);
        ASSERT_TRUE(opened) << opened.error().display();
        run(*opened, "CREATE SCHEMA sales");
        run(*opened, "CREATE TABLE sales.er_shown (id INTEGER PRIMARY KEY)");
        // DuckDB names a database after its file, so overview.duckdb is "overview". main is its
        // default schema and sales the one added above.
        cases.push_back(
            {"DuckDB schema", {*opened, "overview", "main"}, {*opened, "overview", "sales"}, {}});
    }
    {
        // A file database has no name: its one schema is "main".
        std::vector<storage::DriverHandle> files;
        for (const char* name : {"other", "shown"}) {
            auto lite = record(std::string("lite_") + name, storage::DbKind::Sqlite);
            lite.path = folder / (std::string(name) + ".sqlite");
            // The temporary stream creates an empty file and closes it at once; SQLite takes an
            // empty file as an empty database.
            std::ofstream{*lite.path};
            auto opened = storage::open_logged_driver(manager(), lite);
            ASSERT_TRUE(opened) << opened.error().display();
            run(*opened, std::string("CREATE TABLE er_") + name + " (id INTEGER PRIMARY KEY)");
            files.push_back(*opened);
        }
        // Both places have the same database and schema names, so those checks cannot tell them
        // apart. The table list does: er_other in the first file, er_shown in the second.
        cases.push_back({"SQLite file", {files[0], "", "main"}, {files[1], "", "main"}, {}});
    }
    // Each case runs twice, so with both servers there the five cases make ten runs. The databases
    // are shared between runs and dropped after the last one.
    for (const bool switched : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (switched ? ", switched" : ""));
            workspace::ChildContext context;
            context.connection_id = "c";
            content::ContentView view(context);
            view.resize(1000, 700);
            view.show();
            if (switched) {
                view.use_session({c.first.driver, c.first.database, c.first.schema});
                // Waits until the first place's overview is really on screen; switching earlier
                // would test a view that had never shown it.
                ASSERT_TRUE(process_events_until([&] {
                    const auto* page = view.findChild<content::overview::OverviewPage*>();
                    return page && page->isVisible();
                }));
            }
            // On the second place's overview, the first place's diagram opened (from the tree)
            // and closed again.
            view.use_session({c.second.driver, c.second.database, c.second.schema});
            // Makes the first place the last diagram opened while the session is already on the
            // second, so an overview that followed the last diagram would open the wrong one.
            view.open_er_diagram_tab(c.first.driver, c.first.database, c.first.schema,
                                     std::nullopt);
            ASSERT_EQ(view.tabs().size(), 1u);
            view.close_tabs({view.tabs()[0].tab_id});
            ASSERT_TRUE(view.tabs().empty());
            content::overview::OverviewPage* page = nullptr;
            // The page is searched for again on each try, as it may not exist or be visible
            // straight after the tab closes.
            ASSERT_TRUE(process_events_until([&] {
                page = view.findChild<content::overview::OverviewPage*>();
                return page && page->isVisible();
            }));
            ASSERT_EQ(page->source().database, c.second.database);
            ASSERT_EQ(page->source().schema, c.second.schema);
            // Sending the page's signal directly exercises the view's handling of it without
            // depending on where a button is drawn.
            emit page->open_er_diagram();
            ASSERT_EQ(view.tabs().size(), 1u);
            const auto* er = view.tabs()[0].view->findChild<ErTab*>();
            ASSERT_TRUE(er);
            EXPECT_EQ(er->database(), c.second.database);
            EXPECT_EQ(er->schema(), c.second.schema);
            ASSERT_TRUE(process_events_until([&] { return !er->loading(); }, 20000));
            std::vector<std::string> names;
            for (const auto& node : er->model().nodes) names.push_back(node.name);
            // The whole list is compared, so a table from the first place or a second card would
            // fail it too.
            EXPECT_EQ(names, std::vector<std::string>{"er_shown"});
        }
    // The views were destroyed at the end of each run; their jobs must end as well before the
    // databases under them are dropped.
    kit::wait_for_background_jobs();
    for (const auto& c : cases)
        for (const auto& sql : c.cleanup) run(c.first.driver, sql);
}

TEST_F(ErTabServerTest, ClickHouseHasNoErTab) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    db::clickhouse::HttpClientSettings settings;
    settings.host = ch.host;
    settings.port = static_cast<std::uint16_t>(ch.port);
    settings.user = ch.user;
    settings.password = ch.password;
    auto connected = db::clickhouse::ClickHouseDriver::connect(settings, ch.database);
    ASSERT_TRUE(connected) << connected.error().display();
    workspace::ChildContext context;
    context.connection_id = "ch";
    content::ContentView view(context);
    const storage::DriverHandle driver = std::move(*connected);
    view.use_session({driver, ch.database, ch.database});
    // Tries both ways in, the request that names a driver and database and the frame's own
    // command. Neither may add a tab.
    view.open_er_diagram_tab(driver, ch.database, ch.database, std::nullopt);
    view.open_er_diagram();
    EXPECT_TRUE(view.tabs().empty());
}

}  // namespace
}  // namespace velmo::ui::er::tab
