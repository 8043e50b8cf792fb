/*
 * Checks the two ways a destructive menu entry gets its warning colour: a bare label from
 * danger_menu_label, and a whole menu entry from add_danger_action. The first test flips the
 * process-wide theme under a label that already exists and reads its palette after each flip. The
 * second finds the label inside the entry's widget, then sends real mouse and key events to the
 * shown menu and counts the triggers.
 */
#include "ui/ui_helpers/danger_menu_label.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QWidgetAction>
#include <memory>

#include "support/qt_application.h"
#include "ui/kit/theme.h"

namespace velmo::ui {
namespace {

TEST(DangerMenuLabel, TakesEachThemesDangerColourAndTheTextAsGiven) {
    const bool was_dark = kit::Theme::global().is_dark();
    // Built before the loop changes the mode, so matching colours in both rounds show that a
    // living label follows the theme.
    std::unique_ptr<QLabel> drop(
        danger_menu_label(QStringLiteral("Drop %{p0}… done: Drop users…")));
    QLabel rename(QStringLiteral("Rename…"));
    for (bool dark : {false, true}) {
        kit::Theme::global().set_dark(dark);
        EXPECT_EQ(drop->palette().color(QPalette::WindowText),
                  kit::Theme::global().color("danger.background"));
        EXPECT_NE(rename.palette().color(QPalette::WindowText),
                  kit::Theme::global().color("danger.background"));
    }
    EXPECT_EQ(drop->text(), QStringLiteral("Drop %{p0}… done: Drop users…"));
    // The theme is shared by the whole process. A failed EXPECT does not return, so this still
    // runs after a wrong colour.
    kit::Theme::global().set_dark(was_dark);
}

TEST(DangerMenuEntry, DrawsItsLabelInTheDangerColourAndAClickOrTheKeysTriggerIt) {
    QMenu menu;
    menu.addAction(QStringLiteral("Rename…"));
    QAction* drop =
        add_danger_action(&menu, QStringLiteral("Drop Table…"), QStringLiteral("icons/trash.svg"));
    int dropped = 0;
    QObject::connect(drop, &QAction::triggered, [&] { ++dropped; });
    EXPECT_EQ(drop->text(), QStringLiteral("Drop Table…"));
    auto* entry = qobject_cast<QWidgetAction*>(drop);
    ASSERT_NE(entry, nullptr);
    QLabel* label = nullptr;
    for (auto* candidate : entry->defaultWidget()->findChildren<QLabel*>())
        if (candidate->text() == QStringLiteral("Drop Table…")) label = candidate;
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->palette().color(QPalette::WindowText),
              kit::Theme::global().color("danger.background"));

    menu.popup(QPoint(40, 40));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(dropped, 1);
    menu.popup(QPoint(40, 40));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    // The first Down lands on "Rename…" and the second on the danger entry. Return then takes the
    // count from 1 to 2.
    QTest::keyClick(&menu, Qt::Key_Down);
    QTest::keyClick(&menu, Qt::Key_Down);
    QTest::keyClick(&menu, Qt::Key_Return);
    EXPECT_EQ(dropped, 2) << "by keys";
}

}  // namespace
}  // namespace velmo::ui
