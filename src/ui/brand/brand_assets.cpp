/*
 * Serves the brand SVG files from the compiled-in resources and hands other paths to the kit's
 * icon functions. init_assets has to run first, as the lookups read registered resources.
 */
#include "ui/brand/brand_assets.h"

#include <QResource>

#include "ui/kit/icons.h"

// Stands outside the namespaces because Q_INIT_RESOURCE declares an external function and does not
// work inside one.
static void register_brand_resources() {
    Q_INIT_RESOURCE(brand);
}

namespace velmo::ui::brand {
namespace {

// The resource file's bytes, borrowed: the logos are stored uncompressed.
QByteArray borrowed_bytes(std::string_view path) {
    const QResource resource(QStringLiteral(":/") +
                             QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
    if (!resource.isValid()) return {};
    // Stored bytes can be lent only when uncompressed; otherwise the caller gets an unpacked copy.
    if (resource.compressionAlgorithm() != QResource::NoCompression)
        return resource.uncompressedData();
    return QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()),
                                   static_cast<qsizetype>(resource.size()));
}

bool is_brand_path(std::string_view path) {
    for (const auto brand : kBrandPaths)
        if (brand == path) return true;
    return false;
}

}  // namespace

void init_assets() {
    kit::init_icons();
    // The initialiser of a static local runs once, so repeated calls do not register the files
    // again.
    static const bool done = (register_brand_resources(), true);
    (void)done;
}

std::expected<std::optional<QByteArray>, std::string> BrandAssets::load(
    std::string_view path) const {
    if (is_brand_path(path)) return std::optional<QByteArray>(borrowed_bytes(path));
    return kit::load_icon_asset(path);
}

std::expected<std::vector<std::string>, std::string> BrandAssets::list(
    std::string_view prefix) const {
    auto paths = kit::list_icon_assets(prefix);
    if (!paths) return std::unexpected(paths.error());
    for (const auto brand : kBrandPaths)
        if (brand.starts_with(prefix)) paths->emplace_back(brand);
    return paths;
}

QPixmap asset_pixmap(std::string_view path, int size_px, qreal ratio) {
    const auto bytes = BrandAssets{}.load(path);
    // Covers both an error and an answer without bytes.
    if (!bytes || !*bytes) return {};
    return kit::svg_pixmap(**bytes, size_px, ratio);
}

}  // namespace velmo::ui::brand
