/*
 * Checks that read_ahead hands over the same items as the rows it wraps, and that it can be
 * dropped before they run out. rows_of opens a file's first column and items_of drains a source
 * into texts, so comparing two such lists covers rows, errors and their order at once.
 */
#include "transfer/csv_import/read_ahead.h"

#include <gtest/gtest.h>

#include "transfer/csv_import/csv_fixture.h"

namespace velmo::transfer::csv_import {
namespace {

// Each item as a line: the row's first cell, or "error: " and the error's text.
std::vector<std::string> items_of(db::driver::RowSource& source) {
    std::vector<std::string> items;
    for (;;) {
        auto next = source();
        // An error is an item here, not the end: only an empty optional stops the loop, so records
        // after a refused one are still collected.
        if (!next) {
            items.push_back("error: " + next.error().display());
            continue;
        }
        if (!*next) return items;
        items.emplace_back((**next)[0].payload());
    }
}

CsvImportRows rows_of(const std::string& path) {
    auto rows = open_rows(path, {}, {0}, {}, nullptr);
    EXPECT_TRUE(rows) << (rows ? "" : rows.error());
    return std::move(*rows);
}

TEST(CsvReadAhead, HandsOverEveryItemInOrderAcrossItsChunks) {
    // Refused records (a wrong width) here and there, the rows between them spanning chunks.
    std::string file = "a,b\n";
    for (int i = 1; i <= 5000; ++i)
        file += i % 1700 == 0 ? std::to_string(i) + "\n" : std::to_string(i) + ",x\n";
    testing::CsvFiles files;
    const std::string path = files.write("rows.csv", file);
    auto direct = rows_of(path);
    db::driver::RowSource plain([&direct] { return direct.next(); });
    auto ahead = read_ahead(rows_of(path));
    const auto expected = items_of(plain);
    // 4998 rows and 2 errors, for records 1700 and 3400, which lack their second field.
    ASSERT_EQ(expected.size(), 5000u);
    EXPECT_EQ(items_of(ahead), expected);
}

TEST(CsvReadAhead, DroppingTheSourceMidwayEndsItsThread) {
    std::string file = "a\n";
    for (int i = 0; i < 100'000; ++i) file += std::to_string(i) + "\n";
    testing::CsvFiles files;
    // Declared after files, so it is destroyed first, with 99,999 rows not yet handed over.
    auto ahead = read_ahead(rows_of(files.write("rows.csv", file)));
    auto first = ahead();
    ASSERT_TRUE(first && *first);
    EXPECT_EQ((**first)[0].payload(), "0");
}

}  // namespace
}  // namespace velmo::transfer::csv_import
