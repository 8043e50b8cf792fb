#include "transfer/csv_import/infer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "transfer/csv_import/csv_fixture.h"

namespace velmo::transfer::csv_import {
namespace {

using enum CsvColumnType;

CsvColumnType column_of(std::vector<std::string> cells, CsvParseOptions options = {}) {
    CsvPreview preview{{"c"}, {}, {}};
    for (auto& cell : cells) preview.rows.push_back({std::move(cell)});
    return *infer_preview(preview, options).guesses[0].kind;
}

TEST(CsvInfer, ColumnsTakeTheNarrowestClassOfTheirCells) {
    struct Case {
        std::vector<std::string> cells;
        CsvColumnType expected;
    };
    const Case cases[] = {
        {{"1", "2", "3.5"}, Decimal},
        {{"1", "2", "abc"}, Text},
        {{"2024-01-31", "2024-01-31 10:00:00"}, DateTime},
        {{"2024-01-31", "true"}, Text},
        {{"007"}, Text},
        {{"0123"}, Text},
        {{"0", "-0", "-12"}, Integer},
        {{"+5"}, Text},
        {{"1e5"}, Decimal},
        {{"1.5E-3"}, Decimal},
        {{".5"}, Text},
        {{"5."}, Text},
        {{"1e"}, Text},
        {{"9223372036854775807"}, Integer},
        {{"9223372036854775808"}, Text},
        {{"-9223372036854775808"}, Integer},
        // A double column would round these: as texts they keep every digit.
        {{"12345678901234567890.0"}, Text},
        {{"1234567890123456789012345678.0123456789"}, Text},
        {{"1", "-0.0000000001", "99999999999999999999999999.9999999999"}, Text},
        // Digits of a fixed 17 or 19 that no double is written as, though each reads as one.
        {{"0.3000000000000000445"}, Text},
        {{"150.84917392450192"}, Text},
        {{"9.9999999999999996e-08"}, Text},
        {{"1e400"}, Text},
        {{"1e-400"}, Text},
        // A double holds these: each is a double rounded to the text's own digits, from the
        // shortest text to the exact expansion.
        {{"12345678901234567168.0"}, Decimal},
        // Written with a fixed 17 significant digits (%.17g) and as %.18e.
        {{"0.10000000000000001", "3.1415926535897931", "150.84917392450191", "650.93447303985374",
          "9.9999999999999995e-08", "-2.7182818284590451", "1.0000000000000001e+300"},
         Decimal},
        {{"1.000000000000000056e-01", "3.333333333333333148e-01", "7.243628666754275969e+01",
          "5.358820043066891685e+02", "-2.718281828459045091e+00", "2.500000000000000000e+00",
          "0.3000000000000000444"},
         Decimal},
        {{"4.94066e-324"}, Decimal},
        {{"0.1", "2.50", "-0.0", "0.0000000000", "0.30000000000000004"}, Decimal},
        {{"1.7976931348623157e308", "5e-324", "1E+05", "0e99999"}, Decimal},
        // The largest double written out in full, and half a unit more, which rounds to it.
        {{"17976931348623157081452742373170435679807056752584499659891747680315726078002853876058"
          "95586327668781715404589535143824642343213268894641827684675467035375169860499105765512"
          "82076245490090389328944075868508455133942304583236903222948165808559332123348274797826"
          "204144723168738177180919299881250404026184124858368.0"},
         Decimal},
        {{"17976931348623157081452742373170435679807056752584499659891747680315726078002853876058"
          "95586327668781715404589535143824642343213268894641827684675467035375169860499105765512"
          "82076245490090389328944075868508455133942304583236903222948165808559332123348274797826"
          "204144723168738177180919299881250404026184124858368.5"},
         Text},
        {{"0.1000000000000000055511151231257827021181583404541015625"}, Decimal},
        // A column of whole numbers and decimals is a double one, which would round a whole
        // number past 2^53 that is no double's: as a text every value keeps its digits.
        {{"0.5", "9007199254740993"}, Text},
        {{"9007199254740993", "0.5"}, Text},
        {{"-123456789012345678", "1", "1.5"}, Text},
        {{"9007199254740993"}, Integer},
        {{"0.5", "9007199254740992", "-9007199254740992"}, Decimal},
        {{"12.34", "100"}, Decimal},
        {{"1.5", "-9223372036854775808", "1152921504606846976"}, Decimal},
        {{"TRUE", "False", "tRuE"}, Boolean},
        {{"yes"}, Text},
        {{" 42"}, Text},
        {{"42 "}, Text},
        {{"1,000"}, Text},
        {{"2024-02-29"}, Date},
        {{"2023-02-29"}, Text},
        {{"1900-02-29"}, Text},
        {{"2000-02-29"}, Date},
        {{"2024-04-31"}, Text},
        {{"2024-1-5"}, Text},
        // The engines store no year 0: a DATE column of it would refuse every row.
        {{"0000-01-01"}, Text},
        {{"0000-01-01 10:00:00"}, Text},
        {{"0001-01-01"}, Date},
        {{"9999-12-31"}, Date},
        {{"2024-01-31T23:59:59"}, DateTime},
        {{"2024-01-31 23:59:59.123456"}, DateTime},
        {{"2024-01-31T24:00:00"}, Text},
        {{"2024-01-31 10:00:00."}, Text},
        {{"2024-01-31 10:00:00.1234567"}, Text},
        {{"2024-01-31T10:00:00Z"}, Text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cells.front());
        EXPECT_EQ(column_of(c.cells), c.expected);
    }
}

// The application runs under the user's locale, whose decimal mark the C library's number
// formatting follows: the classes are the same under one that writes a comma.
TEST(CsvInfer, ClassesAreTheSameUnderALocaleOfDecimalCommas) {
    testing::CsvFiles files;
    // localedef exits 1 when it only warned, having written the locale: whether the locale
    // loads tells. Its sources come with the locales package.
    const std::string log = files.folder() + "/localedef.log";
    const std::string made = "localedef -i de_DE -f UTF-8 '" + files.folder() +
                             "/de_DE.UTF-8' >/dev/null 2>'" + log + "'";
    const int status = std::system(made.c_str());
    const auto made_note = [&] {
        std::ifstream in(log);
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : status;
        return "localedef (package locales) exited " + std::to_string(code) + ": " +
               std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The process's locale as it was, whatever the test's end.
    struct Restored {
        std::string numeric = std::setlocale(LC_NUMERIC, nullptr);
        ~Restored() {
            std::setlocale(LC_NUMERIC, numeric.c_str());
            ::unsetenv("LOCPATH");
        }
    } restored;
    ASSERT_EQ(::setenv("LOCPATH", files.folder().c_str(), 1), 0);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << made_note();
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    // Each a double rounded to the text's own digits, or a whole number of one beside a decimal.
    const std::pair<std::vector<std::string>, CsvColumnType> cases[] = {
        {{"0.1000000000000000055511151231257827021181583404541015625"}, Decimal},
        {{"12345678901234567168.0"}, Decimal},
        {{"0.5", "1152921504606846976"}, Decimal},
        {{"0.3000000000000000444", "-2.718281828459045091e+00", "0.10000000000000001"}, Decimal},
        {{"0.3000000000000000445"}, Text},
        {{"0.5", "9007199254740993"}, Text},
    };
    for (const auto& [cells, expected] : cases) {
        SCOPED_TRACE(cells.back());
        EXPECT_EQ(column_of(cells), expected);
    }
}

TEST(CsvInfer, NullCellsAreSkipped) {
    CsvPreview all_empty{{"c"}, {{""}, {""}}, {}};
    const auto guess = infer_preview(all_empty, {}).guesses[0];
    EXPECT_EQ(guess.kind, Text);
    EXPECT_EQ(guess.max_chars, 0u);
    EXPECT_EQ(column_of({"", "1"}), Integer);  // the export's NULL, by default
    CsvParseOptions empty_kept;
    empty_kept.empty_as_null = false;
    EXPECT_EQ(column_of({"", "1"}, empty_kept), Text);  // empty text is a value when it is not NULL

    EXPECT_EQ(column_of({"1", "NULL", "2"}), Integer);
    CsvParseOptions null_text_kept;
    null_text_kept.null_text_as_null = false;
    EXPECT_EQ(column_of({"1", "NULL", "2"}, null_text_kept), Text);
    EXPECT_EQ(column_of({"1", "null"}), Text);

    // Quoted, as the export writes an empty text or the word NULL, a field is a text.
    for (const char* word : {"", "NULL"}) {
        SCOPED_TRACE(word);
        const CsvPreview quoted{{"c"}, {{word}, {"1"}}, {{true}, {false}}};
        EXPECT_EQ(infer_preview(quoted, {}).guesses[0].kind, Text);
    }
}

TEST(CsvInfer, LengthsCountCharactersAndShortRowsSkipTheirMissingCells) {
    std::string chinese;
    for (int i = 0; i < 300; ++i) chinese += "\xe4\xb8\xad";
    CsvPreview preview{{"a", "b"}, {{chinese, "1"}, {"x"}, {"y", "2", "ignored"}}, {}};
    const auto inference = infer_preview(preview, {});
    EXPECT_EQ(inference.guesses[0].max_chars, 300u);
    EXPECT_EQ(inference.guesses[1].kind, Integer);

    const auto none = infer_preview(CsvPreview{{"a"}, {}, {}}, {});
    EXPECT_EQ(none.guesses[0].kind, Text);
    EXPECT_EQ(none.guesses[0].max_chars, 0u);
}

TEST(CsvInfer, NamesComeFromTheHeader) {
    CsvParseOptions header;
    EXPECT_EQ(new_table_column_names({"id", "name", ""}, header),
              (std::vector<std::string>{"id", "name", "column_3"}));
    CsvParseOptions none;
    none.has_header = false;
    EXPECT_EQ(new_table_column_names({"Column 1", "Column 2"}, none),
              (std::vector<std::string>{"column_1", "column_2"}));
}

TEST(CsvInfer, ReadsAtMostTheLimitFromTheFile) {
    testing::CsvFiles files;
    std::string bytes = "n\n";
    for (int i = 0; i < 1000; ++i) bytes += "1\n";
    bytes += "word\n";
    auto inference = infer_columns(files.write("limit.csv", bytes), {}, 1000);
    ASSERT_TRUE(inference) << inference.error();
    EXPECT_EQ(inference->guesses[0].kind, Integer);
    auto failed = infer_columns(files.write("bad.csv", "n\n\xff\n"), {}, 1000);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(),
              "Line 2: not valid UTF-8 text. Choose the file's actual encoding under Encoding.");
}

}  // namespace
}  // namespace velmo::transfer::csv_import
