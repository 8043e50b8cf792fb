/*
 * Opens the dialog that restarts a sequence and gives it two start values in one run, first a bad
 * one and then a good one. Confirming reads the input: text that is no integer ends in a toast
 * over the window, and a number reaches the callback as a ResetSequence. The callback only
 * collects what it gets, so the vector also shows how often it ran.
 */
#include "ui/object_ops/reset_sequence_dialog.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include "db/driver/sql_dialect.h"
#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/kit/toast.h"

namespace velmo::ui::object_ops {
namespace {

// A start value that is no integer keeps the dialog open with a warning, so the user can correct
// it; the corrected one resets and closes.
TEST(ResetSequenceDialog, AnInvalidStartValueKeepsTheDialogOpenForACorrection) {
    QWidget window;
    window.resize(800, 600);
    window.show();
    std::vector<ResetSequence> resets;
    auto* dialog =
        open_reset_sequence_dialog(&window, db::driver::kDialectPostgres, "public", "order_seq",
                                   [&](ResetSequence reset) { resets.push_back(reset); });
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->title(), "Reset Sequence \"order_seq\"");
    EXPECT_EQ(dialog->confirm_button()->text(), "Reset");
    EXPECT_EQ(dialog->confirm_button()->button_style(), kit::ButtonStyle::Danger);
    EXPECT_TRUE(dialog->cancel_button()->isVisibleTo(dialog));
    auto* input = dialog->findChild<QLineEdit*>();
    ASSERT_TRUE(input);

    input->setText("12a");
    dialog->confirm();
    EXPECT_TRUE(dialog->isVisible()) << "stays open for a corrected value";
    EXPECT_TRUE(resets.empty());
    auto* overlay = kit::ToastOverlay::find(&window);
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->toast_with_text("Start value must be an integer"));

    input->setText("100");
    // The second confirm may lead to the dialog's deletion, so it is watched through a QPointer,
    // which turns null by itself, and not through the raw pointer.
    QPointer<kit::Dialog> open(dialog);
    dialog->confirm();
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0].name, "order_seq");
    EXPECT_EQ(resets[0].restart_with, std::optional<std::int64_t>(100));
    // A widget released with deleteLater goes only when this event is delivered, and no event loop
    // is running here to do it. The check below accepts a dialog that is gone or merely hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(!open || !open->isVisible());
}

}  // namespace
}  // namespace velmo::ui::object_ops
