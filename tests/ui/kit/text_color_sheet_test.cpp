#include "ui/kit/text_color_sheet.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/kit/theme.h"

namespace velmo::ui::kit {
namespace {

// A frame holding a label, both with `sheet` on the frame, as the frame draws them.
QImage drawn_with(const QString& sheet) {
    QWidget frame;
    auto* layout = new QVBoxLayout(&frame);
    layout->addWidget(new QLabel(QStringLiteral("Velmo 0123"), &frame));
    frame.setStyleSheet(sheet);
    frame.resize(120, 40);
    return frame.grab().toImage();
}

// The whole rule must style a widget and its children exactly as the bare declaration, which Qt
// reads as that rule after a failed parse.
TEST(TextColorSheet, DrawsAsTheBareColourDeclaration) {
    const QColor colours[] = {QColor(0xd0, 0x30, 0x20), QColor(0x20, 0x60, 0xc0, 0x80),
                              Theme::global().color("muted.foreground")};
    const QImage unstyled = drawn_with(QString());
    for (const QColor& colour : colours) {
        const QImage bare = drawn_with(QStringLiteral("color: %1;").arg(css_color(colour)));
        const QImage whole = drawn_with(text_color_sheet(colour));
        EXPECT_EQ(whole, bare) << colour.name(QColor::HexArgb).toStdString();
        EXPECT_NE(whole, unstyled) << colour.name(QColor::HexArgb).toStdString();
    }
}

TEST(TextColorSheet, SetsTheWidgetsTextColour) {
    const QColor colour(0x12, 0x34, 0x56);
    QLabel label(QStringLiteral("Velmo"));
    label.setStyleSheet(text_color_sheet(colour));
    label.ensurePolished();
    EXPECT_EQ(label.palette().color(QPalette::WindowText), colour);
}

}  // namespace
}  // namespace velmo::ui::kit
