/*
 * Checks plain values that need no connection: the row offset of a page at the edge of 64 bits,
 * the text for each filter operator, and the key that a row edit hands back.
 */
#include "db/driver/grid_query.h"

#include <gtest/gtest.h>

#include <limits>

#include "db/driver/row_edit.h"

namespace velmo::db::driver {
namespace {

TEST(PageRequest, OffsetSaturatesInsteadOfWrapping) {
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t page_size;
        std::uint64_t page;
        std::uint64_t offset;
    };
    // The fourth case multiplies to 2^64, one more than the type holds, and wrapping would give 0,
    // the first page's offset. The last case reaches the same maximum as an exact product.
    const Case cases[] = {
        {100, 0, 0},
        {100, 3, 300},
        {0, 7, 0},
        {1ull << 32, 1ull << 32, max},  // the product does not fit: the page builder refuses it
        {max, 1, max},
    };
    for (const auto& c : cases) {
        EXPECT_EQ((PageRequest{{}, c.page_size, c.page}.offset()), c.offset)
            << c.page_size << " x " << c.page;
    }
}

TEST(FilterOperator, NamesAsMessagesShowThem) {
    const char* names[] = {"Eq",   "Ne",      "Lt", "Le",     "Gt",        "Ge",      "Contains",
                           "Like", "NotLike", "In", "IsNull", "IsNotNull", "Between", "Raw"};
    // Position stands for the operator's numeric value, so the names must stay in the enum's
    // order.
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(filter_operator_name(static_cast<FilterOperator>(i)), names[i]);
    }
}

TEST(RowEdit, KeyOfEachForm) {
    const std::vector<ColumnValue> key = {{"id", CellValue::from_int(1)}, {"code", CellValue()}};
    // An insert has no key and gives null even when its values include an "id" column; an update
    // without changes still gives its key.
    EXPECT_EQ(RowEdit::insert({{"id", CellValue::from_int(1)}}).key(), nullptr);
    ASSERT_NE(RowEdit::update(key, {{"name", CellValue::from_text("x")}}).key(), nullptr);
    EXPECT_EQ(*RowEdit::update(key, {}).key(), key);
    EXPECT_EQ(*RowEdit::remove(key).key(), key);
}

}  // namespace
}  // namespace velmo::db::driver
