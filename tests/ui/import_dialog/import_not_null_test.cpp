// An empty field the import reads as NULL, refused by a NOT NULL column on each engine: the
// failure names the option that reads it so, and with it unticked the same file goes in as empty
// texts.

#include <duckdb.h>
#include <unistd.h>

#include <functional>

#include "ui/import_dialog/import_dialog_fixture.h"
#include "ui/import_dialog/import_task.h"

namespace velmo::ui::import_dialog {
namespace {

using storage::DbKind;

class ImportNotNull : public testing::ImportDialogTest {
  protected:
    // Runs the import of "id,v" lines into `table` as the dialog's background half does.
    TaskResult import(const storage::StoredConnectionConfig& r, const std::string& schema,
                      const std::string& table, const std::string& file, bool empty_as_null,
                      std::vector<std::size_t> sources = {0, 1},
                      std::vector<std::string> columns = {"id", "v"}) {
        ImportRequest request;
        request.opener = storage::make_driver_opener(shared_manager(), r);
        request.schema = schema;
        request.table = table;
        request.path = file;
        request.options.empty_as_null = empty_as_null;
        request.kinds.assign(sources.size(), transfer::csv_import::ValueKind::Plain);
        request.sources = std::move(sources);
        request.columns = std::move(columns);
        return import_task(request);
    }
};

TEST_F(ImportNotNull, TheRefusalOfAnEmptyFieldNamesTheOptionOnEveryEngine) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    VELMO_REQUIRE_SERVER(tds, test_servers::tds());
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    const std::string pid = std::to_string(::getpid());
    const std::string table = "imp_nn_" + pid;

    auto duck = record("duck", DbKind::DuckDb);
    duck.path = folder / "nn.duckdb";
    duckdb_database made = nullptr;
    ASSERT_EQ(duckdb_open(duck.path->string().c_str(), &made), DuckDBSuccess);
    duckdb_close(&made);
    auto mssql = record("mssql", DbKind::SqlServer);
    mssql.host = tds.host;
    mssql.port = static_cast<std::uint16_t>(tds.tls_port);
    mssql.user = tds.user;
    mssql.database = tds.database + "_import_nn_" + pid;
    store_password(mssql, tds.password);
    // ClickHouse has no NOT NULL: a column that is not Nullable stored the NULL as the text \N.
    auto clickhouse = clickhouse_record(ch, "ch");

    struct Case {
        storage::StoredConnectionConfig record;
        std::string schema;
        std::string create;
    };
    const std::vector<Case> cases = {
        {sqlite_record("nn"), "main", "(id INTEGER, v TEXT NOT NULL)"},
        {duck, "main", "(id INTEGER, v VARCHAR NOT NULL)"},
        {postgres_record(pg, "pg"), "public", "(id INTEGER, v TEXT NOT NULL)"},
        {mariadb_record(maria, "maria"), maria.database, "(id INT, v VARCHAR(10) NOT NULL)"},
        {clickhouse, ch.database, "(id UInt32, v String) ENGINE = MergeTree ORDER BY id"},
    };
    const std::string file = write_file("nn.csv", "id,v\n1,\n2,x\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(storage::kDbKindNames[static_cast<std::size_t>(c.record.kind)]);
        first_cell(c.record, "DROP TABLE IF EXISTS " + table);
        ASSERT_EQ(first_cell(c.record, "CREATE TABLE " + table + " " + c.create), "no rows");
        const TaskResult refused = import(c.record, c.schema, table, file, true);
        const auto* text = std::get_if<std::string>(&refused.value);
        ASSERT_TRUE(text);
        EXPECT_NE(text->find("untick \"Treat empty fields as NULL\""), std::string::npos) << *text;
        EXPECT_EQ(first_cell(c.record, "SELECT count(*) FROM " + table), "0");

        const TaskResult imported = import(c.record, c.schema, table, file, false);
        ASSERT_TRUE(std::holds_alternative<db::driver::ImportSummary>(imported.value))
            << std::get<std::string>(imported.value);
        EXPECT_EQ(first_cell(c.record, "SELECT count(*) FROM " + table + " WHERE v = ''"), "1");
        first_cell(c.record, "DROP TABLE " + table);
    }

    // The TDS test server keeps its own tables: customers.name does not allow nulls.
    SCOPED_TRACE("sqlserver");
    const std::string names = write_file("names.csv", "id,name\n1,\n2,Ann\n");
    const std::string before = first_cell(mssql, "SELECT COUNT(*) FROM [dbo].[customers]");
    const TaskResult refused = import(mssql, "dbo", "customers", names, true, {1}, {"name"});
    const auto* text = std::get_if<std::string>(&refused.value);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("Cannot insert the value NULL into column 'name'"), std::string::npos)
        << *text;
    EXPECT_NE(text->find("untick \"Treat empty fields as NULL\""), std::string::npos) << *text;
    EXPECT_EQ(first_cell(mssql, "SELECT COUNT(*) FROM [dbo].[customers]"), before);
    const TaskResult imported = import(mssql, "dbo", "customers", names, false, {1}, {"name"});
    EXPECT_TRUE(std::holds_alternative<db::driver::ImportSummary>(imported.value))
        << std::get<std::string>(imported.value);
    EXPECT_EQ(first_cell(mssql, "SELECT COUNT(*) FROM [dbo].[customers] WHERE [name] = N''"), "1");
}

// A NULL that did not come from an empty field names no option: a NOT NULL column left unmapped,
// or the text NULL read as NULL, in a file of no empty field.
TEST_F(ImportNotNull, ANullOfNoEmptyFieldNamesNoOption) {
    auto r = sqlite_record("no_empty");
    first_cell(r, "CREATE TABLE unmapped (id INTEGER, v TEXT, w TEXT NOT NULL)");
    const std::string file = write_file("unmapped.csv", "id,v\n1,a\n2,b\n");
    first_cell(r, "CREATE TABLE worded (id INTEGER, v TEXT NOT NULL)");
    const std::string worded = write_file("worded.csv", "id,v\n1,NULL\n");
    for (const auto& [table, path] : {std::pair{"unmapped", file}, std::pair{"worded", worded}}) {
        SCOPED_TRACE(table);
        const TaskResult refused = import(r, "main", table, path, true);
        const auto* text = std::get_if<std::string>(&refused.value);
        ASSERT_TRUE(text);
        EXPECT_NE(text->find("NOT NULL constraint failed"), std::string::npos) << *text;
        EXPECT_EQ(text->find("Treat empty fields as NULL"), std::string::npos) << *text;
    }
}

// The option is named only where the column refused holds an empty field read as NULL: an empty
// field of another column, which takes the NULL, does not make it the cause.
TEST_F(ImportNotNull, TheOptionIsNamedOnlyForTheColumnRefused) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    const std::string table = "imp_nn_col_" + std::to_string(::getpid());
    auto duck = record("duck", DbKind::DuckDb);
    duck.path = folder / "nn_col.duckdb";
    duckdb_database made = nullptr;
    ASSERT_EQ(duckdb_open(duck.path->string().c_str(), &made), DuckDBSuccess);
    duckdb_close(&made);
    auto clickhouse = clickhouse_record(ch, "ch");
    struct Case {
        storage::StoredConnectionConfig record;
        std::string schema;
        std::string create;  // {v} and {w}: the types of the columns taking the NULLs
    };
    const std::vector<Case> cases = {
        {sqlite_record("nn_col"), "main", "(id INTEGER, v TEXT {v}, w TEXT {w})"},
        {duck, "main", "(id INTEGER, v VARCHAR {v}, w VARCHAR {w})"},
        {postgres_record(pg, "pg"), "public", "(id INTEGER, v TEXT {v}, w TEXT {w})"},
        {mariadb_record(maria, "maria"), maria.database,
         "(id INT, v VARCHAR(10) {v}, w VARCHAR(10) {w})"},
        {clickhouse, ch.database, "(id UInt32, v {v}, w {w}) ENGINE = MergeTree ORDER BY id"},
    };
    // v's field is empty, w's the text NULL: both are read as NULL.
    const std::string file = write_file("nn_col.csv", "id,v,w\n1,,NULL\n");
    for (const Case& c : cases) {
        const bool ch_case = c.record.kind == DbKind::ClickHouse;
        for (const bool v_refused : {true, false}) {
            SCOPED_TRACE(
                std::string(storage::kDbKindNames[static_cast<std::size_t>(c.record.kind)]) +
                (v_refused ? " v refused" : " w refused"));
            const std::string not_null = ch_case ? "String" : "NOT NULL";
            const std::string nullable = ch_case ? "Nullable(String)" : "";
            std::string create = c.create;
            create.replace(create.find("{v}"), 3, v_refused ? not_null : nullable);
            create.replace(create.find("{w}"), 3, v_refused ? nullable : not_null);
            first_cell(c.record, "DROP TABLE IF EXISTS " + table);
            ASSERT_EQ(first_cell(c.record, "CREATE TABLE " + table + " " + create), "no rows");
            const TaskResult refused =
                import(c.record, c.schema, table, file, true, {0, 1, 2}, {"id", "v", "w"});
            const auto* text = std::get_if<std::string>(&refused.value);
            ASSERT_TRUE(text);
            EXPECT_EQ(text->find("Treat empty fields as NULL") != std::string::npos, v_refused)
                << *text;
            EXPECT_EQ(first_cell(c.record, "SELECT count(*) FROM " + table), "0");
            first_cell(c.record, "DROP TABLE " + table);
        }
    }
}

// A report in another language does not say which column refused the NULL: the option is named
// wherever an empty field was read as NULL, as before the column could be read.
TEST_F(ImportNotNull, AReportInAnotherLanguageNamesTheOptionForAnyEmptyField) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    const auto r = mariadb_record(maria, "maria_de");
    auto driver = storage::make_driver_opener(shared_manager(), r)();
    ASSERT_TRUE(driver) << driver.error();
    auto session = (*driver)->open_session({.database = maria.database, .keep_alive = {}});
    ASSERT_TRUE(session) << session.error().display();
    const std::string table = "imp_nn_de_" + std::to_string(::getpid());
    ASSERT_TRUE((*session)->execute("SET lc_messages = 'de_DE'", {}));
    ASSERT_TRUE((*session)->execute("DROP TABLE IF EXISTS " + table, {}));
    ASSERT_TRUE((*session)->execute(
        "CREATE TABLE " + table + " (id INT, v VARCHAR(10) NOT NULL, w VARCHAR(10))", {}));
    const auto inserted =
        (*session)->execute("INSERT INTO " + table + " (id, v, w) VALUES (1, NULL, 'x')", {});
    ASSERT_FALSE(inserted);
    const db::driver::DbError& error = inserted.error();
    EXPECT_NE(error.display().find("darf nicht NULL sein"), std::string::npos) << error.display();
    ASSERT_TRUE((*session)->execute("DROP TABLE " + table, {}));

    ImportRequest request;
    request.table = table;
    request.options.empty_as_null = true;
    request.sources = {0, 1, 2};
    request.kinds.assign(3, transfer::csv_import::ValueKind::Plain);
    request.columns = {"id", "v", "w"};
    struct Case {
        std::string lines;
        bool named;
    };
    const Case cases[] = {
        {"id,v,w\n1,,x\n", true},
        {"id,v,w\n1,x,\n", true},  // the report does not say it was not w
        {"id,v,w\n1,NULL,x\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        request.path = write_file("de.csv", c.lines);
        EXPECT_EQ(empty_as_null_likely_refused(request, error), c.named);
    }
}

// Another failure of the same run names no option.
TEST_F(ImportNotNull, AnotherFailureNamesNoOption) {
    auto r = sqlite_record("other");
    first_cell(r, "CREATE TABLE clash (id INTEGER PRIMARY KEY, v TEXT)");
    const std::string file = write_file("clash.csv", "id,v\n1,\n1,x\n");
    const TaskResult refused = import(r, "main", "clash", file, true);
    const auto* text = std::get_if<std::string>(&refused.value);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find("Treat empty fields as NULL"), std::string::npos) << *text;
}

}  // namespace
}  // namespace velmo::ui::import_dialog
