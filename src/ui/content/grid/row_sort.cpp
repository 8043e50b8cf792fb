/*
 * Orders cells of mixed kinds and builds a sorted list of row indexes from that order. Each
 * comparison first ranks both cells; cells of equal rank are then compared as numbers or by
 * payload bytes, while two NULLs or two NaNs tie. Number pairs go to a helper for their two kinds,
 * so no integer is rounded to a double on the way.
 */
#include "ui/content/grid/row_sort.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace velmo::ui::content::grid {

namespace {

using db::driver::CellKind;
using db::driver::CellValue;

// The numeric order is the sort order, since compare_cells compares ranks with <.
enum Rank { kNull = 0, kNumber = 1, kNaN = 2, kText = 3, kBytes = 4 };

Rank rank(const CellValue& v) {
    switch (v.kind()) {
        case CellKind::Null:
            return kNull;
        case CellKind::Int:
        case CellKind::UInt:
            return kNumber;
        case CellKind::Float:
            return std::isnan(v.as_float()) ? kNaN : kNumber;
        case CellKind::Bytes:
            return kBytes;
        default:
            return kText;
    }
}

template <typename T>
int three_way(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Both powers of two are exact as doubles, while the largest 64-bit integers are not; hence the
// bounds are tested with >= against the first value out of range.
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

// Exact comparison of an integer with a finite or infinite double.
int compare_int_double(std::int64_t i, double d) {
    // These two tests settle infinities and keep the cast below in range, as casting a double that
    // does not fit is undefined. -2^63 itself fits, so the second test is strict.
    if (d >= kTwo63) return -1;
    if (d < -kTwo63) return 1;
    const double floor = std::floor(d);
    const auto whole = static_cast<std::int64_t>(floor);
    if (i != whole) return three_way(i, whole);
    // The whole parts are equal here, so a fraction makes the double larger: 3 against 3.5 gives
    // -1. For -3 against -3.5 the floor is -4, and the line above has already answered 1.
    return d > floor ? -1 : 0;
}

int compare_uint_double(std::uint64_t u, double d) {
    if (d >= kTwo64) return -1;
    if (d < 0) return 1;
    const double floor = std::floor(d);
    const auto whole = static_cast<std::uint64_t>(floor);
    if (u != whole) return three_way(u, whole);
    return d > floor ? -1 : 0;
}

int compare_int_uint(std::int64_t i, std::uint64_t u) {
    // A negative value must be settled before the cast, which would turn -1 into the largest
    // unsigned value.
    if (i < 0) return -1;
    return three_way(static_cast<std::uint64_t>(i), u);
}

// Both cells must have rank kNumber; NaN has its own rank and does not get here. Where the helper
// takes its arguments the other way round, the result is negated.
int compare_numbers(const CellValue& a, const CellValue& b) {
    const CellKind ka = a.kind();
    const CellKind kb = b.kind();
    if (ka == CellKind::Int) {
        if (kb == CellKind::Int) return three_way(a.as_int(), b.as_int());
        if (kb == CellKind::UInt) return compare_int_uint(a.as_int(), b.as_uint());
        return compare_int_double(a.as_int(), b.as_float());
    }
    if (ka == CellKind::UInt) {
        if (kb == CellKind::UInt) return three_way(a.as_uint(), b.as_uint());
        if (kb == CellKind::Int) return -compare_int_uint(b.as_int(), a.as_uint());
        return compare_uint_double(a.as_uint(), b.as_float());
    }
    if (kb == CellKind::Float) return three_way(a.as_float(), b.as_float());
    if (kb == CellKind::Int) return -compare_int_double(b.as_int(), a.as_float());
    return -compare_uint_double(b.as_uint(), a.as_float());
}

}  // namespace

int compare_cells(const CellValue& a, const CellValue& b) {
    const Rank ra = rank(a);
    const Rank rb = rank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    switch (ra) {
        case kNull:
        case kNaN:
            return 0;
        case kNumber:
            return compare_numbers(a, b);
        default: {
            const int c = a.payload().compare(b.payload());
            // compare() may return any negative or positive int, so it is cut down to the promised
            // -1 or 1.
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
    }
}

std::optional<std::vector<std::uint32_t>> sorted_row_order(const db::driver::ResultSet& result,
                                                           std::size_t column, bool descending,
                                                           const std::atomic<bool>* cancel) {
    std::vector<std::uint32_t> order(result.row_count());
    std::iota(order.begin(), order.end(), 0u);
    // An unknown column leaves the rows in their loaded order.
    if (column >= result.column_count()) return order;
    // The comparator checks the cancel flag rarely; once set it answers "not less", which ends
    // the merges quickly (a merge sort stays within bounds whatever it is told) and the order is
    // dropped.
    std::size_t calls = 0;
    bool stopped = false;
    auto less = [&](std::uint32_t x, std::uint32_t y) {
        // The flag is read once per 65536 comparisons, and the counter runs only when there is a
        // flag.
        if (cancel && (++calls & 0xFFFF) == 0 && cancel->load(std::memory_order_relaxed))
            stopped = true;
        if (stopped) return false;
        const int c = compare_cells(result.cell(x, column), result.cell(y, column));
        // Descending tests c > 0 instead of negating the ascending answer: equal cells must give
        // false both ways, or the order is no longer strict. Tied rows thus keep their loaded
        // order in both directions, and NULLs come last when descending.
        return descending ? c > 0 : c < 0;
    };
    std::stable_sort(order.begin(), order.end(), less);
    if (stopped) return std::nullopt;
    return order;
}

}  // namespace velmo::ui::content::grid
