#pragma once

#include <QFont>
#include <QFontDatabase>
#include <vector>

namespace velmo::ui::content::chart {

// The faces a chart's texts may be drawn in here, at `pixels`: the document's family as the SVG
// renderer reads it, and the common sans-serif faces installed.
inline std::vector<QFont> label_fonts(int pixels) {
    std::vector<QFont> fonts;
    const auto add = [&](const QString& family) {
        QFont font(family);
        font.setPixelSize(pixels);
        fonts.push_back(font);
    };
    add("-apple-system, 'SF Pro Text', 'Segoe UI', sans-serif");
    add("sans-serif");
    for (const QString& family : QFontDatabase::families())
        if (family == "DejaVu Sans" || family == "Liberation Sans" || family == "Noto Sans" ||
            family == "Nimbus Sans" || family == "Droid Sans Fallback")
            add(family);
    return fonts;
}

}  // namespace velmo::ui::content::chart
