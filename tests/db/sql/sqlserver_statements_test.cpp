/*
 * Compares the T-SQL text and parameter lists produced for SQL Server with exact expected strings,
 * without a database. Selects and edits are first built as statements and then rendered, which is
 * where the @P markers are numbered. Other helpers work on finished text: they convert or inline
 * markers, add a one-row limit, name spatial SRIDs or wrap an insert. These must leave quoted text
 * alone and keep markers and values in step.
 */
#include <gtest/gtest.h>

#include "db/driver/sql_dialect.h"
#include "db/sql/render.h"
#include "db/sql/row_edit_statements.h"
#include "db/sql/sqlserver_table_select.h"
#include "db/sql/sqlserver_text.h"
#include "db/sql/table_copy.h"

namespace velmo::db::sql {
namespace {

using driver::CellValue;
using driver::FilterCondition;
using driver::FilterOperator;

TEST(SqlServerTableSelect, TurnsUnreadableTypesIntoText) {
    // Mixed-case type names show that the match ignores case, and decimal(10,2) that a type with
    // arguments passes through unchanged. The name we]rd needs its bracket doubled.
    const std::vector<SqlServerColumn> columns = {
        {"id", "int"},          {"price", "money"},          {"tip", "SmallMoney"},
        {"shape", "geometry"},  {"place", "Geography"},      {"node", "hierarchyid"},
        {"any", "sql_variant"}, {"amount", "decimal(10,2)"}, {"we]rd", "money"},
    };
    const auto select = sqlserver_table_select(
        "dbo", "orders", columns,
        {FilterCondition{"id", {CellValue::from_int(3)}, FilterOperator::Gt}});
    ASSERT_TRUE(select.has_value());
    const auto rendered = render_statement(driver::kDialectSqlServer, *select);
    // Money is converted with style 2, which keeps all four decimals where the default would round
    // to two. Spatial values become the SRID, a semicolon and the text form; nvarchar(11) has room
    // for the longest 32-bit integer, -2147483648.
    EXPECT_EQ(
        rendered.sql,
        "SELECT [id], CONVERT(nvarchar(40), [price], 2) AS [price], CONVERT(nvarchar(40), [tip], "
        "2) AS "
        "[tip], CAST([shape].STSrid AS nvarchar(11)) + N';' + [shape].ToString() AS [shape], "
        "CAST([place].STSrid AS nvarchar(11)) + N';' + [place].ToString() AS [place], "
        "[node].ToString() AS "
        "[node], [any], [amount], CONVERT(nvarchar(40), [we]]rd], "
        "2) AS "
        "[we]]rd] FROM \"dbo\".\"orders\" WHERE \"id\" > @P1");
    EXPECT_EQ(rendered.params, std::vector{CellValue::from_int(3)});
}

// A script's rows: spatial values in their binary form (their SRID with them), sql_variant as
// itself so its values can be told apart; the rest as the table tab reads them.
TEST(SqlServerTableSelect, ScriptsReadValuesInAFormThatWritesBack) {
    const std::vector<SqlServerColumn> columns = {{"shape", "geometry"},
                                                  {"place", "Geography"},
                                                  {"node", "hierarchyid"},
                                                  {"any", "sql_variant"},
                                                  {"price", "money"}};
    // The final true selects the script form. It changes the spatial columns to varbinary, while
    // hierarchyid and money read as before.
    const auto select = sqlserver_table_select("dbo", "t", columns, {}, true);
    ASSERT_TRUE(select.has_value());
    EXPECT_EQ(render_statement(driver::kDialectSqlServer, *select).sql,
              "SELECT CAST([shape] AS varbinary(max)) AS [shape], CAST([place] AS varbinary(max)) "
              "AS [place], [node].ToString() AS [node], [any], CONVERT(nvarchar(40), [price], 2) "
              "AS [price] FROM \"dbo\".\"t\"");
}

// A spatial text written back names its SRID, whichever marker its value got: a NULL takes none,
// a plain text and a column of another type stay bound as they are.
TEST(SqlServerSpatialValues, WriteBackUnderTheirOwnSrid) {
    const std::vector<std::pair<std::string, std::string>> types = {
        {"id", "int"}, {"shape", "geometry"}, {"area", "Geography"}, {"note", "nvarchar"}};
    struct Case {
        std::vector<driver::ColumnValue> values;
        std::string sql;
    };
    // In the second case both NULLs are written inline and use no marker, so area gets @P1
    // although it is the third column. The SRID therefore has to be matched to the marker its
    // value really got, not to the column position.
    const Case cases[] = {
        {{{"id", CellValue::from_int(1)},
          {"shape", CellValue::from_spatial_text("POINT (1 2)", 3857)},
          {"area", CellValue::from_spatial_text("POINT (2 1)", 4269)}},
         "INSERT INTO \"dbo\".\"t\" (\"id\", \"shape\", \"area\") VALUES (@P1, "
         "geometry::STGeomFromText(@P2, 3857), geography::STGeomFromText(@P3, 4269))"},
        {{{"id", CellValue::null()},
          {"shape", CellValue::null()},
          {"area", CellValue::from_spatial_text("POINT (2 1)", 4326)}},
         "INSERT INTO \"dbo\".\"t\" (\"id\", \"shape\", \"area\") VALUES (NULL, NULL, "
         "geography::STGeomFromText(@P1, 4326))"},
        {{{"shape", CellValue::from_text("POINT (1 2)")},
          {"note", CellValue::from_spatial_text("POINT (1 2)", 0)}},
         "INSERT INTO \"dbo\".\"t\" (\"shape\", \"note\") VALUES (@P1, @P2)"},
    };
    for (const Case& c : cases) {
        const auto edit = driver::RowEdit::insert(c.values);
        auto statement =
            row_edit_statement(driver::kDialectSqlServer, "dbo", "t", edit, false, std::nullopt);
        ASSERT_TRUE(statement);
        // Rewrites the finished statement in place, so it needs the same edit the statement was
        // built from to tell which value stands behind each marker.
        tsql_keep_spatial_srids(*statement, edit, types);
        EXPECT_EQ(statement->sql, c.sql);
    }
}

TEST(SqlServerTableSelect, NoColumnsSelectsAllAndFilterErrorsPassThrough) {
    const auto all = sqlserver_table_select("dbo", "t", {}, {});
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(render_statement(driver::kDialectSqlServer, *all).sql, "SELECT * FROM \"dbo\".\"t\"");
    // Between needs two values and gets none. The error must come back to the caller even though
    // there are no columns to convert.
    const auto refused =
        sqlserver_table_select("dbo", "t", {}, {FilterCondition{"a", {}, FilterOperator::Between}});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(),
              "Invalid data format: Filter condition Between has an incorrect number of values: 0");
}

// T-SQL has no LIMIT: a row limit is TOP after the verb, a page is OFFSET ... FETCH.
TEST(SqlServerRender, RowLimitsAreWrittenTheTsqlWay) {
    // Each variant below is a copy of an earlier one with one part changed, so the order of these
    // lines matters.
    SelectStatement top;
    top.from = TableRef{"dbo", "t"};
    top.order_by = OrderBy{"name", true};
    top.limit = QueryValue{std::uint64_t{50}};
    SelectStatement page = top;
    page.offset = QueryValue{std::uint64_t{100}};
    SelectStatement unordered_page = page;
    // T-SQL accepts OFFSET only after an ORDER BY, so a page without a sort gets ORDER BY (SELECT
    // NULL).
    unordered_page.order_by.reset();
    SelectStatement skip = page;
    skip.limit.reset();
    // TOP stands before SET in the text, so the limit takes @P1 and the new value of a takes @P2.
    UpdateStatement update{TableRef{"dbo", "t"},
                           {{"a", QueryValue{std::int64_t{1}}}},
                           {},
                           QueryValue{std::uint64_t{1}}};
    DeleteStatement remove{TableRef{"dbo", "t"}, {}, QueryValue{std::uint64_t{1}}};
    const std::pair<Statement, std::string> cases[] = {
        {top, "SELECT TOP (@P1) * FROM \"dbo\".\"t\" ORDER BY \"name\" DESC"},
        {page,
         "SELECT * FROM \"dbo\".\"t\" ORDER BY \"name\" DESC OFFSET @P1 ROWS FETCH NEXT @P2 "
         "ROWS ONLY"},
        {unordered_page,
         "SELECT * FROM \"dbo\".\"t\" ORDER BY (SELECT NULL) OFFSET @P1 ROWS FETCH NEXT @P2 "
         "ROWS ONLY"},
        {skip, "SELECT * FROM \"dbo\".\"t\" ORDER BY \"name\" DESC OFFSET @P1 ROWS"},
        {update, "UPDATE TOP (@P1) \"dbo\".\"t\" SET \"a\" = @P2"},
        {remove, "DELETE TOP (@P1) FROM \"dbo\".\"t\""},
    };
    for (const auto& [statement, sql] : cases)
        EXPECT_EQ(render_statement(driver::kDialectSqlServer, statement).sql, sql);
    // Values follow the order of the markers in the text, so the offset 100 comes before the limit
    // 50.
    EXPECT_EQ(render_statement(driver::kDialectSqlServer, page).params,
              (std::vector{CellValue::from_uint(100), CellValue::from_uint(50)}));
}

TEST(TsqlParameters, NumbersByFirstUseAndWritesNullInline) {
    const std::vector<CellValue> values = {CellValue::from_int(1), CellValue::null(),
                                           CellValue::from_text("x")};
    // $3 comes first and becomes @P1, and its second use shares that number. $1 becomes @P2, and
    // $2 is null, so it is written as NULL and takes no number. $4, $0, $007 and the huge number
    // have no value behind them and just keep their digits after @P. Text in quotes or brackets is
    // skipped, with ]] read as an escaped bracket.
    const auto out = tsql_parameters(
        "SELECT $3, $1, $3, $2, '$1''$2', \"$1\", [$1]]$2], $4, $0, $007, "
        "$99999999999999999999999, $x, $",
        values);
    EXPECT_EQ(out.sql,
              "SELECT @P1, @P2, @P1, NULL, '$1''$2', \"$1\", [$1]]$2], @P4, @P0, @P007, "
              "@P99999999999999999999999, $x, $");
    EXPECT_EQ(out.params, (std::vector{CellValue::from_text("x"), CellValue::from_int(1)}));
    EXPECT_EQ(tsql_parameters("SELECT '$1", values).sql,
              "SELECT '$1");  // an open quote runs to the end
}

TEST(TsqlInlineParams, WritesValuesOnlyInPlaceOfWholeMarkers) {
    std::vector<CellValue> twelve;
    // Twelve values are needed to show that @P12 is read whole, not as @P1 followed by a 2.
    for (int i = 1; i <= 12; ++i) twelve.push_back(CellValue::from_int(i));
    // A marker must match in full and in case, so @P1_x, @P1x and @p1 stay. @P0 and @P2 stay too
    // when there is just one value. Text is written as an N'' literal with its quotes doubled, and
    // an unclosed quote protects everything after it.
    const struct {
        std::string sql;
        std::vector<CellValue> values;
        std::string expected;
    } cases[] = {
        {"UPDATE t SET a = @P1, b = @P2 WHERE c = @P3",
         {CellValue::from_text("it's"), CellValue::null(), CellValue::from_int(5)},
         "UPDATE t SET a = N'it''s', b = NULL WHERE c = 5"},
        {"SELECT @P1_x, @P1x, @p1, (@P1), '@P1', [@P1], \"@P1\", @P0, @P2",
         {CellValue::from_int(7)},
         "SELECT @P1_x, @P1x, @p1, (7), '@P1', [@P1], \"@P1\", @P0, @P2"},
        {"SELECT @P12, @P1", twelve, "SELECT 12, 1"},
        {"SELECT '@P1", {CellValue::from_int(7)}, "SELECT '@P1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tsql_inline_params({c.sql, c.values}), c.expected) << c.sql;
}

TEST(TsqlLimitOneRow, RewritesOnlyUpdateAndDelete) {
    // Only the upper-case verbs at the start are recognised, so the lower-case update comes back
    // unchanged. The limit is a literal 1 and needs no marker of its own.
    const std::pair<std::string, std::string> cases[] = {
        {"UPDATE t SET a = 1", "UPDATE TOP (1) t SET a = 1"},
        {"DELETE FROM t WHERE a = 1", "DELETE TOP (1) FROM t WHERE a = 1"},
        {"INSERT INTO t VALUES (1)", "INSERT INTO t VALUES (1)"},
        {"update t SET a = 1", "update t SET a = 1"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(tsql_limit_one_row(driver::SqlWithParams{in, {CellValue::from_int(1)}}).sql, out);
    }
}

TEST(SqlServerIdentityInsertWrap, SwitchesOffOnSuccessAndFailure) {
    const driver::SqlWithParams insert{"INSERT INTO [dbo].[t2] ([a]) SELECT [a] FROM [dbo].[t]",
                                       {CellValue::from_int(5)}};
    const auto wrapped = sqlserver_identity_insert_wrap(insert, "dbo", "t2");
    // IDENTITY_INSERT is a session setting that can be ON for one table at a time, so leaving it
    // on would affect later statements. THROW ends the batch, so the CATCH block has to switch it
    // off first; the last SET covers the successful path.
    EXPECT_EQ(
        wrapped.sql,
        "SET IDENTITY_INSERT [dbo].[t2] ON; BEGIN TRY INSERT INTO [dbo].[t2] ([a]) SELECT [a] FROM "
        "[dbo].[t]; END TRY BEGIN CATCH SET IDENTITY_INSERT [dbo].[t2] OFF; THROW; END CATCH; SET "
        "IDENTITY_INSERT [dbo].[t2] OFF;");
    // The wrapper adds no markers, so the insert's values still line up.
    EXPECT_EQ(wrapped.params, insert.params);
}

}  // namespace
}  // namespace velmo::db::sql
