#include "db/mongo/tree/cells.h"

#include <gtest/gtest.h>

#include "db/mongo/shell/text_writer.h"
#include "db/mongo/shell/value_reader.h"
#include "db/mongo/tree/document_edit.h"

namespace velmo::db::mongo::tree {
namespace {

using driver::CellKind;
using driver::CellValue;

Value shell_value(std::string_view text) {
    auto value = shell::parse_value(text);
    EXPECT_TRUE(value) << text;
    return value ? Value(value->raw()) : Value();
}

std::string shell_text(const Value& value) {
    return shell::format_value(value.raw());
}

TEST(MongoCells, EachKindBecomesItsCell) {
    struct Case {
        const char* literal;
        CellKind kind;
        const char* text;  // the payload, or the display text of numbers
    };
    const Case cases[] = {
        {"1.5", CellKind::Float, "1.5"},
        {"'abc'", CellKind::Text, "abc"},
        {"NumberInt(7)", CellKind::Int, "7"},
        {"NumberLong(8)", CellKind::Int, "8"},
        {"null", CellKind::Null, "NULL"},
        {"ISODate('2024-01-31T00:00:00Z')", CellKind::DateTime, "2024-01-31T00:00:00Z"},
        {"{ a: 1, b: [ 1, 2 ] }", CellKind::Bson, "{ a: 1, b: [ 1, 2 ] }"},
        {"true", CellKind::Bson, "true"},
    };
    for (const auto& c : cases) {
        const auto cell = bson_to_cell(shell_value(c.literal).raw());
        EXPECT_EQ(cell.kind(), c.kind) << c.literal;
        EXPECT_EQ(driver::cell_display_text(cell), c.text) << c.literal;
    }
    const auto uuid =
        bson_to_cell(shell_value("UUID('123e4567-e89b-12d3-a456-426614174000')").raw());
    EXPECT_EQ(uuid.kind(), CellKind::Bson);
    EXPECT_TRUE(uuid.payload().starts_with("UUID(")) << uuid.payload();
    EXPECT_EQ(bson_to_cell(shell_value("BinData(0, 'AAE=')").raw()).kind(), CellKind::Bytes);
}

TEST(MongoCells, CellsBecomeValues) {
    EXPECT_EQ(cell_to_bson(CellValue::from_int(5))->type(), BSON_TYPE_INT32);
    EXPECT_EQ(cell_to_bson(CellValue::from_int(5'000'000'000))->type(), BSON_TYPE_INT64);
    EXPECT_EQ(cell_to_bson(CellValue::from_uint(18446744073709551615u)).error(),
              "18446744073709551615 is out of Int64 range");
    EXPECT_EQ(cell_to_bson(CellValue::from_bson("")).error(), "Field does not exist; no value");
    const auto broken = cell_to_bson(CellValue::from_bson("{ a: 1 "));
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().ends_with("(at character 8)")) << broken.error();
    EXPECT_EQ(cell_to_bson(CellValue::from_date_time("2024-01-31"))->type(), BSON_TYPE_DATE_TIME);
}

// A date cell goes back as the same date, also outside years 0000-9999 where its text is the
// milliseconds.
TEST(MongoCells, DateCellsReadBackAsTheirDates) {
    for (const auto* literal : {"ISODate('2024-05-06T07:08:09.123Z')", "ISODate(253402300800000)",
                                "ISODate(-8640000000000000)"}) {
        const auto original = shell_value(literal);
        const auto cell = bson_to_cell(original.raw());
        ASSERT_EQ(cell.kind(), CellKind::DateTime) << literal;
        const auto back = cell_to_bson(cell);
        ASSERT_TRUE(back) << literal << ": " << back.error();
        EXPECT_EQ(*back, original) << literal;
    }
    // Digits typed into a date cell are no date, however large.
    for (const auto* typed : {"1706696430000000", "253402300800000", "ISODate(0253402300800000)"})
        EXPECT_FALSE(cell_to_bson(CellValue::from_date_time(typed))) << typed;
}

TEST(MongoCells, TypedTextKeepsTheFieldsType) {
    struct Case {
        const char* text;
        const char* current;
        std::string expected;  // the shell text of the result
    };
    const Case cases[] = {
        {"42", "NumberInt(1)", "42"},
        {"42", "NumberLong(1)", shell_text(shell_value("NumberLong(42)"))},
        {"42", "1.5", "42.0"},
        {"42", "'x'", "'42'"},
        {" true ", "false", "true"},
        {"2024-01-31", "ISODate('2020-01-01T00:00:00Z')",
         shell_text(shell_value("ISODate('2024-01-31T00:00:00Z')"))},
        {"2024-01-31", "'x'", "'2024-01-31'"},
        // An epoch typed into a date field stays a number whatever its size; a far date's own
        // text goes back as that date.
        {"1706696430000", "ISODate('2020-01-01T00:00:00Z')",
         shell_text(shell_value("NumberLong(1706696430000)"))},
        {"1706696430000000", "ISODate('2020-01-01T00:00:00Z')",
         shell_text(shell_value("NumberLong(1706696430000000)"))},
        {"ISODate(253402300800000)", "ISODate('2020-01-01T00:00:00Z')", "ISODate(253402300800000)"},
        {"3000000000", "NumberInt(1)", shell_text(shell_value("NumberLong(3000000000)"))},
        {"'abc'", "NumberInt(1)", "'abc'"},
        {"+5", "1.5", "5.0"},
        {" -2.5e1 ", "1.5", "-25.0"},
        // The grid shows a double's minus zero as "-0": typed back, it is that double again.
        {"-0", "1.5", "-0.0"},
        {" -0 ", "1.5", "-0.0"},
        {"0", "-0.0", "0.0"},
    };
    for (const auto& c : cases) {
        auto result = cell_to_bson_strict(CellValue::from_text(c.text), shell_value(c.current));
        ASSERT_TRUE(result) << c.text << " into " << c.current << ": " << result.error();
        EXPECT_EQ(shell_text(*result), c.expected) << c.text << " into " << c.current;
    }
    EXPECT_EQ(shell_text(*coerce_to_type(CellValue::from_text("42"), std::nullopt)), "'42'");
    EXPECT_EQ(shell_text(*coerce_to_type(CellValue::from_float(5.0), shell_value("NumberInt(1)"))),
              "5");
    EXPECT_EQ(shell_text(*coerce_to_type(CellValue::from_float(5.5), shell_value("NumberInt(1)"))),
              "5.5");
}

// A number cell (a duplicated row's) written into a field of another number type keeps its value:
// an integer a double would round keeps its type, and a decimal takes every digit.
TEST(MongoCells, ANumberTakesTheFieldsTypeOnlyWhereItKeepsItsValue) {
    struct Case {
        CellValue cell;
        const char* current;
        std::string expected;
    };
    const Case cases[] = {
        {CellValue::from_int(9007199254740993), "1.5",
         shell_text(shell_value("NumberLong('9007199254740993')"))},
        {CellValue::from_int(-9223372036854775807 - 1), "1.5", "-9223372036854775808.0"},
        {CellValue::from_int(9223372036854775807), "1.5",
         shell_text(shell_value("NumberLong('9223372036854775807')"))},
        {CellValue::from_int(9007199254740992), "1.5", "9007199254740992.0"},
        {CellValue::from_int(-3), "1.5", "-3.0"},
        {CellValue::from_int(9007199254740993), "NumberDecimal('1')",
         shell_text(shell_value("NumberDecimal('9007199254740993')"))},
        {CellValue::from_int(-9223372036854775807 - 1), "NumberDecimal('1')",
         shell_text(shell_value("NumberDecimal('-9223372036854775808')"))},
    };
    for (const auto& c : cases) {
        auto result = coerce_to_type(c.cell, shell_value(c.current));
        ASSERT_TRUE(result) << c.current;
        EXPECT_EQ(shell_text(*result), c.expected) << c.cell.as_int() << " into " << c.current;
    }
}

TEST(MongoCells, TextThatFitsNoTypeIsRefusedWithAHint) {
    EXPECT_EQ(cell_to_bson_strict(CellValue::from_text("abc"), shell_value("NumberInt(1)")).error(),
              "'abc' is not a valid int; quote it to convert to string, e.g. 'abc'");
    EXPECT_EQ(cell_to_bson_strict(CellValue::from_text("TRUE"), shell_value("false")).error(),
              "'TRUE' is not a valid bool; quote it to convert to string, e.g. 'TRUE'");
    for (const char* word : {"inf", "nan", "infinity", "-INF"}) {
        const auto refused = cell_to_bson_strict(CellValue::from_text(word), shell_value("1.5"));
        ASSERT_FALSE(refused) << word;
        EXPECT_EQ(refused.error(), "'" + std::string(word) +
                                       "' is not a valid double; quote it to convert to string, " +
                                       "e.g. '" + word + "'");
    }
    EXPECT_EQ(shell_text(*coerce_to_type(CellValue::from_text("abc"), shell_value("NumberInt(1)"))),
              "'abc'");
}

TEST(MongoCells, DefaultValuesOfTypeNames) {
    EXPECT_EQ(shell_text(*default_value("objectId")), "ObjectId('000000000000000000000000')");
    EXPECT_EQ(default_value("int")->type(), BSON_TYPE_INT32);
    EXPECT_EQ(default_value("decimal")->type(), BSON_TYPE_DECIMAL128);
    EXPECT_EQ(default_value("array")->type(), BSON_TYPE_ARRAY);
    EXPECT_FALSE(default_value("string"));
}

TEST(MongoCells, RemovingAtAPath) {
    const auto nested = CellValue::from_bson("{ a: { b: 1, c: 2 } }");
    auto removed = remove_at_path(nested, {PathKey{"a"}, PathKey{"b"}});
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ(removed->payload(), "{ a: { c: 2 } }");
    EXPECT_EQ(remove_at_path(nested, {PathKey{"a"}, PathKey{"x"}}).error(),
              "Field 'x' does not exist");
    const auto list = CellValue::from_bson("[ 1, 2, 3 ]");
    EXPECT_EQ(remove_at_path(list, {PathIndex{1}})->payload(), "[ 1, 3 ]");
    EXPECT_EQ(remove_at_path(list, {PathIndex{3}}).error(),
              "Path does not match document structure");
    EXPECT_EQ(remove_at_path(list, {})->payload(), "");
    EXPECT_EQ(remove_at_path(CellValue::from_bson(""), {PathIndex{0}}).error(),
              "Field does not exist");
}

// A number read from the wire goes back as its own type: through a row's document (the JSON
// view, Copy, the tree), and into a field whose sampled type is another kind (Duplicate).
TEST(MongoCells, NumbersKeepTheirTypeThroughTheirCell) {
    const char* const kinds[] = {"5",   "Long('5')", "Long('9007199254740993')",
                                 "5.0", "2.5",       "Decimal128('5')"};
    const char* const hints[] = {"int", "long", "double", "decimal"};
    for (const char* literal : kinds) {
        SCOPED_TRACE(literal);
        const Value read = shell_value(literal);
        const CellValue cell = bson_to_cell(read.raw());
        auto back = cell_to_bson(cell);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(shell_text(*back), literal);
        for (const char* hint : hints) {
            SCOPED_TRACE(hint);
            auto duplicated = coerce_to_type(cell, default_value(hint));
            ASSERT_TRUE(duplicated) << duplicated.error();
            EXPECT_EQ(shell_text(*duplicated), literal);
        }
    }
}

// Typed values still take the type the field holds.
TEST(MongoCells, TypedNumbersTakeTheFieldsType) {
    auto typed = coerce_to_type(CellValue::from_int(5), default_value("long"));
    ASSERT_TRUE(typed);
    EXPECT_EQ(shell_text(*typed), "Long('5')");
    auto as_double = coerce_to_type(CellValue::from_text("5"), default_value("double"));
    ASSERT_TRUE(as_double);
    EXPECT_EQ(shell_text(*as_double), "5.0");
}

// Number text typed over a field is stored as the user meant it or refused with a message: in a
// grid cell (text), in the tree view, and in a dialog or a paste over a field shown as shell text
// (a Decimal128's cell, staged as shell text).
TEST(MongoCells, TypedNumbersAreStoredAsMeantOrRefused) {
    struct Case {
        const char* text;
        const char* current;
        std::string expected;  // the shell text stored, or "!" and the refusal
    };
    const Case cases[] = {
        // Beyond the double range: no silent infinity or zero; the words stay what they say.
        {"1e400", "2.5", "!'1e400' is out of range for a double"},
        {"-1e400", "2.5", "!'-1e400' is out of range for a double"},
        {"1e-400", "2.5", "!'1e-400' is out of range for a double"},
        {"1e400", "NumberInt(1)", "!'1e400' is out of range for a double"},
        {"1e400", "NumberLong(1)", "!'1e400' is out of range for a double"},
        {"Infinity", "2.5", "Infinity"},
        {"-Infinity", "2.5", "-Infinity"},
        {"NaN", "2.5", "NaN"},
        {"Infinity", "NumberInt(1)", "Infinity"},
        // A subnormal double still holds it.
        {"1e-310", "2.5", shell_text(shell_value("1e-310"))},
        {"1e400", "NumberDecimal('1')", "Decimal128('1E+400')"},
        {"1e400", "'x'", "'1e400'"},
        // An integer stays an integer; beyond a long only a double that holds every digit.
        {"3000000000", "NumberInt(1)", "Long('3000000000')"},
        {"-3000000000", "NumberInt(1)", "Long('-3000000000')"},
        {"18446744073709551616", "NumberInt(1)", "18446744073709551616.0"},
        {"9223372036854775808", "NumberInt(1)", "9223372036854775808.0"},
        {"99999999999999999999", "NumberLong(1)",
         "!'99999999999999999999' is beyond the range of a long, and a double would round it; "
         "type Decimal128('99999999999999999999') to keep every digit"},
        {"-9223372036854775809", "NumberInt(1)",
         "!'-9223372036854775809' is beyond the range of a long, and a double would round it; "
         "type Decimal128('-9223372036854775809') to keep every digit"},
        // A type named around the number holds, whatever the field's.
        {"NumberInt(5)", "NumberLong(1)", "5"},
        {"Int32(5)", "2.5", "5"},
        {"NumberLong(5)", "NumberInt(1)", "Long('5')"},
        {"Long('5')", "2.5", "Long('5')"},
        {"Double(5)", "NumberInt(1)", "5.0"},
        {"Double(5)", "NumberDecimal('1')", "5.0"},
        {"Decimal128('5.0')", "NumberInt(1)", "Decimal128('5.0')"},
        {"NumberInt(5)", "NumberDecimal('1')", "5"},
        {"NumberInt(3000000000)", "NumberLong(1)", "!3000000000 is out of Int32 range"},
        {"NumberInt(3000000000)", "NumberInt(1)", "!3000000000 is out of Int32 range"},
        // Typed without a type, the number takes the field's.
        {"7", "NumberInt(1)", "7"},
        {"7", "NumberLong(1)", "Long('7')"},
        {"7", "2.5", "7.0"},
        {"7", "NumberDecimal('1')", "Decimal128('7')"},
        {"5.5", "NumberDecimal('1')", "Decimal128('5.5')"},
        // Number text read another way still takes the field's type where it fits it.
        {"0x1F", "NumberLong(1)", "Long('31')"},
        {"0x1F", "2.5", "31.0"},
        {"0x1FFFFFFFF", "NumberInt(1)", "Long('8589934591')"},
        {"-0", "2.5", "-0.0"},
        {"5.", "NumberInt(1)", "5"},
        {"5.", "NumberLong(1)", "Long('5')"},
        {"1_0.50", "NumberInt(1)", "10.5"},
        {"123456789012345678901234567890", "2.5",
         "!'123456789012345678901234567890' is beyond the range of a long, and a double would "
         "round it; type Decimal128('123456789012345678901234567890') to keep every digit"},
        {"100000000000000000000", "2.5", "100000000000000000000.0"},
        {"9007199254740993", "2.5", "Long('9007199254740993')"},
        {"-9223372036854775808", "2.5", "-9223372036854775808.0"},
    };
    // A refusal read from shell text names where it stopped reading; the message is the same.
    const auto shown = [](const std::expected<Value, std::string>& result) {
        if (result) return shell_text(*result);
        const std::string& message = result.error();
        return "!" + message.substr(0, message.find(" (at character "));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " over " + c.current);
        const Value current = shell_value(c.current);
        EXPECT_EQ(shown(cell_to_bson_strict(CellValue::from_text(c.text), current)), c.expected)
            << "grid cell";
        EXPECT_EQ(shown(cell_to_bson_strict(CellValue::from_bson(c.text), current)), c.expected)
            << "shell-text cell";
        auto tree = set_value_at(bson_to_cell(current.raw()), {}, c.text);
        EXPECT_EQ(tree ? shell_text(*cell_to_bson(*tree)) : "!" + tree.error(), c.expected)
            << "tree view";
    }
}

// A document or array typed over one (in a grid cell or the tree view) keeps each Decimal128 it
// held, every digit kept; other numbers in it keep their shell meaning. A staged shell-text cell
// is read as written, since it writes an Int32 as a bare number too.
TEST(MongoCells, ADocumentTypedOverOneKeepsItsDecimals) {
    const struct {
        const char* text;
        const char* current;
        const char* typed;   // stored from the typed text
        const char* staged;  // stored from the same text staged as shell text
    } cases[] = {
        {"{ m: 1.10, a: [ 12345678901234567.5, 2 ], z: 2.5 }",
         "{ m: Decimal128('1'), a: [ Decimal128('1'), 2 ] }",
         "{ m: Decimal128('1.10'), a: [ Decimal128('12345678901234567.5'), 2 ], z: 2.5 }",
         "{ m: 1.1, a: [ 12345678901234568.0, 2 ], z: 2.5 }"},
        {"[ -0, { m: 0x1F }, 3 ]", "[ Decimal128('1'), { m: Decimal128('1') } ]",
         "[ Decimal128('-0'), { m: Decimal128('31') }, 3 ]", "[ 0, { m: 31 }, 3 ]"},
        {"{ m: 3 }", "{ m: Decimal128('1') }", "{ m: Decimal128('3') }", "{ m: 3 }"},
        {"{ m: [ 1 ] }", "{ m: Decimal128('1') }", "{ m: [ 1 ] }", "{ m: [ 1 ] }"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " over " + c.current);
        const Value current = shell_value(c.current);
        auto typed = cell_to_bson_strict(CellValue::from_text(c.text), current);
        ASSERT_TRUE(typed) << typed.error();
        EXPECT_EQ(shell_text(*typed), c.typed) << "grid cell";
        auto tree = set_value_at(bson_to_cell(current.raw()), {}, c.text);
        ASSERT_TRUE(tree) << tree.error();
        EXPECT_EQ(shell_text(*cell_to_bson(*tree)), c.typed) << "tree view";
        auto staged = cell_to_bson_strict(CellValue::from_bson(c.text), current);
        ASSERT_TRUE(staged) << staged.error();
        EXPECT_EQ(shell_text(*staged), c.staged) << "shell-text cell";
    }
}

// A new document's typed values, with the sampled type of their field: a number too large for
// the sampled Int32 is a Long, not the string of its digits, and one out of range is refused.
TEST(MongoCells, TypedNumbersOfANewDocumentKeepTheirMeaning) {
    auto wide = coerce_to_type(CellValue::from_text("3000000000"), default_value("int"));
    ASSERT_TRUE(wide) << wide.error();
    EXPECT_EQ(shell_text(*wide), "Long('3000000000')");
    EXPECT_EQ(coerce_to_type(CellValue::from_text("1e400"), default_value("double")).error(),
              "'1e400' is out of range for a double");
    auto stated = coerce_to_type(CellValue::from_bson("NumberInt(5)"), default_value("decimal"));
    ASSERT_TRUE(stated) << stated.error();
    EXPECT_EQ(shell_text(*stated), "5");
}

// Number text typed in a new document's field, where the field was sampled, is stored as the
// same text typed over that field's value in a document that has it.
TEST(MongoCells, ANewDocumentStoresNumberTextAsAnEditOverTheFieldDoes) {
    const std::pair<const char*, const char*> kinds[] = {{"int", "NumberInt(1)"},
                                                         {"long", "Long('1')"},
                                                         {"double", "2.5"},
                                                         {"decimal", "Decimal128('1')"}};
    for (const auto& [kind, existing] : kinds) {
        for (const char* text : {"Infinity", "-Infinity", "+Infinity", "NaN", "2.5", "-2.5e3",
                                 "3000000000", "7", "0x1F", "1_0.50", "5.", "-0"}) {
            SCOPED_TRACE(std::string(kind) + " " + text);
            const auto typed = CellValue::from_text(text);
            auto over = cell_to_bson_strict(typed, shell_value(existing));
            ASSERT_TRUE(over) << over.error();
            auto fresh = coerce_to_type(typed, default_value(kind));
            ASSERT_TRUE(fresh) << fresh.error();
            EXPECT_EQ(shell_text(*fresh), shell_text(*over));
        }
    }
}

// What a committed value reads back as, for rows shown on without being read again.
TEST(MongoCells, AStagedValueReadsBackAsStored) {
    struct Case {
        const char* original;
        CellValue staged;
        const char* expected;  // shell text of the cell shown
    };
    const Case cases[] = {
        {"NumberInt(1)", CellValue::from_text("2.5"), "2.5"},
        {"NumberInt(1)", CellValue::from_text("NumberLong(7)"), "Long('7')"},
        {"NumberInt(1)", CellValue::from_text("3000000000"), "Long('3000000000')"},
        {"NumberLong(1)", CellValue::from_int(7), "Long('7')"},
        {"2.5", CellValue::from_int(7), "7.0"},
        {"NumberDecimal('1')", CellValue::from_text("5.5"), "Decimal128('5.5')"},
        {"'x'", CellValue::from_text("5"), "'5'"},
        // A refused value stays as staged: the commit said why.
        {"2.5", CellValue::from_text("1e400"), "'1e400'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.original);
        const auto cell = stored_cell(bson_to_cell(shell_value(c.original).raw()), c.staged);
        EXPECT_EQ(shell_text(*cell_to_bson(cell)), c.expected);
    }
    const auto absent = CellValue::from_bson("");
    EXPECT_EQ(stored_cell(absent, CellValue::from_text("5")), CellValue::from_text("5"));
}

}  // namespace
}  // namespace velmo::db::mongo::tree
