#include "db/driver/query_result.h"

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "db/driver/page_slabs.h"
#include "lib/in_parts.h"

namespace velmo::db::driver {

namespace {

// A block of cells is at most this size: large enough that a million rows take a few dozen
// blocks and that the cells of up to eight columns fill whole huge pages; its pages are touched
// only as rows arrive, so the last, partly filled block costs little more than its rows.
constexpr std::size_t kBlockBytes = std::size_t{16} << 20;
constexpr std::size_t kFirstBlockRows = 16;
// Blocks from this size on are mapped pages of their own, filled in steps.
constexpr std::size_t kMappedBlockBytes = std::size_t{64} << 10;
constexpr std::size_t kPopulateStep = std::size_t{64} << 10;
// Arena pieces grow up to this size; a longer payload gets a piece of its own.
constexpr std::size_t kArenaPieceBytes = std::size_t{1} << 20;
constexpr std::size_t kFirstArenaPieceBytes = 4096;
// Arena pieces cut from slabs of huge pages are at most this size...
constexpr std::size_t kSlabPieceBytes = std::size_t{64} << 10;
// ...and grow up to this one: the end of each run's last piece stays unused, and a large result
// is read in hundreds of runs.
constexpr std::size_t kSlabPieceGrowth = std::size_t{16} << 10;

}  // namespace

// `capacity` rows of cells, of which the first `used` are constructed, and the arena holding
// the payloads of their long texts.
class ResultSet::Block {
  public:
    // A large block takes its arena from `slabs`, the previous block's, or from slabs of its own;
    // a scratch block (`reset` between uses) from pieces it lets go of.
    Block(std::size_t capacity_rows, std::size_t width, std::shared_ptr<SlabSource> slabs,
          bool scratch = false)
        : bytes_(capacity_rows * width * sizeof(CellValue)), width_(width) {
        if (bytes_ >= kHugePageBytes && !scratch)
            slabs_ = slabs ? std::move(slabs) : std::make_shared<SlabSource>();
        if (bytes_ >= kMappedBlockBytes) {
            cells_ = static_cast<CellValue*>(map_pages(bytes_));
            mapped_ = true;
        } else {
            cells_ = static_cast<CellValue*>(::operator new(bytes_));
        }
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block() {
        destroy_rows_from(0);
        if (mapped_) {
            munmap(cells_, bytes_);
        } else {
            ::operator delete(cells_);
        }
    }

    CellValue* row(std::size_t index) const { return cells_ + index * width_; }
    std::size_t used() const { return used_; }
    std::size_t capacity() const { return bytes_ / (width_ * sizeof(CellValue)); }
    // Its cells lie in zeroed pages of its own, which read as nulls until written.
    bool mapped() const { return mapped_; }

    // Adds `count` rows after the used ones, as nulls when `build`, else left for
    // `construct_nulls`; returns their cells.
    std::span<CellValue> add_rows(std::size_t count, bool build) {
        const std::span<CellValue> cells(cells_ + used_ * width_, count * width_);
        used_ += count;
        if (!build) return cells;
        const std::size_t end = used_ * width_ * sizeof(CellValue);
        if (mapped_ && end > populated_) {
            // One call maps the next pages instead of one fault per page on first touch; in
            // steps, so the last block of a result holds little more than its rows.
            const std::size_t upto =
                std::min(bytes_, (end + kPopulateStep - 1) / kPopulateStep * kPopulateStep);
            (void)madvise(reinterpret_cast<char*>(cells_) + populated_, upto - populated_,
                          MADV_POPULATE_WRITE);
            populated_ = upto;
        }
        for (CellValue& cell : cells) new (&cell) CellValue();
        return cells;
    }
    // Destroys the rows from `row` on; cells that own no heap block (`plain`) need no visit.
    void destroy_rows_from(std::size_t row, bool plain = false) noexcept {
        if (!plain)
            for (std::size_t i = row * width_; i < used_ * width_; ++i) cells_[i].~CellValue();
        used_ = std::min(used_, row);
    }

    // Destroys every row and lets go of the arena; the cells' pages stay for the next use.
    void reset() noexcept {
        destroy_rows_from(0);
        pieces_.clear();
        piece_at_ = nullptr;
        piece_left_ = 0;
        next_piece_ = kFirstArenaPieceBytes / 2;
    }

    std::string_view keep(std::string_view payload) {
        if (payload.size() > piece_left_) {
            if (payload.size() >= kArenaPieceBytes)
                return copy_to(add_piece(payload.size()), payload);
            next_piece_ = std::max(payload.size(), std::min(piece_cap(), next_piece_ * 2));
            piece_at_ = add_piece(next_piece_);
            piece_left_ = next_piece_;
        }
        const std::string_view kept = copy_to(piece_at_, payload);
        piece_at_ += payload.size();
        piece_left_ -= payload.size();
        return kept;
    }

    // A piece of the arena of its own for a caller that fills it, perhaps on another thread. A
    // large block cuts its pieces from slabs of huge pages.
    char* add_piece(std::size_t bytes) {
        if (slabs_ && bytes <= kSlabPieceBytes) return slabs_->take(bytes);
        std::lock_guard lock(pieces_mutex_);
        pieces_.push_back(std::make_unique_for_overwrite<char[]>(bytes));
        return pieces_.back().get();
    }

    // Arena pieces grow up to this size; in a large block they stay small, since the unused end
    // of a run's last piece lies in a huge page that is in memory.
    std::size_t piece_cap() const { return slabs_ ? kSlabPieceGrowth : kArenaPieceBytes; }
    const std::shared_ptr<SlabSource>& slabs() const { return slabs_; }

    static std::string_view copy_to(char* at, std::string_view payload) {
        std::memcpy(at, payload.data(), payload.size());
        return {at, payload.size()};
    }

  private:
    CellValue* cells_ = nullptr;
    std::size_t bytes_;
    std::size_t width_;
    bool mapped_ = false;
    std::size_t populated_ = 0;
    std::size_t used_ = 0;
    std::mutex pieces_mutex_;
    std::vector<std::unique_ptr<char[]>> pieces_;
    std::shared_ptr<SlabSource> slabs_;  // for a large block
    char* piece_at_ = nullptr;
    std::size_t piece_left_ = 0;
    std::size_t next_piece_ = kFirstArenaPieceBytes / 2;
};

// Lazy rows, by their first row. A range is filled under its own lock, so readers of other
// ranges go on meanwhile; `filled` lets later reads pass without the lock. A reader going
// through the ranges in turn (a copy, an export, a sort) has the next ones filled ahead of it on
// helper threads, as a decoder on workers would have filled them while reading. Whatever changes
// the ranges waits for the helpers first.
struct ResultSet::Lazy {
    struct Range {
        std::size_t first = 0;
        std::size_t count = 0;
        std::vector<RowRun> runs;
        std::shared_ptr<LazyRows> rows;  // shared with visits decoding a copy meanwhile
        std::mutex mutex;
        std::atomic<bool> filled{false};
    };
    std::vector<std::unique_ptr<Range>> ranges;
    std::atomic<std::size_t> left{0};  // rows not yet filled

    std::mutex helpers_mutex;
    std::vector<std::thread> helpers;
    std::atomic<std::size_t> helping{0};  // helpers still filling
    std::atomic<std::size_t> next_ahead{0};
    std::atomic<std::size_t> ahead_end{0};  // the range after the last the helpers were given
    const std::size_t helper_count = decode_worker_count();

    Lazy() = default;
    Lazy(const Lazy&) = delete;
    Lazy& operator=(const Lazy&) = delete;
    ~Lazy() { join_helpers(); }

    // True when this call filled the range.
    bool fill(Range& range) noexcept {
        std::lock_guard lock(range.mutex);
        if (range.filled.load(std::memory_order_relaxed)) return false;
        range.rows->fill(std::move(range.runs));
        range.rows.reset();
        range.filled.store(true, std::memory_order_release);
        left.fetch_sub(range.count, std::memory_order_release);
        return true;
    }

    // The range holding row `index`, or none.
    Range* range_of(std::size_t index) const {
        const auto after = std::upper_bound(
            ranges.begin(), ranges.end(), index,
            [](std::size_t row, const std::unique_ptr<Range>& r) { return row < r->first; });
        if (after == ranges.begin()) return nullptr;
        Range& range = **std::prev(after);
        return index < range.first + range.count ? &range : nullptr;
    }
    // The range holding row `index` while it is not yet filled, or none.
    Range* unfilled_range_of(std::size_t index) const {
        if (left.load(std::memory_order_acquire) == 0) return nullptr;
        Range* range = range_of(index);
        return range && !range->filled.load(std::memory_order_acquire) ? range : nullptr;
    }
    // The first range after `range` not yet filled that starts before row `end`, and what fills
    // it; none when there is none.
    std::pair<const Range*, std::shared_ptr<const LazyRows>> unfilled_after(const Range& range,
                                                                            std::size_t end) const {
        for (auto at = std::upper_bound(
                 ranges.begin(), ranges.end(), range.first,
                 [](std::size_t row, const std::unique_ptr<Range>&r) { return row < r->first; });
             at != ranges.end() && (*at)->first < end; ++at) {
            Range& next = **at;
            if (next.filled.load(std::memory_order_acquire)) continue;
            std::lock_guard lock(next.mutex);
            if (!next.filled.load(std::memory_order_relaxed)) return {&next, next.rows};
        }
        return {};
    }
    // The first row of the first range after row `index`, else `end`.
    std::size_t next_range_after(std::size_t index, std::size_t end) const {
        const auto after = std::upper_bound(
            ranges.begin(), ranges.end(), index,
            [](std::size_t row, const std::unique_ptr<Range>& r) { return row < r->first; });
        return after == ranges.end() ? end : std::min(end, (*after)->first);
    }

    // Fills the ranges from `first` on, twice as many as there are helpers, on helper threads,
    // unless helpers are at it already.
    void fill_ahead(std::size_t first) noexcept {
        std::lock_guard lock(helpers_mutex);
        if (helping.load(std::memory_order_acquire) != 0) return;
        for (std::thread& helper : helpers) helper.join();
        helpers.clear();
        const std::size_t count = helper_count;
        const std::size_t end = std::min(ranges.size(), first + 2 * count);
        next_ahead.store(first, std::memory_order_relaxed);
        ahead_end.store(end, std::memory_order_relaxed);
        for (std::size_t i = 0; i < count; ++i) {
            helping.fetch_add(1, std::memory_order_acq_rel);
            try {
                helpers.emplace_back([this, end] {
                    for (std::size_t k = next_ahead.fetch_add(1); k < end;
                         k = next_ahead.fetch_add(1))
                        fill(*ranges[k]);
                    helping.fetch_sub(1, std::memory_order_acq_rel);
                });
            } catch (const std::exception&) {
                // No thread (or no room for one) to be had: the reader fills the rest itself.
                helping.fetch_sub(1, std::memory_order_acq_rel);
                break;
            }
        }
    }

    void join_helpers() noexcept {
        std::lock_guard lock(helpers_mutex);
        for (std::thread& helper : helpers) helper.join();
        helpers.clear();
    }
};

std::size_t decode_worker_count() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 8);
}

std::size_t copy_decode_threads(std::size_t threads, std::size_t copies) {
    // Read once: it is asked for every range decoded.
    static const std::size_t cpus = [] {
        std::size_t count = std::thread::hardware_concurrency();
#ifdef __linux__
        cpu_set_t allowed;
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
            count = static_cast<std::size_t>(CPU_COUNT(&allowed));
#endif
        return count;
    }();
    const std::size_t most = std::min(threads, std::max<std::size_t>(cpus / 2, 1));
    return std::max<std::size_t>(most / std::max<std::size_t>(copies, 1), 1);
}

ResultSet::ResultSet() = default;

ResultSet::ResultSet(std::vector<ResultColumn> columns) : columns_(std::move(columns)) {
    set_geometry();
}

ResultSet::ResultSet(const ResultSet& other)
    : truncated(other.truncated), origins(other.origins), columns_(other.columns_) {
    set_geometry();
    copy_rows_from(other);
}

ResultSet::ResultSet(ResultSet&& other) noexcept
    : truncated(other.truncated),
      origins(std::move(other.origins)),
      columns_(std::move(other.columns_)),
      blocks_(std::move(other.blocks_)),
      rows_(std::exchange(other.rows_, 0)),
      first_rows_(other.first_rows_),
      block_rows_(other.block_rows_),
      first_shift_(other.first_shift_),
      block_shift_(other.block_shift_),
      last_growing_block_(other.last_growing_block_),
      cells_plain_(std::exchange(other.cells_plain_, false)),
      lazy_(std::move(other.lazy_)) {
    other.blocks_.clear();
    other.columns_.clear();
    other.set_geometry();
}

ResultSet& ResultSet::operator=(const ResultSet& other) {
    if (this == &other) return *this;
    ResultSet copy(other);
    return *this = std::move(copy);
}

ResultSet& ResultSet::operator=(ResultSet&& other) noexcept {
    if (this == &other) return *this;
    clear_blocks();
    truncated = other.truncated;
    origins = std::move(other.origins);
    columns_ = std::move(other.columns_);
    blocks_ = std::move(other.blocks_);
    rows_ = std::exchange(other.rows_, 0);
    first_rows_ = other.first_rows_;
    block_rows_ = other.block_rows_;
    first_shift_ = other.first_shift_;
    block_shift_ = other.block_shift_;
    last_growing_block_ = other.last_growing_block_;
    cells_plain_ = std::exchange(other.cells_plain_, false);
    lazy_ = std::move(other.lazy_);
    other.blocks_.clear();
    other.columns_.clear();
    other.set_geometry();
    return *this;
}

ResultSet::~ResultSet() {
    clear_blocks();
}

void ResultSet::clear_blocks() noexcept {
    drop_lazy_from(0);
    // Later blocks first, so the allocator gets the memory back in the order it gave it.
    while (!blocks_.empty()) {
        blocks_.back()->destroy_rows_from(0, cells_plain_);
        blocks_.pop_back();
    }
    rows_ = 0;
    cells_plain_ = false;
}

void ResultSet::set_geometry() {
    const std::size_t row_bytes = std::max<std::size_t>(1, columns_.size()) * sizeof(CellValue);
    block_rows_ = std::bit_floor(std::max<std::size_t>(1, kBlockBytes / row_bytes));
    first_rows_ = std::min(kFirstBlockRows, block_rows_);
    first_shift_ = static_cast<std::size_t>(std::countr_zero(first_rows_));
    block_shift_ = static_cast<std::size_t>(std::countr_zero(block_rows_));
    last_growing_block_ = block_shift_ - first_shift_;
}

std::size_t ResultSet::block_capacity(std::size_t block) const {
    if (block == 0) return first_rows_;
    if (block <= last_growing_block_) return first_rows_ << (block - 1);
    return block_rows_;
}

CellValue* ResultSet::row_start(std::size_t index) const {
    if (columns_.empty()) return nullptr;
    if (lazy_ && lazy_->left.load(std::memory_order_acquire) != 0) fill_lazy(index);
    const Place place = place_of(index);
    return blocks_[place.block]->row(place.row);
}

void ResultSet::RowRun::set_payload(CellValue& cell, CellKind kind, std::string_view payload) {
    if (payload.size() <= CellValue::kInlineCapacity)
        return cell.assign_arena_payload(kind, payload);
    // A payload of 4 GiB or more is too large for an arena cell's size: it gets a block of its own.
    if (!CellValue::size_fits_cell(payload.size())) return cell.assign_owned_payload(kind, payload);
    if (payload.size() > piece_left_) {
        if (payload.size() >= kArenaPieceBytes) {
            return cell.assign_arena_payload(
                kind, Block::copy_to(block_->add_piece(payload.size()), payload));
        }
        next_piece_ = std::max(
            payload.size(),
            std::min(block_->piece_cap(), std::max(next_piece_ * 2, kFirstArenaPieceBytes)));
        piece_at_ = block_->add_piece(next_piece_);
        piece_left_ = next_piece_;
    }
    cell.assign_arena_payload(kind, Block::copy_to(piece_at_, payload));
    piece_at_ += payload.size();
    piece_left_ -= payload.size();
}

void ResultSet::add_rows(std::size_t count, bool build, std::vector<RowRun>* runs) {
    cells_plain_ = false;
    if (columns_.empty()) {
        rows_ += count;
        return;
    }
    while (count > 0) {
        const Place place = place_of(rows_);
        if (place.block == blocks_.size()) {
            std::shared_ptr<SlabSource> slabs = blocks_.empty() ? nullptr : blocks_.back()->slabs();
            blocks_.push_back(std::make_unique<Block>(block_capacity(place.block), columns_.size(),
                                                      std::move(slabs)));
        }
        const std::size_t taken = std::min(count, block_capacity(place.block) - place.row);
        Block* block = blocks_[place.block].get();
        const std::span<CellValue> cells = block->add_rows(taken, build);
        if (runs != nullptr) runs->push_back(RowRun(cells, block));
        rows_ += taken;
        count -= taken;
    }
}

std::size_t ResultSet::append_empty_rows(std::size_t count) {
    const std::size_t first = rows_;
    add_rows(count, true, nullptr);
    return first;
}

std::vector<ResultSet::RowRun> ResultSet::append_unbuilt_rows(std::size_t count) {
    std::vector<RowRun> runs;
    add_rows(count, false, &runs);
    return runs;
}

void ResultSet::construct_nulls(std::span<CellValue> cells) noexcept {
    if (cells.empty()) return;
    // Whole pages inside the run are mapped in one call; pages it shares with a neighbouring
    // run fault in on first write. Populating a page that is already there changes nothing.
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(cells.data());
    const std::uintptr_t end = begin + cells.size_bytes();
    const std::uintptr_t first_page = (begin + page - 1) / page * page;
    const std::uintptr_t last_page = end / page * page;
    if (last_page > first_page)
        (void)madvise(reinterpret_cast<char*>(cells.data()) + (first_page - begin),
                      last_page - first_page, MADV_POPULATE_WRITE);
    for (CellValue& cell : cells) new (&cell) CellValue();
}

std::vector<ResultSet::RowRun> ResultSet::rows_of_runs(const std::vector<RowRun>& runs,
                                                       std::size_t width, std::size_t first,
                                                       std::size_t count) {
    std::vector<RowRun> taken;
    for (const RowRun& run : runs) {
        if (count == 0) break;
        const std::size_t rows = run.cells().size() / width;
        if (first >= rows) {
            first -= rows;
            continue;
        }
        const std::size_t take = std::min(count, rows - first);
        taken.push_back(run.rows(first, take, width));
        count -= take;
        first = 0;
    }
    return taken;
}

std::span<CellValue> ResultSet::append_empty_row() {
    return row(append_empty_rows(1));
}

void ResultSet::set_payload(std::size_t row_index, std::size_t column, CellKind kind,
                            std::string_view payload) {
    if (lazy_) (void)row_start(row_index);  // lazy rows are filled before a cell changes
    cells_plain_ = false;
    const Place place = place_of(row_index);
    Block& block = *blocks_[place.block];
    CellValue& cell = block.row(place.row)[column];
    if (payload.size() <= CellValue::kInlineCapacity) {
        cell.assign_arena_payload(kind, payload);
        return;
    }
    if (!CellValue::size_fits_cell(payload.size())) {
        cell.assign_owned_payload(kind, payload);
        return;
    }
    cell.assign_arena_payload(kind, block.keep(payload));
}

void ResultSet::append_row(std::span<const CellValue> row) {
    const std::size_t index = append_empty_rows(1);
    const std::size_t taken = std::min(columns_.size(), row.size());
    std::span<CellValue> cells = this->row(index);
    for (std::size_t c = 0; c < taken; ++c) {
        if (row[c].holds_payload() && !row[c].is_inline()) {
            set_payload(index, c, row[c].kind(), row[c].stored_payload());
            cells[c].keep_srid_flag_of(row[c]);
        } else {
            cells[c] = row[c];
        }
    }
}

void ResultSet::append_row(std::vector<CellValue>&& row) {
    const std::size_t index = append_empty_rows(1);
    const std::size_t taken = std::min(columns_.size(), row.size());
    std::span<CellValue> cells = this->row(index);
    for (std::size_t c = 0; c < taken; ++c) cells[c] = std::move(row[c]);
}

void ResultSet::copy_rows_from(const ResultSet& other) {
    for (std::size_t r = 0; r < other.rows_; ++r) append_row(other.row(r));
}

void ResultSet::truncate_rows(std::size_t rows) {
    if (rows >= rows_) return;
    drop_lazy_from(rows);
    if (columns_.empty()) {
        rows_ = rows;
        return;
    }
    const Place place = place_of(rows);
    const std::size_t kept_blocks = place.row == 0 ? place.block : place.block + 1;
    while (blocks_.size() > kept_blocks) {
        blocks_.back()->destroy_rows_from(0, cells_plain_);
        blocks_.pop_back();
    }
    if (place.row != 0) blocks_[place.block]->destroy_rows_from(place.row, cells_plain_);
    rows_ = rows;
}

void ResultSet::append_lazy_rows(std::size_t count, std::unique_ptr<LazyRows> rows) {
    if (count == 0) return;
    if (columns_.empty()) {
        rows_ += count;
        return;
    }
    if (!lazy_) lazy_ = std::make_unique<Lazy>();
    lazy_->join_helpers();
    auto range = std::make_unique<Lazy::Range>();
    range->first = rows_;
    range->count = count;
    range->rows = std::move(rows);
    lazy_->ranges.reserve(lazy_->ranges.size() + 1);
    range->runs = append_unbuilt_rows(count);
    lazy_->ranges.push_back(std::move(range));
    lazy_->left.fetch_add(count, std::memory_order_release);
}

std::size_t ResultSet::lazy_rows_left() const {
    return lazy_ ? lazy_->left.load(std::memory_order_acquire) : 0;
}

bool ResultSet::unfilled_rows_visit_columns() const {
    if (!lazy_ || lazy_->left.load(std::memory_order_acquire) == 0) return false;
    for (const auto& range : lazy_->ranges) {
        if (range->filled.load(std::memory_order_acquire)) continue;
        std::shared_ptr<const LazyRows> rows;
        {
            std::lock_guard lock(range->mutex);
            if (range->filled.load(std::memory_order_relaxed)) continue;
            rows = range->rows;
        }
        return rows->visit_columns(
            0, 0, [](std::size_t, std::size_t, std::span<const TypedColumn>) { return false; });
    }
    return false;
}

bool ResultSet::in_unfilled_range(std::size_t index) const {
    return lazy_ && lazy_->unfilled_range_of(index) != nullptr;
}

void ResultSet::fill_lazy(std::size_t index) const {
    Lazy& lazy = *lazy_;
    const auto& ranges = lazy.ranges;
    const auto after = std::upper_bound(
        ranges.begin(), ranges.end(), index,
        [](std::size_t row, const std::unique_ptr<Lazy::Range>& r) { return row < r->first; });
    if (after == ranges.begin()) return;
    const auto at = static_cast<std::size_t>(std::prev(after) - ranges.begin());
    Lazy::Range& range = *ranges[at];
    if (index >= range.first + range.count) return;
    if (range.filled.load(std::memory_order_acquire)) {
        // Near the end of what the helpers filled, and they are done: they go on ahead.
        const std::size_t end = lazy.ahead_end.load(std::memory_order_relaxed);
        if (end > at && end - at <= lazy.helper_count && end < ranges.size() &&
            lazy.helping.load(std::memory_order_acquire) == 0)
            lazy.fill_ahead(end);
        return;
    }
    // A range filled here after the one before it: the reader goes through them in turn.
    if (lazy.fill(range) && at > 0 && ranges[at - 1]->filled.load(std::memory_order_acquire) &&
        at + 1 < ranges.size())
        lazy.fill_ahead(at + 1);
}

void ResultSet::drop_lazy_from(std::size_t first) noexcept {
    if (!lazy_) return;
    lazy_->join_helpers();
    auto& ranges = lazy_->ranges;
    while (!ranges.empty() && ranges.back()->first + ranges.back()->count > first) {
        Lazy::Range& range = *ranges.back();
        if (range.first < first) {
            // Its first rows stay: it is filled, and its later rows go with the rest.
            lazy_->fill(range);
            break;
        }
        if (!range.filled.load(std::memory_order_acquire)) {
            // Cells that are let go of one by one must have been built; those of mapped pages
            // never written read as nulls already, and stay out of memory.
            if (!cells_plain_)
                for (const RowRun& run : range.runs)
                    if (!run.block_->mapped()) construct_nulls(run.cells());
            lazy_->left.fetch_sub(range.count, std::memory_order_release);
        }
        ranges.pop_back();
    }
    if (lazy_->left.load(std::memory_order_acquire) == 0) lazy_.reset();
}

std::span<const CellValue> ResultSet::cells_in_place(std::size_t first, std::size_t end) const {
    const Place place = place_of(first);
    return {blocks_[place.block]->row(place.row), (end - first) * columns_.size()};
}

// A lazy range decoded into a scratch block of its own, perhaps on a helper thread while the
// visit goes through the range before it. The block is reused from one range to the next.
struct ResultSet::Copy {
    const Lazy::Range* range = nullptr;
    std::unique_ptr<Block> block;
    std::span<CellValue> cells;
    bool decoded = false;
    std::thread helper;

    Copy() = default;
    Copy(const Copy&) = delete;
    Copy& operator=(const Copy&) = delete;
    ~Copy() { finish(); }

    void start(const Lazy::Range& from, std::shared_ptr<const LazyRows> rows, std::size_t width,
               bool on_helper, std::size_t threads) {
        range = &from;
        if (!block || block->capacity() < from.count)
            block = std::make_unique<Block>(from.count, width, nullptr, true);
        cells = block->add_rows(from.count, false);
        auto decode = [this, rows = std::move(rows), threads] {
            decoded = rows->fill_copy({RowRun(cells, block.get())}, threads);
            // The cells are let go of one by one: a filler that could not built none.
            if (!decoded) construct_nulls(cells);
        };
        if (on_helper) {
            try {
                helper = std::thread(decode);
                return;
            } catch (const std::system_error&) {
                // No thread to be had: it is decoded when it is reached.
                construct_nulls(cells);
                range = nullptr;
                block->reset();
                return;
            }
        }
        decode();
    }
    void wait() noexcept {
        if (helper.joinable()) helper.join();
    }
    // Done with: the block is emptied for the next range.
    void finish() noexcept {
        wait();
        if (range == nullptr) return;
        range = nullptr;
        block->reset();
    }
};

void ResultSet::visit_rows(std::size_t first, std::size_t end, const RowsVisit& visit) const {
    visit_rows(first, end, visit, {}, decode_worker_count());
}

void ResultSet::visit_rows(std::size_t first, std::size_t end, const RowsVisit& visit,
                           const ColumnsVisit& columns, std::size_t threads) const {
    end = std::min(end, rows_);
    if (columns_.empty()) return;
    const std::size_t width = columns_.size();
    // The range being visited and the next one, decoded ahead meanwhile.
    std::array<Copy, 2> copies;
    const std::size_t copy_threads = copy_decode_threads(threads, copies.size());
    std::size_t current = 0;
    for (std::size_t row = first; row < end;) {
        // At most to the end of the row's block, of its lazy range, or to the next range.
        const Place place = place_of(row);
        std::size_t stop = std::min(end, row + block_capacity(place.block) - place.row);
        Lazy::Range* range = nullptr;
        if (lazy_ && lazy_->left.load(std::memory_order_acquire) != 0) {
            range = lazy_->range_of(row);
            stop = range ? std::min(stop, range->first + range->count)
                         : lazy_->next_range_after(row, stop);
        }
        std::shared_ptr<const LazyRows> held;
        if (range && !range->filled.load(std::memory_order_acquire)) {
            std::lock_guard lock(range->mutex);
            if (!range->filled.load(std::memory_order_relaxed)) held = range->rows;
        }
        if (held && columns) {
            const std::size_t range_end = std::min(end, range->first + range->count);
            bool more = true;
            const bool offered = held->visit_columns(
                row - range->first, range_end - row,
                [&](std::size_t at, std::size_t count, std::span<const TypedColumn> typed) {
                    more = columns(range->first + at, count, typed);
                    return more;
                });
            if (offered) {
                if (!more) return;
                row = range_end;
                continue;
            }
        }
        if (held) {
            // The whole range is decoded, whichever of its rows are visited.
            Copy& now = copies[current];
            if (now.range != range) {
                now.finish();
                now.start(*range, std::move(held), width, false, copy_threads);
            }
            now.wait();
            if (now.decoded) {
                Copy& ahead = copies[1 - current];
                ahead.finish();
                if (auto [next, rows] = lazy_->unfilled_after(*range, end); next)
                    ahead.start(*next, std::move(rows), width, true, copy_threads);
                // Its rows from `row` on go in one run: they lie together, whatever the blocks.
                stop = std::min(end, range->first + range->count);
                const bool more = visit(
                    row, now.cells.subspan((row - range->first) * width, (stop - row) * width));
                now.finish();
                current = 1 - current;
                if (!more) return;
                row = stop;
                continue;
            }
            // It cannot decode a copy: its rows are filled in place.
            now.finish();
            lazy_->fill(*range);
        }
        if (!visit(row, cells_in_place(row, stop))) return;
        row = stop;
    }
}

bool ResultSet::decode_range(std::size_t index, DecodedRange& into, std::size_t threads,
                             const CellTextWriter& texts) const {
    // Emptied first: its cells are let go of, their memory kept for this range.
    if (into.block_) into.block_->reset();
    into.count_ = 0;
    into.cells_ = {};
    into.row_texts_ = nullptr;
    Lazy::Range* range = columns_.empty() || !lazy_ ? nullptr : lazy_->unfilled_range_of(index);
    if (range == nullptr) return false;
    std::shared_ptr<const LazyRows> held;
    {
        std::lock_guard lock(range->mutex);
        if (!range->filled.load(std::memory_order_relaxed)) held = range->rows;
    }
    if (!held) return false;
    const std::size_t width = columns_.size();
    if (!into.block_ || into.width_ != width || into.block_->capacity() < range->count)
        into.block_ = std::make_unique<Block>(range->count, width, nullptr, true);
    const std::span<CellValue> cells = into.block_->add_rows(range->count, false);
    into.first_ = range->first;
    into.count_ = range->count;
    into.width_ = width;
    into.cells_ = cells;
    const bool texts_wanted = texts.write != nullptr && into.start_texts();
    // The texts of each part of the rows written by the thread that filled it, once it is; else
    // on the decoding threads once every row is.
    const auto write = [&](std::size_t first, std::size_t count) {
        into.write_texts(texts, first, count);
    };
    const bool in_parts = texts_wanted && held->fill_copy_in_parts(
                                              {RowRun(cells, into.block_.get())}, threads, write);
    if (!in_parts && !held->fill_copy({RowRun(cells, into.block_.get())}, threads)) {
        // A filler that decodes no copy built none of the cells.
        construct_nulls(cells);
        into.block_->reset();
        into.count_ = 0;
        into.cells_ = {};
        into.row_texts_ = nullptr;
        return false;
    }
    if (texts_wanted && !in_parts) {
        // A thread of its own takes longer to start than a few thousand rows' texts.
        constexpr std::size_t kRowsPerThread = 4096;
        const std::size_t parts = std::clamp<std::size_t>(range->count / kRowsPerThread, 1,
                                                          std::max<std::size_t>(threads, 1));
        lib::run_in_parts(parts, [&](std::size_t p) {
            const std::size_t from = range->count * p / parts;
            write(from, (range->count * (p + 1) / parts) - from);
        });
    }
    return true;
}

namespace {

// The characters of some rows' texts, kept from one range to the next.
struct TextPiece {
    std::unique_ptr<char[]> chars;
    std::size_t capacity = 0;
};

}  // namespace

struct ResultSet::DecodedRange::Texts {
    std::vector<const char*> rows;
    std::vector<std::uint32_t> ends;
    std::mutex mutex;  // for `pieces` and `taken`, which the writing threads share
    std::vector<std::unique_ptr<TextPiece>> pieces;
    std::size_t taken = 0;
};

bool ResultSet::DecodedRange::start_texts() noexcept {
    row_texts_ = nullptr;
    try {
        if (!texts_) texts_ = std::make_unique<Texts>();
        texts_->rows.assign(count_, nullptr);
        texts_->ends.resize(cells_.size());
    } catch (const std::bad_alloc&) {
        // The reader writes the texts itself.
        return false;
    }
    texts_->taken = 0;
    row_texts_ = texts_->rows.data();
    text_ends_ = texts_->ends.data();
    return true;
}

void ResultSet::DecodedRange::write_texts(const CellTextWriter& writer, std::size_t first,
                                          std::size_t count) noexcept {
    Texts& texts = *texts_;
    TextPiece* piece = nullptr;
    {
        std::lock_guard lock(texts.mutex);
        try {
            if (texts.taken == texts.pieces.size())
                texts.pieces.push_back(std::make_unique<TextPiece>());
            piece = texts.pieces[texts.taken++].get();
        } catch (const std::bad_alloc&) {
            // Left unwritten: the reader writes them.
            return;
        }
    }
    // Counted here: the rows of several threads share cache lines.
    char* chars = piece->chars.get();
    std::size_t capacity = piece->capacity;
    std::size_t size = 0;
    const std::size_t cell_end = (first + count) * width_;
    for (std::size_t row = first; row < first + count; ++row) {
        const std::size_t row_start = size;
        for (std::size_t cell = row * width_; cell < (row + 1) * width_; ++cell) {
            // A row's ends are kept in 32 bits from its first.
            if (size - row_start + writer.room > std::numeric_limits<std::uint32_t>::max()) return;
            if (capacity - size < writer.room) {
                // Room for about as many characters again as the piece's cells so far took.
                const std::size_t wanted =
                    std::max(2 * capacity, (cell_end - first * width_) * 8 + writer.room);
                std::unique_ptr<char[]> grown(new (std::nothrow) char[wanted]);
                // Left unwritten: the reader writes them.
                if (!grown) return;
                if (size != 0) std::memcpy(grown.get(), chars, size);
                piece->chars = std::move(grown);
                chars = piece->chars.get();
                capacity = piece->capacity = wanted;
            }
            size += writer.write(cells_[cell], chars + size);
            texts.ends[cell] = static_cast<std::uint32_t>(size - row_start);
        }
    }
    // Only now, the characters no longer moving as they grow.
    const char* at = chars;
    for (std::size_t row = first; row < first + count; ++row) {
        texts.rows[row] = at;
        at += texts.ends[((row + 1) * width_) - 1];
    }
}

ResultSet::DecodedRange::DecodedRange() = default;
ResultSet::DecodedRange::DecodedRange(DecodedRange&& other) noexcept = default;
ResultSet::DecodedRange& ResultSet::DecodedRange::operator=(DecodedRange&& other) noexcept =
    default;
ResultSet::DecodedRange::~DecodedRange() = default;

void ResultSet::DecodedRange::clear() noexcept {
    block_.reset();
    count_ = 0;
    cells_ = {};
    texts_.reset();
    row_texts_ = nullptr;
    text_ends_ = nullptr;
}

bool operator==(const ResultSet& a, const ResultSet& b) {
    if (a.columns_ != b.columns_ || a.rows_ != b.rows_ || a.truncated != b.truncated ||
        a.origins != b.origins)
        return false;
    for (std::size_t r = 0; r < a.rows_; ++r) {
        const auto x = a.row(r);
        const auto y = b.row(r);
        if (!std::equal(x.begin(), x.end(), y.begin(), y.end())) return false;
    }
    return true;
}

const CellValue* QueryResult::first_cell() const {
    const ResultSet* rows = first_rows();
    if (rows == nullptr || rows->empty() || rows->column_count() == 0) return nullptr;
    return &rows->cell(0, 0);
}

}  // namespace velmo::db::driver
