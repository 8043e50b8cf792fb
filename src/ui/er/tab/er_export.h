#pragma once

// The ER tab's exports: the SVG text written to a file, the same drawing painted into a PNG file
// or onto the clipboard. Painting and writing run in the background; the dialog, the clipboard
// and the notices stay on the UI thread.

#include <QByteArray>
#include <QString>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "ui/er/svg/svg_writer.h"

class QPainter;
class QPainterPath;
class QWidget;

namespace velmo::ui::er::tab {

inline constexpr float kRasterScale = 2.0f;
inline constexpr double kRasterMaxSide = 16384;

// The active theme's colours for the SVG writer.
svg::ErSvgPalette palette_from_theme();

QPainterPath painter_path(const edges::Path& path);
// Paints the drawing with its top-left view-box corner at the origin, scaled by `scale`.
void paint_drawing(QPainter& painter, const svg::Drawing& drawing, double scale);
// The PNG bytes of the drawing at `scale`, the longer side capped at 16,384 pixels; the error is
// the display text ("Image is empty", "PNG encoding failed: …").
std::expected<QByteArray, std::string> render_png(const svg::Drawing& drawing, float scale);
// Writes beside the target and renames, so two quick exports to one path never interleave.
std::expected<std::filesystem::path, std::string> write_export_file(
    const std::filesystem::path& path, std::string_view bytes);

// Asks where to save: `done` gets the chosen path, or nothing when the user cancelled.
using SavePathChooser = std::function<void(QWidget* parent, const QString& start,
                                           std::function<void(std::optional<QString>)> done)>;
// Replaces the save dialog (tests); an empty function restores it.
void set_save_path_chooser(SavePathChooser chooser);
void choose_save_path(QWidget* parent, const QString& start,
                      std::function<void(std::optional<QString>)> done);

}  // namespace velmo::ui::er::tab
