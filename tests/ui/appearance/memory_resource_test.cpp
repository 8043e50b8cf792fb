#include "ui/appearance/memory_resource.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>

#include "support/qt_application.h"

namespace velmo::ui::appearance {
namespace {

QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QByteArray square_svg(const char* colour) {
    return QByteArray(
               "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 4 4'>"
               "<rect width='4' height='4' fill='") +
           colour + "'/></svg>";
}

// Each file reads back as given, under its own name, beside the others made before it: empty,
// binary and long contents, and names whose hashes order them either way.
TEST(MemoryResource, FilesReadBackAsGivenBesideEachOther) {
    struct Case {
        QString name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {QStringLiteral("a.svg"), square_svg("#ff0000")},
        {QStringLiteral("empty.txt"), QByteArray()},
        {QStringLiteral("bytes.bin"), QByteArray("\0\x01\xff\r\n", 5)},
        {QStringLiteral("long-name-\u00e9\u4e2d.txt"), QByteArray(300000, 'x')},
        {QStringLiteral("b.svg"), square_svg("#0000ff")},
    };
    std::vector<QString> paths;
    for (const auto& c : cases) {
        const QString path = memory_resource(c.name, c.bytes);
        ASSERT_FALSE(path.isEmpty()) << c.name.toStdString();
        EXPECT_EQ(QFileInfo(path).fileName(), c.name);
        paths.push_back(path);
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name.toStdString());
        EXPECT_EQ(read(paths[i]), cases[i].bytes);
        EXPECT_EQ(memory_resource(cases[i].name, cases[i].bytes), paths[i]) << "a second file";
    }
}

// A path a sheet names as an image draws as that image: the suffix picks the SVG reader.
TEST(MemoryResource, AnSvgFileDrawsAsAnIcon) {
    const QString path = memory_resource(QStringLiteral("green.svg"), square_svg("#00ff00"));
    const QImage image = QIcon(path).pixmap(8, 8).toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixelColor(4, 4), QColor(0, 255, 0));
}

TEST(MemoryResource, NamesThatAreNoPlainFileNameAreRefused) {
    for (const QString& name : {QString(), QStringLiteral("a/b.svg"), QStringLiteral("/a.svg")})
        EXPECT_EQ(memory_resource(name, "x"), QString()) << name.toStdString();
}

}  // namespace
}  // namespace velmo::ui::appearance
