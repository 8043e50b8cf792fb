/*
 * Checks how the CSV import turns a file's bytes into records: decoding, byte order marks,
 * quoting, line numbers, column names and refusals. Most tests write exact bytes through CsvFiles,
 * call read_preview with a set of options, and compare its columns and rows or its error text.
 * Those that need line numbers, the byte counter or the record limit drive open_reader one record
 * at a time instead. The reader hands out the header as its first record, whereas the preview
 * moves it into the columns. Tables reuse one file name, so each case must finish reading before
 * the next one is written.
 */
#include "transfer/csv_import/decode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "transfer/csv_import/csv_fixture.h"

namespace velmo::transfer::csv_import {
namespace {

using testing::CsvFiles;
using testing::raw;

// Only encoding and header are set here; the delimiter stays at the default of CsvParseOptions,
// which the comma-separated files below rely on.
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
        // The expected text in UTF-8, whatever the encoding of the file.
        std::string city;
    };
    // The encoding is a plain number, the index of a choice. The two UTF-16 cases carry no byte
    // order mark, so the byte order comes from the choice alone, and they need raw() because every
    // second byte is NUL. The literal with "d" is split because a hex escape swallows all hex
    // digits that follow: "\xf3d" would be read as one escape.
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
        // Must stop the test on a mismatch, since the next line indexes the first row.
        ASSERT_EQ(preview->rows.size(), 1u);
        EXPECT_EQ(preview->rows[0][1], c.city);
    }
}

TEST(CsvDecode, EastAsianCodePagesReadAsTheWebReadsThem) {
    // Where the web's decoders and the usual code page tables part: EUC-KR as windows-949, Big5
    // with the Hong Kong supplement, GB18030 with the lone euro byte and its 2022 mappings.
    struct Case {
        CsvEncoding encoding;
        std::string bytes;
        // A string and not one code point, because a byte pair can decode to two: Big5 \x88\x62
        // gives U+00CA followed by the combining U+0304.
        const char* text;  // nullptr: refused
    };
    // Several cases sit on either side of a boundary. In GB18030 \xe3\x32\x9a\x35 is U+10FFFF, the
    // last code point, so the next sequence, ending in \x36, is refused. Likewise \x84\x31\xa4\x39
    // is U+FFFF and its successor \x84\x31\xa5\x30 stands for nothing.
    const Case cases[] = {
        {7, "\x81\x41", "\uAC02"},  // a windows-949 extension syllable
        {7, "\xb0\xa1", "\uAC00"},
        {7, "\xa1\xa4", "\u00B7"},
        {7, "\xa2\xe6", "\u20AC"},
        {7, "\xc6\x52", "\uD7A3"},
        {7, "\x80", nullptr},
        {7, "\xff", nullptr},
        {7, "\xc9\xa1", nullptr},  // user-defined rows are not text
        {7, "\xfe\xfe", nullptr},
        {7, "\x81\x20", nullptr},
        {7, "\xb0", nullptr},
        {4, "\x87\x40", "\u43F0"},  // Hong Kong supplement, not private use
        {4, "\x87\x45", "\U00027267"},
        {4, "\xa4\x40", "\u4E00"},
        {4, "\x88\x62", "\u00CA\u0304"},
        {4, "\x88\x64", "\u00CA\u030C"},
        {4, "\x88\xa3", "\u00EA\u0304"},
        {4, "\x88\xa5", "\u00EA\u030C"},
        {4, "\xa1\x45", "\u2027"},
        {4, "\xa1\xc3", "\uFFE3"},
        {4, "\xa2\xcc", "\u5341"},
        {4, "\xf9\xfe", "\uFFED"},
        {4, "\xfe\xfe", "\u79D4"},
        {4, "\x80", nullptr},
        {4, "\xff", nullptr},
        {4, "\x81\x40", nullptr},
        {4, "\x89\x42", nullptr},
        {4, "\xa4\x20", nullptr},
        {4, "\xa4", nullptr},
        {3, "\x80", "\u20AC"},
        {3, "\xa2\xe3", "\u20AC"},
        {3, "\xa3\xa0", "\u3000"},
        {3, "\xa6\xd9", "\uFE10"},
        {3, "\xa6\xda", "\uFE12"},
        {3, "\xfe\x59", "\u9FB4"},
        {3, "\xfe\xa0", "\u9FBB"},
        {3, "\xa8\xbc", "\u1E3F"},
        {3, "\x81\x30\x81\x30", "\u0080"},
        {3, "\x81\x35\xf4\x37", "\uE7C7"},
        {3, "\x84\x31\xa4\x39", "\uFFFF"},
        {3, "\x90\x30\x81\x30", "\U00010000"},
        {3, "\xe3\x32\x9a\x35", "\U0010FFFF"},
        {3, "\xe3\x32\x9a\x36", nullptr},
        {3, "\x84\x31\xa5\x30", nullptr},
        {3, "\xff", nullptr},
        {3, "\x81\x30\x81", nullptr},
    };
    CsvFiles files;
    for (const Case& c : cases) {
        SCOPED_TRACE(encoding_label(c.encoding) + " " + ::testing::PrintToString(c.bytes));
        // No line break follows the bytes, so a lone lead byte such as \xb0 meets the end of the
        // file and has to be refused there, not dropped.
        auto read =
            read_preview(files.write("cp.csv", "a\n" + c.bytes), with_encoding(c.encoding), 100);
        if (!c.text) {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error(), decode_error_text(2, c.encoding));
            continue;
        }
        ASSERT_TRUE(read) << read.error();
        ASSERT_EQ(read->rows.size(), 1u);
        EXPECT_EQ(read->rows[0], (std::vector<std::string>{c.text}));
    }
}

TEST(CsvDecode, BigFiveReadsAcrossBlocksAndStopsOnItsLine) {
    CsvFiles files;
    // A pair split by the end of the first 64 KiB block.
    std::string bytes = "a\n" + std::string(65533, 'x') + "\xa4\x40\n";
    // Header and line break take 2 bytes and the filler 65533, so the lead byte has index 65535,
    // the last of a 65536-byte block, and its trail byte \x40 opens the next block. Changing the
    // header's length would move the pair off the boundary and leave the test passing for nothing.
    ASSERT_EQ(bytes.find('\xa4'), 65535u);
    auto read = read_preview(files.write("long.csv", bytes), with_encoding(4), 100);
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->rows.size(), 1u);
    EXPECT_EQ(read->rows[0][0], std::string(65533, 'x') + "\u4E00");

    for (CsvEncoding encoding : {CsvEncoding(4), CsvEncoding(7)}) {
        SCOPED_TRACE(encoding_label(encoding));
        auto bad = read_preview(files.write("bad.csv", "a\n\xb0\xa1\n\xb0\xa1\xff\n"),
                                with_encoding(encoding), 100);
        ASSERT_FALSE(bad);
        EXPECT_EQ(bad.error(), decode_error_text(3, encoding));
    }
}

TEST(CsvDecode, AByteOrderMarkOverridesTheChosenEncoding) {
    CsvFiles files;
    const auto plain = files.write("plain.csv", "a,b\n1,\xc3\xa9\n");
    const auto marked = files.write("marked.csv",
                                    "\xef\xbb\xbf"
                                    "a,b\n1,\xc3\xa9\n");
    // The literals are split before "1" because "\01" would be a single octal escape instead of a
    // NUL and a digit.
    const auto utf16 = files.write("le.csv", raw("\xff\xfe"
                                                 "a\0,\0b\0\n\0"
                                                 "1\0,\0\xe9\0\n\0"));
    auto expected = read_preview(plain, with_encoding(0), 100);
    ASSERT_TRUE(expected);
    // Without the override, Windows-1252 would read \xc3\xa9 as two characters, and the choice of
    // GBK would give another character altogether.
    for (CsvEncoding chosen : {CsvEncoding(0), CsvEncoding(10), CsvEncoding(3)}) {
        auto read = read_preview(marked, with_encoding(chosen), 100);
        ASSERT_TRUE(read) << read.error();
        // Equal columns show that the three bytes of the mark don't end up in the first column's
        // name.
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
        // Spelled out in full, so that the wording itself is pinned and not just compared with
        // what decode_error_text returns.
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
    // Whether a blank line is a record depends on the width: after "h" it is a row with one empty
    // field, after "h,i" it is skipped. Two CRs form one line end only if LF follows, so "1\r\r2"
    // has a blank row between 1 and 2, while "1\r\r\n2" would have none. Rows hold text alone,
    // which is why a quoted empty field and a blank line look the same here.
    const Case cases[] = {
        {"CRLF, CR and LF end records", "h\r\n1\r2\n3", U',', {{"1"}, {"2"}, {"3"}}},
        {"blank lines are skipped", "h,i\n\n1,a\n\r\n\n2,b\n\n", U',', {{"1", "a"}, {"2", "b"}}},
        // One column: a blank line is the empty field a NULL of the column is written as.
        {"one column's blank lines are empty fields",
         "h\n\n1\n\r\n\n2\n\n",
         U',',
         {{""}, {"1"}, {""}, {""}, {"2"}, {""}}},
        {"one column's blank line ended by CRLF", "h\r\n\r\n1\r\n", U',', {{""}, {"1"}}},
        {"one column of a quoted empty text", "h\n\"\"\n\n", U',', {{""}, {""}}},
        // CRLF written through a text-mode file on Windows.
        {"CR CR LF ends one line", "name\r\r\nalice\r\r\nbob\r\r\n", U',', {{"alice"}, {"bob"}}},
        {"CR CR LF after a blank line", "h\r\r\n\r\r\nx\r\r\n\r\r\n", U',', {{""}, {"x"}, {""}}},
        {"CR CR without LF is a blank line", "h\r1\r\r2\r\r", U',', {{"1"}, {""}, {"2"}, {""}}},
        {"CR CR LF in quotes stays", "h\r\r\n\"a\r\r\nb\"\r\r\n", U',', {{"a\r\r\nb"}}},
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

// The line each record of the file starts on; "error" after a failed read.
std::vector<std::string> record_lines(const std::string& path, const CsvParseOptions& options) {
    auto reader = open_reader(path, options, nullptr);
    if (!reader) return {"error"};
    CsvRecord record;
    std::vector<std::string> lines;
    while (true) {
        auto got = reader->read(record);
        if (!got) lines.emplace_back("error");
        // A failed read is tested first, since a result that holds an error has no value to look
        // at; a false value means the end of the file.
        if (!got || !*got) break;
        lines.push_back(std::to_string(record.line));
    }
    return lines;
}

TEST(CsvDecode, RecordsKnowTheLineTheyStartOn) {
    CsvFiles files;
    using Lines = std::vector<std::string>;
    EXPECT_EQ(record_lines(files.write("lines.csv", "h\n\"a\nb\nc\"\n\nnext\r\nlast"), {}),
              (Lines{"1", "2", "5", "6", "7"}));
    // Passed over, a blank line still counts.
    EXPECT_EQ(record_lines(files.write("wide.csv", "h,i\n\"a\nb\",c\n\nnext,x\r\nlast,y"), {}),
              (Lines{"1", "2", "5", "6"}));
    // Without a header, the blank lines before a one-column file's first record.
    EXPECT_EQ(record_lines(files.write("lead.csv", "\n\r\n1\n"), {.has_header = false}),
              (Lines{"1", "2", "3"}));
    // Each CR of CR CR LF counts, as an editor shows it.
    EXPECT_EQ(record_lines(files.write("crcrlf.csv", "h\r\r\nx\r\r\n\r\r\ny"), {}),
              (Lines{"1", "3", "5", "7"}));
}

// Without a header the blank lines before the first record belong to a one-column file too, and
// are passed over in a wider one.
TEST(CsvDecode, LeadingBlankLinesWithoutAHeader) {
    CsvFiles files;
    struct Case {
        std::string bytes;
        bool header;
        std::vector<std::vector<std::string>> rows;
    };
    // The width isn't known until the first line with text, so what the leading blank lines mean
    // is settled only there: before "1" they become rows, before "1,2" they vanish. If no such
    // line comes, the file counts as one column wide. With a header, blank lines ahead of it are
    // passed over, and "\n\n" gives no rows.
    const Case cases[] = {
        {"\n\n1\n\n", false, {{""}, {""}, {"1"}, {""}}},
        {"\r\n1\r\n", false, {{""}, {"1"}}},
        {"\n\nh\n1\n", true, {{"1"}}},
        {"\n\n1,2\n\n3,4\n", false, {{"1", "2"}, {"3", "4"}}},
        // Only line breaks: a one-column file of NULLs.
        {"\n\n", false, {{""}, {""}}},
        {"\r\n", false, {{""}}},
        {"\n\n", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        auto read = read_preview(files.write("lead.csv", c.bytes), with_encoding(0, c.header), 100);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(read->rows, c.rows);
        // Without a header, one numbered column per field.
        if (!c.header) {
            // Taking the first row is valid because each case without a header expects at least
            // one; the case with no rows has a header.
            EXPECT_EQ(read->columns.size(), c.rows.front().size());
        }
    }
}

TEST(CsvDecode, ColumnsComeFromTheHeaderOrAreNumbered) {
    CsvFiles files;
    // The second line is wider than the first. With a header the extra field stays in the row
    // while the columns remain two; without one, the numbering follows the widest row, giving
    // three columns although the first row has two fields.
    const auto path = files.write("w.csv", "a,b\n1,2,3\n");
    auto with_header = read_preview(path, with_encoding(0, true), 100);
    ASSERT_TRUE(with_header);
    EXPECT_EQ(with_header->columns, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(with_header->rows, (std::vector<std::vector<std::string>>{{"1", "2", "3"}}));
    auto without = read_preview(path, with_encoding(0, false), 100);
    ASSERT_TRUE(without);
    EXPECT_EQ(without->columns, (std::vector<std::string>{"Column 1", "Column 2", "Column 3"}));
    EXPECT_EQ(without->rows.size(), 2u);
    // An empty file is no error and has no columns, unlike a headerless file of line breaks, which
    // has one.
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
    // Only the start of the message is checked for the pipe; the reason after it is left open.
    EXPECT_TRUE(fifo.error().starts_with("Failed to open file: ")) << fifo.error();

    // A file cut inside a quoted field: its rest is not that field's text.
    for (const char* cut : {"a,b\n1,\"open", "a,b\n1,\"one\ntwo\n", "a,b\n1,\"x\"\"\n"}) {
        SCOPED_TRACE(cut);
        auto open = read_preview(files.write("cut.csv", cut), {}, 100);
        ASSERT_FALSE(open);
        EXPECT_EQ(open.error(),
                  "Line 2: a quoted field is not closed before the end of the file; the file may "
                  "be cut short");
    }
}

// A record past the reader's limit ends the reading where it grows past it, in one long field or
// in many short ones, quoted or not.
TEST(CsvDecode, ARecordTooLargeForMemoryIsRefused) {
    CsvFiles files;
    // 21 fields of one letter make just 41 bytes of text, yet the limit of 200 must refuse them,
    // so the count has to include what each field costs and not only its characters.
    const std::string many = [] {
        std::string fields = "a";
        for (int i = 0; i < 20; ++i) fields += ",a";
        return fields;
    }();
    for (const std::string& large :
         {std::string(300, 'x'), "\"" + std::string(600, '"') + "\"", many}) {
        SCOPED_TRACE(large);
        auto reader = open_reader(files.write("large.csv", "h,i\nshort,1\n" + large + "\nnext,2\n"),
                                  {}, nullptr);
        ASSERT_TRUE(reader);
        // Set before the first read, so it covers the header too, which is small enough to pass.
        reader->limit_record_bytes(200);
        CsvRecord record;
        for (int i = 0; i < 2; ++i) {
            auto got = reader->read(record);
            ASSERT_TRUE(got && *got);
        }
        auto refused = reader->read(record);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message,
                  "Line 3: the record takes more than 200 B, the most the import reads in one row");
        // A false record_level marks an error that ends the reading, as opposed to one that spoils
        // a single record and lets the caller go on.
        EXPECT_FALSE(refused.error().record_level);
    }
}

TEST(CsvDecode, TheByteCounterCountsRawBytes) {
    CsvFiles files;
    std::string utf16 = "\xff\xfe";
    // Each turn adds 4 bytes, so with the mark the file has 200002 bytes and spans several blocks,
    // while its text in UTF-8 is only 100000 bytes long. A counter of decoded bytes, or one that
    // left out the mark, would fail the last check.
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
    // The first "x" is the header and is counted here as well.
    EXPECT_EQ(records, 50000u);
    EXPECT_EQ(counter->load(), utf16.size());
}

TEST(CsvDecode, LabelsOfChoices) {
    EXPECT_EQ(encoding_choices().size(), 11u);
    EXPECT_EQ(encoding_label(0), "UTF-8");
    // A number outside the 11 choices falls back to the label of choice 0 instead of failing.
    EXPECT_EQ(encoding_label(42), "UTF-8");
    EXPECT_EQ(encoding_label(3), "Simplified Chinese (GBK / GB18030)");
    EXPECT_EQ(delimiter_label(U'\t'), "Tab");
    EXPECT_EQ(delimiter_label(U';'), "Semicolon");
    // A delimiter without a name of its own is shown as the character itself.
    EXPECT_EQ(delimiter_label(U'|'), "|");
}

}  // namespace
}  // namespace velmo::transfer::csv_import
