#include "db/mongo/tree/document_edit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "db/mongo/shell/text_writer.h"
#include "db/mongo/shell/value_reader.h"

namespace velmo::db::mongo::tree {
namespace {

using driver::CellKind;
using driver::CellValue;

CellValue B(std::string_view text) {
    return CellValue::from_bson(text);
}
CellValue T(std::string_view text) {
    return CellValue::from_text(text);
}
CellValue I(std::int64_t n) {
    return CellValue::from_int(n);
}
const CellValue kAbsent = CellValue::from_bson("");

Path path(std::initializer_list<std::variant<const char*, int>> steps) {
    Path p;
    for (const auto& s : steps) {
        if (const auto* name = std::get_if<const char*>(&s)) {
            p.emplace_back(PathKey{*name});
        } else {
            p.emplace_back(PathIndex{static_cast<std::uint64_t>(std::get<int>(s))});
        }
    }
    return p;
}

const std::vector<std::string> kColumns = {"_id", "name", "tags", "doc"};

TEST(DocumentEdit, RowTextLeavesAbsentFieldsOut) {
    const std::vector<CellValue> cells = {I(1), kAbsent, B("[ 'a', 'b' ]"), B("{ n: 2 }")};
    const auto text = row_to_text(kColumns, cells);
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(text->find("name"), std::string::npos) << *text;
    EXPECT_NE(text->find("tags"), std::string::npos);
    EXPECT_NE(text->find('\n'), std::string::npos) << "indented";
    // A cell that reads as no value is the error.
    const std::vector<CellValue> broken = {I(1), B("{ unclosed: ")};
    EXPECT_FALSE(row_to_text(std::vector<std::string>{"_id", "x"}, broken));
}

TEST(DocumentEdit, EditedTextYieldsItsChanges) {
    const std::vector<CellValue> cells = {I(1), T("ann"), B("[ 'a' ]"), kAbsent};
    struct Case {
        const char* edited;
        std::vector<std::pair<std::size_t, std::string>>
            columns;  // column, display of the new cell
        std::vector<std::string> new_fields;
        const char* error;  // a part of the error text, or null
    };
    const Case cases[] = {
        // Reordered fields with the same values change nothing.
        {"{ tags: ['a'], name: 'ann', _id: 1 }", {}, {}, nullptr},
        // A removed field becomes the absent marker; a field that stays absent changes nothing.
        {"{ _id: 1, tags: ['a'] }", {{1, ""}}, {}, nullptr},
        {"{ _id: 1, name: 'bob', tags: ['a'] }", {{1, "bob"}}, {}, nullptr},
        // A field no column holds comes back as new, in the text's order.
        {"{ _id: 1, name: 'ann', tags: ['a'], z: 1, y: 2 }", {}, {"z", "y"}, nullptr},
        {"{ _id: 1, name: 'ann', tags: ['a'], doc: { k: true } }",
         {{3, "{ k: true }"}},
         {},
         nullptr},
        {"{ _id: 2, name: 'ann', tags: ['a'] }", {}, {}, "_id cannot be modified"},
        {"{ name: 'ann', tags: ['a'] }", {}, {}, "_id cannot be modified"},
        {"{ _id: 1, name: ", {}, {}, "at character"},
        {"[1, 2]", {}, {}, "Expected a document"},
    };
    for (const auto& c : cases) {
        const auto changes = diff_document_text(kColumns, cells, c.edited);
        if (c.error) {
            ASSERT_FALSE(changes) << c.edited;
            EXPECT_NE(changes.error().find(c.error), std::string::npos) << changes.error();
            continue;
        }
        ASSERT_TRUE(changes) << c.edited << ": " << changes.error();
        ASSERT_EQ(changes->columns.size(), c.columns.size()) << c.edited;
        for (std::size_t i = 0; i < c.columns.size(); ++i) {
            EXPECT_EQ(changes->columns[i].first, c.columns[i].first) << c.edited;
            EXPECT_EQ(changes->columns[i].second.payload(), c.columns[i].second) << c.edited;
        }
        ASSERT_EQ(changes->new_fields.size(), c.new_fields.size()) << c.edited;
        for (std::size_t i = 0; i < c.new_fields.size(); ++i)
            EXPECT_EQ(changes->new_fields[i].first, c.new_fields[i]) << c.edited;
    }
    // Adding _id to a document that had none is refused too.
    const std::vector<CellValue> no_id = {kAbsent, T("ann")};
    EXPECT_FALSE(diff_document_text(std::vector<std::string>{"_id", "name"}, no_id,
                                    "{ _id: 5, name: 'ann' }"));
}

// The server keeps a double zero's sign: a zero whose sign is changed is a change to write.
TEST(DocumentEdit, AZerosSignIsAChange) {
    const std::vector<std::string> columns = {"_id", "v"};
    struct Case {
        double before;
        const char* edited;
        bool changed;
    };
    const Case cases[] = {
        {-0.0, "{ _id: 1, v: 0.0 }", true},   {0.0, "{ _id: 1, v: -0.0 }", true},
        {-0.0, "{ _id: 1, v: -0.0 }", false}, {0.0, "{ _id: 1, v: 0.0 }", false},
        {1.5, "{ _id: 1, v: 1.5 }", false},
    };
    for (const auto& c : cases) {
        const std::vector<CellValue> cells = {I(1), CellValue::from_float(c.before)};
        const auto changes = diff_document_text(columns, cells, c.edited);
        ASSERT_TRUE(changes) << c.edited << ": " << changes.error();
        EXPECT_EQ(changes->columns.size(), c.changed ? 1u : 0u) << c.before << " to " << c.edited;
        if (c.changed && changes->columns.size() == 1) {
            EXPECT_EQ(std::signbit(changes->columns[0].second.as_float()), !std::signbit(c.before));
        }
    }
}

// A -0.0 _id: its own text leaves it the same _id, while a 0.0 in its place is another one.
TEST(DocumentEdit, AMinusZeroIdStaysItsOwn) {
    const std::vector<std::string> columns = {"_id", "v"};
    const std::vector<CellValue> cells = {CellValue::from_float(-0.0), I(1)};
    const auto text = row_to_text(columns, cells);
    ASSERT_TRUE(text) << text.error();
    const auto own = diff_document_text(columns, cells, *text);
    ASSERT_TRUE(own) << *text << ": " << own.error();
    EXPECT_TRUE(own->columns.empty()) << *text;
    const auto edited = diff_document_text(columns, cells, "{ _id: -0.0, v: 2 }");
    ASSERT_TRUE(edited) << edited.error();
    EXPECT_EQ(edited->columns.size(), 1u);
    const auto flipped = diff_document_text(columns, cells, "{ _id: 0.0, v: 1 }");
    ASSERT_FALSE(flipped);
    EXPECT_EQ(flipped.error(), "_id cannot be modified");
}

// NaN is no number equal to itself, yet the server finds a NaN _id by NaN: a document under a NaN
// _id takes edits from its own text, and a NaN field left as it was is no change.
TEST(DocumentEdit, ANanIdStaysItsOwn) {
    const std::vector<std::string> columns = {"_id", "v", "w"};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<CellValue> cells = {CellValue::from_float(nan), I(1),
                                          CellValue::from_float(nan)};
    const auto text = row_to_text(columns, cells);
    ASSERT_TRUE(text) << text.error();
    const auto own = diff_document_text(columns, cells, *text);
    ASSERT_TRUE(own) << *text << ": " << own.error();
    EXPECT_TRUE(own->empty()) << *text;
    const auto edited = diff_document_text(columns, cells, "{ _id: NaN, v: 2, w: NaN }");
    ASSERT_TRUE(edited) << edited.error();
    ASSERT_EQ(edited->columns.size(), 1u);
    EXPECT_EQ(edited->columns[0].first, 1u);
    for (const char* other : {"{ _id: 1, v: 1, w: NaN }", "{ _id: Infinity, v: 1, w: NaN }"}) {
        const auto moved = diff_document_text(columns, cells, other);
        ASSERT_FALSE(moved) << other;
        EXPECT_EQ(moved.error(), "_id cannot be modified");
    }
}

TEST(DocumentEdit, TypedTextKeepsTheFieldsType) {
    struct Case {
        const char* cell;
        Path at;
        const char* text;
        const char* result;  // the new cell's Bson text, or null for an error
        const char* error;
    };
    const Case cases[] = {
        {"{ s: 'x', n: 3 }", path({"s"}), "12", "{ s: '12', n: 3 }", nullptr},
        {"{ s: 'x', n: 3 }", path({"n"}), "12", "{ s: 'x', n: 12 }", nullptr},
        {"{ s: 'x', n: 3 }", path({"n"}), "abc", nullptr, "is not a valid int"},
        // A null takes any text as a string.
        {"{ a: [ 1, { b: null } ] }", path({"a", 1, "b"}), "hi", "{ a: [ 1, { b: 'hi' } ] }",
         nullptr},
        {"[ 1, 2, 3 ]", path({3}), "4", nullptr, "Index 3 out of bounds"},
        {"{ a: 1 }", path({"b"}), "4", nullptr, "Field 'b' does not exist"},
        {"{ a: 1 }", path({0}), "4", nullptr, "Path does not match document structure"},
        {"", path({"a"}), "4", nullptr, "Field does not exist"},
    };
    for (const auto& c : cases) {
        const auto cell = set_value_at(B(c.cell), c.at, c.text);
        if (!c.result) {
            ASSERT_FALSE(cell) << c.cell;
            EXPECT_NE(cell.error().find(c.error), std::string::npos) << cell.error();
            continue;
        }
        ASSERT_TRUE(cell) << c.cell << ": " << cell.error();
        EXPECT_EQ(cell->payload(), c.result);
    }
    // The top value of a scalar cell: the text 12 on an int cell stays a number.
    const auto top = set_value_at(I(3), {}, "12");
    ASSERT_TRUE(top);
    EXPECT_EQ(top->kind(), CellKind::Int);
    EXPECT_EQ(top->as_int(), 12);
}

TEST(DocumentEdit, ChildrenAreAppended) {
    auto twice = insert_at(B("{ a: [ 1 ] }"), path({"a"}), std::nullopt, "2");
    ASSERT_TRUE(twice);
    twice = insert_at(*twice, path({"a"}), std::nullopt, "hello");
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->payload(), "{ a: [ 1, 2, 'hello' ] }");
    const auto named =
        insert_at(B("{ o: {} }"), path({"o"}), " a ", "ObjectId('65f1c0ffee0000000000beef')");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->payload(), "{ o: { a: ObjectId('65f1c0ffee0000000000beef') } }");
    struct Case {
        const char* cell;
        Path at;
        std::optional<std::string_view> name;
        const char* error;
    };
    const Case failures[] = {
        {"{ o: { a: 1 } }", path({"o"}), "a", "Field 'a' already exists"},
        {"{ o: {} }", path({"o"}), "  ", "Expected field name"},
        {"{ o: {} }", path({"o"}), std::nullopt, "Expected field name"},
        {"{ o: 5 }", path({"o"}), "x", "Can only insert into document or array"},
        {"", {}, "x", "Field does not exist"},
    };
    for (const auto& c : failures) {
        const auto cell = insert_at(B(c.cell), c.at, c.name, "1");
        ASSERT_FALSE(cell) << c.cell;
        EXPECT_EQ(cell.error(), c.error);
    }
}

TEST(DocumentEdit, EntriesNameEveryValueWithItsPath) {
    const auto entry =
        cell_entries("doc", B("{ tags: [ 'x', 2 ], at: ISODate('2024-01-31T00:00:00Z') }"), 3);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->type_name, "object");
    EXPECT_EQ(entry->text, "{ 2 }");
    ASSERT_EQ(entry->children.size(), 2u);
    const auto& tags = entry->children[0];
    EXPECT_EQ(tags.text, "[ 2 ]");
    EXPECT_EQ(tags.type_name, "array");
    ASSERT_EQ(tags.children.size(), 2u);
    EXPECT_EQ(tags.children[0].key, "0");
    EXPECT_EQ(tags.children[0].text, "x");
    EXPECT_EQ(tags.children[1].type_name, "int");
    EXPECT_TRUE(same_path(tags.children[1].path, path({"tags", 1})));
    EXPECT_EQ(tags.children[1].column, 3u);
    EXPECT_EQ(entry->children[1].type_name, "date");
    EXPECT_FALSE(cell_entries("x", kAbsent, 0));
    EXPECT_FALSE(cell_entries("x", B("{ broken"), 0));
    EXPECT_EQ(type_at_path(B("{ a: [ 1.5 ] }"), path({"a", 0})), "double");
    EXPECT_FALSE(type_at_path(B("{ a: [ 1.5 ] }"), path({"a", 1})));
}

// A number written in the document's text is stored as written or the edit is refused: a bare
// number takes its field's type, a type named around it holds, and one no double holds is
// refused, not stored as an infinity or zero.
TEST(DocumentEdit, NumbersWrittenInTheTextAreStoredAsMeantOrRefused) {
    const std::vector<std::string> columns = {"_id", "i", "l", "d", "m", "n"};
    const char* const read[] = {"1",
                                "5",
                                "Long('5')",
                                "2.5",
                                "Decimal128('5.5')",
                                "{ m: Decimal128('5.5'), a: [ Decimal128('1'), 2 ], d: 2.5 }"};
    std::vector<CellValue> cells;
    for (const char* text : read) {
        auto value = shell::parse_value(text);
        ASSERT_TRUE(value) << text;
        cells.push_back(bson_to_cell(value->raw()));
    }
    struct Case {
        const char* field;
        const char* written;
        const char* expected;  // the shell text stored, or "!" and the start of the refusal
    };
    const Case cases[] = {
        {"d", "1e400", "!'1e400' is out of range for a double"},
        {"d", "-1e400", "!'-1e400' is out of range for a double"},
        {"d", "1e-400", "!'1e-400' is out of range for a double"},
        {"d", "-Infinity", "-Infinity"},
        {"i", "NaN", "NaN"},
        {"i", "3000000000", "Long('3000000000')"},
        {"d", "3000000000", "3000000000.0"},
        {"l", "99999999999999999999",
         "!'99999999999999999999' is beyond the range of a long, and a double would round it"},
        {"l", "NumberInt(5)", "5"},
        {"l", "Int32(6)", "6"},
        {"i", "Double(5)", "5.0"},
        {"d", "NumberInt(5)", "5"},
        {"m", "NumberInt(5)", "5"},
        {"i", "NumberLong(5)", "Long('5')"},
        {"i", "Decimal128('5.0')", "Decimal128('5.0')"},
        {"i", "NumberInt(3000000000)", "!3000000000 is out of Int32 range"},
        {"i", "7", "7"},
        {"l", "7", "Long('7')"},
        {"d", "7", "7.0"},
        {"m", "7", "Decimal128('7')"},
        // Over a Decimal128 the number is its text, as a grid edit reads it: every digit kept.
        {"m", "1e400", "Decimal128('1E+400')"},
        {"m", "-1e-400", "Decimal128('-1E-400')"},
        {"m", "1.10", "Decimal128('1.10')"},
        {"m", "12345678901234567.5", "Decimal128('12345678901234567.5')"},
        {"m", "123456789012345678901234567890", "Decimal128('123456789012345678901234567890')"},
        {"m", "1e400, m: 2", "Decimal128('2')"},
        // Hex and grouped digits are numbers too: the field stays a Decimal128.
        {"m", "0x1F", "Decimal128('31')"},
        {"m", "1_0.50", "Decimal128('10.50')"},
        {"m", "-1_000e400", "Decimal128('-1.000E+403')"},
        // Number text keeps its field's type where it fits it, as a grid edit does.
        {"l", "0x1F", "Long('31')"},
        {"d", "0x1F", "31.0"},
        {"d", "-0", "-0.0"},
        {"d", "9007199254740993", "Long('9007199254740993')"},
        {"i", "7.", "7"},
        {"l", "7.", "Long('7')"},
        {"d", "123456789012345678901234567890",
         "!'123456789012345678901234567890' is beyond the range of a long, and a double would "
         "round it"},
        // Inside a document or an array too, a Decimal128 keeps every digit; other nested
        // numbers take their shell meaning.
        {"n", "{ m: 1.10, a: [ Decimal128('1'), 2 ], d: 2.5 }",
         "{ m: Decimal128('1.10'), a: [ Decimal128('1'), 2 ], d: 2.5 }"},
        {"n", "{ m: -0, a: [ 12345678901234567.5, 0x1F ], d: 7 }",
         "{ m: Decimal128('-0'), a: [ Decimal128('12345678901234567.5'), 31 ], d: 7 }"},
        {"n", "{ m: NumberInt(3), a: [ 1_0.50 ], d: 2.5 }",
         "{ m: 3, a: [ Decimal128('10.50') ], d: 2.5 }"},
        {"n", "{ m: 1e400, a: [ Decimal128('1'), 2 ], d: 2.5 }",
         "!'1e400' is out of range for a double (at character"},
        {"i", "1e400", "!'1e400' is out of range for a double (at character"},
        {"d", "1e400, d: 2", "!'1e400' is out of range for a double"},
        {"d", "1e400, m: 1e400", "!'1e400' is out of range for a double"},
        // A field written twice takes its last value, and so that value's form.
        {"d", "6, d: NumberInt(5)", "5"},
        {"d", "NumberInt(5), d: 6", "6.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + ": " + c.written);
        std::string text = "{ ";
        for (std::size_t i = 0; i < columns.size(); ++i)
            text += columns[i] + ": " + (columns[i] == c.field ? c.written : read[i]) + ", ";
        text += "}";
        const std::string expected = c.expected;
        auto changes = diff_document_text(columns, cells, text);
        if (expected.starts_with('!')) {
            ASSERT_FALSE(changes);
            EXPECT_TRUE(changes.error().starts_with(expected.substr(1))) << changes.error();
            continue;
        }
        ASSERT_TRUE(changes) << changes.error();
        ASSERT_EQ(changes->columns.size(), 1u);
        const auto& [column, cell] = changes->columns.front();
        EXPECT_EQ(columns[column], c.field);
        // As the commit converts it over the field's value.
        auto stored = cell_to_bson_strict(cell, *cell_to_bson(cells[column]));
        ASSERT_TRUE(stored) << stored.error();
        EXPECT_EQ(shell::format_value(stored->raw()), expected);
    }
}

// The document's own text, left as it was shown, changes nothing: each number it writes bare reads
// back as the value it holds, of every kind and at the ends of each range.
TEST(DocumentEdit, ItsOwnTextLeftAsShownChangesNothing) {
    const std::vector<std::string> columns = {"_id", "v"};
    for (const char* held :
         {"NaN", "-Infinity", "-0.0", "1e300", "5e-324", "0.1", "1.7976931348623157e308",
          "123456789012345683968.0", "9007199254740992.0", "-2147483648", "2147483647",
          "Long('9007199254740993')", "Decimal128('-0')",
          "{ a: 1, b: [ 2, 3.5, Decimal128('1') ], c: NaN, d: -0.0 }",
          "[ 1e300, -0.0, 2147483647 ]"}) {
        SCOPED_TRACE(held);
        auto value = shell::parse_value(held);
        ASSERT_TRUE(value) << value.error().message;
        const std::vector<CellValue> cells = {I(1), bson_to_cell(value->raw())};
        const auto text = row_to_text(columns, cells);
        ASSERT_TRUE(text) << text.error();
        const auto changes = diff_document_text(columns, cells, *text);
        ASSERT_TRUE(changes) << changes.error();
        EXPECT_TRUE(changes->columns.empty()) << *text;
    }
}

// A value typed for a new field or element is refused where no double holds it.
TEST(DocumentEdit, ANewValueOutOfTheDoubleRangeIsRefused) {
    EXPECT_EQ(text_to_cell("1e400").error(), "'1e400' is out of range for a double");
    EXPECT_EQ(insert_at(B("{ a: 1 }"), {}, "b", " -1e-400 ").error(),
              "'-1e-400' is out of range for a double");
    EXPECT_EQ(text_to_cell("-Infinity")->as_float(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(text_to_cell("1e400x")->payload(), "1e400x");
    const std::vector<std::string> columns = {"_id"};
    const std::vector<CellValue> cells = {CellValue::from_int(1)};
    EXPECT_EQ(diff_document_text(columns, cells, "{ _id: 1, z: 1e400 }").error(),
              "'1e400' is out of range for a double (at character 14)");
}

TEST(DocumentEdit, TextBecomesAValueOrAString) {
    EXPECT_EQ(text_to_cell("42")->kind(), CellKind::Int);
    EXPECT_EQ(text_to_cell("hello")->kind(), CellKind::Text);
    EXPECT_EQ(text_to_cell("hello")->payload(), "hello");
    EXPECT_EQ(text_to_cell("ObjectId('65f1c0ffee0000000000beef')")->payload(),
              "ObjectId('65f1c0ffee0000000000beef')");
    EXPECT_EQ(text_to_cell("{ a: 1 }")->kind(), CellKind::Bson);
}

}  // namespace
}  // namespace velmo::db::mongo::tree
