// What an editor's text means for a cell: unchanged text is no change, a NULL cell left alone
// stays NULL, and changed numbers keep their kind; the in-grid editor's text is staged as text.

#include "ui/content/editing/edited_value.h"

#include <gtest/gtest.h>

#include <limits>

namespace velmo::ui::content::editing {
namespace {

// Runs tables of cases through the functions that turn an editor's text into the value to stage
// for a cell. An empty optional as the result means no change, while a held NULL value means the
// cell is to become NULL. `edited_value` takes the original value and an editor outcome and may
// give a number back; `inline_edit_value` takes only the text and stages it as text, infinities
// aside. The last test runs its infinity rows through both of these and `typed_value`, then checks
// `float_column`, which decides by dialect and declared type.
TEST(EditedValue, TextThatReadsAsTheCellIsNoChange) {
    struct Case {
        const char* name;
        CellValue original;
        EditorOutcome outcome;
        std::optional<CellValue> expected;
    };
    // The two flags after the text say that the text counts and that NULL was asked for. The NULL
    // flag wins over the text, so "a" with it set gives NULL. On a NULL cell the first flag alone
    // separates "left alone" from "set to the empty text". "1.50" over 1.5 is no change because
    // the numbers are equal, and "lots" over 42 falls back to text because it is no integer.
    const std::vector<Case> cases{
        {"number untouched", CellValue::from_int(42), {"42", true, false}, std::nullopt},
        {"number same value other spelling",
         CellValue::from_float(1.5),
         {"1.50", true, false},
         std::nullopt},
        {"date untouched",
         CellValue::from_date_time("2024-01-02 03:04:05"),
         {"2024-01-02 03:04:05", true, false},
         std::nullopt},
        {"null not typed", CellValue::null(), {"", false, false}, std::nullopt},
        {"null set to null", CellValue::null(), {"", false, true}, std::nullopt},
        {"null typed empty", CellValue::null(), {"", true, false}, CellValue::from_text("")},
        {"text to null", CellValue::from_text("a"), {"a", false, true}, CellValue::null()},
        {"text to empty", CellValue::from_text("a"), {"", true, false}, CellValue::from_text("")},
        {"number changed", CellValue::from_int(42), {"43", true, false}, CellValue::from_int(43)},
        {"number to words",
         CellValue::from_int(42),
         {"lots", true, false},
         CellValue::from_text("lots")},
        {"float changed",
         CellValue::from_float(1.5),
         {"2.25", true, false},
         CellValue::from_float(2.25)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(edited_value(c.original, c.outcome), c.expected) << c.name;
}

// The in-grid editor's text against the value it opened with.
TEST(EditedValue, TheInGridEditorHandsBackTextUnlessUnchanged) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        CellValue start;
        const char* text;
        std::optional<CellValue> expected;
    };
    // Unlike the table above, finite numbers are compared by spelling: "1.50" over 1.5 is staged
    // as text although the value is the same. An infinity becomes a number only where the cell
    // already holds a float, so "-inf" over NULL stays text.
    const Case cases[] = {
        {CellValue::null(), "", CellValue::from_text("")},
        {CellValue::from_text("abc"), "abc", std::nullopt},
        {CellValue::from_text("abc"), "abd", CellValue::from_text("abd")},
        {CellValue::from_text(""), "", std::nullopt},
        {CellValue::from_int(42), "42", std::nullopt},
        {CellValue::from_int(42), "042", CellValue::from_text("042")},
        {CellValue::from_int(42), "43", CellValue::from_text("43")},
        {CellValue::from_float(1.5), "1.50", CellValue::from_text("1.50")},
        {CellValue::from_date_time("2024-01-02"), "2024-01-03", CellValue::from_text("2024-01-03")},
        // An infinity in a float's cell stays the number; its own value again is no change.
        {CellValue::from_float(kInf), "Inf", std::nullopt},
        {CellValue::from_float(-kInf), "-infinity", std::nullopt},
        {CellValue::from_float(kInf), "-Inf", CellValue::from_float(-kInf)},
        {CellValue::from_float(1.5), "INF", CellValue::from_float(kInf)},
        {CellValue::from_float(1.5), "nan", CellValue::from_text("nan")},
        {CellValue::from_text("x"), "Inf", CellValue::from_text("Inf")},
        {CellValue::null(), "-inf", CellValue::from_text("-inf")},
    };
    // The third argument is left out here, so the starting value alone decides about infinities;
    // the next test passes true.
    for (const auto& c : cases) EXPECT_EQ(inline_edit_value(c.start, c.text), c.expected) << c.text;
}

// In a SQLite REAL, NUMERIC or INTEGER column an infinity goes as the number whatever the editor
// opened on, read as SQLite reads a number from text; other columns and engines keep the text.
TEST(EditedValue, AnInfinityInAFloatColumnIsTheNumber) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const auto inf = CellValue::from_float(kInf);
    const auto minus_inf = CellValue::from_float(-kInf);
    struct Case {
        CellValue start;
        const char* text;
        std::optional<CellValue> expected;
    };
    // Only ASCII whitespace around the text and a single sign directly before the word are
    // accepted, so " \tinf\n" is a number but "+ inf" and a no-break space before "inf" are not.
    // Text "Inf" retyped as "inf" is a change, because the cell goes from text to number.
    const Case cases[] = {
        {CellValue::null(), "Inf", inf},
        {CellValue::null(), "-infinity", minus_inf},
        {CellValue::from_text("2"), "-Inf", minus_inf},
        {CellValue::from_text("Inf"), "inf", inf},
        {CellValue::from_float(1.5), "+Inf", inf},
        {CellValue::from_float(1.5), " \tinf\n", inf},
        {CellValue::from_float(1.5), "+-inf", CellValue::from_text("+-inf")},
        {CellValue::from_float(1.5), "+ inf", CellValue::from_text("+ inf")},
        {CellValue::from_float(1.5), "\u00a0inf", CellValue::from_text("\u00a0inf")},
        {CellValue::from_float(1.5), "nan", CellValue::from_text("nan")},
        {CellValue::from_float(1.5), "2.5", CellValue::from_text("2.5")},
        {inf, " +inf", std::nullopt},
        {inf, "-inf", minus_inf},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(inline_edit_value(c.start, c.text, true), c.expected) << c.text;
        // `typed_value` has no starting value and can't report "no change", so an empty
        // expectation is replaced by the start: " +inf" over infinity expects infinity.
        const auto expected = c.expected.value_or(c.start);
        // Only the infinity rows expect a float. The others are skipped for `edited_value`, which
        // may turn a finite number's text into a number, as "2.25" in the first test, where the
        // in-grid editor keeps text.
        const bool number = expected.kind() == db::driver::CellKind::Float;
        const auto staged = edited_value(c.start, {c.text, true, false}, true);
        if (number) {
            EXPECT_EQ(staged.value_or(c.start), expected) << c.text;
            EXPECT_EQ(typed_value(c.text, true), expected) << c.text;
        }
        // Outside a float column even "Inf" must stay text, with its spaces kept, so this runs for
        // every row.
        EXPECT_EQ(typed_value(c.text, false), CellValue::from_text(c.text)) << c.text;
    }

    struct Column {
        db::driver::SqlDialect dialect;
        const char* type;
        bool floats;
    };
    // The SQLite rows pin the order in which parts of a type name are matched: "CHARINT" holds
    // both CHAR and INT and counts as numeric because INT is looked for first. A name matching
    // nothing, such as "DATETIME", is numeric too, but an empty type is not.
    const Column columns[] = {
        {db::driver::kDialectSqlite, "REAL", true},
        {db::driver::kDialectSqlite, "double precision", true},
        {db::driver::kDialectSqlite, "Float", true},
        {db::driver::kDialectSqlite, "FLOATING POINT", true},  // INT comes first
        {db::driver::kDialectSqlite, "INTEGER", true},
        {db::driver::kDialectSqlite, "CHARINT", true},
        {db::driver::kDialectSqlite, "VARCHAR(10)", false},
        {db::driver::kDialectSqlite, "CLOB", false},
        {db::driver::kDialectSqlite, "TEXT", false},
        {db::driver::kDialectSqlite, "", false},
        {db::driver::kDialectSqlite, "NUMERIC", true},  // keeps "9e999" as the number too
        {db::driver::kDialectSqlite, "DECIMAL(10,2)", true},
        {db::driver::kDialectSqlite, "BOOLEAN", true},
        {db::driver::kDialectSqlite, "DATETIME", true},
        {db::driver::kDialectSqlite, "BIGINT", true},
        {db::driver::kDialectSqlite, "BLOB", false},
        // SQLite folds ASCII only: a dotless i is no INT, so the type is REAL by "DOUB".
        {db::driver::kDialectSqlite, "\u0131nteger double", true},
        {db::driver::kDialectPostgres, "double precision", false},
        {db::driver::kDialectDuckDb, "DOUBLE", false},
    };
    // The dialect is printed beside the type because "double precision" appears under two dialects
    // with opposite answers.
    for (const auto& c : columns)
        EXPECT_EQ(float_column(c.dialect, c.type), c.floats) << c.type << " " << int{c.dialect};
}

}  // namespace
}  // namespace velmo::ui::content::editing
