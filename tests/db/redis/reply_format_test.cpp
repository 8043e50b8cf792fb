/*
 * Checks the text made from replies and commands: format_reply for each reply kind and for
 * nesting, quote_arg and shorten_command_text for command words, and the ACL rule for a new
 * password. The small builders return replies by value, so nested ones can be written in place.
 * format_reply takes the reply, then whether it was truncated, then whether bulk strings are
 * wanted raw. Tests that compare notes or messages set the locale to "en" first, so that the
 * wording is fixed.
 */
#include "db/redis/reply_format.h"

#include <gtest/gtest.h>

#include <limits>

#include "db/redis/acl_rules.h"
#include "db/redis/command_text.h"
#include "lib/i18n.h"

namespace velmo::db::redis {
namespace {

using R = RedisReply;

R integer(std::int64_t v) {
    return {R::Integer{v}};
}
R bulk(std::string bytes) {
    return {R::Bulk{std::move(bytes)}};
}
R array(std::vector<R> items) {
    return {R::Array{std::move(items)}};
}

TEST(FormatReply, RendersEachKind) {
    struct Case {
        R reply;
        // Raw shows a bulk string unquoted and, if it is valid UTF-8, unchanged. One bad byte
        // brings the escapes back for the whole string: in "bad\xFF\n" the line break is escaped
        // too.
        bool raw;
        std::string_view expected;
    };
    // Doubles are written without an exponent, so 1e21 becomes a one with 21 zeros, and 3.0 loses
    // its fraction. NaN drops its sign while infinity keeps it. Quoted bulk strings escape control
    // and invalid bytes but leave valid characters such as 中 readable.
    const Case cases[] = {
        {{R::Nil{}}, false, "(nil)"},
        {integer(-42), false, "(integer) -42"},
        {{R::Double{3.0}}, false, "(double) 3"},
        {{R::Double{0.1}}, false, "(double) 0.1"},
        {{R::Double{1e21}}, false, "(double) 1000000000000000000000"},
        {{R::Double{1.5e-7}}, false, "(double) 0.00000015"},
        {{R::Double{std::numeric_limits<double>::quiet_NaN()}}, false, "(double) NaN"},
        {{R::Double{-std::numeric_limits<double>::quiet_NaN()}}, true, "(double) NaN"},
        {{R::Double{std::numeric_limits<double>::infinity()}}, false, "(double) inf"},
        {{R::Double{-std::numeric_limits<double>::infinity()}}, false, "(double) -inf"},
        {{R::Boolean{true}}, false, "(true)"},
        {{R::Boolean{false}}, false, "(false)"},
        {{R::BigNumber{"123456789012345678901234567890"}},
         false,
         "(big number) 123456789012345678901234567890"},
        {{R::Status{"OK"}}, false, "OK"},
        {bulk("a\"b\\c\nd\te\r\x01\x7F\xFF中"), false,
         "\"a\\\"b\\\\c\\nd\\te\\r\\x01\\x7f\\xff中\""},
        {bulk("line\nnext 中"), true, "line\nnext 中"},
        {bulk("bad\xFF\n"), true, "bad\\xff\\n"},
        {{R::Verbatim{"txt", "some text"}}, false, "some text"},
        {{R::Error{"ERR unknown command"}}, false, "(error) ERR unknown command"},
        {array({}), false, "(empty array)"},
        {{R::Set{}}, false, "(empty set)"},
        {{R::Map{}}, false, "(empty map)"},
        {array({{R::Nil{}}}), false, "1) (nil)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_reply(c.reply, false, c.raw), c.expected) << c.expected;
}

TEST(FormatReply, NestedListsLineUpUnderTheirFirstLine) {
    const R nested = array({integer(7), array({integer(1), integer(2)})});
    // The prefix "2) " takes three characters, so the second line of the inner list starts with
    // three blanks.
    EXPECT_EQ(format_reply(nested, false, false),
              "1) (integer) 7\n"
              "2) 1) (integer) 1\n"
              "   2) (integer) 2");

    // A raw bulk with a line break continues under its element.
    EXPECT_EQ(format_reply(array({bulk("a\nb")}), false, true), "1) a\n   b");
    // Quoting turns the line break into two visible characters, so the element stays on one line
    // and needs no indent.
    EXPECT_EQ(format_reply(array({bulk("a\nb")}), false, false), "1) \"a\\nb\"");

    // Element 10 has a four-character prefix, so its continuation is indented by four.
    std::vector<R> items(9, integer(0));
    // Nine integers stand before it, which makes this list the tenth element and the first with a
    // two-digit number.
    items.push_back(array({integer(1), integer(2)}));
    const std::string text = format_reply(array(items), false, false);
    EXPECT_TRUE(text.ends_with("\n10) 1) (integer) 1\n    2) (integer) 2")) << text;
}

TEST(FormatReply, MapsPutListValuesOnTheNextLine) {
    const R map{R::Map{{{bulk("name"), bulk("v")},
                        {bulk("list"), array({integer(1), integer(2)})},
                        {bulk("empty"), array({})}}}};
    // A list with items starts on its own line, indented by the width of "2# ". An empty one is a
    // single word group and stays after the arrow like a plain value.
    EXPECT_EQ(format_reply(map, false, false),
              "1# \"name\" => \"v\"\n"
              "2# \"list\" =>\n"
              "   1) (integer) 1\n"
              "   2) (integer) 2\n"
              "3# \"empty\" => (empty array)");
}

TEST(FormatReply, TruncatedRepliesCarryTheNote) {
    lib::i18n::set_locale("en");
    // The flag alone brings the note, not the item count: this reply has just one item.
    EXPECT_EQ(format_reply(array({integer(1)}), true, false),
              "1) (integer) 1\n… (showing first 10000 items only)");
}

TEST(QuoteArg, ArgumentsAreQuotedWhenTheyNeedIt) {
    // Blanks, quotes, backslashes, invalid bytes and an empty argument call for quotes. U+00A0 and
    // U+200B do too but are shown unchanged, while the control character U+0085 is escaped byte by
    // byte. The literal is split before "break" because b is a hex digit and would otherwise join
    // the \xA0 escape.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"it's", "\"it's\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"line\nfeed", "\"line\\nfeed\""},
        {std::string("bad\xff"), "\"bad\\xff\""},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"no\xC2\xA0"
         "break",
         "\"no\xC2\xA0"
         "break\""},
        {"next\xC2\x85line", "\"next\\xc2\\x85line\""},
        {"zero\xE2\x80\x8Bwidth", "\"zero\xE2\x80\x8Bwidth\""},
    };
    for (const auto& [argument, shown] : cases) EXPECT_EQ(quote_arg(argument), shown);
}

TEST(ShortenCommandText, CutsAfter300Characters) {
    lib::i18n::set_locale("en");
    const std::string exact(300, 'a');
    EXPECT_EQ(shorten_command_text(exact), exact);
    // The limit is inclusive: 300 characters pass untouched, and the 301st is replaced by the
    // note, which gives the full length.
    EXPECT_EQ(shorten_command_text(exact + "b"), exact + "… (301 chars total, truncated)");
    std::string chinese;
    for (int i = 0; i < 200; ++i) chinese += "中";
    EXPECT_EQ(shorten_command_text(chinese), chinese);  // 600 bytes, 200 characters
    std::string long_chinese;
    for (int i = 0; i < 301; ++i) long_chinese += "中";
    // The cut falls between characters: 300 characters of three bytes each are 900 bytes.
    EXPECT_EQ(shorten_command_text(long_chinese),
              long_chinese.substr(0, 900) + "… (301 chars total, truncated)");
}

TEST(AclRules, NewPasswordRule) {
    lib::i18n::set_locale("en");
    // The rule is ">" followed by the password as it stands; the blank and the second ">" are not
    // escaped.
    EXPECT_EQ(acl_rules::new_password_rule("s3cr et>"), ">s3cr et>");
    auto empty = acl_rules::new_password_rule("");
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error(), "New password cannot be empty");
}

}  // namespace
}  // namespace velmo::db::redis
