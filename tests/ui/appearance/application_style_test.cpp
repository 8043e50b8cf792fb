#include "ui/appearance/application_style.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QStyleFactory>
#include <QStyleOption>
#include <memory>

#include "support/qt_application.h"

namespace velmo::ui::appearance {
namespace {

QImage drawn(const QIcon& icon, int size, qreal ratio) {
    return icon.pixmap(QSize(size, size), ratio).toImage();
}

// The extension icon is made at its first use, and draws as the platform style's own: at each
// size and pixel ratio, in the direction of the moment it was asked for.
TEST(ApplicationStyle, TheMenuBarsExtensionIconDrawsAsThePlatformStylesOwn) {
    const std::unique_ptr<QStyle> platform(QStyleFactory::create(QStringLiteral("Fusion")));
    ASSERT_TRUE(platform);
    ApplicationStyle ours(QStyleFactory::create(QStringLiteral("Fusion")));
    for (const auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        QStyleOption option;
        option.direction = direction;
        const QIcon deferred =
            ours.standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &option);
        const QIcon expected =
            platform->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &option);
        ASSERT_FALSE(deferred.isNull());
        EXPECT_EQ(deferred.availableSizes(), expected.availableSizes());
        for (const int size : {16, 24, 32})
            for (const qreal ratio : {1.0, 2.0})
                EXPECT_EQ(drawn(deferred, size, ratio), drawn(expected, size, ratio))
                    << "size " << size << " ratio " << ratio << " direction " << direction;
    }

    // Without an option the application's direction counts as it was when the icon was asked for.
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    const QIcon asked_right_to_left =
        ours.standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    QStyleOption right_to_left;
    right_to_left.direction = Qt::RightToLeft;
    EXPECT_EQ(
        drawn(asked_right_to_left, 16, 1.0),
        drawn(platform->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &right_to_left),
              16, 1.0));

    // Other icons are the platform style's as they are.
    EXPECT_EQ(drawn(ours.standardIcon(QStyle::SP_LineEditClearButton), 16, 1.0),
              drawn(platform->standardIcon(QStyle::SP_LineEditClearButton), 16, 1.0));
}

}  // namespace
}  // namespace velmo::ui::appearance
