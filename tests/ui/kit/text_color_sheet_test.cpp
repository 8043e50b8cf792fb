#include "ui/kit/text_color_sheet.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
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

// Under an application style sheet a label keeps the font given with its own sheet, whether or
// not it was polished before, and keeps it when the application's sheet changes.
TEST(TextColorSheet, AFontGivenWithTheSheetOutlastsEveryPolish) {
    qApp->setStyleSheet(QStringLiteral("QPushButton { color: red; }"));
    QFont font = QApplication::font();
    font.setPixelSize(QFontInfo(font).pixelSize() + 9);
    font.setWeight(QFont::Bold);
    for (const bool shown_before : {false, true}) {
        QWidget window;
        auto* label = new QLabel(QStringLiteral("Velmo"), &window);
        if (shown_before) {
            window.show();
            QApplication::processEvents();
        }
        set_sheet_and_font(label, text_color_sheet(QColor(0x12, 0x34, 0x56)), font);
        window.show();
        QApplication::processEvents();
        for (const char* when : {"at once", "after the application's sheet changed"}) {
            EXPECT_EQ(QFontInfo(label->font()).pixelSize(), font.pixelSize())
                << when << ", shown before: " << shown_before;
            EXPECT_EQ(QFontInfo(label->font()).weight(), QFont::Bold)
                << when << ", shown before: " << shown_before;
            qApp->setStyleSheet(QStringLiteral("QPushButton { color: blue; }"));
        }
    }
    qApp->setStyleSheet(QString());
}

}  // namespace
}  // namespace velmo::ui::kit
