#include "main/font_warm_up.h"

#include <gtest/gtest.h>

#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QTemporaryDir>

#include "support/qt_application.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::main {
namespace {

// The warm-up loads Qt's image plugins and SVG icon engine on a thread of its own: the UI
// thread's icons and image reads must work with them afterwards, of an SVG file as the style
// sheet's chevron does and of a PNG file as the menu bar's extension icon does.
TEST(FontWarmUp, ImagePluginsItLoadedServeTheUiThread) {
    {
        FontWarmUp fonts;
        const auto listing = fonts.list_families();
    }
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("square.svg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'>"
        "<rect width='10' height='10' fill='#ff0000'/></svg>");
    file.close();

    EXPECT_EQ(QImageReader(path).size(), QSize(10, 10));
    const QImage drawn = QIcon(path).pixmap(QSize(10, 10)).toImage();
    ASSERT_EQ(drawn.size(), QSize(10, 10));
    EXPECT_EQ(drawn.pixelColor(5, 5), QColor(Qt::red));

    const QString png_path = folder.filePath(QStringLiteral("square.png"));
    QImage green(8, 8, QImage::Format_ARGB32);
    green.fill(Qt::green);
    ASSERT_TRUE(green.save(png_path, "PNG"));
    QIcon png_icon;
    png_icon.addFile(png_path, QSize(8, 8));
    const QImage read = png_icon.pixmap(QSize(8, 8)).toImage();
    ASSERT_EQ(read.size(), QSize(8, 8));
    EXPECT_EQ(read.pixelColor(4, 4), QColor(Qt::green));
}

}  // namespace
}  // namespace velmo::main
