#include "db/clickhouse/native_reader.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "db/clickhouse/native_bytes.h"
#include "db/clickhouse/native_decode.h"
#include "db/clickhouse/native_split.h"
#include "lib/utf8.h"

namespace velmo::db::clickhouse::native {

using driver::CellValue;
using driver::DbError;
using driver::ResultColumn;
using driver::ResultSet;

namespace {

// Rows decoded as one task: large enough that a task costs little to hand over, small enough
// that the last block of an answer is shared among the workers.
constexpr std::size_t kRangeRows = 16384;
// An answer up to this many rows is decoded on the reading thread: no worker is started.
constexpr std::size_t kInlineRows = 32768;
// A streamed block is decoded in smaller tasks, at most so many placed ahead of the rows handed
// on: enough to keep workers busy while the reader's thread formats, few enough that a block of
// 65,536 rows never lies decoded whole.
constexpr std::size_t kStreamRangeRows = 4096;
// A held answer's rows are decoded a range of so many at a time when shown, copied or written:
// a grid scrolled through keeps three such ranges' cells, so they are kept small; each range
// read in turn waits on the one decoded ahead, which a loaded machine makes slow to come, so
// they are not smaller.
constexpr std::size_t kHeldRangeRows = 8192;
constexpr std::size_t kStreamAhead = 4;

}  // namespace

std::optional<std::vector<NativeColumn>> plan_columns(const driver::ResultSet& description,
                                                      const ServerCalendar& calendar) {
    if (description.column_count() < 2 || description.row_count() == 0) return std::nullopt;
    std::vector<NativeColumn> columns;
    for (std::size_t r = 0; r < description.row_count(); ++r) {
        const CellValue& name = description.cell(r, 0);
        const CellValue& type = description.cell(r, 1);
        if (!name.holds_payload() || !type.holds_text()) return std::nullopt;
        auto plan = plan_column(type.payload(), calendar);
        if (!plan) return std::nullopt;
        columns.push_back(
            {std::string(name.payload()), std::string(type.payload()), std::move(*plan)});
    }
    return columns;
}

struct NativeBlockReader::State {
    State(ResponseBody& body, std::span<const NativeColumn> columns)
        : source(body, true), decoder(columns) {}
    ByteSource source;
    RowsDecoder decoder;
    std::size_t tasks = 0;
    std::uint64_t rows = 0;
};

NativeBlockReader::NativeBlockReader(ResponseBody& body, std::span<const NativeColumn> columns)
    : state_(std::make_unique<State>(body, columns)), columns_(columns) {}

NativeBlockReader::~NativeBlockReader() = default;

// The tasks of a block's first rows, each of at most `range_rows` rows, in order.
struct NativeBlockReader::Tasks {
    std::size_t count = 0;
    std::size_t range_rows = kRangeRows;
    std::vector<RowsTask> tasks;
};

std::expected<std::optional<NativeBlockReader::Tasks>, DbError> NativeBlockReader::next_tasks(
    std::size_t most, std::size_t range_rows) {
    State& state = *state_;
    // Rows that failed to decode end the read, as if it had stopped at them.
    if (state.decoder.failed()) {
        auto failure = state.decoder.wait();
        if (!failure) return std::unexpected(std::move(failure.error()));
    }
    auto split = split_block(state.source, columns_, range_rows);
    if (!split) {
        // Rows before the failure that fail to decode failed first.
        auto earlier = state.decoder.wait();
        if (!earlier) return std::unexpected(std::move(earlier.error()));
        return std::unexpected(std::move(split.error()));
    }
    const auto& found = *split;
    if (!found) return std::nullopt;
    const BlockLayout& layout = *found;
    const std::size_t width = columns_.size();
    Tasks tasks;
    tasks.count = std::min(layout.rows, most);
    tasks.range_rows = range_rows;
    const std::size_t count = tasks.count;
    const std::vector<std::shared_ptr<const void>> keeps =
        state.source.held_keeps(layout.begin, layout.end);
    for (std::size_t first = 0, range = 0; first < count; first += range_rows, ++range) {
        const std::size_t rows = std::min(range_rows, count - first);
        RowsTask task;
        task.sequence = state.tasks++;
        task.cells.columns = width;
        task.spans.resize(width);
        for (std::size_t c = 0; c < width; ++c) {
            const ColumnSpan& span = layout.columns[c];
            if (columns_[c].plan.nullable)
                state.source.held_spans(span.nulls + first, span.nulls + first + rows,
                                        task.spans[c]);
            state.source.held_spans(span.starts[range], span.starts[range + 1], task.spans[c]);
        }
        task.keeps = keeps;
        task.bytes = static_cast<std::size_t>((layout.end - layout.begin) * rows / count);
        tasks.tasks.push_back(std::move(task));
    }
    state.source.release_before(layout.end);
    return tasks;
}

std::expected<std::optional<std::size_t>, DbError> NativeBlockReader::start_block(
    const PlaceRows& place, std::size_t most) {
    auto next = next_tasks(most, kRangeRows);
    if (!next) return std::unexpected(std::move(next.error()));
    auto& found = *next;
    if (!found) return std::nullopt;
    Tasks& tasks = *found;
    State& state = *state_;
    const std::size_t width = columns_.size();
    const std::vector<ResultSet::RowRun> runs = place(tasks.count);
    state.rows += tasks.count;
    const bool on_workers = state.rows > kInlineRows;
    std::size_t first = 0;
    for (RowsTask& task : tasks.tasks) {
        const std::size_t rows = std::min(kRangeRows, tasks.count - first);
        task.cells.runs = ResultSet::rows_of_runs(runs, width, first, rows);
        first += rows;
        state.decoder.decode(std::move(task), on_workers);
    }
    return tasks.count;
}

std::expected<std::optional<std::size_t>, DbError> NativeBlockReader::stream_block(
    const PlaceRows& place, const Decoded& decoded) {
    auto next = next_tasks(SIZE_MAX, kStreamRangeRows);
    if (!next) return std::unexpected(std::move(next.error()));
    auto& found = *next;
    if (!found) return std::nullopt;
    Tasks& tasks = *found;
    State& state = *state_;
    state.rows += tasks.count;
    const bool on_workers = state.rows > kInlineRows;
    // Tasks placed and not yet handed on: each one's sequence and the block's rows through it.
    std::deque<std::pair<std::size_t, std::size_t>> placed;
    bool going = true;
    const auto hand_oldest = [&] {
        const auto [sequence, through] = placed.front();
        placed.pop_front();
        // A failed task's rows are not handed on: `finish` tells the failure.
        going = state.decoder.wait_through(sequence) && decoded(through);
    };
    std::size_t first = 0;
    for (RowsTask& task : tasks.tasks) {
        if (placed.size() == kStreamAhead) hand_oldest();
        if (!going) break;
        const std::size_t rows = std::min(tasks.range_rows, tasks.count - first);
        task.cells.runs = place(rows);
        first += rows;
        placed.emplace_back(task.sequence, first);
        state.decoder.decode(std::move(task), on_workers);
    }
    while (going && !placed.empty()) hand_oldest();
    // The rows placed are the caller's: no task may still write them once this returns.
    auto finished = finish();
    if (!finished) return std::unexpected(std::move(finished.error()));
    return tasks.count;
}

std::expected<std::optional<std::size_t>, DbError> NativeBlockReader::append_lazy_block(
    ResultSet& rows, std::size_t most,
    const std::shared_ptr<const std::vector<NativeColumn>>& columns) {
    auto next = next_tasks(most, kHeldRangeRows);
    if (!next) return std::unexpected(std::move(next.error()));
    auto& found = *next;
    if (!found) return std::nullopt;
    Tasks& tasks = *found;
    std::size_t first = 0;
    for (RowsTask& task : tasks.tasks) {
        const std::size_t count = std::min(kHeldRangeRows, tasks.count - first);
        first += count;
        rows.append_lazy_rows(count,
                              std::make_unique<LazyNativeRows>(columns, std::move(task), count));
    }
    return tasks.count;
}

std::expected<void, DbError> NativeBlockReader::finish() {
    return state_->decoder.wait();
}

driver::ResultSet described_result(std::span<const NativeColumn> columns) {
    std::vector<ResultColumn> described;
    described.reserve(columns.size());
    for (const NativeColumn& column : columns)
        described.push_back(ResultColumn{lib::utf8_lossy(column.name), column.type});
    return ResultSet(std::move(described));
}

std::expected<ResultSet, DbError> read_native_result(ResponseBody& body, std::uint64_t row_cap,
                                                     std::span<const NativeColumn> columns) {
    ResultSet rows = described_result(columns);
    NativeBlockReader reader(body, columns);
    const std::uint64_t limit = row_cap == kNoRowCap ? kNoRowCap : row_cap + 1;
    // The result holds the answer as received, each range decoded when first read; columns
    // whose values may fail to decode are decoded now, so a failure fails the read.
    const auto lazy =
        decodes_without_failure(columns)
            ? std::make_shared<const std::vector<NativeColumn>>(columns.begin(), columns.end())
            : nullptr;
    const auto place = [&rows](std::size_t count) { return rows.append_unbuilt_rows(count); };
    while (rows.row_count() < limit) {
        // Rows past the one that shows the cap was passed are never decoded.
        const auto most =
            static_cast<std::size_t>(std::min<std::uint64_t>(limit - rows.row_count(), SIZE_MAX));
        auto read =
            lazy ? reader.append_lazy_block(rows, most, lazy) : reader.start_block(place, most);
        if (!read) return std::unexpected(std::move(read.error()));
        // Lazy rows fill only such cells: a read given up need not build the rows it let go.
        if (lazy) rows.mark_cells_plain();
        if (!*read) break;
    }
    auto finished = reader.finish();
    if (!finished) return std::unexpected(std::move(finished.error()));
    // Every value read is a number or a payload inline or in the arena.
    rows.mark_cells_plain();
    if (row_cap != kNoRowCap && rows.row_count() > row_cap) {
        rows.truncate_rows(static_cast<std::size_t>(row_cap));
        rows.truncated = true;
    }
    return rows;
}

}  // namespace velmo::db::clickhouse::native
