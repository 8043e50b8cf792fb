/*
 * Checks that a form which held the focus while busy does not pull it back once the user or the
 * program has moved on. Each case builds a fresh form, starts its work with begin(), changes
 * something meanwhile, and calls end() to see where the focus stays. The window must be active
 * before begin(), since a widget has keyboard focus only in the active window.
 */
#include "ui/kit/busy_focus.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "support/qt_application.h"

namespace velmo::ui::kit {
namespace {

// A form whose Test button is pressed and disabled while it works: Qt hands its focus to Cancel.
struct BusyForm {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // A QPointer because one case deletes the button mid-work; it then turns null and end() skips
    // it.
    QPointer<QPushButton> test = new QPushButton(QStringLiteral("Test"), window.get());
    QPushButton* cancel = new QPushButton(QStringLiteral("Cancel"), window.get());
    BusyFocus focus;

    BusyForm() {
        test->setGeometry(0, 0, 60, 30);
        cancel->setGeometry(70, 0, 60, 30);
        window->resize(140, 40);
        window->show();
        QApplication::setActiveWindow(window.get());
    }
    void begin() {
        test->setFocus(Qt::TabFocusReason);
        // Must come before the button is disabled, as disabling moves the focus away; the note
        // after it can then record where Qt put it.
        focus.hold(window.get());
        test->setEnabled(false);
        focus.note_handed_on(window.get());
    }
    void end() {
        // Enabled before the focus is given back, because a disabled widget cannot take it.
        if (test) test->setEnabled(true);
        focus.give_back(window.get());
    }
};

// What happens elsewhere while the form works keeps the focus where it went: another window, a
// question in front of the form, the pressed button gone, the form closed.
TEST(BusyFocus, GivesNothingBackThatMovedOrWentMeanwhile) {
    {
        SCOPED_TRACE("another window");
        BusyForm form;
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.window.get()));
        form.begin();
        QWidget other;
        auto* typing = new QLineEdit(&other);
        other.show();
        QApplication::setActiveWindow(&other);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        typing->setFocus(Qt::MouseFocusReason);
        form.end();
        EXPECT_EQ(QApplication::activeWindow(), &other);
        EXPECT_EQ(QApplication::focusWidget(), typing);
    }
    {
        SCOPED_TRACE("a question in front");
        BusyForm form;
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.window.get()));
        form.begin();
        // Declared after `form`, so it is destroyed first; otherwise the form's window would
        // delete this stack object as its child.
        QDialog question(form.window.get());
        auto* answer = new QPushButton(QStringLiteral("OK"), &question);
        question.setWindowModality(Qt::WindowModal);
        question.show();
        QApplication::setActiveWindow(&question);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&question));
        answer->setFocus(Qt::TabFocusReason);
        form.end();
        EXPECT_EQ(QApplication::focusWidget(), answer);
    }
    {
        SCOPED_TRACE("the pressed button deleted");
        BusyForm form;
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.window.get()));
        form.begin();
        // Confirms that disabling the button really moved the focus to Cancel, or the same check
        // after end() would prove little.
        ASSERT_TRUE(form.cancel->hasFocus());
        delete form.test.data();
        form.end();
        EXPECT_TRUE(form.cancel->hasFocus());
    }
    {
        SCOPED_TRACE("the form closed");
        BusyForm form;
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.window.get()));
        form.begin();
        form.window->close();
        form.end();
        EXPECT_FALSE(form.test->hasFocus());
        // A closed window has no keyboard focus but still remembers which child would get it, so
        // this catches a change that hasFocus() alone would miss.
        EXPECT_EQ(form.window->focusWidget(), form.cancel);
    }
}

}  // namespace
}  // namespace velmo::ui::kit
