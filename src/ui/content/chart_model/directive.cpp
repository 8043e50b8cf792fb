/*
 * Picks the chart a result opens with. apply_directive classifies the columns and takes the
 * recommendation as its base, without which there is no chart at all. A remembered choice or the
 * query's chart comment may then replace that base, but only after suits_result has checked it
 * against the present columns and rows. The comment is read in two steps: parse_directive works on
 * the text alone, and resolve_directive turns its column names into indexes.
 */
#include "ui/content/chart_model/directive.h"

#include <algorithm>

#include "lib/ascii_case.h"
#include "lib/i18n.h"
#include "lib/white_space.h"
#include "ui/content/chart_model/text_tests.h"

namespace velmo::ui::content::chart_model {

namespace {

// Tokens end at any white space, the Unicode kinds (a no-break space typed in an editor) too.
std::vector<std::string_view> blank_tokens(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size())
            if (const std::size_t n = lib::white_space_length_at(text, i); n > 0)
                i += n;
            else
                break;
        const std::size_t start = i;
        while (i < text.size() && lib::white_space_length_at(text, i) == 0) ++i;
        // Blanks at the end of the text leave start at its end; the test keeps "bar " from
        // yielding an empty second token.
        if (i > start) tokens.push_back(text.substr(start, i - start));
    }
    return tokens;
}

std::optional<ChartDirective> parse_line(std::string_view rest) {
    if (rest.size() < 6 || !lib::ascii_iequal(rest.substr(0, 6), "chart:")) return std::nullopt;
    const auto tokens = blank_tokens(rest.substr(6));
    if (tokens.empty()) return std::nullopt;
    const auto kind = parse_kind(tokens.front());
    if (!kind) return std::nullopt;
    ChartDirective directive{*kind, std::nullopt, {}};
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const auto eq = tokens[i].find('=');
        // One token without "=" rejects the whole line, so prose such as "chart: bar of sales" is
        // no directive. "x = month" fails too, since blanks split it into three tokens.
        if (eq == std::string_view::npos) return std::nullopt;
        const std::string key = lib::ascii_lower(tokens[i].substr(0, eq));
        const std::string_view value = tokens[i].substr(eq + 1);
        if (key == "x") {
            const std::string_view trimmed = trim_blanks(value);
            // An empty "x=" counts as no X given, which lets resolve_directive fall back to the
            // recommended one.
            directive.x = trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
        } else if (key == "y") {
            // A repeated "y=" replaces the earlier list instead of adding to it, as a repeated
            // "x=" does.
            directive.y.clear();
            std::size_t start = 0;
            for (;;) {
                const auto comma = value.find(',', start);
                // Without a further comma the length is npos - start, which substr cuts to the end
                // of the value. Empty items are skipped, so "y=a,,b" gives a and b.
                const std::string_view item = trim_blanks(value.substr(start, comma - start));
                if (!item.empty()) directive.y.emplace_back(item);
                if (comma == std::string_view::npos) break;
                start = comma + 1;
            }
        } else {
            return std::nullopt;
        }
    }
    return directive;
}

std::optional<std::size_t> find_column(std::span<const std::string> names,
                                       std::span<const ColumnClass> classes, std::string_view name,
                                       bool for_x) {
    for (std::size_t i = 0; i < names.size() && i < classes.size(); ++i) {
        // A name match of the wrong class does not end the search: with a text "total" before a
        // numeric "total", y=total finds the second.
        if (!lib::ascii_iequal(names[i], name)) continue;
        const bool fits =
            for_x ? classes[i] == ColumnClass::Temporal || classes[i] == ColumnClass::Category
                  : classes[i] == ColumnClass::Numeric;
        if (fits) return i;
    }
    return std::nullopt;
}

bool is_kind_allowed(const ResultShape& shape, std::span<const ColumnClass> classes,
                     const ChartChoice& chart) {
    const auto kinds = allowed_kinds(shape, classes, chart);
    return std::ranges::find(kinds, chart.kind) != kinds.end();
}

// Whether a chart suits this result: a metric only over one row and one column, any other kind
// with an X and an allowed kind. Every index has to name a column of the right class, so a choice
// remembered for another shape of the same text gives way.
bool suits_result(const ResultShape& shape, std::span<const ColumnClass> classes,
                  const ChartChoice& chart) {
    for (const std::size_t y : chart.y)
        if (y >= classes.size() || classes[y] != ColumnClass::Numeric) return false;
    if (chart.kind == ChartKind::Metric)
        return shape.rows.row_count() == 1 && shape.names.size() == 1 && !chart.x &&
               !chart.y.empty();
    if (!chart.x || *chart.x >= classes.size()) return false;
    if (classes[*chart.x] != ColumnClass::Temporal && classes[*chart.x] != ColumnClass::Category)
        return false;
    return is_kind_allowed(shape, classes, chart);
}

}  // namespace

std::optional<ChartDirective> parse_directive(std::string_view sql) {
    std::size_t start = 0;
    // start may equal the size, when the text ends in a newline, and one empty line is then read;
    // size + 1 ends the loop.
    while (start <= sql.size()) {
        const auto end = sql.find('\n', start);
        std::string_view line =
            sql.substr(start, end == std::string_view::npos ? sql.npos : end - start);
        start = end == std::string_view::npos ? sql.size() + 1 : end + 1;
        line = trim_blanks(line);
        if (!line.starts_with("--")) continue;
        while (line.starts_with("--")) line.remove_prefix(2);
        // A comment line that does not parse is passed over, so ordinary comments may stand before
        // the directive. Dashes go in pairs: "---- chart: bar" is read, while "--- chart: bar"
        // keeps one dash and is not.
        if (auto directive = parse_line(trim_blanks(line))) return directive;
    }
    return std::nullopt;
}

Resolution resolve_directive(const ChartDirective& directive, std::span<const std::string> names,
                             std::span<const ColumnClass> classes,
                             const std::optional<ChartChoice>& recommended) {
    ChartChoice chart;
    chart.kind = directive.kind;
    if (directive.x) {
        const auto x = find_column(names, classes, *directive.x, true);
        // The name goes back as the query wrote it, and apply_directive puts it in the note.
        if (!x) return *directive.x;
        chart.x = x;
    } else if (recommended) {
        chart.x = recommended->x;
    }
    if (!directive.y.empty()) {
        for (const std::string& name : directive.y) {
            const auto y = find_column(names, classes, name, false);
            if (!y) return name;
            chart.y.push_back(*y);
        }
    } else if (recommended) {
        chart.y = recommended->y;
    }
    // Runs after both axes are filled, because a metric may have just taken an X from the
    // recommendation. Names are looked up before the cut, so an unknown second Y fails a bar chart
    // even though only the first would be kept.
    normalise_for_kind(chart);
    return chart;
}

std::optional<ChartSpec> apply_directive(const ResultForChart& result,
                                         const RememberedChart* remembered) {
    const ResultShape shape{result.names, result.types, result.rows};
    const auto classes = classify_columns(shape);
    const auto recommended = recommend(shape, classes);
    if (!recommended) return std::nullopt;

    ChartSpec spec;
    const auto candidates = axis_candidates(classes);
    spec.choice = *recommended;
    // The texts must match byte for byte, so any edit of the statement sets the remembered choice
    // aside. One that no longer suits the result also falls through to the directive.
    if (remembered && remembered->sql == result.sql &&
        suits_result(shape, classes, remembered->choice)) {
        spec.choice = remembered->choice;
    } else if (const auto directive = parse_directive(result.sql)) {
        const Resolution resolved =
            resolve_directive(*directive, result.names, classes, recommended);
        // With an unusable column the recommended chart stays and the note names the column. A
        // directive that resolves but does not suit the result leaves the recommendation in place
        // with no note.
        if (const auto* missing = std::get_if<std::string>(&resolved)) {
            spec.note =
                lib::i18n::t("query.query_tab.chart_note_missing_column", {{"name", *missing}});
        } else if (const auto& chart = std::get<ChartChoice>(resolved);
                   suits_result(shape, classes, chart)) {
            spec.choice = chart;
            spec.from_directive = true;
        }
    }
    spec.result_index = result.statement_index;
    // Computed from the final choice, not from the recommendation, since the allowed kinds depend
    // on the axes in use.
    spec.allowed_kinds = allowed_kinds(shape, classes, spec.choice);
    spec.sql = std::string(result.sql);
    spec.column_names.assign(result.names.begin(), result.names.end());
    spec.column_types.assign(result.types.begin(), result.types.end());
    // Makes the types as long as the names, so one index serves both lists: missing types become
    // empty and surplus ones are dropped.
    spec.column_types.resize(spec.column_names.size());
    spec.x_candidates = candidates.x;
    spec.y_candidates = candidates.y;
    return spec;
}

}  // namespace velmo::ui::content::chart_model
