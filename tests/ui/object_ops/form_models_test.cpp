/*
 * Checks the form logic that needs no widget: reading a start value, matching an extension search,
 * turning a typed table name into a rename or copy, and splitting statements into preview lines.
 * Results that can take several shapes are first flattened into one string by start and submitted,
 * so a table row can pair an input with its whole outcome. The tests share no state and can run in
 * any order.
 */
#include "ui/object_ops/form_models.h"

#include <gtest/gtest.h>

namespace velmo::ui::object_ops {
namespace {

// "blank", "invalid" or the value in decimal.
std::string start(std::string_view text) {
    // With blank and invalid ruled out, std::get reads the number; if the variant gained another
    // alternative, it would throw here until that one is handled.
    const auto value = parse_start_value(text);
    if (std::holds_alternative<StartBlank>(value)) return "blank";
    if (std::holds_alternative<StartInvalid>(value)) return "invalid";
    return std::to_string(std::get<StartValue>(value).value);
}

// The range is that of a signed 64-bit integer: 9223372036854775807 is read and one more is
// invalid, not wrapped. Outer spaces, leading zeros and one plus sign are dropped, so "+7" gives
// 7, while "+-1", a lone sign or a space between digits is invalid.
TEST(StartValue, IntegersBlanksAndEverythingElse) {
    const std::pair<std::string_view, std::string> cases[] = {
        {"", "blank"},
        {"   ", "blank"},
        {"100", "100"},
        {"  100  ", "100"},
        {"+7", "7"},
        {"-5", "-5"},
        {"007", "7"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"9223372036854775807", "9223372036854775807"},
        {"9223372036854775808", "invalid"},
        {"1.5", "invalid"},
        {"1e3", "invalid"},
        {"12a", "invalid"},
        {"+", "invalid"},
        {"-", "invalid"},
        {"+-1", "invalid"},
        {"1 000", "invalid"},
        {"1,000", "invalid"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(start(text), expected) << text;
}

// The search text is trimmed, compared without regard to case and may match anywhere inside, so
// "LOO" finds bloom. An entry without a comment is matched by name alone: "pairs" finds hstore's
// comment but nothing in bare.
TEST(ExtensionSearch, NameThenCommentNeverVersion) {
    const db::driver::ExtensionEntry hstore{"hstore", "1.8", "data type for key/value pairs"};
    const db::driver::ExtensionEntry bare{"bloom", std::nullopt, std::nullopt};
    EXPECT_TRUE(extension_matches("", hstore));
    EXPECT_TRUE(extension_matches("  HSTORE ", hstore));
    EXPECT_TRUE(extension_matches("Key/Value", hstore));
    EXPECT_FALSE(extension_matches("1.8", hstore));
    EXPECT_FALSE(extension_matches("pairs", bare));
    EXPECT_TRUE(extension_matches("LOO", bare));
}

// The statements of a result, or "error: " and its text, or "copy: " and the new name.
std::string submitted(std::uint8_t mode, std::uint8_t dialect, std::string_view typed) {
    // The schema "s" and the current name "old" are fixed, so a row varies only mode, dialect and
    // typed text.
    const auto result = submit_table_name(mode, "s", dialect, "old", typed);
    if (!result) return "error: " + result.error();
    if (const auto* copy = std::get_if<CopyRequest>(&*result)) return "copy: " + copy->new_name;
    const auto& rename = std::get<RenameStatements>(*result);
    std::string out;
    for (const auto& s : rename.statements) out += s.sql;
    // The new name is appended because callers get it apart from the SQL, and the two can differ:
    // for "new's" the statement holds an escaped quote while the name stays as typed.
    return out + " -> " + rename.new_name;
}

// The expected texts show what the modes do: 0 renames a view, 1 a materialized view, 2 a table,
// and 3 asks for a copy. The name is trimmed before it is checked, so " old " counts as unchanged
// and " new " gives new. Dialect 3 takes plain ALTER VIEW even in mode 1, where dialect 1 needs
// ALTER MATERIALIZED VIEW.
TEST(TableNameForm, ChecksAndStatementsPerModeAndEngine) {
    struct Case {
        std::uint8_t mode;
        std::uint8_t dialect;
        std::string_view typed;
        std::string expected;
    };
    const Case cases[] = {
        {2, 1, "  ", "error: Table name is required"},
        {2, 1, " old ", "error: The new table name is the same as the original"},
        {2, 1, " new ", "ALTER TABLE \"s\".\"old\" RENAME TO \"new\" -> new"},
        {2, 0, "new", "RENAME TABLE `s`.`old` TO `s`.`new` -> new"},
        {2, 2, "new", "ALTER TABLE \"s\".\"old\" RENAME TO \"new\" -> new"},
        {2, 5, "new", "EXEC sp_rename N'[s].[old]', N'new', N'OBJECT' -> new"},
        {2, 255, "new's", "db.old.renameCollection('new\\'s') -> new's"},
        {0, 1, "v2", "ALTER VIEW \"s\".\"old\" RENAME TO \"v2\" -> v2"},
        {1, 1, "v2", "ALTER MATERIALIZED VIEW \"s\".\"old\" RENAME TO \"v2\" -> v2"},
        {1, 3, "v2", "ALTER VIEW \"s\".\"old\" RENAME TO \"v2\" -> v2"},
        {0, 2, "v2", "error: SQLite does not support renaming a view"},
        {0, 255, "v2", "error: This view cannot be renamed"},
        {3, 1, " old_copy ", "copy: old_copy"},
        {3, 255, "c", "error: Document databases don't support copying collections"},
    };
    for (const auto& c : cases) EXPECT_EQ(submitted(c.mode, c.dialect, c.typed), c.expected);
    EXPECT_EQ(initial_table_name(3, "orders"), "orders_copy");
    EXPECT_EQ(initial_table_name(2, "orders"), "orders");
}

TEST(PreviewLines, TerminatorAfterEachStatementThenLines) {
    // The terminator joins the last line of its statement and gets no line of its own: the
    // three-line CREATE ends in ");", so two statements make four lines.
    EXPECT_EQ(preview_lines({"CREATE TABLE a (\n  id int\n)", "INSERT INTO a SELECT 1"}, ";"),
              (std::vector<std::string>{"CREATE TABLE a (", "  id int", ");",
                                        "INSERT INTO a SELECT 1;"}));
    EXPECT_EQ(preview_lines({"db.a.renameCollection('b')"}, ""),
              (std::vector<std::string>{"db.a.renameCollection('b')"}));
}

}  // namespace
}  // namespace velmo::ui::object_ops
