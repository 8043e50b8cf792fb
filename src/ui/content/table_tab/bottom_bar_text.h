#pragma once

// The texts of the table tab's bottom bar: the row range of the page with the count, and the
// time a load took.

#include <cstdint>
#include <optional>
#include <string>

namespace velmo::ui::content::table_tab {

// "Rows 1–300 of 1234", "Rows 301–600", "0 rows of 0", "0 rows".
std::string rows_range_text(std::uint64_t offset, std::uint64_t rows, const std::optional<std::uint64_t>& total);
// "125 ms" below a second, else seconds with two decimals: "1.25 s".
std::string elapsed_label(std::uint64_t nanoseconds);

}  // namespace velmo::ui::content::table_tab
