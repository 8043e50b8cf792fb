#pragma once

// The chart comment of a query ("-- chart: bar x=month y=revenue") and the choice of a result's
// chart at install: the user's remembered choice for the same text, else the comment, else the
// recommendation.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ui/content/chart_model/chart_spec.h"
#include "ui/content/chart_model/recommend.h"

namespace velmo::ui::content::chart_model {

struct ChartDirective {
    ChartKind kind = ChartKind::Bar;
    std::optional<std::string> x;
    std::vector<std::string> y;
    bool operator==(const ChartDirective&) const = default;
};

// The first comment line of the text that reads as a chart directive.
std::optional<ChartDirective> parse_directive(std::string_view sql);

// The resolved chart, or the name of the column that cannot be used.
using Resolution = std::variant<ChartChoice, std::string>;
Resolution resolve_directive(const ChartDirective& directive, std::span<const std::string> names,
                             std::span<const ColumnClass> classes,
                             const std::optional<ChartChoice>& recommended);

struct ResultForChart {
    std::size_t statement_index = 0;
    std::string_view sql;
    std::span<const std::string> names;
    std::span<const std::optional<std::string>> types;
    const RowSource& rows;
};

// Nothing when the result cannot be charted.
std::optional<ChartSpec> apply_directive(const ResultForChart& result,
                                         const RememberedChart* remembered);

}  // namespace velmo::ui::content::chart_model
