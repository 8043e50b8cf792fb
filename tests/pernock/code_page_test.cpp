// Which code page a collation's non-Unicode text is in, and that text read into UTF-8.

#include "pernock/code_page.h"

#include <gtest/gtest.h>

namespace velmo::pernock {
namespace {

TEST(CodePage, TheSortIdDecidesElseTheLocale) {
    struct Case {
        std::uint32_t info;
        std::uint8_t sort_id;
        const char* page;  // or the error
    };
    // A sort id of 0 means there is none, and the locale decides. An unknown sort id is an error
    // and does not fall back to the locale: 0x0409 alone gives windows-1252, yet 0x0409 with sort
    // id 1 or 218 is refused.
    const Case cases[] = {
        {0x00D00409, 0, "windows-1252"},  // the bits above the locale are not looked at
        {0x0411, 52, "windows-1252"},     // the sort id wins over the Japanese locale
        {0x0411, 0, "Shift_JIS"},
        {0x0804, 0, "gb18030"},
        {0x0404, 0, "Big5"},
        {0x0412, 0, "EUC-KR"},
        {0x0439, 0, "UTF-16LE"},
        {0x0419, 0, "windows-1251"},
        {0x0409, 112, "windows-1253"},
        {0x0409, 204, "windows-874"},
        {0x540A, 0, "windows-1252"},
        {0, 0, "encoding: unspported encoding (LCID: 0x00, sort ID: 0)"},
        {0x0409, 1, "encoding: unspported encoding (LCID: 0x409, sort ID: 1)"},
        {0x1234, 0, "encoding: unspported encoding (LCID: 0x1234, sort ID: 0)"},
        {0x0409, 218, "encoding: unspported encoding (LCID: 0x409, sort ID: 218)"},
    };
    for (const auto& c : cases) {
        auto page = code_page(Collation{c.info, c.sort_id});
        // `page` holds either the name or the whole error message, so one comparison serves both
        // outcomes. The sort id is cast to int because a std::uint8_t would print as a character;
        // std::hex stays in force, so it is shown in hexadecimal too.
        EXPECT_EQ(page ? std::string(*page) : page.error().message, c.page)
            << std::hex << c.info << " " << int(c.sort_id);
    }
    EXPECT_EQ(code_page_display(Collation{0x0409, 0}), "windows-1252");
    // The display form has no error to return: a collation that code_page refuses reads as "None"
    // here.
    EXPECT_EQ(code_page_display(Collation{0, 0}), "None");
}

TEST(CodePage, TextOfEachCodePageIsReadAndMalformedBytesAreRefused) {
    using Bytes = std::vector<std::uint8_t>;
    struct Case {
        const char* page;
        Bytes bytes;
        const char* text;  // empty: refused
    };
    const Case cases[] = {
        {"Shift_JIS", {0x93, 0xFA, 0x96, 0x7B}, "\xE6\x97\xA5\xE6\x9C\xAC"},  // 日本
        {"gb18030", {0xD6, 0xD0, 0xCE, 0xC4}, "\xE4\xB8\xAD\xE6\x96\x87"},    // 中文
        {"Big5", {0xA4, 0xA4, 0xA4, 0xE5}, "\xE4\xB8\xAD\xE6\x96\x87"},       // 中文
        {"EUC-KR", {0xC7, 0xD1}, "\xED\x95\x9C"},                             // 한
        {"windows-1251", {0xCF, 0xF0, 0xE8}, "\xD0\x9F\xD1\x80\xD0\xB8"},     // При
        {"windows-1253", {0xC1}, "\xCE\x91"},                                 // Α
        {"windows-874", {0xA1}, "\xE0\xB8\x81"},                              // ก
        {"UTF-16LE", {0x41, 0x00}, "A"},
        {"Shift_JIS", {0x93}, ""},       // a lead byte without its trail
        {"UTF-16LE", {0x00, 0xD8}, ""},  // a lone surrogate
    };
    for (const auto& c : cases) {
        auto text = decode_code_page(c.page, c.bytes);
        // The first character tells the two kinds of case apart, so a decode that succeeds with no
        // text cannot be listed in this table.
        if (*c.text) {
            ASSERT_TRUE(text) << c.page << ": " << text.error().message;
            EXPECT_EQ(*text, c.text) << c.page;
        } else {
            ASSERT_FALSE(text) << c.page;
            // Malformed input must be told apart from I/O and protocol failures, so the variant is
            // checked and not just the failure.
            EXPECT_EQ(text.error().variant, TdsError::Variant::Encoding) << c.page;
        }
    }
}

TEST(CodePage, TextIsWrittenInTheCodePageOrRefused) {
    using Bytes = std::vector<std::uint8_t>;
    struct Case {
        const char* page;
        const char* text;
        Bytes bytes;  // empty: refused
    };
    // Reading and writing differ for UTF-16LE: decode_code_page turns 0x41 0x00 into "A", while
    // encode_code_page hands the UTF-8 bytes of the text through unchanged. A round trip under
    // that name therefore does not give the text back.
    const Case cases[] = {
        {"Shift_JIS", "\xE6\x97\xA5\xE6\x9C\xAC", {0x93, 0xFA, 0x96, 0x7B}},
        {"windows-1252", "caf\xC3\xA9 \xE2\x82\xAC", {'c', 'a', 'f', 0xE9, ' ', 0x80}},
        {"windows-1251", "\xD0\x9F", {0xCF}},
        {"UTF-16LE", "\xC3\xA9", {0xC3, 0xA9}},  // such collations take UTF-8
        {"windows-1252", "\xE2\x98\x83", {}},    // a snowman has no place in it
    };
    for (const auto& c : cases) {
        auto bytes = encode_code_page(c.page, c.text);
        // An empty `bytes` marks a refusal, so encoding an empty text has no row here. The error
        // must name the code page, which lets a user see which column encoding lacks the
        // character.
        if (c.bytes.empty()) {
            ASSERT_FALSE(bytes) << c.page;
            EXPECT_EQ(bytes.error().message, std::string("the text holds a character that ") +
                                                 c.page + " cannot represent");
        } else {
            ASSERT_TRUE(bytes) << c.page << ": " << bytes.error().message;
            EXPECT_EQ(*bytes, c.bytes) << c.page;
        }
    }
}

}  // namespace
}  // namespace velmo::pernock
