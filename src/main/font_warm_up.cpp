#include "main/font_warm_up.h"

#include <fontconfig/fontconfig.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QStringList>

namespace velmo::main {
namespace {

// The style sheet's drop-down chevron is an SVG file, for which the first window's polish loads
// Qt's SVG icon engine and reads the image's size through Qt's SVG image plugin. Loaded here, the
// libraries are already mapped and bound when the UI thread asks for them.
void load_svg_plugins() {
    QByteArray svg("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1 1'/>");
    QBuffer buffer(&svg);
    (void)QImageReader(&buffer, "svg").size();
    for (const QString& folder : QCoreApplication::libraryPaths()) {
        const QDir engines(folder + QStringLiteral("/iconengines"));
        for (const QString& name : engines.entryList(QDir::Files)) {
            QPluginLoader plugin(engines.filePath(name));
            const QJsonArray keys = plugin.metaData()[QStringLiteral("MetaData")]
                                        .toObject()[QStringLiteral("Keys")]
                                        .toArray();
            // Destroying the loader leaves the library loaded.
            if (keys.contains(QStringLiteral("svg"))) {
                (void)plugin.load();
                return;
            }
        }
    }
}

}  // namespace

FontWarmUp::FontWarmUp()
    : thread_([this] {
          (void)FcInit();
          configured_.count_down();
          go_.acquire();
          if (!list_) return;
          (void)QFontDatabase::families();
      }) {}

FontWarmUp::~FontWarmUp() {
    release(false);
    if (thread_.joinable()) thread_.join();
    if (plugins_.joinable()) plugins_.join();
}

void FontWarmUp::release(bool list) {
    if (released_) return;
    released_ = true;
    list_ = list;
    go_.release();
}

FontWarmUp::Listing FontWarmUp::list_families() {
    release(true);
    plugins_ = std::thread(load_svg_plugins);
    return Listing(*this);
}

FontWarmUp::Listing::~Listing() {
    if (owner_.thread_.joinable()) owner_.thread_.join();
    if (owner_.plugins_.joinable()) owner_.plugins_.join();
}

}  // namespace velmo::main
