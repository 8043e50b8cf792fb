/*
 * Checks that a grid copy gathered in pieces gives the same bytes as the same copy built as one
 * string. Each test fills a grid state, selects all of it where the selection form is used, and
 * runs a builder either directly for the whole text or through gather_copy for the gathered bytes.
 * The builders come from one table that some tests index by position, so its order matters.
 * Further cases cover piece size, UTF-8 cut at awkward places, and copies that end without bytes.
 */
#include "ui/content/grid/copy_gather.h"

#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "grid_fixture.h"
#include "lib/utf8.h"
#include "ui/content/grid/selection.h"

namespace velmo::ui::content::grid {
namespace {

using testing::F;
using testing::I;
using testing::N;
using testing::T;

// Awkward values repeated over enough rows that the copy hands its text over in several pieces.
GridState awkward(std::size_t rows, std::optional<std::size_t> bad_row = std::nullopt) {
    // With bad_row left empty, r == bad_row is false for every row, so all rows get the valid
    // text. With 700, only the row at index 700 holds a byte that is not UTF-8.
    std::vector<std::vector<CellValue>> cells;
    for (std::size_t r = 0; r < rows; ++r) {
        cells.push_back({I(static_cast<std::int64_t>(r)),
                         CellValue::from_uint(std::numeric_limits<std::uint64_t>::max()),
                         I(std::numeric_limits<std::int64_t>::min()), F(0.1),
                         T(r == bad_row ? std::string_view("bad \xff") : "tab\there \"q\""),
                         T("line\nbreak"), N(), T("Zoë 日本 🙂"), T("")});
    }
    // Columns pair with the cells above by position. The in-list form reads index 4, which is "s"
    // here, the same column that can carry the bad byte.
    return testing::state_of({{"id", "Int64"},
                              {"big", "UInt64"},
                              {"low", "Int64"},
                              {"f", "Float64"},
                              {"s", "String"},
                              {"nl", "String"},
                              {"n", "Nullable(String)"},
                              {"u", "String"},
                              {"e", "String"}},
                             std::move(cells));
}

// A failed copy becomes readable text instead of a dereferenced error, so a failing comparison
// prints the refusal.
std::string bytes_of(const CopiedBytes& copied) {
    return copied ? copied->bytes().toStdString() : "no copy: " + copied.error().refusal;
}

struct Form {
    const char* name;
    CopyBuild build;
};

// Tests pick entries by position: the front is the selection, 1 is TSV and 2 is CSV. Add new forms
// at the end, or update those uses.
std::vector<Form> forms() {
    const auto rows = [](CopyFormat format) {
        // The format is captured by value because this lambda outlives the call that made it.
        return [format](const GridState& s, const CopyControl& control) {
            return rows_copy_text(s, format, CopyRows::run(0, s.row_count()),
                                  CopyTable{"main", "t"}, control);
        };
    };
    return {
        {"selection", selection_copy(std::nullopt)},
        {"tsv", rows(CopyFormat::Tsv)},
        {"csv", rows(CopyFormat::Csv)},
        {"json", rows(CopyFormat::Json)},
        {"insert", rows(CopyFormat::Insert)},
        {"in list",
         [](const GridState& s, const CopyControl& control) {
             // The text is written into out, and what is still there at the end is returned. With
             // a spill set, that is only the tail not yet handed over.
             std::string out;
             if (!write_in_list(s, 4, CopyRows::run(0, s.row_count()), out, control))
                 return CopyText(std::unexpected(NoCopy{}));
             return CopyText(std::move(out));
         }},
    };
}

TEST(CopyGather, GatheredBytesAreTheWholeText) {
    GridState s = awkward(1000);
    s.dialect = db::driver::kDialectClickHouse;
    selection::select_all(s);
    for (const Form& form : forms()) {
        SCOPED_TRACE(form.name);
        const CopyText whole = form.build(s, {});
        ASSERT_TRUE(whole) << whole.error().refusal;
        EXPECT_EQ(bytes_of(gather_copy(form.build, s, {})), *whole);
    }
}

// A few very large cells are handed over a row or so at a time, not grown into one long string.
TEST(CopyGather, LargeCellsAreHandedOverAsTheyCome) {
    // Six cells of 1,500,000 bytes make about 9 MB. Each row repeats its own letter, so a lost or
    // swapped piece shows in the joined text.
    std::vector<std::vector<CellValue>> cells;
    for (int r = 0; r < 6; ++r)
        cells.push_back({I(r), N(), F(0.5), T("x"), T(std::string(1'500'000, 'a' + r))});
    GridState s = testing::state_of({{"id", "Int64"},
                                     {"n", "Nullable(String)"},
                                     {"f", "Float64"},
                                     {"x", "String"},
                                     {"big", "String"}},
                                    std::move(cells));
    s.dialect = db::driver::kDialectClickHouse;
    selection::select_all(s);
    for (const Form& form : forms()) {
        SCOPED_TRACE(form.name);
        std::size_t largest = 0;
        std::string joined;
        CopyControl control;
        control.spill = [&](std::string& text) {
            largest = std::max(largest, text.size());
            joined += text;
            // Clearing marks the piece as taken; left in place, its text would turn up again in
            // the joined result.
            text.clear();
        };
        const CopyText rest = form.build(s, control);
        ASSERT_TRUE(rest) << rest.error().refusal;
        // The returned tail never passes through spill, so its size is checked here. The limit
        // leaves room for two large cells (3,000,000 bytes) plus small values, but not for three
        // (4,500,000).
        largest = std::max(largest, rest->size());
        EXPECT_LT(largest, 3'200'000u);
        EXPECT_EQ(joined + *rest, *form.build(s, {}));
    }
}

TEST(CopyGather, SelectionCopyKeepsAwkwardValuesAsShown) {
    GridState s = awkward(600);
    selection::select_all(s);
    const CopiedBytes copied = gather_copy(forms().front().build, s, {});
    ASSERT_TRUE(copied);
    // Text holding a tab, quote or line break is quoted with inner quotes doubled. NULL stays bare
    // while the empty string becomes a pair of quotes, which keeps the two apart.
    EXPECT_EQ(copied->bytes().toStdString(),
              testing::numbered_lines(
                  600,
                  "\t18446744073709551615\t-9223372036854775808\t0.1\t\"tab\there \"\"q\"\"\"\t"
                  "\"line\nbreak\"\tNULL\tZoë 日本 🙂\t\"\""));
}

// What the clipboard keeps of a copy gathered in pieces is what a QString of the whole text gives:
// valid text as it is, a leading byte-order mark dropped, bad sequences mended, also where a
// character or a bad sequence lies at the first mebibyte or the end of the first 256 rows.
TEST(CopyGather, TheClipboardsBytesAreTheWholeTextsWhereverItIsCut) {
    // The filler is 1,048,572 bytes long. A three-byte character then takes offsets 1,048,572 to
    // 1,048,574, and the four-byte one starts at 1,048,575, so the mebibyte boundary falls inside
    // it.
    const std::string mebibyte((std::size_t{1} << 20) - 4, 'a');
    // The index counts from zero: 255 is the last of the first 256 rows and 256 starts the next
    // group. With 300 rows, text follows in both cases.
    const auto rows_with = [](std::size_t at, std::string text) {
        std::vector<std::string> rows(300, "r");
        rows[at] = std::move(text);
        return rows;
    };
    const struct {
        const char* name;
        std::vector<std::string> cells;
        // Whether the whole text is valid UTF-8. A leading byte-order mark is valid, though the
        // clipboard drops it. Its literal is split before "bom" because the b would otherwise be
        // read as another hex digit.
        bool valid;
    } cases[] = {
        {"character at the mebibyte", {mebibyte + "\xe6\x97\xa5\xf0\x9f\x99\x82", "z"}, true},
        {"bad bytes at the mebibyte", {mebibyte + "\xe6\x97\xff\xf0\x9f", "\x99\x82z"}, false},
        {"character ending row 256", rows_with(255, "\xf0\x9f\x99\x82"), true},
        {"bad bytes ending row 256", rows_with(255, "\xe6\x97"), false},
        {"bad bytes starting row 257", rows_with(256, "\xa5\xff"), false},
        {"leading byte-order mark",
         {"\xef\xbb\xbf"
          "bom",
          "x"},
         true},
        {"byte-order mark after bad bytes", {"\xef\xbb\xbf\xff", "x"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<CellValue>> cells;
        for (const std::string& text : c.cells) cells.push_back({T(text)});
        GridState s = testing::state_of({{"s", "String"}}, std::move(cells));
        selection::select_all(s);
        const CopyBuild build = selection_copy(std::nullopt);
        const CopyText whole = build(s, {});
        ASSERT_TRUE(whole);
        EXPECT_EQ(lib::is_valid_utf8(*whole), c.valid);
        // The expected bytes come from Qt's own round trip, which drops a leading mark and puts
        // replacement characters for bad sequences.
        const QByteArray as_qstring =
            QString::fromUtf8(whole->data(), static_cast<qsizetype>(whole->size())).toUtf8();
        EXPECT_EQ(bytes_of(gather_copy(build, s, {})), as_qstring.toStdString());
    }
}

TEST(CopyGather, RefusedOrCancelledCopyGivesNoBytes) {
    // The bad row lies well past the first 256, so the refusal comes after many good rows, and
    // even then no partial bytes may be returned.
    GridState s = awkward(1000, 700);
    s.dialect = db::driver::kDialectClickHouse;
    const CopiedBytes refused = gather_copy(forms()[2].build, s, {});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().refusal.find("s"), std::string::npos) << refused.error().refusal;

    // The flag is already set when the copy starts. An empty refusal is what tells a cancelled
    // copy from a refused one.
    const std::atomic<bool> cancel = true;
    const CopiedBytes cancelled = gather_copy(forms()[1].build, awkward(1000), {&cancel});
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(cancelled.error().refusal.empty());
}

}  // namespace
}  // namespace velmo::ui::content::grid
