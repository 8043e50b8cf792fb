#pragma once

// Turning the chart's SVG text into a PNG image, as the exports and the clipboard want it.

#include <QByteArray>
#include <QImage>
#include <expected>
#include <string>
#include <string_view>

namespace velmo::ui::content::chart {

// The larger side of a rendered image never exceeds this many pixels.
inline constexpr int kMaxImageSide = 16384;

// The document as Qt SVG draws it faithfully: Qt SVG takes a percentage size of the background
// rectangle as user units, so the canvas size is written in its place. The exported file keeps the
// document as it is.
QByteArray renderable_svg(std::string_view svg);

// The pixel size of a w × h document at scale f; empty when it has no area.
QSize raster_size(double width, double height, double scale);
// The document drawn into a transparent image; the error reads as the export toast shows it.
std::expected<QImage, std::string> to_image(std::string_view svg, double scale);
std::expected<QByteArray, std::string> to_png(std::string_view svg, double scale);

}  // namespace velmo::ui::content::chart
