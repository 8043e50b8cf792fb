#include "ui/kit/font_weight.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

namespace velmo::ui::kit {
namespace {

QImage drawn(const QFont& font) {
    QImage image(240, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Velmo 0123 Wg Äß"));
    return image;
}

QFont sized(int pixels, bool italic = false) {
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    font.setItalic(italic);
    return font;
}

const QFont::Weight kWeights[] = {QFont::Thin,   QFont::ExtraLight, QFont::Light,
                                  QFont::Normal, QFont::Medium,     QFont::DemiBold,
                                  QFont::Bold,   QFont::ExtraBold,  QFont::Black};

TEST(DrawnWeight, DrawsTheSamePixelsAsTheWeightAskedFor) {
    for (const int pixels : {8, 10, 13}) {
        for (const bool italic : {false, true}) {
            for (const auto weight : kWeights) {
                QFont asked = sized(pixels, italic);
                asked.setWeight(weight);
                const QFont given = with_drawn_weight(sized(pixels, italic), weight);
                EXPECT_EQ(given.pixelSize(), pixels);
                EXPECT_EQ(given.italic(), italic);
                EXPECT_TRUE(drawn(given) == drawn(asked))
                    << pixels << " px, weight " << weight << (italic ? ", italic" : "");
            }
        }
    }
}

TEST(DrawnWeight, KeepsWeightsThatMayBeSynthesizedOrAreExact) {
    // From Bold up a lighter face may be emboldened, which its own weight would not do.
    for (const auto weight : {QFont::Normal, QFont::Bold, QFont::ExtraBold, QFont::Black})
        EXPECT_EQ(with_drawn_weight(sized(10), weight).weight(), weight) << weight;
    EXPECT_EQ(with_drawn_weight(sized(10, true), QFont::Medium).weight(), QFont::Medium);
}

TEST(DrawnWeight, AWeightBetweenFacesBecomesTheWeightOfAFaceThatDraws) {
    for (const auto weight : kWeights) {
        const QFont given = with_drawn_weight(sized(10), weight);
        if (given.weight() == weight) continue;
        // Asked again, the face's own weight stays: the answer is a weight the family has.
        EXPECT_EQ(with_drawn_weight(sized(10), given.weight()).weight(), given.weight()) << weight;
        EXPECT_LT(given.weight(), QFont::Bold) << weight;
    }
}

TEST(DrawnWeight, FollowsTheApplicationFontAcrossFamilies) {
    // A font naming no family takes the application's: after the application's family changes,
    // a size asked before under the other family still draws as the weight asked for.
    const QFont before = QApplication::font();
    // C059 and P052 each have a Roman face at Regular and at Medium.
    for (const char* family : {"DejaVu Sans", "URW Gothic", "C059", "P052", "DejaVu Sans"}) {
        QApplication::setFont(QFont(QString::fromLatin1(family)));
        for (const int pixels : {10, 13}) {
            for (const auto weight : {QFont::Light, QFont::Medium, QFont::DemiBold}) {
                QFont plain;
                plain.setPixelSize(pixels);
                QFont asked = plain;
                asked.setWeight(weight);
                EXPECT_TRUE(drawn(with_drawn_weight(plain, weight)) == drawn(asked))
                    << family << ", " << pixels << " px, weight " << weight;
            }
        }
    }
    QApplication::setFont(before);
}

}  // namespace
}  // namespace velmo::ui::kit
