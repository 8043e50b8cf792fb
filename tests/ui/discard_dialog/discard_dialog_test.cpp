/*
 * Checks the wording of title() and the life of a callback handed to confirm_discard(). The dialog
 * opens only once the event loop runs, so tests call confirm_discard(), fetch the dialog with
 * opened() and then confirm or cancel it. Two things are tracked for the callback: how often it
 * ran, and whether it has been destroyed, which dropped() reads from a shared reference count.
 */
#include "ui/discard_dialog/discard_dialog.h"

#include <gtest/gtest.h>

#include <QTest>
#include <memory>

#include "ui/danger_dialog/dialog_fixture.h"
#include "ui/kit/button.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::discard_dialog {
namespace {

// In English only 1 takes the singular, so 0 reads "0 uncommitted changes"; the Chinese text is
// the same for 1 and 3. The longest number is the largest 64-bit unsigned value, which would come
// out wrong if the count passed through a signed type.
TEST(DiscardTitle, CountAndLanguage) {
    struct Case {
        const char* locale;
        std::uint64_t count;
        const char* expected;
    };
    const std::vector<Case> cases{
        {"en", 1, "Discard 1 uncommitted change?"},
        {"en", 2, "Discard 2 uncommitted changes?"},
        {"en", 0, "Discard 0 uncommitted changes?"},
        {"en", 18446744073709551615ull, "Discard 18446744073709551615 uncommitted changes?"},
        {"zh-CN", 1, "放弃 1 处未提交的修改？"},
        {"zh-CN", 3, "放弃 3 处未提交的修改？"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        lib::i18n::set_locale(c.locale);
        EXPECT_EQ(title(c.count), QString::fromUtf8(c.expected));
    }
    // This test has no fixture to restore the language, so it does so itself.
    lib::i18n::set_locale("en");
}

class DiscardDialog : public danger_dialog::testing::DialogWindow {
  protected:
    // A callback that counts its runs and whose captures show when it is dropped.
    Callback counting() {
        // The unique_ptr makes the lambda move-only, so Callback must accept callables that cannot
        // be copied. The shared_ptr copy raises the count of held from 1 to 2 for as long as the
        // callback exists.
        return [this, token = std::make_unique<int>(0),
                alive = std::shared_ptr<int>(held)](QWidget* w) {
            ++runs;
            seen = w;
        };
    }
    // Runs the event loop until the window has an open dialog and returns the last one listed, or
    // null when the wait runs out, so callers assert on the result before using it.
    kit::Dialog* opened() {
        kit::Dialog* found = nullptr;
        test::process_events_until(
            [&] {
                auto open = kit::open_dialogs(&window);
                found = open.isEmpty() ? nullptr : open.back();
                return found != nullptr;
            },
            2000);
        return found;
    }
    // The callback's captures are released (it ran, or the dialog that held it is gone).
    bool dropped() {
        return test::process_events_until([&] {
            // Deferred deletes are delivered explicitly, so a closed dialog is really destroyed
            // and lets go of what it holds.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return held.use_count() == 1;
        });
    }
    // The fixture's own reference; a count of 1 means no callback shares it any more.
    std::shared_ptr<int> held = std::make_shared<int>(0);
    int runs = 0;
    QWidget* seen = nullptr;
};

TEST_F(DiscardDialog, OpensAfterTheCallWithTheDefaultLabel) {
    confirm_discard(&window, title(2), QStringLiteral("Continuing will discard them."),
                    std::nullopt, counting());
    EXPECT_TRUE(kit::open_dialogs(&window).isEmpty());  // never inside the caller's handler
    QPointer<kit::Dialog> dialog = opened();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->title(), QStringLiteral("Discard 2 uncommitted changes?"));
    EXPECT_EQ(dialog->description(), QStringLiteral("Continuing will discard them."));
    EXPECT_EQ(dialog->confirm_button()->text(), QStringLiteral("Discard Changes"));
    EXPECT_EQ(dialog->confirm_button()->button_style(), kit::ButtonStyle::Danger);
    dialog->cancel();
}

TEST_F(DiscardDialog, ACallersLabelReplacesTheDefaultAndChineseHasItsOwn) {
    confirm_discard(&window, QStringLiteral("Close Window?"), QStringLiteral("m"),
                    QStringLiteral("Discard and Close"), counting());
    QPointer<kit::Dialog> dialog = opened();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->confirm_button()->text(), QStringLiteral("Discard and Close"));
    dialog->cancel();
    // The first dialog must be gone before the second request, or opened() could return the old
    // one.
    ASSERT_TRUE(gone(dialog));

    lib::i18n::set_locale("zh-CN");
    confirm_discard(&window, QStringLiteral("t"), QStringLiteral("m"), std::nullopt, counting());
    dialog = opened();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->confirm_button()->text(), QStringLiteral("放弃修改"));
    dialog->cancel();
}

TEST_F(DiscardDialog, ConfirmingTwiceRunsTheCallbackOnce) {
    confirm_discard(&window, QStringLiteral("t"), QStringLiteral("m"), std::nullopt, counting());
    QPointer<kit::Dialog> dialog = opened();
    ASSERT_TRUE(dialog);
    QTest::mouseClick(dialog->confirm_button(), Qt::LeftButton);
    // The click may already have destroyed the dialog, so the second confirm is tried only while
    // it still exists.
    if (dialog) dialog->confirm();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(seen, &window);
    EXPECT_TRUE(dropped());
}

TEST_F(DiscardDialog, CancelDropsTheCallbackUnrunAndTheNextAskAsksAgain) {
    confirm_discard(&window, QStringLiteral("t"), QStringLiteral("m"), std::nullopt, counting());
    QPointer<kit::Dialog> dialog = opened();
    ASSERT_TRUE(dialog);
    QTest::mouseClick(dialog->cancel_button(), Qt::LeftButton);
    // Together with runs at 0, this shows that the callback was released without being called.
    EXPECT_TRUE(dropped());
    EXPECT_EQ(runs, 0);

    // An earlier cancel must not count as an answer: the same window gets a new dialog, and
    // confirming that one runs its own callback.
    confirm_discard(&window, QStringLiteral("t"), QStringLiteral("m"), std::nullopt, counting());
    dialog = opened();
    ASSERT_TRUE(dialog);
    dialog->confirm();
    EXPECT_EQ(runs, 1);
}

TEST_F(DiscardDialog, AWindowClosedBeforeTheOpeningGetsNothing) {
    auto closing = std::make_unique<QWidget>();
    closing->show();
    confirm_discard(closing.get(), QStringLiteral("t"), QStringLiteral("m"), std::nullopt,
                    counting());
    // The window is destroyed before the event loop has run, so the opening is still pending. It
    // must then come to nothing and release the callback.
    closing.reset();
    EXPECT_TRUE(dropped());
    EXPECT_EQ(runs, 0);
    // The window can no longer be asked for its dialogs, so all top-level widgets are searched;
    // qobject_cast gives null for each one that is not a kit::Dialog.
    for (auto* widget : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<kit::Dialog*>(widget), nullptr);
}

}  // namespace
}  // namespace velmo::ui::discard_dialog
