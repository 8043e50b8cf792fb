/*
 * Opens confirmation dialogs through confirm() on the fixture's shown window and checks their
 * texts, their body and when the action runs. Each dialog is held in a QPointer, because a closed
 * dialog deletes itself and the pointer then turns null, which is what gone() waits for. Actions
 * report back through locals captured by reference, so those locals must outlive the dialog's last
 * click. The fixture sets English before and after each test, so a locale switched here does not
 * leak into the next one.
 */
#include "ui/danger_dialog/danger_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "ui/danger_dialog/dialog_fixture.h"
#include "ui/kit/button.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::danger_dialog {
namespace {

using ConfirmDialog = testing::DialogWindow;

TEST_F(ConfirmDialog, ShowsTheCallersTextsWithADangerConfirmAndCancel) {
    QPointer<kit::Dialog> dialog =
        confirm(&window, QStringLiteral("Delete key \"a\"?"), QStringLiteral("Delete"),
                QStringLiteral("  This cannot be undone.  "), [](QWidget*) { return true; });
    EXPECT_EQ(dialog->title(), QStringLiteral("Delete key \"a\"?"));
    // The spaces at both ends are expected back, so the message must reach the dialog untrimmed.
    EXPECT_EQ(dialog->description(), QStringLiteral("  This cannot be undone.  "));
    EXPECT_EQ(dialog->confirm_button()->text(), QStringLiteral("Delete"));
    EXPECT_EQ(dialog->confirm_button()->button_style(), kit::ButtonStyle::Danger);
    EXPECT_EQ(dialog->cancel_button()->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(dialog->cancel_button()->isVisible());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->parentWidget(), &window);
    dialog->cancel();
}

TEST_F(ConfirmDialog, CancelLabelFollowsTheLanguage) {
    const std::vector<std::pair<const char*, const char*>> cases{{"en", "Cancel"},
                                                                 {"zh-CN", "取消"}};
    for (const auto& [locale, label] : cases) {
        // Set before the dialog is built, because the label is expected in the language in force
        // at that moment.
        lib::i18n::set_locale(locale);
        QPointer<kit::Dialog> dialog =
            confirm(&window, QStringLiteral("t"), QStringLiteral("Go"), std::monostate{}, nullptr);
        EXPECT_EQ(dialog->cancel_button()->text(), QString::fromUtf8(label));
        dialog->cancel();
    }
}

TEST_F(ConfirmDialog, ContentIsAMessageNothingOrABuilder) {
    // An empty message is accepted and leaves the description empty.
    QPointer<kit::Dialog> empty =
        confirm(&window, QStringLiteral("t"), QStringLiteral("Go"), QString(), nullptr);
    EXPECT_TRUE(empty->description().isEmpty());
    empty->cancel();

    // Declared outside the builder so the label can be inspected afterwards; it stays null if the
    // builder never ran.
    QPointer<QLabel> box;
    QPointer<kit::Dialog> built =
        confirm(&window, QStringLiteral("t"), QStringLiteral("Go"),
                ContentBuilder([&](kit::Dialog& dialog) {
                    dialog.set_description(QStringLiteral("This will delete the key."));
                    box = new QLabel(QStringLiteral("user:42"));
                    dialog.add_body(box);
                }),
                nullptr);
    EXPECT_EQ(built->description(), QStringLiteral("This will delete the key."));
    ASSERT_TRUE(box);
    EXPECT_TRUE(built->isAncestorOf(box));
    built->cancel();
}

TEST_F(ConfirmDialog, TheActionRunsOnConfirmOnlyAndItsAnswerDecidesTheClose) {
    int runs = 0;
    // Captured by reference, so the test can change the reply between clicks: the first click
    // returns false and leaves the dialog open with runs at 1, the second returns true and closes
    // it with runs at 2.
    bool answer = false;
    QWidget* seen_window = nullptr;
    QPointer<kit::Dialog> dialog =
        confirm(&window, QStringLiteral("Reset Sequence"), QStringLiteral("Reset"),
                std::monostate{}, [&](QWidget* target) {
                    ++runs;
                    seen_window = target;
                    return answer;
                });
    QTest::mouseClick(dialog->confirm_button(), Qt::LeftButton);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(seen_window, &window);
    // Stops the test here if the dialog is gone, since the lines below dereference it.
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());  // the value was refused: open for a corrected one
    answer = true;
    QTest::mouseClick(dialog->confirm_button(), Qt::LeftButton);
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(gone(dialog));
}

TEST_F(ConfirmDialog, LeavingAnyOtherWayRunsNothing) {
    // Shared by the three rounds (0 the cancel button, 1 the close button, 2 the Escape key), so a
    // single run in one of them breaks the final check for 0.
    int runs = 0;
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        QPointer<kit::Dialog> dialog = confirm(&window, QStringLiteral("t"), QStringLiteral("Go"),
                                               std::monostate{}, [&](QWidget*) {
                                                   ++runs;
                                                   return true;
                                               });
        if (way == 0) QTest::mouseClick(dialog->cancel_button(), Qt::LeftButton);
        if (way == 1) QTest::mouseClick(dialog->close_button(), Qt::LeftButton);
        if (way == 2) QTest::keyClick(dialog.data(), Qt::Key_Escape);
        EXPECT_TRUE(gone(dialog));
    }
    EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace velmo::ui::danger_dialog
