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

// The warm-up loads Qt's SVG plugins on its own thread: the UI thread's icons and image reads of
// an SVG file must work with them afterwards, as the style sheet's chevron does.
TEST(FontWarmUp, SvgPluginsItLoadedServeTheUiThread) {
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
}

}  // namespace
}  // namespace velmo::main
