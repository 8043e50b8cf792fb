/*
 * Turns a database's table sizes into totals and an order by rows. overview_figures walks the rows
 * once, sums what is known through table_bytes and saturating_add, then sorts pointers to them.
 * Those pointers lead into the caller's vector, which must outlive the figures and stay unchanged.
 */
#include "ui/content/overview/overview_figures.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "lib/decimal_text.h"

namespace velmo::ui::content::overview {

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    // Compares before adding, since an unsigned sum would wrap: with b = 10, an a above max - 10
    // gives max.
    return a > std::numeric_limits<std::uint64_t>::max() - b
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

}  // namespace

std::string format_thousands(std::uint64_t value) {
    return lib::format_thousands(value);
}

std::string format_bytes(std::uint64_t bytes) {
    return lib::format_byte_size(bytes);
}

std::optional<std::uint64_t> table_bytes(const TableSizeRow& row) {
    if (row.total_size) return row.total_size;
    if (!row.table_size && !row.index_size) return std::nullopt;
    // One missing part counts as 0: 100 bytes of data without an index size give 100.
    return saturating_add(row.table_size.value_or(0), row.index_size.value_or(0));
}

OverviewFigures overview_figures(const std::vector<TableSizeRow>& tables) {
    OverviewFigures figures;
    figures.table_count = tables.size();
    // No table at all holds no bytes: that much is known.
    if (tables.empty()) figures.size_total = 0;
    std::uint64_t data = 0;
    std::uint64_t index = 0;
    bool parts = false;
    for (const TableSizeRow& row : tables) {
        if (row.row_estimate)
            figures.row_total = saturating_add(figures.row_total, *row.row_estimate);
        // A table of unknown size leaves the total alone, so it stays empty if no table knows its
        // size.
        if (const auto bytes = table_bytes(row))
            figures.size_total = saturating_add(figures.size_total.value_or(0), *bytes);
        if (row.table_size) data = saturating_add(data, *row.table_size);
        if (row.index_size) index = saturating_add(index, *row.index_size);
        parts = parts || row.table_size || row.index_size;
        figures.by_size.push_back(&row);
    }
    if (parts) {
        figures.data_total = data;
        figures.index_total = index;
    }
    std::ranges::stable_sort(figures.by_size, [](const TableSizeRow* a, const TableSizeRow* b) {
        const std::uint64_t ra = a->row_estimate.value_or(0);
        const std::uint64_t rb = b->row_estimate.value_or(0);
        // Rows b 7, a none, c 7 come out as b, c, a.
        if (ra != rb) return ra > rb;
        return a->table < b->table;
    });
    return figures;
}

float row_ratio(const TableSizeRow& row, std::uint64_t largest_rows) {
    // Avoids dividing by zero when no table has a row estimate.
    if (largest_rows == 0) return 0;
    const double ratio =
        static_cast<double>(row.row_estimate.value_or(0)) / static_cast<double>(largest_rows);
    return static_cast<float>(std::min(1.0, ratio));
}

}  // namespace velmo::ui::content::overview
