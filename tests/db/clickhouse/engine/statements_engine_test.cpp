// Every statement text the driver writes, run on the current ClickHouse engine.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "db/clickhouse/admin.h"
#include "db/clickhouse/clickhouse_driver.h"
#include "db/clickhouse/database_definition.h"
#include "db/clickhouse/engine/chdb_engine.h"
#include "db/clickhouse/value_check.h"
#include "db/sql/clickhouse/structure_plan.h"
#include "db/sql/clickhouse/users.h"
#include "db/sql/create_table/clickhouse_create_table.h"
#include "db/sql/object_statements.h"
#include "db/sql/table_copy.h"

namespace velmo::db::clickhouse {
namespace {

using driver::CellValue;
using driver::FilterOperator;

// ASSERT_TRUE returns from this helper only, not from the test that called it. After a failed
// statement the test is marked failed but runs on, so later steps, such as a closing USE or DROP,
// still execute and may report follow-on errors.
void must_run(test_chdb::Engine& e, const std::string& sql) {
    auto r = e.run(sql);
    ASSERT_TRUE(r) << sql << "\n" << r.error();
}

// An ASSERT macro needs a function returning void, so this one uses EXPECT and hands back an empty
// string when the engine refuses. The refusal has already failed the test by then, so a caller
// that expects an empty answer cannot mistake an error for one.
std::string must_answer(test_chdb::Engine& e, const Statement& statement) {
    auto r = e.run(statement);
    EXPECT_TRUE(r) << statement.sql << "\n" << (r ? "" : r.error());
    return r ? *r : std::string();
}

// One fixture database for all cases: the library loads once per process.
TEST(ClickHouseEngineStatements, CatalogueFiltersPagesEditsAndImportsRunOnTheCurrentEngine) {
    VELMO_REQUIRE_ENGINE(e);
    // Nothing drops vt when this test ends, so a second run on the same engine would find it there
    // and CREATE DATABASE would fail. The drop comes first for that reason.
    must_run(*e, "DROP DATABASE IF EXISTS vt");
    must_run(*e, "CREATE DATABASE vt");
    must_run(
        *e,
        "CREATE TABLE vt.t (id UInt32, s Nullable(String), d Date, m UInt8 MATERIALIZED id % 7) "
        "ENGINE = MergeTree ORDER BY id COMMENT 'rows'");
    must_run(*e, "CREATE VIEW vt.v AS SELECT id FROM vt.t");
    // Rows carry ids 0 to 99, s holds the same number as text and d is one fixed date. The counts
    // expected of the filters below all follow from this data. Column m is left out because a
    // MATERIALIZED column cannot be written by an INSERT.
    must_run(*e,
             "INSERT INTO vt.t (id, s, d) SELECT number, toString(number), '2024-01-01' "
             "FROM numbers(100)");

    EXPECT_EQ(must_answer(*e, tables_statement("vt")), "t\tMergeTree\nv\tView\n");
    const std::string info = must_answer(*e, table_meta_statement("vt", "t"));
    // The row is checked from both ends, because the table's size on disk stands between the row
    // count of 100 and the comment and depends on how the engine stores the data.
    EXPECT_TRUE(info.starts_with("MergeTree\tid\t\tid\t\t100\t")) << info;
    EXPECT_TRUE(info.ends_with("\trows\n")) << info;
    const std::string columns = must_answer(*e, columns_statement("vt", "t"));
    EXPECT_EQ(columns.substr(0, columns.find('\n')), "id\tUInt32\t\t\t\t0\t1\t1");
    EXPECT_NE(columns.find("m\tUInt8\tMATERIALIZED\tid % 7"), std::string::npos) << columns;
    // Tables with their row counts; the view has no size and is left out.
    EXPECT_EQ(must_answer(*e, table_sizes_statement("vt")).substr(0, 6), "t\t100\t");
    EXPECT_EQ(must_answer(*e, table_sizes_statement("vt")).find("v\t"), std::string::npos);
    EXPECT_NE(must_answer(*e, {std::string(kDatabasesStatement), {}}).find("vt\n"),
              std::string::npos);

    const ColumnTypes types = {{"id", "UInt32"}, {"s", "Nullable(String)"}, {"d", "Date"}};
    struct Filter {
        std::vector<driver::FilterCondition> conditions;
        std::string count;
    };
    // Between takes both bounds, so 10 to 19 gives 10 rows. Contains "9" finds 9 ids ending in 9
    // below 90 and the 10 from 90 to 99, 19 in all. Like "5" has no wildcard and finds id 5 alone.
    // The text with a quote and a DROP must stay a plain value: it equals no s, and the cases
    // after it still find the table.
    const Filter filters[] = {
        {{}, "100\n"},
        {{{"id", {CellValue::from_uint(10), CellValue::from_uint(19)}, FilterOperator::Between}},
         "10\n"},
        {{{"s", {CellValue::from_text("1'; DROP TABLE vt.t --")}, FilterOperator::Eq}}, "0\n"},
        {{{"s", {CellValue::from_text("9")}, FilterOperator::Contains}}, "19\n"},
        {{{"id", {CellValue::from_text("5")}, FilterOperator::Like}}, "1\n"},
        {{{"s", {CellValue::null()}, FilterOperator::Eq}}, "0\n"},
        {{{"id", {CellValue::from_uint(1), CellValue::null()}, FilterOperator::In}}, "1\n"},
        {{{"d", {CellValue::from_text("2024-01-01")}, FilterOperator::Ge}}, "100\n"},
        {{{"", {CellValue::from_text("id < 3")}, FilterOperator::Raw}}, "3\n"},
    };
    // The same conditions go through both statement builders. The count is compared with its
    // number, while the page of at most 5 rows only has to run, also for the filters that match
    // nothing.
    for (const auto& f : filters) {
        auto count = count_statement("vt", "t", f.conditions, types);
        ASSERT_TRUE(count);
        EXPECT_EQ(must_answer(*e, *count), f.count) << count->sql;
        auto page = page_rows_statement("vt", "t", {f.conditions, std::nullopt}, types, "id", 5, 0);
        ASSERT_TRUE(page);
        must_answer(*e, *page);
    }
    // Ordered by id, with 10 rows skipped and 3 taken, the page starts at id 10 because ids begin
    // at 0. The expected rows have three cells, as the MATERIALIZED column m is not part of a
    // page.
    auto page = page_rows_statement("vt", "t", {}, types, "id", 3, 10);
    ASSERT_TRUE(page);
    EXPECT_EQ(must_answer(*e, *page),
              "10\t10\t2024-01-01\n11\t11\t2024-01-01\n12\t12\t2024-01-01\n");

    // The default_kind of each entry stays empty, which describes plain columns that may be
    // written. The table's column m is not listed here.
    std::vector<SystemColumn> system(3);
    system[0].name = "id";
    system[0].type = "UInt32";
    system[1].name = "s";
    system[1].type = "Nullable(String)";
    system[2].name = "d";
    system[2].type = "Date";
    // The update addresses row 500, which only the insert creates, so the statements must run in
    // the order of the edits. The inserted text holds a tab, quotes and a trailing backslash, the
    // characters most likely to break a value on its way into a statement.
    const std::vector<driver::RowEdit> edits = {
        {driver::RowEdit::Insert{{{"id", CellValue::from_uint(500)},
                                  {"s", CellValue::from_text("tab\there 'q' \\")},
                                  {"d", CellValue::from_text("2024-02-29")}}}},
        {driver::RowEdit::Update{{{"id", CellValue::from_uint(500)}}, {{"s", CellValue::null()}}}},
        {driver::RowEdit::Delete{{{"id", CellValue::from_uint(3)}}}},
    };
    auto statements = row_edit_statements("vt", "t", system, edits);
    ASSERT_TRUE(statements) << statements.error().display();
    // ClickHouse applies mutations in the background by default, and the SELECT after the loop
    // could then still see the old rows. With 2 the statement returns only when its mutation is
    // done.
    must_run(*e, "SET mutations_sync = 2");
    for (const auto& s : *statements) must_answer(*e, s);
    // Row 3 must be gone and row 500 must show the NULL of the update, which TabSeparated writes
    // as \N, instead of the text it was inserted with.
    EXPECT_EQ(must_answer(*e, {"SELECT id, s FROM vt.t WHERE id IN (3, 500)", {}}), "500\t\\N\n");

    // The data starts on the line after the format name. It holds a backslash and the letter t,
    // which the engine reads as one tab. The SELECT below shows that tab escaped again, so the
    // same two characters come back.
    must_run(*e, "INSERT INTO vt.t (`id`, `s`, `d`) FORMAT TabSeparated\n600\ta\\tb\t2024-03-01\n");
    EXPECT_EQ(must_answer(*e, {"SELECT s FROM vt.t WHERE id = 600", {}}), "a\\tb\n");
}

// A new row left at its defaults stores each column's own: its DEFAULT expression (one that
// reads an EPHEMERAL column included), a MATERIALIZED value, an enumeration's first value (its
// type's 0 is none of its values and makes the table unreadable), NULL, the epoch in a zone and
// empty composites, also for a user whose omitted input fields take no defaults, and so does the
// text the statement log shows for it.
TEST(ClickHouseEngineStatements, ARowOfDefaultsStoresEachColumnsOwnDefault) {
    VELMO_REQUIRE_ENGINE(e);
    must_run(*e, "DROP DATABASE IF EXISTS vd");
    must_run(*e, "CREATE DATABASE vd");
    // The engine's own setting goes back however the test ends.
    struct SettingBack {
        test_chdb::Engine& engine;
        // A failed ASSERT leaves the test body at once, so a reset at the end of the body would be
        // missed. A destructor runs on that path too. The engine is shared, and with the value
        // left at 0 later tests would run under another setting. The outcome is dropped, as there
        // is nothing left to do if it fails.
        ~SettingBack() { (void)engine.run("SET input_format_defaults_for_omitted_fields = 1"); }
    } back{*e};
    // A case holds the column list for CREATE TABLE, the expressions to read back and the single
    // row expected. The expressions are spelled out because SELECT * leaves out MATERIALIZED
    // columns, and an EPHEMERAL column is not stored and cannot be read.
    struct Case {
        std::string columns;
        std::string read;
        std::string stored;
    };
    // In the second case k falls back to 42, so m becomes 43 and dk becomes v42, while the empty
    // lc shows as two tabs in a row. In the case with ep, its default of 4 is used for the row and
    // gives k = 5, although ep itself is never stored.
    const Case cases[] = {
        {"(e Enum8('x' = 5, 'y' = 6), id UInt32)", "e, id", "x\t0\n"},
        {"(n Nullable(String), k UInt8 DEFAULT 42, e Enum16('z' = -7), "
         "d DateTime('Europe/Berlin'), a Array(Nullable(Int8)), t Tuple(UInt8, Nullable(String)), "
         "lc LowCardinality(String), m UInt8 MATERIALIZED k + 1, "
         "dk String DEFAULT concat('v', toString(k)))",
         "n, k, e, toUnixTimestamp(d), a, t, lc, m, dk",
         "\\N\t42\tz\t0\t[]\t(0,NULL)\t\t43\tv42\n"},
        {"(ae Array(Enum8('a' = 1)), ne Nullable(Enum8('n' = 1)), s Enum8('s' = 3), "
         "t DateTime DEFAULT toDateTime(7, 'UTC'))",
         "ae, ne, s, toUnixTimestamp(t)", "[]\t\\N\ts\t7\n"},
        // Every stored column has a DEFAULT expression.
        {"(de Enum8('p' = 1, 'q' = 2) DEFAULT 'q', ep UInt8 EPHEMERAL 4, k UInt8 DEFAULT ep + 1)",
         "de, k", "q\t5\n"},
        // Only an EPHEMERAL column can be written.
        {"(ep UInt8 EPHEMERAL 4, m UInt8 MATERIALIZED ep + 1)", "m", "5\n"},
    };
    // Each table is tried under both values of the setting, and the same row is expected. With 0
    // the engine does not fill omitted input fields from the column defaults, so the insert itself
    // has to bring them about.
    for (const char* omitted : {"1", "0"}) {
        must_run(*e, std::string("SET input_format_defaults_for_omitted_fields = ") + omitted);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.columns + ", omitted fields take defaults: " + omitted);
            must_run(*e, "DROP TABLE IF EXISTS vd.t");
            // ORDER BY tuple() gives the table no sorting key, so one CREATE text fits every
            // column list, whatever its names and types.
            must_run(*e, "CREATE TABLE vd.t " + c.columns + " ENGINE = MergeTree ORDER BY tuple()");
            // The raw format matters here: plain TabSeparated would write the quotes inside a type
            // such as Enum8('x' = 5, 'y' = 6) with backslashes, and the type handed to the
            // statement builder would no longer be the real one.
            auto listed = e->run_in(
                "SELECT name, type, default_kind FROM system.columns WHERE database = 'vd' AND "
                "table = 't' ORDER BY position",
                "TabSeparatedRaw");
            ASSERT_TRUE(listed) << listed.error();
            std::vector<SystemColumn> columns;
            // Each line is cut at its two tabs: for k UInt8 DEFAULT 42 the parts are k, UInt8 and
            // DEFAULT, and a plain column ends in an empty kind. The min keeps remove_prefix
            // within the view when the last line has no line break. The views point into the
            // answer, so it has to outlive the loop, while the fields of SystemColumn are filled
            // from them.
            for (std::string_view rest = *listed; !rest.empty();) {
                const std::string_view line = rest.substr(0, rest.find('\n'));
                rest.remove_prefix(std::min(rest.size(), line.size() + 1));
                const std::size_t tab = line.find('\t');
                const std::size_t kind = line.find('\t', tab + 1);
                SystemColumn& column = columns.emplace_back();
                column.name = line.substr(0, tab);
                column.type = line.substr(tab + 1, kind - tab - 1);
                column.default_kind = line.substr(kind + 1);
            }
            // The Insert names no column at all, which is how a row left wholly at its defaults is
            // described. The builder has only the listed types and kinds to work from.
            auto statements = row_edit_statements("vd", "t", columns,
                                                  {driver::RowEdit{driver::RowEdit::Insert{{}}}});
            ASSERT_TRUE(statements) << statements.error().display();
            must_answer(*e, statements->front());
            EXPECT_EQ(must_answer(*e, {"SELECT " + c.read + " FROM vd.t", {}}), c.stored);
            // The text the log shows stores the same row.
            must_run(*e, "TRUNCATE TABLE vd.t");
            // The table was emptied just before, so the row read next can only come from the
            // logged text. Without that, two rows would come back and the comparison would fail.
            must_run(*e, shown_statement_text(statements->front(), false));
            EXPECT_EQ(must_answer(*e, {"SELECT " + c.read + " FROM vd.t", {}}), c.stored);
        }
    }
    must_run(*e, "DROP DATABASE vd SYNC");
    // The question a server before 20.1 is asked before such a row is sent to it.
    EXPECT_EQ(must_answer(*e, setting_known_statement("input_format_defaults_for_omitted_fields")),
              "1\n");
    // An unknown name is answered with 0 and not with an error or an empty answer, so the one who
    // asks can tell "not known" from a query that failed.
    EXPECT_EQ(must_answer(*e, setting_known_statement("no_such_setting_at_all")), "0\n");
}

// The structure editor's plans run on the current engine, and a modified column keeps its kind
// while a removed default or comment really goes.
TEST(ClickHouseEngineStatements, StructurePlansRunAndRemoveWhatTheDraftRemoved) {
    VELMO_REQUIRE_ENGINE(e);
    namespace d = sql::duckdb;
    must_run(*e, "DROP DATABASE IF EXISTS vs");
    must_run(*e, "CREATE DATABASE vs");
    must_run(*e,
             "CREATE TABLE vs.t (id UInt32, m UInt8 MATERIALIZED id % 7 COMMENT 'mod', "
             "a UInt64 ALIAS id * 2, n UInt8 DEFAULT 42 COMMENT 'the answer', old String) "
             "ENGINE = MergeTree ORDER BY id");
    // This is the table as it stood before the edit. Only the columns with a kind, a default or a
    // comment are described; id and old are missing from it, and old can still be renamed by the
    // plan.
    driver::TableDescription table;
    const auto described = [](std::string name, std::string extra, std::string def,
                              std::string comment) {
        driver::ColumnDescription c;
        c.name = std::move(name);
        c.extra = std::move(extra);
        c.default_value = std::move(def);
        c.comment = std::move(comment);
        return c;
    };
    table.columns.columns = {described("m", "MATERIALIZED", "id % 7", "mod"),
                             described("a", "ALIAS", "id * 2", ""),
                             described("n", "", "42", "the answer")};
    const auto def = [](std::string name, std::string type, bool nullable) {
        driver::ColumnDef c;
        c.name = std::move(name);
        c.data_type = std::move(type);
        c.nullable = nullable;
        return c;
    };
    // The edited column carries a new type and expression but no word about MATERIALIZED. That
    // kind stands only in the description of the old table, and the plan has to bring it over; the
    // same goes for ALIAS on column a.
    driver::ColumnDef m = def("m", "UInt16", false);
    m.default_value = driver::DefaultValue::expression("id % 9");
    m.comment = "mod";
    driver::ColumnDef a = def("a", "UInt64", false);
    a.default_value = driver::DefaultValue::expression("id * 3");
    // Neither a default nor a comment is set here, though the old column has 42 and "the answer".
    // MODIFY COLUMN leaves whatever it does not mention as it was, so the plan must remove both
    // explicitly for them to vanish.
    driver::ColumnDef n = def("n", "UInt8", false);
    driver::ColumnDef renamed = def("new `name`", "String", true);
    // The quote in the comment has to be escaped in the statement. The TTL is blank on a table
    // that has none, unlike the table further down, where a blank TTL takes an existing one away.
    driver::TableOptions options;
    options.comment = "it's";
    options.ttl = "";
    // The change types come from the duckdb namespace, aliased as d above, and are handed to the
    // ClickHouse planner. Modifying old under a new name asks for a rename, a new type and a move
    // behind id in one change.
    auto plan = sql::clickhouse::plan_table_changes(
        "vs", "t", table,
        {d::ModifyColumn{"m", m, {}}, d::ModifyColumn{"a", a, {}}, d::ModifyColumn{"n", n, {}},
         d::ModifyColumn{"old", renamed, {d::ColumnPosition::Kind::After, "id"}},
         d::AddColumn{def("added", "Int8", true), {d::ColumnPosition::Kind::First, {}}},
         d::SetTableOptions{options}});
    ASSERT_TRUE(plan) << plan.error().display();
    for (const auto& statement : *plan) must_run(*e, statement);
    // The positions show the moves: added was asked to be first, and the renamed column, once the
    // last, now follows id. A nullable draft of String comes out as Nullable(String). The empty
    // cells of n are its removed default and comment.
    EXPECT_EQ(must_answer(*e, {"SELECT name, type, default_kind, default_expression, comment FROM "
                               "system.columns WHERE database = 'vs' AND table = 't' ORDER BY "
                               "position",
                               {}}),
              "added\tNullable(Int8)\t\t\t\n"
              "id\tUInt32\t\t\t\n"
              "new `name`\tNullable(String)\t\t\t\n"
              "m\tUInt16\tMATERIALIZED\tid % 9\tmod\n"
              "a\tUInt64\tALIAS\tid * 3\t\n"
              "n\tUInt8\t\t\t\n");

    must_run(*e,
             "CREATE TABLE vs.aged (d Date) ENGINE = MergeTree ORDER BY d TTL d + INTERVAL 1 DAY");
    driver::TableDescription aged;
    aged.options.ttl = "d + INTERVAL 1 DAY";
    driver::TableOptions no_ttl;
    no_ttl.ttl = " ";
    // The new TTL is a single blank, which counts as none. Exactly one statement is expected, so
    // the planner must not add others for options that did not change.
    auto removal =
        sql::clickhouse::plan_table_changes("vs", "aged", aged, {d::SetTableOptions{no_ttl}});
    ASSERT_TRUE(removal);
    ASSERT_EQ(removal->size(), 1u);
    must_run(*e, removal->front());
    EXPECT_EQ(must_answer(*e, {"SHOW CREATE TABLE vs.aged", {}}).find("TTL"), std::string::npos);
}

// The backup definition's listings and its DROP and CREATE texts run on the current engine,
// dictionaries included (the old test server keeps them outside databases).
TEST(ClickHouseEngineStatements, BackupDefinitionTextsRunOnTheCurrentEngine) {
    VELMO_REQUIRE_ENGINE(e);
    must_run(*e, "DROP DATABASE IF EXISTS vb");
    must_run(*e, "DROP DATABASE IF EXISTS vb2");
    must_run(*e, "CREATE DATABASE vb");
    must_run(*e, "CREATE DATABASE vb2");
    must_run(*e, "CREATE TABLE vb.src (k UInt64, v String) ENGINE = MergeTree ORDER BY k");
    // The dictionary reads vb.src, so that table has to exist first. The FLAT layout needs the
    // UInt64 key, and LIFETIME(0) keeps the engine from reloading the dictionary on its own.
    must_run(*e,
             "CREATE DICTIONARY vb.dict (k UInt64, v String) PRIMARY KEY k "
             "SOURCE(CLICKHOUSE(TABLE 'src' DB 'vb')) LAYOUT(FLAT()) LIFETIME(0)");
    must_run(*e, "CREATE VIEW vb.v AS SELECT k FROM vb.src");
    EXPECT_EQ(must_answer(*e, dictionaries_statement("vb")).substr(0, 5), "dict\t");
    EXPECT_EQ(must_answer(*e, tables_statement("vb")),
              "dict\tDictionary\nsrc\tMergeTree\nv\tView\n");
    struct Object {
        std::string kind;
        std::string name;
        std::string drop;
    };
    // The source table comes first because the dictionary and the view both read it. The view is
    // asked for with SHOW CREATE TABLE, which also shows views, but it needs DROP VIEW to be
    // removed.
    const Object objects[] = {{"TABLE", "src", "DROP TABLE IF EXISTS `src`"},
                              {"DICTIONARY", "dict", "DROP DICTIONARY IF EXISTS `dict`"},
                              {"TABLE", "v", "DROP VIEW IF EXISTS `v`"}};
    for (const Object& o : objects) {
        // TSVRaw returns the definition with its line breaks and quotes as they are, so that it
        // can be run again. The escaped form would not parse. The line break that the format adds
        // at the end is cut off before the text is used.
        std::string create =
            must_answer(*e, {"SHOW CREATE " + o.kind + " vb." + o.name + " FORMAT TSVRaw", {}});
        while (!create.empty() && create.back() == '\n') create.pop_back();
        const std::string stripped = without_own_database(create, "vb");
        EXPECT_EQ(stripped.find("vb." + o.name), std::string::npos) << stripped;
        // The stripped text names no database for its own object, so the current database decides
        // where it is created. The session is shared, hence the return to default at the end of
        // each round. No check in this loop can leave it early, so that return is always reached.
        must_run(*e, "USE vb2");
        must_run(*e, o.drop);
        must_run(*e, stripped);
        must_run(*e, "USE default");
    }
    EXPECT_EQ(must_answer(*e, tables_statement("vb2")),
              "dict\tDictionary\nsrc\tMergeTree\nv\tView\n");
}

// Today's engine creates LowCardinality columns without any setting: the backup and the export
// write none for it.
TEST(ClickHouseEngineStatements, TheCurrentEngineNeedsNoSettingForLowCardinality) {
    VELMO_REQUIRE_ENGINE(e);
    EXPECT_EQ(must_answer(*e, {std::string(kLowCardinalityOffStatement), {}}), "");
}

// Today's engine tells where rows live by has_own_data and target_table, which the old test
// server lacks: its Memory tables say no, a materialized view names its own table or the table it
// writes TO, and a File table of its own folder says yes.
TEST(ClickHouseEngineStatements, TheBackupsTableListTellsWhereRowsLive) {
    VELMO_REQUIRE_ENGINE(e);
    must_run(*e, "DROP DATABASE IF EXISTS vr");
    must_run(*e, "CREATE DATABASE vr");
    for (const std::string sql : {
             "CREATE TABLE vr.mt (a Int32) ENGINE = MergeTree ORDER BY a",
             "CREATE TABLE vr.mem (a Int32) ENGINE = Memory",
             "CREATE TABLE vr.fil (a Int32) ENGINE = File(CSV)",
             "CREATE TABLE vr.buf (a Int32) ENGINE = Buffer(vr, mt, 1, 10, 100, 10000, 1000000, "
             "10000000, 100000000)",
             "CREATE TABLE vr.nul (a Int32) ENGINE = Null",
             "CREATE TABLE vr.url (a Int32) ENGINE = URL('http://127.0.0.1:1/x', CSV)",
             "CREATE MATERIALIZED VIEW vr.mv ENGINE = MergeTree ORDER BY a AS SELECT a FROM vr.mt",
             "CREATE MATERIALIZED VIEW vr.mv_null ENGINE = Null AS SELECT a FROM vr.mt",
             "CREATE MATERIALIZED VIEW vr.mv_to TO vr.mt AS SELECT a FROM vr.nul",
         })
        must_run(*e, sql);
    // Only the length is compared: the two names come to 26 characters with their line breaks. The
    // engine may then list them in either order.
    EXPECT_EQ(must_answer(*e, {std::string(kRowsColumnsStatement), {}}).size(),
              std::string("has_own_data\ntarget_table\n").size());
    std::vector<ListedTable> listed;
    const std::string answer = must_answer(*e, backup_tables_statement("vr", true, true));
    // Each row must split into five cells. The inner loop runs while c is at most end, so an empty
    // last cell, where the tab stands right before the line break, still yields an empty string.
    // With a plain "less than" such a row would have four cells.
    for (std::size_t at = 0; at < answer.size();) {
        const std::size_t end = answer.find('\n', at);
        std::vector<std::string> cells;
        for (std::size_t c = at; c <= end;) {
            const std::size_t tab = std::min(answer.find('\t', c), end);
            cells.push_back(answer.substr(c, tab - c));
            c = tab + 1;
        }
        ASSERT_EQ(cells.size(), 5u) << answer;
        listed.push_back({cells[0], cells[1], cells[2], cells[3] == "1", cells[4]});
        at = end + 1;
    }
    std::string told;
    // Names starting with .inner belong to the hidden tables in which materialized views keep
    // their rows, and they can hold an id that differs from run to run. They are left out of the
    // compared text but stay in the list, which view_holds_rows receives whole.
    for (const ListedTable& table : listed) {
        if (table.name.starts_with(".inner")) continue;
        told += table.name +
                (table.engine == "MaterializedView"
                     ? (view_holds_rows(table, listed, true, {}) ? " holds" : " none")
                     : (rows_left_out(table.engine, table.engine_full, table.own_data) ? " left out"
                                                                                       : " own")) +
                "\n";
    }
    // The Memory table counts as holding its own rows although its flag says no, so the flag alone
    // does not decide. Of the views only mv has rows to save: the storage of mv_null discards what
    // it gets, and the rows of mv_to belong to mt.
    EXPECT_EQ(told,
              "buf left out\nfil own\nmem own\nmt own\nmv holds\nmv_null none\nmv_to none\n"
              "nul left out\nurl left out\n");
}

// A refreshable view refreshes when created. Restored as the server shows it, it then gets its rows
// from that refresh and again from the backup's INSERT, and an APPEND view adds its target's rows
// once more; created EMPTY, each holds what it held.
TEST(ClickHouseEngineStatements, ARefreshableViewComesBackWithItsRowsOnce) {
    VELMO_REQUIRE_ENGINE(e);
    must_run(*e, "DROP DATABASE IF EXISTS vrf");
    must_run(*e, "CREATE DATABASE vrf");
    // Both waits let the first refresh finish before the views are dropped, so that no refresh
    // still writes while the definitions are read. By then the append view has already put two
    // rows into tgt.
    for (const std::string sql : {
             "CREATE TABLE vrf.mt (a Int32) ENGINE = MergeTree ORDER BY a",
             "INSERT INTO vrf.mt VALUES (1), (2)",
             "CREATE TABLE vrf.tgt (a Int32) ENGINE = MergeTree ORDER BY a",
             "CREATE MATERIALIZED VIEW vrf.rmv REFRESH EVERY 1 HOUR ENGINE = MergeTree ORDER BY a "
             "AS SELECT a FROM vrf.mt",
             "CREATE MATERIALIZED VIEW vrf.rap REFRESH EVERY 1 HOUR APPEND TO vrf.tgt AS SELECT a "
             "FROM vrf.mt",
             "SYSTEM WAIT VIEW vrf.rmv",
             "SYSTEM WAIT VIEW vrf.rap",
         })
        must_run(*e, sql);
    std::vector<std::string> creates;
    for (const std::string name : {"rmv", "rap"}) {
        auto create = e->run_in("SHOW CREATE TABLE vrf." + name, "TSVRaw");
        ASSERT_TRUE(create) << create.error();
        while (create->ends_with('\n')) create->pop_back();
        auto empty = created_empty(*create);
        ASSERT_TRUE(empty) << *create;
        creates.push_back(*empty);
        // Dropping rmv also removes the storage it owns. The target of rap is a table of its own
        // and stays with its rows, which is why it is emptied before the restore below.
        must_run(*e, "DROP TABLE vrf." + name);
    }
    // The backup's order: the tables' rows, then each view with its own rows right after it.
    must_run(*e, "TRUNCATE TABLE vrf.tgt");
    must_run(*e, "INSERT INTO vrf.tgt VALUES (1), (2)");
    must_run(*e, creates[0]);
    // The wait is what makes the count below meaningful. If the view did refresh on creation, that
    // refresh would be finished and its rows counted, instead of arriving after the check.
    must_run(*e, "SYSTEM WAIT VIEW vrf.rmv");
    must_run(*e, "INSERT INTO vrf.rmv (a) VALUES (1), (2)");
    must_run(*e, creates[1]);
    must_run(*e, "SYSTEM WAIT VIEW vrf.rap");
    // The source has 2 rows, and 2 are restored. A refresh on creation would add 2 more, and
    // either count would be 4.
    EXPECT_EQ(must_answer(*e, {"SELECT count() FROM vrf.rmv", {}}), "2\n") << creates[0];
    EXPECT_EQ(must_answer(*e, {"SELECT count() FROM vrf.tgt", {}}), "2\n") << creates[1];
    must_run(*e, "DROP DATABASE vrf");
}

// The server prints names in a view's clauses unquoted, keywords too; each view still comes back
// EMPTY, in a CREATE the server takes, with its restored rows once.
TEST(ClickHouseEngineStatements, ARefreshableViewWithKeywordNamesComesBackWithItsRowsOnce) {
    VELMO_REQUIRE_ENGINE(e);
    must_run(*e, "DROP DATABASE IF EXISTS vrk");
    must_run(*e, "CREATE DATABASE vrk");
    must_run(*e, "CREATE TABLE vrk.mt (a Int32) ENGINE = MergeTree ORDER BY a");
    must_run(*e, "INSERT INTO vrk.mt VALUES (1), (2)");
    // In creation order; the last depends on the first.
    const std::vector<std::pair<std::string, std::string>> views = {
        {"`as`",
         "REFRESH EVERY 1 HOUR ENGINE = MergeTree ORDER BY `as` AS SELECT a AS `as` FROM "
         "vrk.mt"},
        {"definer",
         "REFRESH EVERY 1 HOUR ENGINE = MergeTree PARTITION BY definer ORDER BY "
         "definer AS SELECT a AS definer FROM vrk.mt"},
        {"`empty`",
         "REFRESH EVERY 1 HOUR ENGINE = MergeTree ORDER BY `empty` AS SELECT a AS "
         "`empty` FROM vrk.mt"},
        {"refresh",
         "REFRESH EVERY 1 HOUR DEPENDS ON vrk.`as` ENGINE = MergeTree ORDER BY refresh "
         "AS SELECT a AS refresh FROM vrk.mt"},
    };
    std::vector<std::string> creates;
    for (const auto& [name, rest] : views) {
        must_run(*e, "CREATE MATERIALIZED VIEW vrk." + name + " " + rest);
        // The view with DEPENDS ON refreshes after the view it names, not on its own, so it is not
        // waited for. The same exception is made when the views are created again.
        if (rest.find("DEPENDS") == std::string::npos) must_run(*e, "SYSTEM WAIT VIEW vrk." + name);
        auto create = e->run_in("SHOW CREATE TABLE vrk." + name, "TSVRaw");
        ASSERT_TRUE(create) << create.error();
        while (create->ends_with('\n')) create->pop_back();
        auto empty = created_empty(*create);
        ASSERT_TRUE(empty) << *create;
        creates.push_back(*empty);
    }
    // Dropped from last to first, the view that depends on another goes before the one it depends
    // on. The loop after it creates them from first to last for the same reason.
    for (auto view = views.rbegin(); view != views.rend(); ++view)
        must_run(*e, "DROP TABLE vrk." + view->first);
    for (std::size_t i = 0; i < views.size(); ++i) {
        auto made = e->run_in(creates[i], "TSVRaw");
        ASSERT_TRUE(made) << creates[i] << ": " << made.error();
        if (views[i].second.find("DEPENDS") == std::string::npos)
            must_run(*e, "SYSTEM WAIT VIEW vrk." + views[i].first);
        // The names in the list already carry the backquotes they need and go into the statements
        // as they are. Each view has its own storage here and can therefore take an INSERT
        // directly.
        must_run(*e, "INSERT INTO vrk." + views[i].first + " VALUES (1), (2)");
        EXPECT_EQ(must_answer(*e, {"SELECT count() FROM vrk." + views[i].first, {}}), "2\n")
            << creates[i];
    }
    must_run(*e, "DROP DATABASE vrk");
}

// The catalogue's reads of skip indexes, user-defined functions and dictionaries, and the drops
// of those objects, run on the current engine (the old test server has none of their tables).
TEST(ClickHouseEngineStatements, SkipIndexesRoutinesAndDictionariesRunOnTheCurrentEngine) {
    VELMO_REQUIRE_ENGINE(e);
    must_run(*e, "DROP DATABASE IF EXISTS vc");
    must_run(*e, "CREATE DATABASE vc");
    // The quote in the table name and the blank in the index name test the quoting of each
    // statement that follows. ClickHouse wants the sampling expression within the primary key, so
    // intHash32(id) also appears in ORDER BY.
    must_run(*e,
             "CREATE TABLE vc.`it's` (id UInt32, s String, INDEX `by s` lower(s) TYPE "
             "bloom_filter(0.01) GRANULARITY 4, INDEX ix id TYPE minmax GRANULARITY 1) "
             "ENGINE = MergeTree ORDER BY (id, intHash32(id)) SAMPLE BY intHash32(id)");
    EXPECT_EQ(must_answer(*e, skip_indexes_statement("vc", "it's")),
              "by s\tbloom_filter(0.01)\tlower(s)\t4\nix\tminmax\tid\t1\n");
    // The table is still empty, so its row count and size are both 0 and the whole line can be
    // compared, blank cells included.
    EXPECT_EQ(must_answer(*e, table_meta_statement("vc", "it's")),
              "MergeTree\tid, intHash32(id)\t\tid, intHash32(id)\tintHash32(id)\t0\t0\t\n");
    // The structure view drops a skip index by its quoted name; the other stays.
    must_run(*e, sql::clickhouse::drop_skip_index_statement("vc", "it's", "by s"));
    EXPECT_EQ(must_answer(*e, skip_indexes_statement("vc", "it's")), "ix\tminmax\tid\t1\n");
    // With the index back in place, the table that is copied further down has both of its indexes
    // again.
    must_run(
        *e,
        "ALTER TABLE vc.`it's` ADD INDEX `by s` lower(s) TYPE bloom_filter(0.01) GRANULARITY 4");

    // A user-defined function belongs to the server and not to a database. Dropping vc does not
    // remove it, so it needs a drop of its own for CREATE FUNCTION to succeed on a repeated run.
    must_run(*e, "DROP FUNCTION IF EXISTS velmo_twice");
    must_run(*e, "CREATE FUNCTION velmo_twice AS (x) -> x * 2");
    const std::string functions = must_answer(*e, {std::string(kFunctionsStatement), {}});
    // The engine prints the function from its parsed form, so (x) -> x * 2 comes back as x -> (x *
    // 2).
    EXPECT_NE(functions.find("velmo_twice\tCREATE FUNCTION velmo_twice AS x -> (x * 2)"),
              std::string::npos)
        << functions;
    auto drop_function =
        sql::drop_routine_statement(driver::kDialectClickHouse, "vc",
                                    {"velmo_twice", std::nullopt, driver::RoutineKind::Function});
    ASSERT_TRUE(drop_function);
    must_run(*e, drop_function->sql);
    EXPECT_EQ(must_answer(*e, {std::string(kFunctionsStatement), {}}).find("velmo_twice"),
              std::string::npos);

    must_run(*e,
             "CREATE DICTIONARY vc.dict (k UInt64, v String) PRIMARY KEY k "
             "SOURCE(CLICKHOUSE(TABLE 'it''s' DB 'vc')) LAYOUT(FLAT()) LIFETIME(0)");
    EXPECT_TRUE(must_answer(*e, {"SHOW CREATE DICTIONARY " + qualified_name("vc", "dict"), {}})
                    .starts_with("CREATE DICTIONARY vc.dict"));
    auto drop_dictionary =
        sql::drop_object_statement(driver::kDialectClickHouse, "vc",
                                   {"dict", std::nullopt, driver::SchemaObjectKind::Dictionary});
    ASSERT_TRUE(drop_dictionary);
    must_run(*e, drop_dictionary->sql);
    EXPECT_EQ(must_answer(*e, dictionaries_statement("vc")), "");

    // A table copy: the structure, then the rows.
    auto copy = sql::copy_table_statement(driver::kDialectClickHouse, "vc", "it's", " it's copy ");
    ASSERT_TRUE(copy) << copy.error().display();
    must_run(*e, copy->sql);
    must_run(*e, "INSERT INTO vc.`it's` (id, s) VALUES (1, 'a'), (2, 'b')");
    // The copy was asked for with blanks around its name, yet here it is found without them: the
    // name of a copied table is trimmed. The two rows were added after the structure was copied,
    // so they can only reach the copy through this statement.
    must_run(
        *e,
        sql::copy_all_rows_statement(driver::kDialectClickHouse, "vc", "it's", "it's copy").sql);
    EXPECT_EQ(must_answer(*e, count_statement("vc", "it's copy", {}, {}).value()), "2\n");

    // Column names stand as entered, blanks and quotes included.
    driver::ColumnDef spaced;
    spaced.name = " it's `x` ";
    // The type says Nullable while the nullable flag below says no, and the flag wins: the column
    // is created as LowCardinality(String).
    spaced.data_type = "LowCardinality(Nullable(String))";
    spaced.nullable = false;
    auto created =
        sql::create_table_form::clickhouse_create_table_sql("vc", "named", {spaced}, {}, [] {
            // The Log engine takes no ORDER BY, so the table needs no key and its one column can
            // be of the type under test.
            driver::TableOptions o;
            o.engine = "Log";
            return o;
        }());
    ASSERT_TRUE(created) << created.error().display();
    must_run(*e, *created);
    EXPECT_TRUE(must_answer(*e, columns_statement("vc", "named"))
                    .starts_with(" it\\'s `x` \tLowCardinality(String)\t"));
    must_run(*e, "DROP DATABASE vc SYNC");
}

// The account statements parse on the current engine (it keeps no writable account storage
// in-process, so they are checked with EXPLAIN AST), and the users tab's reads run there.
TEST(ClickHouseEngineStatements, AccountStatementsAndTheirReadsRunOnTheCurrentEngine) {
    VELMO_REQUIRE_ENGINE(e);
    namespace users = sql::users::clickhouse;
    using driver::PrivilegeScope;
    driver::UserState loaded;
    loaded.name = "velmo user";
    loaded.attributes = driver::ClickHouseAccountAttributes{};
    loaded.privileges = {{"SELECT", {PrivilegeScope::Table{"vu", "t"}}, true}};
    loaded.memberships = {{"old role", std::nullopt, true, true, true, true}};
    // The edited state starts as a copy of the loaded one and then differs in name, privileges and
    // memberships, so that the saved change has something to alter in each. The new name holds
    // backquotes, which must be escaped inside a quoted name.
    driver::UserState edited = loaded;
    edited.name = "velmo `user`";
    edited.privileges = {{"SELECT", {PrivilegeScope::Table{"vu", "t"}}, false},
                         {"SHOW", {PrivilegeScope::Global{}}, true},
                         {"INSERT", {PrivilegeScope::Database{"vu"}}, false}};
    edited.memberships = {{"old role", std::nullopt, false, true, true, false},
                          {"readers", std::nullopt, true, true, true, true}};
    driver::UserState role;
    role.name = "readers";
    role.attributes = driver::ClickHouseAccountAttributes{"", "", "", true};
    role.privileges = {{"SELECT", {PrivilegeScope::Database{"vu"}}, false}};
    // A Save with a former state alters an account, and one without it creates the account. The
    // role is saved without a password, and the password "pa'ss" brings a quote along. Nothing is
    // executed, so the drops may name accounts that do not exist.
    const driver::UserChange changes[] = {
        {driver::UserChange::Save{edited, loaded, "pa'ss"}},
        {driver::UserChange::Save{edited, std::nullopt, "pw"}},
        {driver::UserChange::Save{role, std::nullopt, std::nullopt}},
        {driver::UserChange::Drop{{"readers", std::nullopt,
                                   driver::ClickHouseAccountAttributes{"", "", "", true}, false}}},
        {driver::UserChange::Drop{
            {"velmo user", std::nullopt, driver::ClickHouseAccountAttributes{}, false}}},
    };
    std::size_t parsed = 0;
    for (const auto& change : changes) {
        auto statements = users::user_change_statements(change, &sha256_password);
        ASSERT_TRUE(statements) << statements.error().display();
        for (const auto& s : *statements) {
            // EXPLAIN AST parses the statement and shows its tree without running it. This proves
            // the syntax but not that the accounts, roles or tables named in it exist.
            must_run(*e, "EXPLAIN AST " + s.sql);
            ++parsed;
        }
    }
    // Without a lower bound, a builder that returned empty lists would pass, since the loop above
    // would then have nothing to check.
    EXPECT_GE(parsed, 12u);
    for (bool is_role : {false, true}) {
        Statement grants{users::grants_query(is_role), {}};
        grants.params.bind_text("velmo user");
        must_answer(*e, grants);
        Statement memberships{users::role_grants_query(is_role), {}};
        memberships.params.bind_text("velmo user");
        must_answer(*e, memberships);
    }
    // The answers of the remaining reads are not compared, as accounts and running queries depend
    // on the process. They only show that the columns and functions named here exist in this
    // engine.
    must_run(*e,
             "SELECT name, auth_type, storage, arrayStringConcat(arrayConcat(host_ip, host_names, "
             "host_names_regexp, host_names_like), ', '), name = currentUser() FROM system.users "
             "ORDER BY name");
    must_run(*e, "SELECT name, storage FROM system.roles ORDER BY name");
    must_run(*e, "SHOW GRANTS FOR `default`");
    must_run(*e,
             "SELECT query_id, user, concat(toString(address), ':', toString(port)), "
             "current_database, toUInt64(elapsed), query, query_id = queryID() FROM "
             "system.processes ORDER BY elapsed DESC");
}

}  // namespace
}  // namespace velmo::db::clickhouse
