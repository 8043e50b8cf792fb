#include "db/clickhouse/cells.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "db/clickhouse/clickhouse_driver.h"
#include "db/clickhouse/create_text.h"
#include "db/clickhouse/http_client.h"
#include "db/clickhouse/query_id.h"

namespace velmo::db::clickhouse {
namespace {

using driver::CellValue;

TEST(ClickHouseCells, TextIsPlainAndFloatsHaveNoExponent) {
    const std::uint8_t invalid[] = {0xFF};
    const std::pair<CellValue, std::string> cases[] = {
        {CellValue::null(), ""},
        {CellValue::from_int(-7), "-7"},
        {CellValue::from_uint(18446744073709551615u), "18446744073709551615"},
        {CellValue::from_float(2.5), "2.5"},
        {CellValue::from_float(1.0), "1"},
        {CellValue::from_float(0.1), "0.1"},
        {CellValue::from_float(1e6), "1000000"},
        {CellValue::from_float(1e-7), "0.0000001"},
        {CellValue::from_float(-0.5), "-0.5"},
        {CellValue::from_float(std::numeric_limits<double>::infinity()), "inf"},
        {CellValue::from_float(-std::numeric_limits<double>::infinity()), "-inf"},
        {CellValue::from_float(std::nan("")), "NaN"},
        {CellValue::from_bytes(invalid), "\xEF\xBF\xBD"},
        {CellValue::from_text("a\tb"), "a\tb"},
    };
    for (const auto& [cell, text] : cases) EXPECT_EQ(cell_text(cell), text) << text;
}

TEST(ClickHouseCells, CountsAreNonNegativeIntegersOrPlainDecimalText) {
    const std::pair<CellValue, std::optional<std::uint64_t>> cases[] = {
        {CellValue::from_int(-1), std::nullopt},
        {CellValue::from_int(0), 0},
        {CellValue::from_text("+42"), 42},
        {CellValue::from_text(" 42"), std::nullopt},
        {CellValue::from_text("+-1"), std::nullopt},
        {CellValue::from_text("++1"), std::nullopt},
        {CellValue::from_text("18446744073709551615"), 18446744073709551615u},
        {CellValue::from_text("18446744073709551616"), std::nullopt},
        {CellValue::from_float(3.0), std::nullopt},
    };
    for (const auto& [cell, count] : cases)
        EXPECT_EQ(cell_as_count(cell), count) << cell_text(cell);
}

TEST(ClickHouseCreateText, KeyItemsAreColumnsOnlyWhenTheyAreOneIdentifier) {
    const auto column = [](std::string name) {
        driver::IndexColumnInfo part;
        part.column = std::move(name);
        return part;
    };
    const auto expression = [](std::string text) {
        driver::IndexColumnInfo part;
        part.expression = std::move(text);
        return part;
    };
    const std::pair<std::string, driver::IndexColumnInfo> cases[] = {
        {"id", column("id")},
        {"  `id` ", column("id")},
        {"_x9", column("_x9")},
        {"\xC3\xA9t\xC3\xA9", column("\xC3\xA9t\xC3\xA9")},  // Unicode letters
        {"`user id`", expression("`user id`")},
        {"toDate(ts)", expression("toDate(ts)")},
        {"1a", expression("1a")},
        {"`", expression("`")},
        {"``", expression("``")},
        {"", expression("")},
    };
    for (const auto& [item, part] : cases) EXPECT_EQ(key_part_from_text(item), part) << item;

    EXPECT_EQ(top_level_items("id"), (std::vector<std::string>{"id"}));
    EXPECT_EQ(top_level_items(" id , `b` "), (std::vector<std::string>{"id", "`b`"}));
    EXPECT_EQ(top_level_items("intHash32(id, 2), s"),
              (std::vector<std::string>{"intHash32(id, 2)", "s"}));
    EXPECT_EQ(top_level_items("concat(s, ','), ,t"),
              (std::vector<std::string>{"concat(s, ',')", "t"}));
    EXPECT_TRUE(top_level_items("").empty());
}

// prefix-pid-counter-nanoseconds; the counter of one process grows by one per identifier.
TEST(ClickHouseQueryIds, TheCounterGrowsByOnePerIdentifier) {
    const auto parts = [](const std::string& id) {
        std::vector<std::string> out;
        std::size_t from = 0;
        for (std::size_t at = id.find('-'); at != std::string::npos; at = id.find('-', from)) {
            out.push_back(id.substr(from, at - from));
            from = at + 1;
        }
        out.push_back(id.substr(from));
        return out;
    };
    const auto first = parts(new_query_id("velmo-query"));
    const auto second = parts(new_query_id("velmo-kill"));
    ASSERT_EQ(first.size(), 5u);
    ASSERT_EQ(second.size(), 5u);
    EXPECT_EQ(first[1], "query");
    EXPECT_EQ(second[1], "kill");
    EXPECT_EQ(first[2], second[2]);
    EXPECT_EQ(std::stoull(second[3]), std::stoull(first[3]) + 1);
    EXPECT_LE(std::stoull(first[4]), std::stoull(second[4]));
}

TEST(ClickHouseSkipIndexes, ARowBecomesAnIndexWithMissingCellsEmpty) {
    driver::ResultSet full({{"name", {}}, {"type_full", {}}, {"expr", {}}, {"granularity", {}}});
    full.append_row({CellValue::from_text("by s"), CellValue::from_text("bloom_filter(0.01)"),
                     CellValue::from_text("lower(s)"), CellValue::from_uint(4)});
    full.append_row({CellValue::from_text("ix"), CellValue::from_text("minmax"),
                     CellValue::from_text("`id`"), CellValue::from_uint(1)});
    const driver::IndexInfo first = skip_index_from_row(full, 0);
    EXPECT_EQ(first.name, "by s");
    EXPECT_EQ(first.method, "bloom_filter(0.01)");
    ASSERT_EQ(first.columns.size(), 1u);
    EXPECT_EQ(first.columns[0].expression, "lower(s)");
    EXPECT_EQ(first.comment, "GRANULARITY 4");
    EXPECT_FALSE(first.primary || first.unique);
    EXPECT_EQ(skip_index_from_row(full, 1).columns[0].column, "id");

    driver::ResultSet name_only(std::vector<driver::ResultColumn>{{"name", {}}});
    name_only.append_row({CellValue::from_text("bare")});
    const driver::IndexInfo bare = skip_index_from_row(name_only, 0);
    EXPECT_EQ(bare.name, "bare");
    EXPECT_EQ(bare.method, "");
    ASSERT_EQ(bare.columns.size(), 1u);
    EXPECT_EQ(bare.columns[0].expression, "");
    EXPECT_EQ(bare.comment, "GRANULARITY ");
}

TEST(ClickHouseFunctions, TheBodyIsThatOfTheExactName) {
    driver::ResultSet rows({{"name", {}}, {"create_query", {}}});
    rows.append_row(
        {CellValue::from_text("Twice"), CellValue::from_text("CREATE FUNCTION Twice AS x -> x")});
    rows.append_row({CellValue::from_text("twice"),
                     CellValue::from_text("CREATE FUNCTION twice AS x -> (x * 2)")});
    EXPECT_EQ(function_body(rows, "twice"), "CREATE FUNCTION twice AS x -> (x * 2)");
    EXPECT_EQ(function_body(rows, "TWICE"), std::nullopt);
    driver::ResultSet names_only(std::vector<driver::ResultColumn>{{"name", {}}});
    names_only.append_row({CellValue::from_text("twice")});
    EXPECT_EQ(function_body(names_only, "twice"), std::nullopt);
}

TEST(ClickHouseSummary, WrittenRowsAreDigitsThatFitSixtyFourBits) {
    const std::pair<std::optional<std::string>, std::optional<std::uint64_t>> cases[] = {
        {R"({"read_rows":"0","written_rows":"3"})", 3},
        {R"({"written_rows": 12345678901})", 12345678901u},
        {R"({"written_rows":"+7"})", 7},
        {R"({"written_rows":"18446744073709551616"})", std::nullopt},
        {R"({"written_rows":"-1"})", std::nullopt},
        {R"({"read_rows":"3"})", std::nullopt},
        {"not json", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [summary, rows] : cases)
        EXPECT_EQ(written_rows(summary), rows) << summary.value_or("-");
}

}  // namespace
}  // namespace velmo::db::clickhouse
