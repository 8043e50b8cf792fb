/*
 * Drives a `SidebarModel` by hand through its loads, its choices and the tree rows it builds, with
 * no server and no threads. A test calls a begin method, then applies a result under the number
 * current at that moment; applying out of order stands for answers that arrive late. Objects can
 * be loaded once a schema is chosen, and columns once a table is expanded. `build_tree_items`
 * turns the state into rows, and the tests look up what a row stands for in `row_refs` by the
 * row's id.
 */
#include "ui/sidebar/sidebar_model.h"

#include <gtest/gtest.h>

namespace velmo::ui::sidebar {
namespace {

using storage::DbKind;

FullLoad load_of(DbKind kind, std::vector<std::string> schemas,
                 std::optional<DatabaseCatalog> catalog = {}) {
    // The record is the same for any engine, so even a file database gets host "db" and port 5432;
    // the card test relies on both.
    FullLoad load;
    load.record.id = "c1";
    load.record.name = "Shop";
    load.record.kind = kind;
    load.record.host = "db";
    load.record.port = 5432;
    // `emplace_back` returns the new entry, so the name is set in place and its other fields keep
    // their defaults.
    for (auto& s : schemas) load.schemas.emplace_back().name = s;
    load.catalog = std::move(catalog);
    return load;
}

SchemaObjects objects(std::vector<std::string> tables) {
    SchemaObjects o;
    o.tables = std::move(tables);
    return o;
}

// Flattens the tree to one list, with children indented by two spaces. One level is enough,
// because the rows under an expanded table are siblings of the table's row in its folder, not
// children of it.
std::vector<std::string> ids(const std::vector<TreeRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) {
        out.push_back(row.id);
        for (const auto& child : row.children) out.push_back("  " + child.id);
    }
    return out;
}

std::string id(std::string_view prefix, std::vector<std::string> parts) {
    return tree_row_id(prefix, parts);
}

TEST(SidebarModel, LateLoadsOfAnOlderFullLoadAreDropped) {
    SidebarModel model("c1");
    // Two loads are under way at once, and starting the second makes the first one's number stale.
    const auto first = model.begin_full_load();
    const auto second = model.begin_full_load();
    // The first full load ends last: it is dropped.
    auto next = model.apply_full_load(
        second, load_of(DbKind::Postgres, {"public"}, DatabaseCatalog{"b", {"a", "b"}}));
    EXPECT_EQ(next.step, AfterFullLoad::Step::SelectSchema);
    EXPECT_EQ(model.apply_full_load(first, load_of(DbKind::Postgres, {"old"})).step,
              AfterFullLoad::Step::Nothing);
    ASSERT_EQ(model.schemas.entries.size(), 1u);
    EXPECT_EQ(model.schemas.entries[0].name, "public");

    ASSERT_TRUE(model.select_schema("public"));
    ASSERT_TRUE(model.begin_objects_load("public", false));
    // Kept as the number under which the objects of database b were asked for; both stale results
    // below are applied with it.
    const auto objects_generation = model.load_generation;
    // The user switches database before the objects of "public" in database b arrive.
    ASSERT_TRUE(model.set_database("a"));
    const auto third = model.begin_full_load();
    model.apply_full_load(third,
                          load_of(DbKind::Postgres, {"public"}, DatabaseCatalog{"a", {"a", "b"}}));
    model.select_schema("public");
    ASSERT_TRUE(model.begin_objects_load("public", false));
    // The schema is called "public" in both databases, so the name cannot tell the answers apart.
    // The number does, and the entry stays in Loading until the right answer comes.
    EXPECT_FALSE(model.apply_objects(objects_generation, "public", objects({"orders_of_b"})));
    EXPECT_EQ(model.entry("public")->objects.state, ObjectsState::State::Loading);
    EXPECT_TRUE(model.apply_objects(model.load_generation, "public", objects({"orders_of_a"})));
    EXPECT_EQ(model.entry("public")->objects.objects.tables,
              std::vector<std::string>{"orders_of_a"});

    // The same holds for a table's columns.
    model.toggle_table("orders_of_a");
    EXPECT_FALSE(model.apply_columns(
        objects_generation, {"public", "orders_of_a"},
        std::make_pair(std::vector<Column>{{"stale", "int"}}, std::vector<std::string>{})));
    EXPECT_EQ(model.table_columns.at({"public", "orders_of_a"}).state,
              ColumnsState::State::Loading);
}

TEST(SidebarModel, DatabaseReloadBeforeAFullLoadIsDropped) {
    SidebarModel model("c1");
    model.apply_full_load(model.begin_full_load(),
                          load_of(DbKind::Postgres, {"public"}, DatabaseCatalog{"a", {"a"}}));
    const auto reload = model.begin_database_reload();
    ASSERT_TRUE(reload);
    // Starting a full load is enough to make the reload's number stale; the full load does not
    // have to finish.
    model.begin_full_load();
    DatabaseListReload result;
    result.databases_state = DatabaseListReload::Databases::Listed;
    result.databases = {"a", "x"};
    EXPECT_FALSE(model.apply_database_reload(*reload, result));
}

TEST(SidebarModel, ReloadKeepsObjectsOfSchemasStillListed) {
    SidebarModel model("c1");
    model.apply_full_load(model.begin_full_load(), load_of(DbKind::Postgres, {"public", "gone"}));
    model.select_schema("public");
    model.begin_objects_load("public", false);
    // The objects of "public" are in place before the reload, so the test can see whether they
    // survive it.
    model.apply_objects(model.load_generation, "public", objects({"t"}));
    const auto reload = model.begin_database_reload();
    DatabaseListReload result;
    // The schema list is optional in a reload result, so it has to be created before names are
    // added. "gone" is left out and "new" is added.
    result.schemas.emplace();
    for (const char* name : {"public", "new"}) result.schemas->emplace_back().name = name;
    ASSERT_TRUE(model.apply_database_reload(*reload, result));
    ASSERT_EQ(model.schemas.entries.size(), 2u);
    // Still Loaded although no objects were applied after the reload: the entry was carried over
    // by its name.
    EXPECT_EQ(model.entry("public")->objects.state, ObjectsState::State::Loaded);
    EXPECT_EQ(model.entry("gone"), nullptr);
}

TEST(SidebarModel, RowsFoldersFilterAndExpandedTables) {
    SidebarModel model("c1");
    // The four states before there are objects, in order: nothing loaded, loaded with no schema
    // chosen, objects on their way, and then the real rows.
    EXPECT_EQ(ids(model.build_tree_items()),
              std::vector<std::string>{id("status", {"connecting"})});
    model.apply_full_load(model.begin_full_load(), load_of(DbKind::Postgres, {"public"}));
    EXPECT_EQ(ids(model.build_tree_items()), std::vector<std::string>{id("status", {"no-db"})});
    model.select_schema("public");
    model.begin_objects_load("public", false);
    EXPECT_EQ(ids(model.build_tree_items()), std::vector<std::string>{id("status", {"loading"})});
    SchemaObjects o = objects({"Orders", "RECORDS", "users"});
    o.views = {"v_orders"};
    // Two functions share the name "f" and differ in their arguments, which is why a routine's row
    // id includes the argument text. Without it both rows would have the same id.
    o.routines = {{"f", "integer", RoutineKind::Function},
                  {"f", "text", RoutineKind::Function},
                  {"p", std::nullopt, RoutineKind::Procedure}};
    o.objects = {{"seq1", std::nullopt, SchemaObjectKind::Sequence},
                 {"mv", std::nullopt, SchemaObjectKind::MaterializedView},
                 {"pgcrypto", "1.3", SchemaObjectKind::Extension}};
    model.apply_objects(model.load_generation, "public", o);

    // True tells the caller to load the columns; until they arrive a "col-loading" row stands
    // under the table.
    ASSERT_TRUE(model.toggle_table("Orders"));
    auto rows = model.build_tree_items();
    // "mv" appears among the objects but gets no row: the views folder is filled from `o.views`,
    // which does not name it. The procedure has no argument text, so its id ends in an empty part.
    EXPECT_EQ(
        ids(rows),
        (std::vector<std::string>{
            id("folder", {"tables"}), "  " + id("tbl", {"public", "Orders"}),
            "  " + id("col-loading", {"public", "Orders"}), "  " + id("tbl", {"public", "RECORDS"}),
            "  " + id("tbl", {"public", "users"}), id("folder", {"views"}),
            "  " + id("view", {"public", "v_orders"}), id("folder", {"functions"}),
            "  " + id("routine", {"public", "FUNCTION", "f", "integer"}),
            "  " + id("routine", {"public", "FUNCTION", "f", "text"}), id("folder", {"procedures"}),
            "  " + id("routine", {"public", "PROCEDURE", "p", ""}), id("folder", {"sequences"}),
            "  " + id("object", {"public", "seq", "seq1"}), id("folder", {"extensions"}),
            "  " + id("object", {"public", "ext", "pgcrypto"})}));
    // The count is of tables, not of rows: the folder has four children here, one of them the
    // loading row.
    EXPECT_EQ(model.row_refs().at(id("folder", {"tables"})).count, 3u);
    EXPECT_TRUE(model.row_refs().at(id("routine", {"public", "FUNCTION", "f", "text"})).overloaded);
    EXPECT_FALSE(model.row_refs().at(id("routine", {"public", "PROCEDURE", "p", ""})).overloaded);

    model.apply_columns(model.load_generation, {"public", "Orders"},
                        std::make_pair(std::vector<Column>{{"id", "int"}, {"total", "numeric"}},
                                       std::vector<std::string>{"orders_2024"}));
    rows = model.build_tree_items();
    // Partitions come before columns. With "Orders" at index 0, its partition is at 1 and its
    // first column at 2.
    EXPECT_EQ(rows[0].children[1].id, id("part", {"public", "Orders", "orders_2024"}));
    EXPECT_EQ(rows[0].children[2].id, id("col", {"public", "Orders", "id"}));
    // Still 3, although the folder now holds three tables, one partition and two columns.
    EXPECT_EQ(model.row_refs().at(id("folder", {"tables"})).count, 3u);
    // Collapsing keeps the columns; expanding again needs no load.
    EXPECT_FALSE(model.toggle_table("Orders"));
    // False means that no load is due, not that the table is collapsed: the first call closes it
    // and the second opens it with the columns it kept.
    EXPECT_FALSE(model.toggle_table("Orders"));
    // A structure change from the table's tab drops the read columns: an expanded table reads
    // them again, a collapsed one on its next expansion.
    EXPECT_TRUE(model.forget_columns({"public", "Orders"}));
    EXPECT_EQ(model.build_tree_items()[0].children[1].id, id("col-loading", {"public", "Orders"}));
    model.apply_columns(
        model.load_generation, {"public", "Orders"},
        std::make_pair(std::vector<Column>{{"id", "int"}}, std::vector<std::string>{}));
    EXPECT_FALSE(model.toggle_table("Orders"));
    // The columns are dropped here too, but the table is collapsed, so no load is due yet. The
    // next expansion returns true for that reason.
    EXPECT_FALSE(model.forget_columns({"public", "Orders"}));
    EXPECT_TRUE(model.toggle_table("Orders"));
    // Puts a partition and two columns back under the table, so the filtered folder below holds
    // more than table rows.
    model.apply_columns(model.load_generation, {"public", "Orders"},
                        std::make_pair(std::vector<Column>{{"id", "int"}, {"total", "numeric"}},
                                       std::vector<std::string>{"orders_2024"}));

    model.toggle_folder(FolderKind::Tables, false);
    EXPECT_FALSE(model.build_tree_items()[0].expanded);
    model.set_filter("  ORD ");
    // The filter is trimmed and lowercased before it is stored. "ord" then matches "Orders" and
    // the middle of "RECORDS", but not "users".
    EXPECT_EQ(model.filter_text, "ord");
    rows = model.build_tree_items();
    EXPECT_TRUE(rows[0].expanded);  // a filter shows collapsed folders open
    std::vector<std::string> tables;
    // The folder's children can include partition and column rows, so the table rows are picked
    // out by their id prefix.
    for (const auto& row : rows[0].children)
        if (row.id.starts_with("tbl")) tables.push_back(row.label);
    EXPECT_EQ(tables, (std::vector<std::string>{"Orders", "RECORDS"}));
    model.set_filter("crypto");
    rows = model.build_tree_items();
    // No table matches "crypto", which gives the "No matches" row, yet the extension "pgcrypto"
    // does match and its folder still follows.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].label, "No matches");
    EXPECT_EQ(rows[1].id, id("folder", {"extensions"}));
    model.set_filter("   ");
    EXPECT_TRUE(model.filter_text.empty());
}

TEST(SidebarModel, FailedLoadsBecomeRetryRows) {
    SidebarModel model("c1");
    model.apply_full_load(model.begin_full_load(), std::unexpected(std::string("refused")));
    auto rows = model.build_tree_items();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].label, "Connection failed: refused (click to retry)");
    // The label is only text; a click is told to retry by the type stored for the row's id.
    EXPECT_EQ(model.row_refs().at(rows[0].id).type, RowRef::Type::Retry);
    EXPECT_FALSE(model.card_database().has_value());

    // A failed full load does not block the model: a new one takes a new number and is applied as
    // usual.
    model.apply_full_load(model.begin_full_load(), load_of(DbKind::MySql, {"shop"}));
    model.select_schema("shop");
    model.begin_objects_load("shop", false);
    model.apply_objects(model.load_generation, "shop", std::unexpected(std::string("denied")));
    rows = model.build_tree_items();
    EXPECT_EQ(rows[0].label, "Failed to load: denied (click to retry)");
    EXPECT_TRUE(model.begin_objects_load("shop", false));  // a failed schema loads again
}

TEST(SidebarModel, MysqlKeepsAVanishedDatabasePostgresFallsBack) {
    SidebarModel mysql("c1");
    mysql.restore_last_database = false;
    mysql.apply_full_load(mysql.begin_full_load(), load_of(DbKind::MySql, {"a", "b"}));
    mysql.select_schema("gone");
    auto next = mysql.apply_full_load(mysql.begin_full_load(), load_of(DbKind::MySql, {"a", "b"}));
    // MySQL gives back the chosen name although the list lacks it. `kept` is not looked at here;
    // the next test expects it to be false for this case.
    EXPECT_EQ(next.name, "gone");

    SidebarModel pg("c1");
    pg.restore_last_database = false;
    pg.apply_full_load(pg.begin_full_load(), load_of(DbKind::Postgres, {"public", "x"}));
    pg.select_schema("gone");
    // "public" now stands second in the list, so the fallback must find it by name and not by
    // taking the first entry.
    next = pg.apply_full_load(pg.begin_full_load(), load_of(DbKind::Postgres, {"x", "public"}));
    EXPECT_EQ(next.name, "public");
}

// A reload keeps the selected database only while the server still lists it: one dropped
// meanwhile, or missing on the server an edited connection now reaches, is not kept.
TEST(SidebarModel, AReloadKeepsTheSelectedDatabaseOnlyWhileListed) {
    struct Case {
        DbKind kind;
        const char* selected;
        bool kept;
    };
    // The kept name is "b", the second in the list, so a model that simply took the first entry
    // would fail.
    const Case cases[] = {
        {DbKind::MariaDb, "b", true},        {DbKind::MariaDb, "gone", false},
        {DbKind::MySql, "gone", false},      {DbKind::ClickHouse, "b", true},
        {DbKind::ClickHouse, "gone", false}, {DbKind::MongoDb, "b", true},
        {DbKind::MongoDb, "gone", false},
    };
    for (const auto& c : cases) {
        SidebarModel model("c1");
        model.restore_last_database = false;
        model.apply_full_load(model.begin_full_load(), load_of(c.kind, {"a", "b"}));
        model.select_schema(c.selected);
        const auto next =
            model.apply_full_load(model.begin_full_load(), load_of(c.kind, {"a", "b"}));
        EXPECT_EQ(next.kept, c.kept) << static_cast<int>(c.kind) << " " << c.selected;
        // For a database that is not kept, the step and name depend on the engine, so they are not
        // checked here.
        if (c.kept) {
            EXPECT_EQ(next.step, AfterFullLoad::Step::SelectSchema);
            EXPECT_EQ(next.name, c.selected);
        }
    }
}

TEST(SidebarModel, CardLinesAndLatency) {
    // The switch to seconds falls exactly at 1000 ms: 999 stays in milliseconds and 1000 becomes
    // "1.0 s".
    EXPECT_EQ(latency_text(std::chrono::milliseconds(999)), "999 ms");
    EXPECT_EQ(latency_text(std::chrono::milliseconds(1000)), "1.0 s");
    SidebarModel model("c1");
    auto load = load_of(DbKind::Postgres, {"public"}, DatabaseCatalog{"shop", {"shop"}});
    load.server_version = "16.2";
    load.security = connection_status::Tls{std::nullopt};
    load.latency = std::chrono::milliseconds(12);
    // An SSH config with default values is enough, since its presence alone adds "SSH Tunnel" to
    // the card.
    load.record.ssh = storage::SshConfig{};
    model.restore_last_database = false;
    auto next = model.apply_full_load(model.begin_full_load(), load);
    model.select_schema(next.name);
    EXPECT_EQ(model.card_details(),
              "PostgreSQL 16.2 · db:5432 · TLS Encrypted · SSH Tunnel · Latency 12 ms");
    EXPECT_EQ(model.card_database(), "shop · public");

    SidebarModel file("c2");
    auto sqlite = load_of(DbKind::Sqlite, {"main"});
    // For a file database the card shows the path instead of "db:5432", though the record has
    // both. Version and latency are not set, so their parts are missing and no empty separators
    // remain.
    sqlite.record.path = "/data/app.db";
    sqlite.security = connection_status::LocalFile{};
    file.apply_full_load(file.begin_full_load(), sqlite);
    EXPECT_EQ(file.card_details(), "SQLite · /data/app.db · Local File");
    // The test chose no schema for this model, and still the card names the file's "main".
    EXPECT_EQ(file.card_database(), "main");
}

}  // namespace
}  // namespace velmo::ui::sidebar
