#pragma once

// The chart a result gets unasked: column classes from the first rows, the recommended kind and
// axes, and what the pickers may offer.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ui/content/chart_model/chart_spec.h"

namespace velmo::ui::content::chart_model {

enum class ColumnClass : std::uint8_t { Numeric = 0, Temporal = 1, Category = 2, Empty = 3 };

// Only the first rows are read, so the analysis stays cheap on any result.
inline constexpr std::size_t kSampleRows = 300;

struct ResultShape {
    std::span<const std::string> names;
    std::span<const std::optional<std::string>> types;  // may be shorter than names
    const RowSource& rows;
};

std::vector<ColumnClass> classify_columns(const ResultShape& shape);
std::optional<ChartChoice> recommend(const ResultShape& shape);
std::optional<ChartChoice> recommend(const ResultShape& shape,
                                     std::span<const ColumnClass> classes);

struct AxisCandidates {
    std::vector<std::size_t> x;  // temporal and category columns
    std::vector<std::size_t> y;  // numeric columns
};
AxisCandidates axis_candidates(std::span<const ColumnClass> classes);

bool pie_suitable(const ResultShape& shape, std::span<const ColumnClass> classes, std::size_t x,
                  std::size_t y);
// Bar, then line with an X, then pie when it suits; metric alone for a metric chart.
std::vector<ChartKind> allowed_kinds(const ResultShape& shape, const ChartChoice& chart);
std::vector<ChartKind> allowed_kinds(const ResultShape& shape, std::span<const ColumnClass> classes,
                                     const ChartChoice& chart);
// A bar or pie chart with more items than it draws.
bool exceeds_item_limit(const ChartChoice& chart, const RowSource& rows);

// Normalises the chart, recomputes its allowed kinds and, when its kind is no longer among them,
// takes the first.
void refresh_allowed_kinds(ChartSpec& spec, const RowSource& rows);

}  // namespace velmo::ui::content::chart_model
