/*
 * Classifies a result's columns from a sample of its first rows and derives from the classes which
 * chart to propose and which kinds to offer. Each column is judged from its cells, its declared
 * type and its name, and the later decisions read those classes rather than classifying again,
 * except that the pie test goes back to the sampled cells. The overloads without classes compute
 * them first, so a caller that already holds them can skip that pass. Nothing is cached between
 * calls. Counting items against the limit is the one step that may read past the sample.
 */
#include "ui/content/chart_model/recommend.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "lib/ascii_case.h"
#include "transfer/display.h"
#include "ui/content/chart_model/points.h"
#include "ui/content/chart_model/text_tests.h"

namespace velmo::ui::content::chart_model {

using db::driver::CellKind;

namespace {

bool is_numeric_kind(CellKind kind) {
    return kind == CellKind::Int || kind == CellKind::UInt || kind == CellKind::Float;
}

std::size_t sample_count(const RowSource& rows) {
    return std::min(rows.row_count(), kSampleRows);
}

// The tests run from the strongest evidence to the weakest, and the first match wins: a single
// DateTime cell settles the class, while texts and numbers must agree across every non-null
// sampled cell. The column must be a valid index into the names.
ColumnClass classify_column(const ResultShape& shape, std::size_t column) {
    // These point into the source's own cells, which must stay in place until the column is
    // classified.
    std::vector<const CellValue*> sample;
    const std::size_t count = sample_count(shape.rows);
    for (std::size_t i = 0; i < count; ++i) {
        const auto row = shape.rows.row(i);
        if (column < row.size() && !row[column].is_null()) sample.push_back(&row[column]);
    }
    // Must come before the all_of tests below, which hold for an empty sample and would call an
    // all-null column temporal.
    if (sample.empty()) return ColumnClass::Empty;
    if (std::ranges::any_of(sample,
                            [](const CellValue* c) { return c->kind() == CellKind::DateTime; }))
        return ColumnClass::Temporal;
    const std::optional<std::string> type =
        column < shape.types.size() ? shape.types[column] : std::nullopt;
    if (type && is_temporal_type(*type)) return ColumnClass::Temporal;
    const bool decimal = type && transfer::display::is_decimal_type(*type);

    // Four-digit texts count as time only under such a name: "2024" in "fiscal_year" is temporal,
    // in "code" it is not. Integer cells never pass this test, so an integer year column goes on
    // to the numeric one.
    const bool year_name = lib::ascii_lower(shape.names[column]).find("year") != std::string::npos;
    const bool temporal_texts = std::ranges::all_of(sample, [&](const CellValue* c) {
        if (c->kind() != CellKind::Text) return false;
        const std::string_view text = c->payload();
        if (is_datetime_text(text)) return true;
        return year_name && text.size() == 4 &&
               std::ranges::all_of(text, [](char ch) { return ch >= '0' && ch <= '9'; });
    });
    // A decimal type overrules texts that look like years, so they are parsed as numbers below.
    if (temporal_texts && !decimal) return ColumnClass::Temporal;

    // Digits held as text are numbers only when the declared type is decimal; in any other column
    // they make it a category.
    const bool numeric = std::ranges::all_of(sample, [&](const CellValue* c) {
        if (is_numeric_kind(c->kind())) return true;
        if (!decimal || c->kind() != CellKind::Text) return false;
        const auto value = parse_decimal(c->payload());
        return value && std::isfinite(*value);
    });
    if (!numeric) return ColumnClass::Category;
    return is_id_column(shape.names[column]) ? ColumnClass::Category : ColumnClass::Numeric;
}

std::optional<std::size_t> first_of(std::span<const ColumnClass> classes, ColumnClass wanted) {
    for (std::size_t i = 0; i < classes.size(); ++i)
        if (classes[i] == wanted) return i;
    return std::nullopt;
}

// Null passes, so a gap in the data does not rule out a pie; zero, negative and non-finite values
// do, as does text that does not parse.
bool positive_number(const CellValue& cell) {
    double value = 0;
    switch (cell.kind()) {
        case CellKind::Null:
            return true;
        case CellKind::Int:
            value = static_cast<double>(cell.as_int());
            break;
        case CellKind::UInt:
            value = static_cast<double>(cell.as_uint());
            break;
        case CellKind::Float:
            value = cell.as_float();
            break;
        case CellKind::Text: {
            const auto parsed = parse_decimal(cell.payload());
            if (!parsed) return false;
            value = *parsed;
            break;
        }
        default:
            return false;
    }
    return std::isfinite(value) && value > 0;
}

}  // namespace

std::vector<ColumnClass> classify_columns(const ResultShape& shape) {
    std::vector<ColumnClass> classes;
    classes.reserve(shape.names.size());
    for (std::size_t i = 0; i < shape.names.size(); ++i)
        classes.push_back(classify_column(shape, i));
    return classes;
}

std::optional<ChartChoice> recommend(const ResultShape& shape) {
    const auto classes = classify_columns(shape);
    return recommend(shape, classes);
}

std::optional<ChartChoice> recommend(const ResultShape& shape,
                                     std::span<const ColumnClass> classes) {
    // Needs exactly one row and one column; a lone numeric column with more rows has nothing to
    // label it and gets no chart.
    if (shape.rows.row_count() == 1 && classes.size() == 1 && classes[0] == ColumnClass::Numeric)
        return ChartChoice{ChartKind::Metric, std::nullopt, {0}};
    const auto first_numeric = first_of(classes, ColumnClass::Numeric);
    if (!first_numeric) return std::nullopt;
    // Time wins over a category wherever the columns stand, and only a line chart takes several
    // value columns, the first five numeric ones.
    if (const auto temporal = first_of(classes, ColumnClass::Temporal)) {
        ChartChoice chart{ChartKind::Line, temporal, {}};
        for (std::size_t i = 0; i < classes.size() && chart.y.size() < 5; ++i)
            if (classes[i] == ColumnClass::Numeric) chart.y.push_back(i);
        return chart;
    }
    if (const auto category = first_of(classes, ColumnClass::Category)) {
        const bool pie = pie_suitable(shape, classes, *category, *first_numeric);
        return ChartChoice{pie ? ChartKind::Pie : ChartKind::Bar, category, {*first_numeric}};
    }
    return std::nullopt;
}

AxisCandidates axis_candidates(std::span<const ColumnClass> classes) {
    AxisCandidates out;
    for (std::size_t i = 0; i < classes.size(); ++i) {
        if (classes[i] == ColumnClass::Temporal || classes[i] == ColumnClass::Category)
            out.x.push_back(i);
        else if (classes[i] == ColumnClass::Numeric)
            out.y.push_back(i);
    }
    return out;
}

// Judges the sampled rows only. Labels are counted by their text, so repeats count once and the
// sixth distinct one ends the test; null labels are skipped, though their row's value is still
// checked.
bool pie_suitable(const ResultShape& shape, std::span<const ColumnClass> classes, std::size_t x,
                  std::size_t y) {
    if (x >= classes.size() || classes[x] != ColumnClass::Category) return false;
    if (x < shape.names.size() && is_id_column(shape.names[x])) return false;
    std::set<std::string> labels;
    const std::size_t count = sample_count(shape.rows);
    for (std::size_t i = 0; i < count; ++i) {
        const auto row = shape.rows.row(i);
        if (x < row.size() && !row[x].is_null()) {
            labels.insert(value_label(row[x]));
            if (labels.size() > 5) return false;
        }
        if (y < row.size() && !positive_number(row[y])) return false;
    }
    return !labels.empty();
}

std::vector<ChartKind> allowed_kinds(const ResultShape& shape, const ChartChoice& chart) {
    const auto classes = classify_columns(shape);
    return allowed_kinds(shape, classes, chart);
}

std::vector<ChartKind> allowed_kinds(const ResultShape& shape, std::span<const ColumnClass> classes,
                                     const ChartChoice& chart) {
    // Bar is offered for every other chart, so the list is never empty.
    if (chart.kind == ChartKind::Metric) return {ChartKind::Metric};
    std::vector<ChartKind> kinds{ChartKind::Bar};
    if (chart.x) {
        kinds.push_back(ChartKind::Line);
        if (!chart.y.empty() && pie_suitable(shape, classes, *chart.x, chart.y.front()))
            kinds.push_back(ChartKind::Pie);
    }
    return kinds;
}

bool exceeds_item_limit(const ChartChoice& chart, const RowSource& rows) {
    if (chart.kind != ChartKind::Bar && chart.kind != ChartKind::Pie) return false;
    if (!chart.x) return false;
    // Counting stops at the first item past the limit.
    std::size_t items = 0;
    // The visitor returns false to stop. Rows that yield no item are not counted, and with a limit
    // of 50 the 51st item ends the visit.
    rows.visit_rows(0, rows.row_count(), [&](std::span<const CellValue> row) {
        return !(row_point(chart, row) && ++items > kItemLimit);
    });
    return items > kItemLimit;
}

void refresh_allowed_kinds(ChartSpec& spec, const RowSource& rows) {
    normalise_for_kind(spec.choice);
    const ResultShape shape{spec.column_names, spec.column_types, rows};
    spec.allowed_kinds = allowed_kinds(shape, spec.choice);
    if (!spec.allowed_kinds.empty() &&
        std::ranges::find(spec.allowed_kinds, spec.choice.kind) == spec.allowed_kinds.end()) {
        spec.choice.kind = spec.allowed_kinds.front();
        // The kind has just changed, so the choice is normalised again for the new one: a pie
        // whose labels grew from five to six becomes a bar chart here.
        normalise_for_kind(spec.choice);
    }
}

}  // namespace velmo::ui::content::chart_model
