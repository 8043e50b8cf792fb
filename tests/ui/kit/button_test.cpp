#include "ui/kit/button.h"

#include <gtest/gtest.h>

#include <QTest>

namespace velmo::ui::kit {
namespace {

// A busy button stays enabled but takes no click, by mouse or by key, until it is idle again.
TEST(Button, WhileLoadingItIsEnabledAndIgnoresClicks) {
    Button button(ButtonStyle::Ghost, QStringLiteral("Refresh"));
    button.resize(80, 24);
    button.show();
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });

    button.set_loading(true, QStringLiteral("icons/refresh-cw.svg"));
    EXPECT_TRUE(button.loading());
    EXPECT_TRUE(button.isEnabled());
    QTest::mouseClick(&button, Qt::LeftButton);
    button.setFocus();
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_EQ(clicks, 0);

    button.set_loading(false, QStringLiteral("icons/refresh-cw.svg"));
    EXPECT_FALSE(button.loading());
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace velmo::ui::kit
