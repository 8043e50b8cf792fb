/*
 * Checks CellValue, the 16-byte cell that holds a null, a number or a run of bytes. Short payloads
 * live inside the cell and longer ones in a block or a result set's arena, so the tests walk over
 * the lengths where the storage changes and follow values through copies, moves and assignment.
 * The display text, the rules of equality and the SRID of spatial texts are checked along the way.
 * CellValueLayoutProbe reaches the cell's internals and stands outside the unnamed namespaces, so
 * that it is one named type of the enclosing namespace.
 */
#include "db/driver/cell_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "db/driver/query_result.h"

namespace velmo::db::driver {
namespace {

TEST(CellValue, KindsAndDisplayTexts) {
    struct Case {
        CellValue cell;
        CellKind kind;
        std::string display;
    };
    // Long enough to show that the display text is not shortened.
    const std::string long_text(100, 'x');
    const Case cases[] = {
        {CellValue(), CellKind::Null, "NULL"},
        {CellValue::from_int(-42), CellKind::Int, "-42"},
        {CellValue::from_int(std::numeric_limits<std::int64_t>::min()), CellKind::Int,
         "-9223372036854775808"},
        {CellValue::from_uint(std::numeric_limits<std::uint64_t>::max()), CellKind::UInt,
         "18446744073709551615"},
        {CellValue::from_float(0.1), CellKind::Float, "0.1"},
        {CellValue::from_float(1e300), CellKind::Float, "1e+300"},
        {CellValue::from_text("héllo"), CellKind::Text, "héllo"},
        {CellValue::from_text(long_text), CellKind::Text, long_text},
        {CellValue::from_bytes(std::string_view("\0\1\2", 3)), CellKind::Bytes, "<BLOB 3 bytes>"},
        {CellValue::from_date_time("2024-01-02 03:04:05"), CellKind::DateTime,
         "2024-01-02 03:04:05"},
        {CellValue::from_bson("{\"a\": 1}"), CellKind::Bson, "{\"a\": 1}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.cell.kind(), c.kind) << c.display;
        EXPECT_EQ(cell_display_text(c.cell), c.display);
        // The fmt formatter and cell_display_text must agree, since either may be used to show a
        // cell.
        EXPECT_EQ(fmt::format("{}", c.cell), c.display);
    }
}

// Numbers show as "{}" formats them, in every form it writes: fixed and exponent, the shortest
// digits that read back, signed zero, the limits, not-a-number and the infinities.
TEST(CellValue, NumbersDisplayAsTheirDefaultFormat) {
    // The values sit around the points where fmt changes its form: 1e15 is written out and 1e16
    // becomes 1e+16, 0.0001 is written out and 1e-5 becomes 1e-05. 9007199254740993 is 2^53 + 1,
    // which a double cannot hold, so it is stored as the even neighbour ending in 992.
    const double doubles[] = {0.0,
                              -0.0,
                              1.0,
                              -2.5,
                              1.0 / 3.0,
                              1e5,
                              123456.0,
                              1e15,
                              1e16,
                              1.5e16,
                              1e-4,
                              1e-5,
                              0.000123456789,
                              123456789.125,
                              9007199254740993.0,
                              std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::lowest(),
                              std::numeric_limits<double>::min(),
                              std::numeric_limits<double>::denorm_min(),
                              std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()};
    // The expected text comes from fmt itself, so the test demands agreement with the library and
    // fixes no digits by hand.
    for (const double value : doubles)
        EXPECT_EQ(cell_display_text(CellValue::from_float(value)), fmt::format("{}", value));
    // Thirds and sevenths of every power of ten the two forms meet around, either sign.
    for (int exponent = -25; exponent <= 25; ++exponent)
        for (const double part : {1.0 / 3.0, -2.0 / 7.0, 1.0}) {
            // std::pow may be off in the last digit, which does no harm here: both sides format
            // the same double.
            const double value = part * std::pow(10.0, exponent);
            EXPECT_EQ(cell_display_text(CellValue::from_float(value)), fmt::format("{}", value));
        }
    const std::int64_t ints[] = {0,
                                 7,
                                 -7,
                                 1'000'000,
                                 std::numeric_limits<std::int64_t>::max(),
                                 std::numeric_limits<std::int64_t>::min()};
    for (const std::int64_t value : ints)
        EXPECT_EQ(cell_display_text(CellValue::from_int(value)), fmt::format("{}", value));
    // 2^63 is one more than the largest signed value and would show as negative if it passed
    // through a signed integer.
    for (const std::uint64_t value : {std::uint64_t{0}, std::uint64_t{1} << 63})
        EXPECT_EQ(cell_display_text(CellValue::from_uint(value)), fmt::format("{}", value));
}

// Fixes the number of each kind, so reordering the enum or inserting a kind in the middle fails
// here.
TEST(CellValue, TagNumbersKeepTheirOrder) {
    EXPECT_EQ(static_cast<int>(CellKind::Null), 0);
    EXPECT_EQ(static_cast<int>(CellKind::Int), 1);
    EXPECT_EQ(static_cast<int>(CellKind::UInt), 2);
    EXPECT_EQ(static_cast<int>(CellKind::Float), 3);
    EXPECT_EQ(static_cast<int>(CellKind::Text), 4);
    EXPECT_EQ(static_cast<int>(CellKind::Bytes), 5);
    EXPECT_EQ(static_cast<int>(CellKind::DateTime), 6);
    EXPECT_EQ(static_cast<int>(CellKind::Bson), 7);
}

TEST(CellValue, PayloadSurvivesTheInlineBoundary) {
    // Lengths around the inline capacity, with bytes that include NUL and high bytes.
    for (std::size_t length : {0, 1, 13, 14, 15, 16, 22, 23, 1000}) {
        std::string payload;
        // The cast keeps the low byte of i * 37: the first byte is 0, which would end a C string,
        // and the fifth is 148, above the ASCII range. A length of 1 therefore tests a payload
        // that is a lone NUL.
        for (std::size_t i = 0; i < length; ++i) payload.push_back(static_cast<char>(i * 37));
        const CellValue text = CellValue::from_text(payload);
        const CellValue bytes = CellValue::from_bytes(payload);
        EXPECT_EQ(text.payload(), payload) << length;
        EXPECT_EQ(bytes.payload(), payload) << length;
        // The boundary is taken from the constant, so the expectation moves with the cell's
        // layout.
        EXPECT_EQ(text.is_inline(), length <= CellValue::kInlineCapacity) << length;
    }
}

TEST(CellValue, CopiesAndMovesKeepValuesIndependent) {
    const std::string long_text(64, 'q');
    std::vector<CellValue> originals = {CellValue::from_text("short"),
                                        CellValue::from_text(long_text), CellValue::from_uint(7),
                                        CellValue::from_bytes(long_text)};
    for (const CellValue& original : originals) {
        CellValue copy = original;
        EXPECT_EQ(copy, original);
        if (original.holds_payload()) {
            // Equal content at a different address shows that the copy has bytes of its own, both
            // for short payloads and for long ones.
            EXPECT_NE(copy.payload().data(), original.payload().data());
        }

        CellValue moved = std::move(copy);
        EXPECT_EQ(moved, original);
        EXPECT_TRUE(copy.is_null());  // NOLINT(bugprone-use-after-move): a moved-from cell is null

        // The target starts with a long payload, so the assignment also has to replace a block
        // that is already held, including by a number or a short text.
        CellValue assigned = CellValue::from_text(long_text + "other");
        assigned = original;
        EXPECT_EQ(assigned, original);
        assigned = assigned;  // self-assignment keeps the value
        EXPECT_EQ(assigned, original);
    }
}

}  // namespace

// Builds cells through the path a payload of 4 GiB or more takes, on small payloads.
struct CellValueLayoutProbe {
    // The last argument lowers the size limit to 16 bytes, so a payload of 17 already has its size
    // stored in front of it.
    static CellValue with_size_in_front(CellKind kind, std::string_view payload) {
        CellValue cell;
        cell.assign_payload(kind, payload, 16);
        return cell;
    }
    // Reads the flag from the cell's raw bytes, because the payload looks the same from outside in
    // both layouts.
    static bool size_in_front(const CellValue& cell) {
        return (cell.raw_[CellValue::kMetaByte] & CellValue::kSizeInFrontFlag) != 0;
    }
    // Passes the check on as constexpr, which lets the test below call it in static_assert without
    // allocating gigabytes.
    static constexpr bool size_fits_cell(std::size_t size) {
        return CellValue::size_fits_cell(size);
    }
};

namespace {

TEST(CellValue, SizesBeyondThirtyTwoBitsAreKeptInFrontOfTheBlock) {
    // A cell that grows makes each stored value larger, so the size is fixed at compile time.
    static_assert(sizeof(CellValue) == 16);
    static_assert(CellValueLayoutProbe::size_fits_cell(0xffff'ffffULL));
    static_assert(!CellValueLayoutProbe::size_fits_cell(0x1'0000'0000ULL));
    // Cut to 32 bits this size would read as 16 and seem to fit. The check must therefore look at
    // the full value before any narrowing.
    static_assert(!CellValueLayoutProbe::size_fits_cell(0x1'0000'0010ULL));

    // Below the limit the size stays in the cell, above it goes in front of the payload.
    for (const std::size_t length : {15, 16, 17, 300}) {
        std::string payload(length, '\0');
        for (std::size_t i = 0; i < length; ++i) payload[i] = static_cast<char>(i * 13 + 1);
        CellValue cell = CellValueLayoutProbe::with_size_in_front(CellKind::Bytes, payload);
        // 15 and 16 stay on the near side of the lowered limit, 17 and 300 go beyond it.
        EXPECT_EQ(CellValueLayoutProbe::size_in_front(cell), length > 16) << length;
        EXPECT_FALSE(cell.is_inline());
        EXPECT_FALSE(cell.in_arena());
        EXPECT_EQ(cell.kind(), CellKind::Bytes);
        EXPECT_EQ(cell.payload(), payload) << length;
        // Equality looks at kind and content, not at where the size is kept: the right side is
        // built the ordinary way.
        EXPECT_EQ(cell, CellValue::from_bytes(payload));

        const CellValue copy = cell;
        EXPECT_EQ(copy.payload(), payload);
        EXPECT_NE(copy.payload().data(), cell.payload().data());
        CellValue moved = std::move(cell);
        // A move hands over the block together with its flag. If the flag were lost, the size
        // would be looked for in the wrong place and the block freed from the wrong address.
        EXPECT_EQ(CellValueLayoutProbe::size_in_front(moved), length > 16);
        EXPECT_EQ(moved.payload(), payload);
        // Replacing and destroying free the block from its true start (the allocator checks).
        moved = CellValue::from_text("short");
        EXPECT_EQ(moved.payload(), "short");
    }
}

TEST(CellValue, EqualityNeedsTheSameKind) {
    // The same number or the same bytes under another kind is a different value: a signed 1 is not
    // an unsigned 1.
    EXPECT_NE(CellValue::from_int(1), CellValue::from_uint(1));
    EXPECT_NE(CellValue::from_text("a"), CellValue::from_bytes(std::string_view("a")));
    EXPECT_NE(CellValue::from_text("a"), CellValue::from_date_time("a"));
    // Plain doubles never compare equal when they are NaN. Cells do, so a cell that holds NaN
    // equals its own copy and does not look changed.
    EXPECT_EQ(CellValue::from_float(std::nan("")), CellValue::from_float(std::nan("")));
    // An edit between them is a change the engines that keep the sign store.
    EXPECT_NE(CellValue::from_float(-0.0), CellValue::from_float(0.0));
    EXPECT_EQ(CellValue::from_float(-0.0), CellValue::from_float(-0.0));
    EXPECT_EQ(CellValue(), CellValue::null());
}

// A spatial text keeps its SRID through every copy a grid, a result set and its arena make, and
// only a text of the same SRID equals it; it reads as the text alone.
TEST(CellValue, SpatialTextsKeepTheirSridThroughCopiesAndResultSets) {
    // Together with the one-letter text and the short point, this covers a payload far too long
    // for the cell itself.
    const std::string long_text = "LINESTRING (" + std::string(80, '1') + " 2, 3 4)";
    for (const std::string& text : {std::string("P"), std::string("POINT (1 2)"), long_text}) {
        // 0 and -1 are SRIDs like the others: a cell with SRID 0 reports 0, not an absent value,
        // and differs from the same text without one.
        for (const std::int32_t srid : {0, 3857, 4326, -1}) {
            SCOPED_TRACE(text + " " + std::to_string(srid));
            const CellValue cell = CellValue::from_spatial_text(text, srid);
            EXPECT_EQ(cell.kind(), CellKind::Text);
            EXPECT_EQ(cell.payload(), text);
            EXPECT_EQ(cell_display_text(cell), text);
            EXPECT_EQ(cell.srid(), std::optional(srid));
            EXPECT_NE(cell, CellValue::from_text(text));
            EXPECT_NE(cell, CellValue::from_spatial_text(text, srid + 1));

            CellValue copy = cell;
            EXPECT_EQ(copy.srid(), std::optional(srid));
            const CellValue moved = std::move(copy);
            EXPECT_EQ(moved, cell);

            ResultSet rows({{"shape", std::nullopt}});
            // The two calls cover both ways to append a row, from a span of constant cells and
            // from a vector handed over as a temporary.
            rows.append_row(std::span<const CellValue>(&cell, 1));
            rows.append_row(std::vector<CellValue>{cell});
            // The original set comes first in the loop and has its cells moved out, so the copy
            // passes afterwards only if it holds its own bytes.
            ResultSet copied = rows;
            for (ResultSet* set : {&rows, &copied})
                for (std::size_t r = 0; r < 2; ++r) {
                    EXPECT_EQ(set->cell(r, 0), cell) << r;
                    EXPECT_EQ(set->cell(r, 0).payload(), text) << r;
                    // Moved out of the result (its arena, where it lives there).
                    const CellValue taken = std::move(set->row(r)[0]);
                    // Equality includes the SRID, so this also shows that it survived the move out
                    // of the row.
                    EXPECT_EQ(taken, cell) << r;
                }
        }
    }
    EXPECT_EQ(CellValue::from_text("POINT (1 2)").srid(), std::nullopt);
}

// Reading a number from a cell of another kind does not convert: the text 5 gives 0, and a signed
// -1 read as unsigned gives 0, not the wrapped 18446744073709551615. A caller has to look at the
// kind to tell this from a stored zero. A number likewise has an empty payload.
TEST(CellValue, NumbersReadAsZeroFromOtherKinds) {
    EXPECT_EQ(CellValue::from_text("5").as_int(), 0);
    EXPECT_EQ(CellValue::from_int(-1).as_uint(), 0u);
    EXPECT_EQ(CellValue::from_int(5).payload(), "");
}

}  // namespace
}  // namespace velmo::db::driver
