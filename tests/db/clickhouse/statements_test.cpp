/*
 * Checks the SQL that is built for paging, filtering, editing and importing into ClickHouse
 * tables, together with the values bound to it and the refusals given in its place. Builders put
 * typed placeholders such as {p1:Int32} into the text and append the matching value to
 * BoundParams, so the order of binding decides the numbers. Row edits also look at the table's
 * columns, the engine and the server's age, and value checks refuse what a column cannot hold.
 * Expected texts are compared whole in most tests, so a change of spacing or wording shows up
 * here.
 */
#include "db/clickhouse/statements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>

#include "db/clickhouse/cells.h"
#include "db/clickhouse/clickhouse_driver.h"
#include "db/clickhouse/import_columns.h"
#include "db/clickhouse/value_check.h"

namespace velmo::db::clickhouse {
namespace {

using driver::CellValue;
using driver::FilterCondition;
using driver::FilterOperator;

// Shared by the paging and filter tests. The wrapped type of s shows that a text search still
// binds its pattern as plain String.
const ColumnTypes kTypes = {{"id", "Int32"}, {"s", "LowCardinality(Nullable(String))"}};

// The user's sort replaces the sorting key instead of being put ahead of it: the last case has
// both, and id does not appear in its ORDER BY. With neither, no ORDER BY is written.
TEST(ClickHouseStatements, PagesFollowTheUserSortElseTheSortingKey) {
    struct Case {
        std::optional<driver::SortSpec> sort;
        std::string key;
        std::string sql;
    };
    // The sorting key is copied as it stands, since it can hold several expressions (id, s), while
    // the user's column is one name and gets backticks, with a backtick inside it escaped by a
    // backslash.
    const Case cases[] = {
        {std::nullopt, "", "SELECT * FROM `d`.`t` LIMIT 10 OFFSET 20"},
        {std::nullopt, "id, s", "SELECT * FROM `d`.`t` ORDER BY id, s LIMIT 10 OFFSET 20"},
        {driver::SortSpec{"we`ird", driver::SortDirection::Descending}, "id",
         "SELECT * FROM `d`.`t` ORDER BY `we\\`ird` DESC LIMIT 10 OFFSET 20"},
    };
    for (const auto& c : cases) {
        auto statement = page_rows_statement("d", "t", {{}, c.sort}, kTypes, c.key, 10, 20);
        ASSERT_TRUE(statement);
        EXPECT_EQ(statement->sql, c.sql);
        // The limit and the offset are written into the text as numbers, so a page without filters
        // binds nothing.
        EXPECT_TRUE(statement->params.pairs.empty());
    }
}

// Numbers run on across the conditions: Between takes p1 and p2, the comparison with null becomes
// isNull and takes none, Contains gets p3, the raw condition takes none, and In ends with p4 and
// p5.
TEST(ClickHouseStatements, FilterValuesAreBoundInOrder) {
    BoundParams params;
    auto where = where_clause(
        {
            {"id", {CellValue::from_int(1), CellValue::from_int(5)}, FilterOperator::Between},
            {"s", {CellValue::null()}, FilterOperator::Eq},
            {"s", {CellValue::from_text("50%")}, FilterOperator::Contains},
            {"id", {CellValue::from_text("x > 1")}, FilterOperator::Raw},
            {"id", {CellValue::from_int(1), CellValue::null()}, FilterOperator::In},
        },
        kTypes, params);
    ASSERT_TRUE(where);
    EXPECT_EQ(*where,
              " WHERE `id` BETWEEN {p1:Int32} AND {p2:Int32} AND isNull(`s`) AND `s` ILIKE "
              "{p3:String} AND (x > 1) AND `id` IN ({p4:Int32}, {p5:Nullable(Int32)})");
    // Seven values go in and five are bound: the null of Eq turns into isNull, and the raw
    // condition is pasted in parentheses.
    ASSERT_EQ(params.pairs.size(), 5u);
    // The text 50% is escaped twice. For ILIKE its percent sign gets a backslash, so that it
    // matches literally, and the wildcards go around it, giving %50\%%. The parameter format then
    // doubles that backslash.
    EXPECT_EQ(params.pairs[2].second, "%50\\\\%%");
    EXPECT_EQ(params.pairs[3].second, "1");
    // A null has no text, which the empty optional marks. Its placeholder becomes Nullable(Int32),
    // although the column itself is a plain Int32.
    EXPECT_EQ(params.pairs[4].second, std::nullopt);
}

// Escaping depends on the type as well as the value. For String a tab becomes a backslash and t,
// and a quote gets a backslash; for an array the text is already a literal and passes unchanged,
// even when the type has a leading space and a Nullable around it.
TEST(ClickHouseStatements, ParameterTextsFollowTheValueKind) {
    const std::tuple<CellValue, std::string, std::optional<std::string>> cases[] = {
        {CellValue::null(), "String", std::nullopt},
        {CellValue::from_int(-5), "Int8", "-5"},
        {CellValue::from_float(2.0), "Float64", "2"},
        {CellValue::from_float(0.1), "Float64", "0.1"},
        {CellValue::from_float(std::nan("")), "Float64", "nan"},
        {CellValue::from_float(-std::numeric_limits<double>::infinity()), "Float64", "-inf"},
        {CellValue::from_text("a\tb'"), "String", "a\\tb\\'"},
        {CellValue::from_text("['a\tb']"), " Nullable(Array(String))", "['a\tb']"},
    };
    for (const auto& [value, type, text] : cases)
        EXPECT_EQ(param_value_text(value, type), text) << type;
}

// Conditions that cannot be turned into SQL come back as an error. The Raw case names no column
// and is still refused for its blank text, not for an unknown column.
TEST(ClickHouseStatements, FilterFailures) {
    const std::pair<FilterCondition, std::string> cases[] = {
        {{"id", {CellValue::from_int(1)}, FilterOperator::Between},
         "Invalid data format: Filter condition Between has an incorrect number of values: 1"},
        {{"", {CellValue::from_text("  ")}, FilterOperator::Raw},
         "Invalid data format: Raw SQL condition is empty"},
        {{"nope", {CellValue::from_int(1)}, FilterOperator::Eq},
         "Invalid data format: Unknown column: nope"},
    };
    for (const auto& [condition, text] : cases) {
        BoundParams params;
        auto sql = filter_condition(condition, kTypes, params);
        // This must stop the test, because the next line reads the error, which exists only on
        // failure.
        ASSERT_FALSE(sql);
        EXPECT_EQ(sql.error().display(), text);
    }
}

// Writes the bound values into the text in place of their placeholders. The first value itself
// contains {p2:String}, which must stay as it is: filling in p2 must not search through text that
// an earlier value brought in.
TEST(ClickHouseStatements, InlinedParametersAreQuotedLiterals) {
    Statement statement;
    // bind_text and bind return the placeholder to put into the SQL, so these calls number the
    // values p1, p2 and p3 in the order they run. The string comes out as a CAST, the null as NULL
    // and the array as its bare literal.
    statement.sql = "SELECT 1 WHERE a = " + statement.params.bind_text("it's {p2:String}");
    statement.sql += " AND b = " + statement.params.bind(CellValue::null(), "Nullable(Int8)");
    statement.sql +=
        " AND c IN " + statement.params.bind(CellValue::from_text("[1,2]"), "Array(Int8)");
    EXPECT_EQ(
        inline_params(statement),
        "SELECT 1 WHERE a = CAST('it\\'s {p2:String}' AS String) AND b = NULL AND c IN [1,2]");
}

// ClickHouse would store these silently as something else.
TEST(ClickHouseRowEdits, ValuesAreCheckedAgainstTheColumnType) {
    // value_problem returns a text when the value is refused and nothing when it fits, hence the
    // negation in the loop below.
    struct Case {
        std::string type;
        CellValue value;
        bool fits;
    };
    // Numbers given as text are parsed whole, so -128 fits Int8 and 12x fails. Null needs a
    // Nullable somewhere among the wrappers. Days must exist in the calendar: February 29 passes
    // for 2024, a leap year, and fails for 2023. The zero date passes although it lies before
    // 1970.
    const Case cases[] = {
        {"UInt8", CellValue::from_int(255), true},
        {"UInt8", CellValue::from_int(300), false},
        {"UInt8", CellValue::from_int(-1), false},
        {"Int8", CellValue::from_text("-128"), true},
        {"Int64", CellValue::from_text("12x"), false},
        {"String", CellValue::null(), false},
        {"Nullable(String)", CellValue::null(), true},
        {"LowCardinality(Nullable(String))", CellValue::null(), true},
        {"Date", CellValue::from_text("2024-02-29"), true},
        {"Date", CellValue::from_text("2024-02-30"), false},
        {"Date", CellValue::from_text("2023-02-29"), false},
        // A day a Date cannot hold is stored as its first day.
        {"Date", CellValue::from_text("1970-01-01"), true},
        {"Date", CellValue::from_text("2149-06-06"), true},
        {"Date", CellValue::from_text("1969-12-31"), false},
        {"Date", CellValue::from_text("2149-06-07"), false},
        {"Nullable(Date)", CellValue::from_text("1900-01-01"), false},
        {"Date", CellValue::from_text("0000-00-00"), true},
        {"Date32", CellValue::from_text("1969-12-31"), true},
        {"DateTime", CellValue::from_text("2024-01-31 23:59:59"), true},
        {"DateTime", CellValue::from_text("2024-01-31 24:00:00"), false},
        {"String", CellValue::from_text("anything"), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!value_problem(c.type, c.value), c.fits)
            << c.type << " " << cell_display_text(c.value);
    // Servers before 21.9 end Date in 2105 and store the later days as 0000-00-00 too.
    EXPECT_EQ(last_date_day("18.16.1"), "2105-12-31");
    // Version parts compare as numbers from the left: 21.8 is below 21.9 and gets the earlier end,
    // while 24.3 is above it although 3 is less than 9. An unknown, empty version gets the earlier
    // end, the stricter of the two.
    EXPECT_EQ(last_date_day("21.8.15.7"), "2105-12-31");
    EXPECT_EQ(last_date_day("21.9.2.17"), "2149-06-06");
    EXPECT_EQ(last_date_day("24.3.1"), "2149-06-06");
    EXPECT_EQ(last_date_day(""), "2105-12-31");
    // The limits argument moves the end of the range. The last day itself is still accepted, the
    // next one is refused, and the message quotes the limit that was passed in.
    EXPECT_FALSE(value_problem("Date", CellValue::from_text("2105-12-31"), {"2105-12-31"}));
    EXPECT_EQ(value_problem("Date", CellValue::from_text("2106-01-01"), {"2105-12-31"}),
              "'2106-01-01' is out of range for Date (1970-01-01 to 2105-12-31)");
}

// A time a DateTime cannot hold is stored as another one: before 1970 as the zero instant, after
// the calendar's end wrapped around. Where the column's zone is not UTC the ends are not known
// to the second here: the server's answers decide there.
TEST(ClickHouseRowEdits, TimesADateTimeCannotHoldAreRefused) {
    // The flag says whether a DateTime without a zone of its own is read as UTC. A zone named in
    // the type overrides it: DateTime('UTC') has exact ends even with old_zoned, and
    // DateTime('Asia/Tokyo') has none even with old.
    const DateLimits wide{kLastDateDay, true};
    const DateLimits old{kOldLastDateDay, true};
    const DateLimits old_zoned{kOldLastDateDay, false};
    // Near an end outside UTC the server's answer decides; a time it was not asked of stays
    // unknown.
    const NearEndAnswers answers{
        {{"DateTime('Europe/Moscow')", "1970-01-01 05:00:00"}, {"DateTime", "1970-01-01 01:00:00"}},
        {{"DateTime('Europe/Moscow')", "1970-01-01 02:00:00"}}};
    // The first list of the answers holds times that fit, the second those that do not, each keyed
    // by type and text. The limits keep a pointer to them, so the answers must outlive the limits.
    const DateLimits answered{kLastDateDay, false, &answers};
    // 06:28:15 on 2106-02-07 is 4294967295 seconds after the start of 1970 in UTC, the largest
    // value of an unsigned 32-bit count. The old range stops earlier, with the last second of its
    // last Date day.
    const std::string wide_range = "(1970-01-01 00:00:00 to 2106-02-07 06:28:15)";
    const std::string old_range = "(1970-01-01 00:00:00 to 2105-12-31 23:59:59)";
    // The limits are part of each case, because the same text can fit under one set and fail under
    // another: 2106-01-01 00:00:00 is refused under old but lies inside the wide range.
    struct Case {
        std::string type;
        std::string text;
        DateLimits limits;
        std::string problem;  // empty: it fits
    };
    // Outside UTC there are three outcomes. For Berlin under the wide limits, 2106-02-05 23:59:59
    // fits in whatever zone, 2106-02-09 is past the end in whatever zone, and 2106-02-07 07:28:15
    // lies between, so it cannot be known. An answer settles the middle group alone: 1960 is
    // refused without one. Answers are found under the type without Nullable and the time with a
    // space, so the Nullable case written with a T finds the Moscow entry.
    const Case cases[] = {
        {"DateTime", "1970-01-01 00:00:00", wide, ""},
        {"DateTime", "2106-02-07 06:28:15", wide, ""},
        {"DateTime", "1969-12-31 23:59:59", wide,
         "'1969-12-31 23:59:59' is out of range for DateTime " + wide_range},
        {"Nullable(DateTime)", "1960-01-01 00:00:00", wide,
         "'1960-01-01 00:00:00' is out of range for DateTime " + wide_range},
        {"DateTime('UTC')", "2106-02-07 06:28:16", old_zoned,
         "'2106-02-07 06:28:16' is out of range for DateTime('UTC') " + old_range},
        {"DateTime", "2106-02-07T06:28:16", wide,
         "'2106-02-07T06:28:16' is out of range for DateTime " + wide_range},
        {"DateTime", "2106-02-08", wide, "'2106-02-08' is out of range for DateTime " + wide_range},
        {"DateTime", "2105-12-31 23:59:59", old, ""},
        {"DateTime", "2106-01-01 00:00:00", old,
         "'2106-01-01 00:00:00' is out of range for DateTime " + old_range},
        {"DateTime", "0000-00-00 00:00:00", old, ""},
        // A zone other than UTC: the old calendar ends with the zone's own last day.
        {"DateTime('Asia/Tokyo')", "2105-12-31 23:59:59", old, ""},
        {"DateTime('Asia/Tokyo')", "2106-01-01 00:00:00", old,
         "'2106-01-01 00:00:00' is out of range for DateTime('Asia/Tokyo') (1970-01-01 00:00:00 "
         "UTC to 2105-12-31 23:59:59 in its zone)"},
        {"DateTime", "1970-01-02 00:00:00", old_zoned, ""},
        {"DateTime", "1970-01-01 09:00:00", old_zoned,
         "'1970-01-01 09:00:00' cannot be known to fit DateTime (1970-01-01 00:00:00 UTC to "
         "2105-12-31 23:59:59 in its zone)"},
        {"LowCardinality(DateTime('Europe/Berlin'))", "1969-12-30 23:00:00", wide,
         "'1969-12-30 23:00:00' is out of range for DateTime('Europe/Berlin') (1970-01-01 "
         "00:00:00 UTC to 2106-02-07 06:28:15 UTC)"},
        {"DateTime('Europe/Berlin')", "2106-02-05 23:59:59", wide, ""},
        {"DateTime('Europe/Berlin')", "2106-02-07 07:28:15", wide,
         "'2106-02-07 07:28:15' cannot be known to fit DateTime('Europe/Berlin') (1970-01-01 "
         "00:00:00 UTC to 2106-02-07 06:28:15 UTC)"},
        {"DateTime('Europe/Berlin')", "2106-02-09 00:00:00", wide,
         "'2106-02-09 00:00:00' is out of range for DateTime('Europe/Berlin') (1970-01-01 "
         "00:00:00 UTC to 2106-02-07 06:28:15 UTC)"},
        {"DateTime('Europe/Moscow')", "1970-01-01 05:00:00", answered, ""},
        {"Nullable(DateTime('Europe/Moscow'))", "1970-01-01T05:00:00", answered, ""},
        {"DateTime", "1970-01-01 01:00:00", answered, ""},
        {"DateTime('Europe/Moscow')", "1970-01-01 02:00:00", answered,
         "'1970-01-01 02:00:00' is out of range for DateTime('Europe/Moscow') (1970-01-01 "
         "00:00:00 UTC to 2106-02-07 06:28:15 UTC)"},
        {"DateTime('Europe/Moscow')", "1970-01-01 06:00:00", answered,
         "'1970-01-01 06:00:00' cannot be known to fit DateTime('Europe/Moscow') (1970-01-01 "
         "00:00:00 UTC to 2106-02-07 06:28:15 UTC)"},
        {"DateTime('Europe/Moscow')", "1960-01-01 00:00:00", answered,
         "'1960-01-01 00:00:00' is out of range for DateTime('Europe/Moscow') (1970-01-01 "
         "00:00:00 UTC to 2106-02-07 06:28:15 UTC)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type + " " + c.text);
        const CellValue value = CellValue::from_text(c.text);
        // A value that fits gives no text, which value_or turns into the empty string used in the
        // table.
        EXPECT_EQ(date_range_problem(c.type, value, c.limits).value_or(""), c.problem);
        // The general check must pass the range message on unchanged, so that both entry points
        // give the same wording.
        EXPECT_EQ(value_problem(c.type, value, c.limits).value_or(""), c.problem);
    }
}

// One edit can change several columns, so the refusal has to say which value was wrong. 300 is
// over the 255 that UInt8 holds, and the whole edit fails without yielding a statement.
TEST(ClickHouseRowEdits, ARefusedValueNamesItsColumn) {
    std::vector<SystemColumn> columns(2);
    columns[0].name = "id";
    columns[0].type = "UInt64";
    columns[1].name = "small";
    columns[1].type = "UInt8";
    // An Update holds the values that locate the row first and the changed values second.
    driver::RowEdit update{driver::RowEdit::Update{{{"id", CellValue::from_uint(1)}},
                                                   {{"small", CellValue::from_int(300)}}}};
    auto statements = row_edit_statements("d", "t", columns, {update});
    ASSERT_FALSE(statements);
    EXPECT_NE(statements.error().display().find("Column small"), std::string::npos)
        << statements.error().display();

    // The same edit with 3, which fits, shows that the refusal above came from the value and not
    // from the columns or the edit's shape.
    driver::RowEdit fine{driver::RowEdit::Update{{{"id", CellValue::from_uint(1)}},
                                                 {{"small", CellValue::from_int(3)}}}};
    auto ok = row_edit_statements("d", "t", columns, {fine});
    ASSERT_TRUE(ok);
    // The new value is bound before the locating one, following their places in the text: small
    // gets p1 and id gets p2, although the edit lists id first.
    EXPECT_EQ((*ok)[0].sql,
              "ALTER TABLE `d`.`t` UPDATE `small` = {p1:UInt8} WHERE `id` = {p2:UInt64} "
              "SETTINGS mutations_sync = 2");
}

// Each edit by engine: what the engine allows, in the form the server version speaks, refused
// before anything is sent when it cannot be done safely.
TEST(ClickHouseRowEdits, StatementsFollowTheEngineAndRefuseWhatItCannotDo) {
    // Fields are set by position: name, type, kind of default, its expression, a text left empty
    // here, then three flags that mark key columns. Here id is refused as a key, m because it is
    // computed, and f cannot locate a row because of its type.
    std::vector<SystemColumn> columns(4);
    columns[0] = {"id", "UInt64", "", "", "", false, true, true};
    columns[1] = {"v", "Nullable(String)", "", "", "", false, false, false};
    columns[2] = {"f", "Float64", "", "", "", false, false, false};
    columns[3] = {"m", "UInt8", "MATERIALIZED", "id % 3", "", false, false, false};
    using Edit = driver::RowEdit;
    const Edit insert{Edit::Insert{{{"id", CellValue::from_uint(1)}, {"v", CellValue::null()}}}};
    const Edit empty_insert{Edit::Insert{{}}};
    const Edit update{
        Edit::Update{{{"id", CellValue::from_uint(1)}}, {{"v", CellValue::from_text("x")}}}};
    // The null among the locating values turns into isNull and binds nothing, since an equality
    // with NULL would match no row.
    const Edit remove{Edit::Delete{{{"id", CellValue::from_uint(1)}, {"v", CellValue::null()}}}};
    // A target gives the engine and whether the server is an old one. The cases with an empty
    // target are refused for their columns or values, whichever engine the table has.
    struct Case {
        Edit edit;
        EditTarget target;
        std::string outcome;  // the statement, or the refusal
    };
    // Log engines take inserts but neither updates nor deletes. A current server gets DELETE FROM
    // for MergeTree and ALTER TABLE DELETE for Memory; an old one gets the ALTER form for both,
    // without the mutations_sync setting. A delete with nothing to locate the row is refused,
    // because it would have no condition to limit it to one row.
    const Case cases[] = {
        {insert,
         {"MergeTree", false},
         "INSERT INTO `d`.`t` (`id`, `v`) VALUES ({p1:UInt64}, {p2:Nullable(String)})"},
        // A row of defaults in the one form every server version reads.
        {empty_insert, {"Memory", false}, "INSERT INTO `d`.`t` (`id`) FORMAT JSONEachRow {}"},
        {empty_insert, {"Log", true}, "INSERT INTO `d`.`t` (`id`) FORMAT JSONEachRow {}"},
        {insert,
         {"TinyLog", false},
         "INSERT INTO `d`.`t` (`id`, `v`) VALUES ({p1:UInt64}, {p2:Nullable(String)})"},
        {insert, {"Distributed", false}, "Distributed engine tables do not support insertion"},
        {update, {"Log", false}, "Log engine tables do not support modification"},
        {update,
         {"ReplacingMergeTree", false},
         "ALTER TABLE `d`.`t` UPDATE `v` = {p1:Nullable(String)} WHERE `id` = {p2:UInt64} SETTINGS "
         "mutations_sync = 2"},
        // A server before 20.1: each locating term two-valued, a new value as the column's inner
        // type.
        {update,
         {"ReplacingMergeTree", true},
         "ALTER TABLE `d`.`t` UPDATE `v` = {p1:String} WHERE ifNull(`id` = {p2:UInt64}, 0)"},
        {remove,
         {"MergeTree", false},
         "DELETE FROM `d`.`t` WHERE `id` = {p1:UInt64} AND isNull(`v`) SETTINGS mutations_sync = "
         "2"},
        {remove,
         {"Memory", false},
         "ALTER TABLE `d`.`t` DELETE WHERE `id` = {p1:UInt64} AND isNull(`v`) SETTINGS "
         "mutations_sync = 2"},
        {remove,
         {"MergeTree", true},
         "ALTER TABLE `d`.`t` DELETE WHERE ifNull(`id` = {p1:UInt64}, 0) AND isNull(`v`)"},
        {remove, {"StripeLog", false}, "StripeLog engine tables do not support row deletion"},
        {Edit{Edit::Update{{{"id", CellValue::from_uint(1)}}, {{"id", CellValue::from_uint(2)}}}},
         {},
         "Invalid data format: Column id is a key or non-stored column and cannot be modified"},
        {Edit{Edit::Update{{{"id", CellValue::from_uint(1)}}, {{"m", CellValue::from_uint(2)}}}},
         {},
         "Invalid data format: Column m is a key or non-stored column and cannot be modified"},
        {Edit{Edit::Update{{{"id", CellValue::from_uint(1)}}, {}}},
         {},
         "Invalid data format: No columns to modify"},
        {Edit{Edit::Delete{{{"f", CellValue::from_float(0.1)}}}},
         {},
         "Invalid data format: Column f of type Float64 cannot be used to locate a row"},
        {Edit{Edit::Delete{{}}}, {}, "Invalid data format: No columns available to locate a row"},
    };
    for (const Case& c : cases) {
        auto statements = row_edit_statements("d", "t", columns, {c.edit}, c.target);
        // The outcome is either the SQL or the error text, so one comparison serves both, and a
        // case that succeeds when it should be refused prints the statement it built.
        EXPECT_EQ(statements ? (*statements)[0].sql : statements.error().display(), c.outcome);
    }
    // Wrappers are looked through first, so a float inside LowCardinality(Nullable(...)) is still
    // refused: equality on floats is not a dependable way to find a stored row. Blanks around the
    // names do not matter. Malformed types get an answer as well: an unclosed Nullable( counts as
    // identifying.
    EXPECT_TRUE(is_identifying_type("Nullable(Decimal(10, 2))"));
    EXPECT_TRUE(is_identifying_type("LowCardinality(String)"));
    EXPECT_FALSE(is_identifying_type("LowCardinality(Nullable(Float32))"));
    EXPECT_FALSE(is_identifying_type("Map(String, String)"));
    EXPECT_FALSE(is_identifying_type("JSON"));
    EXPECT_FALSE(is_identifying_type(" Nullable( Float64 ) "));
    EXPECT_TRUE(is_identifying_type("Nullable("));
    // Wrappers come off in turn together with the blanks around them, and an empty pair of
    // parentheses leaves an empty name.
    EXPECT_EQ(strip_type_wrappers(" LowCardinality( Nullable(String) ) "), "String");
    EXPECT_EQ(strip_type_wrappers("Nullable()"), "");
}

// A row of defaults names a column that has no expression when there is one; else it names one
// that has, and the request asks the server to give it its expression, which the shown text
// says too, so that it stores the same row from a query tab.
TEST(ClickHouseRowEdits, ARowOfDefaultsAsksForTheExpressionsOnlyWhenItNamesOne) {
    // The columns differ in name and kind of default and leave the expression empty, so what is
    // expected below follows from the kind alone.
    const auto column = [](std::string name, std::string kind) {
        return SystemColumn{std::move(name), "UInt8", std::move(kind), "", "", false, false, false};
    };
    const SystemColumn plain = column("id", "");
    const SystemColumn with_default = column("k", "DEFAULT");
    const SystemColumn ephemeral = column("ep", "EPHEMERAL");
    const SystemColumn materialized = column("m", "MATERIALIZED");
    struct Case {
        std::vector<SystemColumn> columns;
        EditTarget target;
        std::string shown;  // the shown text, or the refusal
        bool asks;          // the request carries the setting
    };
    // A server before 20.1, with and without the setting.
    const EditTarget old_with{"Memory", true, {}, true};
    // The last member says whether the old server knows the setting. Without it, a table that has
    // a plain column can still take a row of defaults, and one that has none is refused.
    const EditTarget old_without{"Memory", true, {}, false};
    // In the shown text the setting stands between the column list and FORMAT, as what follows
    // FORMAT JSONEachRow is read as data.
    const std::string setting = " SETTINGS input_format_defaults_for_omitted_fields = 1";
    // The position in the table does not decide. The plain id is named although k comes before it,
    // and k is named although m does, because a MATERIALIZED column cannot be given in an insert.
    // An EPHEMERAL column serves when nothing better is left.
    const Case cases[] = {
        {{with_default, plain}, {}, "INSERT INTO `d`.`t` (`id`) FORMAT JSONEachRow {}", false},
        {{with_default, plain},
         old_without,
         "INSERT INTO `d`.`t` (`id`) FORMAT JSONEachRow {}",
         false},
        {{materialized, with_default},
         {},
         "INSERT INTO `d`.`t` (`k`)" + setting + " FORMAT JSONEachRow {}",
         true},
        {{ephemeral, materialized},
         {},
         "INSERT INTO `d`.`t` (`ep`)" + setting + " FORMAT JSONEachRow {}",
         true},
        {{materialized, with_default},
         old_with,
         "INSERT INTO `d`.`t` (`k`)" + setting + " FORMAT JSONEachRow {}",
         true},
        {{materialized, with_default},
         old_without,
         "This server cannot insert a row of defaults into this table: give one column a value",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        auto statements = row_edit_statements(
            "d", "t", c.columns, {driver::RowEdit{driver::RowEdit::Insert{{}}}}, c.target);
        // A refusal leaves no statement to turn into a request, so the asks field is not looked at
        // for such a case.
        if (!statements) {
            EXPECT_EQ(statements.error().display(), c.shown);
            continue;
        }
        const Statement& statement = statements->front();
        EXPECT_EQ(shown_statement_text(statement, c.target.legacy), c.shown);
        // The request keeps the statement's SQL and carries the setting in its query string. The
        // leading & in the search text ensures that a whole parameter name is matched, not the end
        // of a longer one.
        const ClickHouseRequest request = statement_request(statement, c.target.legacy);
        EXPECT_EQ(request.sql, statement.sql);
        EXPECT_EQ(request_query_string(request).find(
                      "&input_format_defaults_for_omitted_fields=1") != std::string::npos,
                  c.asks);
    }
}

// A count is read from a non-negative integer, or from a text made of digits with an optional plus
// sign. Anything else gives no count instead of zero, even the float 2.0, so an answer that cannot
// be read is not mistaken for no rows.
TEST(ClickHouseRowChanges, CountingAnswersAndTheirStatements) {
    const std::pair<CellValue, std::optional<std::uint64_t>> cells[] = {
        {CellValue::from_uint(4), 4},
        {CellValue::from_int(3), 3},
        {CellValue::from_int(-1), std::nullopt},
        {CellValue::from_text("+12"), 12},
        {CellValue::from_text("12a"), std::nullopt},
        {CellValue::from_text("+"), std::nullopt},
        {CellValue::from_text("-1"), std::nullopt},
        {CellValue::from_float(2.0), std::nullopt},
        {CellValue::null(), std::nullopt},
    };
    for (const auto& [cell, count] : cells)
        EXPECT_EQ(cell_as_count(cell), count) << cell_display_text(cell);

    std::vector<SystemColumn> columns(2);
    columns[0] = {"id", "UInt64", "", "", "", false, true, true};
    columns[1] = {"v", "UInt8", "", "", "", false, false, false};
    // The result has two layers: the outer one tells whether building failed, the inner one
    // whether there is anything to ask. An insert has no existing rows to count, so it succeeds
    // with an empty inner value.
    auto insert = change_count_statement(
        "d", "t", columns,
        driver::RowEdit{driver::RowEdit::Insert{{{"v", CellValue::from_uint(1)}}}});
    ASSERT_TRUE(insert);
    EXPECT_FALSE(insert->has_value());
    auto remove = change_count_statement(
        "d", "t", columns,
        driver::RowEdit{driver::RowEdit::Delete{{{"id", CellValue::from_uint(7)}}}});
    // Both layers are checked before the next line reads through them.
    ASSERT_TRUE(remove && remove->has_value());
    // The condition has the form the delete itself uses, so that the count speaks of the rows the
    // delete would reach.
    EXPECT_EQ((*remove)->sql, "SELECT count() FROM `d`.`t` WHERE `id` = {p1:UInt64}");
}

// The four columns cover a key, an ordinary column, a computed one and one marked by the first
// flag alone. Changing any but the ordinary one must fail.
TEST(ClickHouseRowEdits, KeyAndComputedColumnsAreRefusedBeforeAnyStatement) {
    std::vector<SystemColumn> columns(4);
    columns[0] = {"id", "UInt64", "", "", "", false, true, true};
    columns[1] = {"name", "String", "", "", "", false, false, false};
    columns[2] = {"total", "UInt64", "MATERIALIZED", "id * 2", "", false, false, false};
    columns[3] = {"day", "Date", "", "", "", true, false, false};
    // The row is located by the same id in each case, so the outcome depends on the changes alone.
    const auto update = [](std::vector<driver::ColumnValue> changes) {
        return driver::RowEdit{
            driver::RowEdit::Update{{{"id", CellValue::from_uint(1)}}, std::move(changes)}};
    };
    struct Case {
        std::vector<driver::ColumnValue> changes;
        std::string error;  // empty: statements are built
    };
    // The first case puts an allowed change ahead of the forbidden one: a good first column must
    // not let the rest through, and the edit is refused as a whole.
    const std::vector<Case> cases = {
        {{{"name", CellValue::from_text("a")}, {"id", CellValue::from_uint(2)}},
         "Invalid data format: Column id is a key or non-stored column and cannot be modified"},
        {{{"total", CellValue::from_uint(2)}},
         "Invalid data format: Column total is a key or non-stored column and cannot be modified"},
        {{{"day", CellValue::from_text("2024-01-02")}},
         "Invalid data format: Column day is a key or non-stored column and cannot be modified"},
        {{{"name", CellValue::from_text("a")}}, ""},
    };
    for (const auto& c : cases) {
        auto statements = row_edit_statements("d", "t", columns, {update(c.changes)});
        if (c.error.empty()) {
            EXPECT_TRUE(statements.has_value());
        } else {
            ASSERT_FALSE(statements.has_value());
            EXPECT_EQ(statements.error().display(), c.error);
        }
    }
    // Letter case counts: "ID" is another column, not the key (and not in this table).
    auto other_case =
        row_edit_statements("d", "t", columns, {update({{"ID", CellValue::from_uint(2)}})});
    ASSERT_FALSE(other_case);
    // The message must be the one for an unknown column. The one for keys would mean that names
    // are compared without regard to case.
    EXPECT_EQ(other_case.error().display(), "Invalid data format: Unknown column: ID");
}

}  // namespace
}  // namespace velmo::db::clickhouse

namespace velmo::db::clickhouse {
namespace {

// Gives one type for each imported name, in the order of the import and not of the table, so a
// name listed twice gets its type twice.
TEST(ClickHouseImportColumns, TypesFollowTheImportOrderAndTheFirstUnknownNameStops) {
    std::vector<SystemColumn> table(3);
    table[0].name = "id";
    table[0].type = "UInt32";
    table[1].name = "s";
    table[1].type = "String";
    table[2].name = "Ts";
    table[2].type = "DateTime";
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> types;
        std::string error;
    };
    // The table's column is Ts, so ts is unknown. With two unknown names the error speaks of nope,
    // the first, and no partial list of types is returned.
    const Case cases[] = {
        {{}, {}, ""},
        {{"s", "id", "s"}, {"String", "UInt32", "String"}, ""},
        {{"ts"}, {}, "Invalid data format: Table has no column `ts`"},
        {{"id", "nope", "also_missing"}, {}, "Invalid data format: Table has no column `nope`"},
    };
    for (const auto& c : cases) {
        auto types = import_column_types(c.names, table);
        if (c.error.empty()) {
            ASSERT_TRUE(types);
            EXPECT_EQ(*types, c.types);
        } else {
            ASSERT_FALSE(types);
            EXPECT_EQ(types.error().display(), c.error);
        }
    }
    // A table without columns is treated like one that lacks the name, while an empty list of
    // names, in the first case above, succeeds with no types.
    auto none = import_column_types({"id"}, {});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().display(), "Invalid data format: Table has no column `id`");
}

}  // namespace
}  // namespace velmo::db::clickhouse
