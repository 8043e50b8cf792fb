/*
 * Checks how the grid turns column types and cell values into what it shows: type classes and
 * short names, decimals, status tones, booleans, date halves, previews and number texts. Most
 * tests run a table of inputs through one function and name the failing input. The float and
 * integer tests also compare the writers, and the functions that only count or bound a text's
 * length, with std::to_chars over edge values and seeded random ones. The last value test ties
 * ValueText, value_text and append_value_text to one expected text per cell.
 */
#include "transfer/display.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace velmo::transfer::display {
namespace {

using db::driver::CellValue;

// These helpers fix the cell's kind, which matters as much as its value: I(1) reads as true
// further down, while F(1.0) reads as no boolean at all.
CellValue I(std::int64_t v) {
    return CellValue::from_int(v);
}
CellValue F(double v) {
    return CellValue::from_float(v);
}
CellValue T(std::string_view v) {
    return CellValue::from_text(v);
}

TEST(GridDisplay, TypeKinds) {
    struct Case {
        const char* type;
        TypeKind kind;
    };
    // The width decides: bit and tinyint of width 1 are flags, wider ones are numbers. Without a
    // width the two differ, as a bare bit is Boolean and a bare tinyint is Other. Letter case and
    // a Nullable wrapper make no difference.
    const Case cases[] = {
        {"bit", TypeKind::Boolean},
        {"bit(1)", TypeKind::Boolean},
        {"BOOLEAN", TypeKind::Boolean},
        {"tinyint(1)", TypeKind::Boolean},
        {"Nullable(Bool)", TypeKind::Boolean},
        {"tinyint", TypeKind::Other},
        {"tinyint(4)", TypeKind::Other},
        {"bit(8)", TypeKind::Other},
        {"bit varying(1)", TypeKind::Other},
        {"jsonb", TypeKind::Json},
        {"Nullable(JSON)", TypeKind::Json},
        {"", TypeKind::Other},
    };
    for (const auto& c : cases) EXPECT_EQ(column_type_kind(c.type), c.kind) << c.type;
}

TEST(GridDisplay, DecimalScalesAndDecimalTypes) {
    struct Case {
        const char* type;
        std::optional<int> scale;
        bool decimal;
    };
    // The two answers are independent. A type can be decimal with no usable scale: none is
    // written, it is negative, or it is too large, as the 11 and 12 here. The reverse happens too:
    // with its last parenthesis missing, the Nullable wrapper still yields the scale 4 but no
    // longer counts as a decimal type.
    const Case cases[] = {
        {"numeric(12, 2)", 2, true},
        {"Decimal(18, 4)", 4, true},
        {"Nullable(Decimal(18,4))", 4, true},
        {"Nullable(Decimal(18, 4)", 4, false},
        {"decimal(38,12)", std::nullopt, true},
        {"numeric", std::nullopt, true},
        {"numeric(10)", std::nullopt, true},
        {"decimal256(5)", std::nullopt, true},
        {"numeric(10,11)", std::nullopt, true},
        {"numeric(10, +3)", 3, true},
        {"numeric(10,-3)", std::nullopt, true},
        {"money", std::nullopt, true},
        {"varchar(10)", std::nullopt, false},
        {"  Nullable(Int32)  ", std::nullopt, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decimal_scale(c.type), c.scale) << c.type;
        EXPECT_EQ(is_decimal_type(c.type), c.decimal) << c.type;
    }
    // Nested wrappers come off down to the innermost type, and outer blanks go with them.
    EXPECT_EQ(unwrap_type_wrappers("Nullable(LowCardinality(String))"), "String");
    EXPECT_EQ(unwrap_type_wrappers("  Nullable(Int32) "), "Int32");
}

TEST(GridDisplay, FixedDecimals) {
    struct Case {
        CellValue value;
        int scale;
        std::optional<std::string> text;
    };
    // Texts are rounded on their decimal digits, halves away from zero: 9.995 carries through to
    // 10.00 and -1.005 becomes -1.01. A float is rounded from the value it really holds, so 2.675
    // does not go up. A result of zero loses its minus sign, and leading zeros and a plus are
    // dropped. Exponents, decimal commas and texts without a digit give no value instead of a
    // guess.
    const Case cases[] = {
        {T(" 42 "), 2, "42.00"},
        {T("0042.5"), 2, "42.50"},
        {T("abc"), 2, std::nullopt},
        {I(-5), 2, "-5.00"},
        {CellValue::from_uint(std::numeric_limits<std::uint64_t>::max()), 1,
         "18446744073709551615.0"},
        {F(std::nan("")), 2, std::nullopt},
        {F(2.675), 2, "2.67"},  // the stored double lies below 2.675
        {T("9.995"), 2, "10.00"},
        {T("-0.001"), 2, "0.00"},
        {T("+007"), 0, "7"},
        {T("-1.005"), 2, "-1.01"},
        {T("12.5"), 2, "12.50"},
        {T("1e5"), 2, std::nullopt},
        {T("12,5"), 2, std::nullopt},
        {T("."), 2, std::nullopt},
        {T(""), 2, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_fixed_decimal(c.value, c.scale), c.text) << value_text(c.value);
}

TEST(GridDisplay, StatusColumnsAndTones) {
    // Both the name and the type must fit. The name is status or state, or ends in _status, so
    // statuses does not match; the type is a text type or unknown (empty). An enum or integer
    // column is left out even under a matching name.
    EXPECT_TRUE(is_status_column("Status", "varchar(32)"));
    EXPECT_TRUE(is_status_column("state", ""));
    EXPECT_TRUE(is_status_column("order_status", "text"));
    EXPECT_FALSE(is_status_column("order_status", "order_status_enum"));
    EXPECT_FALSE(is_status_column("status", "integer"));
    EXPECT_FALSE(is_status_column("statuses", "text"));
    // Words are compared without regard to case or outer blanks, and a blank or hyphen may
    // separate the parts of a phrase. Other differences are not forgiven: a hyphen inside a single
    // word or a trailing exclamation mark makes the tone Neutral.
    EXPECT_EQ(status_tone("CANCELLED"), StatusTone::Danger);
    EXPECT_EQ(status_tone("Canceled"), StatusTone::Danger);
    EXPECT_EQ(status_tone("cancel-led"), StatusTone::Neutral);
    EXPECT_EQ(status_tone("In Progress"), StatusTone::Warning);
    EXPECT_EQ(status_tone("on-hold"), StatusTone::Warning);
    EXPECT_EQ(status_tone("  PAID "), StatusTone::Success);
    EXPECT_EQ(status_tone("in progress!"), StatusTone::Neutral);
}

TEST(GridDisplay, Booleans) {
    EXPECT_EQ(cell_as_bool(I(1)), true);
    EXPECT_EQ(cell_as_bool(I(0)), false);
    // Only 0 and 1 are booleans among the integers; another number has no boolean reading, rather
    // than counting as true.
    EXPECT_EQ(cell_as_bool(I(7)), std::nullopt);
    EXPECT_EQ(cell_as_bool(T("t")), true);
    EXPECT_EQ(cell_as_bool(T("T")), true);
    EXPECT_EQ(cell_as_bool(T(" FALSE ")), false);
    EXPECT_EQ(cell_as_bool(T("yes")), std::nullopt);
    EXPECT_EQ(cell_as_bool(F(1.0)), std::nullopt);
}

TEST(GridDisplay, DateTimesSplit) {
    struct Case {
        const char* text;
        const char* date;
        const char* time;
    };
    // A fraction is dropped only when it is made of zeros, and an offset behind it stays:
    // 12:30:00.000+00 becomes 12:30:00+00. One with any other digit is kept whole, so .120 does
    // not shrink to .12. A dot without digits is no fraction and stays. A lone T is just the
    // separator, which leaves both halves empty.
    const Case cases[] = {
        {"2024-05-01T08:00:00.000000", "2024-05-01", "08:00:00"},
        {"2024-05-01 12:30:00.000+00", "2024-05-01", "12:30:00+00"},
        {"2024-05-01 12:30:00.120", "2024-05-01", "12:30:00.120"},
        {"2024-05-01", "2024-05-01", ""},
        {"T", "", ""},
        {"2024-05-01 10:00:00.", "2024-05-01", "10:00:00."},
    };
    for (const auto& c : cases) {
        const auto halves = split_datetime(c.text);
        EXPECT_EQ(halves.date, c.date) << c.text;
        EXPECT_EQ(halves.time, c.time) << c.text;
    }
    EXPECT_EQ(datetime_one_line("2024-05-01 00:00:00.000"), "2024-05-01 00:00:00");
}

// A grid cell draws its value on one line: every kind of line break is one blank, so "a\rb" does
// not draw as "ab".
TEST(GridDisplay, OneLineTurnsEachLineBreakIntoOneBlank) {
    // A carriage return directly before a line feed forms one break with it. In "a\r\r\nb" the
    // first \r stands alone and the second pairs with \n, which makes two blanks, not three.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"a\nb", "a b"},    {"a\r\nb", "a b"},    {"a\rb", "a b"},
        {"a\r\rb", "a  b"}, {"a\r\r\nb", "a  b"}, {"end\r", "end "},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(one_line(text), shown) << text;
}

TEST(GridDisplay, TextFormatters) {
    // The ideographic space U+3000 counts as whitespace too, although it takes three bytes in
    // UTF-8.
    EXPECT_EQ(collapse_whitespace("  a \n\t b\u3000c  "), "a b c");
    EXPECT_EQ(collapse_whitespace(" \n "), "");
    // The limit counts characters, not bytes: two of these are six bytes, and a cut by bytes could
    // split one. The flag says whether anything was cut, so a text of exactly the limit reports
    // false and gets no dots.
    EXPECT_EQ(truncate_chars("東京タワー", 2), std::make_pair(std::string("東京..."), true));
    EXPECT_EQ(truncate_chars("abc", 3), std::make_pair(std::string("abc"), false));
    // The preview reads only as far as it shows, and matches cutting the collapsed whole.
    const struct {
        std::string text;
        std::size_t count;
    } previews[] = {
        {"  a \n\t b\u3000c  ", 3},
        {"a b  ", 3},
        {"a  b", 2},
        {"ab   c", 2},
        {"ab   c", 3},
        {" \n ", 1},
        {"東京  タワー", 3},
        {std::string(150, 'x') + "  " + std::string(40, ' '), 150},
        {"{\n  \"a\": 1\n}", 100},
    };
    // Blanks past the limit are the hard case, since they count as a cut only if more text
    // follows. "a b  " at 3 collapses to the three characters "a b" and is not cut, and neither
    // are the 150 x's with 42 blanks behind them.
    for (const auto& c : previews)
        EXPECT_EQ(collapsed_preview(c.text, c.count),
                  truncate_chars(collapse_whitespace(c.text), c.count))
            << c.text << " / " << c.count;
    // The limit is in bytes: 64 of them fit, and the 65th brings the ellipsis.
    EXPECT_EQ(hex_preview(std::string(64, '\x01'), 64).find("\u2026"), std::string::npos);
    EXPECT_NE(hex_preview(std::string(65, '\x01'), 64).find("\u2026"), std::string::npos);
    // The length is given because the data begins with a zero byte; built from the bare literal,
    // the view would end there and be empty.
    EXPECT_EQ(hex_preview(std::string_view("\x00\xff\x10", 3), std::nullopt), "0x00FF10");
    EXPECT_EQ(hex_preview("", 64), "0x");
}

TEST(GridDisplay, FloatsNeverUseExponents) {
    EXPECT_EQ(float_text(1.0), "1");
    EXPECT_EQ(float_text(0.5), "0.5");
    EXPECT_EQ(float_text(1e21), "1000000000000000000000");
    // The sign of a negative zero is kept, unlike in the fixed decimals above.
    EXPECT_EQ(float_text(-0.0), "-0");
    EXPECT_EQ(float_text(std::nan("")), "NaN");
    EXPECT_EQ(float_text(-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(value_text(CellValue::from_bytes(std::string_view("abc"))), "<BLOB 3 bytes>");
}

// The text std::to_chars gives in fixed form: what the grid showed before its own writer.
std::string library_fixed(double value) {
    char buffer[kFloatTextRoom];
    // std::to_chars writes no terminating zero, so the string has to be built from the buffer's
    // start and the end pointer returned.
    return std::string(
        buffer, std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr);
}

TEST(GridDisplay, FloatTextsAreTheLibrarysFixedShortest) {
    const double max = std::numeric_limits<double>::max();
    const double min_normal = std::numeric_limits<double>::min();
    const double denormal = std::numeric_limits<double>::denorm_min();
    struct Case {
        double value;
        std::string text;
    };
    // The largest int64 is not a double: the cast rounds it up to 2^63, hence the text ending in
    // 808 rather than 807. Where the expected digits are too long to type, they are taken from the
    // library.
    const Case cases[] = {
        {0.1, "0.1"},
        {-0.0, "-0"},
        {0.0, "0"},
        {1.0 / 3, "0.3333333333333333"},
        {0.30000000000000004, "0.30000000000000004"},
        {123456.5, "123456.5"},
        {1e-7, "0.0000001"},
        {-2.5e-5, "-0.000025"},
        {9007199254740991.0, "9007199254740991"},
        {9007199254740992.0, "9007199254740992"},
        {4503599627370495.5, "4503599627370495.5"},
        {1e15, "1000000000000000"},
        {1e21, "1000000000000000000000"},
        {1e23, library_fixed(1e23).c_str()},
        {static_cast<double>(std::numeric_limits<std::int64_t>::max()), "9223372036854775808"},
        {static_cast<double>(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {denormal, library_fixed(denormal).c_str()},
        {max, library_fixed(max).c_str()},
    };
    for (const Case& c : cases) EXPECT_EQ(float_text(c.value), c.text) << library_fixed(c.value);
    // The smallest double has the shortest form 5e-324. Written out it is "0.", then 323 zeros and
    // the 5, which makes 2 + 324 = 326 characters.
    EXPECT_EQ(float_text(denormal).size(), 326U);
    EXPECT_EQ(float_text(denormal).substr(0, 4), "0.00");
    // Edges of the short path and of every decade, both signs, and their neighbours.
    std::vector<double> values = {min_normal, denormal, max, 0x1p53, 0x1p52, 0x1p-1074, 0x1p-1022};
    // The range runs past both ends of a double on purpose: the lowest powers underflow to zero
    // and those above 308 overflow to infinity, so these two are compared as well.
    for (int e = -330; e <= 310; ++e) values.push_back(std::pow(10.0, e));
    // The size is taken once, before the loop, because the body appends to the same vector;
    // testing against values.size() would never let it end. Indexing is needed for the same
    // reason, as growth invalidates iterators.
    for (std::size_t i = 0, n = values.size(); i < n; ++i) {
        values.push_back(std::nextafter(values[i], 0.0));
        values.push_back(std::nextafter(values[i], max));
    }
    // Random bit patterns over every exponent, and random values of the sizes cells hold.
    std::mt19937_64 random(20270101);
    // The fixed seed gives the same values on every run, so a failure can be repeated.
    for (int i = 0; i < 400'000; ++i) {
        const std::uint64_t bits = random();
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        // A NaN must stay out of the list: float_text spells it "NaN" while the library writes
        // "nan", and the comparison would fail. The special values are checked on their own at the
        // end.
        if (std::isfinite(value)) values.push_back(value);
        // These are amounts with up to three decimals, at most 99999.999.
        values.push_back(static_cast<double>(bits % 100'000'000) / 1000.0);
        // Shifting by 11 leaves 53 bits, which a double holds exactly; dividing by 1 to 997 then
        // gives quotients that mostly need many digits.
        values.push_back(static_cast<double>(bits >> 11) / static_cast<double>(1 + bits % 997));
    }
    // Every mismatch is counted, but only the first four are printed, so a broken writer does not
    // flood the log. The check of the count after the loop fails the test in any case.
    std::size_t wrong = 0;
    for (const double value : values) {
        for (const double signed_value : {value, -value}) {
            const std::string expected = library_fixed(signed_value);
            if (float_text(signed_value) != expected && ++wrong < 5)
                ADD_FAILURE() << expected << " came out as " << float_text(signed_value);
            // The width pass counts the text without writing it.
            if (float_text_size(signed_value) != expected.size() && ++wrong < 5)
                ADD_FAILURE() << expected << " counted as " << float_text_size(signed_value);
            // ...and skips a value whose bound is no wider than one measured.
            if (float_text_size_bound(signed_value) < expected.size() && ++wrong < 5)
                ADD_FAILURE() << expected << " bounded by " << float_text_size_bound(signed_value);
        }
    }
    EXPECT_EQ(wrong, 0U);
    for (const double special : {std::nan(""), std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity()})
        EXPECT_EQ(float_text_size(special), float_text(special).size()) << float_text(special);
}

// The text std::to_chars gives an integer: what the grid showed before its own writer.
template <typename Integer>
std::string library_integer(Integer value) {
    // The longest texts have 20 characters: the largest uint64 with its 20 digits, and the
    // smallest int64 with 19 digits and a minus.
    char buffer[24];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// Written and counted as the library writes them: every length of either sign, its edges (each
// power of ten and its neighbours) and random values of every length.
TEST(GridDisplay, IntegerTextsAreTheLibrarys) {
    constexpr auto int_min = std::numeric_limits<std::int64_t>::min();
    constexpr auto int_max = std::numeric_limits<std::int64_t>::max();
    constexpr auto uint_max = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(value_text(I(int_min)), "-9223372036854775808");
    EXPECT_EQ(value_text(I(int_max)), "9223372036854775807");
    EXPECT_EQ(value_text(CellValue::from_uint(uint_max)), "18446744073709551615");
    EXPECT_EQ(value_text(I(0)), "0");
    EXPECT_EQ(value_text(I(-1)), "-1");
    std::vector<std::uint64_t> magnitudes = {0,
                                             1,
                                             9,
                                             uint_max,
                                             uint_max - 1,
                                             static_cast<std::uint64_t>(int_max),
                                             static_cast<std::uint64_t>(int_max) + 1};
    // Where the writer leaves its 32-bit steps.
    constexpr std::uint64_t u32_max = std::numeric_limits<std::uint32_t>::max();
    for (const std::uint64_t near : {u32_max - 1, u32_max, u32_max + 1, u32_max + 2})
        magnitudes.push_back(near);
    // The bound keeps power * 10 from wrapping around. The last pass has 10^18, whose power * 10 -
    // 1 is nineteen nines; the step to 10^19 still fits and ends the loop.
    for (std::uint64_t power = 1; power <= uint_max / 10; power *= 10)
        for (const std::uint64_t near : {power - 1, power, power + 1, power * 10 - 1})
            magnitudes.push_back(near);
    std::mt19937_64 random(20270102);
    // A shift of 0 to 63 spreads the values over all bit lengths; unshifted, nearly all of them
    // would have 19 or 20 digits. 64 would be undefined for this type.
    for (int i = 0; i < 100'000; ++i) magnitudes.push_back(random() >> (random() % 64));
    std::size_t wrong = 0;
    // Called with both uint64 and int64 values; the type of the argument picks the cell's kind, so
    // one body covers both writers.
    const auto check = [&](auto value) {
        const std::string expected = library_integer(value);
        char buffer[24];
        const std::string_view written(buffer, put_integer_text(value, buffer));
        const CellValue cell = std::is_signed_v<decltype(value)>
                                   ? I(static_cast<std::int64_t>(value))
                                   : CellValue::from_uint(static_cast<std::uint64_t>(value));
        const std::string shown = value_text(cell);
        if ((written != expected || integer_text_size(value) != expected.size() ||
             shown != expected) &&
            ++wrong < 5)
            ADD_FAILURE() << expected << " came out as " << written << " (" << shown
                          << "), counted " << integer_text_size(value);
    };
    for (const std::uint64_t magnitude : magnitudes) {
        check(magnitude);
        // The same bits are read as signed, so magnitudes above the int64 maximum turn negative:
        // the uint64 maximum becomes -1.
        const auto bits = static_cast<std::int64_t>(magnitude);
        check(bits);
        // Negating the smallest int64 overflows, which is undefined behaviour. That value itself
        // has just been checked, from the magnitude int_max + 1.
        if (bits != int_min) check(-bits);
    }
    EXPECT_EQ(wrong, 0U);
}

// The text without a string of its own is value_text for every kind; a payload is read where
// it lies.
TEST(GridDisplay, ValueTextsWithoutAStringOfTheirOwn) {
    const std::string long_text(300, 'x');
    const CellValue cells[] = {
        CellValue::null(),
        I(-42),
        CellValue::from_uint(42),
        F(-0.0),
        F(1.0 / 3),
        F(std::numeric_limits<double>::max()),
        F(std::numeric_limits<double>::denorm_min()),
        CellValue::from_bytes(std::string_view("abc")),
        CellValue::from_bytes(std::string_view()),
        T(""),
        T("héllo"),
        T(long_text),
        CellValue::from_date_time("-0001-12-31 23:59:59.999999"),
        CellValue::from_bson("{\"a\": 1}"),
    };
    // Matched to the cells by index, so both lists must change together. A nullptr stands for a
    // float too long to type, whose text the loop takes from library_fixed.
    const char* const texts[] = {
        "NULL",
        "-42",
        "42",
        "-0",
        "0.3333333333333333",
        nullptr,
        nullptr,
        "<BLOB 3 bytes>",
        "<BLOB 0 bytes>",
        "",
        "héllo",
        long_text.c_str(),
        "-0001-12-31 23:59:59.999999",
        "{\"a\": 1}",
    };
    for (std::size_t i = 0; i < std::size(cells); ++i) {
        const ValueText text(cells[i]);
        const std::string expected =
            texts[i] ? std::string(texts[i]) : library_fixed(cells[i].as_float());
        EXPECT_EQ(text.view(), expected) << i;
        EXPECT_EQ(value_text(cells[i]), expected) << i;
        // The prefix shows that the function adds to the string and leaves its earlier content in
        // place.
        std::string appended = "> ";
        append_value_text(cells[i], appended);
        EXPECT_EQ(appended, "> " + expected) << i;
        // Equal pointers prove that the view looks into the cell's own payload without a copy, so
        // the cell must outlive the view. Bytes are excluded because their text is a made-up
        // "<BLOB n bytes>", not the payload.
        if (cells[i].holds_payload() && cells[i].kind() != db::driver::CellKind::Bytes) {
            EXPECT_EQ(text.view().data(), cells[i].payload().data()) << i;
        }
    }
}

TEST(GridDisplay, ShortTypeNames) {
    struct Case {
        const char* type;
        const char* name;
    };
    // The long standard names are shortened only when they match as a whole. With a precision in
    // the middle, timestamp(3) with time zone is cut at the parenthesis and loses its zone.
    // Otherwise the first word remains in its own case. Wrappers are recognised by exact case, so
    // nullable(Int32) gives nullable, and Array is a type of its own, not a wrapper.
    const Case cases[] = {
        {"character varying(255)", "VARCHAR"},
        {"CHARACTER VARYING", "VARCHAR"},
        {"varchar(255)", "varchar"},
        {"timestamp with time zone", "TIMESTAMPTZ"},
        {"timestamp without time zone", "timestamp"},
        {"timestamp(3) with time zone", "timestamp"},
        {"time with time zone", "TIMETZ"},
        {"Nullable(Int32)", "Int32"},
        {"LowCardinality(Nullable(String))", "String"},
        {"Array(Nullable(String))", "Array"},
        {"nullable(Int32)", "nullable"},
        {"DateTime64(3, 'UTC')", "DateTime64"},
        {"numeric(10,2)", "numeric"},
        {"unsigned int", "unsigned"},
        {"  int  ", "int"},
        {"   ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(short_type_name(c.type), c.name) << c.type;
}

}  // namespace
}  // namespace velmo::transfer::display
