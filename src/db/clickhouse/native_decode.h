#pragma once

// Decodes ranges of a Native block's rows, each from the held bytes of its columns: on the
// reading thread, or on worker threads while the reader goes on to the next block. Ranges fill
// rows of their own, so the rows come out as one reader would write them, in order.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "db/clickhouse/native_columns.h"
#include "db/clickhouse/native_reader.h"

namespace velmo::db::clickhouse::native {

// Some rows of one block and where each column's bytes for them lie.
struct RowsTask {
    std::size_t sequence = 0;  // the order of the rows in the answer
    BlockCells cells;          // not yet built
    // Per column: the bytes of its null map for these rows when it is Nullable, then the bytes
    // of its values from the first of these rows on.
    std::vector<std::vector<std::string_view>> spans;
    std::vector<std::shared_ptr<const void>> keeps;  // what keeps the spans' bytes
    std::size_t bytes = 0;                           // its share of the bytes kept
};

// Decodes rows from the bytes of each column (a task's `spans`) into `cells`, built already.
std::expected<void, driver::DbError> decode_rows(
    std::span<const std::vector<std::string_view>> spans, BlockCells& cells,
    std::span<const NativeColumn> columns);

// True when decoding cannot fail once a block's layout was found (every value's bytes are
// there): the columns' rows can then be decoded later, when first read. An enum's value may be
// one its type does not name.
bool decodes_without_failure(std::span<const NativeColumn> columns);

// The rows of one task kept as received, decoded into their cells when first read, or into
// cells of a visit's own as often as asked; the bytes are read and never changed.
class LazyNativeRows final : public driver::ResultSet::LazyRows {
  public:
    LazyNativeRows(std::shared_ptr<const std::vector<NativeColumn>> columns, RowsTask task,
                   std::size_t rows)
        : columns_(std::move(columns)), task_(std::move(task)), rows_(rows) {}
    void fill(std::vector<driver::ResultSet::RowRun> runs) noexcept override;
    bool fill_copy(std::vector<driver::ResultSet::RowRun> runs,
                   std::size_t threads) const noexcept override;
    // The rows as their columns lie in the received bytes, no cell built.
    bool visit_columns(std::size_t first, std::size_t count,
                       const driver::ResultSet::ColumnsVisit& visit) const override;

  private:
    void decode_into(std::vector<driver::ResultSet::RowRun> runs) const noexcept;

    std::shared_ptr<const std::vector<NativeColumn>> columns_;
    RowsTask task_;
    std::size_t rows_;
};

class RowsDecoder {
  public:
    explicit RowsDecoder(std::span<const NativeColumn> columns) : columns_(columns) {}
    RowsDecoder(const RowsDecoder&) = delete;
    RowsDecoder& operator=(const RowsDecoder&) = delete;
    ~RowsDecoder();

    // Decodes the task here, or on a worker (`on_workers`) once one is free; tasks wait until
    // the bytes the workers hold are few, so the answer is not received faster than it is
    // decoded.
    void decode(RowsTask task, bool on_workers);
    // Waits until every task given is decoded: the failure of the first in order that failed.
    // Tasks after a failure only build their cells (as nulls).
    std::expected<void, driver::DbError> wait();
    // Waits until the task of `sequence` and every task given before it are decoded: false when
    // one of them failed (its rows are not the answer's; `wait` tells the failure).
    bool wait_through(std::size_t sequence);
    // True once a task failed: the read stops there.
    bool failed();

  private:
    // Tasks not yet begun only build their cells: the read is over.
    void abandon();
    void work();
    void run(RowsTask& task);
    // Under the lock: the task of `sequence` is done.
    void mark_done(std::size_t sequence);
    bool start_workers();

    std::span<const NativeColumn> columns_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::condition_variable idle_;
    std::deque<RowsTask> queue_;
    std::size_t busy_ = 0;  // tasks taken by workers and not yet done
    std::size_t held_ = 0;  // the bytes of the tasks queued and busy
    bool closing_ = false;
    bool threads_failed_ = false;
    bool abandoned_ = false;
    std::optional<std::size_t> failed_at_;  // the sequence of the first failed task
    std::size_t done_below_ = 0;            // every task before this sequence is done
    std::set<std::size_t> done_past_;       // tasks done past `done_below_`
    std::condition_variable done_;
    std::optional<driver::DbError> failure_;
    std::vector<std::thread> threads_;
};

}  // namespace velmo::db::clickhouse::native
