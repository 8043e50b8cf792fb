#include "db/clickhouse/native_decode.h"

#include <algorithm>
#include <system_error>

#include "db/clickhouse/native_typed.h"

namespace velmo::db::clickhouse::native {

using driver::DbError;
using driver::ResultSet;

namespace {

// The received bytes the tasks given to workers may hold: enough that each worker has a task
// of a typical block and some wait, while the answer's bytes beyond wait in the socket rather
// than in memory.
constexpr std::size_t kHeldBytes = std::size_t{8} << 20;

}  // namespace

std::expected<void, DbError> decode_rows(std::span<const std::vector<std::string_view>> spans,
                                         BlockCells& cells, std::span<const NativeColumn> columns) {
    std::size_t rows = 0;
    for (const ResultSet::RowRun& run : cells.runs) rows += run.cells().size();
    rows /= std::max<std::size_t>(cells.columns, 1);
    std::vector<std::uint8_t> nulls;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        SpanBody body(spans[c]);
        // The spans are read where they lie: no scratch buffer.
        ByteSource source(body, false, 0);
        const ColumnPlan& plan = columns[c].plan;
        if (plan.nullable) {
            auto read = read_null_map(source, rows, nulls);
            if (!read) return std::unexpected(std::move(read.error()));
        }
        auto read = read_column(
            source, cells, c, plan,
            plan.nullable ? std::span<const std::uint8_t>(nulls) : std::span<const std::uint8_t>());
        if (!read) return std::unexpected(std::move(read.error()));
        if (plan.nullable) apply_null_map(cells, c, nulls);
    }
    return {};
}

bool decodes_without_failure(std::span<const NativeColumn> columns) {
    return std::ranges::none_of(columns, [](const NativeColumn& column) {
        return column.plan.kind == ValueKind::Enum8 || column.plan.kind == ValueKind::Enum16;
    });
}

void LazyNativeRows::decode_into(std::vector<ResultSet::RowRun> runs) const noexcept {
    for (const ResultSet::RowRun& run : runs) ResultSet::construct_nulls(run.cells());
    BlockCells cells{std::move(runs), columns_->size()};
    // The block's layout was found whole, and these columns' values always decode.
    (void)decode_rows(task_.spans, cells, *columns_);
}

// The received bytes go back when the result lets go of these rows, once no other rows of
// their block need them.
void LazyNativeRows::fill(std::vector<ResultSet::RowRun> runs) noexcept {
    decode_into(std::move(runs));
}

bool LazyNativeRows::fill_copy(std::vector<ResultSet::RowRun> runs,
                               std::size_t /*threads*/) const noexcept {
    decode_into(std::move(runs));
    return true;
}

bool LazyNativeRows::visit_columns(std::size_t first, std::size_t count,
                                   const ResultSet::ColumnsVisit& visit) const {
    if (!decodes_without_failure(*columns_)) return false;
    // A probe (no rows) reads none of the bytes.
    if (count == 0) return true;
    visit_typed_rows(*columns_, task_.spans, rows_, first, count, visit);
    return true;
}

RowsDecoder::~RowsDecoder() {
    abandon();
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

bool RowsDecoder::start_workers() {
    if (!threads_.empty()) return true;
    if (threads_failed_) return false;
    try {
        for (std::size_t i = 0, n = driver::decode_worker_count(); i < n; ++i)
            threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // No more threads to be had: the workers started decode the tasks, or with none, this
        // thread does.
        threads_failed_ = threads_.empty();
        return !threads_failed_;
    }
    return true;
}

void RowsDecoder::decode(RowsTask task, bool on_workers) {
    if (!on_workers || !start_workers()) {
        run(task);
        std::lock_guard lock(mutex_);
        mark_done(task.sequence);
        return;
    }
    {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] {
            return held_ == 0 ||
                   (queue_.size() < 2 * threads_.size() && held_ + task.bytes <= kHeldBytes);
        });
        held_ += task.bytes;
        queue_.push_back(std::move(task));
    }
    ready_.notify_one();
}

void RowsDecoder::run(RowsTask& task) {
    bool skip = false;
    {
        std::lock_guard lock(mutex_);
        skip = abandoned_ || (failed_at_ && *failed_at_ < task.sequence);
    }
    for (const ResultSet::RowRun& run : task.cells.runs) ResultSet::construct_nulls(run.cells());
    if (skip) return;
    auto decoded = decode_rows(task.spans, task.cells, columns_);
    if (decoded) return;
    std::lock_guard lock(mutex_);
    if (!failed_at_ || task.sequence < *failed_at_) {
        failed_at_ = task.sequence;
        failure_ = std::move(decoded.error());
    }
}

void RowsDecoder::work() {
    while (true) {
        RowsTask task;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return closing_ || !queue_.empty(); });
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
            ++busy_;
        }
        room_.notify_one();
        run(task);
        // The bytes go back to the body before the reader hears the task is done.
        const std::size_t bytes = task.bytes;
        const std::size_t sequence = task.sequence;
        task = RowsTask();
        {
            std::lock_guard lock(mutex_);
            --busy_;
            held_ -= bytes;
            mark_done(sequence);
        }
        idle_.notify_all();
        done_.notify_all();
        room_.notify_one();
    }
}

std::expected<void, DbError> RowsDecoder::wait() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return queue_.empty() && busy_ == 0; });
    if (failure_) return std::unexpected(*failure_);
    return {};
}

void RowsDecoder::mark_done(std::size_t sequence) {
    if (sequence != done_below_) {
        done_past_.insert(sequence);
        return;
    }
    ++done_below_;
    while (!done_past_.empty() && *done_past_.begin() == done_below_) {
        done_past_.erase(done_past_.begin());
        ++done_below_;
    }
}

bool RowsDecoder::wait_through(std::size_t sequence) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return done_below_ > sequence; });
    return !failed_at_ || *failed_at_ > sequence;
}

bool RowsDecoder::failed() {
    std::lock_guard lock(mutex_);
    return failure_.has_value();
}

void RowsDecoder::abandon() {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
}

}  // namespace velmo::db::clickhouse::native
