/*
 * Holds the rules that depend on the chart kind alone: its word, its series limit and how a choice
 * is cut to fit; parse_kind compares against kind_word, so the two cannot disagree on spelling.
 */
#include "ui/content/chart_model/chart_spec.h"

#include "lib/ascii_case.h"
#include "ui/content/chart_model/text_tests.h"

namespace velmo::ui::content::chart_model {

std::string_view kind_word(ChartKind kind) {
    switch (kind) {
        case ChartKind::Bar:
            return "bar";
        case ChartKind::Line:
            return "line";
        case ChartKind::Pie:
            return "pie";
        case ChartKind::Metric:
            return "metric";
    }
    return "bar";
}

std::optional<ChartKind> parse_kind(std::string_view word) {
    const std::string lower = lib::ascii_lower(word);
    for (const ChartKind kind : kAllKinds)
        if (lower == kind_word(kind)) return kind;
    return std::nullopt;
}

std::size_t series_limit(ChartKind kind) {
    return kind == ChartKind::Line ? 5 : 1;
}

void normalise_for_kind(ChartChoice& choice) {
    if (choice.kind == ChartKind::Metric) choice.x.reset();
    // The cut is from the end: y = {3, 1, 4} switched from line to bar becomes {3}.
    if (choice.y.size() > series_limit(choice.kind)) choice.y.resize(series_limit(choice.kind));
}

}  // namespace velmo::ui::content::chart_model
