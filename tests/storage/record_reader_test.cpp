/*
 * Exercises the rules by which JSON becomes a typed record, using a small record made for the
 * purpose. Text is parsed with its duplicate keys kept, RecordFields opens the value against a
 * shape, each field is read with its own reader, and the first error ends up as the message.
 * Tables then list accepted forms and exact refusals, and the last tests call the integer and list
 * readers directly.
 */
#include "storage/record_reader.h"

#include <gtest/gtest.h>

namespace velmo::storage {
namespace {

enum class Shade : std::uint8_t { Light, Dark, PitchBlack };
// Names are tied to Shade by position alone, so the two lists must keep the same order.
constexpr std::array<std::string_view, 3> kShadeNames = {"light", "dark", "pitch_black"};

// A small record exercising every rule: a required text, a defaulted number, an optional text and
// an enumeration.
struct Probe {
    std::string title;
    std::int32_t count = 7;
    std::optional<std::string> note;
    Shade shade = Shade::Light;
};

// The first list also gives the order for records written as arrays: `["t", 2, null, "dark"]`
// fills title, count, note and shade. The second list names the fields that may not be left out.
const RecordShape kProbeShape{"Probe", {"title", "count", "note", "shade"}, {"title"}};

std::expected<Probe, std::string> read_probe(const Json& value) {
    auto fields = RecordFields::open(value, kProbeShape);
    if (!fields) return std::unexpected(fields.error());
    Probe probe;
    // Gathers the outcome of every read, so the fields can be read one after another with a single
    // check at the end.
    FirstError err;
    // title is required, so the empty fallback never stands in for it: `{}` is refused with
    // "missing field `title`".
    err.take(probe.title, fields->get("title", read_string, {}));
    err.take(probe.count, fields->get("count", read_integer<std::int32_t>, 7));
    err.take(probe.note, fields->get_optional("note", read_string));
    err.take(probe.shade, fields->get("shade", enum_reader<Shade>(kShadeNames), Shade::Light));
    err.take(fields->finish());
    if (err) return std::unexpected(err.message());
    return probe;
}

std::expected<Probe, std::string> read_probe_text(std::string_view text) {
    // Duplicates have to survive parsing, or the reader would have no second `title` to refuse.
    auto value = parse_json_keeping_duplicates(text);
    if (!value) return std::unexpected(value.error());
    return read_probe(*value);
}

TEST(RecordReader, AcceptedForms) {
    struct Case {
        std::string_view text;
        std::string_view title;
        std::int32_t count;
        std::optional<std::string> note;
        Shade shade;
    };
    // Unknown fields are skipped even when repeated, and names are case-sensitive, so `Title` is
    // just another unknown one. null means absent for an optional field. An enumeration may also
    // be an object with one key and a null value, and an array that ends early leaves defaults for
    // the rest.
    const Case cases[] = {
        {R"({"title": "t"})", "t", 7, std::nullopt, Shade::Light},
        {R"({"shade": "dark", "title": "t", "count": -3, "note": "n"})", "t", -3, "n", Shade::Dark},
        {R"({"title": "t", "note": null})", "t", 7, std::nullopt, Shade::Light},
        {R"({"title": "t", "Title": 5, "extra": {"deep": [1, 2]}})", "t", 7, std::nullopt,
         Shade::Light},
        {R"({"title": "t", "junk": 1, "junk": 2})", "t", 7, std::nullopt, Shade::Light},
        {R"({"title": "t", "shade": {"pitch_black": null}})", "t", 7, std::nullopt,
         Shade::PitchBlack},
        {R"(["t"])", "t", 7, std::nullopt, Shade::Light},
        {R"(["t", 2, null, "dark"])", "t", 2, std::nullopt, Shade::Dark},
    };
    for (const auto& c : cases) {
        auto probe = read_probe_text(c.text);
        ASSERT_TRUE(probe) << c.text << ": " << probe.error();
        EXPECT_EQ(probe->title, c.title) << c.text;
        EXPECT_EQ(probe->count, c.count) << c.text;
        EXPECT_EQ(probe->note, c.note) << c.text;
        EXPECT_EQ(probe->shade, c.shade) << c.text;
    }
}

TEST(RecordReader, RefusalsNameTheFault) {
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    // A wrong kind and a wrong size read differently: 3.0 is an invalid type for an integer even
    // though it is whole, while 2147483648 is an integer one past the i32 limit and so an invalid
    // value. A repeated field is refused even when both values agree.
    const Case cases[] = {
        {R"({})", "missing field `title`"},
        {R"({"title": "a", "title": "a"})", "duplicate field `title`"},
        {R"({"title": null})", "invalid type: null, expected a string"},
        {R"({"title": 5})", "invalid type: integer `5`, expected a string"},
        {R"({"title": "t", "count": 1.5})", "invalid type: floating point `1.5`, expected i32"},
        {R"({"title": "t", "count": 3.0})", "invalid type: floating point `3.0`, expected i32"},
        {R"({"title": "t", "count": 2147483648})",
         "invalid value: integer `2147483648`, expected i32"},
        {R"({"title": "t", "count": null})", "invalid type: null, expected i32"},
        {R"({"title": "t", "shade": "Dark"})",
         "unknown variant `Dark`, expected one of `light`, `dark`, `pitch_black`"},
        {R"({"title": "t", "shade": {"dark": 1}})",
         "invalid type: integer `1`, expected unit variant"},
        {R"({"title": "t", "shade": {"dark": null, "light": null}})",
         "invalid type: map, expected map with a single key"},
        {R"({"title": "t", "shade": 1})", "invalid type: integer `1`, expected string or map"},
        {R"("text")", "invalid type: string \"text\", expected struct Probe"},
        {R"([])", "invalid length 0, expected struct Probe with 4 elements"},
        {R"(["t", 1, null, "dark", 5])", "invalid length 5, expected fewer elements in array"},
        {R"([5])", "invalid type: integer `5`, expected a string"},
    };
    for (const auto& c : cases) {
        auto probe = read_probe_text(c.text);
        ASSERT_FALSE(probe) << c.text;
        EXPECT_EQ(probe.error(), c.error) << c.text;
    }
}

TEST(RecordReader, DuplicateFromAParsedValueKeepsTheLast) {
    // parse_json has already merged the two entries, so the reader sees one `title` and has
    // nothing to refuse.
    auto value = parse_json(R"({"title": "first", "title": "second"})");
    ASSERT_TRUE(value);
    auto probe = read_probe(*value);
    ASSERT_TRUE(probe) << probe.error();
    EXPECT_EQ(probe->title, "second");
}

TEST(RecordReader, IntegerLimits) {
    struct Case {
        std::string_view text;
        bool fits_u16;
        bool fits_i64;
    };
    // 9223372036854775808 is 2^63, one past the largest signed 64-bit value, so it fits neither
    // type. 1e3 equals 1000 but is parsed as floating point, and that alone refuses it.
    const Case cases[] = {
        {"0", true, true},
        {"65535", true, true},
        {"65536", false, true},
        {"-1", false, true},
        {"9223372036854775807", false, true},
        {"9223372036854775808", false, false},
        {"-9223372036854775808", false, true},
        {"22.5", false, false},
        {"1e3", false, false},
        {"\"22\"", false, false},
    };
    for (const auto& c : cases) {
        auto value = parse_json(c.text);
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(read_integer<std::uint16_t>(*value).has_value(), c.fits_u16) << c.text;
        EXPECT_EQ(read_integer<std::int64_t>(*value).has_value(), c.fits_i64) << c.text;
    }
    // The lowest value has no positive counterpart, so the check above on fit is backed by one on
    // the exact number.
    EXPECT_EQ(*read_integer<std::int64_t>(*parse_json("-9223372036854775808")), INT64_MIN);
}

TEST(RecordReader, StringListsHoldOnlyStrings) {
    EXPECT_EQ(*read_string_list(*parse_json(R"(["a", "b"])")),
              (std::vector<std::string>{"a", "b"}));
    // One element of another type refuses the whole list, and null is not taken as an empty one.
    EXPECT_FALSE(read_string_list(*parse_json(R"(["a", 1])")));
    EXPECT_FALSE(read_string_list(*parse_json("null")));
}

}  // namespace
}  // namespace velmo::storage
