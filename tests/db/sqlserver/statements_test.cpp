// The SQL Server statement texts the driver writes without asking the server.

#include <gtest/gtest.h>

#include <limits>
#include <regex>

#include "db/sql/sqlserver_table_script.h"
#include "db/sql/sqlserver_types.h"
#include "db/sqlserver/driver.h"
#include "db/sqlserver/runner.h"
#include "db/sqlserver/sequences.h"

namespace velmo::db::sqlserver {
namespace {

using driver::CellValue;

// The arguments after the type name are the length in bytes, then precision, then scale, and each
// type reads just the ones it needs. An nvarchar character takes two bytes, so 200 bytes give
// nvarchar(100), and a length of -1 means max. The decimal ignores its length of 9 and takes 18
// and 2 from the other two.
TEST(SqlServerStatements, TypeTexts) {
    EXPECT_EQ(sql::sqlserver_column_type_text("nvarchar", 200, 0, 0), "nvarchar(100)");
    EXPECT_EQ(sql::sqlserver_column_type_text("nvarchar", -1, 0, 0), "nvarchar(max)");
    EXPECT_EQ(sql::sqlserver_column_type_text("varbinary", -1, 0, 0), "varbinary(max)");
    EXPECT_EQ(sql::sqlserver_column_type_text("decimal", 9, 18, 2), "decimal(18,2)");
    // A precision of 53 is the server's default for float, so the text drops it; 24 is not the
    // default and has to be written.
    EXPECT_EQ(sql::sqlserver_column_type_text("float", 8, 24, 0), "float(24)");
    EXPECT_EQ(sql::sqlserver_column_type_text("float", 8, 53, 0), "float");
    // datetime2 shows its scale of 7 and leaves the precision of 27 out.
    EXPECT_EQ(sql::sqlserver_column_type_text("datetime2", 8, 27, 7), "datetime2(7)");
    EXPECT_EQ(sql::sqlserver_column_type_text("INT", 4, 10, 0), "int");
    // A blank after the comma is accepted. An empty text, a semicolon, a quote or a letter outside
    // ASCII is refused, since a type cannot be bracketed or quoted when it is placed in a
    // statement.
    EXPECT_TRUE(sql::sqlserver_is_plain_type_text("decimal(10, 2)"));
    for (const char* bad : {"", "int; DROP TABLE x", "nvarchar(N'x')", "n\u00e4me"})
        EXPECT_FALSE(sql::sqlserver_is_plain_type_text(bad)) << bad;
}

// Inside brackets only the closing bracket is doubled, so a]b becomes [a]]b]. Inside a literal the
// single quote is doubled, and the N prefix keeps the text Unicode.
TEST(SqlServerStatements, NamesAndLiteralsAreQuoted) {
    EXPECT_EQ(qualified_name("a]b", "t"), "[a]]b].[t]");
    EXPECT_EQ(sql::sqlserver_literal("it's"), "N'it''s'");
    // The arguments are schema, table, column and comment text. Passing a column is what adds the
    // level2 pair; each name goes in as a literal, not in brackets, so the table o'k is written
    // N'o''k'.
    EXPECT_EQ(sql::sqlserver_comment_statement("dbo", "o'k", std::string("c"), "Who's"),
              "EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'Who''s', "
              "@level0type = "
              "N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'o''k', "
              "@level2type = "
              "N'COLUMN', @level2name = N'c';");
}

// The script is a list of statements in an order that can run: the table with its constraints,
// then its indexes, then the comments, then the triggers. Indexes and comments refer to a table
// that has to exist by then.
TEST(SqlServerStatements, TableScriptOrder) {
    sql::SqlServerTableSpec spec;
    spec.database_collation = "Latin1_General_CI_AS";
    // The values are filled by position: name, type, identity seed and increment, default name and
    // expression, and, at the end, collation, comment and nullability. The collation of name
    // equals database_collation, so no COLLATE is written for it; code differs from it and gets
    // one.
    spec.columns = {{"id", "int", std::pair<std::string, std::string>{"1", "1"}, std::nullopt,
                     std::nullopt, std::nullopt, std::nullopt, false},
                    {"name", "nvarchar(100)", std::nullopt,
                     std::pair<std::string, std::string>{"DF_t_name", "(N'x')"}, std::nullopt,
                     "Latin1_General_CI_AS", std::string("label"), true},
                    {"code", "varchar(5)", std::nullopt, std::nullopt, std::nullopt,
                     "Latin1_General_BIN", std::nullopt, true}};
    // The three flags at the end are primary key, unique and unique constraint. PK_t therefore
    // moves into CREATE TABLE as a constraint, while ix_name becomes a CREATE UNIQUE INDEX of its
    // own. In the key list, true beside a column means descending. The columnstore index leaves a
    // comment line in the script, so its absence is visible.
    spec.indexes = {{"PK_t", "CLUSTERED", {{"id", false}}, {}, std::nullopt, true, true, false},
                    {"ix_name",
                     "NONCLUSTERED",
                     {{"name", true}},
                     {"code"},
                     std::string("[name] IS NOT NULL"),
                     false,
                     true,
                     false},
                    {"cs", "CLUSTERED COLUMNSTORE", {}, {}, std::nullopt, false, false, false}};
    spec.checks = {{"CK_t", "([id]>(0))"}};
    // The update action stands before the delete action here, but the clause writes ON DELETE
    // first: SET NULL, CASCADE becomes ON DELETE CASCADE ON UPDATE SET NULL. NO ACTION is the
    // server's default and is left out, as FK_quiet shows.
    spec.foreign_keys = {{"FK_t", {"id"}, "dbo", "u", {"uid"}, "SET NULL", "CASCADE"},
                         {"FK_quiet", {"id"}, "dbo", "v", {"vid"}, "NO ACTION", "NO ACTION"}};
    // CREATE TRIGGER must be the first statement of its batch, so a GO entry comes before it. The
    // two line breaks at the end of the definition are trimmed.
    spec.triggers = {
        {"tr", "AFTER", "INSERT", "CREATE TRIGGER tr ON t AFTER INSERT AS SELECT 1\n\n"}};
    const auto script = sql::sqlserver_create_table_script("dbo", "t", spec);
    const std::vector<std::string> expected = {
        "CREATE TABLE [dbo].[t] (\n"
        "    [id] int IDENTITY(1,1) NOT NULL,\n"
        "    [name] nvarchar(100) NULL CONSTRAINT [DF_t_name] DEFAULT (N'x'),\n"
        "    [code] varchar(5) COLLATE Latin1_General_BIN NULL,\n"
        "    CONSTRAINT [PK_t] PRIMARY KEY CLUSTERED ([id] ASC),\n"
        "    CONSTRAINT [CK_t] CHECK ([id]>(0)),\n"
        "    CONSTRAINT [FK_t] FOREIGN KEY ([id]) REFERENCES [dbo].[u] ([uid]) ON DELETE CASCADE "
        "ON UPDATE SET NULL,\n"
        "    CONSTRAINT [FK_quiet] FOREIGN KEY ([id]) REFERENCES [dbo].[v] ([vid])\n"
        ");",
        "CREATE UNIQUE NONCLUSTERED INDEX [ix_name] ON [dbo].[t] ([name] DESC) INCLUDE ([code]) "
        "WHERE [name] IS NOT "
        "NULL;",
        "-- cs: CLUSTERED COLUMNSTORE index not scripted",
        "EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'label', @level0type "
        "= N'SCHEMA', "
        "@level0name = N'dbo', @level1type = N'TABLE', @level1name = N't', @level2type = "
        "N'COLUMN', @level2name = "
        "N'name';",
        "GO",
        "CREATE TRIGGER tr ON t AFTER INSERT AS SELECT 1",
    };
    // Comparing the whole list pins the order and the number of statements as well as their texts.
    EXPECT_EQ(script, expected);
}

// Constraint names are shared across a schema, so a copy in the same schema cannot keep those of
// its source. Where the old table name stands as a whole part of a name, the new one replaces it:
// CK_orders becomes CK_o2. Otherwise the new table name is put in front: chk_total becomes
// o2_chk_total.
TEST(SqlServerStatements, ACopysConstraintsGetNamesOfTheirOwn) {
    sql::SqlServerTableSpec spec;
    spec.columns.resize(1);
    spec.columns[0].name = "total";
    // The capital O shows that the old table name is found whatever its letter case:
    // DF_Orders_total still becomes DF_o2_total.
    spec.columns[0].default_constraint.emplace("DF_Orders_total", "0");
    spec.checks = {{"chk_total", "([total]>0)"}, {"CK_orders", "([total]<9)"}};
    spec.indexes.resize(3);
    spec.indexes[0].name = "PK_orders";
    // Here orders is only the tail of a longer word, so it is not replaced and the name gets the
    // prefix: o2_ix_preorders.
    spec.indexes[1].name = "ix_preorders";
    spec.indexes[2].name = "orders";
    const struct {
        std::string target;
        std::vector<std::string> taken;
        std::vector<std::string> names;  // default, checks, indexes
    } cases[] = {
        {"o2", {}, {"DF_o2_total", "o2_chk_total", "CK_o2", "PK_o2", "o2_ix_preorders", "o2"}},
        // Taken names, letter case aside, and the names the copy itself has just taken.
        {"o2",
         {"pk_O2", "PK_o2_2", "o2_CHK_total"},
         {"DF_o2_total", "o2_chk_total_2", "CK_o2", "PK_o2_3", "o2_ix_preorders", "o2"}},
    };
    // In the second case PK_o2 is taken as pk_O2 and PK_o2_2 is taken too, so the counter goes on
    // to PK_o2_3. The check's name is taken once and gets _2.
    for (const auto& c : cases) {
        const auto copy = sql::sqlserver_spec_for_copy(spec, "orders", c.target, c.taken);
        EXPECT_EQ(
            (std::vector<std::string>{
                copy.columns[0].default_constraint->first, copy.checks[0].name, copy.checks[1].name,
                copy.indexes[0].name, copy.indexes[1].name, copy.indexes[2].name}),
            c.names);
    }
    // A long new name: every derived name is cut to 128 characters with a hash tag, and stays
    // unique.
    const std::string long_name(200, 'n');
    const auto copy = sql::sqlserver_spec_for_copy(spec, "orders", long_name, {});
    // The tag is an underscore and eight hex digits, nine characters, which leaves 119 of the 128
    // that SQL Server allows in a name. PK_orders keeps PK_ and 116 letters; the index once named
    // orders keeps 119 letters.
    const std::regex cut("(PK_)?n+_[0-9a-f]{8}");
    // The check and the last index both keep the same 119 letters, so only their tags can tell
    // them apart.
    for (const auto* name : {&copy.indexes[0].name, &copy.indexes[2].name, &copy.checks[0].name}) {
        EXPECT_EQ(name->size(), 128u) << *name;
        EXPECT_TRUE(std::regex_match(*name, cut)) << *name;
    }
    EXPECT_NE(copy.indexes[0].name, copy.indexes[2].name);
}

// Builds one row in the column order that sequence_statement reads. Counting from zero, the start
// is column 4, the increment 5, the limits 6 and 7, the cycle flag 8, the cache size 9, the last
// value 10 and the cached flag 11. The numbers are handed over as text, so a case can also hold
// one that does not parse.
std::vector<CellValue> sequence_row(const char* type, const char* start, const char* inc,
                                    const char* lo, const char* hi, bool cycling, const char* cache,
                                    const char* last, bool cached) {
    // A null pointer becomes a NULL cell. Only the cache size and the last value go through here;
    // the other texts must not be null.
    auto text_or_null = [](const char* t) {
        return t ? CellValue::from_text(t) : CellValue::null();
    };
    return {CellValue::from_text(type),
            CellValue::from_int(8),
            CellValue::from_uint(19),
            CellValue::from_uint(0),
            CellValue::from_text(start),
            CellValue::from_text(inc),
            CellValue::from_text(lo),
            CellValue::from_text(hi),
            CellValue::from_uint(cycling ? 1 : 0),
            text_or_null(cache),
            text_or_null(last),
            CellValue::from_uint(cached ? 1 : 0)};
}

// The rebuilt sequence starts at the next value it would have given, which is the last value plus
// the increment: 10 and 5 give START WITH 15. Starting at the declared value again would hand out
// numbers that are already in use.
TEST(SqlServerStatements, SequencesGoOnWhereTheyStand) {
    struct Case {
        const char* name;
        std::vector<CellValue> row;
        std::string expected;
    };
    const std::string prefix = "CREATE SEQUENCE [dbo].[s] AS bigint START WITH ";
    // When the next value passes a limit, a cycling sequence goes on from the opposite one: 100 +
    // 1 is above 100, so it starts at 1, and 1 - 1 is below 1, so it starts at 100. A cached
    // sequence without a size gets a bare CACHE, an uncached one NO CACHE.
    const std::vector<Case> cases = {
        // Never used: it starts where it was declared to, not one increment later.
        {"unused", sequence_row("bigint", "1000", "1", "1", "5000", false, nullptr, nullptr, true),
         prefix + "1000 INCREMENT BY 1 MINVALUE 1 MAXVALUE 5000 NO CYCLE CACHE"},
        {"used, cache 50", sequence_row("bigint", "1", "5", "1", "100", false, "50", "10", true),
         prefix + "15 INCREMENT BY 5 MINVALUE 1 MAXVALUE 100 NO CYCLE CACHE 50"},
        {"not cached", sequence_row("bigint", "1", "1", "1", "100", false, nullptr, "3", false),
         prefix + "4 INCREMENT BY 1 MINVALUE 1 MAXVALUE 100 NO CYCLE NO CACHE"},
        {"cycles up", sequence_row("bigint", "1", "1", "1", "100", true, nullptr, "100", false),
         prefix + "1 INCREMENT BY 1 MINVALUE 1 MAXVALUE 100 CYCLE NO CACHE"},
        {"cycles down", sequence_row("bigint", "100", "-1", "1", "100", true, nullptr, "1", false),
         prefix + "100 INCREMENT BY -1 MINVALUE 1 MAXVALUE 100 CYCLE NO CACHE"},
    };
    for (const auto& c : cases) {
        auto text = sequence_statement("dbo", "s", c.row);
        // The test stops here on an error, because the next line reads the value.
        ASSERT_TRUE(text) << c.name << ": " << text.error().display();
        EXPECT_EQ(*text, c.expected) << c.name;
    }
    // The next value would be 101, above the maximum of 100, and without cycling there is no value
    // to start from. The result is an error, not a statement.
    auto exhausted = sequence_statement(
        "dbo", "s", sequence_row("bigint", "1", "1", "1", "100", false, nullptr, "100", false));
    ASSERT_FALSE(exhausted);
    EXPECT_EQ(exhausted.error().display(),
              "Query failed: Sequence s is exhausted and cannot be rebuilt");
    // The increment x is not a number. The error names column 5, the zero-based place of the
    // increment in the row.
    auto bad = sequence_statement(
        "dbo", "s", sequence_row("bigint", "1", "x", "1", "100", false, nullptr, nullptr, true));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().display(), "Query failed: Unexpected sequence value in column 5");
}

// Only a single UPDATE, DELETE or INSERT with VALUES asks for the count. A second statement, an
// OUTPUT clause or an INSERT that reads from a SELECT turns it off.
TEST(SqlServerStatements, OnlyLoneDataChangesReportTheirCount) {
    struct Case {
        const char* sql;
        bool counted;
    };
    // OUTPUT is judged as a bare word: a column written [output] does not count as the clause,
    // while the unbracketed one does, so that update goes without a count.
    const std::vector<Case> cases = {
        {"UPDATE t SET a = 1 WHERE id = 2", true},
        {"DELETE FROM t WHERE id = 2", true},
        {"INSERT INTO t (a) VALUES (1)", true},
        {"UPDATE t SET a = 1; SELECT * FROM t", false},
        {"INSERT INTO t SELECT * FROM u", false},
        {"DELETE FROM t OUTPUT deleted.id WHERE id = 1", false},
        {"EXEC dbo.p", false},
        {"UPDATE t SET a = 1; SET NOCOUNT ON", false},
        {"UPDATE t SET [output] = 1", true},
        {"UPDATE t SET output = 1", false},
        {"SELECT 1", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(wants_affected_count(c.sql), c.counted) << c.sql;
}

// Each pair holds a view and a view it reads, and the one that is read must be created first. With
// no pairs the list keeps its order.
TEST(SqlServerStatements, ViewsFollowTheViewsTheyRead) {
    EXPECT_EQ(order_views({"a", "b", "c"}, {}), (std::vector<std::string>{"a", "b", "c"}));
    // a reads c and b reads a, so the order is c, a, b. The repeated pair, the view that reads
    // itself and the pair for x, which is not in the list, change nothing.
    EXPECT_EQ(
        order_views({"a", "b", "c"}, {{"a", "c"}, {"b", "a"}, {"b", "a"}, {"c", "c"}, {"x", "a"}}),
        (std::vector<std::string>{"c", "a", "b"}));
    // A cycle still lists every view once.
    EXPECT_EQ(order_views({"a", "b"}, {{"a", "b"}, {"b", "a"}}),
              (std::vector<std::string>{"a", "b"}));
}

// Cells are read by position, and each has its own fallback when it is NULL, missing or of another
// kind.
TEST(SqlServerStatements, ProcessRowsReadEveryCellByItsKind) {
    const auto null = CellValue::null();
    const auto text = [](const char* t) { return CellValue::from_text(t); };
    struct Case {
        const char* name;
        std::vector<CellValue> row;
        driver::ProcessRow expected;
    };
    // A missing login or host becomes an empty text, while an empty or NULL database, and an empty
    // or NULL statement, become no value. A negative id becomes 0. A duration sent as the text 12
    // becomes 0 and not 12, and a flag sent as the text 1 counts as false. The largest unsigned id
    // is held to the signed maximum, and cells past the end of a short row read like NULL.
    const std::vector<Case> cases = {
        {"a running statement",
         {CellValue::from_int(53), text("velmo"), text("app:51000"), text("shop"),
          text("running · LCK_M_S"), CellValue::from_int(12), text("UPDATE t SET a = 1"),
          CellValue::from_uint(1)},
         {53, "velmo", "app:51000", "shop", "running · LCK_M_S", 12, "UPDATE t SET a = 1", true,
          true}},
        {"no login, host, database or request yet",
         {CellValue::from_int(54), null, null, text(""), text("sleeping"), null, null,
          CellValue::from_uint(0)},
         {54, "", "", std::nullopt, "sleeping", std::nullopt, std::nullopt, false}},
        {"a negative id and a duration of another kind",
         {CellValue::from_int(-5), text("u"), text("h"), null, text("s"), text("12"), text(""),
          text("1")},
         {0, "u", "h", std::nullopt, "s", 0, std::nullopt, false}},
        {"an id above the signed range, and a short row",
         {CellValue::from_uint(std::numeric_limits<std::uint64_t>::max()), text("u")},
         {static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()), "u", "",
          std::nullopt, "", std::nullopt, std::nullopt, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(process_row(c.row), c.expected) << c.name;
}

// Sizes arrive in kilobytes and leave in bytes: 8 becomes 8192, 16 becomes 16384, and the total is
// their sum, 24576.
TEST(SqlServerStatements, TableSizeRows) {
    auto full = table_size_row({CellValue::from_text("t"), CellValue::from_uint(10),
                                CellValue::from_int(8), CellValue::from_int(16)});
    ASSERT_TRUE(full);
    EXPECT_EQ(full->row_estimate, 10u);
    EXPECT_EQ(full->table_size, 8192u);
    EXPECT_EQ(full->index_size, 16384u);
    EXPECT_EQ(full->total_size, 24576u);
    // A negative row count is raised to 0. The row has no fourth cell, so the index size stays
    // without a value instead of becoming 0.
    auto three = table_size_row(
        {CellValue::from_text("t"), CellValue::from_int(-3), CellValue::from_int(8)});
    ASSERT_TRUE(three);
    EXPECT_EQ(three->row_estimate, 0u);
    EXPECT_EQ(three->table_size, 8192u);
    EXPECT_FALSE(three->index_size);
    // A NULL count means the estimate is not known, which is kept apart from an estimate of 0.
    auto null_count = table_size_row({CellValue::from_text(""), CellValue::null()});
    ASSERT_TRUE(null_count);
    EXPECT_FALSE(null_count->row_estimate);
    // The first cell has to be a text, so a number there gives no row at all.
    EXPECT_FALSE(table_size_row({CellValue::from_int(1)}));
}

}  // namespace
}  // namespace velmo::db::sqlserver
