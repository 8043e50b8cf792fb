// The builders' statements run for real on an in-memory SQLite database: they must be valid SQL
// and touch exactly the rows they mean to.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "db/driver/sql_dialect.h"
#include "db/sql/grid_filter.h"
#include "db/sql/object_statements.h"
#include "db/sql/param_binding.h"
#include "db/sql/quoting.h"
#include "db/sql/row_edit_statements.h"
#include "db/sql/table_copy.h"
#include "db/sql/table_copy_ddl.h"

namespace velmo::db::sql {
namespace {

using driver::CellKind;
using driver::CellValue;
using driver::ColumnValue;
using driver::FilterCondition;
using driver::FilterOperator;
using driver::GridQuery;
using driver::RowEdit;
using driver::SqlWithParams;

using Rows = std::vector<std::vector<std::string>>;

// Owns one SQLite connection to a private in-memory database, whose tables live as long as the
// connection does. Copying is deleted because two owners would close the same handle twice.
class SqliteDb {
  public:
    SqliteDb() { sqlite3_open(":memory:", &db_); }
    ~SqliteDb() { sqlite3_close(db_); }
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    // Takes several statements separated by semicolons, which run does not. ASSERT_EQ leaves only
    // this helper on failure, so the calling test goes on with its next line.
    void exec(const std::string& sql) {
        char* message = nullptr;
        ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
            << sql << ": " << (message ? message : "");
    }

    // Runs one statement with its values bound in placeholder order; rows as text ("NULL" for
    // null).
    Rows run(const SqlWithParams& statement) {
        Rows rows;
        sqlite3_stmt* stmt = nullptr;
        // The tail pointer is null, so only the first statement in the text is compiled and run.
        const int prepared = sqlite3_prepare_v2(
            db_, statement.sql.c_str(), static_cast<int>(statement.sql.size()), &stmt, nullptr);
        EXPECT_EQ(prepared, SQLITE_OK) << statement.sql << ": " << sqlite3_errmsg(db_);
        // ASSERT_EQ can't be used in a function that returns a value, so the failure is recorded
        // above and the exit is written out. A caller that expects no rows still fails, through
        // that recorded failure.
        if (prepared != SQLITE_OK) return rows;
        // SQLite returns the largest parameter index, so a named placeholder used twice counts
        // once. Without this check a missing value would go unnoticed, because an unbound
        // parameter reads as NULL.
        EXPECT_EQ(sqlite3_bind_parameter_count(stmt), static_cast<int>(statement.params.size()))
            << statement.sql;
        // SQLite numbers parameters from 1, while the vector starts at 0.
        for (std::size_t i = 0; i < statement.params.size(); ++i)
            bind(stmt, static_cast<int>(i) + 1, statement.params[i]);
        int step = 0;
        // A statement that yields no rows reaches SQLITE_DONE on the first step, so the same loop
        // serves edits and selects. Any other code also ends the loop and is caught by the check
        // after it.
        while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                // SQLite converts numbers to text here, so 17 compares as "17". The pointer is
                // null for SQL NULL and lasts only until the next step, so the text is copied into
                // the row.
                const auto* text = sqlite3_column_text(stmt, c);
                row.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
            }
            rows.push_back(std::move(row));
        }
        EXPECT_EQ(step, SQLITE_DONE) << statement.sql << ": " << sqlite3_errmsg(db_);
        // Must come after the error message is read and before the connection closes:
        // sqlite3_close refuses to close while a statement is still open.
        sqlite3_finalize(stmt);
        return rows;
    }

    Rows query(const std::string& sql) { return run(SqlWithParams{sql, {}}); }
    // Counts the rows of the latest INSERT, UPDATE or DELETE. A SELECT does not reset it, so read
    // it right after the edit it is meant to measure.
    int changes() const { return sqlite3_changes(db_); }

  private:
    static void bind(sqlite3_stmt* stmt, int index, const CellValue& value) {
        switch (value.kind()) {
            case CellKind::Null:
                sqlite3_bind_null(stmt, index);
                break;
            case CellKind::Int:
                sqlite3_bind_int64(stmt, index, value.as_int());
                break;
            case CellKind::UInt:
                // SQLite integers are signed 64-bit, so a value keeps its sign only up to
                // 9223372036854775807.
                sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(value.as_uint()));
                break;
            case CellKind::Float:
                sqlite3_bind_double(stmt, index, value.as_float());
                break;
            case CellKind::Bytes:
                // Bound as a blob with an explicit length, so zero bytes survive and typeof
                // reports blob. SQLITE_TRANSIENT makes SQLite take its own copy, so the payload
                // need not outlive the call.
                sqlite3_bind_blob(stmt, index, value.payload().data(),
                                  static_cast<int>(value.payload().size()), SQLITE_TRANSIENT);
                break;
            default:
                sqlite3_bind_text(stmt, index, value.payload().data(),
                                  static_cast<int>(value.payload().size()), SQLITE_TRANSIENT);
        }
    }

    sqlite3* db_ = nullptr;
};

CellValue text(std::string_view t) {
    return CellValue::from_text(t);
}
CellValue integer(std::int64_t v) {
    return CellValue::from_int(v);
}

// GoogleTest builds a new fixture for each test, so every test gets its own database and no edit
// or dropped table carries over to the next one.
class SqliteBuilders : public ::testing::Test {
  protected:
    // A table name that tries every quote character.
    const std::string table = "pe\"op`le]'; --";
    // The quote inside the name has to be doubled in SQL, as "na""me", or the identifier would end
    // early.
    const std::string name_column = "na\"me";

    void SetUp() override {
        db.exec("CREATE TABLE " + quote_ident(driver::kDialectSqlite, table) +
                " (id INTEGER PRIMARY KEY, " + quote_ident(driver::kDialectSqlite, name_column) +
                " TEXT, age INTEGER, data BLOB)");
        // Row 4 holds % and _ as plain characters and row 5 matches the same text only as a
        // pattern. Row 6 has NULLs to test three-valued logic, and row 7 is upper case to test
        // case folding.
        db.exec(
            "INSERT INTO " + quote_ident(driver::kDialectSqlite, table) + " (id, " +
            quote_ident(driver::kDialectSqlite, name_column) +
            ", age) VALUES (1, 'Ann', 17), (2, 'Bob', 18), (3, 'Abe', 30), (4, '100%_off', 25), "
            "(5, '100xxoff', 26), (6, NULL, NULL), (7, 'ANNA', 40)");
        db.exec("CREATE TABLE dups (a TEXT, b INTEGER)");
        // No key and two identical rows, so an edit by column values can match more than one row.
        // The third row puts a NULL into such a key.
        db.exec("INSERT INTO dups VALUES ('x', 1), ('x', 1), ('y', NULL)");
    }

    // Builds a page of the fixture table in the given dialect and runs it on SQLite. The default
    // limit of 100 is far above the seven rows, so it cuts nothing off. A builder error fails the
    // test and gives no rows.
    Rows page(std::uint8_t dialect, const GridQuery& query, std::uint64_t limit = 100,
              std::uint64_t offset = 0) {
        const auto statement = build_page_sql(dialect, "main", table, query, limit, offset);
        EXPECT_TRUE(statement.has_value());
        return statement ? db.run(*statement) : Rows{};
    }

    // Relies on id being the first column of the table, and so of each result row.
    std::vector<std::string> ids(const Rows& rows) {
        std::vector<std::string> out;
        for (const auto& row : rows) out.push_back(row.at(0));
        return out;
    }

    SqliteDb db;
};

TEST_F(SqliteBuilders, PagesFilterSortAndCount) {
    // Names containing "a" in either case are Ann, Abe and ANNA, aged 17, 30 and 40. Between
    // includes both ends, so 40 stays and 17 goes, which leaves 7 and 3 in descending order.
    const GridQuery query{
        {FilterCondition{name_column, {text("a")}, FilterOperator::Contains},
         FilterCondition{"age", {integer(18), integer(40)}, FilterOperator::Between}},
        driver::SortSpec{"id", driver::SortDirection::Descending}};
    // SQLite's LIKE ignores ASCII case, as the PostgreSQL form does through LOWER.
    EXPECT_EQ(ids(page(driver::kDialectSqlite, query)), (std::vector<std::string>{"7", "3"}));
    EXPECT_EQ(ids(page(driver::kDialectPostgres, query)), (std::vector<std::string>{"7", "3"}));
    // Limit 1 with offset 1 skips row 7 and returns row 3.
    EXPECT_EQ(ids(page(driver::kDialectSqlite, query, 1, 1)), (std::vector<std::string>{"3"}));
    // The count takes the same filter but no limit or offset, so it gives the total across pages.
    const auto count = build_count_sql(driver::kDialectSqlite, "main", table, query);
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(db.run(*count), (Rows{{"2"}}));
}

TEST_F(SqliteBuilders, FilterOperatorsSelectTheRightRows) {
    struct Case {
        FilterCondition condition;
        std::vector<std::string> ids;
    };
    // Contains takes % and _ literally and finds row 4, while Like reads them as wildcards and
    // finds row 5 too. NotLike leaves out row 6 because a comparison with NULL is not true, and Eq
    // with a null value finds nothing for the same reason. Raw uses its text as the condition and
    // needs no column. The last value holds quotes and OR, yet matches nothing because it stays a
    // single value.
    const Case cases[] = {
        {{name_column, {text("100%_off")}, FilterOperator::Contains}, {"4"}},
        {{name_column, {text("100%_off")}, FilterOperator::Like}, {"4", "5"}},
        {{name_column, {text("A%")}, FilterOperator::NotLike}, {"2", "4", "5"}},
        {{"age", {integer(17), integer(30)}, FilterOperator::In}, {"1", "3"}},
        {{"age", {}, FilterOperator::IsNull}, {"6"}},
        {{"age", {CellValue::null()}, FilterOperator::Eq}, {}},
        {{"age", {integer(26)}, FilterOperator::Ge}, {"3", "5", "7"}},
        {{"id", {CellValue::from_uint(6)}, FilterOperator::Gt}, {"7"}},
        {{"age", {integer(25)}, FilterOperator::Like}, {"4"}},
        {{"", {text("age = 17 OR id = 2")}, FilterOperator::Raw}, {"1", "2"}},
        {{name_column, {text("x' OR '1'='1")}, FilterOperator::Eq}, {}},
    };
    for (const auto& c : cases) {
        // Sorting by id fixes the row order, so the lists can be compared directly.
        EXPECT_EQ(ids(page(driver::kDialectSqlite,
                           GridQuery{{c.condition},
                                     driver::SortSpec{"id", driver::SortDirection::Ascending}})),
                  c.ids)
            << driver::filter_operator_name(c.condition.op);
    }
}

TEST_F(SqliteBuilders, RowEditsTouchExactlyTheRowMeant) {
    // The assertion leaves only the lambda, so the checks after a refused edit still run.
    const auto run_edit = [&](const std::string& target, const RowEdit& edit, bool limit_one_row) {
        const auto statement = row_edit_statement(driver::kDialectSqlite, "main", target, edit,
                                                  limit_one_row, std::nullopt);
        ASSERT_TRUE(statement.has_value());
        db.run(*statement);
    };
    // Returns the number of rows a key matches, as text, from the single cell of the count result.
    const auto count = [&](const std::string& target, const std::vector<ColumnValue>& key) {
        return db.run(count_key_matches_statement(driver::kDialectSqlite, "main", target, key))
            .at(0)
            .at(0);
    };

    // The primary key already picks one row, so no one-row limit is asked for. Row 1 is read back
    // as well, to show that it was left alone.
    run_edit(table,
             RowEdit::update({{"id", integer(2)}},
                             {{name_column, text("Robert")}, {"age", CellValue::null()}}),
             false);
    EXPECT_EQ(db.changes(), 1);
    EXPECT_EQ(
        db.query("SELECT id, " + quote_ident(driver::kDialectSqlite, name_column) + ", age FROM " +
                 quote_ident(driver::kDialectSqlite, table) + " WHERE id IN (1, 2) ORDER BY id"),
        (Rows{{"1", "Ann", "17"}, {"2", "Robert", "NULL"}}));

    // The key fits both identical rows. With the one-row limit the delete removes one of them, and
    // the other must still be there.
    EXPECT_EQ(count("dups", {{"a", text("x")}, {"b", integer(1)}}), "2");
    run_edit("dups", RowEdit::remove({{"a", text("x")}, {"b", integer(1)}}), true);
    EXPECT_EQ(db.changes(), 1);
    EXPECT_EQ(db.query("SELECT count(*) FROM dups WHERE a = 'x'"), (Rows{{"1"}}));

    // The null in the key has to be tested with IS NULL, since b = NULL would match no row and the
    // count would be 0.
    EXPECT_EQ(count("dups", {{"a", text("y")}, {"b", CellValue::null()}}), "1");
    run_edit("dups",
             RowEdit::update({{"a", text("y")}, {"b", CellValue::null()}}, {{"b", integer(9)}}),
             true);
    EXPECT_EQ(db.changes(), 1);
    EXPECT_EQ(db.query("SELECT b FROM dups WHERE a = 'y'"), (Rows{{"9"}}));

    // The explicit length of 2 is needed because a view made from the bare literal would stop at
    // its leading zero byte.
    run_edit(table,
             RowEdit::insert({{"id", integer(8)},
                              {"data", CellValue::from_bytes(std::string_view("\0\x01", 2))}}),
             false);
    // The type and length are read instead of the bytes, because run takes each cell as a
    // zero-terminated string and would see an empty one here.
    EXPECT_EQ(db.query("SELECT typeof(data), length(data) FROM " +
                       quote_ident(driver::kDialectSqlite, table) + " WHERE id = 8"),
              (Rows{{"blob", "2"}}));
    // An insert without values must still be valid SQL and fill both columns with their NULL
    // defaults. The earlier 'y' row now has b = 9, so the only match is the new row.
    run_edit("dups", RowEdit::insert({}), false);
    EXPECT_EQ(db.query("SELECT count(*) FROM dups WHERE a IS NULL AND b IS NULL"), (Rows{{"1"}}));
}

TEST_F(SqliteBuilders, PostgresSyntaxEditsWithRowIdRunToo) {
    // DuckDB: PostgreSQL syntax with the rowid subquery.
    const std::vector<ColumnValue> key = {{"a", text("x")}, {"b", integer(1)}};
    EXPECT_EQ(db.run(count_key_matches_statement(driver::kDialectDuckDb, "main", "dups", key)),
              (Rows{{"2"}}));
    // SQLite tables have a rowid as well, so this form can run here. Two rows match the key, but
    // only one may change from 1 to 5.
    const auto update =
        row_edit_statement(driver::kDialectDuckDb, "main", "dups",
                           RowEdit::update(key, {{"b", integer(5)}}), true, std::nullopt);
    ASSERT_TRUE(update.has_value());
    db.run(*update);
    EXPECT_EQ(db.changes(), 1);
    EXPECT_EQ(db.query("SELECT b FROM dups WHERE a = 'x' ORDER BY b"), (Rows{{"1"}, {"5"}}));
}

TEST_F(SqliteBuilders, ObjectStatementsRun) {
    // SQLite has no TRUNCATE statement, so another form has to empty the table while keeping it.
    db.run(truncate_table_statement(driver::kDialectSqlite, "main", "dups"));
    EXPECT_EQ(db.query("SELECT count(*) FROM dups"), (Rows{{"0"}}));
    db.run(drop_table_statement(driver::kDialectSqlite, "main", table));
    // The one table left is dups, which shows that the drop hit the table with the awkward name
    // and nothing else.
    EXPECT_EQ(db.query("SELECT count(*) FROM sqlite_master WHERE type = 'table'"), (Rows{{"1"}}));
}

TEST_F(SqliteBuilders, TableCopyRebuildsWithoutForeignKeys) {
    db.exec("CREATE TABLE customers (id INTEGER PRIMARY KEY)");
    // The foreign key is declared twice, on the column with an ON DELETE action and as a named
    // table constraint, so the rewrite has to remove both forms.
    db.exec(
        "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER REFERENCES customers(id) "
        "ON DELETE "
        "SET NULL, day TEXT, CONSTRAINT fk_c FOREIGN KEY (customer_id) REFERENCES customers(id))");
    db.exec("CREATE INDEX idx_orders_day ON orders (day) WHERE day IS NOT NULL");
    db.exec(
        "INSERT INTO customers VALUES (1); INSERT INTO orders VALUES (1, 1, 'mon'), (2, NULL, "
        "'tue')");

    // SQLite keeps the CREATE text in sqlite_master, and that text is the input of the rewrite.
    const std::string create =
        db.query("SELECT sql FROM sqlite_master WHERE name = 'orders'").at(0).at(0);
    const auto rewritten = rewrite_create_table(create, "orders_copy");
    ASSERT_TRUE(rewritten.has_value());
    db.exec(*rewritten);
    EXPECT_TRUE(db.query("SELECT * FROM pragma_foreign_key_list('orders_copy')").empty());

    // The new table must exist before the rows are copied. Row 2 checks that a NULL customer_id
    // arrives as NULL.
    const auto rows = copy_rows_statement(driver::kDialectSqlite, "main", "orders", "orders_copy",
                                          {"id", "customer_id", "day"});
    ASSERT_TRUE(rows.has_value());
    db.run(*rows);
    EXPECT_EQ(db.query("SELECT id, customer_id, day FROM orders_copy ORDER BY id"),
              (Rows{{"1", "1", "mon"}, {"2", "NULL", "tue"}}));

    const std::string index_sql =
        db.query("SELECT sql FROM sqlite_master WHERE name = 'idx_orders_day'").at(0).at(0);
    // Index names are unique within a SQLite database, so the copy can't reuse the old one. The
    // table part of the name is swapped, turning idx_orders_day into idx_orders_copy_day.
    const std::string index_name = copy_index_name("idx_orders_day", "orders", "orders_copy",
                                                   no_length_limit, {"idx_orders_day"});
    const auto index = rewrite_create_index(index_sql, index_name, "orders_copy");
    ASSERT_TRUE(index.has_value());
    db.exec(*index);
    EXPECT_EQ(db.query("SELECT tbl_name FROM sqlite_master WHERE name = 'idx_orders_copy_day'"),
              (Rows{{"orders_copy"}}));
}

TEST_F(SqliteBuilders, BoundParametersAndTheirInlinedTextGiveTheSameRows) {
    // Only :min and $skip are parameters. The quoted ':min' and '?' and the commented :x must stay
    // as they are, and the line break ends the comment so that ORDER BY still counts.
    const std::string sql =
        "SELECT id FROM " + quote_ident(driver::kDialectSqlite, table) +
        " WHERE age > :min AND id <> $skip AND ':min' <> '?' -- :x\n ORDER BY id";
    const sql_params::ParamValues values{{"min", "20"}, {"skip", "5"}};
    const auto bound = sql_params::bind_parameters(driver::kDialectSqlite, 1, 0, sql, values);
    // The result has two layers, and both must hold a value before the double dereference below.
    ASSERT_TRUE(bound && *bound);
    SqlWithParams statement{(*bound)->sql, {}};
    // The values must be added in placeholder order, because run binds them by position.
    for (const auto& binding : (*bound)->bindings)
        statement.params.push_back(sql_params::typed_value(binding.value));
    // Ages above 20 belong to rows 3, 4, 5 and 7, and skip removes 5. Row 6 has a NULL age and
    // never passes.
    const Rows expected = {{"3"}, {"4"}, {"7"}};
    EXPECT_EQ(db.run(statement), expected);

    // The quote in o'b must be escaped once the value is written into the text. Limit 3 and offset
    // 1 are values to inline as well.
    const auto page =
        build_page_sql(driver::kDialectSqlite, "main", table,
                       GridQuery{{FilterCondition{name_column, {text("o'b")}, FilterOperator::Ne}},
                                 driver::SortSpec{"id", driver::SortDirection::Ascending}},
                       3, 1);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(db.query(sql_params::inline_params(driver::kDialectSqlite, *page)), db.run(*page));
}

}  // namespace
}  // namespace velmo::db::sql
