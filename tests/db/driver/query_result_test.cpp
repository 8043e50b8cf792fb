#include "db/driver/query_result.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <thread>

#include "db/driver/range_reader.h"
#include "db/driver/row_window.h"

namespace velmo::db::driver {
namespace {

ResultSet two_columns() {
    return ResultSet({{"id", "int8"}, {"name", std::nullopt}});
}

TEST(ResultSet, RowsAreSpansOverRowMajorCells) {
    ResultSet rows = two_columns();
    rows.append_row(std::vector<CellValue>{CellValue::from_int(1), CellValue::from_text("a")});
    rows.append_row(std::vector<CellValue>{CellValue::from_int(2), CellValue::from_text("b")});
    ASSERT_EQ(rows.row_count(), 2u);
    EXPECT_EQ(rows.row(1).size(), 2u);
    EXPECT_EQ(rows.row(1)[0], CellValue::from_int(2));
    EXPECT_EQ(rows.cell(1, 1), CellValue::from_text("b"));
    EXPECT_EQ(&rows.cell(1, 1), rows.row(1).data() + 1);
}

std::string long_text(std::size_t i) {
    return fmt::format("a text longer than a cell holds, {}", i);
}

// Enough rows for many blocks, of several widths: every row keeps its address while later rows
// arrive, and reads back what was written, numbers and arena texts alike.
TEST(ResultSet, RowsKeepTheirPlaceAcrossBlocks) {
    for (const std::size_t width : {std::size_t{2}, std::size_t{5}, std::size_t{3000}}) {
        std::vector<ResultColumn> columns(width, ResultColumn{"c", std::nullopt});
        ResultSet rows(columns);
        const std::size_t count = width == 3000 ? 100 : 100'000;
        std::vector<const CellValue*> places;
        for (std::size_t r = 0; r < count; ++r) {
            std::span<CellValue> row = rows.append_empty_row();
            row[0] = CellValue::from_int(static_cast<std::int64_t>(r));
            rows.set_payload(r, width - 1, CellKind::Text, long_text(r));
            places.push_back(row.data());
        }
        ASSERT_EQ(rows.row_count(), count);
        for (std::size_t r = 0; r < count; r += 997) {
            EXPECT_EQ(rows.row(r).data(), places[r]) << width << " " << r;
            EXPECT_EQ(rows.cell(r, 0).as_int(), static_cast<std::int64_t>(r));
            EXPECT_EQ(rows.cell(r, width - 1).payload(), long_text(r));
        }
    }
}

// Rows appended unbuilt come back as runs that cover exactly those rows, in order and across
// block edges; built and filled on several threads at once, long texts land in the arena.
TEST(ResultSet, UnbuiltRowsAreRunsOverTheirCellsBuiltAnywhere) {
    for (const std::size_t width : {std::size_t{1}, std::size_t{5}}) {
        ResultSet rows(std::vector<ResultColumn>(width, ResultColumn{"c", std::nullopt}));
        rows.append_empty_rows(3);
        std::vector<std::vector<ResultSet::RowRun>> batches;
        for (const std::size_t count : {std::size_t{2045}, std::size_t{40'000}, std::size_t{1}})
            batches.push_back(rows.append_unbuilt_rows(count));
        ASSERT_EQ(rows.row_count(), 3u + 2045 + 40'000 + 1);
        std::vector<std::thread> builders;
        // Each batch is built and filled on a thread of its own, long texts into the arena.
        std::size_t first_row = 3;
        for (auto& runs : batches) {
            builders.emplace_back([&runs, first_row, width] {
                std::size_t row = first_row;
                for (ResultSet::RowRun& run : runs) {
                    ResultSet::construct_nulls(run.cells());
                    const std::span<CellValue> cells = run.cells();
                    for (std::size_t at = 0; at < cells.size(); ++at) {
                        if (!cells[at].is_null()) return;
                        run.set_payload(cells[at], CellKind::Text, long_text(row + at / width));
                    }
                    row += cells.size() / width;
                }
            });
            for (const auto& run : runs) first_row += run.cells().size() / width;
        }
        for (std::thread& builder : builders) builder.join();
        std::size_t row = 3;
        for (const auto& runs : batches) {
            for (const ResultSet::RowRun& run : runs) {
                ASSERT_EQ(run.cells().size() % width, 0u);
                ASSERT_EQ(run.cells().data(), rows.row(row).data()) << width << " " << row;
                row += run.cells().size() / width;
            }
        }
        for (std::size_t r = 3; r < rows.row_count(); r += 101) {
            ASSERT_EQ(rows.cell(r, 0).payload(), long_text(r)) << width << " " << r;
            EXPECT_TRUE(rows.cell(r, 0).in_arena());
        }
        EXPECT_EQ(row, rows.row_count());
        EXPECT_GT(batches[1].size(), 1u);  // the large batch spans several blocks
        EXPECT_EQ(rows.cell(40'000, width - 1).payload(), long_text(40'000));
    }
}

// Every 9,999th text is longer than an arena piece of a large block grows to.
std::string text_of_row(std::size_t row) {
    return row % 9'999 == 0 ? std::string(200'000 + row % 7, static_cast<char>('a' + row % 26))
                            : long_text(row);
}

// The large blocks of a result cut their texts from slabs they share: the texts of the rows kept
// stay whole when later blocks are dropped, and in the moved and the copied result, texts set
// through runs and on stored rows alike.
TEST(ResultSet, TextsOfLargeBlocksSurviveTruncationMovesAndCopies) {
    constexpr std::size_t kWidth = 5;
    constexpr std::size_t kRows = 300'000;
    constexpr std::size_t kKept = 70'001;
    ResultSet rows(std::vector<ResultColumn>(kWidth, ResultColumn{"c", std::nullopt}));
    for (std::size_t first = 0; first < kRows; first += 65'536) {
        std::size_t row = first;
        for (ResultSet::RowRun& run :
             rows.append_unbuilt_rows(std::min<std::size_t>(65'536, kRows - first))) {
            ResultSet::construct_nulls(run.cells());
            for (std::size_t at = 0; at < run.cells().size(); at += kWidth, ++row) {
                run.cells()[at] = CellValue::from_int(static_cast<std::int64_t>(row));
                run.set_payload(run.cells()[at + kWidth - 1], CellKind::Text, text_of_row(row));
            }
        }
    }
    for (std::size_t r = 0; r < kRows; r += 3)
        rows.set_payload(r, 1, CellKind::Text, text_of_row(r + 1));
    rows.truncate_rows(kKept);
    const ResultSet moved = std::move(rows);
    const ResultSet copy = moved;
    ASSERT_EQ(moved.row_count(), kKept);
    for (const ResultSet* result : {&moved, &copy}) {
        for (std::size_t r = 0; r < kKept; ++r) {
            ASSERT_EQ(result->cell(r, 0).as_int(), static_cast<std::int64_t>(r));
            ASSERT_EQ(result->cell(r, kWidth - 1).payload(), text_of_row(r)) << r;
            ASSERT_TRUE(result->cell(r, kWidth - 1).in_arena());
            if (r % 3 == 0) {
                ASSERT_EQ(result->cell(r, 1).payload(), text_of_row(r + 1)) << r;
            }
        }
    }
}

// A result marked as holding no heap blocks lets its rows go without visiting them, until a
// change could bring one in: each way of changing it takes the mark back, so the heap block it
// brings is freed (the sanitizer build finds one that is not).
TEST(ResultSet, AResultMarkedPlainFreesWhatALaterChangeBrings) {
    const std::vector<std::function<void(ResultSet&)>> changes = {
        [](ResultSet& rows) { rows.row(1)[1] = CellValue::from_text(long_text(7)); },
        [](ResultSet& rows) {
            rows.append_row(
                std::vector<CellValue>{CellValue::from_int(9), CellValue::from_text(long_text(9))});
        },
        [](ResultSet& rows) { rows.append_empty_row()[1] = CellValue::from_text(long_text(9)); },
        [](ResultSet& rows) {
            const std::vector<ResultSet::RowRun> runs = rows.append_unbuilt_rows(1);
            ResultSet::construct_nulls(runs[0].cells());
            runs[0].cells()[1] = CellValue::from_text(long_text(9));
        },
    };
    for (const auto& change : changes) {
        ResultSet rows = two_columns();
        for (std::size_t r = 0; r < 3; ++r) {
            rows.append_empty_row()[0] = CellValue::from_int(static_cast<std::int64_t>(r));
            rows.set_payload(r, 1, CellKind::Text, long_text(r));
        }
        rows.mark_cells_plain();
        ResultSet moved = std::move(rows);
        moved.truncate_rows(2);
        EXPECT_EQ(moved.cell(1, 1).payload(), long_text(1));
        change(moved);
        std::size_t heap_cells = 0;
        for (std::size_t r = 0; r < moved.row_count(); ++r)
            heap_cells += !moved.cell(r, 1).is_inline() && !moved.cell(r, 1).in_arena();
        EXPECT_EQ(heap_cells, 1u);
    }
}

TEST(ResultSet, ArenaTextsOutliveTheirResultWhenCopiedOrMovedOut) {
    ResultSet rows = two_columns();
    rows.append_empty_row();
    rows.set_payload(0, 1, CellKind::DateTime, long_text(1));
    rows.set_payload(0, 0, CellKind::Text, "short");
    EXPECT_TRUE(rows.cell(0, 1).in_arena());
    EXPECT_TRUE(rows.cell(0, 0).is_inline());

    ResultSet copy = rows;
    CellValue copied = rows.cell(0, 1);
    CellValue moved = std::move(rows.row(0)[1]);
    std::vector<CellValue> row(rows.row(0).begin(), rows.row(0).end());
    ResultSet moved_set = std::move(copy);
    rows = ResultSet();

    const std::array<const CellValue*, 3> survivors{&copied, &moved, &moved_set.cell(0, 1)};
    for (const CellValue* cell : survivors) {
        EXPECT_EQ(cell->kind(), CellKind::DateTime);
        EXPECT_EQ(cell->payload(), long_text(1));
    }
    EXPECT_FALSE(copied.in_arena());
    EXPECT_FALSE(moved.in_arena());
    EXPECT_EQ(row[0], CellValue::from_text("short"));
    EXPECT_EQ(copy.row_count(), 0u);
}

// Texts just longer than a cell holds live in the arena of the row's block, whether set on a
// stored row, through a run or copied in from a borrowed cell; moved out they keep their text.
TEST(ResultSet, TextsJustPastTheInlineSizeGoToTheArena) {
    for (std::size_t length = CellValue::kInlineCapacity - 1; length <= 24; ++length) {
        const std::string text(length, static_cast<char>('a' + length % 26));
        const bool inline_text = length <= CellValue::kInlineCapacity;
        ResultSet rows = two_columns();
        rows.append_empty_row();
        rows.set_payload(0, 1, CellKind::Text, text);
        const std::vector<ResultSet::RowRun> runs = rows.append_unbuilt_rows(1);
        ResultSet::construct_nulls(runs[0].cells());
        ResultSet::RowRun run = runs[0];
        run.set_payload(run.cells()[1], CellKind::DateTime, text);
        rows.append_row(std::vector<CellValue>{CellValue::from_int(1), CellValue::from_text(text)});
        const CellValue free_standing = CellValue::from_bytes(text);
        rows.append_row(std::span<const CellValue>(&free_standing, 1));

        for (std::size_t r = 0; r < 3; ++r)
            EXPECT_EQ(rows.cell(r, 1).payload(), text) << length << " " << r;
        EXPECT_EQ(rows.cell(3, 0).payload(), text) << length;
        EXPECT_EQ(rows.cell(0, 1).in_arena(), !inline_text) << length;
        EXPECT_EQ(rows.cell(1, 1).in_arena(), !inline_text) << length;
        EXPECT_EQ(rows.cell(3, 0).in_arena(), !inline_text) << length;
        EXPECT_EQ(rows.cell(1, 1).kind(), CellKind::DateTime);
        EXPECT_EQ(rows.cell(3, 0).kind(), CellKind::Bytes);

        CellValue moved = std::move(rows.row(1)[1]);
        rows = ResultSet();
        EXPECT_FALSE(moved.in_arena());
        EXPECT_EQ(moved.payload(), text) << length;
    }
}

TEST(ResultSet, EqualityComparesEveryCell) {
    ResultSet a = two_columns();
    a.append_row(
        std::vector<CellValue>{CellValue::from_int(1), CellValue::from_text(long_text(1))});
    ResultSet b = two_columns();
    b.append_empty_row()[0] = CellValue::from_int(1);
    b.set_payload(0, 1, CellKind::Text, long_text(1));
    EXPECT_EQ(a, b);
    b.set_payload(0, 1, CellKind::Text, long_text(2));
    EXPECT_NE(a, b);
    b.truncate_rows(0);
    EXPECT_NE(a, b);
}

TEST(ResultSet, RowsOfTheWrongWidthAreMadeToFit) {
    struct Case {
        std::vector<CellValue> row;
        std::vector<CellValue> stored;
    };
    const Case cases[] = {
        {{CellValue::from_int(1)}, {CellValue::from_int(1), CellValue()}},
        {{}, {CellValue(), CellValue()}},
        {{CellValue::from_int(1), CellValue::from_int(2), CellValue::from_int(3)},
         {CellValue::from_int(1), CellValue::from_int(2)}},
    };
    for (const auto& c : cases) {
        ResultSet by_span = two_columns();
        by_span.append_row(std::span<const CellValue>(c.row));
        ResultSet by_move = two_columns();
        by_move.append_row(std::vector<CellValue>(c.row));
        for (const ResultSet* rows : {&by_span, &by_move}) {
            ASSERT_EQ(rows->row_count(), 1u);
            EXPECT_EQ(std::vector<CellValue>(rows->row(0).begin(), rows->row(0).end()), c.stored);
        }
    }
}

TEST(ResultSet, ResultWithoutColumnsStillCountsRows) {
    ResultSet rows;
    rows.append_row(std::vector<CellValue>{CellValue::from_int(1)});
    EXPECT_EQ(rows.row_count(), 1u);
    EXPECT_TRUE(rows.row(0).empty());
    EXPECT_EQ(QueryResult::of_rows(rows).first_cell(), nullptr);
}

TEST(ResultSet, TruncateKeepsTheFirstRows) {
    // Cut inside the first block, at a block's end, deep inside later blocks, and to nothing.
    for (const std::size_t keep : {2, 16, 50'000, 0}) {
        ResultSet rows = two_columns();
        for (int i = 0; i < 100'000; ++i) rows.append_empty_row()[0] = CellValue::from_int(i);
        rows.truncate_rows(keep);
        EXPECT_EQ(rows.row_count(), keep);
        if (keep > 0) {
            EXPECT_EQ(rows.cell(keep - 1, 0), CellValue::from_int(static_cast<int>(keep) - 1));
        }
        rows.truncate_rows(keep + 10);
        EXPECT_EQ(rows.row_count(), keep);
        // Rows appended after the cut land where the cut ones were.
        rows.append_empty_row()[0] = CellValue::from_int(-1);
        EXPECT_EQ(rows.cell(keep, 0), CellValue::from_int(-1));
        EXPECT_TRUE(rows.cell(keep, 1).is_null());
    }
}

TEST(QueryResult, FirstCellOfTheFirstStatement) {
    ResultSet rows = two_columns();
    rows.append_row(std::vector<CellValue>{CellValue::from_int(9), CellValue::from_text("x")});
    QueryResult result = QueryResult::of_rows(rows);
    result.statements.emplace_back(AffectedRows{3});
    ASSERT_NE(result.first_cell(), nullptr);
    EXPECT_EQ(*result.first_cell(), CellValue::from_int(9));

    EXPECT_EQ(QueryResult::of_affected(3).first_cell(), nullptr);
    EXPECT_EQ(QueryResult::of_rows(two_columns()).first_cell(), nullptr);
    EXPECT_EQ(QueryResult{}.first_cell(), nullptr);
}

// Builds and fills `runs` of rows from `first` on: cell (r, c) holds r * 10 + c, or in the last
// column a text long enough for the arena.
void number_rows(std::vector<ResultSet::RowRun>& runs, std::size_t first, std::size_t width) {
    std::size_t r = first;
    for (ResultSet::RowRun& run : runs) {
        ResultSet::construct_nulls(run.cells());
        for (std::size_t i = 0; i < run.cells().size(); i += width, ++r) {
            for (std::size_t c = 0; c + 1 < width; ++c)
                run.cells()[i + c] = CellValue::from_int(static_cast<std::int64_t>(r * 10 + c));
            run.set_payload(run.cells()[i + width - 1], CellKind::Text, long_text(r));
        }
    }
}

// Lazy numbered rows; counts how often it fills (and, given `copies`, fills a copy).
class NumberedRows final : public ResultSet::LazyRows {
  public:
    NumberedRows(std::size_t first, std::size_t width, std::atomic<int>* fills,
                 std::atomic<int>* copies = nullptr)
        : first_(first), width_(width), fills_(fills), copies_(copies) {}
    void fill(std::vector<ResultSet::RowRun> runs) noexcept override {
        fills_->fetch_add(1);
        number_rows(runs, first_, width_);
    }
    bool fill_copy(std::vector<ResultSet::RowRun> runs,
                   std::size_t /*threads*/) const noexcept override {
        if (copies_ == nullptr) return false;
        copies_->fetch_add(1);
        number_rows(runs, first_, width_);
        return true;
    }

  private:
    std::size_t first_, width_;
    std::atomic<int>* fills_;
    std::atomic<int>* copies_;
};

constexpr std::size_t kLazyWidth = 3;

// `ranges` lazy ranges of `each` rows after one built row.
ResultSet lazy_result(std::size_t ranges, std::size_t each, std::atomic<int>* fills,
                      std::atomic<int>* copies = nullptr) {
    ResultSet rows(std::vector<ResultColumn>(kLazyWidth, ResultColumn{"c", std::nullopt}));
    rows.append_row(std::vector<CellValue>{CellValue::from_int(-1)});
    for (std::size_t i = 0; i < ranges; ++i)
        rows.append_lazy_rows(
            each, std::make_unique<NumberedRows>(1 + i * each, kLazyWidth, fills, copies));
    return rows;
}

// Five lazy ranges of 900 rows between a built row and a built row whose last cell is "after".
ResultSet lazy_result_between_rows(std::atomic<int>* fills, std::atomic<int>* copies) {
    ResultSet rows = lazy_result(5, 900, fills, copies);
    rows.append_row(std::vector<CellValue>{CellValue::from_int(0), CellValue::null(),
                                           CellValue::from_text("after")});
    return rows;
}

// Row `r` of `lazy_result_between_rows` as a reader gave it.
void expect_row_between(std::span<const CellValue> row, std::size_t r) {
    ASSERT_EQ(row.size(), kLazyWidth) << r;
    if (r == 0) {
        EXPECT_EQ(row[0], CellValue::from_int(-1));
    } else if (r == 4501) {
        EXPECT_EQ(row[kLazyWidth - 1].payload(), "after");
    } else {
        EXPECT_EQ(row[0], CellValue::from_int(static_cast<std::int64_t>(r * 10))) << r;
        EXPECT_EQ(row[kLazyWidth - 1].payload(), long_text(r)) << r;
    }
}

void expect_numbered(const ResultSet& rows, std::size_t r, const std::string& what) {
    ASSERT_LT(r, rows.row_count()) << what;
    EXPECT_EQ(rows.cell(r, 0), CellValue::from_int(static_cast<std::int64_t>(r * 10))) << what;
    EXPECT_EQ(rows.cell(r, 1), CellValue::from_int(static_cast<std::int64_t>(r * 10 + 1))) << what;
    EXPECT_EQ(rows.cell(r, kLazyWidth - 1).payload(), long_text(r)) << what << " row " << r;
}

// Lazy rows are filled once, when a row of theirs is first read, whichever way it is read; rows
// cut away unread are never filled, and a row cut inside a range keeps its cells.
TEST(ResultSet, LazyRowsAreFilledOnceWhenFirstRead) {
    std::atomic<int> fills = 0;
    {
        ResultSet rows = lazy_result(4, 1000, &fills);
        ASSERT_EQ(rows.row_count(), 4001u);
        EXPECT_EQ(rows.lazy_rows_left(), 4000u);
        EXPECT_EQ(fills.load(), 0);
        EXPECT_EQ(rows.cell(0, 0), CellValue::from_int(-1));
        EXPECT_EQ(fills.load(), 0);
        expect_numbered(rows, 2500, "a middle row first");
        expect_numbered(rows, 2001, "its range's first row");
        EXPECT_EQ(fills.load(), 1);
        EXPECT_EQ(rows.lazy_rows_left(), 3000u);
        // Moved, the rows stay lazy and where they were.
        ResultSet moved = std::move(rows);
        EXPECT_EQ(fills.load(), 1);
        expect_numbered(moved, 1, "after a move");
        EXPECT_EQ(fills.load(), 2);
        // A text set on an unfilled row is set on its filled cells.
        moved.set_payload(3400, 0, CellKind::Text, "changed");
        EXPECT_EQ(fills.load(), 3);
        EXPECT_EQ(moved.cell(3400, 0).payload(), "changed");
        EXPECT_EQ(moved.cell(3400, 1), CellValue::from_int(34001));
        // Cut inside the last range, filled already; the unread range before it stays lazy.
        moved.truncate_rows(3500);
        EXPECT_EQ(fills.load(), 3);
        EXPECT_EQ(moved.row_count(), 3500u);
        expect_numbered(moved, 3499, "after the cut");
        EXPECT_EQ(moved.lazy_rows_left(), 1000u);
        // Cut inside an unread range: it is filled, the rows after it go.
        moved.truncate_rows(1500);
        EXPECT_EQ(fills.load(), 4);
        EXPECT_EQ(moved.lazy_rows_left(), 0u);
        expect_numbered(moved, 1499, "after the second cut");
    }
    fills = 0;
    {
        ResultSet rows = lazy_result(4, 1000, &fills);
        rows.truncate_rows(1001);
        EXPECT_EQ(fills.load(), 0);
        EXPECT_EQ(rows.lazy_rows_left(), 1000u);
        // A copy and a comparison read every row.
        const ResultSet copy = rows;
        EXPECT_EQ(fills.load(), 1);
        EXPECT_EQ(copy.lazy_rows_left(), 0u);
        EXPECT_TRUE(copy == rows);
        expect_numbered(copy, 1000, "a copy");
        EXPECT_EQ(fills.load(), 1);
    }
    fills = 0;
    {
        // Rows written through after lazy rows were appended: the unread ones, let go of with
        // every cell visited, were built first.
        ResultSet rows = lazy_result(3, 1000, &fills);
        rows.row(0)[1] = CellValue::from_text("a text held in a heap block of its own");
        rows.append_row(std::vector<CellValue>{CellValue::from_int(7)});
        EXPECT_EQ(rows.cell(3001, 0), CellValue::from_int(7));
        EXPECT_EQ(fills.load(), 0);
    }
    EXPECT_EQ(fills.load(), 0);
}

// Lazy rows read on several threads at once, or read in turn (filled ahead on helpers), are each
// filled once and read back whole; a result let go of while its helpers fill waits for them.
TEST(ResultSet, LazyRowsReadOnManyThreadsAreFilledOnce) {
    std::atomic<int> fills = 0;
    {
        const ResultSet rows = lazy_result(64, 777, &fills);
        std::vector<std::thread> readers;
        readers.reserve(6);
        for (std::size_t t = 0; t < 6; ++t)
            readers.emplace_back([&rows, t] {
                for (std::size_t r = 1 + t * 101; r < rows.row_count(); r += 613)
                    expect_numbered(rows, r, "thread " + std::to_string(t));
            });
        for (std::thread& reader : readers) reader.join();
        for (std::size_t r = 1; r < rows.row_count(); ++r)
            ASSERT_EQ(rows.cell(r, 1), CellValue::from_int(static_cast<std::int64_t>(r * 10 + 1)))
                << r;
        EXPECT_EQ(fills.load(), 64);
        EXPECT_EQ(rows.lazy_rows_left(), 0u);
    }
    fills = 0;
    {
        // Read in turn, every row: helpers fill ahead of the reader, batch after batch.
        const ResultSet rows = lazy_result(64, 777, &fills);
        for (std::size_t r = 1; r < rows.row_count(); ++r)
            ASSERT_EQ(rows.cell(r, kLazyWidth - 1).payload(), long_text(r)) << r;
        EXPECT_EQ(fills.load(), 64);
    }
    fills = 0;
    {
        const ResultSet rows = lazy_result(64, 777, &fills);
        // Read in turn from the first: the ranges ahead fill on helpers.
        expect_numbered(rows, 1, "first range");
        expect_numbered(rows, 778, "second range");
        // Let go of at once.
    }
    EXPECT_GE(fills.load(), 2);
}

// The rows a visit saw, in order: each run's first row must follow the last one's.
struct Seen {
    std::size_t next = 0;
    std::size_t runs = 0;
    bool in_order = true;
    std::vector<std::string> last_texts;
};

ResultSet::RowsVisit seeing(Seen& seen, std::size_t from, std::size_t stop_after_runs = SIZE_MAX) {
    seen.next = from;
    return [&seen, stop_after_runs](std::size_t first, std::span<const CellValue> cells) {
        seen.in_order = seen.in_order && first == seen.next && cells.size() % kLazyWidth == 0;
        for (std::size_t at = 0; at < cells.size(); at += kLazyWidth)
            seen.last_texts.emplace_back(cells[at + kLazyWidth - 1].holds_payload()
                                             ? cells[at + kLazyWidth - 1].payload()
                                             : std::string_view("-"));
        seen.next = first + cells.size() / kLazyWidth;
        return ++seen.runs < stop_after_runs;
    };
}

// A visit sees every row asked for, in order, as reading them would, and fills no lazy row: a
// range not yet filled is decoded aside each time, a filled one read in place; a visit can stop,
// and a filler that cannot decode aside has its rows filled in place.
TEST(ResultSet, VisitedRowsReadAsTheCellsAndStayLazy) {
    std::atomic<int> fills = 0;
    std::atomic<int> copies = 0;
    ResultSet rows = lazy_result_between_rows(&fills, &copies);
    expect_numbered(rows, 950, "a row of the second range");
    ASSERT_EQ(fills.load(), 1);
    const std::size_t left = rows.lazy_rows_left();
    const auto expected_text = [](std::size_t r) {
        return r == 0 ? std::string("-") : r == 4501 ? std::string("after") : long_text(r);
    };
    for (const auto& [first, end] :
         {std::pair<std::size_t, std::size_t>{0, 4502}, {1500, 2600}, {4400, 9999}, {3, 3}}) {
        Seen seen;
        rows.visit_rows(first, end, seeing(seen, first));
        const std::size_t last = std::min<std::size_t>(end, rows.row_count());
        EXPECT_TRUE(seen.in_order) << first;
        EXPECT_EQ(seen.next, std::max(first, last)) << first;
        ASSERT_EQ(seen.last_texts.size(), last > first ? last - first : 0) << first;
        for (std::size_t r = first; r < last; ++r)
            ASSERT_EQ(seen.last_texts[r - first], expected_text(r)) << r;
        EXPECT_EQ(rows.lazy_rows_left(), left);
        EXPECT_EQ(fills.load(), 1);
    }
    // Every unfilled range once for the whole visit, the ranges touched for the others.
    EXPECT_EQ(copies.load(), 4 + 1 + 1);
    // Stopped after its second run: only the range it was in is decoded, and the next one ahead.
    copies = 0;
    Seen stopped;
    rows.visit_rows(0, rows.row_count(), seeing(stopped, 0, 2));
    EXPECT_EQ(stopped.runs, 2u);
    EXPECT_LE(copies.load(), 2);
    // Read on another thread meanwhile: each range still filled once, the visit unchanged.
    std::thread reader([&rows] {
        for (std::size_t r = rows.row_count() - 1; r-- > 1;) expect_numbered(rows, r, "reader");
    });
    Seen beside;
    rows.visit_rows(0, rows.row_count(), seeing(beside, 0));
    reader.join();
    EXPECT_TRUE(beside.in_order);
    ASSERT_EQ(beside.last_texts.size(), rows.row_count());
    for (std::size_t r = 0; r < rows.row_count(); ++r)
        ASSERT_EQ(beside.last_texts[r], expected_text(r)) << r;
    EXPECT_EQ(fills.load(), 5);
    EXPECT_EQ(rows.lazy_rows_left(), 0u);

    // A filler that cannot decode aside: the visit fills what it reads.
    fills = 0;
    ResultSet plain = lazy_result(3, 500, &fills);
    Seen filled;
    plain.visit_rows(0, 700, seeing(filled, 0));
    EXPECT_TRUE(filled.in_order);
    EXPECT_EQ(filled.last_texts.size(), 700u);
    EXPECT_EQ(fills.load(), 2);
    EXPECT_EQ(plain.lazy_rows_left(), 500u);
}

// Rows read through a window are the result's cells and leave every lazy row unfilled: read in
// turn, each range is decoded aside once (the next one ahead); read back and by jumps, a range
// is decoded again only when two others were read in between, and reading a range's last
// quarter decodes the next one ahead. Once every row is filled, rows are read in place from the
// first one the copy does not hold; a filler that cannot decode aside has the range read filled.
TEST(RowWindow, ShownRowsReadAsTheCellsAndStayLazy) {
    std::atomic<int> fills = 0;
    std::atomic<int> copies = 0;
    ResultSet rows = lazy_result_between_rows(&fills, &copies);
    const std::size_t left = rows.lazy_rows_left();
    RowWindow window;
    const auto expect_shown = [&window](const ResultSet& of, std::size_t r) {
        expect_row_between(window.row(of, r), r);
    };
    for (std::size_t r = 0; r < rows.row_count(); ++r) expect_shown(rows, r);
    EXPECT_EQ(copies.load(), 5);
    // The first and second range again, and the third ahead once the last quarter of the
    // second is read; the first is still held when it is read again.
    for (const std::size_t r : {4500, 3, 902, 901, 0, 4501, 1800, 1}) expect_shown(rows, r);
    window.reset();
    EXPECT_EQ(copies.load(), 5 + 3);
    EXPECT_EQ(fills.load(), 0);
    EXPECT_EQ(rows.lazy_rows_left(), left);

    for (std::size_t r = 0; r < rows.row_count(); ++r) (void)rows.cell(r, 0);
    ASSERT_EQ(rows.lazy_rows_left(), 0u);
    for (const std::size_t r : {950, 1, 4501}) {
        expect_shown(rows, r);
        EXPECT_EQ(window.row(rows, r).data(), rows.row(r).data()) << r;
    }
    EXPECT_EQ(copies.load(), 5 + 3);

    std::atomic<int> plain_fills = 0;
    ResultSet plain = lazy_result(2, 500, &plain_fills);
    expect_shown(plain, 10);
    EXPECT_EQ(plain_fills.load(), 1);
    EXPECT_EQ(plain.lazy_rows_left(), 500u);
}

// A screen across a range boundary, painted top to bottom, decodes its two ranges once and the
// one below ahead; painting it again decodes nothing. Rows read from the bottom up decode each
// range once, the one above ahead, so none is decoded twice.
TEST(RowWindow, RepaintingAScreenAcrossRangesDecodesNothingNew) {
    std::atomic<int> fills = 0;
    std::atomic<int> copies = 0;
    const ResultSet rows = lazy_result(10, 900, &fills, &copies);
    RowWindow window;
    const auto expect_shown = [&window, &rows](std::size_t r) {
        const std::span<const CellValue> row = window.row(rows, r);
        ASSERT_EQ(row.size(), kLazyWidth) << r;
        EXPECT_EQ(row[0], CellValue::from_int(static_cast<std::int64_t>(r * 10))) << r;
        EXPECT_EQ(row[kLazyWidth - 1].payload(), long_text(r)) << r;
    };
    for (int paint = 0; paint < 20; ++paint)
        for (std::size_t r = 880; r < 920; ++r) expect_shown(r);
    window.reset();
    EXPECT_EQ(copies.load(), 3);

    copies = 0;
    for (int paint = 0; paint < 20; ++paint)
        for (std::size_t r = 1820; r-- > 1780;) expect_shown(r);
    window.reset();
    EXPECT_EQ(copies.load(), 3);

    copies = 0;
    for (std::size_t r = rows.row_count(); r-- > 1;) expect_shown(r);
    window.reset();
    EXPECT_EQ(copies.load(), 10);
    EXPECT_EQ(fills.load(), 0);
}

// Rows read through a range reader are the result's cells and leave every lazy row unfilled:
// read in order, each range is decoded once; a batch across a boundary read column by column
// and then row by row decodes its two ranges once; a third range read lets the oldest go, so
// going back to it decodes it again. Once every row is filled they are read in place, and a
// filler that cannot decode aside has the range read filled, as reading the rows would.
TEST(RangeReader, RowsReadInOrderAreTheCellsDecodedOnceAndStayLazy) {
    std::atomic<int> fills = 0;
    std::atomic<int> copies = 0;
    ResultSet rows = lazy_result_between_rows(&fills, &copies);
    const std::size_t left = rows.lazy_rows_left();
    RangeReader reader(&rows);
    for (std::size_t r = 0; r < rows.row_count(); ++r) expect_row_between(reader.row(r), r);
    EXPECT_EQ(copies.load(), 5);
    EXPECT_EQ(fills.load(), 0);
    EXPECT_EQ(rows.lazy_rows_left(), left);

    // Rows 850..950 column by column, then row by row: the first two ranges, once each.
    copies = 0;
    RangeReader batch(&rows);
    for (std::size_t c = 0; c + 1 < kLazyWidth; ++c)
        for (std::size_t r = 850; r < 950; ++r)
            ASSERT_EQ(batch.row(r)[c], CellValue::from_int(static_cast<std::int64_t>(r * 10 + c)))
                << r;
    for (std::size_t r = 850; r < 950; ++r)
        ASSERT_EQ(batch.row(r)[kLazyWidth - 1].payload(), long_text(r)) << r;
    EXPECT_EQ(copies.load(), 2);
    // A third range, then the first again: decoded again.
    (void)batch.row(2000);
    (void)batch.row(850);
    EXPECT_EQ(copies.load(), 4);
    EXPECT_EQ(fills.load(), 0);
    EXPECT_EQ(rows.lazy_rows_left(), left);

    for (std::size_t r = 0; r < rows.row_count(); ++r) (void)rows.cell(r, 0);
    ASSERT_EQ(rows.lazy_rows_left(), 0u);
    RangeReader filled(&rows);
    for (const std::size_t r : {950, 1, 4501}) {
        EXPECT_EQ(filled.row(r).data(), rows.row(r).data()) << r;
    }
    EXPECT_EQ(copies.load(), 4);

    std::atomic<int> plain_fills = 0;
    ResultSet plain = lazy_result(2, 500, &plain_fills);
    RangeReader in_place(&plain);
    EXPECT_EQ(in_place.row(10)[0], CellValue::from_int(100));
    EXPECT_EQ(plain_fills.load(), 1);
    EXPECT_EQ(plain.lazy_rows_left(), 500u);
}

}  // namespace
}  // namespace velmo::db::driver
