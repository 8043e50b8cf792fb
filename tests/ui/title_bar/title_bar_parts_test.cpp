#include "ui/title_bar/title_bar_parts.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>

#include "support/qt_application.h"
#include "ui/kit/button.h"

namespace velmo::ui::title_bar {
namespace {

// Counts the left presses that reach it.
class PressCounter : public QWidget {
  public:
    using QWidget::QWidget;
    int presses = 0;

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) ++presses;
    }
};

TEST(TitleBarParts, TheToggleRunsItsHandlerAndShowsWhatTheOwnerSays) {
    PressCounter bar;
    int clicks = 0;
    auto* toggle = title_bar_toggle(
        "redis-toggle-sidebar", "icons/panel-left.svg", "Show / Hide Sidebar", true,
        [&] { ++clicks; }, &bar);
    bar.show();
    EXPECT_EQ(toggle->objectName(), "redis-toggle-sidebar");
    EXPECT_EQ(toggle->toolTip(), "Show / Hide Sidebar");
    EXPECT_TRUE(toggle->text().isEmpty());
    EXPECT_TRUE(toggle->isChecked());
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    // The click itself does not flip the pressed look: the owner's next redraw sets it.
    EXPECT_TRUE(toggle->isChecked());
}

}  // namespace
}  // namespace velmo::ui::title_bar
