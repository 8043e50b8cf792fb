/*
 * Holds paint_rounded_box to the pixels that Qt's style sheets paint for the same box. For each
 * case a widget styled by a sheet is rendered into one image and the kit paints into another of
 * equal size and fill; then the two are compared pixel by pixel, with no tolerance. A change to
 * the painting therefore has to match the sheet's antialiasing and blending as well as its shape.
 */
#include "ui/kit/rounded_box.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <memory>

namespace velmo::ui::kit {
namespace {

enum class Kind { Button, Field, Combo };

struct Case {
    const char* name;
    Kind kind;
    QSize size;
    int radius;
    // A null colour differs from "transparent": a transparent border still takes its one pixel of
    // width, a null one is left out of the box.
    const char* background;  // nullptr: none
    const char* border;      // nullptr: "border: none"
};

// A widget of the kind styled by a sheet, its text, caret and arrow left out: only the box.
std::unique_ptr<QWidget> sheet_styled(const Case& c) {
    std::unique_ptr<QWidget> widget;
    QString selector;
    switch (c.kind) {
        case Kind::Button:
            widget = std::make_unique<QPushButton>();
            selector = QStringLiteral("QPushButton");
            break;
        case Kind::Field:
            widget = std::make_unique<QLineEdit>();
            selector = QStringLiteral("QLineEdit");
            break;
        case Kind::Combo:
            widget = std::make_unique<QComboBox>();
            selector = QStringLiteral("QComboBox");
            break;
    }
    const QString background =
        c.background ? QStringLiteral("background: %1;").arg(c.background) : QString();
    const QString border = c.border ? QStringLiteral("border: 1px solid %1;").arg(c.border)
                                    : QStringLiteral("border: none;");
    // The first arg() call fills %1 to %3 together, which leaves %4 as the lowest marker for the
    // radius in the second call.
    widget->setStyleSheet(QStringLiteral("%1 { %2 %3 border-radius: %4px; padding: 3px 6px; }"
                                         "QComboBox::drop-down { border: none; width: 20px; }"
                                         "QComboBox::down-arrow { image: none; }")
                              .arg(selector, background, border)
                              .arg(c.radius));
    // The widget is never shown and sits in no layout, so its size has to be set by hand.
    widget->resize(c.size);
    return widget;
}

QImage blank(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory. Both images need the same opaque ground, or
    // translucent colours would blend with different pixels.
    image.fill(QColor(0xf4, 0xf4, 0xf5));
    return image;
}

// Every pixel of the box as the sheet paints it, the colours translucent ones as well, since
// their overlaps at the corners show any stroke painted twice or in another order.
TEST(RoundedBox, PaintsWhatTheSheetPaints) {
    // Eight-digit colours carry their alpha first, so "#802563eb" is about half opaque. The two 31
    // by 17 boxes sit on either side of the limit for the radius: twice 8 is 16 and fits the
    // height of 17, twice 9 is 18 and does not.
    const Case cases[] = {
        {"light button", Kind::Button, {140, 28}, 6, "#f4f4f5", "#e4e4e7"},
        {"dark button", Kind::Button, {140, 28}, 6, "#27272a", "#3f3f46"},
        {"primary button, see-through border",
         Kind::Button,
         {180, 28},
         6,
         "#18181b",
         "transparent"},
        {"large-text button", Kind::Button, {212, 36}, 6, "#ffffff", "#e4e4e7"},
        {"translucent border and face", Kind::Button, {140, 28}, 6, "#802563eb", "#40ff0000"},
        {"nav item, no border", Kind::Button, {149, 26}, 6, "#e4e4e7", nullptr},
        {"square corners", Kind::Button, {140, 28}, 0, "#ffffff", "#80e4e4e7"},
        {"corners as round as the box allows", Kind::Button, {31, 17}, 8, "#ffffff", "#e4e4e7"},
        {"corners too round for the box", Kind::Button, {31, 17}, 9, "#ffffff", "#e4e4e7"},
        {"border only", Kind::Button, {60, 24}, 4, nullptr, "#a1a1aa"},
        {"search field", Kind::Field, {314, 25}, 6, "#ffffff", "#e4e4e7"},
        {"focused dark search field", Kind::Field, {314, 25}, 6, "#09090b", "#d4d4d8"},
        {"large-text search field", Kind::Field, {420, 32}, 6, "#ffffff", "#e4e4e7"},
        {"combo box", Kind::Combo, {123, 26}, 6, "#ffffff", "#e4e4e7"},
        {"large-text dark combo box", Kind::Combo, {160, 33}, 8, "#09090b", "#27272a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto widget = sheet_styled(c);
        QImage by_sheet = blank(c.size);
        // DrawChildren alone drops the default DrawWindowBackground flag, which would fill the
        // widget's background behind the box and hide the blank ground at the corners.
        widget->render(&by_sheet, QPoint(), QRegion(), QWidget::DrawChildren);

        QImage by_kit = blank(c.size);
        {
            // The inner scope ends the painter before the image is read.
            QPainter painter(&by_kit);
            // An invalid QColor stands for a part that is absent, matching the null entries of the
            // case.
            paint_rounded_box(painter, QRect(QPoint(), c.size),
                              {c.background ? QColor(c.background) : QColor(),
                               c.border ? QColor(c.border) : QColor(), c.radius});
        }
        int differing = 0;
        // Stays at -1,-1 when the images agree. Otherwise it holds the topmost differing pixel,
        // the leftmost in its row, as the loops run row by row.
        QPoint first(-1, -1);
        for (int y = 0; y < c.size.height(); ++y) {
            for (int x = 0; x < c.size.width(); ++x) {
                if (by_sheet.pixel(x, y) == by_kit.pixel(x, y)) continue;
                if (differing++ == 0) first = {x, y};
            }
        }
        // Checked once per case, so a wrong box gives one message with a count and a place to
        // look, not one for each pixel.
        EXPECT_EQ(differing, 0) << "first at " << first.x() << "," << first.y();
    }
}

}  // namespace
}  // namespace velmo::ui::kit
