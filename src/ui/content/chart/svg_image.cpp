/*
 * Turns SVG text into pixels in two stages: the text is first patched so that Qt SVG fills the
 * background, then drawn into an image whose size comes from the view box and the scale. PNG
 * encoding builds on that image and passes its error on unchanged. No state is kept between calls.
 */
#include "ui/content/chart/svg_image.h"

#include <QBuffer>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>

namespace velmo::ui::content::chart {

QSize raster_size(double width, double height, double scale) {
    const double longer = std::max(width, height) * scale;
    if (!std::isfinite(longer) || longer <= 0) return {};
    // The scale is lowered rather than one side cut, so the proportions hold: 32768 × 8192 at
    // scale 1 gets s = 0.5 and becomes 16384 × 4096.
    const double s = std::min(scale, kMaxImageSide / std::max(width, height));
    return {std::max(1, static_cast<int>(std::ceil(width * s))),
            std::max(1, static_cast<int>(std::ceil(height * s)))};
}

QByteArray renderable_svg(std::string_view svg) {
    QByteArray bytes(svg.data(), static_cast<qsizetype>(svg.size()));
    const QByteArray full = R"(<rect width="100%" height="100%")";
    const qsizetype at = bytes.indexOf(full);
    if (at < 0) return bytes;
    // The canvas size from the root element's width and height attributes.
    const auto attribute = [&](const QByteArray& name) {
        const qsizetype start = bytes.indexOf(" " + name + "=\"");
        // A match behind the background rectangle belongs to some other element, so it counts as
        // missing and the document is returned unpatched.
        if (start < 0 || start > at) return QByteArray();
        const qsizetype value = start + name.size() + 3;
        return bytes.mid(value, bytes.indexOf('"', value) - value);
    };
    const QByteArray width = attribute("width");
    const QByteArray height = attribute("height");
    if (width.isEmpty() || height.isEmpty()) return bytes;
    // Only the opening of the rectangle is replaced; its remaining attributes stay.
    bytes.replace(at, full.size(), "<rect width=\"" + width + "\" height=\"" + height + "\"");
    return bytes;
}

std::expected<QImage, std::string> to_image(std::string_view svg, double scale) {
    QSvgRenderer renderer(renderable_svg(svg));
    if (!renderer.isValid()) return std::unexpected("Invalid SVG: the document could not be read");
    const QSizeF size = renderer.viewBoxF().size();
    const QSize pixels = raster_size(size.width(), size.height(), scale);
    if (pixels.isEmpty()) return std::unexpected("Image is empty");
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::unexpected("Image is empty");
    // A new QImage holds uninitialised pixels.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    // Painting has to end before the image is handed out.
    painter.end();
    return image;
}

std::expected<QByteArray, std::string> to_png(std::string_view svg, double scale) {
    auto image = to_image(svg, scale);
    if (!image) return std::unexpected(image.error());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image->save(&buffer, "PNG"))
        return std::unexpected("PNG encoding failed: " + buffer.errorString().toStdString());
    return bytes;
}

}  // namespace velmo::ui::content::chart
