// Table pages, counts, exports, row edits and imports.

#include "db/driver/statement_log.h"
#include "db/logging/logging_driver.h"
#include "fixture.h"
#include "support/rows_find_themselves.h"

namespace velmo::db::sqlserver::testing {
namespace {

using driver::CellValue;
using driver::RowEdit;

// The columns as an export's check is given them.
std::vector<driver::WrittenColumn> written_columns(const driver::ResultSet& rows) {
    // A column with no type name gets an empty one instead of being skipped, so the entries stay
    // in step with the result's columns. The check that receives them asks for cells by column
    // index, and a skipped entry would shift the columns after it.
    std::vector<driver::WrittenColumn> out;
    for (const auto& column : rows.columns())
        out.push_back({column.name, column.type_name.value_or("")});
    return out;
}

// The first batch a table's export stream delivers, or the stream's error.
DbResult<driver::ResultSet> first_streamed(const SqlServerDriver& driver, const std::string& schema,
                                           const std::string& table,
                                           const driver::GridQuery& query = {}) {
    // The callback answers false to let the stream run to its end; true would make stream_rows
    // return a cancelled error instead of a count. The tables read through this helper hold a
    // handful of rows, so one batch of 100 takes them whole and the callback runs once. The batch
    // is copied out because it has to outlive the callback.
    std::optional<driver::ResultSet> streamed;
    auto count = driver.stream_rows(schema, table, query, 100, [&](const auto& rows) {
        streamed = rows;
        return false;
    });
    if (!count) return std::unexpected(std::move(count.error()));
    // Even an empty table hands over one batch carrying its columns, so this error stands for a
    // callback that did not run at all, not for a table without rows.
    if (!streamed) return std::unexpected(driver::DbError::query("no rows"));
    return std::move(*streamed);
}

// The comparison goes through the display text, so a NULL cell comes out as the word NULL and
// binary data as a size such as <BLOB 2 bytes>. Tests that must tell a NULL from that word, or
// check the bytes themselves, look at the cell instead.
std::vector<std::string> column_texts(const driver::ResultSet& rows, std::size_t column) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < rows.row_count(); ++i)
        out.push_back(driver::cell_display_text(rows.cell(i, column)));
    return out;
}

// The table holds three customers, so a page size of 2 gives one full page with more behind it and
// one short page that ends the table. Both sides of the truncated flag are covered by that.
TEST_F(SqlServerDriverTest, PagesAreOrderedAndTellWhetherMoreFollow) {
    auto driver = open();
    ASSERT_TRUE(driver);
    driver::PageRequest first{{}, 2, 0};
    auto page = driver->fetch_rows("dbo", "customers", first);
    ASSERT_TRUE(page) << page.error().display();
    EXPECT_EQ(column_texts(*page->first_rows(), 1), (std::vector<std::string>{"Ada", "Grace"}));
    EXPECT_TRUE(page->first_rows()->truncated);
    // The last number is a page index counted from 0, not a row offset. Index 1 with size 2 skips
    // 1 * 2 = 2 rows and leaves Linus; read as an offset of one row it would give Grace and Linus.
    auto last = driver->fetch_rows("dbo", "customers", {{}, 2, 1});
    ASSERT_TRUE(last);
    EXPECT_EQ(column_texts(*last->first_rows(), 1), std::vector<std::string>{"Linus"});
    EXPECT_FALSE(last->first_rows()->truncated);
    driver::PageRequest sorted{
        {{}, driver::SortSpec{"name", driver::SortDirection::Descending}}, 10, 0};
    auto by_name = driver->fetch_rows("dbo", "customers", sorted);
    ASSERT_TRUE(by_name);
    EXPECT_EQ(column_texts(*by_name->first_rows(), 1),
              (std::vector<std::string>{"Linus", "Grace", "Ada"}));
    // The key column follows the requested sort column as a tie-breaker. Without it rows with
    // equal names could change places between two requests, and paging by OFFSET would then show
    // one twice and miss another. Offset and size are bound as parameters, while names are written
    // into the text.
    const auto sent = texts(server_log());
    EXPECT_NE(std::find(sent.begin(), sent.end(),
                        "SELECT [id], [name], [email], [created] FROM \"dbo\".\"customers\" ORDER "
                        "BY [name] DESC, [id] ASC "
                        "OFFSET @P1 ROWS FETCH NEXT @P2 ROWS ONLY"),
              sent.end());
    // The fallback of 0 differs from the expected 3, so a count that failed cannot pass as a
    // correct one.
    EXPECT_EQ(driver->count_rows("dbo", "customers", {}).value_or(0), 3u);
    // The message comes without a server error number, unlike the error 208 that a plain query on
    // an unknown table gets: the driver words this one itself.
    auto missing = driver->fetch_rows("dbo", "nope", first);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "Query failed: Table dbo.nope does not exist");
}

// The callback's result steers the stream: false asks for the next batch and true stops it. The
// return value counts rows and not batches, so three rows in batches of 2 give sizes 2 and 1 and a
// total of 3.
TEST_F(SqlServerDriverTest, ExportsInBatches) {
    auto driver = open();
    ASSERT_TRUE(driver);
    std::vector<std::size_t> sizes;
    auto total =
        driver->stream_rows("dbo", "customers", {}, 2, [&](const driver::ResultSet& batch) {
            sizes.push_back(batch.row_count());
            return false;
        });
    ASSERT_TRUE(total) << total.error().display();
    EXPECT_EQ(*total, 3u);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 1}));
    // A last full batch is not followed by an empty one; an empty table still hands over its
    // columns once.
    struct Case {
        const char* table;
        std::uint64_t batch;
        std::uint64_t total;
        std::vector<std::size_t> sizes;
    };
    // Emptying orders provides the table without rows for the last case. It has to happen before
    // the loop, as the expected total of 0 depends on it.
    ASSERT_TRUE(driver->truncate_table("dbo", "orders"));
    // Three rows by 3 is the boundary case: the batch is exactly full, so its size alone does not
    // tell whether more rows follow, and the expected sizes are {3} and not {3, 0}. The empty
    // table expects {0}, one call with no rows, which is how an export still learns the column
    // names.
    for (const Case& c : {Case{"customers", 3, 3, {3}}, Case{"customers", 1, 3, {1, 1, 1}},
                          Case{"orders", 2, 0, {0}}}) {
        std::vector<std::size_t> seen;
        std::size_t columns = 0;
        auto n =
            driver->stream_rows("dbo", c.table, {}, c.batch, [&](const driver::ResultSet& batch) {
                seen.push_back(batch.row_count());
                columns = batch.columns().size();
                return false;
            });
        ASSERT_TRUE(n) << c.table << ": " << n.error().display();
        EXPECT_EQ(*n, c.total) << c.table << " by " << c.batch;
        EXPECT_EQ(seen, c.sizes) << c.table << " by " << c.batch;
        EXPECT_GT(columns, 0u) << c.table;
    }
    // A stop asked for by the callback is reported as an error of the cancelled kind, not as a
    // shorter count, so a caller cannot mistake a partial export for a complete one.
    auto stopped = driver->stream_rows("dbo", "customers", {}, 1,
                                       [](const driver::ResultSet&) { return true; });
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(stopped.error().is_cancelled());
}

// The three edits cover both shapes of a change: update and delete look up their row first, while
// insert has nothing to look up. The order given by the caller is the order in which they run.
TEST_F(SqlServerDriverTest, RowEditsRunInOneTransactionAndCountOnlyTheirOwnRows) {
    auto driver = open();
    ASSERT_TRUE(driver);
    // The trigger of dbo.audited writes a row of its own on every change; that row is not counted.
    auto edited = driver->apply_row_edits(
        "dbo", "audited",
        {RowEdit::update({{"id", CellValue::from_int(1)}},
                         {{"value", CellValue::from_text("it's")}}),
         RowEdit::insert({{"id", CellValue::from_int(3)}, {"value", CellValue::from_text("c")}}),
         RowEdit::remove({{"id", CellValue::from_int(2)}})},
        {});
    ASSERT_TRUE(edited) << edited.error().display();
    // One row for each of the three edits. Had the rows written by the trigger been added, the
    // result would be higher than the number of edits.
    EXPECT_EQ(*edited, 3u);
    auto page = driver->fetch_rows("dbo", "audited", {{}, 10, 0});
    ASSERT_TRUE(page);
    EXPECT_EQ(column_texts(*page->first_rows(), 1), (std::vector<std::string>{"it's", "c"}));
    const auto sent = texts(server_log());
    // The search starts at the statement that opens the transaction, because the log also holds
    // what was sent before it, such as the login and the session settings. The statements expected
    // after it must follow without a gap, so anything extra sent between them fails the
    // comparison.
    const auto begin = std::find(sent.begin(), sent.end(), "SET XACT_ABORT ON; BEGIN TRANSACTION;");
    ASSERT_NE(begin, sent.end());
    const std::vector<std::string> expected = {
        "SET XACT_ABORT ON; BEGIN TRANSACTION;",
        R"(SELECT COUNT(*) FROM "dbo"."audited" WHERE "id" = @P1)",
        R"(UPDATE "dbo"."audited" SET "value" = N'it''s' WHERE "id" = 1)",
        R"(INSERT INTO "dbo"."audited" ("id", "value") VALUES (3, N'c'))",
        R"(SELECT COUNT(*) FROM "dbo"."audited" WHERE "id" = @P1)",
        R"(DELETE FROM "dbo"."audited" WHERE "id" = 2)",
        "COMMIT TRANSACTION; SET XACT_ABORT OFF;",
    };
    // The slice is cut to what the log still holds after begin. A log that ends early then shows
    // up as a readable difference between two lists instead of reading past the end of the vector.
    EXPECT_EQ(
        std::vector<std::string>(
            begin, begin + static_cast<std::ptrdiff_t>(std::min<std::size_t>(
                               expected.size(), static_cast<std::size_t>(sent.end() - begin)))),
        expected);
}

// In both cases the first edit is valid and the second one fails, so the failure arrives when a
// row is already deleted inside the transaction. Changes are numbered from 1 in the message, hence
// "Change 2 failed".
TEST_F(SqlServerDriverTest, AFailedEditRollsEverythingBack) {
    auto driver = open();
    ASSERT_TRUE(driver);
    struct Case {
        const char* name;
        std::string table;
        // This edit alone would take the table from 3 rows to 2. It is what makes the later row
        // count meaningful, since a failing edit on its own leaves nothing to roll back.
        RowEdit first;
        RowEdit edit;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"no such row", "customers", RowEdit::remove({{"id", CellValue::from_int(3)}}),
         RowEdit::remove({{"id", CellValue::from_int(99)}}),
         "Change 2 failed: No matching target row found"},
        {"duplicates without a key", "no_key", RowEdit::remove({{"a", CellValue::from_int(2)}}),
         RowEdit::update({{"a", CellValue::from_int(1)}, {"b", CellValue::from_text("x")}},
                         {{"b", CellValue::from_text("z")}}),
         "Change 2 failed: Table 'no_key' has no primary key and contains duplicate rows, refusing "
         "to update: Row "
         "lookup condition matched 2 rows, cannot uniquely identify the target row"},
    };
    for (const auto& c : cases) {
        auto edited = driver->apply_row_edits("dbo", c.table, {c.first, c.edit}, {});
        ASSERT_FALSE(edited) << c.name;
        EXPECT_EQ(edited.error().display(), c.expected) << c.name;
        // Three rows means that the first delete was undone as well; 2 would mean it had been
        // committed before the second change failed. The fallback of 0 keeps a failed count from
        // passing.
        EXPECT_EQ(driver->count_rows("dbo", c.table, {}).value_or(0), 3u) << c.name;
    }
    // Without a key a single row is changed even where the key pairs match several.
    auto single = driver->apply_row_edits("dbo", "no_key",
                                          {RowEdit::remove({{"a", CellValue::from_int(2)}})}, {});
    ASSERT_TRUE(single) << single.error().display();
    const auto sent = texts(server_log());
    // The key pair matches one row, so the count before the change lets it through. TOP (1) is
    // written all the same because the table has no key, and it limits the statement to a single
    // row whatever is inserted between the count and the delete. The delete on audited, which has
    // a key, carries no TOP.
    EXPECT_NE(
        std::find(sent.begin(), sent.end(), R"(DELETE TOP (1) FROM "dbo"."no_key" WHERE "a" = 2)"),
        sent.end());
}

// No literal or parameter keeps a sql_variant's base type: the export stream reads its value
// under the column's own type, which the export's check refuses, and a row edit writing one (read
// by the table or by a query) is refused, naming the column; a NULL one is written.
TEST_F(SqlServerDriverTest, VariantValuesAreRefusedByExportsAndRowEdits) {
    auto driver = open();
    ASSERT_TRUE(driver);
    const std::string refusal =
        "Invalid data format: Column [v] holds sql_variant values, which cannot be written back "
        "with their base types";
    auto streamed = first_streamed(*driver, "gauges", "variants");
    ASSERT_TRUE(streamed) << streamed.error().display();
    ASSERT_EQ(streamed->column_count(), 2u);
    EXPECT_EQ(streamed->columns()[1].type_name, std::optional<std::string>("sql_variant"));
    EXPECT_EQ(driver::cell_display_text(streamed->cell(1, 1)), "42");
    const std::vector<driver::WrittenColumn> columns = written_columns(*streamed);
    // The check is handed one row at a time and numbers it from 0, so the accessor adds the wanted
    // start: with first = 1, row 0 of the check is row 1 of the stream.
    const auto cell_of = [&](std::size_t first) {
        // The start is captured by value because it is a parameter of the outer lambda and gone
        // once that returns; a reference to it would dangle. The batch is captured by reference,
        // and the returned pointers lead into it, so it has to live as long as the accessor is
        // used.
        return [&, first](std::size_t row, std::size_t column) {
            return &streamed->cell(first + row, column);
        };
    };
    // Both rows are checked under the same column list, yet row 0 passes and row 1, which shows
    // 42, is refused. The declared type alone is therefore no reason to refuse; the value in the
    // cell decides.
    EXPECT_FALSE(driver->refuse_unreadable_texts(columns, 1, cell_of(0)));
    const auto refused = driver->refuse_unreadable_texts(columns, 1, cell_of(1));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->display(), refusal);

    auto query = driver->execute(std::nullopt, "SELECT [id], [v] FROM [gauges].[variants]",
                                 driver::RunOptions::kNoRowLimit);
    // A statement can succeed without returning rows, so both the result and its first row set are
    // tested. The message asks for the error only when there is one, as error() must not be called
    // on a result that holds a value.
    ASSERT_TRUE(query && query->first_rows()) << (query ? "no rows" : query.error().display());
    const driver::ResultSet& read = *query->first_rows();
    ASSERT_EQ(read.row_count(), 2u);
    // The same value is taken once from the export stream and once from a free query, because a
    // user can copy a cell from either. Both must still be recognised as sql_variant when they are
    // written back, in an insert as well as in an update.
    for (const auto& [what, value] : {std::pair{"table read", streamed->cell(1, 1)},
                                      std::pair{"query read", read.cell(1, 1)}}) {
        auto duplicated = driver->apply_row_edits(
            "gauges", "variants", {RowEdit::insert({{"id", CellValue::from_int(3)}, {"v", value}})},
            {});
        ASSERT_FALSE(duplicated) << what;
        EXPECT_EQ(duplicated.error().display(), "Change 1 failed: " + refusal) << what;
        auto updated = driver->apply_row_edits(
            "gauges", "variants",
            {RowEdit::update({{"id", CellValue::from_int(1)}}, {{"v", value}})}, {});
        ASSERT_FALSE(updated) << what;
        EXPECT_EQ(updated.error().display(), "Change 1 failed: " + refusal) << what;
    }
    // Still the two original rows, so none of the refused inserts left one behind. The insert of a
    // NULL below then brings the count to 3, which shows that the column itself can be written.
    EXPECT_EQ(driver->count_rows("gauges", "variants", {}).value_or(0), 2u);
    auto null_copy = driver->apply_row_edits(
        "gauges", "variants",
        {RowEdit::insert({{"id", CellValue::from_int(3)}, {"v", CellValue::null()}})}, {});
    ASSERT_TRUE(null_copy) << null_copy.error().display();
    EXPECT_EQ(driver->count_rows("gauges", "variants", {}).value_or(0), 3u);
}

// A sql_variant's value reads as its base type does in a column of its own: the grid's page (which
// the AI tools read too) and the export stream keep a datetime's seconds, a float's digits and a
// money's four decimals, where a CAST to nvarchar would drop them.
TEST_F(SqlServerDriverTest, VariantValuesReadAsTheirBaseTypes) {
    auto driver = open();
    ASSERT_TRUE(driver);
    struct Case {
        const char* base;
        driver::CellKind kind;
        const char* shown;
    };
    // The cases stand in the order of the table's rows, as row i is compared with case i below.
    // Money is expected as text, which keeps its four decimals exactly, while float and real
    // arrive as floating-point cells.
    const Case cases[] = {
        {"datetime", driver::CellKind::DateTime, "2024-03-05 13:45:30.123"},
        {"smalldatetime", driver::CellKind::DateTime, "2024-03-05 13:45:00"},
        {"float", driver::CellKind::Float, "0.123456789012"},
        {"real", driver::CellKind::Float, "0.1"},
        {"money", driver::CellKind::Text, "1.2345"},
    };
    auto page = driver->fetch_rows("gauges", "variant_kinds", {{}, 100, 0});
    ASSERT_TRUE(page && page->first_rows()) << (page ? "no rows" : page.error().display());
    // It is const so that its address has the same type as the page's pointer. The braced list in
    // the loop below is deduced only if its pairs are of one type, and a non-const result would
    // not compile there.
    const auto streamed = first_streamed(*driver, "gauges", "variant_kinds");
    ASSERT_TRUE(streamed) << streamed.error().display();
    for (const auto& [read, rows] :
         {std::pair{"page", &*page->first_rows()}, std::pair{"export stream", &*streamed}}) {
        // This one is an assertion and not an expectation because the loop below indexes the rows
        // by case; with fewer rows it would read cells that do not exist.
        ASSERT_EQ(rows->row_count(), std::size(cases)) << read;
        EXPECT_EQ(rows->columns()[1].type_name, std::optional<std::string>("sql_variant")) << read;
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(std::string(read) + " " + cases[i].base);
            EXPECT_EQ(rows->cell(i, 1).kind(), cases[i].kind);
            // For the real column this also checks the digits: the nearest single-precision value
            // to 0.1, widened to double, is about 0.10000000149, and the cell must show 0.1 and
            // not those extra digits.
            EXPECT_EQ(driver::cell_display_text(rows->cell(i, 1)), cases[i].shown);
        }
    }
}

// A literal written into a sql_variant keeps the literal's own type, read back as that type on
// the grid's page and by a query alike; a geometry is no value a sql_variant holds.
TEST_F(SqlServerDriverTest, VariantLiteralsKeepTheirTypesWhenReadBack) {
    auto driver = open();
    ASSERT_TRUE(driver);
    struct Case {
        const char* literal;
        driver::CellKind kind;
        const char* shown;
    };
    // The server types a literal by its form. 3000000000 is above the int maximum of 2147483647
    // and so becomes a numeric, which reads as text, while 7 stays an int. A decimal point alone
    // also gives a numeric, with -12.340 keeping its last zero, and an exponent as in 2.5E0 gives
    // a float.
    const Case cases[] = {
        {"N'ünïcode'", driver::CellKind::Text, "ünïcode"},
        {"'plain'", driver::CellKind::Text, "plain"},
        {"7", driver::CellKind::Int, "7"},
        {"3000000000", driver::CellKind::Text, "3000000000"},
        {"-12.340", driver::CellKind::Text, "-12.340"},
        {"0.5", driver::CellKind::Text, "0.5"},
        {"2.5E0", driver::CellKind::Float, "2.5"},
        {"0x0102", driver::CellKind::Bytes, "<BLOB 2 bytes>"},
    };
    // One insert carries all the literals, with ids from 10 upwards: "(10, N'ünïcode'), (11,
    // 'plain'), ..." up to 17. The ids lie above those of the two rows already there, so case i is
    // found at row 2 + i below.
    std::string values;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        values += (i ? ", (" : "(") + std::to_string(10 + i) + ", " + cases[i].literal + ")";
    auto written = driver->execute(
        std::nullopt, "INSERT INTO [gauges].[variants] ([id], [v]) VALUES " + values, 1);
    ASSERT_TRUE(written) << written.error().display();
    auto page = driver->fetch_rows("gauges", "variants", {{}, 100, 0});
    ASSERT_TRUE(page && page->first_rows()) << (page ? "no rows" : page.error().display());
    auto query = driver->execute(std::nullopt, "SELECT [id], [v] FROM [gauges].[variants]",
                                 driver::RunOptions::kNoRowLimit);
    ASSERT_TRUE(query && query->first_rows()) << (query ? "no rows" : query.error().display());
    for (const auto& [read, rows] :
         {std::pair{"page", &*page->first_rows()}, std::pair{"query", &*query->first_rows()}}) {
        ASSERT_EQ(rows->row_count(), 2 + std::size(cases)) << read;
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(std::string(read) + " " + cases[i].literal);
            EXPECT_EQ(rows->cell(2 + i, 1).kind(), cases[i].kind);
            EXPECT_EQ(driver::cell_display_text(rows->cell(2 + i, 1)), cases[i].shown);
        }
        // The display text of binary data gives only its length, so the bytes are compared
        // separately. With eight cases the row is 1 + 8 = 9, the last one, which holds 0x0102.
        EXPECT_EQ(rows->cell(1 + std::size(cases), 1).payload(), "\x01\x02") << read;
    }
    auto spatial = driver->execute(std::nullopt,
                                   "INSERT INTO [gauges].[variants] ([id], [v]) VALUES "
                                   "(30, geometry::STGeomFromText(N'POINT (1 2)', 0))",
                                   1);
    ASSERT_FALSE(spatial);
    EXPECT_NE(spatial.error().display().find("geometry is incompatible with sql_variant"),
              std::string::npos)
        << spatial.error().display();
    // Two original rows and eight literals make 10, so the refused geometry did not add a row.
    EXPECT_EQ(driver->count_rows("gauges", "variants", {}).value_or(0), 2 + std::size(cases));
}

// A geometry or geography reads as its text, which the grid and the AI tools show, carrying the
// SRID it was stored with, in the grid's page and the export stream alike.
TEST_F(SqlServerDriverTest, SpatialValuesReadAsTheirTextsWithTheirSrids) {
    auto driver = open();
    ASSERT_TRUE(driver);
    struct Case {
        // The column comes first here, but cell() takes the row first, so the two change places in
        // the calls below. Column 1 holds the geometry and column 2 the geography.
        std::size_t column;
        std::size_t row;
        const char* shown;
        // An SRID of 0 is a real value, stored with the first geometry, and differs from having
        // none. Only the NULL cells expect an empty optional, so a reader that treated 0 as absent
        // would fail on the first case.
        std::optional<std::int32_t> srid;
    };
    const Case cases[] = {
        {1, 0, "POINT (1 2)", 0},    {1, 1, "POINT (1 2)", 3857}, {1, 2, "NULL", std::nullopt},
        {2, 0, "POINT (2 1)", 4326}, {2, 1, "POINT (2 1)", 4269}, {2, 2, "NULL", std::nullopt},
    };
    auto page = driver->fetch_rows("gauges", "srids", {{}, 100, 0});
    ASSERT_TRUE(page && page->first_rows()) << (page ? "no rows" : page.error().display());
    const auto streamed = first_streamed(*driver, "gauges", "srids");
    ASSERT_TRUE(streamed) << streamed.error().display();
    for (const auto& [read, rows] :
         {std::pair{"page", &*page->first_rows()}, std::pair{"export stream", &*streamed}}) {
        ASSERT_EQ(rows->row_count(), 3u) << read;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(read) + " " + std::to_string(c.column) + " " +
                         std::to_string(c.row));
            EXPECT_EQ(driver::cell_display_text(rows->cell(c.row, c.column)), c.shown);
            EXPECT_EQ(rows->cell(c.row, c.column).srid(), c.srid);
        }
    }
    // The stream names the declared types, so an export can tell what it would write back.
    EXPECT_EQ(streamed->columns()[1].type_name, std::optional<std::string>("geometry"));
    // The cells hold texts, but the column still carries its declared type. Without that the two
    // columns could not be told from ordinary text columns.
    EXPECT_EQ(streamed->columns()[2].type_name, std::optional<std::string>("geography"));
}

// A spatial column sorts by the text the grid shows, in a page and an export stream alike, not
// by the "SRID;WKT" it is read as, which would group the rows by their SRIDs read as text.
TEST_F(SqlServerDriverTest, SpatialColumnsSortByTheirTexts) {
    auto driver = open();
    ASSERT_TRUE(driver);
    // The SRIDs 5 and 10 are chosen so that an order by SRID and one by shape disagree. With two
    // rows alike but for their SRID already in the table, there is also a tie to settle.
    for (const char* row : {"(4, geometry::STGeomFromText(N'POINT (0 5)', 5), NULL)",
                            "(5, geometry::STGeomFromText(N'POINT (3 3)', 10), NULL)"}) {
        const std::string insert =
            std::string("INSERT INTO \"gauges\".\"srids\" (\"id\", \"shape\", \"area\") VALUES ") +
            row;
        ASSERT_TRUE(driver->execute(std::nullopt, insert, 0)) << insert;
    }
    const driver::GridQuery sorted{{}, driver::SortSpec{"shape", driver::SortDirection::Ascending}};
    auto page = driver->fetch_rows("gauges", "srids", {sorted, 100, 0});
    ASSERT_TRUE(page && page->first_rows()) << (page ? "no rows" : page.error().display());
    const auto streamed = first_streamed(*driver, "gauges", "srids", sorted);
    ASSERT_TRUE(streamed) << streamed.error().display();
    for (const auto& [read, rows] :
         {std::pair{"page", &*page->first_rows()}, std::pair{"export stream", &*streamed}}) {
        // NULL sorts first (3), then POINT (0 5) (4), the two equal POINT (1 2) by id (1, 2) and
        // POINT (3 3) (5). Sorted by the combined text the prefixes "0;", "10;", "3857;" and "5;"
        // would decide, and the result would be 3, 1, 5, 2, 4.
        EXPECT_EQ(column_texts(*rows, 0), (std::vector<std::string>{"3", "4", "1", "2", "5"}))
            << read;
    }
}

// Money, smallmoney and hierarchyid columns are read as texts under their own names, yet sort by
// their values: "9.0000" before "10.0000" and /2/ before /10/, in a page and an export stream.
TEST_F(SqlServerDriverTest, TextReadColumnsSortByTheirValues) {
    auto driver = open();
    ASSERT_TRUE(driver);
    // Each pair names a column and the ids in the order its values should give. As texts "10.0000"
    // comes before "9.0000" and "/10/" before "/2/", because the first differing character
    // decides, so an order by text would show up as swapped ids.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"m", {"1", "2", "3"}}, {"s", {"2", "1", "3"}}, {"h", {"3", "1", "2"}}};
    for (const auto& [column, ids] : cases) {
        // A plain ORDER BY on a name that is also an alias in the select list sorts by the
        // selected expression, which here would be the text. The sort therefore has to reach the
        // column behind the alias, though the request gives just its name.
        const driver::GridQuery sorted{{},
                                       driver::SortSpec{column, driver::SortDirection::Ascending}};
        auto page = driver->fetch_rows("gauges", "amounts", {sorted, 100, 0});
        ASSERT_TRUE(page && page->first_rows()) << (page ? "no rows" : page.error().display());
        const auto streamed = first_streamed(*driver, "gauges", "amounts", sorted);
        ASSERT_TRUE(streamed) << streamed.error().display();
        for (const auto& [read, rows] :
             {std::pair{"page", &*page->first_rows()}, std::pair{"export stream", &*streamed}})
            EXPECT_EQ(column_texts(*rows, 0), ids) << column << " " << read;
    }
}

// The SQL log holds a row edit as the statement the server ran: a duplicated geometry and
// geography name their SRIDs, and the logged text run again stores them under those SRIDs.
TEST_F(SqlServerDriverTest, LoggedDuplicateOfASpatialRowIsTheStatementThatRan) {
    auto driver = open();
    ASSERT_TRUE(driver);
    auto page = driver->fetch_rows("gauges", "srids", {{}, 100, 0});
    ASSERT_TRUE(page && page->first_rows()) << (page ? "no rows" : page.error().display());
    const auto row = page->first_rows()->row(1);
    // Only the id is new; shape and area are the cells exactly as the page delivered them. The
    // SRIDs expected in the statement, 3857 and 4269, can therefore come only from what those
    // cells carry, since their texts do not show them.
    const auto duplicate = [&](std::int64_t id) {
        return RowEdit::insert(
            {{"id", CellValue::from_int(id)}, {"shape", row[1]}, {"area", row[2]}});
    };
    auto log = std::make_shared<driver::StatementLog>();
    // The logging driver wraps the same driver that the rest of the test uses. The edit goes
    // through the wrapper to be recorded, and the rerun below goes to the plain driver, so it adds
    // no entry to this log.
    auto logged = logging::make_logging_driver(driver, log);
    auto applied =
        logged->apply_row_edits("gauges", "srids", {duplicate(10)}, {{"id"}, false, std::nullopt});
    ASSERT_TRUE(applied) << applied.error().display();
    std::vector<std::string> entries;
    for (const auto& entry : driver::sql_log::snapshot(*log)) entries.push_back(entry.text);
    EXPECT_EQ(entries, std::vector<std::string>{
                           "INSERT INTO \"gauges\".\"srids\" (\"id\", \"shape\", \"area\") VALUES "
                           "(10, geometry::STGeomFromText(N'POINT (1 2)', 3857), "
                           "geography::STGeomFromText(N'POINT (2 1)', 4269))"});
    // The size is asserted before the first entry is used, as the comparison above lets the test
    // go on after a difference and an empty list has no element 0.
    ASSERT_EQ(entries.size(), 1u);
    // The stand-in logs a statement with its parameters written in, as the log does.
    const auto sent = texts(server_log());
    EXPECT_NE(std::ranges::find(sent, entries[0]), sent.end()) << ::testing::PrintToString(sent);
    // Only the id is exchanged, 10 for 11, since the edit has already stored a row with id 10. The
    // rest of the logged text runs unaltered, so what ends up in row 11 shows what the log entry
    // alone is able to restore.
    std::string rerun = entries[0];
    rerun.replace(rerun.find("(10,"), 4, "(11,");
    ASSERT_TRUE(driver->execute(std::nullopt, rerun, 0)) << rerun;
    auto srids = driver->execute(std::nullopt,
                                 "SELECT [id], [shape].STSrid AS [shape], [area].STSrid AS [area] "
                                 "FROM [gauges].[srids] WHERE [id] = 11",
                                 10);
    ASSERT_TRUE(srids && srids->first_rows()) << (srids ? "no rows" : srids.error().display());
    ASSERT_EQ(srids->first_rows()->row_count(), 1u);
    // The SRIDs are asked from the server as numbers through STSrid and not read back through the
    // driver's own text form. The check then does not depend on the reading code that supplied the
    // values in the first place.
    EXPECT_EQ(srids->first_rows()->cell(0, 1).as_int(), 3857);
    EXPECT_EQ(srids->first_rows()->cell(0, 2).as_int(), 4269);
}

// A table without key is edited by its whole rows as the grid read them; a real column finds its
// row, though the count before each change compares it with a bound float.
TEST_F(SqlServerDriverTest, RowsReadByTheGridFindThemselvesByEveryColumn) {
    auto driver = open();
    ASSERT_TRUE(driver);
    // A real is widened when it is compared with a float: one stored as 0.1 becomes about
    // 0.10000000149 and is not equal to the float 0.1. A match on every column has to allow for
    // that or such a row would not find itself.
    velmo::test::rows_find_themselves(*driver, "gauges", "readings");
}

// The server has no = for geometry or geography, and leaving such a value out of the match could
// change a row put there since the read: an edit of a table without key whose row holds one is
// refused, naming the column, before anything of the commit is sent. NULL ones match by IS NULL.
TEST_F(SqlServerDriverTest, KeylessRowsWithSpatialValuesAreRefusedBeforeAnythingRuns) {
    auto driver = open();
    ASSERT_TRUE(driver);
    const auto labels = [&] {
        auto page = driver->fetch_rows("gauges", "loose_shapes", {{}, 100, 0});
        // An expectation is used because an ASSERT macro leaves its function with a plain return,
        // which does not compile in a lambda that returns a value. A failed read yields an empty
        // list, which then differs from the expected labels too.
        EXPECT_TRUE(page && page->first_rows()) << (page ? "no rows" : page.error().display());
        return page && page->first_rows() ? column_texts(*page->first_rows(), 0)
                                          : std::vector<std::string>{};
    };
    auto page = driver->fetch_rows("gauges", "loose_shapes", {{}, 100, 0});
    ASSERT_TRUE(page && page->first_rows()) << (page ? "no rows" : page.error().display());
    const auto& read = *page->first_rows();
    ASSERT_EQ(read.row_count(), 6u);
    // The whole row as the grid keys it.
    const auto key_of = [&](std::size_t row) {
        // Every column goes into the key with the value that was read, the spatial ones included,
        // since the table has no key that could stand for the row.
        std::vector<driver::ColumnValue> key;
        for (std::size_t c = 0; c < read.column_count(); ++c)
            key.push_back({read.columns()[c].name, read.cell(row, c)});
        return key;
    };
    const auto refused = [](const char* column, const char* type) {
        return std::string("Change 1 failed: Invalid data format: Column [") + column +
               "] holds a " + type +
               " value, which SQL Server cannot compare with =: a row of a table without key "
               "cannot be told apart by it, so it is not changed";
    };
    struct Case {
        const char* name;
        RowEdit edit;
        std::string error;  // empty where the edit goes through
        std::vector<std::string> labels;
    };
    // The error names the first spatial column that holds a value. Row 5 has its shape NULL and so
    // is refused for area, while row 1 has its area NULL and is refused for shape. Rows 2 and 3
    // share the label c, so there the label could not pick the row either. The labels stay the
    // same throughout because nothing is changed.
    const Case cases[] = {
        {"update of a row told apart by its label",
         RowEdit::update(key_of(0), {{"label", CellValue::from_text("A")}}),
         refused("shape", "geometry"),
         {"a", "b", "c", "c", "d", "e"}},
        {"update of a row with a geography only",
         RowEdit::update(key_of(5), {{"label", CellValue::from_text("E")}}),
         refused("area", "geography"),
         {"a", "b", "c", "c", "d", "e"}},
        {"delete of a row told apart only by its shape",
         RowEdit::remove(key_of(2)),
         refused("shape", "geometry"),
         {"a", "b", "c", "c", "d", "e"}},
        {"delete of a row whose geography is NULL",
         RowEdit::remove(key_of(1)),
         refused("shape", "geometry"),
         {"a", "b", "c", "c", "d", "e"}},
    };
    for (const auto& c : cases) {
        // The log grows over the whole test, so its length is noted here and only entries from
        // this position on are judged. Reading the page earlier has already added some of its own.
        const auto before = server_log().size();
        // Asking for the log text succeeds even though the edit is going to be refused: the text
        // then carries the reason. The refusal has to read the same there as in the error the user
        // gets.
        auto texts_logged = driver->row_edit_log_texts("gauges", "loose_shapes", {c.edit});
        ASSERT_TRUE(texts_logged) << c.name;
        auto edited = driver->apply_row_edits("gauges", "loose_shapes", {c.edit}, {});
        ASSERT_FALSE(edited) << c.name;
        EXPECT_EQ(edited.error().display(), c.error) << c.name;
        // The log text is searched for the reason alone, so the prefix with the change number and
        // the error kind is cut off the expected message by its length.
        EXPECT_NE((*texts_logged)[0].find(
                      c.error.substr(std::string("Change 1 failed: Invalid data format: ").size())),
                  std::string::npos)
            << (*texts_logged)[0];
        // Only the table's columns were read: no transaction, no count, no change.
        const auto log = server_log();
        for (std::size_t i = before; i < log.size(); ++i)
            EXPECT_EQ(log[i].second.find("TRANSACTION"), std::string::npos) << log[i].second;
        EXPECT_EQ(labels(), c.labels) << c.name;
    }
}

// xml, text, ntext and image have no = on the server either: matching a keyless row by one fails
// there, so the edit is refused as a spatial one is, naming the column, with nothing of the commit
// sent and the logged text saying the same; a row whose such values are all NULL edits as before.
TEST_F(SqlServerDriverTest, KeylessRowsWithValuesTheServerCannotCompareAreRefused) {
    auto driver = open();
    ASSERT_TRUE(driver);
    // The server's own answer to such a match.
    for (const auto& [where, error] :
         {std::pair{"[doc] = N'<a/>'", "(error 305)"}, std::pair{"[note] = N'old'", "(error 402)"},
          std::pair{"[memo] = N'older'", "(error 402)"},
          std::pair{"[pic] = 0x0102", "(error 402)"}}) {
        // The delete is sent as the user's own text, past the checks on row edits, to show what
        // the server itself says. It refuses the comparison by its types, so no row is lost and
        // the five rows are still there to be read below.
        auto ran = driver->execute(
            std::nullopt, std::string("DELETE FROM [gauges].[loose_docs] WHERE ") + where, 10);
        ASSERT_FALSE(ran) << where;
        EXPECT_TRUE(ran.error().display().ends_with(error)) << ran.error().display();
    }
    auto page = driver->fetch_rows("gauges", "loose_docs", {{}, 100, 0});
    ASSERT_TRUE(page && page->first_rows()) << (page ? "no rows" : page.error().display());
    const auto& read = *page->first_rows();
    ASSERT_EQ(read.row_count(), 5u);
    const auto key_of = [&](std::size_t row) {
        std::vector<driver::ColumnValue> key;
        for (std::size_t c = 0; c < read.column_count(); ++c)
            key.push_back({read.columns()[c].name, read.cell(row, c)});
        return key;
    };
    // The position in this list is also the row number: row 0 is refused for doc, row 1 for note,
    // row 2 for memo and row 3 for pic. The article belongs to the entry because the message says
    // "an xml" but "a text".
    const std::pair<const char*, const char*> refused[] = {
        {"doc", "an xml"}, {"note", "a text"}, {"memo", "an ntext"}, {"pic", "an image"}};
    for (std::size_t row = 0; row < std::size(refused); ++row) {
        const auto& [column, what] = refused[row];
        const std::string error = std::string("Invalid data format: Column [") + column +
                                  "] holds " + what +
                                  " value, which SQL Server cannot compare with =: a row of a "
                                  "table without key cannot be told apart by it, so it is not "
                                  "changed";
        // Update and delete are both tried, as each of them has to find its row by the same
        // whole-row key. The new value of the update plays no part in the refusal.
        for (const RowEdit& edit :
             {RowEdit::update(key_of(row), {{"label", CellValue::from_text("Q")}}),
              RowEdit::remove(key_of(row))}) {
            SCOPED_TRACE(column);
            const auto before = server_log().size();
            auto logged = driver->row_edit_log_texts("gauges", "loose_docs", {edit});
            ASSERT_TRUE(logged);
            EXPECT_NE((*logged)[0].find(error), std::string::npos) << (*logged)[0];
            auto edited = driver->apply_row_edits("gauges", "loose_docs", {edit}, {});
            ASSERT_FALSE(edited);
            EXPECT_EQ(edited.error().display(), "Change 1 failed: " + error);
            const auto log = server_log();
            for (std::size_t i = before; i < log.size(); ++i)
                EXPECT_EQ(log[i].second.find("TRANSACTION"), std::string::npos) << log[i].second;
        }
    }
    auto edited = driver->apply_row_edits(
        "gauges", "loose_docs",
        {RowEdit::update(key_of(4), {{"label", CellValue::from_text("Z")}})}, {});
    // Row 4 is the one whose four such values are NULL. Its key names the same columns as the
    // refused ones, so the refusal depends on the values and not on the types of the columns.
    ASSERT_TRUE(edited) << edited.error().display();
    EXPECT_EQ(*edited, 1u);
}

// A row with NULL spatial values is matched by IS NULL, as any column.
TEST_F(SqlServerDriverTest, KeylessRowsWithNullSpatialValuesAreEditedByEveryColumn) {
    auto driver = open();
    ASSERT_TRUE(driver);
    auto page = driver->fetch_rows("gauges", "loose_shapes", {{}, 100, 0});
    ASSERT_TRUE(page && page->first_rows()) << (page ? "no rows" : page.error().display());
    const auto& read = *page->first_rows();
    ASSERT_EQ(read.row_count(), 6u);
    std::vector<driver::ColumnValue> key;
    for (std::size_t c = 0; c < read.column_count(); ++c)
        key.push_back({read.columns()[c].name, read.cell(4, c)});
    // A precondition of the test: shape and area of row 4 must both be NULL, as otherwise the edit
    // would be refused and the match by IS NULL would not be reached.
    ASSERT_TRUE(key[1].value.is_null() && key[2].value.is_null());
    auto edited =
        driver->apply_row_edits("gauges", "loose_shapes",
                                {RowEdit::update(key, {{"label", CellValue::from_text("D")}})}, {});
    ASSERT_TRUE(edited) << edited.error().display();
    EXPECT_EQ(*edited, 1u);
    // The key has to follow the update. The row is now labelled D, and a delete that still looked
    // for d would match nothing and fail.
    key[0].value = CellValue::from_text("D");
    auto removed = driver->apply_row_edits("gauges", "loose_shapes", {RowEdit::remove(key)}, {});
    ASSERT_TRUE(removed) << removed.error().display();
    auto after = driver->fetch_rows("gauges", "loose_shapes", {{}, 100, 0});
    ASSERT_TRUE(after && after->first_rows());
    EXPECT_EQ(column_texts(*after->first_rows(), 0),
              (std::vector<std::string>{"a", "b", "c", "c", "e"}));
}

// Another session replaces the row read by one of the same label and another shape: the edit of
// the row read must not reach the new one.
TEST_F(SqlServerDriverTest, AKeylessSpatialRowReplacedSinceItWasReadIsNotChanged) {
    // Two drivers, each with its own connections, play the two users: a reads and later edits, b
    // changes the table in between.
    auto a = open();
    auto b = open();
    ASSERT_TRUE(a && b);
    auto page = a->fetch_rows("gauges", "loose_shapes", {{}, 100, 0});
    ASSERT_TRUE(page && page->first_rows()) << (page ? "no rows" : page.error().display());
    const auto read = *page->first_rows();
    ASSERT_EQ(column_texts(read, 0)[1], "b");
    std::vector<driver::ColumnValue> key;
    for (std::size_t c = 0; c < read.column_count(); ++c)
        key.push_back({read.columns()[c].name, read.cell(1, c)});
    ASSERT_TRUE(
        b->execute(std::nullopt, "DELETE FROM [gauges].[loose_shapes] WHERE [label] = N'b'", 10));
    // The new row takes over the label b, leaves area NULL as it was in the row read, and gets the
    // shape of the row after it. The two rows then differ in nothing but the shape, so a match
    // that left the shape out would find the new row and change it.
    auto added = b->apply_row_edits(
        "gauges", "loose_shapes",
        {RowEdit::insert({{"label", CellValue::from_text("b")}, {"shape", read.cell(2, 1)}})}, {});
    ASSERT_TRUE(added) << added.error().display();
    auto edited =
        a->apply_row_edits("gauges", "loose_shapes",
                           {RowEdit::update(key, {{"label", CellValue::from_text("X")}})}, {});
    EXPECT_FALSE(edited) << "a row that was not the one read was changed";
    auto after = a->fetch_rows("gauges", "loose_shapes", {{}, 100, 0});
    ASSERT_TRUE(after && after->first_rows());
    const auto labels = column_texts(*after->first_rows(), 0);
    // Both counts are needed: no X shows that the new label was not written, and a single b shows
    // that the row added by the other session is still there.
    EXPECT_EQ(std::ranges::count(labels, "X"), 0);
    EXPECT_EQ(std::ranges::count(labels, "b"), 1);
}

// The first import writes a NULL beside bound values, and the second one gives values for an
// identity column. Both run without a conflict policy, so plain INSERT statements are expected and
// not a MERGE.
TEST_F(SqlServerDriverTest, ImportsRowsInOneTransaction) {
    auto driver = open();
    ASSERT_TRUE(driver);
    const std::vector<std::vector<CellValue>> rows = {
        {CellValue::from_int(5), CellValue::from_text("e")},
        {CellValue::from_int(6), CellValue::null()}};
    std::atomic<bool> cancel{false};
    auto summary = driver->import_rows(
        "dbo", "audited", {"id", "value"}, rows, {}, [](std::uint64_t) {}, cancel);
    ASSERT_TRUE(summary) << summary.error().display();
    EXPECT_EQ(summary->written, 2u);
    // The table starts with two rows, and the two imported ones make four.
    EXPECT_EQ(driver->count_rows("dbo", "audited", {}).value_or(0), 4u);
    // The identity column given by the file switches IDENTITY_INSERT on around the rows.
    auto with_id = driver->import_rows(
        "dbo", "customers", {"id", "name"},
        std::vector<std::vector<CellValue>>{{CellValue::from_int(9), CellValue::from_text("I")}},
        {}, [](std::uint64_t) {}, cancel);
    ASSERT_TRUE(with_id) << with_id.error().display();
    const auto sent = texts(server_log());
    auto on = std::find(sent.begin(), sent.end(), "SET IDENTITY_INSERT [dbo].[customers] ON");
    ASSERT_NE(on, sent.end());
    // The statements around the insert are checked by their distance from the one that switches
    // IDENTITY_INSERT on. The insert must come straight after it, as the server rejects explicit
    // identity values while the setting is off.
    EXPECT_EQ(*(on + 1), R"(INSERT INTO "dbo"."customers" ("id", "name") VALUES (@P1, @P2))");
    // A NULL is written into the text, not bound.
    const auto null_in_text =
        std::find(sent.begin(), sent.end(),
                  R"(INSERT INTO "dbo"."audited" ("id", "value") VALUES (@P1, @P2), (@P3, NULL))");
    // Parameters are numbered by bound values and not by cells: the four cells of the two rows use
    // @P1 to @P3, and the NULL takes no number.
    EXPECT_NE(null_in_text, sent.end());
    // The setting belongs to the session and can be on for one table at a time, so it is switched
    // off before the commit. Left on, it would get in the way of the next import into another
    // table on the same session.
    EXPECT_EQ(*(on + 2), "SET IDENTITY_INSERT [dbo].[customers] OFF");
    EXPECT_EQ(*(on + 3), "COMMIT TRANSACTION; SET XACT_ABORT OFF;");
    auto none = driver->import_rows(
        "dbo", "audited", {}, rows, {}, [](std::uint64_t) {}, cancel);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().display(), "Invalid data format: No columns selected for import");
}

TEST_F(SqlServerDriverTest, ImportsWithAConflictPolicyAsOneMerge) {
    auto driver = open();
    ASSERT_TRUE(driver);
    using driver::ConflictPolicy;
    std::atomic<bool> cancel{false};
    // Reads the value column after each import. A page that cannot be read gives an empty list,
    // which fails the comparison that follows, so the helper needs no check of its own.
    const auto values = [&] {
        auto page = driver->fetch_rows("dbo", "audited", {{}, 10, 0});
        std::vector<std::string> out;
        if (!page) return out;
        const auto& rows = *page->first_rows();
        for (std::size_t i = 0; i < rows.row_count(); ++i)
            out.push_back(rows.cell(i, 1).is_null() ? "NULL"
                                                    : driver::cell_display_text(rows.cell(i, 1)));
        return out;
    };
    // Id 1 exists with the value a and id 7 does not, so one import takes both branches of the
    // merge. The same rows are used for Skip and Update, which makes the difference between the
    // two visible in row 1.
    const std::vector<std::vector<CellValue>> both = {
        {CellValue::from_int(1), CellValue::from_text("new")},
        {CellValue::from_int(7), CellValue::null()}};
    driver::ImportOptions skip{ConflictPolicy{ConflictPolicy::Skip{{"id"}}}};
    ASSERT_TRUE(driver->import_rows("dbo", "audited", {"id", "value"}, both, skip, {}, cancel));
    // Skip leaves row 1 at a but still inserts row 7. When the update runs after it, both ids
    // match, so that import changes row 1 to new and adds no row.
    EXPECT_EQ(values(), (std::vector<std::string>{"a", "b", "NULL"}));
    driver::ImportOptions update{ConflictPolicy{ConflictPolicy::Update{{"id"}}}};
    ASSERT_TRUE(driver->import_rows("dbo", "audited", {"id", "value"}, both, update, {}, cancel));
    EXPECT_EQ(values(), (std::vector<std::string>{"new", "b", "NULL"}));
    driver::ImportOptions replace{
        ConflictPolicy{ConflictPolicy::Replace{{"id"}, {{"value", std::nullopt}}}}};
    // Only the key is imported here. The value column is listed in the policy without a
    // replacement text, and row 2 goes from b to NULL, where Update would have had nothing to set.
    ASSERT_TRUE(driver->import_rows("dbo", "audited", {"id"},
                                    std::vector<std::vector<CellValue>>{{CellValue::from_int(2)}},
                                    replace, {}, cancel));
    EXPECT_EQ(values(), (std::vector<std::string>{"new", "NULL", "NULL"}));
    const auto sent = texts(server_log());
    // This is the text of the Update policy, as it has both branches. HOLDLOCK keeps the range of
    // the key locked, so another session cannot insert the same id between the match and the
    // insert. The NULL is cast to the column's type because a bare one in a VALUES list has no
    // type of its own. The key column is missing from the SET list, being equal already.
    EXPECT_NE(std::find(sent.begin(), sent.end(),
                        "MERGE INTO [dbo].[audited] WITH (HOLDLOCK) AS [tgt] USING (VALUES (@P1, "
                        "@P2), (@P3, CAST(NULL AS "
                        "nvarchar(50)))) AS [src] ([id], [value]) ON [tgt].[id] = [src].[id] WHEN "
                        "MATCHED THEN UPDATE SET "
                        "[tgt].[value] = [src].[value] WHEN NOT MATCHED THEN INSERT ([id], "
                        "[value]) VALUES ([src].[id], "
                        "[src].[value]);"),
              sent.end());

    // A key that is not imported is refused before the table is emptied.
    driver::ImportOptions bad_key{ConflictPolicy{ConflictPolicy::Update{{"ID"}}}, true, true};
    // The key is spelled "ID" and the imported column "id", and the names are compared with their
    // letter case, so the key counts as not imported.
    auto refused =
        driver->import_rows("dbo", "audited", {"id", "value"}, both, bad_key, {}, cancel);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "Invalid data format: Conflict key columns must all be imported");
    // Rows 1, 2 and 7 are still there. A check made after the emptying would have left none of
    // them.
    EXPECT_EQ(driver->count_rows("dbo", "audited", {}).value_or(0), 3u);
}

// Constraint names are unique within a schema on SQL Server, so a copy that kept the names of its
// source could not be created beside it. The default and the primary key therefore get names
// derived from the new table.
TEST_F(SqlServerDriverTest, CopiesATableUnderNewConstraintNames) {
    auto driver = open();
    ASSERT_TRUE(driver);
    auto copy = driver->copy_table_statements("dbo", "customers", "customers_copy", true);
    ASSERT_TRUE(copy) << copy.error().display();
    // At least three statements are needed because the test looks at the first (the table), the
    // second (the index) and the last (the rows).
    ASSERT_GE(copy->size(), 3u);
    const std::string& create = copy->front().sql;
    EXPECT_TRUE(create.starts_with("CREATE TABLE [dbo].[customers_copy] (")) << create;
    EXPECT_NE(create.find("CONSTRAINT [DF_customers_copy_email] DEFAULT (N'none')"),
              std::string::npos)
        << create;
    EXPECT_NE(create.find("CONSTRAINT [PK_customers_copy] PRIMARY KEY CLUSTERED ([id] ASC)"),
              std::string::npos);
    EXPECT_EQ((*copy)[1].sql,
              "CREATE UNIQUE NONCLUSTERED INDEX [ix_customers_copy_email] ON "
              "[dbo].[customers_copy] ([email] ASC);");
    EXPECT_TRUE(copy->back().sql.starts_with(
        "SET IDENTITY_INSERT [dbo].[customers_copy] ON; BEGIN TRY INSERT INTO"))
        << copy->back().sql;
    // The schema's own names are taken, letter case aside: orders already has PK_orders.
    auto clash = driver->copy_table_statements("dbo", "customers", "Orders", false);
    ASSERT_TRUE(clash) << clash.error().display();
    // PK_Orders would collide with PK_orders, as the names are compared without regard to case,
    // and so gets the suffix _2. The default's name is free and stays without a suffix, so the
    // number is given for each name and not for the table as a whole.
    EXPECT_NE(clash->front().sql.find("CONSTRAINT [PK_Orders_2] PRIMARY KEY"), std::string::npos)
        << clash->front().sql;
    EXPECT_NE(clash->front().sql.find("CONSTRAINT [DF_Orders_email]"), std::string::npos)
        << clash->front().sql;
    auto gone = driver->copy_table_statements("dbo", "nope", "nope_copy", false);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().display(), "Query failed: Table dbo.nope does not exist");
    // A name made up of blanks counts as empty and is refused, although blanks around other
    // characters are kept as they are.
    auto blank = driver->copy_table_statements("dbo", "customers", "  ", false);
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().display(), "Invalid data format: New table name cannot be empty");
}

TEST_F(SqlServerDriverTest, CopiesLeaveOutKeysTriggersAndColumnsTheServerFills) {
    auto driver = open();
    ASSERT_TRUE(driver);
    auto copy = driver->copy_table_statements("reports", "totals", " totals_copy ", true);
    ASSERT_TRUE(copy) << copy.error().display();
    for (const auto& statement : *copy) {
        EXPECT_TRUE(statement.params.empty());
        EXPECT_EQ(statement.sql.find("FOREIGN KEY"), std::string::npos) << statement.sql;
        EXPECT_EQ(statement.sql.find("TRIGGER"), std::string::npos) << statement.sql;
    }
    // The name is used as given, blanks and all.
    EXPECT_TRUE(copy->front().sql.starts_with("CREATE TABLE [reports].[ totals_copy ] ("))
        << copy->front().sql;
    // The block switches IDENTITY_INSERT off on both ways out: in the CATCH before THROW passes
    // the error on, and at the end after success. Otherwise a failed copy would leave the setting
    // on for the session. The column list names just id and amount, since a column that the server
    // fills accepts no inserted values.
    EXPECT_EQ(copy->back().sql,
              "SET IDENTITY_INSERT [reports].[ totals_copy ] ON; BEGIN TRY INSERT INTO [reports].[ "
              "totals_copy ] ([id], "
              "[amount]) SELECT [id], [amount] FROM [reports].[totals]; END TRY BEGIN CATCH SET "
              "IDENTITY_INSERT "
              "[reports].[ totals_copy ] OFF; THROW; END CATCH; SET IDENTITY_INSERT [reports].[ "
              "totals_copy ] OFF;");

    // Every derived name is cut to the server's limit with a hash of the whole name.
    const std::string long_name(200, 'n');
    auto cut = driver->copy_table_statements("reports", "totals", long_name, false);
    ASSERT_TRUE(cut) << cut.error().display();
    const std::string& create = cut->front().sql;
    // The offset 12 is the length of "CONSTRAINT [", so start points to the first character of the
    // name and the text up to the next bracket is the name itself.
    const auto start = create.find("CONSTRAINT [") + 12;
    const std::string key_name = create.substr(start, create.find(']', start) - start);
    // SQL Server allows 128 characters in an identifier. With 200 characters from the table alone
    // the name is too long, so it is built from 119 characters of the name, an underscore at
    // position 119 and 8 hex digits from 120 to 127: 119 + 1 + 8 = 128. The hash keeps two long
    // names with the same beginning apart.
    EXPECT_EQ(key_name.size(), 128u) << key_name;
    EXPECT_EQ(key_name[119], '_') << key_name;
    EXPECT_EQ(key_name.find_first_not_of("0123456789abcdef", 120), std::string::npos) << key_name;
}

TEST_F(SqlServerDriverTest, EmptiesAndDropsTables) {
    auto driver = open();
    ASSERT_TRUE(driver);
    ASSERT_TRUE(driver->truncate_table("dbo", "orders"));
    // The fallback is 9 and not 0, because 0 is the expected count here and a failed one must not
    // look like an emptied table.
    EXPECT_EQ(driver->count_rows("dbo", "orders", {}).value_or(9), 0u);
    ASSERT_TRUE(driver->drop_table("sales", "items"));
    EXPECT_TRUE(value_of(driver->list_tables("sales")).empty());
    // Dropping the same table again is an error from the server, so a table drop is sent without
    // IF EXISTS, unlike the drop of a sequence below.
    auto again = driver->drop_table("sales", "items");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().display(),
              "Query failed: Invalid object name 'sales.items'. (error 208)");

    // A sequence, the one object kind the tree lists here, drops; any other kind is refused unsent.
    ASSERT_TRUE(
        driver->drop_object("dbo", {"used'seq", std::nullopt, driver::SchemaObjectKind::Sequence}));
    auto type =
        driver->drop_object("dbo", {"money2", std::nullopt, driver::SchemaObjectKind::Type});
    ASSERT_FALSE(type);
    EXPECT_EQ(type.error().display(), "Drop object");
    // The last text sent; its connection's reset on coming back follows it.
    auto sent = texts(server_log());
    // Two entries are needed, because the last one is taken off before the one in front of it is
    // read.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent.back(), "[reset]");
    sent.pop_back();
    // The quote in used'seq is written once: inside brackets only a closing bracket would have to
    // be doubled. That this is the last text before the reset also shows that the refused drop of
    // the type sent nothing.
    EXPECT_EQ(sent.back(), "DROP SEQUENCE IF EXISTS [dbo].[used'seq]");
}

// The test server reads no WHERE clause (it refuses this one): what it was sent shows the raw text
// on its own line.
TEST_F(SqlServerDriverTest, RawFiltersEndingInALineCommentEndTheirLine) {
    auto driver = open();
    ASSERT_TRUE(driver);
    driver::PageRequest page{
        {{driver::FilterCondition{
             "", {CellValue::from_text("id > 0 -- note")}, driver::FilterOperator::Raw}},
         driver::SortSpec{"name", driver::SortDirection::Ascending}},
        2,
        0};
    (void)driver->fetch_rows("dbo", "customers", page);
    const auto sent = texts(server_log());
    // The filter ends in a line comment, so the text after it has to start on a new line. On the
    // same line the ORDER BY would become part of the comment, and the server would get a
    // statement without its sorting.
    EXPECT_NE(std::find_if(sent.begin(), sent.end(),
                           [](const std::string& sql) {
                               return sql.find("WHERE id > 0 -- note\n ORDER BY [name]") !=
                                      std::string::npos;
                           }),
              sent.end());
}

}  // namespace
}  // namespace velmo::db::sqlserver::testing
