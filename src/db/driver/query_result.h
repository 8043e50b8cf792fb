#pragma once

// The result of running SQL: per statement either a result set or an affected-row count. A result
// set keeps its cells row-major in fixed blocks beside the column list: a block is never moved or
// grown, so a million rows are written once and cost no reallocation; a row is a span into its
// block, and the long texts of a block live in the block's own arena.

#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/driver/typed_column.h"

namespace velmo::db::driver {

struct ResultColumn {
    std::string name;
    std::optional<std::string> type_name;  // absent where the engine does not tell

    friend bool operator==(const ResultColumn&, const ResultColumn&) = default;
};

// The table column a result column comes from.
struct ColumnOrigin {
    std::string schema;  // MongoDB: the database
    std::string table;   // MongoDB: the collection
    std::string column;
    std::optional<std::string> table_alias;  // the name the statement used for the table

    friend bool operator==(const ColumnOrigin&, const ColumnOrigin&) = default;
};

// Writes the display text of a cell whose text is made rather than read where it lies (a number)
// at `out`, which has room for `room` bytes, and gives its length; 0 for any other cell.
struct CellTextWriter {
    std::size_t room = 0;
    std::size_t (*write)(const CellValue& cell, char* out) noexcept = nullptr;
};

class ResultSet {
  public:
    ResultSet();
    explicit ResultSet(std::vector<ResultColumn> columns);
    ResultSet(const ResultSet& other);
    ResultSet(ResultSet&& other) noexcept;
    ResultSet& operator=(const ResultSet& other);
    ResultSet& operator=(ResultSet&& other) noexcept;
    ~ResultSet();

    const std::vector<ResultColumn>& columns() const { return columns_; }
    std::size_t column_count() const { return columns_.size(); }
    std::size_t row_count() const { return rows_; }
    bool empty() const { return rows_ == 0; }

    std::span<const CellValue> row(std::size_t index) const {
        return {row_start(index), columns_.size()};
    }
    std::span<CellValue> row(std::size_t index) {
        cells_plain_ = false;
        return {row_start(index), columns_.size()};
    }
    const CellValue& cell(std::size_t row_index, std::size_t column) const {
        return row_start(row_index)[column];
    }

    // Blocks are sized as rows arrive; kept for callers that know the count up front.
    void reserve_rows(std::size_t) {}
    // A row shorter than the column list is filled with nulls, a longer one is cut: the grid
    // relies on every row having exactly one cell per column.
    void append_row(std::span<const CellValue> row);
    void append_row(std::vector<CellValue>&& row);
    // Appends a row of nulls and returns it for filling in place (the engines' decoders).
    std::span<CellValue> append_empty_row();
    // Appends `count` rows of nulls and returns the index of the first.
    std::size_t append_empty_rows(std::size_t count);
    class RowRun;
    // Appends `count` rows whose cells are not yet built and returns where they lie: runs of
    // consecutive rows, row-major, one block each. Every run must go through `construct_nulls`
    // once before any other use; that may happen on another thread, so decoders that fill rows
    // on workers leave building and first touch of the cells to them.
    std::vector<RowRun> append_unbuilt_rows(std::size_t count);
    static void construct_nulls(std::span<CellValue> cells) noexcept;
    // The rows [first, first + count) of `runs` (consecutive rows, `width` cells a row) as runs
    // of their own, for a filler that fills them piece by piece.
    static std::vector<RowRun> rows_of_runs(const std::vector<RowRun>& runs, std::size_t width,
                                            std::size_t first, std::size_t count);
    // Sets a text, byte or date-time cell of a stored row; its payload is copied to the arena of
    // the row's block, so a long text costs no allocation of its own.
    void set_payload(std::size_t row_index, std::size_t column, CellKind kind,
                     std::string_view payload);
    // Keeps the first `rows` rows.
    void truncate_rows(std::size_t rows);
    class LazyRows;
    // Appends `count` rows whose cells are built and filled by `rows` when one of them is first
    // read (through `row`, `cell`, a copy or a comparison), on whichever thread reads first,
    // once; until then they cost only what `rows` holds. A reader that keeps what it received
    // and decodes on demand uses it.
    void append_lazy_rows(std::size_t count, std::unique_ptr<LazyRows> rows);
    // Rows appended by `append_lazy_rows` not yet filled.
    std::size_t lazy_rows_left() const;
    // Whether row `index` lies in a lazy range not yet filled, one `decode_range` would decode.
    bool in_unfilled_range(std::size_t index) const;
    // Called with runs of consecutive rows: the first one's index and their cells, row-major,
    // `column_count()` a row; false stops the visit.
    using RowsVisit = std::function<bool(std::size_t first, std::span<const CellValue> cells)>;
    // Visits the rows [first, end) in order without filling lazy rows: those not yet filled are
    // decoded into cells of the visit's own, let go of after (so each such range is decoded
    // again at every visit), the others are read in place. The cells live only during the call.
    // For a reader that derives something from every row and keeps no cell.
    void visit_rows(std::size_t first, std::size_t end, const RowsVisit& visit) const;
    // Called with some consecutive rows as their columns lie: the first one's index, how many,
    // and one column each; false stops the visit.
    using ColumnsVisit = std::function<bool(std::size_t first, std::size_t count,
                                            std::span<const TypedColumn> columns)>;
    // As `visit_rows`, but the rows of a lazy range not yet filled whose filler hands every
    // column as it lies go to `columns`, with no cell built for them. The visit decodes on
    // `threads` threads, its own among them, and on two when given one: the range read and the
    // one decoded ahead (a reader visiting in slices shares its decoding threads among them).
    void visit_rows(std::size_t first, std::size_t end, const RowsVisit& visit,
                    const ColumnsVisit& columns, std::size_t threads) const;
    // Whether the lazy ranges still to fill hand their columns so (they all do or none does),
    // so a visit of columns decodes none of them.
    bool unfilled_rows_visit_columns() const;
    class DecodedRange;
    // Decodes the lazy range holding row `index`, while not yet filled, into `into` (in the
    // memory of the range it held where that is large enough) and leaves the range unfilled, as
    // `visit_rows` decodes it; false, `into` then empty, when the row lies in no such range or
    // its filler decodes no copy. May run on several threads at once, each into its own. The
    // copy is decoded on at most `threads` threads, the caller's among them, which then write
    // the texts `texts` writes too, if it is set.
    bool decode_range(std::size_t index, DecodedRange& into, std::size_t threads,
                      const CellTextWriter& texts = {}) const;
    // Says that no cell owns a heap block (each payload is inline or in the arena), so letting go
    // of the rows need not visit every cell: a reader that wrote only such cells says it once
    // every run it was given is filled. Any later change through the result (a row to write,
    // rows added, a payload set) takes it back.
    void mark_cells_plain() noexcept { cells_plain_ = true; }

    bool truncated = false;  // rows were dropped at the caller's row cap
    // One per column where the engine tells, absent for computed columns; empty when the engine
    // reports no origins at all.
    std::vector<std::optional<ColumnOrigin>> origins;

    friend bool operator==(const ResultSet& a, const ResultSet& b);

  private:
    class Block;

    struct Place {
        std::size_t block;
        std::size_t row;  // within the block
    };

    Place place_of(std::size_t index) const {
        if (index < first_rows_) return {0, index};
        if (index < block_rows_)
            return {static_cast<std::size_t>(std::bit_width(index >> first_shift_)),
                    index - (first_rows_ << (std::bit_width(index >> first_shift_) - 1))};
        return {last_growing_block_ + (index >> block_shift_), index & (block_rows_ - 1)};
    }
    CellValue* row_start(std::size_t index) const;
    std::size_t block_capacity(std::size_t block) const;
    // Adds `count` rows after the last, built now or (`build` false) by the caller.
    void add_rows(std::size_t count, bool build, std::vector<RowRun>* runs);
    void set_geometry();
    void copy_rows_from(const ResultSet& other);
    void clear_blocks() noexcept;
    struct Lazy;
    // Fills the lazy rows holding row `index`, if any are still to fill.
    void fill_lazy(std::size_t index) const;
    // Lets go of the lazy rows from row `first` on unfilled, their cells built as nulls.
    void drop_lazy_from(std::size_t first) noexcept;
    struct Copy;
    // The rows [first, end) as they lie, none of them lazy rows not yet filled.
    std::span<const CellValue> cells_in_place(std::size_t first, std::size_t end) const;

    std::vector<ResultColumn> columns_;
    // Rows live in blocks that are never moved or grown: the first blocks double in size up to
    // `block_rows_` (so a one-row result stays small), the rest all hold `block_rows_` rows.
    std::vector<std::unique_ptr<Block>> blocks_;
    std::size_t rows_ = 0;
    std::size_t first_rows_ = 1;
    std::size_t block_rows_ = 1;
    std::size_t first_shift_ = 0;
    std::size_t block_shift_ = 0;
    std::size_t last_growing_block_ = 0;  // blocks before the fixed-size ones, minus one
    bool cells_plain_ = false;
    std::unique_ptr<Lazy> lazy_;  // rows still to fill; none once every lazy row is filled
};

// A lazy range's rows decoded aside by `decode_range`, in cells of their own; empty at first.
class ResultSet::DecodedRange {
  public:
    DecodedRange();
    DecodedRange(DecodedRange&& other) noexcept;
    DecodedRange& operator=(DecodedRange&& other) noexcept;
    ~DecodedRange();

    // The result's rows [first, first + count) are these.
    std::size_t first() const { return first_; }
    std::size_t count() const { return count_; }
    bool holds(std::size_t index) const { return index - first_ < count_; }
    // Row `index` of the result, one this range holds.
    std::span<const CellValue> row(std::size_t index) const {
        return cells_.subspan((index - first_) * width_, width_);
    }
    // The text the decode's writer wrote for cell `column` of row `index`, one this range holds;
    // empty where it wrote none.
    std::string_view text(std::size_t index, std::size_t column) const {
        if (row_texts_ == nullptr) return {};
        const std::size_t row = index - first_;
        const char* texts = row_texts_[row];
        if (texts == nullptr) return {};
        const std::size_t cell = row * width_ + column;
        const std::uint32_t from = column == 0 ? 0 : text_ends_[cell - 1];
        return {texts + from, text_ends_[cell] - from};
    }
    // Lets go of the rows and of the memory they took.
    void clear() noexcept;

  private:
    friend class ResultSet;

    struct Texts;
    // Writes the texts of the rows [first, first + count) of these; may run on several threads at
    // once, for rows of their own.
    void write_texts(const CellTextWriter& writer, std::size_t first, std::size_t count) noexcept;
    // Readies the texts of as many rows as these hold; false when there is no memory for them.
    bool start_texts() noexcept;

    std::size_t first_ = 0;
    std::size_t count_ = 0;
    std::size_t width_ = 0;
    std::unique_ptr<Block> block_;
    std::span<CellValue> cells_;
    // The texts written for these rows, if any: per row where its texts start (none where they
    // were not written), per cell where its text ends from there, as `texts_` keeps them.
    std::unique_ptr<Texts> texts_;
    const char* const* row_texts_ = nullptr;
    const std::uint32_t* text_ends_ = nullptr;
};

// Rows set aside by `append_unbuilt_rows` that lie in one block, and a share of that block's
// arena for their long payloads. One thread fills a run; runs of one block may be filled at
// once on several threads.
class ResultSet::RowRun {
  public:
    std::span<CellValue> cells() const { return cells_; }
    // The rows [first, first + count) of this run, `width` cells a row, as a run of their own
    // with its own share of the arena, for another thread to fill.
    RowRun rows(std::size_t first, std::size_t count, std::size_t width) const {
        return RowRun(cells_.subspan(first * width, count * width), block_);
    }
    // Sets `cell`, one of this run's, to a text, byte or date-time payload; a long one is
    // copied into the block's arena.
    void set_payload(CellValue& cell, CellKind kind, std::string_view payload);

  private:
    friend class ResultSet;
    RowRun(std::span<CellValue> cells, Block* block) : cells_(cells), block_(block) {}

    std::span<CellValue> cells_;
    Block* block_;
    char* piece_at_ = nullptr;
    std::size_t piece_left_ = 0;
    std::size_t next_piece_ = 0;
};

// The filler of rows appended by `append_lazy_rows`.
class ResultSet::LazyRows {
  public:
    virtual ~LazyRows() = default;
    // Builds every cell of `runs` (as `construct_nulls` does) and fills them: the rows set
    // aside, in order. Called at most once, with the result's other readers waiting.
    virtual void fill(std::vector<RowRun> runs) noexcept = 0;
    // As `fill`, into `runs` of cells elsewhere (as many rows, the same columns), leaving what it
    // holds as it was; false when it cannot, having built nothing (the rows are then filled in
    // place). May run on several threads at once and beside `fill`, which then changes nothing
    // it holds either. On at most `threads` threads at once, the caller's among them.
    virtual bool fill_copy(std::vector<RowRun> /*runs*/, std::size_t /*threads*/) const noexcept {
        return false;
    }
    // Rows of a copy just filled: the first one's index among its rows and how many.
    using FilledRows = std::function<void(std::size_t first, std::size_t count)>;
    // As `fill_copy`, calling `filled` for each part of the rows on the thread that filled it
    // once it is, so work on them starts while the others are still filled; false, having built
    // and called nothing, where it does not fill a copy so.
    virtual bool fill_copy_in_parts(std::vector<RowRun> /*runs*/, std::size_t /*threads*/,
                                    const FilledRows& /*filled*/) const noexcept {
        return false;
    }
    // Hands the rows [first, first + count) of these (0 their first) to `visit` as their columns
    // lie, a few consecutive rows at a time, until it says stop; false when some column has no
    // such form, having called nothing. May run as `fill_copy` does.
    virtual bool visit_columns(std::size_t /*first*/, std::size_t /*count*/,
                               const ColumnsVisit& /*visit*/) const {
        return false;
    }
};

// The threads that decode or fill a result's rows beside the one receiving them: half the cores,
// at most eight, so the receiving thread and the server (or the engine's own threads) keep room.
std::size_t decode_worker_count();

// The threads each of `copies` copies of lazy rows held at once takes out of `threads`: an
// equal share, at least one. A visit's two copies (the range read and the one ahead) are
// decoded one after the other, while the reader reads; a whole budget each gained nothing. Beyond
// half the CPUs this process may run on (a CPU set may allow fewer than the machine has) a
// copy's extra threads would only take its reader's CPU.
std::size_t copy_decode_threads(std::size_t threads, std::size_t copies);

struct AffectedRows {
    // None where the server does not tell how many rows the statement changed.
    std::optional<std::uint64_t> count = 0;
    friend bool operator==(const AffectedRows&, const AffectedRows&) = default;
};

using StatementResult = std::variant<ResultSet, AffectedRows>;

struct QueryResult {
    std::vector<StatementResult> statements;
    // The server's notices during a session's run, in arrival order.
    std::vector<std::string> messages;
    // What the driver did after the statement that the caller must hear of (it closed the
    // session's connection), as DbError::note tells it of a failure; shown after the messages.
    std::string note;
    // The time the statement itself took, where the driver measures it: the statements the driver
    // sends around it (a row cap, a read-only transaction, the warnings) stay out. None: the
    // caller times the call.
    std::optional<std::chrono::nanoseconds> elapsed;

    static QueryResult of_rows(ResultSet rows) {
        QueryResult result;
        result.statements.emplace_back(std::move(rows));
        return result;
    }
    static QueryResult of_affected(std::optional<std::uint64_t> count) {
        QueryResult result;
        result.statements.emplace_back(AffectedRows{count});
        return result;
    }

    // The first statement's result set, if it has one.
    const ResultSet* first_rows() const {
        return statements.empty() ? nullptr : std::get_if<ResultSet>(&statements.front());
    }
    // The first cell of the first row of the first statement.
    const CellValue* first_cell() const;
    // Every result set loses its rows, keeping its columns: rows read in a character set the
    // caller cannot decode are not shown, while what the statements did stands.
    void drop_rows() {
        for (auto& statement : statements)
            if (auto* rows = std::get_if<ResultSet>(&statement)) *rows = ResultSet(rows->columns());
    }

    friend bool operator==(const QueryResult&, const QueryResult&) = default;
};

// Runs `run` (giving an expected QueryResult) and stamps a result it gives with the time it took.
template <class Run>
auto timed_run(Run&& run) {
    const auto started = std::chrono::steady_clock::now();
    auto result = std::forward<Run>(run)();
    if (result) result->elapsed = std::chrono::steady_clock::now() - started;
    return result;
}

}  // namespace velmo::db::driver
