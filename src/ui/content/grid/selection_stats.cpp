/*
 * Streams once over the cells of the selected range, gathering a count and running figures, then
 * turns them into a translated line. Rows and columns come from the selection helpers, so hidden
 * columns and rows that do not exist are left out. Each cell is turned into a double where
 * possible; the rest add to the count alone. No cell values are collected, so memory does not grow
 * with the number of rows.
 */
#include "ui/content/grid/selection_stats.h"

#include <charconv>
#include <cmath>

#include "lib/i18n.h"
#include "ui/content/grid/selection.h"
#include "ui/content/plan_model/plan_figures.h"

namespace velmo::ui::content::grid {

namespace {

using db::driver::CellKind;

std::optional<double> number_of(const CellValue& value) {
    switch (value.kind()) {
        case CellKind::Int:
            // Integers beyond 2^53 may be rounded here, so figures over very large values are
            // approximate.
            return static_cast<double>(value.as_int());
        case CellKind::UInt:
            return static_cast<double>(value.as_uint());
        case CellKind::Float:
            return value.as_float();
        case CellKind::Text: {
            // The whole text as a decimal number ("1e3", ".5", "+2"); blanks make it a text.
            std::string_view text = value.payload();
            // from_chars takes a leading minus but no plus, so the plus is removed by hand. The
            // second test stops "+-5" from being read as -5.
            if (text.starts_with('+')) {
                text.remove_prefix(1);
                if (text.starts_with('-')) return std::nullopt;
            }
            if (text.empty()) return std::nullopt;
            double parsed = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed,
                                                   std::chars_format::general);
            // The number must use up the whole text: "12px" stops early and "1e999" is out of
            // range, so both remain texts. from_chars skips no blanks, hence " 5" fails too.
            if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
            return parsed;
        }
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<SelectionStats> selection_stats(const GridState& state,
                                              const std::atomic<bool>* cancel, StatsRead read) {
    if (!state.range || state.range->single()) return std::nullopt;
    const auto columns = selection::block_columns(state, *state.range);
    const auto [first, end] = selection::block_rows(state, *state.range);
    SelectionStats stats;
    // Read as the copies read, so counting a whole held result fills none of its ranges.
    auto reader = state.copy_reader();
    for (std::size_t r = first; r < end; ++r) {
        // The flag is read before the first row and then every 1024 rows. A stopped run returns
        // nothing, so partial figures are not taken for a result.
        if (cancel && (r - first) % 1024 == 0 && cancel->load(std::memory_order_relaxed))
            return std::nullopt;
        for (const std::size_t c : columns) {
            const CellValue* value = read == StatsRead::Painted ? state.painted_value(r, c)
                                                                : state.copied_value(r, c, reader);
            if (!value || value->is_null()) continue;
            ++stats.count;
            const auto number = number_of(*value);
            // Texts such as "inf" and "nan" do parse, so finiteness is tested after parsing. Such
            // a cell is already in `count`, but in the sum it would spoil the total and the
            // average.
            if (!number || !std::isfinite(*number)) continue;
            // The first number sets both bounds; starting from the default 0 would give 5 and 7 a
            // minimum of 0.
            if (stats.numeric == 0) {
                stats.min = stats.max = *number;
            } else {
                stats.min = std::min(stats.min, *number);
                stats.max = std::max(stats.max, *number);
            }
            stats.sum += *number;
            ++stats.numeric;
        }
    }
    return stats;
}

std::string selection_stats_line(const SelectionStats& stats) {
    namespace i18n = lib::i18n;
    std::string line = i18n::t("table.stats.count", {{"n", stats.count}});
    // Also keeps the average below from dividing by zero.
    if (stats.numeric == 0) return line;
    // Divides by the numeric cells, not the count: 1, 2, 3 and "x" give count 4 and average 2.
    const double average = stats.sum / static_cast<double>(stats.numeric);
    for (const auto& [key, value] :
         {std::pair{"table.stats.sum", stats.sum}, std::pair{"table.stats.avg", average},
          std::pair{"table.stats.min", stats.min}, std::pair{"table.stats.max", stats.max}}) {
        line += " \u00B7 ";
        // Four decimals at most and thousands grouped, as the plan views write figures.
        line += i18n::t(key, {{"n", plan_model::format_decimal(value)}});
    }
    return line;
}

}  // namespace velmo::ui::content::grid
