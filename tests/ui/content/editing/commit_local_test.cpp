// Commits of staged edits against SQLite and DuckDB, in process, and copies of rows run back.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "commit_cases.h"
#include "copy_cases.h"
#include "db/duckdb/duckdb_driver.h"
#include "db/sqlite/sqlite_driver.h"
#include "storage/temp_folder.h"
#include "ui/content/editing/commit_preview.h"
#include "ui/content/editing/read_only_reason.h"
#include "ui/content/editing/result_editing.h"
#include "ui/content/grid/data_grid.h"

// Runs one set of editing cases against two in-process engines: a parameterised fixture builds a
// new database file with a three-row items table, and each test runs once per engine. Most tests
// pass the engine to shared case functions, adding SQL fragments where the engines differ in
// types, literals or the text they give a value. The last two tests call the commit preview and
// the result editor directly. Expected values often come from the engine's own text of a row, so
// the fragments choose both what is stored and how it is compared.
VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::editing {
namespace {

enum class Kind { Sqlite, DuckDb };

// GoogleTest builds a new fixture for each test and parameter, so a test may alter items or create
// tables without affecting another.
class LocalCommit : public ::testing::TestWithParam<Kind> {
  protected:
    // A failed ASSERT here leaves SetUp at once and GoogleTest then skips the test body, so tests
    // can use engine_.driver without checking it.
    void SetUp() override {
        engine_.table = "items";
        if (GetParam() == Kind::Sqlite) {
            // A zero-length file is a valid empty SQLite database, so creating and closing one is
            // enough for the driver to have a file to open.
            std::ofstream(dir_ / "db.sqlite").close();
            auto driver = db::sqlite::SqliteDriver::create((dir_ / "db.sqlite").string());
            ASSERT_TRUE(driver) << driver.error().display();
            engine_.driver = *driver;
            engine_.schema = "main";
            // INTEGER PRIMARY KEY aliases SQLite's rowid, so an insert that leaves out id takes
            // the next number, 4 after the rows added below. DuckDB has no such rule and needs the
            // sequence in the other branch.
            testing::run(engine_,
                         "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL, qty "
                         "INTEGER NOT NULL DEFAULT 7, note TEXT)");
        } else {
            // The driver opens existing files only: an empty database made by DuckDB itself.
            duckdb_database db = nullptr;
            ASSERT_EQ(duckdb_open((dir_ / "db.duckdb").c_str(), &db), DuckDBSuccess);
            // Closing releases this handle's hold on the file before the driver opens the same
            // path.
            duckdb_close(&db);
            auto driver = db::duckdb::DuckDbDriver::create(dir_ / "db.duckdb", false);
            ASSERT_TRUE(driver) << driver.error().display();
            engine_.driver = *driver;
            engine_.schema = "main";
            // Must exist before the table whose default names it. It starts at 4 because the rows
            // below give ids 1 to 3 explicitly, which does not advance a sequence; starting at 1
            // would make the first defaulted insert collide with row 1.
            testing::run(engine_, "CREATE SEQUENCE items_id START 4");
            testing::run(engine_,
                         "CREATE TABLE items (id INTEGER PRIMARY KEY DEFAULT nextval('items_id'), "
                         "name TEXT NOT NULL, qty INTEGER NOT NULL DEFAULT 7, note TEXT)");
        }
        testing::run(engine_,
                     "INSERT INTO items (id, name, qty, note) VALUES (1, 'a', 1, NULL), "
                     "(2, 'b', 2, NULL), (3, 'c', 3, 'x')");
    }
    // Lets go of the driver while the folder holding its database still exists.
    void TearDown() override { engine_ = {}; }

    storage::testing::TempFolder scratch_;
    // Refers into scratch_, so it must stay declared after it: members are initialised in
    // declaration order.
    const std::filesystem::path& dir_ = scratch_.path();
    testing::Engine engine_;
};

TEST_P(LocalCommit, EditsDeletesAndInsertsWithDefaults) {
    testing::edits_deletes_and_inserts_with_defaults(engine_);
}
TEST_P(LocalCommit, RowOfDefaultsTakesTheDefaults) {
    // Unlike items, these columns have no NOT NULL column without a default, so a row that names
    // no value can be stored. The DuckDB variant reuses the items_id sequence made in SetUp.
    testing::row_of_defaults_takes_the_defaults(
        engine_, GetParam() == Kind::Sqlite
                     ? "(id INTEGER PRIMARY KEY, qty INTEGER NOT NULL DEFAULT 7, note TEXT)"
                     : "(id INTEGER PRIMARY KEY DEFAULT nextval('items_id'), qty INTEGER NOT "
                       "NULL DEFAULT 7, note TEXT)");
}
TEST_P(LocalCommit, FailingRowWritesNothing) {
    testing::failing_row_writes_nothing(engine_);
}
TEST_P(LocalCommit, RowGoneMeanwhileFails) {
    testing::row_gone_meanwhile_fails(engine_);
}
TEST_P(LocalCommit, NullAndEmptyTextStayApart) {
    testing::null_and_empty_text_stay_apart(engine_);
}

// SQLite has no NaN (it stores NULL for one) and keeps no minus zero; DuckDB keeps both.
TEST_P(LocalCommit, FloatsGoBackAsTheyCame) {
    const bool sqlite = GetParam() == Kind::Sqlite;
    // 9e999 is beyond the range of a double, so SQLite reads it as infinity. The untyped v column
    // keeps the text 'Inf' beside real infinities, and the typeof prefix tells them apart:
    // text:Inf against real:Inf. The cases that end in {"v"} make the float itself the primary
    // key.
    const std::vector<testing::FloatValues> cases =
        sqlite ? std::vector<testing::FloatValues>{
                     {"(id INTEGER PRIMARY KEY, v REAL, note TEXT)",
                      {"9e999", "-9e999", "2.5"},
                      "typeof(v) || ':' || v", "CAST(v AS TEXT)"},
                     {"(id INTEGER, v REAL PRIMARY KEY, note TEXT)",
                      {"9e999", "-9e999", "0.5"},
                      "typeof(v) || ':' || v", "CAST(v AS TEXT)",
                      {"v"}},
                     {"(id INTEGER PRIMARY KEY, v, note TEXT)",
                      {"9e999", "-9e999", "'Inf'"},
                      "typeof(v) || ':' || v", "CAST(v AS TEXT)"},
                 }
               : std::vector<testing::FloatValues>{
                     {"(id INTEGER PRIMARY KEY, v DOUBLE, note TEXT)",
                      {"'inf'", "'-inf'", "'nan'", "-'nan'::DOUBLE", "'-0.0'", "0.1"},
                      "CAST(v AS VARCHAR)", "CAST(v AS VARCHAR)"},
                     {"(id INTEGER PRIMARY KEY, v REAL, note TEXT)",
                      {"'inf'", "'-inf'", "'nan'", "-'nan'::REAL", "'-0.0'", "0.1"},
                      "CAST(v AS VARCHAR)", "CAST(v AS VARCHAR)"},
                     {"(id INTEGER, v DOUBLE PRIMARY KEY, note TEXT)",
                      {"'inf'", "'-inf'", "'nan'", "'-0.0'"},
                      "CAST(v AS VARCHAR)", "CAST(v AS VARCHAR)",
                      {"v"}},
                 };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        testing::floats_go_back_as_they_came(engine_, c);
    }
}

TEST_P(LocalCommit, DerivedSingleFloatsShowTheServersText) {
    // SQLite has no single-precision type.
    if (GetParam() == Kind::Sqlite) return;
    // Each pair holds an expression and the same expression cast to text by the engine. The values
    // strain single precision: 16777217 is 2^24 + 1 and is stored as 16777216, 3.4e38 is near the
    // upper limit and 1e-40 is subnormal. The last pair widens to DOUBLE explicitly.
    testing::derived_floats_show_the_servers_text(
        engine_, {"(id INTEGER PRIMARY KEY, r FLOAT)",
                  {"0.1", "-0.1", "3.4e38", "16777217", "1e-40"},
                  {{"first(r)", "CAST(first(r) AS VARCHAR)"},
                   {"first(r) * 1", "CAST(first(r) * 1 AS VARCHAR)"},
                   {"-first(r)", "CAST(-first(r) AS VARCHAR)"},
                   {"min(r)", "CAST(min(r) AS VARCHAR)"},
                   {"sum(r)", "CAST(sum(r) AS VARCHAR)"},
                   {"avg(r)", "CAST(avg(r) AS VARCHAR)"},
                   {"first(r) * 1.0::DOUBLE", "CAST(first(r) * 1.0::DOUBLE AS VARCHAR)"}}});
}

// Rows copied as INSERT run back on the engine as the rows they were: infinities, NaN (with its
// sign bit where the engine keeps one), minus zero, bytes, quotes and backslashes.
TEST_P(LocalCommit, RowsCopiedAsInsertRunBack) {
    const bool sqlite = GetParam() == Kind::Sqlite;
    const auto dialect = engine_.driver->dialect();
    // A copy with another table name: the shared case creates and drops copies, while engine_
    // still names items.
    testing::Engine e = engine_;
    e.table = "copies";
    if (sqlite) {
        // quote() writes NULL as a word, so a null cell does not turn the whole concatenated text
        // null, and an empty text stays distinct from it. The text with a line break is safe for
        // the helper, which splits the copied statements at a semicolon followed by a line break;
        // a value holding that pair would be cut in two.
        testing::expect_copied_inserts_run_back(
            e, dialect, " (id INTEGER PRIMARY KEY, d REAL, t TEXT, b BLOB)",
            {"(1, 9e999, 'a''b\\c', X'00FF27')", "(2, -9e999, 'Inf', X'')",
             "(3, 1e308, 'x\ny', NULL)", "(4, 5e-324, '', NULL)"},
            "id || ':' || typeof(d) || ':' || quote(d) || ':' || quote(t) || ':' || quote(b)");
    } else {
        // Concatenating NULL gives NULL, so coalesce writes '~' for a null text or blob; an empty
        // blob gives an empty hex string and stays distinct. Row 6 uses 3.4e38 for r because 1e308
        // does not fit a REAL.
        testing::expect_copied_inserts_run_back(
            e, dialect, " (id INTEGER PRIMARY KEY, d DOUBLE, r REAL, t TEXT, b BLOB)",
            {"(1, 'inf', 'inf', 'a''b\\c', '\\x00\\xFF'::BLOB)",
             "(2, '-inf', '-inf', 'Inf', ''::BLOB)", "(3, 'nan', 'nan', 'x', NULL)",
             "(4, -'nan'::DOUBLE, -'nan'::REAL, '', NULL)", "(5, '-0.0', '-0.0', NULL, NULL)",
             "(6, 1e308, 3.4e38, NULL, NULL)"},
            "id || ':' || CAST(d AS VARCHAR) || ':' || CAST(r AS VARCHAR) || ':' || "
            "coalesce(t, '~') || ':' || coalesce(hex(b), '~')");
    }
}

// A column copied as an IN list matches every row it came from: infinities, NaN, bytes,
// quotes and backslashes, each in the engine's own form.
TEST_P(LocalCommit, ColumnsCopiedAsInListMatchEveryRow) {
    const bool sqlite = GetParam() == Kind::Sqlite;
    testing::Engine e = engine_;
    e.table = "copies";
    // The column text starts with a space because the helper appends it directly to the table
    // name. The definition must name k and v: the helper numbers k from 0 by position and puts
    // each value into v as raw SQL.
    struct List {
        const char* column;
        std::vector<std::string> values;
    };
    // No list holds NULL, since v IN (...) is never true for a null v and the match count would
    // fall short. The text 'x''), (''y' stands for x'), ('y, which would close the list early if
    // its quotes were not escaped.
    const std::vector<List> lists =
        sqlite
            ? std::vector<List>{{" (k INTEGER, v REAL)", {"9e999", "-9e999", "1e308", "0.1"}},
                                {" (k INTEGER, v BLOB)", {"X'00FF27'", "X''", "X'5C27'"}},
                                {" (k INTEGER, v TEXT)", {"'it''s'", "'a\\b'", "'x''), (''y'"}}}
            : std::vector<List>{
                  {" (k INTEGER, v DOUBLE)", {"'inf'", "'-inf'", "'nan'", "-'nan'::DOUBLE", "0.1"}},
                  {" (k INTEGER, v REAL)", {"'inf'", "'-inf'", "'nan'", "-'nan'::REAL"}},
                  {" (k INTEGER, v FLOAT4)", {"0.1", "-0.1", "3.4e38", "16777217", "1e-40"}},
                  {" (k INTEGER, v BLOB)",
                   {"'\\x00\\xFF'::BLOB", "''::BLOB", "'\\x5C\\x27'::BLOB"}},
                  {" (k INTEGER, v TEXT)", {"'it''s'", "'a\\b'", "'x''), (''y'"}}};
    for (const auto& list : lists) {
        SCOPED_TRACE(list.column);
        testing::expect_list_matches_every_row(e, engine_.driver->dialect(), list.column,
                                               list.values);
    }
}

// The previewed statements of edits to a DuckDB list of JSON, run as they show, store what the
// commit stores: each text read as its nested values, not as one JSON document.
TEST_P(LocalCommit, PreviewedJsonListEditsRunAsShown) {
    if (GetParam() == Kind::Sqlite) return;
    // The three existing rows get a null j, so the final query's IS NOT NULL filter leaves just
    // the two rows edited below.
    testing::run(engine_, "ALTER TABLE items ADD COLUMN j JSON[]");
    const PreviewColumnTypes types{{"id", "INTEGER"}, {"name", "VARCHAR"}, {"j", "JSON[]"}};
    const auto text = [](const char* t) { return db::driver::CellValue::from_text(t); };
    // The update mixes an SQL NULL element with the quoted 'null', which is a JSON null. The
    // insert leaves out id and qty, so they come from the defaults: id 4 from the sequence and qty
    // 7.
    const std::vector<db::driver::RowEdit> edits{
        db::driver::RowEdit::update({{"id", db::driver::CellValue::from_int(1)}},
                                    {{"j", text("['{\"a\": 1}', NULL, 'null']")}}),
        db::driver::RowEdit::insert({{"name", text("d")}, {"j", text("[]")}}),
    };
    const auto lines = commit_preview_lines(*engine_.driver, engine_.schema, engine_.table, edits,
                                            {{"id"}, false, std::nullopt}, types);
    ASSERT_EQ(lines.size(), edits.size());
    for (const auto& line : lines) {
        SCOPED_TRACE(line);
        testing::run(engine_, line);
    }
    // Row 1 comes first, with NULL for the missing element and null for the JSON one; row 4
    // follows with an empty list, which is not null and so passes the filter.
    EXPECT_EQ(testing::texts(testing::query(
                  engine_, "SELECT CAST(j AS VARCHAR) FROM items WHERE j IS NOT NULL ORDER BY id")),
              (std::vector<std::string>{"[{\"a\": 1}, NULL, null]", "[]"}));
}

// A query result of a table's generated columns keeps their cells read-only, saying the
// engine computes them, and edits the others.
TEST_P(LocalCommit, GeneratedColumnsOfAResultAreReadOnlyWithTheReason) {
    // SQLite gets one stored and one virtual generated column, while both DuckDB columns are
    // virtual. The insert names just id and a, as generated columns take no values; with a = 3
    // they yield s = 6 and v = 4.
    testing::run(engine_, GetParam() == Kind::Sqlite
                              ? "CREATE TABLE g (id INTEGER PRIMARY KEY, a INT, s INT GENERATED "
                                "ALWAYS AS (a * 2) STORED, v INT AS (a + 1) VIRTUAL)"
                              : "CREATE TABLE g (id INTEGER PRIMARY KEY, a INT, s INT GENERATED "
                                "ALWAYS AS (a * 2) VIRTUAL, v INT AS (a + 1))");
    testing::run(engine_, "INSERT INTO g (id, a) VALUES (1, 3)");
    const std::string statement = "SELECT id, a, s, v FROM g";
    grid::DataGrid result_grid;
    ResultEditing editing(&result_grid);
    result_grid.set_result(testing::query(engine_, statement));
    result_edit::Origins origins;
    // One origin per result column, in the order of the select list.
    for (const char* column : {"id", "a", "s", "v"})
        origins.push_back(db::driver::ColumnOrigin{"main", "g", column, {}});
    bool decided = false;
    // Connected before on_result, so a signal sent during that call is caught too.
    QObject::connect(&editing, &ResultEditing::editability_changed, [&] { decided = true; });
    ASSERT_TRUE(editing.on_result(engine_.driver, statement, origins));
    // Runs the event loop until the signal arrives; the editable state and the target are read
    // after it.
    ASSERT_TRUE(velmo::test::process_events_until([&] { return decided; }, 10000));
    ASSERT_TRUE(result_grid.state().rows_editable) << editing.read_only_reason();
    const auto& target = editing.editor()->target();
    ASSERT_TRUE(target);
    // Indexes into the select list: 2 is s and 3 is v.
    for (const std::size_t column : {2u, 3u}) {
        EXPECT_FALSE(editing.editor()->open_editor(0, column)) << column;
        const auto reason = read_only_reason(engine_.driver->dialect(), target->read_only_columns,
                                             target->generated_columns, target->read_only_described,
                                             result_grid.state().columns()[column]);
        // An absent reason compares as an empty string, so it fails the check instead of being
        // dereferenced.
        EXPECT_EQ(reason ? reason->text_key : "", "table.msg.generated_column") << column;
    }
    // Column 1 is a, an ordinary column that stays editable although both generated columns are
    // computed from it.
    EXPECT_TRUE(editing.editor()->open_editor(0, 1));
    editing.editor()->close_editor(false);
}

// The generator's names end the test names, as in
// Engines/LocalCommit.FailingRowWritesNothing/DuckDb; GoogleTest needs them unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Engines, LocalCommit, ::testing::Values(Kind::Sqlite, Kind::DuckDb),
                         [](const auto& info) {
                             return info.param == Kind::Sqlite ? "Sqlite" : "DuckDb";
                         });

}  // namespace
}  // namespace velmo::ui::content::editing
