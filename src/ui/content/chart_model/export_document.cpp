/*
 * Turns a chart spec into an SVG and a matching file stem. The shorter overload builds the points
 * from the rows and hands them to the other, which gathers the texts, limits the points and
 * renders.
 */
#include "ui/content/chart_model/export_document.h"

namespace velmo::ui::content::chart_model {

ExportDocument export_document(const ChartSpec& spec, const RowSource& rows,
                               const ChartPalette& palette, bool zh_cn, float width, float height,
                               ChartLayout layout, const ScreenFonts& fonts) {
    return export_document(spec, column_numbers(spec.choice, rows), rows, palette, zh_cn, width,
                           height, layout, fonts);
}

ExportDocument export_document(const ChartSpec& spec, std::vector<ChartItem> points,
                               const RowSource& rows, const ChartPalette& palette, bool zh_cn,
                               float width, float height, ChartLayout layout,
                               const ScreenFonts& fonts) {
    const ChartChoice& chart = spec.choice;
    ChartTexts texts;
    texts.title = join_values(chart, spec.column_names);
    for (const std::size_t y : chart.y)
        texts.series_names.push_back(column_name(spec.column_names, y));
    texts.units = unit_suffix(zh_cn);
    // The metric's texts come from the rows, not from the points, so the rows are needed even when
    // the points are already built.
    auto [value, caption] = metric_texts(chart, spec.column_names, rows);
    texts.metric_value = std::move(value);
    texts.metric_caption = std::move(caption);
    // Line charts pass through with all their points. The list is this function's own parameter,
    // held by value, so it can be cut in place.
    if ((chart.kind == ChartKind::Bar || chart.kind == ChartKind::Pie) &&
        points.size() > kItemLimit)
        points.resize(kItemLimit);
    return {render_svg(chart, points, texts, palette, width, height, layout, fonts),
            export_file_stem(chart, spec.column_names)};
}

}  // namespace velmo::ui::content::chart_model
