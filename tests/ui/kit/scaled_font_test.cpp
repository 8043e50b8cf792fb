// The program's fonts are sized in pixels: scaling one goes by its pixel size, never by the point
// size a pixel-sized font does not have (Qt warns "QFont::setPointSizeF: Point size <= 0" and
// leaves the size as it was).

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include "ui/kit/chip.h"
#include "ui/kit/sizes.h"

namespace velmo::ui::kit {
namespace {

QStringList font_warnings;

void record_font_warning(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (text.contains("Point size <= 0")) font_warnings << text;
}

// Collects Qt's point-size warnings while it lives.
class FontWarnings {
  public:
    FontWarnings() : previous_(qInstallMessageHandler(record_font_warning)) {
        font_warnings.clear();
    }
    ~FontWarnings() { qInstallMessageHandler(previous_); }

  private:
    QtMessageHandler previous_;
};

QFont pixel_font(int pixels) {
    QFont font;
    font.setPixelSize(pixels);
    return font;
}

TEST(ScaledFont, ScalesThePixelOrThePointSizeTheFontHas) {
    QFont points;
    points.setPointSizeF(12);
    struct Case {
        QFont font;
        double factor;
        int pixels;         // expected pixel size, -1 for a point-sized font
        double point_size;  // expected point size, -1 for a pixel-sized font
    };
    const Case cases[] = {
        {pixel_font(16), 0.75, 12, -1},
        {pixel_font(13), 0.85, 11, -1},
        {pixel_font(2), 0.1, 1, -1},  // never below one pixel
        {points, 1.5, -1, 18},
    };
    FontWarnings warnings;
    for (const auto& c : cases) {
        const QFont scaled = scaled_font(c.font, c.factor);
        EXPECT_EQ(scaled.pixelSize(), c.pixels) << c.factor;
        EXPECT_DOUBLE_EQ(scaled.pointSizeF(), c.point_size) << c.factor;
    }
    EXPECT_TRUE(font_warnings.isEmpty()) << font_warnings.join('\n').toStdString();
}

// A chip painted over the program's pixel-sized fonts draws its label in the chip's own font.
TEST(ScaledFont, AChipUnderAPixelSizedFontDrawsItsTextInTheChipFont) {
    QImage image(300, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(pixel_font(20));
    FontWarnings warnings;
    const QString text = QStringLiteral("varchar");
    const int right = paint_chip(painter, image.rect(), 0, text, ChipTone::Muted, true);
    EXPECT_EQ(right + 1, chip_width(QFontMetrics(chip_font(), &image), text, true));
    EXPECT_TRUE(font_warnings.isEmpty()) << font_warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace velmo::ui::kit
