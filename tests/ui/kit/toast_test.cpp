/*
 * Checks how make_notification turns a kind and a message into a notification, and how a window
 * then shows, replaces, closes and places such toasts. The first tests look only at the value it
 * returns. The ToastWindow tests push into a shown window and read the views back through the
 * overlay found on that window. What links both halves is the id: a push whose id is already on
 * show replaces that view, any other id adds one.
 */
#include "ui/kit/toast.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QWidget>

#include "lib/i18n.h"
#include "support/qt_application.h"
#include "ui/kit/button.h"
#include "ui/kit/text.h"

namespace velmo::ui::kit {
namespace {

// The id text is the kind's name, a colon and the message, so an empty message still gives
// "Warning:". Of the kinds listed, Error alone stays on show and offers the copy action.
TEST(MakeNotification, KindDecidesIdHidingAndTheCopyAction) {
    struct Case {
        ToastKind kind;
        const char* message;
        const char* id_text;
        bool auto_hide;
        bool copy;
    };
    const std::vector<Case> cases{
        {ToastKind::Info, "Saved", "Info:Saved", true, false},
        {ToastKind::Success, "Copied", "Success:Copied", true, false},
        {ToastKind::Warning, "Select a row first", "Warning:Select a row first", true, false},
        {ToastKind::Error, "Query failed: x", "Error:Query failed: x", false, true},
        {ToastKind::Warning, "", "Warning:", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id_text);
        const auto n = make_notification(c.kind, c.message);
        EXPECT_EQ(n.message, QString::fromUtf8(c.message));
        // An id is a marker and a text together; both must match for two notifications to count as
        // the same one.
        EXPECT_EQ(n.id, (NotificationId{std::string(kToastMarker), c.id_text}));
        EXPECT_EQ(n.auto_hide, c.auto_hide);
        EXPECT_EQ(n.copy_action, c.copy);
    }
}

TEST(MakeNotification, AMissingTextKeyIsShownAndIdentifiedByTheKeyItself) {
    // For a key without a text tr gives back the key, so the message is never blank and the id
    // still tells one missing key from another.
    const auto n = make_notification(ToastKind::Info, tr("no.such.text_key"));
    EXPECT_EQ(n.message, QStringLiteral("no.such.text_key"));
    EXPECT_EQ(n.id.text, "Info:no.such.text_key");
}

TEST(MakeNotification, KitIdsAreDistinctAndNeverTheToastMarker) {
    // Default construction has to give a fresh id each time. With equal ids, two unrelated
    // notifications would replace each other when pushed.
    const Notification a;
    const Notification b;
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(a.id.marker, kToastMarker);
    EXPECT_NE(make_notification(ToastKind::Info, "x").id, a.id);
}

class ToastWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        lib::i18n::set_locale("en");
        window.resize(900, 600);
        window.show();
    }
    // Gives the views in the order they were pushed, oldest first. A window without an overlay
    // counts as one without toasts, so a test may ask before anything was shown.
    std::vector<ToastView*> shown() {
        auto* overlay = ToastOverlay::find(&window);
        return overlay ? overlay->toasts() : std::vector<ToastView*>{};
    }
    QWidget window;
};

// The count goes 1, 1, 2, then 4: the repeated warning has the same id, the error differs by its
// "Error:" prefix, and the two plain notifications each carry an id of their own although their
// text is equal.
TEST_F(ToastWindow, SameKindAndTextReplaceAnotherKindStandsBeside) {
    push_notification(&window, make_notification(ToastKind::Warning, "Select a row first"));
    push_notification(&window, make_notification(ToastKind::Warning, "Select a row first"));
    EXPECT_EQ(shown().size(), 1u);
    push_notification(&window, make_notification(ToastKind::Error, "Select a row first"));
    EXPECT_EQ(shown().size(), 2u);
    // The kit's own notifications never replace each other.
    Notification plain;
    plain.message = QStringLiteral("Select a row first");
    push_notification(&window, plain);
    Notification other;
    other.message = QStringLiteral("Select a row first");
    push_notification(&window, other);
    EXPECT_EQ(shown().size(), 4u);
}

TEST_F(ToastWindow, OnlyErrorsStayUntilClosed) {
    push_notification(&window, make_notification(ToastKind::Info, "a"));
    push_notification(&window, make_notification(ToastKind::Error, "b"));
    const auto views = shown();
    ASSERT_EQ(views.size(), 2u);
    EXPECT_TRUE(views[0]->hiding());
    EXPECT_FALSE(views[1]->hiding());
    EXPECT_FALSE(views[0]->copy_button()->isVisible());
    EXPECT_TRUE(views[1]->copy_button()->isVisible());
    // The closed toast must leave the overlay's list at once: the count is read without a turn of
    // the event loop in between.
    QTest::mouseClick(views[1]->close_button(), Qt::LeftButton);
    EXPECT_EQ(shown().size(), 1u);
}

TEST_F(ToastWindow, CopyingAnErrorPutsTheMessageOnTheClipboardAndKeepsTheToast) {
    const QString message = QStringLiteral("Connection failed: refused");
    push_notification(&window, make_notification(ToastKind::Error, message));
    // This view is used for both clicks, so the notice pushed by the first copy must not replace
    // or delete the error.
    auto* error = shown().front();
    EXPECT_EQ(error->copy_button()->text(), QStringLiteral("Copy"));
    QTest::mouseClick(error->copy_button(), Qt::LeftButton);
    QTest::mouseClick(error->copy_button(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), message);
    const auto views = shown();
    ASSERT_EQ(views.size(), 2u);  // the error and one notice: the second copy replaced the first
    EXPECT_EQ(views[0]->text(), message);
    EXPECT_EQ(views[1]->notification().kind, ToastKind::Success);
    EXPECT_EQ(views[1]->text(), QStringLiteral("Copied error message"));
}

TEST_F(ToastWindow, CopyLabelFollowsTheLocale) {
    // The locale is shared by the whole process, so it has to be set before the push that builds
    // the button, and put back at the end.
    lib::i18n::set_locale("zh-CN");
    push_notification(&window, make_notification(ToastKind::Error, "x"));
    EXPECT_EQ(shown().front()->copy_button()->text(), QStringLiteral("复制"));
    QTest::mouseClick(shown().front()->copy_button(), Qt::LeftButton);
    EXPECT_EQ(shown().back()->text(), QStringLiteral("已复制错误信息"));
    lib::i18n::set_locale("en");
}

TEST_F(ToastWindow, DeferredPushWaitsForTheEventLoop) {
    // The call only queues the push. The list must still be empty right after it, and the toast
    // appears once events are processed.
    notify_window_deferred(&window, make_notification(ToastKind::Success, "Saved"));
    EXPECT_TRUE(shown().empty());
    EXPECT_TRUE(test::process_events_until([&] { return shown().size() == 1; }));
}

TEST_F(ToastWindow, DeferredPushToAClosedWindowShowsNothing) {
    auto closing = std::make_unique<QWidget>();
    closing->show();
    notify_window_deferred(closing.get(), make_notification(ToastKind::Success, "Saved"));
    // The window dies while the push is still queued, so the queued call has to notice that its
    // target is gone instead of using the pointer.
    closing.reset();
    QApplication::processEvents();
    // A second round runs whatever was posted during the first.
    QApplication::processEvents();
    // Every top-level window is searched, so a toast that strayed to some other window would be
    // found too.
    for (auto* widget : QApplication::topLevelWidgets())
        EXPECT_EQ(ToastOverlay::find(widget) ? ToastOverlay::find(widget)->toast_with_text("Saved")
                                             : nullptr,
                  nullptr);
}

TEST_F(ToastWindow, ToastsSitInsideTheWindowAndFollowItsSize) {
    push_notification(&window, make_notification(ToastKind::Info, "a"));
    auto* overlay = ToastOverlay::find(&window);
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(window.rect().contains(overlay->geometry()));
    window.resize(1200, 800);
    // The overlay follows the new size only after the resize has been processed; then its left
    // edge must lie in the right half of the 1200 px window.
    QApplication::processEvents();
    EXPECT_TRUE(window.rect().contains(overlay->geometry()));
    EXPECT_GT(overlay->geometry().left(), 600);
}

// A window whose footer buttons sit at the bottom right keeps its toasts clear of them.
TEST_F(ToastWindow, AWindowCanStackItsToastsAtTheTop) {
    auto* footer = new QWidget(&window);
    // In the 600 px high window this strip covers the lowest 56 px, from y 544 down, where a stack
    // at the bottom would overlap it.
    footer->setGeometry(0, window.height() - 56, window.width(), 56);
    show_toasts_at_top(&window);
    push_notification(&window, make_notification(ToastKind::Success, "Backed up"));
    push_notification(&window, make_notification(ToastKind::Info, "Second"));
    auto* overlay = ToastOverlay::find(&window);
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(window.rect().contains(overlay->geometry()));
    EXPECT_FALSE(overlay->geometry().intersects(footer->geometry()));
    EXPECT_GT(overlay->geometry().left(), 400);
    window.resize(1000, 700);
    QApplication::processEvents();
    // The stack must stay near the top after a resize as well, not only where it was first placed.
    EXPECT_LT(overlay->geometry().top(), 100);
}

}  // namespace
}  // namespace velmo::ui::kit
