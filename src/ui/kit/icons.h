#pragma once

// The kit's own icon set: line icons drawn on a 24 by 24 view box with a black stroke, compiled in
// and looked up by path ("icons/lock.svg"). Icons are tinted to a theme colour when drawn.

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::ui::kit {

// Registers the compiled-in icon files; the program calls it once at start-up (through
// brand::init_assets), tests before they draw.
void init_icons();

// Icon sizes in rem: extra-small 0.75, small 0.875, medium 1.
enum class IconSize { XSmall, Small, Medium };
double icon_size_rem(IconSize size);

// The bytes of an icon file: nothing for the empty path, else the file or the error
// "could not find asset at path \"<path>\"".
std::expected<std::optional<QByteArray>, std::string> load_icon_asset(std::string_view path);
// The icon paths that start with `prefix`, sorted.
std::expected<std::vector<std::string>, std::string> list_icon_assets(std::string_view prefix);

// An SVG document drawn at `size_px` logical pixels for the pixel ratio (the screen's when 0), in
// its own colours or with every drawn pixel in `tint`; empty when it is no SVG.
QPixmap svg_pixmap(const QByteArray& svg, int size_px, qreal ratio = 0,
                   std::optional<QColor> tint = std::nullopt);

// The icon drawn at `size_px` logical pixels in `color` (black strokes become that colour); an
// empty pixmap when the path names no icon. Drawn for the screen's pixel ratio.
QPixmap icon_pixmap(std::string_view path, const QColor& color, int size_px, qreal ratio = 0);
QIcon icon(std::string_view path, const QColor& color, int size_px = 16);

// A small label that shows one icon in a theme colour and redraws it when the theme changes.
class IconLabel : public QLabel {
    Q_OBJECT

  public:
    IconLabel(QString path, std::string color_key, int size_px, QWidget* parent = nullptr);

    void set_icon(QString path);
    void set_color_key(std::string color_key);
    // A colour fixed by the caller instead of a theme key.
    void set_color(const QColor& color);
    void set_size_px(int size_px);
    const QString& path() const { return path_; }
    QColor color() const;

  private:
    void refresh();

    QString path_;
    std::string color_key_;
    std::optional<QColor> fixed_color_;
    int size_px_;
};

}  // namespace velmo::ui::kit
