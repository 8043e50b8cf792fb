#pragma once

// Raw grid filters that end in a line comment, run against a real engine: the comment must not
// swallow what the statement adds after the filter (a closing parenthesis, ORDER BY, LIMIT).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/driver/driver.h"

namespace velmo::test {

// `table` in `schema` holds `rows` rows, each with a column "id" greater than 0.
inline void raw_filters_ending_in_comments_keep_the_statement(
    const db::driver::Driver& driver, const std::string& schema, const std::string& table,
    std::uint64_t rows, std::vector<std::string> comments = {"-- note", "--"}) {
    using db::driver::CellValue;
    using db::driver::FilterCondition;
    using db::driver::FilterOperator;
    for (const std::string& comment : comments) {
        const FilterCondition raw{
            "", {CellValue::from_text("id > 0 " + comment)}, FilterOperator::Raw};
        const FilterCondition other{"id", {}, FilterOperator::IsNotNull};
        for (const auto& conditions :
             {std::vector<FilterCondition>{raw}, std::vector<FilterCondition>{raw, other}}) {
            SCOPED_TRACE(comment + (conditions.size() > 1 ? " (with another condition)" : ""));
            auto counted = driver.count_rows(schema, table, conditions);
            ASSERT_TRUE(counted) << counted.error().display();
            EXPECT_EQ(*counted, rows);
            db::driver::PageRequest page;
            page.page_size = 1;
            page.query.conditions = conditions;
            page.query.sort = db::driver::SortSpec{"id", db::driver::SortDirection::Descending};
            auto fetched = driver.fetch_rows(schema, table, page);
            ASSERT_TRUE(fetched) << fetched.error().display();
            ASSERT_NE(fetched->first_rows(), nullptr);
            EXPECT_EQ(fetched->first_rows()->row_count(), 1u);  // the LIMIT after the comment held
        }
    }
    // A block comment left open would swallow all that follows; the page, the count and the
    // export's read refuse it alike.
    for (const std::string open : {"id > 0 /*", "id > 0 /* note", "id > 0 /* */ /*"}) {
        SCOPED_TRACE(open);
        const std::vector<FilterCondition> conditions{
            {"", {CellValue::from_text(open)}, FilterOperator::Raw}};
        EXPECT_FALSE(driver.count_rows(schema, table, conditions));
        db::driver::PageRequest page;
        page.query.conditions = conditions;
        page.query.sort = db::driver::SortSpec{"id", db::driver::SortDirection::Descending};
        EXPECT_FALSE(driver.fetch_rows(schema, table, page));
        std::uint64_t streamed = 0;
        EXPECT_FALSE(driver.stream_rows(schema, table, page.query, 100,
                                        [&](const db::driver::ResultSet& batch) {
                                            streamed += batch.row_count();
                                            return false;
                                        }));
        EXPECT_EQ(streamed, 0u);
    }
    // A "/*" in a string opens no comment.
    const std::vector<FilterCondition> quoted{
        {"", {CellValue::from_text("id > 0 AND '/*' <> ''")}, FilterOperator::Raw}};
    auto counted = driver.count_rows(schema, table, quoted);
    ASSERT_TRUE(counted) << counted.error().display();
    EXPECT_EQ(*counted, rows);
}

}  // namespace velmo::test
