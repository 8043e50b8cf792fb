#pragma once

// The chart of one result: its kind, axes and what the pickers may offer.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/cell_value.h"

namespace velmo::ui::content::chart_model {

using db::driver::CellValue;

enum class ChartKind : std::uint8_t { Bar = 0, Line = 1, Pie = 2, Metric = 3 };

inline constexpr ChartKind kAllKinds[] = {ChartKind::Bar, ChartKind::Line, ChartKind::Pie,
                                          ChartKind::Metric};

// "bar", "line", "pie", "metric".
std::string_view kind_word(ChartKind kind);
// The word in any ASCII letter case; nothing for anything else.
std::optional<ChartKind> parse_kind(std::string_view word);
// 5 series for line charts, 1 for the others.
std::size_t series_limit(ChartKind kind);

// The axes of a chart, the part the user changes and that is remembered.
struct ChartChoice {
    ChartKind kind = ChartKind::Bar;
    std::optional<std::size_t> x;
    std::vector<std::size_t> y;
    bool operator==(const ChartChoice&) const = default;
};

// What the user last chose for one statement position, with the text it was chosen for.
struct RememberedChart {
    ChartChoice choice;
    std::string sql;
};

struct ChartSpec {
    std::size_t result_index = 0;
    ChartChoice choice;
    std::vector<ChartKind> allowed_kinds;
    std::string sql;
    std::vector<std::string> column_names;
    std::vector<std::optional<std::string>> column_types;
    std::vector<std::size_t> x_candidates;
    std::vector<std::size_t> y_candidates;
    std::optional<std::string> note;
    bool from_directive = false;
};

// Rows as the chart reads them, in place: the grid or a result set hands out one row at a time.
class RowSource {
  public:
    virtual ~RowSource() = default;
    virtual std::size_t row_count() const = 0;
    virtual std::span<const CellValue> row(std::size_t index) const = 0;
    // Hands `visit` the rows [first, end) in turn until it answers false. A reader that keeps no
    // cell goes through every row this way: a result holding rows as received is left so.
    virtual void visit_rows(std::size_t first, std::size_t end,
                            const std::function<bool(std::span<const CellValue>)>& visit) const {
        for (std::size_t i = first; i < std::min(end, row_count()); ++i)
            if (!visit(row(i))) return;
    }
};

// Rows held in a plain list (tests, small results).
class RowList final : public RowSource {
  public:
    explicit RowList(std::vector<std::vector<CellValue>> rows) : rows_(std::move(rows)) {}
    std::size_t row_count() const override { return rows_.size(); }
    std::span<const CellValue> row(std::size_t index) const override { return rows_[index]; }

  private:
    std::vector<std::vector<CellValue>> rows_;
};

// Metric: no X; the Y list cut to the kind's series limit, keeping its first entries.
void normalise_for_kind(ChartChoice& choice);

}  // namespace velmo::ui::content::chart_model
