// The copy's and the export's check of values written into a DuckDB UNION column, against what
// DuckDB itself does with the literal a copy writes.

#include <fmt/format.h>

#include <fstream>

#include "db/driver/row_edit.h"
#include "db/sql/sql_literal.h"
#include "duckdb_fixture.h"
#include "transfer/export_file.h"

namespace velmo::db::duckdb::testing {
namespace {

class DuckDbUnionWrites : public DuckDbFixture {};

struct UnionCase {
    std::string type;
    std::string value;  // an expression naming its member
    bool goes_back;     // the copy's literal lands in the member the value came from
};

// Each value is read as a copy reads it, checked, and its literal inserted into a column of the
// same type: the check keeps exactly the values that land in their own member again, and
// Duplicate Row writes those and refuses the others.
TEST_F(DuckDbUnionWrites, TheCheckKeepsTheValuesWhoseLiteralLandsInTheirOwnMember) {
    const std::vector<UnionCase> cases = {
        {"UNION(i INTEGER, s VARCHAR)", "union_value(i := 1)", true},
        {"UNION(i INTEGER, s VARCHAR)", "union_value(s := '1')", true},
        {"UNION(i INTEGER, s VARCHAR)", "union_value(s := 'x')", true},
        {"UNION(b BIGINT, s VARCHAR)", "union_value(b := 5)", true},
        {"UNION(b BIGINT, s VARCHAR)", "union_value(b := 3000000000)", true},
        {"UNION(x DOUBLE, s VARCHAR)", "union_value(x := 2.5)", true},
        {"UNION(bl BLOB, s VARCHAR)", "union_value(bl := '\\xAB'::BLOB)", true},
        // Two members read as the same kind: the literal picks one of them.
        {"UNION(a BIGINT, b INTEGER)", "union_value(a := 1)", false},
        {"UNION(x DOUBLE, y FLOAT)", "union_value(y := 1.5)", false},
        {"UNION(m DECIMAL(10,2), s VARCHAR)", "union_value(m := 1.5)", false},
        {"UNION(k BOOLEAN, s VARCHAR)", "union_value(k := true)", false},
        // One member of the kind, but its literal lands in another member or in none.
        {"UNION(d DATE, s VARCHAR)", "union_value(d := DATE '2024-01-01')", false},
        {"UNION(d DATE, n INTEGER)", "union_value(d := DATE '2024-01-01')", false},
        {"UNION(t TINYINT, s VARCHAR)", "union_value(t := 5)", false},
        {"UNION(l INTEGER[], n INTEGER)", "union_value(l := [1, 2])", false},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type + " " + c.value);
        const std::string from = fmt::format("uw_from_{}", number);
        const std::string to = fmt::format("uw_to_{}", number++);
        run(fmt::format("CREATE TABLE {} (v {})", from, c.type));
        run(fmt::format("CREATE TABLE {} (v {})", to, c.type));
        run(fmt::format("INSERT INTO {} VALUES ({})", from, c.value));
        const auto read = query("SELECT v FROM " + from);
        ASSERT_EQ(read.row_count(), 1U);
        const driver::CellValue value = read.row(0)[0];
        const driver::WrittenColumn column{"v", read.columns()[0].type_name.value_or("")};
        const auto refused = driver_->refuse_unreadable_texts(
            std::span(&column, 1), 1, [&](std::size_t, std::size_t) { return &value; });

        std::string literal;
        sql::sql_literal(kDialectDuckDb, value, literal);
        const bool inserted =
            driver_
                ->execute(std::nullopt, fmt::format("INSERT INTO {} VALUES ({})", to, literal),
                          driver::RunOptions::kNoRowLimit)
                .has_value();
        bool same_member = false;
        if (inserted) {
            const auto same = query(fmt::format(
                "SELECT union_tag(a.v) = union_tag(b.v) AND a.v::VARCHAR = b.v::VARCHAR "
                "FROM {} a, {} b",
                from, to));
            same_member = same.row_count() == 1 &&
                          same.row(0)[0].kind() == driver::CellKind::Text &&
                          same.row(0)[0].payload() == "true";
        }
        EXPECT_EQ(same_member, c.goes_back) << literal;
        EXPECT_EQ(!refused.has_value(), c.goes_back) << literal;
        // Duplicate Row: the same value through the row edits, refused with the same message.
        const auto duplicated =
            driver_->apply_row_edits("main", to, {driver::RowEdit::insert({{"v", value}})}, {});
        EXPECT_EQ(duplicated.has_value(), c.goes_back)
            << (duplicated ? "" : duplicated.error().display());
        if (!duplicated) {
            EXPECT_EQ(duplicated.error().display(),
                      "Change 1 failed: Invalid data format: The value of column v (" + c.type +
                          ") cannot be written as SQL: its literal would not go back into the "
                          "member of the union it came from");
        }
        if (refused) {
            EXPECT_EQ(refused->display(),
                      "Invalid data format: The value of column v (" + column.type +
                          ") cannot be written as SQL: its literal would not go back into the "
                          "member of the union it came from");
        }
    }
}

// A typed edit hands back text whatever member the cell holds: written over a cell of another
// member it is refused with the copy's message and the row kept; a value that lands in the
// member the cell holds, or any over a NULL cell, is written there.
TEST_F(DuckDbUnionWrites, AnEditIsRefusedWhereItWouldMoveTheCellToAnotherMember) {
    struct EditCase {
        std::string held;  // the cell before the edit
        driver::CellValue typed;
        std::string after;  // the cell after the edit, as member=text; empty: refused
    };
    const std::vector<EditCase> cases = {
        {"union_value(i := 5)", driver::CellValue::from_text("7"), ""},
        {"union_value(i := 5)", driver::CellValue::from_text("abc"), ""},
        {"union_value(i := 5)", driver::CellValue::from_int(7), "i=7"},
        {"union_value(s := 'x')", driver::CellValue::from_text("7"), "s=7"},
        {"union_value(s := 'x')", driver::CellValue::from_int(7), ""},
        {"NULL", driver::CellValue::from_text("7"), "s=7"},
    };
    run("CREATE TABLE uw_edit (id INTEGER PRIMARY KEY, v UNION(i INTEGER, s VARCHAR))");
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held + " <- " + driver::cell_display_text(c.typed));
        ++id;
        run(fmt::format("INSERT INTO uw_edit VALUES ({}, {})", id, c.held));
        const auto before = query(
            fmt::format("SELECT union_tag(v) || '=' || v::VARCHAR FROM uw_edit WHERE id = {}", id));
        const auto edited = driver_->apply_row_edits(
            "main", "uw_edit",
            {driver::RowEdit::update({{"id", driver::CellValue::from_int(id)}}, {{"v", c.typed}})},
            {});
        const auto after = query(
            fmt::format("SELECT union_tag(v) || '=' || v::VARCHAR FROM uw_edit WHERE id = {}", id));
        ASSERT_EQ(after.row_count(), 1U);
        if (c.after.empty()) {
            ASSERT_FALSE(edited.has_value());
            EXPECT_EQ(edited.error().display(),
                      "Change 1 failed: Invalid data format: The value of column v (UNION(i "
                      "INTEGER, s VARCHAR)) cannot be written as SQL: its literal would not go "
                      "back into the member of the union it came from");
            EXPECT_EQ(driver::cell_display_text(after.row(0)[0]),
                      driver::cell_display_text(before.row(0)[0]));
        } else {
            ASSERT_TRUE(edited.has_value()) << edited.error().display();
            EXPECT_EQ(driver::cell_display_text(after.row(0)[0]), c.after);
        }
    }
}

// The SQL export asks the same check before it writes: a file of a UNION whose value would land in
// another member is not written, and one whose values go back is.
TEST_F(DuckDbUnionWrites, TheSqlExportRefusesAValueThatWouldLandInAnotherMember) {
    run("CREATE TABLE uw_export (id INTEGER, one UNION(i INTEGER, s VARCHAR), "
        "two UNION(a BIGINT, b INTEGER))");
    run("INSERT INTO uw_export VALUES (1, union_value(i := 1), NULL), "
        "(2, union_value(s := '1'), union_value(a := 1))");
    const storage::testing::TempFolder folder;
    const auto target = folder / "out.sql";
    transfer::ExportFormat format;
    format.kind = transfer::FormatKind::Sql;
    format.sql.table = "uw_copy";
    format.sql.dialect = driver::kDialectDuckDb;
    std::atomic<std::uint64_t> progress{0};
    const std::atomic<bool> cancel{false};
    const auto check = transfer::engine_rows_check(driver_, format);
    const auto refused =
        transfer::write_export(query("SELECT id, one, two FROM uw_export ORDER BY id"), format,
                               target, progress, cancel, check);
    const auto* failed = std::get_if<transfer::outcome::Failed>(&refused);
    ASSERT_TRUE(failed);
    EXPECT_NE(failed->message.find("The value of column two (union(a bigint, b integer)) cannot "
                                   "be written as SQL: its literal would not go back into the "
                                   "member of the union it came from"),
              std::string::npos)
        << failed->message;
    EXPECT_FALSE(std::filesystem::exists(target));

    const auto written = transfer::write_export(query("SELECT id, one FROM uw_export ORDER BY id"),
                                                format, target, progress, cancel, check);
    ASSERT_TRUE(std::holds_alternative<transfer::outcome::Done>(written));
    run("CREATE TABLE uw_copy (id INTEGER, one UNION(i INTEGER, s VARCHAR))");
    std::ifstream in(target, std::ios::binary);
    run(std::string(std::istreambuf_iterator<char>(in), {}));
    const auto same = query(
        "SELECT count(*) FROM uw_export a JOIN uw_copy b ON a.id = b.id "
        "WHERE union_tag(a.one) = union_tag(b.one) AND a.one::VARCHAR = b.one::VARCHAR");
    ASSERT_EQ(same.row_count(), 1U);
    EXPECT_EQ(driver::cell_display_text(same.row(0)[0]), "2");
}

// The CSV export runs the engine's check too, but a CSV field is no SQL literal: its refusal of a
// UNION is the CSV writer's own.
TEST_F(DuckDbUnionWrites, TheCsvExportKeepsItsOwnMessage) {
    run("CREATE TABLE uw_csv (id INTEGER, two UNION(a BIGINT, b INTEGER))");
    run("INSERT INTO uw_csv VALUES (1, union_value(a := 1))");
    const storage::testing::TempFolder folder;
    transfer::ExportFormat format;
    format.csv.dialect = driver::kDialectDuckDb;
    std::atomic<std::uint64_t> progress{0};
    const std::atomic<bool> cancel{false};
    const auto outcome =
        transfer::write_export(query("SELECT id, two FROM uw_csv"), format, folder / "out.csv",
                               progress, cancel, transfer::engine_rows_check(driver_, format));
    const auto* failed = std::get_if<transfer::outcome::Failed>(&outcome);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->message,
              "The value of column two (union(a bigint, b integer)) cannot be written to a CSV "
              "file: no field says which member of the union it is");
}

}  // namespace
}  // namespace velmo::db::duckdb::testing
