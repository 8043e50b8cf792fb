// A Native answer read block by block as a stream reads it: rows are told as their ranges are
// decoded, in order, a block is never placed whole ahead of them, and a range that fails to decode
// tells none of its rows.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/clickhouse/native_reader.h"
#include "db/clickhouse/recorded_body.h"

namespace velmo::db::clickhouse::native {
namespace {

constexpr ServerCalendar kUtc{.zone_is_utc = true, .dates = true, .old_calendar = false};
constexpr std::string_view kEnum = "Enum8('a' = 1, 'b' = 2)";

std::string varint(std::uint64_t value) {
    std::string out;
    do {
        const auto low = static_cast<char>(value & 0x7f);
        value >>= 7;
        out += static_cast<char>(low | (value != 0 ? 0x80 : 0));
    } while (value != 0);
    return out;
}

std::string text(std::string_view value) {
    return varint(value.size()) + std::string(value);
}

// A block of `rows` rows numbered from `first`: n UInt32 and e of kEnum; row `bad` holds an enum
// value its type does not name.
std::string block(std::uint32_t first, std::uint32_t rows, std::optional<std::uint32_t> bad = {}) {
    std::string out = varint(2) + varint(rows) + text("n") + text("UInt32");
    for (std::uint32_t r = first; r < first + rows; ++r)
        for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((r >> shift) & 0xff);
    out += text("e") + text(kEnum);
    for (std::uint32_t r = first; r < first + rows; ++r)
        out += static_cast<char>(r == bad ? 7 : 1 + r % 2);
    return out;
}

std::vector<NativeColumn> columns() {
    std::vector<NativeColumn> out;
    for (const std::string_view type : {std::string_view("UInt32"), kEnum}) {
        auto plan = plan_column(type, kUtc);
        if (!plan) ADD_FAILURE() << type << " has no plan";
        out.push_back({type == kEnum ? "e" : "n", std::string(type), plan.value_or(ColumnPlan{})});
    }
    return out;
}

TEST(ClickHouseNativeStream, RowsAreToldAsDecodedAndNoneOfAFailedRange) {
    constexpr std::size_t kPiece = 4096;  // the rows a streamed block decodes at a time
    const std::size_t first_block = block(0, 40000).size();
    struct Case {
        const char* what;
        std::optional<std::uint32_t> bad;  // a row that fails to decode
        bool stop_at_first;                // the first rows told stop the block
        std::size_t fail_after;            // the body drops after so many bytes
        std::size_t told;                  // the rows told in the end
    };
    const Case cases[] = {
        {"whole", std::nullopt, false, SIZE_MAX, 70000},
        {"failed at the first row", 0, false, SIZE_MAX, 0},
        {"failed at a piece's last row", kPiece - 1, false, SIZE_MAX, 0},
        {"failed at a piece's first row", kPiece, false, SIZE_MAX, kPiece},
        {"failed mid-piece", 20000, false, SIZE_MAX, 4 * kPiece},
        {"failed in the block's last, short piece", 39999, false, SIZE_MAX, 9 * kPiece},
        {"failed in the second block", 40000 + kPiece + 5, false, SIZE_MAX, 40000 + kPiece},
        {"dropped inside the second block", std::nullopt, false, first_block + 1000, 40000},
        {"stopped", std::nullopt, true, SIZE_MAX, kPiece},
    };
    for (const Case& c : cases) {
        // Large enough to be decoded on workers; pieces of odd sizes cross the values.
        testing::RecordedBody body(block(0, 40000, c.bad) + block(40000, 30000, c.bad), 8191,
                                   c.fail_after);
        const std::vector<NativeColumn> described = columns();
        driver::ResultSet rows = described_result(described);
        NativeBlockReader reader(body, described);
        const auto place = [&](std::size_t count) { return rows.append_unbuilt_rows(count); };
        std::size_t before = 0;  // rows of the blocks read before
        std::size_t told = 0;
        bool failed = false;
        while (true) {
            auto read = reader.stream_block(place, [&](std::size_t through) {
                EXPECT_GT(before + through, told) << c.what;
                told = before + through;
                // A block is placed a few pieces ahead of the rows told, never whole.
                EXPECT_LE(rows.row_count() - told, 4 * kPiece) << c.what;
                // The rows told are decoded, whatever the workers do after them.
                for (std::size_t r = told - std::min<std::size_t>(told, 100); r < told; ++r) {
                    EXPECT_EQ(driver::cell_display_text(rows.cell(r, 0)), std::to_string(r))
                        << c.what;
                    EXPECT_EQ(driver::cell_display_text(rows.cell(r, 1)), r % 2 == 0 ? "a" : "b")
                        << c.what;
                }
                return !c.stop_at_first;
            });
            if (!read) {
                failed = true;
                break;
            }
            const std::optional<std::size_t>& count = *read;
            if (!count || c.stop_at_first) break;
            before += *count;
        }
        EXPECT_EQ(failed, c.bad.has_value() || c.fail_after != SIZE_MAX) << c.what;
        // The piece holding a bad row and every one after it stay untold.
        EXPECT_EQ(told, c.told) << c.what;
        if (c.stop_at_first) {
            EXPECT_LT(rows.row_count(), 40000u) << "a stopped block was placed whole";
        }
    }
}

}  // namespace
}  // namespace velmo::db::clickhouse::native
