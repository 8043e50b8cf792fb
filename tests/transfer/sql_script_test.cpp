// SQL scripts of exported rows: the SQL Server form (schema-qualified INSERTs, SET
// IDENTITY_INSERT around explicit identity values, at most 1000 rows a statement), statements of
// the chosen size across the batches the rows come in, and the columns an INSERT leaves out.

#include <gtest/gtest.h>

#include "transfer/export_file.h"
#include "transfer/insert_batch.h"

namespace velmo::transfer {
namespace {

using db::driver::CellValue;
using db::driver::ResultColumn;
using db::driver::ResultSet;

ResultSet people(int count) {
    ResultSet rows(std::vector<ResultColumn>{{"id", std::nullopt}, {"name", std::nullopt}});
    for (int i = 1; i <= count; ++i)
        rows.append_row(std::vector<CellValue>{CellValue::from_int(i),
                                               CellValue::from_text(i == 2 ? "O'Neil" : "p")});
    return rows;
}

ExportFormat script(std::uint8_t dialect, std::optional<std::string> schema,
                    std::vector<std::string> identity, std::uint64_t per_insert = 100) {
    ExportFormat format;
    format.kind = FormatKind::Sql;
    format.sql.table = "people";
    format.sql.dialect = dialect;
    format.sql.rows_per_insert = per_insert;
    format.sql.drop_table = true;
    format.sql.schema = std::move(schema);
    format.sql.identity_columns = std::move(identity);
    return format;
}

std::size_t count_of(const std::string& text, std::string_view what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

TEST(SqlServerScript, NamesTheSchemaAndWrapsIdentityValues) {
    const auto rows = people(2);
    EXPECT_EQ(export_text(rows, script(5, "sales", {"id"})),
              "SET ANSI_NULLS ON;\nSET QUOTED_IDENTIFIER ON;\nSET DATEFORMAT ymd;\n\n"
              "DROP TABLE IF EXISTS [sales].[people];\n"
              "SET IDENTITY_INSERT [sales].[people] ON;\n"
              "INSERT INTO [sales].[people] ([id], [name]) VALUES\n"
              "(1, N'p'),\n(2, N'O''Neil');\n"
              "SET IDENTITY_INSERT [sales].[people] OFF;\n\n");
    // No identity column among those written, or no schema: no identity lines. The DROP names
    // the table the INSERTs fill.
    struct Case {
        std::optional<std::string> schema;
        std::vector<std::string> identity;
        const char* table;
    };
    const Case cases[] = {
        {"sales", {}, "[sales].[people]"},
        {"sales", {"ID"}, "[sales].[people]"},  // names match exactly
        {std::nullopt, {"id"}, "[people]"},
        {"odd]name", {"id"}, "[odd]]name].[people]"},
    };
    for (const auto& c : cases) {
        const std::string text = export_text(rows, script(5, c.schema, c.identity));
        const std::string table = c.table;
        EXPECT_NE(text.find("INSERT INTO " + table + " ([id], [name]) VALUES\n"), std::string::npos)
            << text;
        EXPECT_NE(text.find("DROP TABLE IF EXISTS " + table + ";\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("IDENTITY_INSERT") == std::string::npos,
                  !c.schema || c.identity != std::vector<std::string>{"id"})
            << text;
    }
    // An identity column that is generated is not written, so no identity lines either.
    auto generated = script(5, "sales", {"id"});
    generated.sql.generated_columns = {"id"};
    EXPECT_EQ(export_text(rows, generated).find("IDENTITY_INSERT"), std::string::npos);
    // Other engines ignore schema and identity names.
    const std::string pg = export_text(rows, script(1, "sales", {"id"}));
    EXPECT_EQ(pg.find("IDENTITY_INSERT"), std::string::npos);
    EXPECT_NE(pg.find("INSERT INTO \"people\" (\"id\", \"name\") VALUES\n"), std::string::npos)
        << pg;
    // No row: the identity lines still pair up.
    EXPECT_EQ(
        export_text(people(0), script(5, "dbo", {"id"})),
        "SET ANSI_NULLS ON;\nSET QUOTED_IDENTIFIER ON;\nSET DATEFORMAT ymd;\n\nDROP TABLE IF "
        "EXISTS [dbo].[people];\n"
        "SET IDENTITY_INSERT [dbo].[people] ON;\nSET IDENTITY_INSERT [dbo].[people] OFF;\n\n");
}

// The definition ends in one semicolon and an empty line, whatever white space and semicolons
// it ended in; a semicolon before white space stays.
TEST(SqlScript, CreateTableEndsInOneSemicolon) {
    const std::pair<const char*, const char*> cases[] = {
        {"CREATE TABLE t (a int);\n", "CREATE TABLE t (a int);\n\n"},
        {"CREATE TABLE t (a int);;", "CREATE TABLE t (a int);\n\n"},
        {"CREATE TABLE t (a int)\u00a0\u2028", "CREATE TABLE t (a int);\n\n"},
        {"CREATE TABLE t (a int); ;", "CREATE TABLE t (a int); ;\n\n"},
    };
    for (const auto& [definition, written] : cases) {
        auto format = script(2, std::nullopt, {});
        format.sql.drop_table = false;
        format.sql.create_table = definition;
        EXPECT_EQ(export_text(people(0), format), std::string("\n") + written + "\n") << definition;
    }
}

// The triggers that end a definition are made after the rows, which would fire them; a
// definition that does not end in them stays whole.
TEST(SqlScript, TriggersEndingTheDefinitionFollowTheRows) {
    const db::driver::TriggerInfo first{
        "a", "BEFORE", "INSERT", "CREATE TRIGGER a BEFORE INSERT ON people BEGIN SELECT 1; END"};
    const db::driver::TriggerInfo second{
        "b", "AFTER", "INSERT", "CREATE TRIGGER b AFTER INSERT ON people BEGIN SELECT 2; END"};
    const std::string table =
        "CREATE TABLE people (id INTEGER, name TEXT);\nCREATE INDEX ix ON people (id);";
    const std::string both = table + "\n" + first.definition + ";\n" + second.definition + ";";
    auto format = script(2, std::nullopt, {});
    format.sql.drop_table = false;
    format.sql.create_table = both;
    move_triggers_after_rows(format.sql, {first, second});
    EXPECT_EQ(export_text(people(1), format),
              "\n" + table + "\n\nINSERT INTO \"people\" (\"id\", \"name\") VALUES\n(1, 'p');\n\n" +
                  first.definition + ";\n" + second.definition + ";\n\n");
    struct Case {
        std::uint8_t dialect;
        std::vector<db::driver::TriggerInfo> triggers;
    };
    const Case whole[] = {{2, {second, first}}, {1, {first}}, {5, {first, second}}};
    for (const auto& c : whole) {
        SqlOptions sql;
        sql.dialect = c.dialect;
        sql.create_table = both;
        move_triggers_after_rows(sql, c.triggers);
        EXPECT_EQ(sql.create_table, both);
        EXPECT_TRUE(sql.triggers.empty());
    }
}

// A SQL Server definition's triggers, each in a batch of its own, come after the rows: rows in
// a trigger's batch would be its body.
TEST(SqlServerScript, TriggersOfTheDefinitionFollowTheRows) {
    auto format = script(5, "dbo", {});
    format.sql.drop_table = false;
    const std::string trigger =
        "GO\nCREATE TRIGGER [dbo].[tr] ON [dbo].[people] AFTER INSERT AS\nINSERT INTO log VALUES "
        "(1);";
    format.sql.create_table =
        "CREATE TABLE [dbo].[people] ([id] int);\nCREATE INDEX [ix] ON "
        "[dbo].[people] ([id]);\n" +
        trigger + "\n";
    EXPECT_EQ(export_text(people(1), format),
              "SET ANSI_NULLS ON;\nSET QUOTED_IDENTIFIER ON;\nSET DATEFORMAT ymd;\n\n"
              "CREATE TABLE [dbo].[people] ([id] int);\nCREATE INDEX [ix] ON [dbo].[people] "
              "([id]);\n\n"
              "INSERT INTO [dbo].[people] ([id], [name]) VALUES\n(1, N'p');\n" +
                  trigger + "\nGO\n\n");
    // Other engines write the definition as it is.
    auto other = format;
    other.sql.dialect = 1;
    EXPECT_NE(export_text(people(1), other).find(trigger + "\n\nINSERT INTO"), std::string::npos);
}

TEST(SqlServerScript, StatementsHoldTheChosenRowsAcrossBatchesAndSqlServerAtMost1000) {
    struct Case {
        std::uint8_t dialect;
        std::uint64_t per_insert;
        std::size_t batch;  // rows handed over at a time
        int rows;
        std::vector<std::size_t> statement_rows;
    };
    const Case cases[] = {
        {5, 5000, 1000, 2500, {1000, 1000, 500}}, {1, 5000, 1000, 2500, {2500}},
        {2, 100, 70, 250, {100, 100, 50}},        {0, 0, 3, 3, {1, 1, 1}},
        {5, 1000, 999, 1001, {1000, 1}},
    };
    for (const auto& c : cases) {
        const auto rows = people(c.rows);
        ExportWriter writer(script(c.dialect, "dbo", {}, c.per_insert), column_names(rows));
        for (std::size_t first = 0; first < rows.row_count(); first += c.batch)
            writer.write_rows(rows, first, std::min(c.batch, rows.row_count() - first));
        writer.finish();
        const std::string text = writer.pending();
        std::vector<std::size_t> sizes;
        for (auto at = text.find("INSERT INTO"); at != std::string::npos;
             at = text.find("INSERT INTO", at + 1)) {
            const auto end = text.find(";\n", at);
            sizes.push_back(count_of(text.substr(at, end - at), "\n("));
        }
        EXPECT_EQ(sizes, c.statement_rows) << int(c.dialect) << " " << c.per_insert;
        EXPECT_EQ(writer.rows_written(), static_cast<std::uint64_t>(c.rows));
    }
}

// The MySQL family's statement limit counts the statement's bytes as written: its INSERT INTO
// head and column list, a text's multibyte characters and escapes, a binary's hex digits and
// prefix, and the ";\n" that ends it. A row at the limit fits, one byte over is refused naming
// it, and rows that fit only apart go in statements of their own, none split.
TEST(InsertBatches, KeepEachStatementWithinTheByteLimitAsWritten) {
    const CellValue values[] = {
        CellValue::from_text("\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"),
        CellValue::from_text("O'Neil \\ \"q\" \\' ''"),
        CellValue::from_bytes(std::string("\x00\xff'\\\x00", 5)),
    };
    for (const CellValue& value : values) {
        ResultSet rows(std::vector<ResultColumn>{{"id", std::nullopt}, {"v", std::nullopt}});
        rows.append_row(std::vector<CellValue>{CellValue::from_int(7), value});
        ResultSet two = rows;
        two.append_row(std::vector<CellValue>{CellValue::from_int(7), value});
        const auto written =
            [](const ResultSet& r,
               std::size_t most) -> std::pair<std::string, std::optional<std::string>> {
            ExportFormat format = script(0, std::nullopt, {}, 100);
            format.sql.drop_table = false;
            format.sql.statement_bytes_most = most;
            ExportWriter writer(format, column_names(r));
            writer.write_rows(r, 0, r.row_count());
            writer.finish();
            return {writer.pending(), writer.refusal()};
        };
        const std::string one = written(rows, 0).first;
        const auto at = one.find("INSERT INTO");
        ASSERT_NE(at, std::string::npos);
        const std::string statement = one.substr(at, one.find(";\n", at) + 2 - at);
        const std::string both = written(two, 0).first;
        const std::size_t both_size = both.find(";\n", at) + 2 - at;
        SCOPED_TRACE(statement);

        EXPECT_EQ(written(rows, statement.size()), written(rows, 0)) << "a row at the limit";
        const auto over = written(rows, statement.size() - 1);
        ASSERT_TRUE(over.second);
        EXPECT_NE(over.second->find("Row 1 of table people"), std::string::npos) << *over.second;
        EXPECT_NE(over.second->find(std::to_string(statement.size()) + " bytes"), std::string::npos)
            << *over.second;

        EXPECT_EQ(written(two, both_size).first, both);
        const auto apart = written(two, both_size - 1);
        EXPECT_FALSE(apart.second);
        EXPECT_EQ(apart.first,
                  one.substr(0, at) + statement + statement + one.substr(at + statement.size()));
    }
}

TEST(InsertBatches, LeaveGeneratedColumnsOutByExactName) {
    const std::vector<std::string> columns = {"id", "total", "Total", "note"};
    EXPECT_EQ(included_column_indexes(columns, {"Total"}), (std::vector<std::size_t>{0, 1, 3}));
    EXPECT_EQ(included_column_names(columns, {0, 1, 3}),
              (std::vector<std::string>{"id", "total", "note"}));

    InsertBatch batch(2, "t", columns, {"Total"}, 10);
    // A short row gets NULL for what it lacks.
    const std::vector<CellValue> short_row = {CellValue::from_int(1), CellValue::from_int(2)};
    EXPECT_FALSE(batch.add(short_row));
    std::string out;
    batch.flush_to(out);
    EXPECT_EQ(out, "INSERT INTO \"t\" (\"id\", \"total\", \"note\") VALUES\n(1, 2, NULL);\n");
    batch.flush_to(out);  // nothing pending: nothing more
    EXPECT_EQ(count_of(out, "INSERT"), 1u);

    // Every column generated: rows are counted, no statement is written.
    InsertBatch all_generated(0, "t", {"a"}, {"a"}, 1);
    EXPECT_TRUE(all_generated.add(short_row));
    all_generated.flush_to(out);
    EXPECT_EQ(all_generated.pending(), 0u);
    EXPECT_EQ(count_of(out, "INSERT"), 1u);

    const std::vector<std::vector<CellValue>> two = {{CellValue::from_int(1)}, {CellValue::null()}};
    EXPECT_EQ(insert_statement(1, "t", {"id"}, two, true),
              "INSERT INTO \"t\" (\"id\") OVERRIDING SYSTEM VALUE VALUES\n(1),\n(NULL);\n");
    EXPECT_EQ(insert_statement(0, "t", {"id"}, two, true),
              "INSERT INTO `t` (`id`) VALUES\n(1),\n(NULL);\n");
    EXPECT_EQ(insert_statement_sqlserver("s", "t", {"id"}, two),
              "INSERT INTO [s].[t] ([id]) VALUES\n(1),\n(NULL);\n");
    EXPECT_EQ(insert_statement_sqlserver(std::nullopt, "t", {"id"}, two),
              "INSERT INTO [t] ([id]) VALUES\n(1),\n(NULL);\n");

    db::driver::ColumnDescription plain, identity, lower;
    plain.name = "a";
    identity.name = "b";
    identity.extra = "IDENTITY";
    lower.name = "c";
    lower.extra = "identity";
    EXPECT_EQ(identity_column_names({plain, identity, lower}), (std::vector<std::string>{"b"}));
}

}  // namespace
}  // namespace velmo::transfer
