#include "transfer/csv_import/decode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "transfer/csv_import/csv_fixture.h"

namespace velmo::transfer::csv_import {
namespace {

using testing::CsvFiles;
using testing::raw;

CsvParseOptions with_encoding(CsvEncoding encoding, bool header = true) {
    CsvParseOptions options;
    options.encoding = encoding;
    options.has_header = header;
    return options;
}

TEST(CsvDecode, EveryEncodingReadsItsOwnBytes) {
    // "name,city" then "Zoë,Kraków" or the same idea in the encoding's script.
    struct Case {
        CsvEncoding encoding;
        std::string bytes;
        std::string city;
    };
    const Case cases[] = {
        {0, "n,c\nx,Krak\xc3\xb3w\n", "Krak\xc3\xb3w"},
        {1, raw("n\0,\0c\0\n\0x\0,\0\xe9\0\n\0"), "\xc3\xa9"},
        {2, raw("\0n\0,\0c\0\n\0x\0,\0\xe9\0\n"), "\xc3\xa9"},
        {3, "n,c\nx,\xd6\xd0\xce\xc4\n", "\xe4\xb8\xad\xe6\x96\x87"},  // 中文 in GBK
        {4, "n,c\nx,\xa4\xa4\xa4\xe5\n", "\xe4\xb8\xad\xe6\x96\x87"},  // 中文 in Big5
        {5, "n,c\nx,\x93\xfa\x96\x7b\n", "\xe6\x97\xa5\xe6\x9c\xac"},  // 日本 in Shift_JIS
        {6, "n,c\nx,\xc6\xfc\xcb\xdc\n", "\xe6\x97\xa5\xe6\x9c\xac"},  // 日本 in EUC-JP
        {7, "n,c\nx,\xc7\xd1\xb1\xb9\n", "\xed\x95\x9c\xea\xb5\xad"},  // 한국 in EUC-KR
        {8,
         "n,c\nx,\xb9\xf3"
         "d\x9f\n",
         "\xc4\x85\xc3\xb3"
         "d\xc5\xba"},  // ąódź
        {9, "n,c\nx,\xcc\xee\xf1\xea\xe2\xe0\n",
         "\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0"},
        {10, "n,c\nx,caf\xe9\n", "caf\xc3\xa9"},
    };
    CsvFiles files;
    for (const Case& c : cases) {
        SCOPED_TRACE(encoding_label(c.encoding));
        const auto path = files.write("e" + std::to_string(c.encoding) + ".csv", c.bytes);
        auto preview = read_preview(path, with_encoding(c.encoding), 100);
        ASSERT_TRUE(preview) << preview.error();
        ASSERT_EQ(preview->columns, (std::vector<std::string>{"n", "c"}));
        ASSERT_EQ(preview->rows.size(), 1u);
        EXPECT_EQ(preview->rows[0][1], c.city);
    }
}

TEST(CsvDecode, AByteOrderMarkOverridesTheChosenEncoding) {
    CsvFiles files;
    const auto plain = files.write("plain.csv", "a,b\n1,\xc3\xa9\n");
    const auto marked = files.write("marked.csv",
                                    "\xef\xbb\xbf"
                                    "a,b\n1,\xc3\xa9\n");
    const auto utf16 = files.write("le.csv", raw("\xff\xfe"
                                                 "a\0,\0b\0\n\0"
                                                 "1\0,\0\xe9\0\n\0"));
    auto expected = read_preview(plain, with_encoding(0), 100);
    ASSERT_TRUE(expected);
    for (CsvEncoding chosen : {CsvEncoding(0), CsvEncoding(10), CsvEncoding(3)}) {
        auto read = read_preview(marked, with_encoding(chosen), 100);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(read->columns, expected->columns);
        EXPECT_EQ(read->rows, expected->rows);
        auto le = read_preview(utf16, with_encoding(chosen), 100);
        ASSERT_TRUE(le) << le.error();
        EXPECT_EQ(le->rows, expected->rows);
    }
}

TEST(CsvDecode, InvalidTextNamesItsPhysicalLineAndTheChosenEncoding) {
    CsvFiles files;
    struct Case {
        const char* name;
        std::string bytes;
        CsvEncoding encoding;
        std::string message;
    };
    const Case cases[] = {
        {"windows-1252 byte read as UTF-8", "a,b\n1,x\n2,caf\xe9\n", 0,
         "Line 3: not valid UTF-8 text. Choose the file's actual encoding under Encoding."},
        {"after a multi-line field", "a,b\n1,\"x\ny\"\n\xff,2\n", 0,
         "Line 4: not valid UTF-8 text. Choose the file's actual encoding under Encoding."},
        {"UTF-16 of odd length",
         raw("a\0,\0b\0\n\0"
             "1\0,\0"
             "2"),
         1, "Line 2: not valid UTF-16 LE text. Choose the file's actual encoding under Encoding."},
        {"a mark, then invalid UTF-8, Windows-1252 chosen",
         "\xef\xbb\xbf"
         "a\n\xc3\n",
         10,
         "Line 2: not valid Western European (Windows-1252) text. Choose the file's actual "
         "encoding under Encoding."},
        {"a sequence cut by the end of the file", "a\n\xe4\xb8", 0,
         "Line 2: not valid UTF-8 text. Choose the file's actual encoding under Encoding."},
        {"Shift_JIS lead byte without its trail", "a\n\x93\n", 5,
         "Line 2: not valid Japanese (Shift_JIS) text. Choose the file's actual encoding under "
         "Encoding."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = read_preview(files.write("bad.csv", c.bytes), with_encoding(c.encoding), 100);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), c.message);
    }
}

TEST(CsvDecode, InvalidTextBeyondThePreviewDoesNotMatter) {
    CsvFiles files;
    std::string bytes = "a\n";
    for (int i = 0; i < 100; ++i) bytes += std::to_string(i) + "\n";
    bytes += "\xff\n";
    auto read = read_preview(files.write("late.csv", bytes), with_encoding(0), 100);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->rows.size(), 100u);
}

TEST(CsvDecode, RecordsFollowTheQuotingRules) {
    CsvFiles files;
    struct Case {
        const char* name;
        std::string bytes;
        char32_t delimiter;
        std::vector<std::vector<std::string>> rows;
    };
    const Case cases[] = {
        {"CRLF, CR and LF end records", "h\r\n1\r2\n3", U',', {{"1"}, {"2"}, {"3"}}},
        {"blank lines are skipped", "h\n\n1\n\r\n\n2\n\n", U',', {{"1"}, {"2"}}},
        {"quoted fields keep delimiters, quotes and line breaks",
         "a,b\n\"x,y\",\"say \"\"hi\"\"\"\n\"l1\r\nl2\",z\n",
         U',',
         {{"x,y", "say \"hi\""}, {"l1\r\nl2", "z"}}},
        {"spaces stay", "a,b\n 1 , 2 \n", U',', {{" 1 ", " 2 "}}},
        {"empty fields", "a,b,c\n,,\n\"\",x,\n", U',', {{"", "", ""}, {"", "x", ""}}},
        {"semicolon", "a;b\n1;2,5\n", U';', {{"1", "2,5"}}},
        {"tab", "a\tb\n1\t2\n", U'\t', {{"1", "2"}}},
        {"vertical bar", "a|b\n1|2\n", U'|', {{"1", "2"}}},
        {"no line break at the end", "a,b\n1,2", U',', {{"1", "2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CsvParseOptions options;
        options.delimiter = c.delimiter;
        auto read = read_preview(files.write("q.csv", c.bytes), options, 100);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(read->rows, c.rows);
    }
}

TEST(CsvDecode, RecordsKnowTheLineTheyStartOn) {
    CsvFiles files;
    auto reader =
        open_reader(files.write("lines.csv", "h\n\"a\nb\nc\"\n\nnext\r\nlast"), {}, nullptr);
    ASSERT_TRUE(reader);
    CsvRecord record;
    std::vector<std::uint64_t> lines;
    while (true) {
        auto got = reader->read(record);
        ASSERT_TRUE(got);
        if (!*got) break;
        lines.push_back(record.line);
    }
    EXPECT_EQ(lines, (std::vector<std::uint64_t>{1, 2, 6, 7}));
}

TEST(CsvDecode, ColumnsComeFromTheHeaderOrAreNumbered) {
    CsvFiles files;
    const auto path = files.write("w.csv", "a,b\n1,2,3\n");
    auto with_header = read_preview(path, with_encoding(0, true), 100);
    ASSERT_TRUE(with_header);
    EXPECT_EQ(with_header->columns, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(with_header->rows, (std::vector<std::vector<std::string>>{{"1", "2", "3"}}));
    auto without = read_preview(path, with_encoding(0, false), 100);
    ASSERT_TRUE(without);
    EXPECT_EQ(without->columns, (std::vector<std::string>{"Column 1", "Column 2", "Column 3"}));
    EXPECT_EQ(without->rows.size(), 2u);
    for (bool header : {true, false}) {
        auto empty = read_preview(files.write("empty.csv", ""), with_encoding(0, header), 100);
        ASSERT_TRUE(empty);
        EXPECT_TRUE(empty->columns.empty());
        EXPECT_TRUE(empty->rows.empty());
    }
}

TEST(CsvDecode, RefusesWhatItCannotRead) {
    CsvFiles files;
    CsvParseOptions euro;
    euro.delimiter = U'\u20ac';
    auto refused = read_preview(files.write("d.csv", "a\n"), euro, 100);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Unsupported delimiter: '\u20ac'");

    auto missing = read_preview(files.folder() + "/nothing.csv", {}, 100);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Failed to open file: No such file or directory");
    auto folder = read_preview(files.folder(), {}, 100);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "Failed to open file: Is a directory");
    // A FIFO without a writer would block a reader forever.
    auto fifo = read_preview(files.fifo("pipe.csv"), {}, 100);
    ASSERT_FALSE(fifo);
    EXPECT_TRUE(fifo.error().starts_with("Failed to open file: ")) << fifo.error();
}

TEST(CsvDecode, TheByteCounterCountsRawBytes) {
    CsvFiles files;
    std::string utf16 = "\xff\xfe";
    for (int i = 0; i < 50000; ++i) utf16 += raw("x\0\n\0");
    const auto path = files.write("big16.csv", utf16);
    auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto reader = open_reader(path, with_encoding(1), counter);
    ASSERT_TRUE(reader);
    CsvRecord record;
    std::size_t records = 0;
    while (true) {
        auto got = reader->read(record);
        ASSERT_TRUE(got) << got.error().message;
        if (!*got) break;
        ++records;
    }
    EXPECT_EQ(records, 50000u);
    EXPECT_EQ(counter->load(), utf16.size());
}

TEST(CsvDecode, LabelsOfChoices) {
    EXPECT_EQ(encoding_choices().size(), 11u);
    EXPECT_EQ(encoding_label(0), "UTF-8");
    EXPECT_EQ(encoding_label(42), "UTF-8");
    EXPECT_EQ(encoding_label(3), "Simplified Chinese (GBK / GB18030)");
    EXPECT_EQ(delimiter_label(U'\t'), "Tab");
    EXPECT_EQ(delimiter_label(U';'), "Semicolon");
    EXPECT_EQ(delimiter_label(U'|'), "|");
}

}  // namespace
}  // namespace velmo::transfer::csv_import
