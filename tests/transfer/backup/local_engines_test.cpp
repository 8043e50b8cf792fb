// Backup and restore against in-process SQLite and DuckDB: round trips, the content choices, a
// stop that leaves the old file alone, the restore's error policies and its skipped list, and the
// DuckDB folder restore's refusals.

#include <duckdb.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "db/duckdb/backup_folder.h"
#include "db/duckdb/duckdb_driver.h"
#include "db/sql/quoting.h"
#include "db/sql_split/statement_reader.h"
#include "db/sqlite/sqlite_driver.h"
#include "lib/i18n.h"
#include "storage/temp_folder.h"
#include "transfer/backup/backup_support.h"
#include "transfer/backup/script_parts.h"
#include "transfer/backup/script_writer.h"
#include "transfer/insert_batch.h"

namespace velmo::transfer::backup {
namespace {

using namespace testing;
using storage::testing::TempFolder;

// The sequence row of TiDB's NEXT_ROW_ID answer, whose other rows are passed over; a value
// counts when it is a signed 64-bit integer or its decimal text with one sign at most.
TEST(TidbNextRowId, TakesTheSequenceRowsValue) {
    using db::driver::CellValue;
    const auto answer = [](CellValue value) {
        db::driver::ResultSet rows(
            {{"DB_NAME", "VARCHAR"}, {"ID_TYPE", "VARCHAR"}, {"next_global_row_id", "BIGINT"}});
        rows.append_row({CellValue::from_text("shop"), CellValue::from_text("_TIDB_ROWID"),
                         CellValue::from_int(7)});
        rows.append_row({CellValue::from_text("shop"), CellValue::from_text("SEQUENCE"), value});
        return db::driver::QueryResult::of_rows(std::move(rows));
    };
    struct Case {
        CellValue value;
        std::optional<std::int64_t> want;
    };
    const Case cases[] = {
        {CellValue::from_int(101), 101},
        {CellValue::from_uint(9223372036854775807ULL), INT64_MAX},
        {CellValue::from_uint(9223372036854775808ULL), std::nullopt},
        {CellValue::from_text("+42"), 42},
        {CellValue::from_text("-42"), -42},
        {CellValue::from_text("+-42"), std::nullopt},
        {CellValue::from_text("++42"), std::nullopt},
        {CellValue::from_text("42 "), std::nullopt},
        {CellValue::from_text("9223372036854775808"), std::nullopt},
        {CellValue::null(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tidb_next_row_id(answer(c.value)), c.want) << cell_display_text(c.value);
    db::driver::ResultSet no_sequence({{"id_type", "VARCHAR"}, {"NEXT_GLOBAL_ROW_ID", "BIGINT"}});
    no_sequence.append_row({CellValue::from_text("sequence"), CellValue::from_int(5)});
    EXPECT_EQ(tidb_next_row_id(db::driver::QueryResult::of_rows(std::move(no_sequence))),
              std::nullopt);
}

std::shared_ptr<db::driver::Driver> sqlite_at(const std::filesystem::path& path) {
    std::ofstream(path).close();
    auto driver = db::sqlite::SqliteDriver::create(path.string());
    EXPECT_TRUE(driver) << (driver ? "" : driver.error().display());
    return driver ? std::shared_ptr<db::driver::Driver>(*driver) : nullptr;
}

void run_sql(const db::driver::Driver& driver, const std::string& sql) {
    auto done = driver.execute(std::nullopt, sql, 0);
    ASSERT_TRUE(done) << sql << ": " << done.error().display();
}

BackupOptions main_schema(std::vector<std::string> tables, std::vector<std::string> views = {},
                          BackupContent content = BackupContent::StructureAndData) {
    BackupOptions options;
    options.schemas = {{"main", std::move(tables), std::move(views)}};
    options.content = content;
    return options;
}

class SqliteBackup : public ::testing::Test {
  protected:
    void SetUp() override {
        lib::i18n::set_locale("en");
        source_ = sqlite_at(dir_ / "source.sqlite");
        ASSERT_TRUE(source_);
        run_sql(*source_,
                "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT, price REAL, data BLOB, "
                "twice INTEGER GENERATED ALWAYS AS (id * 2) VIRTUAL)");
        run_sql(*source_,
                "CREATE TABLE notes (id INTEGER PRIMARY KEY, item_id INTEGER REFERENCES items(id), "
                "body TEXT)");
        run_sql(*source_,
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
                "INSERT INTO items (id, name, price, data) SELECT i, 'item ' || i || ' it''s; -- "
                "not a comment', "
                "i * 1.5, x'00ff' FROM n");
        run_sql(*source_, "INSERT INTO items (id, name) VALUES (251, NULL)");
        run_sql(*source_, "INSERT INTO notes VALUES (1, 1, 'line one\nline two'), (2, 2, '')");
        run_sql(*source_, "CREATE VIEW cheap AS SELECT id, name FROM items WHERE price < 10");
        run_sql(*source_,
                "CREATE TRIGGER notes_touch AFTER INSERT ON notes BEGIN UPDATE items SET price = "
                "price WHERE id = "
                "new.item_id; SELECT 1; END");
    }

    TempFolder dir_;
    std::shared_ptr<db::driver::Driver> source_;
};

TEST_F(SqliteBackup, RoundTripRecreatesTablesRowsViewsAndTriggers) {
    const auto file = dir_ / "backup.sql";
    auto result = back_up(source_, file, "main", main_schema({"items", "notes"}, {"cheap"}));
    ASSERT_TRUE(std::holds_alternative<job_end::Completed>(result)) << failure_of(result);
    const auto& script = std::get<outcome::SqlScript>(std::get<job_end::Completed>(result).outcome);
    EXPECT_EQ(script.rows, 253u);
    EXPECT_EQ(script.file_size, std::filesystem::file_size(file));
    const std::string text = file_text(file);
    EXPECT_TRUE(text.starts_with("-- Complete only when its last line is: -- End of Velmo backup "))
        << text.substr(0, 200);
    EXPECT_NE(text.find("\n-- Velmo backup: database \"main\"\n\n"), std::string::npos);
    // 251 rows in statements of 100: 100, 100, 51; the generated column is never inserted.
    std::size_t inserts = 0;
    for (std::size_t at = text.find("INSERT INTO \"items\""); at != std::string::npos;
         at = text.find("INSERT INTO \"items\"", at + 1))
        ++inserts;
    EXPECT_EQ(inserts, 3u);
    EXPECT_EQ(text.find("twice\") VALUES"), std::string::npos);

    auto target = sqlite_at(dir_ / "target.sqlite");
    auto restored = restore(target, file, "main");
    ASSERT_TRUE(std::holds_alternative<run_end::Finished>(restored.end)) << end_text(restored);
    EXPECT_TRUE(restored.skipped.empty());
    for (const std::string sql :
         {"SELECT id, name, price, hex(data), twice FROM items ORDER BY id",
          "SELECT * FROM notes ORDER BY id", "SELECT * FROM cheap ORDER BY id",
          "SELECT type, name, tbl_name FROM sqlite_master ORDER BY name"})
        EXPECT_EQ(rows_text(*target, std::nullopt, sql), rows_text(*source_, std::nullopt, sql))
            << sql;

    // The script restores over itself: every object is dropped first.
    auto again = restore(target, file, "main");
    EXPECT_TRUE(std::holds_alternative<run_end::Finished>(again.end)) << end_text(again);
    EXPECT_EQ(rows_text(*target, std::nullopt, "SELECT count(*) FROM items"), "251\n");
}

// SQLite keeps the comment a view or index was ended with, a line feed after it or not, closed
// or not: the script ends such a statement on a line of its own, and closes a comment left open
// (saying so in the script), so the program's restore and sqlite3 both read the objects after it
// and bring every definition back as it was, an open comment's with its closing added.
TEST_F(SqliteBackup, DefinitionsEndingInACommentRestore) {
    run_sql(*source_, "CREATE VIEW vc AS SELECT id FROM items -- keep id only");
    run_sql(*source_, "CREATE INDEX items_name ON items(name) -- by name\n");
    run_sql(*source_, "CREATE VIEW vd AS SELECT id FROM vc /* tidy */ -- last; of all");
    run_sql(*source_, "CREATE VIEW vo AS SELECT id FROM items /* open; -- still comment\n'");
    run_sql(*source_, "CREATE INDEX items_price ON items(price) /* by price /* not nested");
    run_sql(*source_, "CREATE VIEW vs AS SELECT id FROM items /*/");
    const auto file = dir_ / "commented.sql";
    auto result = back_up(source_, file, "main",
                          main_schema({"items", "notes"}, {"cheap", "vc", "vd", "vo", "vs"}));
    ASSERT_TRUE(std::holds_alternative<job_end::Completed>(result)) << failure_of(result);
    const std::string text = file_text(file);
    const std::string note =
        "-- The statement below ended inside an open comment, closed here with */: its stored "
        "definition ends with them after a restore\n";
    std::size_t notes = 0;
    for (std::size_t at = text.find(note); at != std::string::npos; at = text.find(note, at + 1))
        ++notes;
    EXPECT_EQ(notes, 3u) << text;
    const std::string definitions = "SELECT type, name, sql FROM sqlite_master ORDER BY name";
    const std::string closed =
        "SELECT type, name, CASE WHEN name IN ('vo', 'items_price', 'vs') THEN sql || '*/' ELSE "
        "sql END FROM sqlite_master ORDER BY name";

    auto target = sqlite_at(dir_ / "target.sqlite");
    auto restored = restore(target, file, "main");
    ASSERT_TRUE(std::holds_alternative<run_end::Finished>(restored.end)) << end_text(restored);
    EXPECT_TRUE(restored.skipped.empty());
    // The restore sends each statement without its trailing white space, as the editor does.
    const std::string trimmed =
        "SELECT type, name, rtrim(sql, char(10)) FROM sqlite_master ORDER BY name";
    const std::string closed_trimmed =
        "SELECT type, name, CASE WHEN name IN ('vo', 'items_price', 'vs') THEN rtrim(sql, "
        "char(10)) || '*/' ELSE rtrim(sql, char(10)) END FROM sqlite_master ORDER BY name";
    EXPECT_EQ(rows_text(*target, std::nullopt, trimmed),
              rows_text(*source_, std::nullopt, closed_trimmed));
    EXPECT_EQ(rows_text(*target, std::nullopt, "SELECT count(*) FROM vo"), "251\n");

    const auto loaded = dir_ / "loaded.sqlite";
    const std::string command = "sqlite3 -bail '" + loaded.string() + "' < '" + file.string() + "'";
    std::string output;
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    ASSERT_TRUE(pipe);
    char buffer[4096];
    for (std::size_t got = 0; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, got);
    EXPECT_EQ(::pclose(pipe), 0) << output;
    auto client = db::sqlite::SqliteDriver::create(loaded.string());
    ASSERT_TRUE(client);
    EXPECT_EQ(rows_text(**client, std::nullopt, definitions),
              rows_text(*source_, std::nullopt, closed));
}

// STRICT and WITHOUT ROWID tables, indexes (partial, on an expression, unique), odd names, and
// values whose storage class a careless script would change: integers beside reals, text that
// looks like a number, blobs with every byte, NULL beside empty.
// SQLite keeps a definition's text as written, a comment going on past a carriage return alone
// included, and read it to the line feed when the object was made: its backup restores over the
// database as sqlite3 reads it, and brings every definition back as it was.
TEST_F(SqliteBackup, DefinitionsWithReturnsInsideTheirCommentsRestoreOverTheDatabase) {
    run_sql(*source_, "CREATE TABLE t (a INTEGER, -- first\r b TEXT\n c TEXT)");
    run_sql(*source_, "INSERT INTO t VALUES (1, 'x'), (2, 'y'), (3, 'z')");
    run_sql(*source_, "CREATE VIEW picked AS SELECT a -- pick\r, c\n FROM t");
    run_sql(*source_,
            "CREATE TRIGGER t_log AFTER INSERT ON t BEGIN -- log\r note\n UPDATE t SET c = c "
            "WHERE a = new.a; END");
    const auto file = dir_ / "backup.sql";
    auto result = back_up(source_, file, "main", main_schema({"items", "notes", "t"}, {"picked"}));
    ASSERT_TRUE(std::holds_alternative<job_end::Completed>(result)) << failure_of(result);
    const std::string objects = "SELECT type, name, sql FROM sqlite_master ORDER BY name";
    const std::string before = rows_text(*source_, std::nullopt, objects);
    auto again = restore(source_, file, "main");
    ASSERT_TRUE(std::holds_alternative<run_end::Finished>(again.end)) << end_text(again);
    EXPECT_EQ(rows_text(*source_, std::nullopt, objects), before);
    EXPECT_EQ(rows_text(*source_, std::nullopt, "SELECT * FROM t ORDER BY a"),
              "1 | x\n2 | y\n3 | z\n");
    // The view picks `a` alone: `, c` is comment to SQLite, as it was when the view was made.
    EXPECT_EQ(rows_text(*source_, std::nullopt, "SELECT * FROM picked ORDER BY a"), "1\n2\n3\n");
}

// Stored definitions whose line comments hold a return alone and then a `;`: inside a trigger body
// it ends nothing, and at the top of a view SQLite read it as comment when the view was made.
TEST_F(SqliteBackup, DefinitionsWithAStatementEndPastAReturnInTheirCommentsRestore) {
    const std::string definitions[] = {
        "CREATE TRIGGER tr AFTER INSERT ON t BEGIN -- note\r INSERT INTO log VALUES (99);\n INSERT "
        "INTO log VALUES (new.a); END",
        "CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; -- was: SELECT 2;\r DELETE FROM t;\n "
        "END",
        "CREATE VIEW v AS SELECT a FROM t -- old: ; DROP\r;\n WHERE a > 0",
    };
    const std::string objects = "SELECT type, name, sql FROM sqlite_master ORDER BY name";
    int made = 0;
    for (const std::string& definition : definitions) {
        const std::string name = "def" + std::to_string(++made);
        auto source = sqlite_at(dir_ / (name + ".sqlite"));
        ASSERT_TRUE(source);
        run_sql(*source, "CREATE TABLE t (a INTEGER)");
        run_sql(*source, "CREATE TABLE log (x INTEGER)");
        run_sql(*source, "INSERT INTO t VALUES (1), (2)");
        run_sql(*source, "INSERT INTO log VALUES (7)");
        run_sql(*source, definition);
        const auto file = dir_ / (name + ".sql");
        const bool view = definition.starts_with("CREATE VIEW");
        auto result = back_up(source, file, "main",
                              main_schema({"t", "log"}, view ? std::vector<std::string>{"v"}
                                                             : std::vector<std::string>{}));
        ASSERT_TRUE(std::holds_alternative<job_end::Completed>(result)) << failure_of(result);
        const std::string before = rows_text(*source, std::nullopt, objects);
        const std::string rows =
            "SELECT (SELECT group_concat(a) FROM t), "
            "(SELECT group_concat(x) FROM log)";
        const std::string values = rows_text(*source, std::nullopt, rows);
        auto elsewhere = sqlite_at(dir_ / (name + "_new.sqlite"));
        ASSERT_TRUE(elsewhere);
        for (auto* target : {&source, &elsewhere}) {
            auto restored = restore(*target, file, "main");
            ASSERT_TRUE(std::holds_alternative<run_end::Finished>(restored.end))
                << definition << ": " << end_text(restored);
            EXPECT_EQ(rows_text(**target, std::nullopt, objects), before) << definition;
            EXPECT_EQ(rows_text(**target, std::nullopt, rows), values) << definition;
        }
    }
}

TEST(SqliteHardBackup, TablesIndexesAndStorageClassesRoundTrip) {
    lib::i18n::set_locale("en");
    TempFolder dir;
    auto source = sqlite_at(dir / "hard.sqlite");
    ASSERT_TRUE(source);
    for (const char* sql : {
             "CREATE TABLE \"odd \"\"name\"\"; x\" (k TEXT PRIMARY KEY, v INTEGER) WITHOUT ROWID",
             "CREATE TABLE s (id INTEGER PRIMARY KEY, n INTEGER, r REAL, t TEXT, b BLOB, a ANY) "
             "STRICT",
             "CREATE TABLE loose (x, y NUMERIC, z TEXT)",
             "CREATE UNIQUE INDEX s_t ON s(t)",
             "CREATE INDEX s_partial ON s(n) WHERE n > 0",
             "CREATE INDEX loose_expr ON loose(lower(z))",
             "INSERT INTO \"odd \"\"name\"\"; x\" VALUES ('a''b', 1), ('', NULL)",
             "INSERT INTO s (id, n, r, t, a) VALUES (1, 9223372036854775807, 0.1, '007', 1.0)",
             "INSERT INTO s VALUES (2, -9223372036854775808, 1e308, '', x'', 'text')",
             "INSERT INTO s VALUES (3, NULL, -0.0, NULL, NULL, x'00')",
             "INSERT INTO loose VALUES (1, '1.50', '1'), (2.5, 'abc', 2), (x'41', NULL, ''), "
             "('3', 3.0, 'Z')",
             "CREATE VIEW \"odd view\" AS SELECT k FROM \"odd \"\"name\"\"; x\"",
         })
        run_sql(*source, sql);
    std::string every_byte;
    for (int i = 0; i < 256; ++i) every_byte += fmt::format("{:02x}", i);
    run_sql(*source, "UPDATE s SET b = x'" + every_byte + "' WHERE id = 1");
    const auto file = dir / "hard.sql";
    auto result =
        back_up(source, file, "main", main_schema({"odd \"name\"; x", "s", "loose"}, {"odd view"}));
    ASSERT_TRUE(std::holds_alternative<job_end::Completed>(result)) << failure_of(result);
    auto target = sqlite_at(dir / "hard_target.sqlite");
    auto restored = restore(target, file, "main");
    ASSERT_TRUE(std::holds_alternative<run_end::Finished>(restored.end)) << end_text(restored);
    for (const std::string sql : {
             "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name",
             "SELECT k, typeof(k), v, typeof(v) FROM \"odd \"\"name\"\"; x\" ORDER BY k",
             "SELECT id, n, typeof(n), quote(r), typeof(r), t, typeof(t), hex(b), typeof(b), "
             "quote(a), typeof(a) FROM s ORDER BY id",
             "SELECT quote(x), typeof(x), quote(y), typeof(y), quote(z), typeof(z) FROM loose "
             "ORDER BY rowid",
             "SELECT * FROM \"odd view\" ORDER BY k",
         })
        EXPECT_EQ(rows_text(*target, std::nullopt, sql), rows_text(*source, std::nullopt, sql))
            << sql;
}

class SqliteLineBreakNames : public ::testing::Test {
  protected:
    void SetUp() override {
        lib::i18n::set_locale("en");
        ASSERT_TRUE(source);
    }

    TempFolder dir;
    std::shared_ptr<db::driver::Driver> source = sqlite_at(dir / "breaks.sqlite");
};

// Names holding a line feed, a lone carriage return or both: every comment line the script writes
// about them stays a comment, so the statements after it still run (a lexer that ends a comment at
// a carriage return included), and a note naming such a table stays one too.
TEST_F(SqliteLineBreakNames, ComeBackWhereTheScriptsCommentsNameThem) {
    const std::vector<std::string> names = {"new\nline", "lone\rcr", "both\r\nends", "x\n-- y"};
    std::vector<std::string> views;
    for (const auto& name : names) {
        const std::string table = db::sql::quote_ident(db::driver::kDialectSqlite, name);
        run_sql(*source, "CREATE TABLE " + table + " (id INTEGER PRIMARY KEY, v TEXT)");
        run_sql(*source, "INSERT INTO " + table + " VALUES (1, 'a'), (2, NULL)");
        views.push_back("view " + name);
        run_sql(*source, "CREATE VIEW " +
                             db::sql::quote_ident(db::driver::kDialectSqlite, views.back()) +
                             " AS SELECT id FROM " + table);
    }
    run_sql(*source, "CREATE VIRTUAL TABLE \"no\rthing\" USING fts5(body, content='')");
    const auto file = dir / "breaks.sql";
    auto result = back_up(source, file, "main", main_schema(names, views));
    ASSERT_TRUE(std::holds_alternative<job_end::Completed>(result)) << failure_of(result);
    const std::string text = file_text(file);
    EXPECT_NE(text.find("-- Table \"new\n-- | line\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("-- Contentless FTS5 table \"no\r-- | thing\""), std::string::npos) << text;
    auto target = sqlite_at(dir / "breaks_target.sqlite");
    auto restored = restore(target, file, "main");
    ASSERT_TRUE(std::holds_alternative<run_end::Finished>(restored.end)) << end_text(restored);
    std::vector<std::string> compare = {
        "SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE 'no%' ORDER BY name"};
    for (const auto& view : views)
        compare.push_back("SELECT * FROM " +
                          db::sql::quote_ident(db::driver::kDialectSqlite, view) + " ORDER BY id");
    for (const auto& name : names)
        compare.push_back("SELECT * FROM " +
                          db::sql::quote_ident(db::driver::kDialectSqlite, name) + " ORDER BY id");
    for (const auto& sql : compare)
        EXPECT_EQ(rows_text(*target, std::nullopt, sql), rows_text(*source, std::nullopt, sql))
            << sql;
}

// A name or a text value that holds the end line on a line of its own (bare, or with a token of
// its own) never passes for it: a script cut right after that name's comment or inside that
// value's INSERT is still refused, as the real end line carries a token drawn for the backup.
TEST_F(SqliteLineBreakNames, NeverPassForTheEndLine) {
    const std::vector<std::string> names = {"a\nEnd of Velmo backup\nb", "a\rEnd of Velmo backup",
                                            "zlater"};
    for (const auto& name : names)
        run_sql(*source, "CREATE TABLE " + db::sql::quote_ident(db::driver::kDialectSqlite, name) +
                             " (id INTEGER PRIMARY KEY)");
    run_sql(*source, "CREATE TABLE values_ (id INTEGER PRIMARY KEY, body TEXT)");
    run_sql(*source,
            "INSERT INTO values_ VALUES (1, 'x\n-- End of Velmo backup\ny'), (2, '-- End of "
            "Velmo backup'), (3, 'x\n-- End of Velmo backup 0123456789abcdef0123456789abcdef\n'), "
            "(4, 'x\r\n-- End of Velmo backup\r\n'), (5, 'after')");
    std::vector<std::string> tables = names;
    tables.insert(tables.begin() + 2, "values_");
    const auto file = dir / "fake.sql";
    auto result = back_up(source, file, "main", main_schema(tables, {}));
    ASSERT_TRUE(std::holds_alternative<job_end::Completed>(result)) << failure_of(result);
    const std::string whole = file_text(file);
    const std::size_t table = whole.find("-- Table ");
    ASSERT_NE(table, std::string::npos) << whole;
    std::size_t cuts = 0;
    for (std::size_t at = whole.find("End of Velmo backup", table); at != std::string::npos;
         at = whole.find("End of Velmo backup", at + 1)) {
        const std::size_t line_end = whole.find('\n', at);
        if (line_end == std::string::npos || line_end + 1 == whole.size()) break;
        write_file(dir / "cut.sql", whole.substr(0, line_end + 1));
        auto target = sqlite_at(dir / "cut_target.sqlite");
        RestoreProgress progress;
        auto refused = open_restore_file(getter_of(target), dir / "cut.sql", "main",
                                         RestoreErrorPolicy::SkipAndContinue, progress);
        EXPECT_FALSE(refused) << whole.substr(0, line_end + 1);
        ++cuts;
    }
    EXPECT_GE(cuts, 6u) << whole;
}

// A script cut short (at a line end, inside a line, before its last line) is refused before
// anything runs, as a cut at a statement's end would otherwise run and report success with rows
// missing, and so is one with text after its last line; the whole script restores, with what an
// editor adds or drops at its end too, and a script without the announcement (written before it)
// runs as it is.
TEST_F(SqliteBackup, ACutScriptIsRefusedBeforeAnythingRuns) {
    const auto file = dir_ / "whole.sql";
    auto result = back_up(source_, file, "main", main_schema({"items", "notes"}, {"cheap"}));
    ASSERT_TRUE(std::holds_alternative<job_end::Completed>(result)) << failure_of(result);
    const std::string whole = file_text(file);
    const std::string first_line = whole.substr(0, whole.find('\n'));
    const std::string end_line = first_line.substr(first_line.find(": ") + 2);
    ASSERT_TRUE(std::regex_match(end_line, std::regex("-- End of Velmo backup [0-9a-f]{32}")))
        << first_line;
    ASSERT_TRUE(whole.ends_with("\n" + end_line + "\n")) << whole.substr(whole.size() - 200);
    // Each backup draws its own token.
    ASSERT_TRUE(std::holds_alternative<job_end::Completed>(
        back_up(source_, dir_ / "again.sql", "main", main_schema({"items"}))));
    EXPECT_FALSE(file_text(dir_ / "again.sql").starts_with(first_line));
    const std::size_t last_line = whole.rfind(end_line);
    const std::size_t last_insert = whole.rfind("),\n");
    const std::vector<std::string> refused_scripts = {
        whole.substr(0, last_line),         // before the last line
        whole.substr(0, last_line + 5),     // inside it
        whole.substr(0, whole.size() - 2),  // inside its token
        // After a row of a multi-row INSERT: the rest reads as a statement.
        whole.substr(0, last_insert + 2),
        whole.substr(0, whole.find("-- Table \"notes\"")),
        whole.substr(0, whole.find("\n\n") + 1),  // the head lines alone
        whole.substr(0, first_line.size()),       // the first line alone
        whole.substr(0, first_line.size() - 3),   // inside its token
        whole.substr(0, 30),                      // inside the announcement
        whole + "DELETE FROM items;\n",
        whole + "\n" + end_line + "2\n",
        whole + "\n-- End of Velmo backup\n",
    };
    const auto cut_file = dir_ / "cut.sql";
    for (const std::string& script : refused_scripts) {
        write_file(cut_file, script);
        auto target = sqlite_at(dir_ / "cut_target.sqlite");
        RestoreProgress progress;
        auto refused = open_restore_file(getter_of(target), cut_file, "main",
                                         RestoreErrorPolicy::SkipAndContinue, progress);
        ASSERT_FALSE(refused) << script.substr(script.size() -
                                               std::min<std::size_t>(80, script.size()));
        if (script.size() >= first_line.size()) {
            EXPECT_EQ(refused.error(), "The backup file does not end with its last line \"" +
                                           end_line +
                                           "\": it was cut short, or text was added after that "
                                           "line. Nothing was run");
        }
        EXPECT_EQ(rows_text(*target, std::nullopt, "SELECT count(*) FROM sqlite_master"), "0\n");
    }
    struct Case {
        std::string script;
        std::string why;
    };
    const std::string body = whole.substr(0, whole.size() - 1);
    std::string old_style = whole;
    old_style.erase(0, first_line.size() + 1);
    old_style.resize(old_style.rfind(end_line));
    // Written before the token: the bare end line, announced without one.
    const std::string untokened =
        std::string(kCompleteAnnouncement) + "\n" + old_style + std::string(kCompleteLine) + "\n";
    std::string crlf;
    for (const char c : whole) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const Case& c :
         {Case{whole, "whole"}, Case{old_style, "without the announcement"},
          Case{untokened, "announced without a token"}, Case{crlf, "with CRLF line ends"},
          Case{body, "without the last line feed"}, Case{whole + "\n\n", "with blank lines after"},
          Case{body + " \t", "with blanks after"},
          Case{body + std::string(300, ' ') + "\r\n\n", "with white space past the tail read"}}) {
        write_file(cut_file, c.script);
        auto target = sqlite_at(dir_ / ("target " + c.why + ".sqlite"));
        auto restored = restore(target, cut_file, "main");
        ASSERT_TRUE(std::holds_alternative<run_end::Finished>(restored.end))
            << c.why << ": " << end_text(restored);
        EXPECT_EQ(rows_text(*target, std::nullopt, "SELECT count(*) FROM items"), "251\n") << c.why;
    }
    // With carriage returns alone as line ends the file is whole, but SQLite's line comment
    // goes on to a line feed: the script would run as the announcement's comment.
    std::string cr_only = whole;
    std::replace(cr_only.begin(), cr_only.end(), '\n', '\r');
    // An edited first line is quoted only as far as a message holds.
    std::string long_first = whole;
    long_first.insert(first_line.size(), std::string(70000, 'x'));
    const Case refused_whole[] = {
        {cr_only,
         "The backup file ends its lines with a carriage return alone, which this database reads "
         "as one comment running to the end of the file. Nothing was run"},
        {cr_only.substr(0, cr_only.rfind(end_line)),
         "The backup file does not end with its last line \"" + end_line +
             "\": it was cut short, or text was added after that line. Nothing was run"},
        {long_first, "The backup file does not end with its last line \"" +
                         (end_line + std::string(200, 'x')).substr(0, 200) +
                         "\u2026\": it was cut short, or text was added after that line. Nothing "
                         "was run"},
    };
    for (const Case& c : refused_whole) {
        write_file(cut_file, c.script);
        auto target = sqlite_at(dir_ / "refused_whole.sqlite");
        RestoreProgress progress;
        auto refused = open_restore_file(getter_of(target), cut_file, "main",
                                         RestoreErrorPolicy::SkipAndContinue, progress);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), c.why);
        EXPECT_EQ(rows_text(*target, std::nullopt, "SELECT count(*) FROM sqlite_master"), "0\n");
    }
    // The script announced without a token is still refused when cut, as it was.
    write_file(cut_file, untokened.substr(0, untokened.rfind(std::string(kCompleteLine))));
    RestoreProgress progress;
    EXPECT_FALSE(open_restore_file(getter_of(sqlite_at(dir_ / "untokened_cut.sqlite")), cut_file,
                                   "main", RestoreErrorPolicy::SkipAndContinue, progress));
}

TEST_F(SqliteBackup, ContentChoicesKeepToTheirPart) {
    struct Case {
        BackupContent content;
        bool creates;
        bool inserts;
        bool view;
    };
    for (const Case c : {Case{BackupContent::StructureOnly, true, false, true},
                         Case{BackupContent::DataOnly, false, true, false},
                         Case{BackupContent::StructureAndData, true, true, true}}) {
        const auto file = dir_ / "content.sql";
        auto result = back_up(source_, file, "main", main_schema({"items"}, {"cheap"}, c.content));
        ASSERT_TRUE(std::holds_alternative<job_end::Completed>(result)) << failure_of(result);
        const std::string text = file_text(file);
        SCOPED_TRACE(text.substr(0, 400));
        EXPECT_NE(text.find("-- Table \"items\"\n"), std::string::npos);
        EXPECT_EQ(text.find("CREATE TABLE") != std::string::npos, c.creates);
        EXPECT_EQ(text.find("INSERT INTO") != std::string::npos, c.inserts);
        EXPECT_EQ(text.find("-- View \"cheap\"") != std::string::npos, c.view);
        EXPECT_EQ(text.find("-- Drop existing objects") != std::string::npos, c.creates);
    }
    // Data only into a copy of the structure.
    auto target = sqlite_at(dir_ / "data.sqlite");
    run_sql(*target,
            "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT, price REAL, data BLOB, twice "
            "INTEGER "
            "GENERATED ALWAYS AS (id * 2) VIRTUAL)");
    auto result = back_up(source_, dir_ / "data.sql", "main",
                          main_schema({"items"}, {}, BackupContent::DataOnly));
    ASSERT_TRUE(std::holds_alternative<job_end::Completed>(result));
    auto restored = restore(target, dir_ / "data.sql", "main");
    ASSERT_TRUE(std::holds_alternative<run_end::Finished>(restored.end)) << end_text(restored);
    EXPECT_EQ(rows_text(*target, std::nullopt, "SELECT count(*), sum(twice) FROM items"),
              "251 | 63252\n");
}

TEST_F(SqliteBackup, StopLeavesTheOldFileAndNoTemporaryFile) {
    const auto file = dir_ / "kept.sql";
    write_file(file, "old contents");
    auto cancel = std::make_shared<std::atomic<bool>>(true);
    auto result = back_up(source_, file, "main", main_schema({"items", "notes"}), cancel);
    EXPECT_TRUE(std::holds_alternative<job_end::Cancelled>(result)) << failure_of(result);
    EXPECT_EQ(file_text(file), "old contents");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_.path()))
        ++entries;
    EXPECT_EQ(entries, 2u) << "the source database and the old file only";

    // A stop in the middle of a table: the writer hears it at the next batch.
    std::uint64_t batches = 0;
    std::string out;
    const ScriptSink sink = [&](std::string_view bytes) -> std::optional<std::string> {
        out += bytes;
        return std::nullopt;
    };
    const ProgressCallback stop_at_rows = [&](const BackupEvent& event) {
        return std::holds_alternative<event::RowsWritten>(event) && ++batches == 1;
    };
    run_sql(*source_,
            "WITH RECURSIVE n(i) AS (SELECT 300 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) "
            "INSERT INTO items (id, name) SELECT i, 'more' FROM n");
    auto written =
        write_sql_backup_in_snapshot(*source_, "main", main_schema({"items"}), sink, stop_at_rows);
    ASSERT_FALSE(written);
    EXPECT_TRUE(std::holds_alternative<error::Cancelled>(written.error()));
    EXPECT_EQ(batches, 1u);
}

TEST_F(SqliteBackup, UnwritableTargetFailsWithTheSystemText) {
    auto result =
        back_up(source_, dir_ / "missing-folder" / "x.sql", "main", main_schema({"items"}));
    EXPECT_TRUE(failure_of(result).starts_with("Cannot create file: ")) << failure_of(result);
    auto folder = back_up(source_, dir_.path(), "main", main_schema({"items"}));
    EXPECT_FALSE(failure_of(folder).empty()) << "a folder in the target's place is refused";
    EXPECT_TRUE(std::filesystem::is_directory(dir_.path()));
}

class SqliteRestore : public ::testing::Test {
  protected:
    void SetUp() override {
        lib::i18n::set_locale("en");
        target_ = sqlite_at(dir_ / "target.sqlite");
        ASSERT_TRUE(target_);
    }
    RestoreRunResult run(std::string_view script,
                         RestoreErrorPolicy policy = RestoreErrorPolicy::Stop) {
        write_file(dir_ / "script.sql", script);
        return restore(target_, dir_ / "script.sql", "main", policy);
    }

    TempFolder dir_;
    std::shared_ptr<db::driver::Driver> target_;
};

// A file with nothing to run restored nothing: it is refused, never reported as a restore done.
// A backup whose first and last lines are there is one of an empty database, as earlier versions
// wrote it for some engines: it finishes, running nothing.
TEST_F(SqliteRestore, FilesWithNothingToRunAreRefused) {
    for (const std::string_view script : {"", "\xEF\xBB\xBF", "\n", "--", "-- ", ";", ";\n;",
                                          "/**/", "-- only a comment\n/* and another */\n  \n"}) {
        write_file(dir_ / "script.sql", script);
        RestoreProgress progress;
        auto refused = open_restore_file(getter_of(target_), dir_ / "script.sql", "main",
                                         RestoreErrorPolicy::Stop, progress);
        ASSERT_FALSE(refused) << "restored " << refused->executed << " from " << script;
        EXPECT_EQ(refused.error(),
                  "The file holds no statement to run: it is empty, or holds only comments and "
                  "blank lines. Nothing was restored")
            << script;
    }
}

// SQLite ends a line comment only at a line feed: a carriage return alone inside one hides from
// the server a statement end that an editor shows after it. Such a file is refused whole, naming
// the line, before anything runs. A return that hides no statement end passes: the server reads
// the statement as it was stored (a definition's comment, a name in an older script's comment),
// and one inside a string is a value, kept as it came.
TEST_F(SqliteRestore, ABackupOfNothingWithItsFirstAndLastLinesFinishes) {
    for (const std::string& script :
         {announcement_line("tok1") + "\n-- Velmo backup: database \"main\"\n\n" +
              end_line_of("tok1") + "\n",
          "\xEF\xBB\xBF" + announcement_line("tok2") + "\r\n" + end_line_of("tok2") + "\r\n"}) {
        const auto result = run(script);
        EXPECT_TRUE(std::holds_alternative<run_end::Finished>(result.end)) << end_text(result);
        EXPECT_EQ(result.executed, 0u);
    }
}

// The file read through before anything runs must be the size its ends were checked at: one of the
// kernel's, of size 0 yet reading as text, stands for a file that grew or shrank meanwhile.
TEST_F(SqliteRestore, AFileNotOfTheSizeCheckedIsRefusedBeforeAnythingRuns) {
    RestoreProgress progress;
    const auto refused = open_restore_file(getter_of(target_), "/proc/self/status", "main",
                                           RestoreErrorPolicy::Stop, progress);
    ASSERT_FALSE(refused) << end_text(*refused);
    EXPECT_EQ(refused.error(),
              "The file changed while it was checked: it is not the size it was when opened. "
              "Nothing was run");
}

TEST_F(SqliteRestore, ALineCommentHidingAStatementEndPastALoneReturnIsRefusedBeforeAnythingRuns) {
    struct Case {
        std::string script;
        std::string refused;  // empty: finished
        std::string rows;
    };
    const std::string make = "CREATE TABLE a (x);\n";
    // A file whose lines end in returns alone: there the return was meant as a line end.
    const std::string make_cr = "CREATE TABLE a (x);\r";
    const Case cases[] = {
        {make_cr + "-- note\rINSERT INTO a VALUES (1);\nINSERT INTO a VALUES (2);\n", "Line 1", ""},
        {make_cr + "INSERT INTO a VALUES (1);\r-- note\rINSERT INTO a VALUES (2);\r\n", "Line 1",
         ""},
        {make_cr + "INSERT INTO a VALUES (1 -- one\r+ 1);\nINSERT INTO a VALUES (3);\n", "Line 1",
         ""},
        {make_cr + "INSERT INTO a VALUES (1);\r-- last\rINSERT INTO a VALUES (2)\n", "Line 1", ""},
        {make + "INSERT INTO a VALUES (1);\r-- note\rINSERT INTO a VALUES (2);\r\n", "Line 2", ""},
        {make + "INSERT INTO a VALUES (1);\n-- last\rINSERT INTO a VALUES (2)", "Line 3", ""},
        // Where lines end in line feeds the return is read as the server reads it: comment.
        {make + "-- note\rINSERT INTO a VALUES (1);\nINSERT INTO a VALUES (2);\n", "", "2\n"},
        {make + "INSERT INTO a VALUES (1);\n-- last\rINSERT INTO a VALUES (2)\n", "", "1\n"},
        {make_cr + "CREATE TRIGGER tr AFTER INSERT ON a BEGIN -- x\r SELECT 1;\n SELECT 2; END;\r"
                   "INSERT INTO a VALUES (1);\r",
         "", "1\n"},
        {make + "-- note\r\nINSERT INTO a VALUES (1);\r\n", "", "1\n"},
        {make + "-- a name with a return: a\r-- | b\nINSERT INTO a VALUES (1);\n", "", "1\n"},
        {make + "-- trailing returns\r \r\nINSERT INTO a VALUES (1);\n", "", "1\n"},
        {make + "/* a\rb */ INSERT INTO a VALUES ('x\ry');\n", "", "x\ry\n"},
        {make + "-- Table \"lone\rcr\"\nINSERT INTO a VALUES (1);\n", "", "1\n"},
        {make + "INSERT INTO a VALUES (1 -- one\r+ 1\n);\n", "", "1\n"},
        {"CREATE TABLE a (x, -- first\r y\n z);\nINSERT INTO a (x) VALUES (1);\n", "", "1\n"},
    };
    int made = 0;
    for (const Case& c : cases) {
        auto target = sqlite_at(dir_ / ("cr" + std::to_string(++made) + ".sqlite"));
        write_file(dir_ / "script.sql", c.script);
        if (c.refused.empty()) {
            const auto result = restore(target, dir_ / "script.sql", "main");
            EXPECT_TRUE(std::holds_alternative<run_end::Finished>(result.end))
                << c.script << ": " << end_text(result);
            EXPECT_EQ(rows_text(*target, std::nullopt, "SELECT x FROM a"), c.rows) << c.script;
            continue;
        }
        RestoreProgress progress;
        const auto refused = open_restore_file(getter_of(target), dir_ / "script.sql", "main",
                                               RestoreErrorPolicy::Stop, progress);
        ASSERT_FALSE(refused) << c.script;
        EXPECT_EQ(refused.error(), c.refused +
                                       ": a line comment goes on past a carriage return alone, "
                                       "and this database reads the statement end after it as "
                                       "comment too. Nothing was run");
        EXPECT_EQ(rows_text(*target, std::nullopt, "SELECT count(*) FROM sqlite_master"), "0\n")
            << c.script;
    }
}

TEST_F(SqliteRestore, StopPolicyEndsAtTheFirstFailureAndSaysWhatRan) {
    auto result = run(
        "CREATE TABLE a (x INTEGER);\nINSERT INTO a VALUES (1);\nINSERT INTO nowhere VALUES (1);\n"
        "INSERT INTO a VALUES (2)");
    ASSERT_TRUE(std::holds_alternative<run_end::Failed>(result.end));
    EXPECT_EQ(result.executed, 2u);
    const std::string text = run_end_text(result);
    EXPECT_TRUE(text.starts_with("Statement 3 failed: ")) << text;
    EXPECT_NE(
        text.find(
            "INSERT INTO nowhere VALUES (1)\nExecuted the first 2 statements, not rolled back."),
        std::string::npos)
        << text;
    EXPECT_EQ(rows_text(*target_, std::nullopt, "SELECT x FROM a"), "1\n")
        << "nothing is rolled back";
}

TEST_F(SqliteRestore, SkipAndContinueRecordsFailuresAndKeepsGoing) {
    std::string script;
    for (int i = 1; i <= 10; ++i)
        script += (i == 3 || i == 7) ? "INSERT INTO nowhere VALUES (" + std::to_string(i) + ");\n"
                                     : "CREATE TABLE t" + std::to_string(i) + " (x);\n";
    auto result = run(script, RestoreErrorPolicy::SkipAndContinue);
    ASSERT_TRUE(std::holds_alternative<run_end::Finished>(result.end)) << end_text(result);
    EXPECT_EQ(result.executed, 8u);
    ASSERT_EQ(result.skipped.size(), 2u);
    EXPECT_EQ(result.skipped.kept()[0].index, 3u);
    EXPECT_EQ(result.skipped.kept()[1].index, 7u);
    const auto notice = finished_notice(result);
    EXPECT_TRUE(notice.warning);
    EXPECT_TRUE(notice.text.starts_with(
        "Restore completed: executed 8 statements, skipped 2 failed statements "
        "(first: Statement 3 failed: "))
        << notice.text;
    const std::string copied = skipped_copy_text(result.skipped);
    EXPECT_NE(copied.find("INSERT INTO nowhere VALUES (3)\n\nStatement 7 failed: "),
              std::string::npos)
        << copied;
    EXPECT_FALSE(copied.ends_with("\n"));
}

TEST_F(SqliteRestore, SkippedListKeepsTheFirstThousandAndCountsTheRest) {
    std::string script;
    for (int i = 0; i < 1203; ++i)
        script += "INSERT INTO nowhere VALUES (" + std::to_string(i) + ");\n";
    auto result = run(script, RestoreErrorPolicy::SkipAndContinue);
    ASSERT_TRUE(std::holds_alternative<run_end::Finished>(result.end));
    EXPECT_EQ(result.skipped.size(), 1203u);
    EXPECT_EQ(result.skipped.kept().size(), 1000u);
    EXPECT_EQ(result.skipped.not_kept(), 203u);
    const std::string copied = skipped_copy_text(result.skipped);
    EXPECT_TRUE(copied.ends_with(
        "INSERT INTO nowhere VALUES (999)\n\n203 more failed statements are not listed"))
        << copied.substr(copied.size() - 200);
    EXPECT_EQ(skipped_shown_text(result.skipped, 3).find("VALUES (3)"), std::string::npos);
    EXPECT_NE(finished_notice(result).text.find("skipped 1203 failed statements"),
              std::string::npos);
}

TEST_F(SqliteRestore, SnippetsAreCutAtTwoHundredCharacters) {
    const std::string padding(200 - std::string("SELECT * FROM nowhere WHERE x = ''").size(), 'e');
    const std::string exact = "SELECT * FROM nowhere WHERE x = '" + padding + "'";
    ASSERT_EQ(exact.size(), 200u);
    // Two-byte characters count once each.
    const std::string longer =
        "SELECT * FROM nowhere WHERE x = '" + std::string(300, 'a') + "\xC3\xA9'";
    auto result = run(exact + ";\n" + longer + ";\n", RestoreErrorPolicy::SkipAndContinue);
    ASSERT_EQ(result.skipped.size(), 2u);
    EXPECT_EQ(result.skipped.kept()[0].snippet, exact);
    EXPECT_EQ(result.skipped.kept()[1].snippet, longer.substr(0, 200) + "\u2026");
}

TEST_F(SqliteRestore, BadFilesEndWithTheReadersText) {
    auto utf16 =
        run(std::string("\xFF\xFE"
                        "C\0R\0",
                        6));
    EXPECT_EQ(run_end_text(utf16),
              "File is not valid UTF-8 text (only UTF-8 encoding is supported)\nExecuted the first "
              "0 statements");
}

// What is no file (a FIFO no one writes to, a folder, a device, nothing) is refused at once, before
// any session opens: a FIFO would otherwise hold the job where no Stop reaches it.
TEST_F(SqliteRestore, PathsThatAreNoFileAreRefusedAtOnce) {
    const auto fifo = dir_ / "script.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::filesystem::path path;
        std::string text;
    };
    const Case cases[] = {
        {fifo, "Failed to open file: script.fifo is not a regular file"},
        {dir_.path(), "Failed to open file: " + dir_.path().string() + ": Is a directory"},
        {"/dev/zero", "Failed to open file: zero is not a regular file"},
        {dir_ / "none.sql", "Failed to open file: No such file or directory"},
    };
    for (const auto& c : cases) {
        RestoreProgress progress;
        auto refused = open_restore_file(getter_of(target_), c.path, "main",
                                         RestoreErrorPolicy::Stop, progress);
        ASSERT_FALSE(refused) << c.path;
        EXPECT_EQ(refused.error(), c.text);
        EXPECT_FALSE(progress.cancel_copy());
    }
}

TEST_F(SqliteRestore, AStatementHoldingANulIsRefusedNamingItsLine) {
    expect_nul_statement_refused(target_, dir_.path(), "main", "n", [&] {
        run_sql(*target_, "DROP TABLE IF EXISTS n");
        run_sql(*target_, "CREATE TABLE n (id INTEGER)");
        run_sql(*target_, "INSERT INTO n VALUES (1), (2), (3)");
    });
}

TEST_F(SqliteRestore, TriggerBodiesAndLastStatementsWithoutDelimiterRun) {
    auto result =
        run("CREATE TABLE a (x);\nCREATE TABLE log (y);\n"
            "CREATE TRIGGER a_log AFTER INSERT ON a BEGIN INSERT INTO log VALUES (new.x); "
            "INSERT INTO log VALUES (new.x + 1); END;\nINSERT INTO a VALUES (5)");
    ASSERT_TRUE(std::holds_alternative<run_end::Finished>(result.end)) << end_text(result);
    EXPECT_EQ(result.executed, 4u);
    EXPECT_EQ(rows_text(*target_, std::nullopt, "SELECT y FROM log ORDER BY y"), "5\n6\n");
}

TEST_F(SqliteRestore, StopRequestedEndsAfterTheRunningStatement) {
    write_file(dir_ / "script.sql",
               "CREATE TABLE a (x);\nINSERT INTO a VALUES (1);\nINSERT INTO a VALUES (2);\n");
    auto source = db::sql_split::open_script_file(dir_ / "script.sql");
    ASSERT_TRUE(source);
    db::sql_split::StatementReader reader(std::move(*source), db::driver::kDialectSqlite, ";",
                                          1u << 20);
    auto session = target_->open_session({});
    ASSERT_TRUE(session) << session.error().display();
    std::uint64_t bytes_told = 0;
    const auto result =
        run_statements(**session, target_->capabilities(), reader, RestoreErrorPolicy::Stop,
                       [&](std::uint64_t bytes, std::uint64_t) {
                           bytes_told = bytes;
                           return true;
                       });
    EXPECT_TRUE(std::holds_alternative<run_end::Stopped>(result.end));
    EXPECT_EQ(result.executed, 1u);
    EXPECT_EQ(run_end_text(result),
              "Stopped: executed 1 statements. Executed statements (especially DDL) cannot be "
              "rolled back");
    EXPECT_GT(bytes_told, 0u);
}

// The file is read through before anything runs; a Stop then ends the restore with nothing run.
TEST_F(SqliteRestore, StopRequestedWhileTheFileIsCheckedRunsNothing) {
    write_file(dir_ / "script.sql",
               "CREATE TABLE a (x);\nINSERT INTO a VALUES (1);\nINSERT INTO a VALUES (2);\n");
    RestoreProgress progress;
    progress.stop_requested = true;
    auto result = open_restore_file(getter_of(target_), dir_ / "script.sql", "main",
                                    RestoreErrorPolicy::Stop, progress);
    ASSERT_TRUE(result);
    EXPECT_TRUE(std::holds_alternative<run_end::Stopped>(result->end));
    EXPECT_EQ(result->executed, 0u);
    EXPECT_EQ(progress.executed.load(), 0u);
    EXPECT_FALSE(progress.checking.load());
    EXPECT_EQ(rows_text(*target_, std::nullopt, "SELECT count(*) FROM sqlite_master"), "0\n");
}

class DuckDbFolder : public ::testing::Test {
  protected:
    std::shared_ptr<db::driver::Driver> open(std::string_view name) {
        // The driver opens existing files only; the engine itself makes this one.
        duckdb_database database = nullptr;
        EXPECT_EQ(duckdb_open((dir_ / name).c_str(), &database), DuckDBSuccess);
        duckdb_close(&database);
        auto driver = db::duckdb::DuckDbDriver::create(dir_ / name, false);
        EXPECT_TRUE(driver) << (driver ? "" : driver.error().display());
        return driver ? std::shared_ptr<db::driver::Driver>(*driver) : nullptr;
    }
    // A folder backup of `source` into `target`, not stopped.
    static BackupJobInputs folder_backup(const std::shared_ptr<db::driver::Driver>& source,
                                         std::filesystem::path target) {
        BackupJobInputs inputs;
        inputs.target = std::move(target);
        inputs.driver = getter_of(source);
        inputs.cancel = std::make_shared<std::atomic<bool>>(false);
        inputs.progress = std::make_shared<BackupProgress>();
        inputs.duckdb_folder = true;
        return inputs;
    }
    void SetUp() override { lib::i18n::set_locale("en"); }

    TempFolder dir_;
};

// Texts with returns, written as the SQL export writes INSERTs, read back by the restore as they
// went: DuckDB keeps a return inside a literal, SQLite's form keeps it out of the text.
TEST_F(DuckDbFolder, ExportedInsertsKeepTheReturnsInsideTexts) {
    const std::vector<std::string> texts = {"a\r\nb",   "a\rb", "end\r",       "\r\n",
                                            "x\r\r\ny", "\n\r", "-- c\r\n'; x"};
    for (const auto dialect : {db::driver::kDialectDuckDb, db::driver::kDialectSqlite}) {
        const bool duck = dialect == db::driver::kDialectDuckDb;
        SCOPED_TRACE(duck ? "duckdb" : "sqlite");
        const auto source = duck ? open("returns-source.duckdb") : sqlite_at(dir_ / "r.sqlite");
        const auto target = duck ? open("returns-target.duckdb") : sqlite_at(dir_ / "t.sqlite");
        ASSERT_TRUE(source && target);
        for (const auto& driver : {source, target})
            run_sql(*driver, "CREATE TABLE t (id INTEGER PRIMARY KEY, v VARCHAR)");
        InsertBatch batch(dialect, "t", {"id", "v"}, {}, 3);
        std::string script;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const db::driver::CellValue row[] = {
                db::driver::CellValue::from_int(static_cast<std::int64_t>(i)),
                db::driver::CellValue::from_text(texts[i])};
            if (batch.add(row)) batch.flush_to(script);
        }
        batch.flush_to(script);
        const auto file = dir_ / (duck ? "returns-duck.sql" : "returns-sqlite.sql");
        write_file(file, script);
        auto restored = restore(target, file, std::nullopt);
        ASSERT_TRUE(std::holds_alternative<run_end::Finished>(restored.end)) << end_text(restored);
        EXPECT_EQ(restored.executed, 3u);
        auto back = target->execute(std::nullopt, "SELECT v FROM t ORDER BY id", 100);
        ASSERT_TRUE(back) << back.error().display();
        const auto* rows = back->first_rows();
        ASSERT_NE(rows, nullptr);
        std::vector<std::string> read;
        for (std::size_t i = 0; i < rows->row_count(); ++i)
            read.emplace_back(rows->cell(i, 0).payload());
        EXPECT_EQ(read, texts);
    }
}

TEST_F(DuckDbFolder, BacksUpAndRestoresIntoAnEmptyDatabase) {
    auto source = open("source.duckdb");
    run_sql(*source, "CREATE TABLE t (id INTEGER, name VARCHAR)");
    run_sql(*source, "INSERT INTO t VALUES (1, 'one'), (2, NULL)");
    run_sql(*source, "CREATE SEQUENCE s START 5");
    run_sql(*source, "CREATE VIEW v AS SELECT id FROM t");
    run_sql(*source, "COMMENT ON TABLE t IS 'the table'");
    BackupJobInputs inputs = folder_backup(source, dir_ / "it's a folder");
    auto backed_up = run_backup_job(inputs);
    ASSERT_TRUE(std::holds_alternative<job_end::Completed>(backed_up)) << failure_of(backed_up);
    const auto outcome = std::get<job_end::Completed>(backed_up).outcome;
    EXPECT_EQ(std::get<outcome::DuckDbFolder>(outcome).tables, 1u);
    EXPECT_TRUE(completion_notice(outcome, "en").text.starts_with("Backup complete: 1 tables in "));

    auto target = open("target.duckdb");
    RestoreProgress stop;
    auto restored = restore_duckdb_job(getter_of(target), inputs.target, stop);
    ASSERT_TRUE(restored) << std::get<std::string>(restored.error());
    EXPECT_EQ(restored->tables, 1u);
    EXPECT_TRUE(duckdb_finished_notice(*restored).text.starts_with("Restored 1 tables in "));
    EXPECT_EQ(rows_text(*target, std::nullopt, "SELECT * FROM v ORDER BY id"), "1\n2\n");
    EXPECT_EQ(rows_text(*target, std::nullopt,
                        "SELECT comment FROM duckdb_tables() WHERE table_name = 't'"),
              "the table\n");

    // A second run meets the objects of the first.
    auto twice = restore_duckdb_job(getter_of(target), inputs.target, stop);
    ASSERT_FALSE(twice);
    EXPECT_NE(std::get<std::string>(twice.error()).find("already contains objects"),
              std::string::npos);
}

// Every value of the types a folder's Parquet files hold comes back with the same type and text,
// an enum label holding a quote and a text holding CR LF included: the restored table is compared
// with the one backed up.
TEST_F(DuckDbFolder, EveryTypeComesBackFromTheFolderAsItWent) {
    auto source = open("types.duckdb");
    run_sql(*source, "CREATE TYPE mood AS ENUM ('sad', 'it''s ok')");
    const std::vector<std::pair<std::string, std::string>> columns = {
        {"HUGEINT", "-170141183460469231731687303715884105728"},
        {"UHUGEINT", "340282366920938463463374607431768211455"},
        {"UBIGINT", "18446744073709551615"},
        {"DECIMAL(38,10)", "-1234567890123456789012345678.0123456789"},
        {"DOUBLE", "'-0.0'"},
        {"FLOAT", "'nan'"},
        {"INTERVAL", "INTERVAL '1 month 1 day 00:00:00.001'"},
        {"TIME", "'23:59:59.999999'"},
        {"TIMETZ", "'12:34:56+00'"},
        {"TIMESTAMP_NS", "'1969-12-31 23:59:59.999999999'"},
        {"TIMESTAMP_S", "'1960-01-01 00:00:01'"},
        {"TIMESTAMPTZ", "'2024-10-27 02:30:00+01'"},
        {"DATE", "'infinity'"},
        {"UUID", "'ffffffff-ffff-ffff-ffff-ffffffffffff'"},
        {"BLOB", "'\\x00\\xFF'::BLOB"},
        {"BIT", "'00000000011'::BIT"},
        {"mood", "'it''s ok'"},
        {"VARCHAR", "'a' || chr(13) || chr(10) || 'b' || chr(13)"},
        {"VARCHAR[]", "['a', NULL, '']"},
        {"STRUCT(a BLOB, b HUGEINT)", "{'a': '\\x00'::BLOB, 'b': -1}"},
        {"UNION(num INTEGER, str VARCHAR)", "union_value(str := '2')"},
    };
    std::string create = "CREATE TABLE t (id INTEGER";
    std::string values = "INSERT INTO t VALUES (1";
    std::string text = "SELECT id";  // each value's type and text
    for (std::size_t i = 0; i < columns.size(); ++i) {
        create += ", c" + std::to_string(i) + " " + columns[i].first;
        values += ", " + columns[i].second;
        text +=
            ", typeof(c" + std::to_string(i) + ") || ' ' || c" + std::to_string(i) + "::VARCHAR";
    }
    run_sql(*source, create + ")");
    std::string nulls = "(2";
    for (std::size_t i = 0; i < columns.size(); ++i) nulls += ", NULL";
    run_sql(*source, values + "), " + nulls + ")");
    text += " FROM t ORDER BY id";
    BackupJobInputs inputs = folder_backup(source, dir_ / "types");
    auto backed_up = run_backup_job(inputs);
    ASSERT_TRUE(std::holds_alternative<job_end::Completed>(backed_up)) << failure_of(backed_up);
    auto target = open("types-restored.duckdb");
    RestoreProgress stop;
    auto restored = restore_duckdb_job(getter_of(target), inputs.target, stop);
    ASSERT_TRUE(restored) << std::get<std::string>(restored.error());
    EXPECT_EQ(rows_text(*target, std::nullopt, text), rows_text(*source, std::nullopt, text));
}

// What the folder's Parquet files would keep changed (a microsecond of an interval, the offset of
// a time with time zone, such values nested) is refused before anything is written, naming the
// column; the same types holding values they keep back up.
TEST_F(DuckDbFolder, ValuesTheFolderWouldChangeAreRefused) {
    struct Case {
        std::string type;
        std::string value;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"INTERVAL", "INTERVAL '1 day 00:00:00.000001'", true},
        {"INTERVAL", "INTERVAL '1 month 1 day 00:00:01.001'", false},
        {"TIMETZ", "'12:34:56+05:45'", true},
        {"TIMETZ", "'12:34:56.5+00'", false},
        {"MAP(VARCHAR, INTERVAL)", "MAP {'k': INTERVAL '1 millisecond'}", true},
        {"STRUCT(t TIMETZ)[]", "[{'t': '01:00:00+00'::TIMETZ}]", true},
        {"MAP(VARCHAR, INTERVAL)", "NULL", false},
    };
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(c.type + " " + c.value);
        auto source = open("lossy" + std::to_string(n) + ".duckdb");
        run_sql(*source, "CREATE TABLE kept (id INTEGER)");
        run_sql(*source, "CREATE TABLE \"it's\" (id INTEGER, v " + c.type + ")");
        run_sql(*source, "INSERT INTO \"it's\" VALUES (1, " + c.value + ")");
        BackupJobInputs inputs = folder_backup(source, dir_ / ("lossy" + std::to_string(n)));
        auto backed_up = run_backup_job(inputs);
        if (!c.refused) {
            EXPECT_TRUE(std::holds_alternative<job_end::Completed>(backed_up))
                << failure_of(backed_up);
            continue;
        }
        // The engine's own spelling of the type, without the line end.
        std::string type =
            rows_text(*source, std::nullopt,
                      "SELECT data_type FROM duckdb_columns() WHERE column_name = 'v'");
        type.pop_back();
        EXPECT_EQ(failure_of(backed_up),
                  "Invalid data format: Column v of table it's (" + type +
                      ") holds a value the backup folder's Parquet files cannot keep exactly: an "
                      "interval finer than a millisecond or the offset of a time with time zone");
        EXPECT_FALSE(std::filesystem::exists(inputs.target));
    }
}

TEST_F(DuckDbFolder, RefusesFoldersItCannotUseAndDatabasesThatHoldAnything) {
    auto source = open("source.duckdb");
    run_sql(*source, "CREATE TABLE t (id INTEGER)");
    BackupJobInputs inputs = folder_backup(source, dir_ / "backup");
    ASSERT_TRUE(std::holds_alternative<job_end::Completed>(run_backup_job(inputs)));
    RestoreProgress stop;

    struct Case {
        const char* name;
        const char* setup;
    };
    for (const Case c : {Case{"view.duckdb", "CREATE VIEW only_view AS SELECT 1 AS x"},
                         Case{"sequence.duckdb", "CREATE SEQUENCE only_sequence"}}) {
        auto target = open(c.name);
        run_sql(*target, c.setup);
        auto refused = restore_duckdb_job(getter_of(target), inputs.target, stop);
        ASSERT_FALSE(refused) << c.name;
        EXPECT_EQ(std::get<std::string>(refused.error()),
                  "Invalid data format: Restore into an empty DuckDB file; the current file "
                  "already contains objects");
    }

    auto empty = open("empty.duckdb");
    RestoreProgress stopped;
    stopped.stop_requested = true;
    auto stopped_run = restore_duckdb_job(getter_of(empty), inputs.target, stopped);
    ASSERT_FALSE(stopped_run);
    EXPECT_TRUE(std::holds_alternative<RestoreStopped>(stopped_run.error()));
    EXPECT_EQ(rows_text(*empty, std::nullopt, "SELECT count(*) FROM duckdb_tables()"), "0\n");

    std::filesystem::remove(inputs.target / "load.sql");
    auto partial = restore_duckdb_job(getter_of(empty), inputs.target, stop);
    ASSERT_FALSE(partial);
    EXPECT_EQ(std::get<std::string>(partial.error()),
              "Invalid data format: not a DuckDB export folder: " + inputs.target.string());
}

// A folder script cut at a line end is refused before anything is imported, where the import
// made what was before the cut and said it was done: comments.sql, ours, ends with the line its
// first line promises; DuckDB's own load.sql, kept as DuckDB wrote it, loads each table schema.sql
// creates; schema.sql, whose macros, indexes and views follow its tables, ends with the line its
// first line promises. A folder whose scripts promise nothing (written before) restores as it did.
TEST_F(DuckDbFolder, AScriptCutAtALineEndIsRefusedBeforeAnythingIsImported) {
    auto source = open("source.duckdb");
    for (const char* sql : {"CREATE TABLE a (id INTEGER)", "CREATE TABLE b (id INTEGER)",
                            "CREATE TABLE \"c;\"\"d\" (id INTEGER)", "INSERT INTO a VALUES (1)",
                            "COMMENT ON TABLE a IS 'first'", "COMMENT ON TABLE b IS 'second'",
                            "COMMENT ON COLUMN b.id IS 'third'", "CREATE MACRO m(x) AS x + 1",
                            "CREATE INDEX ia ON a(id)", "CREATE VIEW v AS SELECT id FROM a",
                            "CREATE VIEW w AS SELECT * FROM v"})
        run_sql(*source, sql);
    BackupJobInputs inputs = folder_backup(source, dir_ / "backup");
    ASSERT_TRUE(std::holds_alternative<job_end::Completed>(run_backup_job(inputs)));
    constexpr const char* kObjects =
        "SELECT (SELECT count(*) FROM duckdb_views() WHERE NOT internal), (SELECT count(*) FROM "
        "duckdb_functions() WHERE function_name = 'm'), (SELECT count(*) FROM duckdb_indexes())";
    // Restores the folder as it is now into a new file, which must then hold every object.
    const auto restores_whole = [&](const char* name) {
        auto target = open(name);
        RestoreProgress stop;
        auto restored = restore_duckdb_job(getter_of(target), inputs.target, stop);
        EXPECT_TRUE(restored) << std::get<std::string>(restored.error());
        if (restored) {
            EXPECT_EQ(restored->tables, 3u);
        }
        EXPECT_EQ(rows_text(*target, std::nullopt, kObjects), "2 | 1 | 1\n");
        return target;
    };
    restores_whole("whole.duckdb");
    const auto comments_file = inputs.target / "comments.sql";
    const auto load_file = inputs.target / "load.sql";
    const auto schema_file = inputs.target / "schema.sql";
    const std::string comments = file_text(comments_file);
    const std::string load = file_text(load_file);
    const std::string schema = file_text(schema_file);
    const std::string first_line = comments.substr(0, comments.find('\n'));
    const std::string end_line = first_line.substr(first_line.find(": ") + 2);
    ASSERT_TRUE(std::regex_match(end_line, std::regex("-- End of Velmo backup [0-9a-f]{32}")))
        << comments;
    ASSERT_TRUE(comments.ends_with("\n" + end_line + "\n")) << comments;
    ASSERT_TRUE(schema.starts_with(first_line + "\n")) << schema;
    ASSERT_TRUE(schema.ends_with("\n" + end_line + "\n")) << schema;
    // Each line up to and with its line feed.
    const auto lines_of = [](const std::string& text, std::size_t count) {
        std::size_t end = 0;
        for (std::size_t i = 0; i < count; ++i) end = text.find('\n', end) + 1;
        return text.substr(0, end);
    };
    const auto cut_refusal = [&end_line](const char* file) {
        return std::string(file) + " of the backup folder does not end with its last line \"" +
               end_line +
               "\": it was cut short, or text was added after that line. Nothing was run";
    };
    const std::string cut_comments = cut_refusal("comments.sql");
    // schema.sql up to and with the line holding `words`.
    const auto schema_through = [&schema](const char* words) {
        return schema.substr(0, schema.find('\n', schema.find(words)) + 1);
    };
    struct Case {
        std::filesystem::path file;
        std::string text;
        std::string refusal;
    };
    const Case cases[] = {
        {comments_file, lines_of(comments, 3), cut_comments},
        {comments_file, lines_of(comments, 1), cut_comments},
        {comments_file, comments + "COMMENT ON TABLE a IS 'added';\n", cut_comments},
        {load_file, lines_of(load, 2),
         "schema.sql of the backup folder creates 3 tables and load.sql loads 2: one of them was "
         "cut short. Nothing was run"},
        {load_file, "",
         "schema.sql of the backup folder creates 3 tables and load.sql loads 0: one of them was "
         "cut short. Nothing was run"},
        {schema_file, schema.substr(0, schema.rfind("CREATE TABLE")),
         "schema.sql of the backup folder creates 2 tables and load.sql loads 3: one of them was "
         "cut short. Nothing was run"},
        {schema_file, schema_through("CREATE MACRO"), cut_refusal("schema.sql")},
        {schema_file, schema_through("CREATE VIEW"), cut_refusal("schema.sql")},
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.filename().string() + ": " + c.text);
        const std::string kept = file_text(c.file);
        write_file(c.file, c.text);
        auto target = open("cut" + std::to_string(++made) + ".duckdb");
        RestoreProgress stop;
        auto refused = restore_duckdb_job(getter_of(target), inputs.target, stop);
        write_file(c.file, kept);
        EXPECT_FALSE(refused);
        if (!refused) {
            EXPECT_EQ(std::get<std::string>(refused.error()), c.refusal);
        }
        EXPECT_EQ(rows_text(*target, std::nullopt, "SELECT count(*) FROM duckdb_tables()"), "0\n");
    }

    std::string older = comments;
    older.erase(0, first_line.size() + 1);
    older.resize(older.rfind(end_line));
    write_file(comments_file, older);
    std::string older_schema = schema;
    older_schema.erase(0, first_line.size() + 1);
    older_schema.resize(older_schema.rfind(end_line));
    write_file(schema_file, older_schema);
    auto target = restores_whole("older.duckdb");
    EXPECT_EQ(rows_text(*target, std::nullopt,
                        "SELECT comment FROM duckdb_columns() WHERE table_name = 'b'"),
              "third\n");
}

TEST_F(DuckDbFolder, AScriptStatementHoldingANulIsRefusedNamingItsLine) {
    auto target = open("nul.duckdb");
    expect_nul_statement_refused(target, dir_.path(), std::nullopt, "n", [&] {
        run_sql(*target, "DROP TABLE IF EXISTS n");
        run_sql(*target, "CREATE TABLE n (id INTEGER)");
        run_sql(*target, "INSERT INTO n VALUES (1), (2), (3)");
    });
}

// Stop pressed while the export or the import runs: the stop reaches the statement through the
// published handle, the backup leaves no folder behind, and the import ends as stopped. Whether
// the interrupt lands inside the statement or just before it, the outcome is the same.
TEST_F(DuckDbFolder, AStopDuringTheStatementEndsStoppedAndLeavesNoFolder) {
    auto source = open("big.duckdb");
    run_sql(
        *source,
        "CREATE TABLE big AS SELECT range AS id, md5(range::VARCHAR) AS note FROM range(1000000)");
    run_sql(*source, "CREATE TABLE small AS SELECT 1 AS x");
    std::vector<std::thread> stoppers;
    const auto stop_when_published = [&stoppers](std::atomic<bool>& flag, CancelSlot& slot) {
        return [&stoppers, &flag, &slot](std::shared_ptr<db::driver::CancelHandle> handle) {
            slot.store(handle);
            if (!handle) return;
            // As the dialog's Stop: the flag first, then the statement's cancel, off this thread.
            flag = true;
            stoppers.emplace_back([handle] { handle->cancel(); });
        };
    };
    const auto join_stoppers = [&stoppers] {
        for (auto& stopper : stoppers) stopper.join();
        stoppers.clear();
    };
    const auto* duckdb = duckdb_driver_of(*source);
    ASSERT_TRUE(duckdb);
    for (int round = 0; round < 3; ++round) {
        std::atomic<bool> cancel{false};
        CancelSlot slot;
        const auto folder = dir_ / ("stopped-" + std::to_string(round));
        auto stopped =
            db::duckdb::write_backup(*duckdb, folder, cancel, stop_when_published(cancel, slot));
        join_stoppers();
        ASSERT_FALSE(stopped);
        EXPECT_TRUE(stopped.error().is_cancelled()) << stopped.error().display();
        EXPECT_FALSE(std::filesystem::exists(folder)) << "the folder the backup made is removed";
        EXPECT_FALSE(slot.copy()) << "the handle is withdrawn when the statement ends";
    }
    // The source still answers, and a whole backup still works.
    EXPECT_EQ(rows_text(*source, std::nullopt, "SELECT count(*) FROM big"), "1000000\n");
    std::atomic<bool> no_stop{false};
    ASSERT_TRUE(db::duckdb::write_backup(*duckdb, dir_ / "whole", no_stop));

    auto target = open("target.duckdb");
    const auto* into = duckdb_driver_of(*target);
    ASSERT_TRUE(into);
    std::atomic<bool> cancel{false};
    CancelSlot slot;
    auto imported = db::duckdb::restore_duckdb_folder(*into, dir_ / "whole", cancel,
                                                      stop_when_published(cancel, slot));
    join_stoppers();
    ASSERT_FALSE(imported);
    EXPECT_TRUE(imported.error().is_cancelled()) << imported.error().display();
    EXPECT_FALSE(slot.copy());
    // What ran before the stop stays (a restore never rolls back), and the file stays usable.
    EXPECT_NE(
        rows_text(*target, std::nullopt, "SELECT count(*) FROM duckdb_tables()").rfind("error", 0),
        0u);
}

// Rows nowhere in the file are named in a sentence of their own, apart from tables whose rows live
// elsewhere, in both languages, each list cut after five.
TEST(BackupNotice, RowsMissingFromTheBackupAreNotListedAmongRowsKeptElsewhere) {
    using db::driver::RowsReason;
    std::vector<event::RowsLeftOut> tables = {
        {"st", {RowsReason::Unreadable, "Set"}},
        {"m", {RowsReason::OtherTables, "MRG_MyISAM"}},
        {"buf", {RowsReason::Waiting, "Buffer"}},
        {"odd", {RowsReason::Unknown, "NewEngine"}},
    };
    struct Case {
        std::string_view locale;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"en",
         "These tables' rows are not in this backup and will be missing after a restore: st (Set: "
         "the server does not let its rows be read); buf (Buffer: the rows waiting in it were not "
         "flushed into a table); odd (NewEngine: its engine is not known to keep rows of its "
         "own)\nWritten without rows, as these tables keep none of their own: m (MRG_MyISAM: its "
         "rows are those of the tables it reads or writes into)"},
        {"zh-CN",
         "以下表的行不在本备份中，恢复后将会缺失：st（Set：服务器不允许读取其行）；buf（Buffer："
         "其中等待写入的行未刷新到表中）；odd（NewEngine：无法确定其引擎是否保存自己的行）\n以下"
         "表不保存自己的行，只备份了定义：m（MRG_MyISAM：其行属于它读取或写入的表）"},
    };
    for (const Case& c : cases) EXPECT_EQ(rows_left_out_notice(tables, c.locale), c.text);
    EXPECT_EQ(rows_left_out_notice({tables[1]}, "en"),
              "Written without rows, as these tables keep none of their own: m (MRG_MyISAM: its "
              "rows are those of the tables it reads or writes into)");
    for (int i = 0; i < 5; ++i)
        tables.push_back({"s" + std::to_string(i), {RowsReason::Unknown, "X"}});
    const std::string many = *rows_left_out_notice(tables, "en");
    EXPECT_NE(many.find("and 3 more\nWritten without rows"), std::string::npos) << many;
    EXPECT_EQ(rows_left_out_notice({}, "en"), std::nullopt);
}

}  // namespace
}  // namespace velmo::transfer::backup
