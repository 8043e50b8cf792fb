// The processes tab's toolbar as drawn, without a connection.

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QLabel>

#include "support/qt_application.h"
#include "ui/appearance/application_look.h"
#include "ui/content/processes_tab/process_tab.h"
#include "ui/kit/sizes.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::process_tab {
namespace {

TEST(ProcessToolbar, CountsAreDrawnInSmallText) {
    appearance::refresh_application_look();
    QWidget window;
    auto* tab =
        new ProcessTab({"c1", "", {}, [] { return std::nullopt; }, [] { return false; }}, &window);
    window.resize(1000, 500);
    window.show();
    for (const char* name : {"process-count", "process-hidden-count"}) {
        auto* label = tab->findChild<QLabel*>(name);
        ASSERT_NE(label, nullptr) << name;
        EXPECT_EQ(QFontInfo(label->font()).pixelSize(), kit::rem_px(0.875)) << name;
        EXPECT_LT(QFontInfo(label->font()).pixelSize(), QFontInfo(tab->font()).pixelSize()) << name;
    }
}

}  // namespace
}  // namespace velmo::ui::content::process_tab
