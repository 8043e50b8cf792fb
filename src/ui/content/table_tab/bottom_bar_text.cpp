#include "ui/content/table_tab/bottom_bar_text.h"

#include <fmt/format.h>

#include "lib/i18n.h"

namespace velmo::ui::content::table_tab {

using lib::i18n::t;

std::string rows_range_text(std::uint64_t offset, std::uint64_t rows,
                            const std::optional<std::uint64_t>& total) {
    if (rows == 0)
        return total ? t("table.bottom.rows_none_total", {{"total", *total}})
                     : t("table.bottom.rows_none");
    const std::uint64_t from = offset + 1;
    const std::uint64_t to = offset + rows;
    return total
               ? t("table.bottom.rows_range_total", {{"from", from}, {"to", to}, {"total", *total}})
               : t("table.bottom.rows_range", {{"from", from}, {"to", to}});
}

std::string elapsed_label(std::uint64_t nanoseconds) {
    const std::uint64_t ms = nanoseconds / 1'000'000;
    if (ms < 1000) return fmt::format("{} ms", ms);
    // Hundredths rounded half up, in integers so nothing is lost to floating point.
    const std::uint64_t hundredths = (nanoseconds + 5'000'000) / 10'000'000;
    return fmt::format("{}.{:02} s", hundredths / 100, hundredths % 100);
}

BottomBarForm bottom_bar_form(double width) {
    if (!(width > 0)) return {};
    return {.compact = width < kBottomBarCompactWidth, .narrow = width < kBottomBarNarrowWidth};
}

}  // namespace velmo::ui::content::table_tab
