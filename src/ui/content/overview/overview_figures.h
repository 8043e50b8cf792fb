#pragma once

// The figures of the overview page from a database's table sizes: counts, totals, the largest
// tables in their order, and the texts of counts and byte sizes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/table_catalog.h"

namespace velmo::ui::content::overview {

using db::driver::TableSizeRow;

// "1,234,567": groups of three digits with ",", whatever the language.
std::string format_thousands(std::uint64_t value);
// "0 B", "1.5 KB", "150 MB": powers of 1024, one decimal below 100 unless the fraction is small.
std::string format_bytes(std::uint64_t bytes);

// A table's size: its total where known, else its data and index sizes added; none when the
// engine gives neither.
std::optional<std::uint64_t> table_bytes(const TableSizeRow& row);

struct OverviewFigures {
    std::size_t table_count = 0;
    std::uint64_t row_total = 0;              // known estimates, saturating
    std::optional<std::uint64_t> size_total;  // saturating; none where no table knows it
    // Only where some table knows its data or index size.
    std::optional<std::uint64_t> data_total;
    std::optional<std::uint64_t> index_total;
    // Most estimated rows first (none counting as 0), ties by name byte by byte; stable.
    std::vector<const TableSizeRow*> by_size;
};

OverviewFigures overview_figures(const std::vector<TableSizeRow>& tables);

// The share of the largest table's rows a table has, 0 to 1.
float row_ratio(const TableSizeRow& row, std::uint64_t largest_rows);

}  // namespace velmo::ui::content::overview
