#include "ui/kit/wheel_guard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "ui/kit/searchable_select.h"

namespace velmo::ui::kit {
namespace {

// A wheel turn one notch down over the middle of `widget`; whether the widget kept it (a turn
// left unaccepted goes on to the parents, and the scroll area around the form scrolls).
bool wheel_down(QWidget* widget) {
    const QPointF local(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent event(local, widget->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
    return event.isAccepted();
}

// A scrolling form with a plain select and a searchable one in it: the wheel scrolls the form
// past them and changes a choice only in the select the user focused.
TEST(WheelGuard, TheWheelScrollsTheFormPastAnUnfocusedSelect) {
    QScrollArea area;
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    auto* plain = new QComboBox(body);
    plain->addItems({"NO ACTION", "RESTRICT", "CASCADE", "SET NULL"});
    wheel_changes_only_when_focused(plain);
    auto* searchable = new SearchableSelect(body);
    searchable->set_choices({"customers", "orders", "invoices"});
    searchable->setCurrentIndex(0);
    layout->addWidget(plain);
    layout->addWidget(searchable);
    layout->addSpacing(2000);
    area.setWidget(body);
    area.resize(300, 200);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    area.setFocus();

    for (QComboBox* select : {plain, static_cast<QComboBox*>(searchable)}) {
        EXPECT_FALSE(wheel_down(select));
        EXPECT_EQ(select->currentIndex(), 0) << select->currentText().toStdString();
        EXPECT_FALSE(select->hasFocus());
    }

    plain->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return plain->hasFocus(); }));
    EXPECT_TRUE(wheel_down(plain));
    EXPECT_EQ(plain->currentIndex(), 1);
}

// Installed once on the application, the guard holds for a select nobody guarded by hand, made
// after it, and wheel focus no longer hands such a select the focus.
TEST(WheelGuard, OnTheApplicationItGuardsEverySelect) {
    wheel_changes_only_when_focused_everywhere();
    wheel_changes_only_when_focused_everywhere();
    QScrollArea area;
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    auto* select = new QComboBox(body);
    select->addItems({"one", "two", "three"});
    layout->addWidget(select);
    layout->addSpacing(2000);
    area.setWidget(body);
    area.resize(300, 200);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    area.setFocus();
    EXPECT_EQ(select->focusPolicy(), Qt::StrongFocus);
    EXPECT_FALSE(wheel_down(select));
    EXPECT_EQ(select->currentIndex(), 0);
    select->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return select->hasFocus(); }));
    EXPECT_TRUE(wheel_down(select));
    EXPECT_EQ(select->currentIndex(), 1);
}

}  // namespace
}  // namespace velmo::ui::kit
