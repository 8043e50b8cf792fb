#pragma once

// How well what is drawn reads on its background: the contrast ratio of two colours as text
// legibility is judged (1 : 1 to 21 : 1), and that of the most distinct pixel of an image.

#include <QColor>
#include <QImage>
#include <algorithm>
#include <cmath>

namespace velmo::test {

inline double relative_luminance(const QColor& c) {
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

inline double contrast_ratio(const QColor& a, const QColor& b) {
    const double x = relative_luminance(a), y = relative_luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The contrast against `background` of the pixel of `image` that stands out from it most: for a
// label drawn on it, the label's own colour where its strokes are solid.
inline double ink_contrast(const QImage& image, const QColor& background) {
    double best = 1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            best = std::max(best, contrast_ratio(image.pixelColor(x, y), background));
    return best;
}

}  // namespace velmo::test
