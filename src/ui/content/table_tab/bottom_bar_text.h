#pragma once

// The texts of the table tab's bottom bar: the row range of the page with the count, the time a
// load took, and the one-line summary of a table's properties in the Structure view.

#include <cstdint>
#include <optional>
#include <string>

#include "db/driver/table_definition.h"

namespace velmo::ui::content::table_tab {

// "Rows 1–300 of 1234", "Rows 301–600", "0 rows of 0", "0 rows".
std::string rows_range_text(std::uint64_t offset, std::uint64_t rows,
                            const std::optional<std::uint64_t>& total);
// "125 ms" below a second, else seconds with two decimals: "1.25 s".
std::string elapsed_label(std::uint64_t nanoseconds);

// The engine, "ORDER BY " and the sorting key, the collation (else the character set) and
// "Auto Increment: n", each left out when absent, joined with " · ".
std::string structure_summary(const db::driver::TableOptions& options);

// Below these widths at the default text size the bar sheds text so that it fits: compact drops
// the labels of the filter, column and count buttons (icons stay); narrow is the next step down.
// A larger text widens them in step, as it widens the bar's buttons.
inline constexpr double kBottomBarCompactWidth = 1175;
inline constexpr double kBottomBarNarrowWidth = 944;
struct BottomBarForm {
    bool compact = false;
    bool narrow = false;
};
// The form for a measured width at a text `scale` times the default; 0 (not measured yet) is the
// full form.
BottomBarForm bottom_bar_form(double width, double scale);

}  // namespace velmo::ui::content::table_tab
