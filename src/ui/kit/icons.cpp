/*
 * Loads SVG icons from the compiled-in resources and renders them as tinted pixmaps. icon_pixmap
 * looks in QPixmapCache first, then for a parsed renderer kept per path, and reads the resource
 * when it has neither. IconLabel shows such a pixmap and redraws it when its path, colour or size
 * or the theme changes. init_icons has to run before the first load, since the resources are not
 * found until they are registered.
 */
#include "ui/kit/icons.h"

#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "ui/kit/theme.h"

// Resources of a static library are registered by hand; the macro may not sit in a namespace.
static void register_icon_resources() {
    Q_INIT_RESOURCE(icons);
}

namespace velmo::ui::kit {
namespace {

constexpr std::string_view kIconPrefix = "icons/";

QString resource_path(std::string_view path) {
    return QStringLiteral(":/") +
           QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
}

}  // namespace

void init_icons() {
    // The static's initializer registers the resources once, however often this is called.
    static const bool done = (register_icon_resources(), true);
    (void)done;
}

double icon_size_rem(IconSize size) {
    switch (size) {
        case IconSize::XSmall:
            return 0.75;
        case IconSize::Small:
            return 0.875;
        case IconSize::Medium:
            return 1.0;
    }
    return 1.0;
}

// An empty path is a success without data, a readable file under "icons/" gives its bytes, and
// anything else is an error that names the path.
std::expected<std::optional<QByteArray>, std::string> load_icon_asset(std::string_view path) {
    if (path.empty()) return std::optional<QByteArray>{};
    if (path.starts_with(kIconPrefix)) {
        QFile file(resource_path(path));
        if (file.open(QIODevice::ReadOnly)) return std::optional<QByteArray>(file.readAll());
    }
    return std::unexpected("could not find asset at path \"" + std::string(path) + "\"");
}

std::expected<std::vector<std::string>, std::string> list_icon_assets(std::string_view prefix) {
    std::vector<std::string> paths;
    QDirIterator it(QStringLiteral(":/icons"), QDir::Files);
    while (it.hasNext()) {
        // ":/icons/lock.svg" -> "icons/lock.svg"
        std::string path = it.next().mid(2).toStdString();
        // The prefix is matched from the start of the whole path: "icons/lo" finds
        // "icons/lock.svg", "lock" does not, and an empty prefix takes them all.
        if (path.starts_with(prefix)) paths.push_back(std::move(path));
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

namespace {

QPixmap render_svg(QSvgRenderer& renderer, int size_px, qreal ratio, std::optional<QColor> tint) {
    if (size_px <= 0 || !renderer.isValid()) return {};
    // Rounded up to whole device pixels: 15 px at ratio 1.5 is 22.5, so 23.
    const int device = static_cast<int>(std::ceil(size_px * ratio));
    QPixmap pixmap(device, device);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, device, device));
        if (tint) {
            // Keep the drawing's coverage, take the colour.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(pixmap.rect(), *tint);
        }
    }
    // Set after the drawing: a painter on a pixmap with a ratio scales its coordinates, and those
    // above are device pixels already.
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

qreal effective_ratio(qreal ratio) {
    // Zero or less asks for the application's ratio, or 1 while there is no application.
    if (ratio > 0) return ratio;
    return qApp ? qApp->devicePixelRatio() : 1.0;
}

}  // namespace

// Parses the bytes anew at each call and keeps nothing, unlike icon_pixmap.
QPixmap svg_pixmap(const QByteArray& svg, int size_px, qreal ratio, std::optional<QColor> tint) {
    if (size_px <= 0) return {};
    QSvgRenderer renderer(svg);
    return render_svg(renderer, size_px, effective_ratio(ratio), tint);
}

QPixmap icon_pixmap(std::string_view path, const QColor& color, int size_px, qreal ratio) {
    // Resolved before the key is built, so ratio 0 and the same ratio given outright share one
    // cache entry.
    ratio = effective_ratio(ratio);
    // The same icon in the same colour and size is drawn once; its parsed drawing is kept per file,
    // as windows show one icon in several colours and sizes. Pixmaps live on the GUI thread only.
    const QString name = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
    const QString key = QStringLiteral("velmo-icon|%1|%2|%3|%4")
                            .arg(name)
                            .arg(color.rgba(), 8, 16, QLatin1Char('0'))
                            .arg(size_px)
                            .arg(ratio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    static std::unordered_map<QString, std::unique_ptr<QSvgRenderer>> drawings;
    // operator[] adds an empty entry for a new name; the failure branch below takes it out again.
    // An empty path and a load error both end there, with a null pixmap.
    auto& renderer = drawings[name];
    if (!renderer) {
        const auto bytes = load_icon_asset(path);
        const std::optional<QByteArray> drawing = bytes ? *bytes : std::nullopt;
        if (!drawing) {
            drawings.erase(name);
            return {};
        }
        renderer = std::make_unique<QSvgRenderer>(*drawing);
    }
    pixmap = render_svg(*renderer, size_px, ratio, color);
    // QPixmapCache may drop the pixmap later; the renderer stays, so the icon is then drawn again
    // without reading or parsing the file.
    if (!pixmap.isNull()) QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QIcon icon(std::string_view path, const QColor& color, int size_px) {
    const QPixmap pixmap = icon_pixmap(path, color, size_px);
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

IconLabel::IconLabel(QString path, std::string color_key, int size_px, QWidget* parent)
    : QLabel(parent), path_(std::move(path)), color_key_(std::move(color_key)), size_px_(size_px) {
    setFixedSize(size_px_, size_px_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&Theme::global(), &Theme::changed, this, &IconLabel::refresh);
    refresh();
}

void IconLabel::set_icon(QString path) {
    path_ = std::move(path);
    refresh();
}

void IconLabel::set_color_key(std::string color_key) {
    // The same colour again draws nothing new: an icon render is not free.
    if (color_key == color_key_ && !fixed_color_) return;
    color_key_ = std::move(color_key);
    // A fixed colour left in place would go on hiding the key, which is why the early return above
    // also asks for it.
    fixed_color_.reset();
    refresh();
}

// The fixed colour wins over the key and stays through theme changes until set_color_key drops it.
void IconLabel::set_color(const QColor& color) {
    fixed_color_ = color;
    refresh();
}

void IconLabel::set_size_px(int size_px) {
    if (size_px == size_px_) return;
    size_px_ = size_px;
    setFixedSize(size_px_, size_px_);
    refresh();
}

QColor IconLabel::color() const {
    return fixed_color_ ? *fixed_color_ : Theme::global().color(color_key_);
}

void IconLabel::refresh() {
    // A path that gives no drawing leaves the label blank, as the pixmap is then null.
    setPixmap(icon_pixmap(path_.toStdString(), color(), size_px_));
}

}  // namespace velmo::ui::kit
