// The texts a key tab makes from bytes, without a server.

#include "ui/redis/key_tab/value_text.h"

#include <gtest/gtest.h>

#include "lib/decimal_text.h"
#include "ui/redis/key_tab/key_rows.h"

namespace velmo::ui::redis::key_tab {
namespace {

TEST(ValueText, ModesOfAValue) {
    EXPECT_EQ(value_view_text("{\"a\":1,\"b\":[1,2]}", ValueViewMode::Json),
              "{\n  \"a\": 1,\n  \"b\": [\n    1,\n    2\n  ]\n}");
    // In Json mode only a whole object or array is laid out again. A bare number or string, broken
    // JSON, and an object followed by more text all come back unchanged.
    for (const char* text : {"42", "\"q\"", "{broken", "{} x"}) {
        EXPECT_EQ(value_view_text(text, ValueViewMode::Json), text) << text;
    }
    EXPECT_EQ(value_view_text("{ }", ValueViewMode::Json), "{}");
    // The byte FF can't occur in UTF-8, so text mode shows U+FFFD, which is the three bytes EF BF
    // BD.
    EXPECT_EQ(value_view_text(std::string("a\xff", 2), ValueViewMode::Text), "a\xEF\xBF\xBD");
    // 18 characters cover the 8-digit offset, two spaces and "61 62 63"; the rest of the line
    // isn't checked.
    EXPECT_EQ(value_view_text("abc", ValueViewMode::Hex).substr(0, 18), "00000000  61 62 63");
    EXPECT_EQ(initial_view_mode(std::string("\xff", 1)), ValueViewMode::Hex);
    EXPECT_EQ(initial_view_mode("[1]"), ValueViewMode::Json);
    EXPECT_EQ(initial_view_mode("plain"), ValueViewMode::Text);
}

TEST(ValueText, CellsStreamFieldsAndSummaries) {
    EXPECT_EQ(clip_cell_text(std::string(200, 'a')), std::string(200, 'a'));
    EXPECT_EQ(clip_cell_text(std::string(201, 'a')), std::string(200, 'a') + "\xE2\x80\xA6");
    std::string wide;
    // Each character takes 3 bytes, so this is 603 bytes. The limit counts characters: 200 are
    // kept and the ellipsis makes 201.
    for (int i = 0; i < 201; ++i) wide += "\xE4\xB8\xAD";
    EXPECT_EQ(char_count(clip_cell_text(wide)), 201u);
    const std::vector<std::pair<std::string, std::string>> fields{{"a", "1"}, {"b", "x\ny"}};
    // The one-line form escapes the line break; the form with a line per field keeps it raw.
    EXPECT_EQ(stream_fields_text(fields), "a=1  b=x\\ny");
    EXPECT_EQ(stream_fields_lines(fields), "a=1\nb=x\ny");
    EXPECT_EQ(page_range_summary(0, 0, 0), "No data");
    // Offset 300 with 300 rows gives 300 + 1 to 300 + 300. The literal is split because \x93 would
    // otherwise take the digits of 600 into its escape.
    EXPECT_EQ(page_range_summary(300, 300, 1250),
              "301\xE2\x80\x93"
              "600 of 1250");
}

TEST(ValueText, DurationsAndByteSizes) {
    // Only the two largest units are shown: 90061 is 1 day, 1 hour, 1 minute and 1 second, and the
    // last two are dropped.
    const std::vector<std::pair<std::uint64_t, std::string>> ttls = {
        {0, "0s"},       {59, "59s"},      {60, "1m 0s"},    {3600, "1h 0m"},
        {3900, "1h 5m"}, {90061, "1d 1h"}, {172800, "2d 0h"}};
    for (const auto& [s, text] : ttls) EXPECT_EQ(format_ttl(s), text) << s;
    // 1075 bytes are 1.0498 KB and lose the decimal, while 2047 bytes are 1.999 KB and round up to
    // "2.0 KB".
    const std::vector<std::pair<std::uint64_t, std::string>> sizes = {
        {1023, "1023 B"},   {1024, "1 KB"},    {1075, "1 KB"},
        {1126, "1.1 KB"},   {1536, "1.5 KB"},  {2047, "2.0 KB"},
        {153600, "150 KB"}, {1048576, "1 MB"}, {107374182400, "100 GB"},
    };
    for (const auto& [n, text] : sizes) EXPECT_EQ(lib::format_byte_size(n), text) << n;
}

TEST(KeyRows, TextsOfLoadedAndPendingRows) {
    // Sorted set rows are numbered from 1, so offset 300 starts at 301; list rows below show the
    // index, which starts at 0.
    const auto z = zset_rows({{"m", 2.5}, {"n", -std::numeric_limits<double>::infinity()}}, 300);
    EXPECT_EQ(z[0].texts, (std::vector<std::string>{"301", "m", "2.5"}));
    EXPECT_EQ(z[1].texts[2], "-inf");
    EXPECT_EQ(list_rows({"v"}, 300)[0].texts[0], "300");
    EXPECT_EQ(
        KeyRow::pending_row(CollectionKind::List, {PendingNewRow::List{"v", true}}, 0).texts[0],
        "Head");
    EXPECT_EQ(KeyRow::pending_row(CollectionKind::ZSet, {PendingNewRow::ZSet{"m", 0}}, 0).texts[0],
              "Add");
    EXPECT_EQ(KeyRow::pending_row(CollectionKind::Stream, {PendingNewRow::Stream{}}, 0).texts[0],
              "*");
    // The row must be a copy, as the vector it comes from is gone after this line.
    auto row = hash_rows({{"f", std::string("\xff", 1)}})[0];
    EXPECT_EQ(row.texts[1], "\\xff");
    StagedKeyEdits staged;
    staged.stage_change(RowKey::member("f"), {edits::RowValue::HashEntry{"f", "new"}});
    row.apply_staged(CollectionKind::Hash, staged);
    EXPECT_EQ(row.state, RowState::Changed);
    EXPECT_EQ(row.texts[1], "new");
    // Deletion wins over the staged change and brings back the loaded text, so the row must still
    // know its loaded value.
    staged.toggle_deletion(RowKey::member("f"));
    row.apply_staged(CollectionKind::Hash, staged);
    EXPECT_EQ(row.state, RowState::Deleted);
    EXPECT_EQ(row.texts[1], "\\xff");
    EXPECT_EQ(column_title("last"), "Last Delivered ID");
    EXPECT_EQ(column_title("other"), "other");
    EXPECT_TRUE(is_numeric_column("lag"));
    EXPECT_FALSE(is_numeric_column("member"));
}

}  // namespace
}  // namespace velmo::ui::redis::key_tab
