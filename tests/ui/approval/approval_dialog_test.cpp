#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "support/qt_application.h"
#include "pending_proposals.h"
#include "ui/approval/approval_dialog.h"
#include "ui/kit/button.h"
#include "ui/statement_dialog/statement_preview.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::approval {
namespace {

using testing::Decision;
using testing::pending;

class DialogTest : public ::testing::Test {
  protected:
    DialogTest() { window.resize(900, 700); window.show(); }
    ~DialogTest() override {
        if (auto* d = ApprovalDialog::find_open()) delete d;
    }
    ProposalSource source() {
        return {[this] { return list; },
                [this](std::uint64_t id, bool approve, std::optional<std::string> note) {
                    decisions.push_back({id, approve, note});
                    std::erase_if(list, [&](const Proposal& p) { return p.id == id; });
                }};
    }
    template <typename T>
    T* find(ApprovalDialog* dialog, const char* id) {
        return dialog->findChild<T*>(QString::fromLatin1(id));
    }
    static void ctrl_enter(QWidget* target) {
        QTest::keyClick(target, Qt::Key_Return, Qt::ControlModifier);
    }

    QWidget window;
    std::vector<Proposal> list;
    std::vector<Decision> decisions;
};

TEST_F(DialogTest, NothingOpensWithoutAPendingProposal) {
    EXPECT_EQ(ApprovalDialog::open_in(&window, source()), nullptr);
    EXPECT_EQ(ApprovalDialog::find_open(), nullptr);
}

TEST_F(DialogTest, ShowsTheProposalAndApprovesByKeyOnlyAfterTheDelay) {
    list = {pending(1, "UPDATE t SET a = 1 WHERE id = 1"),
            pending(2, "DELETE FROM t WHERE id = 2")};
    auto* dialog = ApprovalDialog::open_in(&window, source());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(ApprovalDialog::open_in(&window, source()), dialog);  // one at a time
    EXPECT_EQ(find<QLabel>(dialog, "ai-approval-request")->text(),
              QStringLiteral("Claude requests a data change"));
    EXPECT_EQ(find<QLabel>(dialog, "ai-approval-db")->text(), QStringLiteral("shop \u00B7 main"));
    EXPECT_TRUE(find<QLabel>(dialog, "ai-approval-remaining")->text().endsWith(" left"));
    EXPECT_EQ(find<QLabel>(dialog, "ai-approval-position")->text(), QStringLiteral("1 / 2"));
    auto* preview = find<statement_dialog::StatementPreview>(dialog, "ai-approval-statements");
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->statements(), QStringList{"UPDATE t SET a = 1 WHERE id = 1"});

    QWidget* body = find<QWidget>(dialog, "ai-approval-body");
    ASSERT_TRUE(test::process_events_until([&] { return body->hasFocus(); }));
    // The dialog took the focus: the run key pressed a moment ago decides nothing.
    ctrl_enter(body);
    EXPECT_TRUE(decisions.empty());

    QTest::keyClick(body, Qt::Key_Right);
    EXPECT_EQ(find<QLabel>(dialog, "ai-approval-position")->text(), QStringLiteral("2 / 2"));
    QTest::qWait(ApprovalDialog::kArmDelayMs + 200);
    ctrl_enter(body);
    ASSERT_EQ(decisions.size(), 1u);
    EXPECT_EQ(decisions[0].id, 2u);
    EXPECT_TRUE(decisions[0].approve);
    // The remaining proposal came on screen: one at a time, no navigation.
    EXPECT_FALSE(find<QWidget>(dialog, "ai-approval-prev")->isVisibleTo(dialog));
}

TEST_F(DialogTest, RejectAsksForANoteAndEnterRejects) {
    list = {pending(7, "UPDATE t SET a = 1 WHERE id = 7")};
    auto* dialog = ApprovalDialog::open_in(&window, source());
    ASSERT_NE(dialog, nullptr);
    auto* note = find<QLineEdit>(dialog, "ai-approval-note");
    EXPECT_FALSE(note->isVisibleTo(dialog));
    QTest::mouseClick(find<kit::Button>(dialog, "ai-approval-reject"), Qt::LeftButton);
    EXPECT_TRUE(note->isVisibleTo(dialog));
    EXPECT_TRUE(decisions.empty());
    ASSERT_TRUE(test::process_events_until([&] { return note->hasFocus(); }));
    QTest::keyClicks(note, "wrong rows");
    // Left and right move the cursor in the note, not the proposal.
    QTest::keyClick(note, Qt::Key_Left);
    QTest::keyClick(note, Qt::Key_Return);
    ASSERT_EQ(decisions.size(), 1u);
    EXPECT_EQ(decisions[0].id, 7u);
    EXPECT_FALSE(decisions[0].approve);
    EXPECT_EQ(decisions[0].note, "wrong rows");
    // Nothing is pending any more: the dialog closes itself.
    EXPECT_TRUE(test::process_events_until([] { return ApprovalDialog::find_open() == nullptr; }));
}

TEST_F(DialogTest, ClickApproveDecidesTheShownIdAfterTheListShifted) {
    list = {pending(1, "UPDATE t SET a = 1 WHERE id = 1"),
            pending(2, "UPDATE t SET a = 2 WHERE id = 2")};
    auto* dialog = ApprovalDialog::open_in(&window, source());
    QTest::mouseClick(find<kit::Button>(dialog, "ai-approval-next"), Qt::LeftButton);
    list.erase(list.begin());  // proposal 1 expired meanwhile
    dialog->refresh();
    QTest::mouseClick(find<kit::Button>(dialog, "ai-approval-approve"), Qt::LeftButton);
    ASSERT_EQ(decisions.size(), 1u);
    EXPECT_EQ(decisions[0].id, 2u);
}

TEST_F(DialogTest, HiddenCharactersShowInTheStatementAndTheReason) {
    auto p = pending(3, "UPDATE t SET a = 1 WHERE id = 3 \xE2\x80\xAE-- x");
    p.reason = "fix\xE2\x80\x8B it";
    p.dangerous = true;
    list = {p};
    auto* dialog = ApprovalDialog::open_in(&window, source());
    auto* preview = find<statement_dialog::StatementPreview>(dialog, "ai-approval-statements");
    EXPECT_EQ(preview->statements(), QStringList{"UPDATE t SET a = 1 WHERE id = 3 <U+202E>-- x"});
    EXPECT_EQ(find<QLabel>(dialog, "ai-approval-reason-text-body")->text(),
              QStringLiteral("fix<U+200B> it"));
    EXPECT_TRUE(find<QLabel>(dialog, "ai-approval-warning")->text().startsWith("This contains dangerous"));
    EXPECT_EQ(find<kit::Button>(dialog, "ai-approval-approve")->button_style(),
              kit::ButtonStyle::Danger);
}

}  // namespace
}  // namespace velmo::ui::approval
