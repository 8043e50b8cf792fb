#pragma once

// Reads a ClickHouse answer in the Native format (blocks of columns, each with its name and type)
// into a result set. Values are read from the received bytes where they lie and written straight
// into the result's cells: no text is formatted by the server or parsed here. The columns are known
// before the answer is asked for (the statement's description), since the Native answer names no
// columns when it has no rows and drops the zone of a top-level DateTime; a statement with a type
// the reader cannot show exactly as the text answer would is never asked for in this format.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/clickhouse/native_types.h"
#include "db/clickhouse/result_reader.h"

namespace velmo::db::clickhouse::native {

inline constexpr std::string_view kNotDescribed =
    "The binary answer does not carry the described columns";

// A column of the answer as the statement's description names it, with its plan.
struct NativeColumn {
    std::string name;
    std::string type;
    ColumnPlan plan;
};

// The columns of a description (the rows of DESCRIBE: name, type, ...), or none when a type has
// no binary plan and the read must take the text answer.
std::optional<std::vector<NativeColumn>> plan_columns(const driver::ResultSet& description,
                                                      const ServerCalendar& calendar);

// The columns of a read as the result shows them.
driver::ResultSet described_result(std::span<const NativeColumn> columns);

// Reads the answer one block at a time, from the body's bytes where they lie. Each block is first
// walked to find where its columns lie, then its rows are decoded in ranges, on worker threads
// when the answer is large.
class NativeBlockReader {
  public:
    // Answers the rows a block of `count` rows fills: runs set aside by `append_unbuilt_rows` of
    // result sets of the described columns, `count` rows in all, in order.
    using PlaceRows = std::function<std::vector<driver::ResultSet::RowRun>(std::size_t count)>;

    NativeBlockReader(ResponseBody& body, std::span<const NativeColumn> columns);
    // Waits for the rows still being decoded.
    ~NativeBlockReader();
    // Reads the first `most` rows of the next block into the rows `place` answers (the count
    // placed), none at the end of the body; the rows may still be being filled when it returns,
    // until `finish`. A failure has waited for them. A block that does not carry the described
    // columns fails with `kNotDescribed` before `place` is asked.
    std::expected<std::optional<std::size_t>, driver::DbError> start_block(const PlaceRows& place,
                                                                           std::size_t most);
    // Told the count of the block's rows decoded so far, in order; false stops the block there.
    using Decoded = std::function<bool(std::size_t rows)>;
    // Reads the next block as `start_block` does, but places and decodes its rows a few thousand
    // at a time and tells `decoded` as they are, so that a large block never lies decoded whole:
    // for a reader that hands rows on as they come. No row of a failed range is told, and every
    // row placed is filled when it returns.
    std::expected<std::optional<std::size_t>, driver::DbError> stream_block(const PlaceRows& place,
                                                                            const Decoded& decoded);
    // Waits until the rows of every block started are filled: the first failure among them.
    std::expected<void, driver::DbError> finish();
    // As `start_block`, but the first `most` rows of the block are appended to `rows` as lazy
    // rows, holding the block's received bytes until they are first read and decoded. Only for
    // columns that `decodes_without_failure`, which `columns` holds.
    std::expected<std::optional<std::size_t>, driver::DbError> append_lazy_block(
        driver::ResultSet& rows, std::size_t most,
        const std::shared_ptr<const std::vector<NativeColumn>>& columns);

  private:
    struct Tasks;
    // Finds the next block's layout and the tasks of its first `most` rows, without cells.
    std::expected<std::optional<Tasks>, driver::DbError> next_tasks(std::size_t most,
                                                                    std::size_t range_rows);
    struct State;
    std::unique_ptr<State> state_;
    std::span<const NativeColumn> columns_;
};

// Reads rows until the body ends or `row_cap` + 1 rows are kept, as lazy rows when the columns
// decode without failure (so the result holds the answer's bytes, not yet its cells) (kNoRowCap:
// every row); more than `row_cap` rows are cut to it and flagged truncated. The body is left where
// reading stopped. Every block must carry the described columns; an empty body is a read without
// rows. A first block that does not fails with `kNotDescribed` before any row is read.
std::expected<driver::ResultSet, driver::DbError> read_native_result(
    ResponseBody& body, std::uint64_t row_cap, std::span<const NativeColumn> columns);

}  // namespace velmo::db::clickhouse::native
