#pragma once

// The chart of a result as the SVG document the screen shows and the exports write, with the
// file-name stem the save dialog suggests.

#include <string>

#include "ui/content/chart_model/chart_spec.h"
#include "ui/content/chart_model/svg_chart.h"

namespace velmo::ui::content::chart_model {

struct ExportDocument {
    std::string svg;
    std::string file_stem;
};

// Bar and pie charts keep their first 50 points. The exports are 960 x 540; the screen draws
// the document in its own layout at the size of its pane, so that its marks and texts keep their
// own sizes.
ExportDocument export_document(const ChartSpec& spec, const RowSource& rows,
                               const ChartPalette& palette, bool zh_cn, float width = kExportWidth,
                               float height = kExportHeight,
                               ChartLayout layout = ChartLayout::Export,
                               const ScreenFonts& fonts = {});
// The same from points already built (off the UI thread for large results).
ExportDocument export_document(const ChartSpec& spec, std::vector<ChartItem> points,
                               const RowSource& rows, const ChartPalette& palette, bool zh_cn,
                               float width = kExportWidth, float height = kExportHeight,
                               ChartLayout layout = ChartLayout::Export,
                               const ScreenFonts& fonts = {});

}  // namespace velmo::ui::content::chart_model
