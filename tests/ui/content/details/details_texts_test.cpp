/*
 * Pins the exact strings the details view's text helpers give: a row's JSON for the page and for
 * the clipboard, editor text, value area text, labels, folding, search and the table's figures.
 * Most tests build CellValue objects by kind, hand them to one helper and compare whole strings,
 * so spacing, order and separators count as behaviour. A field whose value is std::nullopt stands
 * for DEFAULT, which is kept apart from a NULL cell and from an empty BSON value, the mark of a
 * field the document lacks. The JSON tests run page and clipboard forms side by side because the
 * two must agree wherever both can write the value.
 */
#include "ui/content/details/details_texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lib/i18n.h"
#include "transfer/fields.h"

namespace velmo::ui::content::details {
namespace {

// The column is left as RowDetailField sets it, which does for helpers that read names and values;
// a test that goes through row_json_copy has to set it afterwards.
RowDetailField field(std::string name, std::optional<CellValue> value) {
    RowDetailField f;
    f.name = std::move(name);
    f.value = std::move(value);
    return f;
}

class DetailsTexts : public ::testing::Test {
  protected:
    // Words such as EMPTY, DEFAULT and (absent) are compared literally, so the language must not
    // depend on the machine or on a test that ran before.
    void SetUp() override { lib::i18n::set_locale("en"); }
};

TEST_F(DetailsTexts, RowJsonWritesEveryKindAndLeavesDefaultsOut) {
    // A whole float keeps a fraction (5 becomes 5.0) so that it still reads as a float. NaN and
    // the infinities have no JSON literal and become strings. The blob is given with an explicit
    // length of 3, since its first byte is zero and a plain C string would end there. A BSON text
    // that parses is embedded as compact JSON, while one that does not is written as a quoted
    // string, which keeps the whole object valid.
    const std::vector<RowDetailField> fields = {
        field("id", CellValue::from_int(-7)),
        field("five", CellValue::from_float(5)),
        field("ratio", CellValue::from_float(0.1)),
        field("nan", CellValue::from_float(std::numeric_limits<double>::quiet_NaN())),
        field("inf", CellValue::from_float(-std::numeric_limits<double>::infinity())),
        field("blob", CellValue::from_bytes(std::string("\x00\xff\x10", 3))),
        field("defaulted", std::nullopt),
        field("say \"hi\"\\", CellValue::from_text("line\nbreak")),
        field("doc", CellValue::from_bson("{ \"a\" : [1, 2] }")),
        field("bad doc", CellValue::from_bson("{not json")),
        field("nothing", CellValue::null()),
        field("big", CellValue::from_uint(18446744073709551615ULL)),
    };
    EXPECT_EQ(row_json_text(fields),
              "{\n"
              "  \"id\": -7,\n"
              "  \"five\": 5.0,\n"
              "  \"ratio\": 0.1,\n"
              "  \"nan\": \"NaN\",\n"
              "  \"inf\": \"-Infinity\",\n"
              "  \"blob\": \"0x00ff10\",\n"
              "  \"say \\\"hi\\\"\\\\\": \"line\\nbreak\",\n"
              "  \"doc\": {\"a\":[1,2]},\n"
              "  \"bad doc\": \"{not json\",\n"
              "  \"nothing\": null,\n"
              "  \"big\": 18446744073709551615\n"
              "}");
    // With no field left to write, the braces close on one line, the same as for a row that has no
    // fields.
    EXPECT_EQ(row_json_text({field("a", std::nullopt), field("b", std::nullopt)}), "{}");
    EXPECT_EQ(row_json_text({}), "{}");
}

// A document's row has a column for every field of the page's documents; the fields this document
// lacks are no part of its JSON, which a null would add to it when pasted back.
TEST_F(DetailsTexts, RowJsonOfADocumentLeavesItsAbsentFieldsOut) {
    // An empty BSON text marks a field as absent, while a NULL cell is a stored null and stays.
    // The absent fields stand in the middle and at the very end, so a comma written before the
    // next field is known to exist would show up in the result.
    const std::vector<RowDetailField> fields = {
        field("_id", CellValue::from_bson("ObjectId('65a1b2c3d4e5f60718293a4b')")),
        field("missing", CellValue::from_bson("")),
        field("set_null", CellValue::null()),
        field("name", CellValue::from_text("gamma")),
        field("last_missing", CellValue::from_bson("")),
    };
    const std::string expected =
        "{\n"
        "  \"_id\": {\"$oid\":\"65a1b2c3d4e5f60718293a4b\"},\n"
        "  \"set_null\": null,\n"
        "  \"name\": \"gamma\"\n"
        "}";
    EXPECT_EQ(row_json_text(fields), expected);
    // The clipboard form looks at the grid's columns, so each field gets the index of the result
    // column made for it. The column types stay unset here, and the text must still equal the
    // page's.
    std::vector<db::driver::ResultColumn> columns;
    std::vector<RowDetailField> placed = fields;
    for (std::size_t c = 0; c < placed.size(); ++c) {
        columns.push_back({placed[c].name, std::nullopt});
        placed[c].column = c;
    }
    grid::GridState source;
    source.set_result(std::make_shared<db::driver::ResultSet>(std::move(columns)));
    source.dialect = db::driver::kDialectNone;
    EXPECT_EQ(row_json_copy(placed, source), expected);
    // Leaving out the sole field must give an empty object, not a line break between braces.
    EXPECT_EQ(row_json_text({field("only_missing", CellValue::from_bson(""))}), "{}");
}

// Copy JSON writes each value as the JSON export writes its column's, the same text as the page
// where nothing differs, and refuses a value no JSON text gives back. The column's type is the
// grid's: a table tab's fields have none until the structure is loaded.
TEST_F(DetailsTexts, RowJsonCopyWritesTheExportsFormsOrRefuses) {
    using namespace db::driver;
    // The type belongs to the result column alone; the field built from it carries just a name, a
    // value and an index.
    struct Column {
        const char* name;
        const char* type;
        CellValue value;
    };
    // The row's fields, without types, and the grid they come from.
    const auto copy = [](std::uint8_t dialect, const std::vector<Column>& columns) {
        std::vector<ResultColumn> result_columns;
        std::vector<RowDetailField> fields;
        for (const auto& c : columns) {
            result_columns.push_back({c.name, c.type});
            RowDetailField f = field(c.name, c.value);
            // Read before the push, the size is the index this field is about to take, which is
            // also the index of the result column added just above. If the two drifted apart, a
            // value would be written by another column's type.
            f.column = fields.size();
            fields.push_back(std::move(f));
        }
        grid::GridState source;
        source.set_result(std::make_shared<ResultSet>(std::move(result_columns)));
        source.dialect = dialect;
        // The first half is the clipboard result, which holds either text or a refusal; the second
        // is the page's text for the same fields, which is always a plain string.
        return std::pair(row_json_copy(fields, source), row_json_text(fields));
    };
    // Values picked because they are easy to alter on the way: a CR LF inside text, a NULL, and a
    // negative zero whose sign could get lost. Both forms have to treat them alike.
    const auto [plain, page] = copy(kDialectSqlite, {{"id", "INTEGER", CellValue::from_int(-7)},
                                                     {"t", "TEXT", CellValue::from_text("a\r\nb")},
                                                     {"gone", "TEXT", CellValue()},
                                                     {"f", "REAL", CellValue::from_float(-0.0)}});
    EXPECT_EQ(plain, page);
    EXPECT_EQ(copy(kDialectSqlite, {}).first, "{}");
    // The column's type decides here, not the cell's kind: the value arrives as text, yet a
    // FixedString column is written as hex, so the letters a (61) and b (62) give 0x6162.
    EXPECT_EQ(copy(kDialectClickHouse, {{"c", "FixedString(2)", CellValue::from_text("ab")}}).first,
              "{\n  \"c\": \"0x6162\"\n}");
    // The single byte FF is not valid UTF-8. The expected message comes from the transfer code's
    // own function, which ties the clipboard to the same refusal without repeating its wording.
    EXPECT_EQ(copy(kDialectClickHouse,
                   {{"s", "Nullable(String)", CellValue::from_bytes(std::string_view("\xff"))}})
                  .first,
              std::unexpected(transfer::json_value_refusal(
                  CellValue::from_bytes(std::string_view("\xff")), transfer::CsvForm::Utf8Text, "s",
                  "Nullable(String)")));
    // One value that cannot be written refuses the entire row: the id before it would be fine, but
    // no partial object is returned. The message is spelled out in full here, with the column's
    // name and type.
    EXPECT_EQ(copy(kDialectSqlite, {{"id", "INTEGER", CellValue::from_int(1)},
                                    {"t", "TEXT", CellValue::from_text("a\xff")}})
                  .first,
              std::unexpected(std::string(
                  "The value of column t (TEXT) cannot be written as JSON: it holds bytes that "
                  "are not UTF-8 text, which a JSON string would not give back unchanged; use SQL "
                  "INSERT statements instead")));
    // Names become JSON keys, so they face the same UTF-8 demand as values, even when the value
    // itself is harmless.
    EXPECT_EQ(copy(kDialectSqlite, {{"a\xff", "TEXT", CellValue::from_text("x")}}).first,
              std::unexpected(transfer::json_name_refusal("a\xff")));
}

TEST_F(DetailsTexts, IndentedLinesKeepIndentInBytesAndDropLineEnds) {
    // Six line ends could suggest a sixth line, but the text after the last one is empty and
    // yields none, while the empty line in the middle counts. The CR before the first line feed
    // goes with it. The last line's indent is 3 because one U+3000 takes three bytes in UTF-8, so
    // an indent can be used to cut the original string directly.
    const auto lines = indented_lines("{\r\n    \"a\": 1,\n\tx \n\n\u3000y\n");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].indent, 0u);
    EXPECT_EQ(lines[0].text, "{");
    EXPECT_EQ(lines[1].indent, 4u);
    EXPECT_EQ(lines[1].text, "\"a\": 1,");
    EXPECT_EQ(lines[2].indent, 1u);
    EXPECT_EQ(lines[2].text, "x ");  // trailing white space stays
    EXPECT_EQ(lines[3].text, "");
    EXPECT_EQ(lines[4].indent, 3u);  // an ideographic space is three bytes
    EXPECT_TRUE(indented_lines("").empty());
}

TEST_F(DetailsTexts, FieldValueModeDecidesHowAFieldEdits) {
    struct Case {
        std::optional<CellValue> value;
        bool editable;
        // True while the field already has an editor open. It keeps a long or JSON text inline, so
        // that typing past the limit does not swap the editor out from under the user.
        bool being_edited;
        bool choices;
        FieldValueMode mode;
    };
    // The limit is inclusive: 10,000 characters still edit inline and 10,001 do not. The accented
    // variant takes two bytes for each character, so a limit counted in bytes would wrongly call
    // it large.
    const std::string at_limit(10000, 'x');
    const std::string past_limit(10001, 'x');
    const std::string wide_at_limit = [] {
        std::string s;
        for (int i = 0; i < 10000; ++i) s += "\u00e9";  // 20,000 bytes, 10,000 characters
        return s;
    }();
    // Read-only comes before anything about the value. Bytes stay Large even in edit, unlike long
    // text. Plain text counts as JSON when it parses to an object or array, so "{not json" and
    // "42" stay inline. BSON is treated more loosely: "  [1" does not parse, yet its opening
    // bracket after the blanks is enough. A list of choices gives Enum for a number and for
    // DEFAULT alike.
    const Case cases[] = {
        {CellValue::from_text("x"), false, false, false, FieldValueMode::ReadOnly},
        {CellValue::from_bytes("ab"), true, false, false, FieldValueMode::Large},
        {CellValue::from_bytes("ab"), true, true, false, FieldValueMode::Large},
        {CellValue::from_text(at_limit), true, false, false, FieldValueMode::Inline},
        {CellValue::from_text(wide_at_limit), true, false, false, FieldValueMode::Inline},
        {CellValue::from_text(past_limit), true, false, false, FieldValueMode::Large},
        {CellValue::from_text(past_limit), true, true, false, FieldValueMode::Inline},
        {CellValue::from_text("  {\"a\": 1}  "), true, false, false, FieldValueMode::Large},
        {CellValue::from_text("  {\"a\": 1}  "), true, true, false, FieldValueMode::Inline},
        {CellValue::from_text("{not json"), true, false, false, FieldValueMode::Inline},
        {CellValue::from_text("[1, 2]"), true, false, false, FieldValueMode::Large},
        {CellValue::from_text("42"), true, false, false, FieldValueMode::Inline},
        {CellValue::from_bson("  [1"), true, false, false, FieldValueMode::Large},
        {CellValue::from_bson("\"s\""), true, false, false, FieldValueMode::Inline},
        {CellValue::from_int(3), true, false, true, FieldValueMode::Enum},
        {std::nullopt, true, false, false, FieldValueMode::Inline},
        {std::nullopt, true, false, true, FieldValueMode::Enum},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        auto f = field("f", c.value);
        if (c.choices) f.choices = std::vector<std::string>{"a", "b"};
        EXPECT_EQ(field_value_mode(c.editable, f, c.being_edited), c.mode) << i;
    }
}

TEST_F(DetailsTexts, EditTextAndWhatCountsAsAChange) {
    EXPECT_EQ(cell_edit_text(CellValue::null()), "");
    EXPECT_EQ(cell_edit_text(CellValue::from_int(12)), "12");
    // A document is laid out with two spaces for each level to make it readable in the editor.
    // Text that does not parse is passed through untouched, so nothing is lost by opening it.
    EXPECT_EQ(cell_edit_text(CellValue::from_bson("{\"a\":1}")), "{\n  \"a\": 1\n}");
    EXPECT_EQ(cell_edit_text(CellValue::from_bson("{bad")), "{bad");
    // NULL and the DEFAULT marker change once anything is typed; other values when the text
    // differs.
    EXPECT_FALSE(edit_text_differs(std::nullopt, ""));
    EXPECT_TRUE(edit_text_differs(std::nullopt, "a"));
    EXPECT_FALSE(edit_text_differs(CellValue::null(), ""));
    EXPECT_TRUE(edit_text_differs(CellValue::from_text(""), "x"));
    EXPECT_FALSE(edit_text_differs(CellValue::from_int(5), "5"));
    // The comparison is between texts, not numbers: 05 equals 5 as an integer and still counts as
    // a change.
    EXPECT_TRUE(edit_text_differs(CellValue::from_int(5), "05"));
    EXPECT_EQ(editor_placeholder(std::nullopt), "DEFAULT");
    EXPECT_EQ(editor_placeholder(CellValue::null()), "NULL");
    EXPECT_EQ(editor_placeholder(CellValue::from_text("")), "EMPTY");
    EXPECT_EQ(editor_placeholder(CellValue::from_bson("")), "(absent)");
    // An empty date has no placeholder, whereas an empty text is announced as EMPTY, so the two
    // are not treated as one case.
    EXPECT_EQ(editor_placeholder(CellValue::from_date_time("")), "");
}

TEST_F(DetailsTexts, ValueAreaAndCopyTexts) {
    struct Case {
        std::optional<CellValue> value;
        std::string text;
        bool muted;
    };
    // Sixty-four bytes is the most the value area writes out, which is 0x and 128 hex digits. The
    // sixty-fifth byte is replaced by one ellipsis character.
    const std::string bytes64(64, '\x01');
    const std::string bytes65(65, '\x01');
    std::string hex64 = "0x";
    for (int i = 0; i < 64; ++i) hex64 += "01";
    const std::string long_text(20001, 'a');
    // Muted marks words that stand in for a value, and hex dumps as well; real text, numbers and
    // even a cut long text are not muted. The text limit is 20,000 characters: exactly that many
    // come back whole, and one more gives the first 20,000 and three dots.
    const Case cases[] = {
        {std::nullopt, "DEFAULT", true},
        {CellValue::null(), "NULL", true},
        {CellValue::from_text(""), "EMPTY", true},
        {CellValue::from_text("hi"), "hi", false},
        {CellValue::from_bytes(bytes64), hex64, true},
        {CellValue::from_bytes(bytes65), hex64 + "\u2026", true},
        {CellValue::from_date_time(""), "", false},
        {CellValue::from_bson(""), "(absent)", true},
        {CellValue::from_float(1.5), "1.5", false},
        {CellValue::from_text(long_text), std::string(20000, 'a') + "...", false},
        {CellValue::from_text(std::string(20000, 'a')), std::string(20000, 'a'), false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto shown = value_area_text(cases[i].value);
        EXPECT_EQ(shown.text, cases[i].text) << i;
        EXPECT_EQ(shown.muted, cases[i].muted) << i;
    }
    // Copying must give the full value, so the 64-byte cut that applies on screen has no place
    // here: 65 bytes give 130 hex digits and no ellipsis.
    std::string hex65 = "0x";
    for (int i = 0; i < 65; ++i) hex65 += "01";
    EXPECT_EQ(value_copy_text(CellValue::from_bytes(bytes65)), hex65);
    EXPECT_EQ(value_copy_text(CellValue::null()), "NULL");
    EXPECT_EQ(value_copy_text(CellValue::from_int(-3)), "-3");
    EXPECT_EQ(enum_button_label(std::nullopt), "DEFAULT");
    EXPECT_EQ(enum_button_label(CellValue::null()), "NULL");
}

TEST_F(DetailsTexts, TypeLabelFoldingAndSearch) {
    EXPECT_EQ(type_label("VARCHAR", true), "VARCHAR \u00b7 PK");
    // Without a type there is nothing to separate, so the dot and its spaces go too.
    EXPECT_EQ(type_label("", true), "PK");
    EXPECT_EQ(type_label("integer", false), "integer");
    // Two limits make a value foldable: more than 240 characters or more than six lines. Either
    // one is enough, and both bounds are checked at the last value that does not fold and the
    // first that does.
    EXPECT_FALSE(foldable(std::string(240, 'x')));
    EXPECT_TRUE(foldable(std::string(241, 'x')));
    EXPECT_FALSE(foldable("1\n2\n3\n4\n5\n6"));
    EXPECT_FALSE(foldable("1\n2\n3\n4\n5\n6\n"));  // a final line feed starts no line
    EXPECT_TRUE(foldable("1\n2\n3\n4\n5\n6\n7"));
    std::string wide;
    for (int i = 0; i < 240; ++i) wide += "\u00e9";  // 480 bytes, 240 characters
    EXPECT_FALSE(foldable(wide));

    // Trimming and lower-casing happen once, before the fields are matched. A name is then matched
    // wherever the query occurs in it and without regard to case, so "id" finds both "user_id" and
    // "Id". A query of blanks becomes empty and matches.
    const std::string query = search_query("  ID \t");
    EXPECT_EQ(query, "id");
    for (const char* name : {"id", "user_id", "Id"})
        EXPECT_TRUE(field_matches(name, query)) << name;
    EXPECT_FALSE(field_matches("name", query));
    EXPECT_TRUE(field_matches("anything", search_query("   ")));
    // Case folding has to reach beyond ASCII, or the capital umlaut would not be found.
    EXPECT_TRUE(field_matches("ÄRGER", search_query("är")));
}

TEST_F(DetailsTexts, EnumMenuMarksTheCurrentTextAndEndsWithNull) {
    const std::vector<std::string> choices = {"small", "large"};
    // The two choices keep their order and one extra item without a value follows, which is how
    // NULL can be picked from the menu.
    const auto items = enum_menu_items(choices, CellValue::from_text("large"));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_FALSE(items[0].selected);
    EXPECT_TRUE(items[1].selected);
    EXPECT_EQ(items[2].value, std::nullopt);
    EXPECT_FALSE(items[2].selected);
    // For a NULL cell the closing item is not marked either, so the menu opens with no mark at
    // all.
    for (const auto& item : enum_menu_items(choices, CellValue::null()))
        EXPECT_FALSE(item.selected);
}

TEST_F(DetailsTexts, TableStatisticsPerEngineKind) {
    // The index size is left unset, which must read as a dash: an unknown figure is not the same
    // as zero. Sizes count 1,024 bytes to the KB, so 1,536 gives 1.5 KB.
    db::driver::TableInfo sql;
    sql.table_size = 1536;
    sql.total_size = 1536;
    sql.row_estimate = 1234567;
    sql.comment = "  ";
    auto figures = table_statistics(sql, false);
    ASSERT_EQ(figures.tiles.size(), 4u);
    EXPECT_EQ(figures.tiles[0], (Pair{"Data Size", "1.5 KB"}));
    EXPECT_EQ(figures.tiles[1], (Pair{"Index Size", "\u2014"}));
    EXPECT_EQ(figures.tiles[2], (Pair{"Total Size", "1.5 KB"}));
    EXPECT_EQ(figures.tiles[3], (Pair{"Rows (estimated)", "1,234,567"}));
    EXPECT_TRUE(figures.rows.empty());
    // A comment of blanks gave no row, but blanks around real words are kept; trimming serves the
    // test for emptiness, not the display.
    sql.comment = " kept as typed ";
    figures = table_statistics(sql, false);
    ASSERT_EQ(figures.rows.size(), 1u);
    EXPECT_EQ(figures.rows[0], (Pair{"Comment", " kept as typed "}));

    // For documents the storage tile is derived: the total less the indexes, 12,288 - 4,096 =
    // 8,192 bytes, or 8 KB. The estimate of 0 is a known figure and is shown as such.
    db::driver::TableInfo docs;
    docs.table_size = 10485760;
    docs.index_size = 4096;
    docs.total_size = 12288;
    docs.row_estimate = 0;
    figures = table_statistics(docs, true);
    EXPECT_EQ(figures.tiles[0], (Pair{"Data Size (uncompressed)", "10 MB"}));
    EXPECT_EQ(figures.tiles[1], (Pair{"Storage Size", "8 KB"}));
    EXPECT_EQ(figures.tiles[2], (Pair{"Index Size", "4 KB"}));
    EXPECT_EQ(figures.tiles[3], (Pair{"Disk Usage", "12 KB"}));
    ASSERT_EQ(figures.rows.size(), 1u);
    EXPECT_EQ(figures.rows[0], (Pair{"Documents (estimated)", "0"}));
    // Indexes larger than the total would make the difference negative (12,288 - 20,000), so it
    // stops at zero instead of wrapping round to a huge size.
    docs.index_size = 20000;
    EXPECT_EQ(table_statistics(docs, true).tiles[1].second, "0 B");
    // With the index size unknown, the storage size cannot be derived and turns into a dash as
    // well, while the total still stands by itself.
    docs.index_size.reset();
    figures = table_statistics(docs, true);
    EXPECT_EQ(figures.tiles[1].second, "\u2014");
    EXPECT_EQ(figures.tiles[2].second, "\u2014");
    EXPECT_EQ(figures.tiles[3].second, "12 KB");
}

TEST_F(DetailsTexts, PropertiesAndPendingStatements) {
    EXPECT_TRUE(table_property_rows({}, {}, {}, {}).empty());
    // An engine that is set but empty keeps its row; the third argument, which is unset, gives
    // none. That is why four arguments lead to three rows.
    const auto rows = table_property_rows(std::string(), "utf8mb4", {}, 1001);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (Pair{"Engine", ""}));
    EXPECT_EQ(rows[2], (Pair{"Next Auto Increment", "1001"}));
    // Each statement gets its own semicolon, the last included, so the text can be run as it is.
    EXPECT_EQ(pending_sql_text({"A", "B", "C"}), "A;\nB;\nC;");
}

}  // namespace
}  // namespace velmo::ui::content::details
