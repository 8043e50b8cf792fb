/*
 * Formats the numbers and properties the bottom bar shows as text, and picks the bar's reduced
 * forms from its width. The functions share no state, so they can be called in any order.
 */
#include "ui/content/table_tab/bottom_bar_text.h"

#include <fmt/format.h>

#include <vector>

#include "lib/i18n.h"

namespace velmo::ui::content::table_tab {

using lib::i18n::t;

std::string rows_range_text(std::uint64_t offset, std::uint64_t rows,
                            const std::optional<std::uint64_t>& total) {
    // An empty page is handled first: at offset 300 the range below would otherwise read from 301
    // to 300.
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
    // Whole milliseconds are cut, not rounded, so 999,999,999 ns stays "999 ms" and never reads
    // "1000 ms".
    const std::uint64_t ms = nanoseconds / 1'000'000;
    if (ms < 1000) return fmt::format("{} ms", ms);
    // Hundredths rounded half up, in integers so nothing is lost to floating point.
    const std::uint64_t hundredths = (nanoseconds + 5'000'000) / 10'000'000;
    // The padding keeps the second decimal's place: 1,050,000,000 ns gives 105 hundredths, shown
    // as "1.05 s".
    return fmt::format("{}.{:02} s", hundredths / 100, hundredths % 100);
}

std::string structure_summary(const db::driver::TableOptions& options) {
    std::vector<std::string> items;
    if (options.engine) items.push_back(*options.engine);
    if (options.order_by) items.push_back("ORDER BY " + *options.order_by);
    if (options.collation) {
        items.push_back(*options.collation);
    } else if (options.charset) {
        items.push_back(*options.charset);
    }
    if (options.auto_increment)
        items.push_back(t("table.bottom.auto_increment", {{"n", *options.auto_increment}}));
    std::string line;
    for (const auto& item : items) {
        if (!line.empty()) line += " · ";
        line += item;
    }
    return line;
}

BottomBarForm bottom_bar_form(double width, double scale) {
    // Written as a negation so that NaN also gets the full form.
    if (!(width > 0)) return {};
    return {.compact = width < kBottomBarCompactWidth * scale,
            .narrow = width < kBottomBarNarrowWidth * scale};
}

}  // namespace velmo::ui::content::table_tab
