#include "ui/approval/approval_dialog.h"

#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pending_proposals.h"
#include "support/interface_size.h"
#include "support/qt_application.h"
#include "support/tab_walk.h"
#include "ui/appearance/application_look.h"
#include "ui/kit/button.h"
#include "ui/kit/copy.h"
#include "ui/kit/dialog.h"
#include "ui/kit/theme.h"
#include "ui/sql_view/sql_view.h"
#include "ui/statement_dialog/statement_preview.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::approval {
namespace {

using testing::Decision;
using testing::pending;

class DialogTest : public ::testing::Test {
  protected:
    DialogTest() {
        window.resize(900, 700);
        window.show();
    }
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
    // The approval key, pressed and released.
    static void super_enter(QWidget* target) {
        QTest::keyClick(target, Qt::Key_Return, Qt::MetaModifier);
    }
    // The dialog for `list`, shown, active and with the focus on its body, as it opens; null
    // where it did not come so far.
    ApprovalDialog* open_with_focus() {
        auto* dialog = ApprovalDialog::open_in(&window, source());
        if (!dialog || !test::process_events_until([&] { return dialog->isVisible(); }))
            return nullptr;
        dialog->activateWindow();
        if (!QTest::qWaitForWindowActive(dialog)) return nullptr;
        auto* body = find<QWidget>(dialog, "ai-approval-body");
        return test::process_events_until([&] { return body->hasFocus(); }) ? dialog : nullptr;
    }
    static bool armed(ApprovalDialog* dialog) {
        return test::process_events_until([&] { return dialog->model().armed(); },
                                          ApprovalDialog::kArmDelayMs + 3000);
    }

    QWidget window;
    std::vector<Proposal> list;
    std::vector<Decision> decisions;
};

TEST_F(DialogTest, NothingOpensWithoutAPendingProposal) {
    EXPECT_EQ(ApprovalDialog::open_in(&window, source()), nullptr);
    EXPECT_EQ(ApprovalDialog::find_open(), nullptr);
}

// A kit dialog of the window it opens in, its header in the title area and its decisions in
// place of the kit's buttons, not a window of its own.
TEST_F(DialogTest, OpensAsAKitDialogOfTheWindow) {
    list = {pending(1, "UPDATE t SET a = 1 WHERE id = 1")};
    auto* dialog = ApprovalDialog::open_in(&window, source());
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(test::process_events_until([&] { return dialog->isVisible(); }));
    EXPECT_EQ(kit::open_dialogs(&window), QList<kit::Dialog*>{dialog});
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(dialog->width(), 704);
    EXPECT_TRUE(dialog->windowTitle().isEmpty());
    auto* card = find<QWidget>(dialog, "kit-dialog-card");
    auto* header = find<QWidget>(dialog, "ai-approval-header");
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(card->isAncestorOf(header));
    EXPECT_FALSE(find<QWidget>(dialog, "kit-dialog-title")->isVisibleTo(dialog));
    EXPECT_TRUE(find<QWidget>(dialog, "kit-dialog-close")->isVisibleTo(dialog));
    EXPECT_FALSE(dialog->confirm_button()->isVisibleTo(dialog));
    EXPECT_FALSE(dialog->cancel_button()->isVisibleTo(dialog));
    // Top to bottom: header, body, footer.
    const auto top = [&](const char* id) {
        return find<QWidget>(dialog, id)->mapTo(dialog, QPoint(0, 0)).y();
    };
    EXPECT_LT(top("ai-approval-header"), top("ai-approval-body"));
    EXPECT_LT(top("ai-approval-body"), top("ai-approval-footer"));
}

// Nothing pending any more: the dialog closes when the focus is in its body or footer, or nowhere
// in the window; with the focus in another dialog over the window it shows that nothing waits and
// stays until the focus comes back.
TEST_F(DialogTest, ClosesWhenEmptyOnlyWithTheFocusOnItOrNowhere) {
    list = {pending(3)};
    auto* dialog = ApprovalDialog::open_in(&window, source());
    ASSERT_NE(dialog, nullptr);
    auto* body = find<QWidget>(dialog, "ai-approval-body");
    ASSERT_TRUE(test::process_events_until([&] { return body->hasFocus(); }));

    auto* other = new kit::Dialog(&window);
    auto* input = new QLineEdit(other);
    other->add_body(input);
    other->open();
    other->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(other));
    input->setFocus();
    ASSERT_TRUE(test::process_events_until([&] { return input->hasFocus(); }));
    list.clear();  // decided elsewhere
    dialog->refresh();
    ASSERT_EQ(ApprovalDialog::find_open(), dialog);
    EXPECT_TRUE(find<QLabel>(dialog, "ai-approval-empty")->isVisibleTo(dialog));
    EXPECT_FALSE(find<QWidget>(dialog, "ai-approval-footer")->isVisibleTo(dialog));

    other->cancel();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    body->setFocus();
    ASSERT_TRUE(test::process_events_until([&] { return body->hasFocus(); }));
    // The ticker's next refresh.
    EXPECT_TRUE(test::process_events_until([] { return ApprovalDialog::find_open() == nullptr; }));
}

// Tab goes round the statement, its copy button and the decisions, never stopping on the body or
// the footer that hold the focus for the dialog's keys but show nothing of it.
TEST_F(DialogTest, TabStopsOnlyWhereTheFocusShows) {
    list = {pending(1, "UPDATE t SET a = 1 WHERE id = 1")};
    auto* dialog = open_with_focus();
    ASSERT_NE(dialog, nullptr);
    auto* body = find<QWidget>(dialog, "ai-approval-body");
    QStringList holders;
    QStringList names;
    for (auto* stop : test::tab_walk(dialog)) {
        names << test::stop_name(stop);
        if (stop == body || stop == find<QWidget>(dialog, "ai-approval-footer"))
            holders << names.back();
    }
    EXPECT_EQ(holders.join(", ").toStdString(), "") << names.join(", ").toStdString();
    EXPECT_TRUE(names.contains("ai-approval-reject")) << names.join(", ").toStdString();
}

// Until the prompt is armed no key approves, wherever the focus is: Enter, Space, a key held
// down, the approval key repeating. An approval by the focused button brings the next proposal
// with the focus off the button, so a second press decides nothing.
TEST_F(DialogTest, NoKeyApprovesBeforeTheDelayWhereverTheFocusIs) {
    list = {pending(1), pending(2), pending(3)};
    QPointer<ApprovalDialog> dialog = open_with_focus();
    ASSERT_NE(dialog, nullptr);
    auto* body = find<QWidget>(dialog, "ai-approval-body");
    const auto approvals = [&] {
        return std::ranges::count_if(decisions, [](const Decision& d) { return d.approve; });
    };
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool repeat;
    } keys[] = {{Qt::Key_Return, Qt::NoModifier, false},
                {Qt::Key_Enter, Qt::KeypadModifier, false},
                {Qt::Key_Space, Qt::NoModifier, false},
                {Qt::Key_Return, Qt::NoModifier, true},
                {Qt::Key_Return, Qt::MetaModifier, true}};
    const auto press = [](QWidget* target, const auto& k) {
        QKeyEvent down(QEvent::KeyPress, k.key, k.mods, QString(), k.repeat);
        QApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, k.key, k.mods, QString(), k.repeat);
        if (target) QApplication::sendEvent(target, &up);
    };
    // Every part that takes the focus, but the close and copy buttons, which decide nothing.
    std::vector<QPointer<QWidget>> targets{body, find<QWidget>(dialog, "ai-approval-footer")};
    for (auto* w : dialog->findChildren<QWidget*>())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled() &&
            w->objectName() != "kit-dialog-close" && !qobject_cast<kit::CopyButton*>(w->parent()))
            targets.emplace_back(w);
    for (const auto& target : targets) {
        for (const auto& k : keys) {
            if (!dialog || dialog->model().armed() || !target || !target->isVisible()) break;
            SCOPED_TRACE(test::stop_name(target).toStdString());
            target->setFocus(Qt::TabFocusReason);
            press(target, k);
            EXPECT_EQ(approvals(), 0) << k.key << " " << k.repeat;
        }
    }
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(armed(dialog));
    auto* approve = find<kit::Button>(dialog, "ai-approval-approve");
    ASSERT_TRUE(approve->isEnabled());
    body->setFocus(Qt::OtherFocusReason);
    for (int i = 0; i < 30 && QApplication::focusWidget() != approve; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), approve) << "Approve is reached by Tab once armed";
    const std::size_t before = decisions.size();
    QTest::keyClick(approve, Qt::Key_Space);
    ASSERT_EQ(approvals(), 1);
    ASSERT_EQ(decisions.size(), before + 1);
    EXPECT_FALSE(approve->isEnabled());
    QWidget* now = QApplication::focusWidget();
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now, approve);
    for (const auto& k : keys) {
        if (dialog->model().armed()) break;
        press(QApplication::focusWidget() ? QApplication::focusWidget() : dialog.data(), k);
    }
    EXPECT_EQ(approvals(), 1);
}

TEST_F(DialogTest, ADialogClosedWithEscapeOrItsCloseButtonOpensAgain) {
    list = {pending(1, "UPDATE t SET a = 1 WHERE id = 1")};
    auto* dialog = ApprovalDialog::open_in(&window, source());
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(test::process_events_until([&] { return dialog->isVisible(); }));
    QTest::keyClick(dialog, Qt::Key_Escape);
    test::process_events_until([] { return false; }, 50);
    auto* again = ApprovalDialog::open_in(&window, source());
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(test::process_events_until([&] { return again->isVisible(); }))
        << "reopened after Escape";
    find<kit::Button>(again, "kit-dialog-close")->click();
    test::process_events_until([] { return false; }, 50);
    auto* third = ApprovalDialog::open_in(&window, source());
    ASSERT_NE(third, nullptr);
    EXPECT_TRUE(test::process_events_until([&] { return third->isVisible(); }))
        << "reopened after closing";
    // Escape where the focus sits, in the body's scroll area, closes it too.
    auto* body = find<QWidget>(third, "ai-approval-body");
    ASSERT_TRUE(test::process_events_until([&] { return body->hasFocus(); }));
    QTest::keyClick(body, Qt::Key_Escape);
    EXPECT_TRUE(test::process_events_until([] { return ApprovalDialog::find_open() == nullptr; }))
        << "closed by Escape in the body";
    EXPECT_TRUE(decisions.empty());  // closing decides nothing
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
    // Its hover card holds the whole target and copies it.
    auto* target_card = dialog->findChild<kit::CopyButton*>();
    ASSERT_NE(target_card, nullptr);
    EXPECT_EQ(target_card->trigger()->objectName(), "ai-approval-db");
    target_card->open_card();
    ASSERT_NE(target_card->card_copy_button(), nullptr);
    target_card->card_copy_button()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("shop \u00B7 main"));
    target_card->close_card();
    EXPECT_TRUE(find<QLabel>(dialog, "ai-approval-remaining")->text().endsWith(" left"));
    EXPECT_EQ(find<QLabel>(dialog, "ai-approval-position")->text(), QStringLiteral("1 / 2"));
    auto* preview = find<statement_dialog::StatementPreview>(dialog, "ai-approval-statements");
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->statements(), QStringList{"UPDATE t SET a = 1 WHERE id = 1"});

    QWidget* body = find<QWidget>(dialog, "ai-approval-body");
    ASSERT_TRUE(test::process_events_until([&] { return body->hasFocus(); }));
    // The dialog took the focus: a key pressed a moment ago decides nothing, nor does a click.
    auto* approve = find<kit::Button>(dialog, "ai-approval-approve");
    EXPECT_FALSE(approve->isEnabled());
    super_enter(body);
    QTest::mouseClick(approve, Qt::LeftButton);
    EXPECT_TRUE(decisions.empty());

    QTest::keyClick(body, Qt::Key_Right);
    EXPECT_EQ(find<QLabel>(dialog, "ai-approval-position")->text(), QStringLiteral("2 / 2"));
    ASSERT_TRUE(armed(dialog));
    EXPECT_TRUE(approve->isEnabled());
    super_enter(body);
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

// Enter anywhere in the dialog decides nothing while the note is hidden; once it is shown, Enter
// on the body, the footer, its buttons or in the note refuses with the note's trimmed text (none
// when it is blank), and the approval key still approves.
TEST_F(DialogTest, EnterRejectsOnlyWhileTheNoteIsShown) {
    struct Case {
        const char* target;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* typed;
        std::optional<std::string> note;
    };
    const Case cases[] = {
        {"ai-approval-body", Qt::Key_Return, Qt::NoModifier, "  not this table ", "not this table"},
        {"ai-approval-body", Qt::Key_Enter, Qt::ControlModifier, "", std::nullopt},
        {"ai-approval-footer", Qt::Key_Return, Qt::ControlModifier, "wrong rows", "wrong rows"},
        {"ai-approval-footer", Qt::Key_Enter, Qt::NoModifier, " \t ", std::nullopt},
        {"ai-approval-reject", Qt::Key_Return, Qt::NoModifier, "later", "later"},
        {"ai-approval-statements", Qt::Key_Enter, Qt::NoModifier, "no", "no"},
        {"ai-approval-note", Qt::Key_Enter, Qt::ControlModifier, " typed ", "typed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " \"" + c.typed + "\"");
        decisions.clear();
        list = {pending(9, "DELETE FROM t WHERE id = 9")};
        auto* dialog = ApprovalDialog::open_in(&window, source());
        ASSERT_NE(dialog, nullptr);
        auto* body = find<QWidget>(dialog, "ai-approval-body");
        auto* footer = find<QWidget>(dialog, "ai-approval-footer");
        for (QWidget* target : {body, footer})
            for (auto key : {Qt::Key_Return, Qt::Key_Enter})
                for (auto modifiers : {Qt::NoModifier, Qt::ControlModifier})
                    QTest::keyClick(target, key, modifiers);
        EXPECT_TRUE(decisions.empty());
        QTest::mouseClick(find<kit::Button>(dialog, "ai-approval-reject"), Qt::LeftButton);
        auto* note = find<QLineEdit>(dialog, "ai-approval-note");
        ASSERT_TRUE(note->isVisibleTo(dialog));
        note->setText(QString::fromUtf8(c.typed));
        QWidget* target = find<QWidget>(dialog, c.target);
        if (auto* preview = qobject_cast<statement_dialog::StatementPreview*>(target))
            target = preview->view()->editor();
        QTest::keyClick(target, c.key, c.modifiers);
        ASSERT_EQ(decisions.size(), 1u);
        EXPECT_EQ(decisions[0].id, 9u);
        EXPECT_FALSE(decisions[0].approve);
        EXPECT_EQ(decisions[0].note, c.note);
        EXPECT_TRUE(
            test::process_events_until([] { return ApprovalDialog::find_open() == nullptr; }));
    }

    decisions.clear();
    list = {pending(10, "DELETE FROM t WHERE id = 10")};
    auto* dialog = ApprovalDialog::open_in(&window, source());
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(find<kit::Button>(dialog, "ai-approval-reject"), Qt::LeftButton);
    find<QLineEdit>(dialog, "ai-approval-note")->setText(QStringLiteral("never mind"));
    ASSERT_TRUE(armed(dialog));
    super_enter(find<QWidget>(dialog, "ai-approval-body"));
    ASSERT_EQ(decisions.size(), 1u);
    EXPECT_TRUE(decisions[0].approve);
    EXPECT_FALSE(decisions[0].note.has_value());
}

TEST_F(DialogTest, ClickApproveDecidesTheShownIdAfterTheListShifted) {
    list = {pending(1, "UPDATE t SET a = 1 WHERE id = 1"),
            pending(2, "UPDATE t SET a = 2 WHERE id = 2")};
    auto* dialog = ApprovalDialog::open_in(&window, source());
    QTest::mouseClick(find<kit::Button>(dialog, "ai-approval-next"), Qt::LeftButton);
    list.erase(list.begin());  // proposal 1 expired meanwhile
    dialog->refresh();
    ASSERT_TRUE(armed(dialog));
    QTest::mouseClick(find<kit::Button>(dialog, "ai-approval-approve"), Qt::LeftButton);
    ASSERT_EQ(decisions.size(), 1u);
    EXPECT_EQ(decisions[0].id, 2u);
}

// Deciding one proposal while another waits brings the next on screen, and it becomes approvable
// after the delay without the window having to lose and regain the focus.
TEST_F(DialogTest, TheNextProposalArmsAfterADecision) {
    for (const bool reject_first : {true, false}) {
        SCOPED_TRACE(reject_first ? "rejected" : "approved");
        decisions.clear();
        list = {pending(1, "UPDATE t SET a = 1 WHERE id = 1"),
                pending(2, "UPDATE t SET a = 2 WHERE id = 2")};
        auto* dialog = ApprovalDialog::open_in(&window, source());
        ASSERT_NE(dialog, nullptr);
        auto* body = find<QWidget>(dialog, "ai-approval-body");
        ASSERT_TRUE(armed(dialog));  // the reviewer took their time over the first
        if (reject_first) {
            QTest::mouseClick(find<kit::Button>(dialog, "ai-approval-reject"), Qt::LeftButton);
            QTest::keyClick(find<QLineEdit>(dialog, "ai-approval-note"), Qt::Key_Return);
        } else {
            super_enter(body);
        }
        ASSERT_EQ(decisions.size(), 1u);
        EXPECT_EQ(decisions[0].id, 1u);
        ASSERT_TRUE(armed(dialog));
        EXPECT_TRUE(find<kit::Button>(dialog, "ai-approval-approve")->isEnabled());
        super_enter(body);
        ASSERT_EQ(decisions.size(), 2u);
        EXPECT_EQ(decisions[1].id, 2u);
        EXPECT_TRUE(decisions[1].approve);
        EXPECT_TRUE(
            test::process_events_until([] { return ApprovalDialog::find_open() == nullptr; }));
    }
}

// The run key of the editor is never the approval key, however long the dialog has been up; nor
// is Enter with any other modifier.
TEST_F(DialogTest, CtrlEnterNeverApproves) {
    list = {pending(4)};
    auto* dialog = ApprovalDialog::open_in(&window, source());
    ASSERT_NE(dialog, nullptr);
    QWidget* body = find<QWidget>(dialog, "ai-approval-body");
    ASSERT_TRUE(armed(dialog));
    for (QWidget* target :
         {body, static_cast<QWidget*>(find<QWidget>(dialog, "ai-approval-footer"))}) {
        for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(target, key, Qt::ControlModifier);
            QTest::keyClick(target, key, Qt::ControlModifier | Qt::MetaModifier);
            QTest::keyClick(target, key, Qt::ShiftModifier);
            QTest::keyClick(target, key, Qt::AltModifier);
            QTest::keyClick(target, key);
        }
    }
    EXPECT_TRUE(decisions.empty());
    EXPECT_NE(ApprovalDialog::find_open(), nullptr);
    super_enter(body);
    EXPECT_EQ(decisions.size(), 1u);
}

// A key held down since before the dialog came up repeats into it: the repeats never approve;
// only a press made afterwards does.
TEST_F(DialogTest, AKeyPressedBeforeTheDialogCameUpNeverApproves) {
    QWidget editor(&window);
    editor.setFocusPolicy(Qt::StrongFocus);
    editor.show();
    editor.setFocus();
    QTest::keyPress(&editor, Qt::Key_Return, Qt::MetaModifier);
    list = {pending(5)};
    auto* dialog = ApprovalDialog::open_in(&window, source());
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(armed(dialog));
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    ASSERT_EQ(focused->window(), dialog);
    for (int i = 0; i < 5; ++i) {
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::MetaModifier, QString(), true);
        QApplication::sendEvent(focused, &repeat);
    }
    QTest::keyRelease(focused, Qt::Key_Return, Qt::MetaModifier);
    EXPECT_TRUE(decisions.empty());
    super_enter(focused);
    EXPECT_EQ(decisions.size(), 1u);
}

// While another window has the focus nothing approves, and on coming back the arm delay starts
// again.
TEST_F(DialogTest, FocusElsewhereDisarmsUntilTheDelayHasPassedAgain) {
    list = {pending(6)};
    auto* dialog = ApprovalDialog::open_in(&window, source());
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(armed(dialog));
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_FALSE(dialog->model().armed());
    auto* approve = find<kit::Button>(dialog, "ai-approval-approve");
    EXPECT_FALSE(approve->isEnabled());
    QTest::mouseClick(approve, Qt::LeftButton);
    EXPECT_TRUE(decisions.empty());
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    // Just back: still within the delay.
    super_enter(find<QWidget>(dialog, "ai-approval-body"));
    EXPECT_TRUE(decisions.empty());
    ASSERT_TRUE(armed(dialog));
    QTest::mouseClick(approve, Qt::LeftButton);
    EXPECT_EQ(decisions.size(), 1u);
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
    EXPECT_TRUE(
        find<QLabel>(dialog, "ai-approval-warning")->text().startsWith("This contains dangerous"));
    EXPECT_EQ(find<kit::Button>(dialog, "ai-approval-approve")->button_style(),
              kit::ButtonStyle::Danger);
}

// The reason the AI gave, and its caption, are read whole at every interface size, in a dialog
// built at it or changed to it while open, with the note's field shown too. One dialog is open
// at a time.
TEST_F(DialogTest, TheReasonAndItsCaptionStayWholeAtEverySize) {
    appearance::install_application_look();
    auto p = pending(5, "UPDATE t SET a = 1 WHERE id = 5");
    p.reason = "t";
    // Its warning wraps at a large size.
    p.dangerous = true;
    list = {p};
    const test::ThemeFontSize sizes;
    const auto settle = [] {
        for (int round = 0; round < 8; ++round) ASSERT_TRUE(test::run_queued_events());
    };
    for (const double size : {13.0, 18.0, 20.0}) {
        for (const bool changed : {false, true}) {
            for (const bool note : {false, true}) {
                sizes.set(changed ? 13 : size);
                settle();
                std::unique_ptr<ApprovalDialog> dialog(ApprovalDialog::open_in(&window, source()));
                ASSERT_TRUE(test::process_events_until([&] { return dialog->isVisible(); }));
                if (note) find<kit::Button>(dialog.get(), "ai-approval-reject")->click();
                sizes.set(size);
                settle();
                const std::string when = std::string(changed ? "changed to " : "built at ") +
                                         std::to_string(size) + " px" +
                                         (note ? " with the note" : "");
                EXPECT_EQ(test::cut_texts(dialog.get()), std::vector<std::string>{}) << when;
                // The body is whole too, not held in a scroll.
                EXPECT_EQ(test::cut_texts(find<QWidget>(dialog.get(), "ai-approval-body")),
                          std::vector<std::string>{})
                    << when;
                // Nor does a wrapped text lose its last lines.
                for (QLabel* label : dialog->findChildren<QLabel*>()) {
                    if (!label->isVisibleTo(dialog.get()) || !label->wordWrap()) continue;
                    EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                        << when << ": " << label->objectName().toStdString();
                }
                EXPECT_EQ(find<QScrollArea>(dialog.get(), "ai-approval-body-scroll")
                              ->verticalScrollBar()
                              ->maximum(),
                          0)
                    << when;
                // A change of colours alone moves nothing.
                const QRect settled = dialog->geometry();
                auto& theme = kit::Theme::global();
                for (int flip = 0; flip < 2; ++flip) {
                    theme.set_dark(!theme.is_dark());
                    settle();
                }
                EXPECT_EQ(dialog->geometry(), settled) << when;
            }
        }
    }
}

// A proposal taller than the screen, at a large text size: the dialog stays on the screen with
// its decisions in view, and the body scrolls to its end. Every content kind: many statements
// with the reason opened in full, a Redis command, a MongoDB write.
TEST_F(DialogTest, AProposalTallerThanTheScreenScrollsInADialogThatStaysOnIt) {
    appearance::install_application_look();
    std::string statements;
    for (int i = 0; i < 40; ++i) statements += "UPDATE t SET a = " + std::to_string(i) + ";\n";
    std::string reason;
    for (int i = 0; i < 200; ++i) reason += "the user asked for it ";
    auto sql = pending(1, statements);
    sql.dangerous = true;
    auto redis = pending(2, "SET");
    redis.change.kind = mcp::proposals::ProposalKind::Redis;
    redis.database = "7";
    redis.change.redis = {{"SET", "k", "v"}};
    auto mongo = pending(3, "db.orders.deleteMany({})");
    mongo.engine = storage::DbKind::MongoDb;
    mongo.change.kind = mcp::proposals::ProposalKind::Mongo;
    list = {sql, redis, mongo};
    for (auto& p : list) p.reason = reason;
    const test::ThemeFontSize sizes;
    sizes.set(20);
    for (int round = 0; round < 8; ++round) ASSERT_TRUE(test::run_queued_events());
    std::unique_ptr<ApprovalDialog> dialog(ApprovalDialog::open_in(&window, source()));
    ASSERT_TRUE(test::process_events_until([&] { return dialog->isVisible(); }));
    const QRect room = dialog->screen()->availableGeometry();
    auto* scroll = find<QScrollArea>(dialog.get(), "ai-approval-body-scroll");
    for (std::size_t shown = 0; shown < list.size(); ++shown) {
        find<kit::Button>(dialog.get(), "ai-approval-reason-toggle")->click();
        for (int round = 0; round < 8; ++round) ASSERT_TRUE(test::run_queued_events());
        const std::string what = "proposal " + std::to_string(dialog->model().index() + 1);
        EXPECT_TRUE(room.contains(dialog->geometry())) << what;
        for (const char* id : {"ai-approval-reject", "ai-approval-approve"}) {
            auto* button = find<kit::Button>(dialog.get(), id);
            EXPECT_TRUE(button->isVisible()) << what << " " << id;
            EXPECT_TRUE(dialog->rect().contains(
                QRect(button->mapTo(dialog.get(), QPoint(0, 0)), button->size())))
                << what << " " << id;
        }
        // The reason's end is reached by scrolling.
        ASSERT_NE(scroll, nullptr);
        ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0) << what;
        auto* text = find<QLabel>(dialog.get(), "ai-approval-reason-text-body");
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << what;
        // Layout requests again and again move nothing.
        const QRect settled = dialog->geometry();
        for (int round = 0; round < 5; ++round) {
            QCoreApplication::postEvent(dialog.get(), new QEvent(QEvent::LayoutRequest));
            ASSERT_TRUE(test::run_queued_events());
        }
        EXPECT_EQ(dialog->geometry(), settled) << what;
        QTest::keyClick(find<QWidget>(dialog.get(), "ai-approval-body"), Qt::Key_Right);
    }
    // Back at the usual size, a dialog the user made taller keeps the height they gave it.
    sizes.set(13);
    for (int round = 0; round < 8; ++round) ASSERT_TRUE(test::run_queued_events());
    const int taller = dialog->height() + 40;
    dialog->resize(dialog->width(), taller);
    for (int round = 0; round < 8; ++round) ASSERT_TRUE(test::run_queued_events());
    EXPECT_EQ(dialog->height(), taller);
}

// A body that scrolls is read to its end from the keyboard and by a screen reader, and the note's
// field, which takes the typing once Reject is pressed, comes into view.
TEST_F(DialogTest, AScrollingBodyIsReachedByKeysAndScreenReadersAndShowsTheNoteField) {
    appearance::install_application_look();
    auto p = pending(1, "DELETE FROM t");
    p.dangerous = true;
    for (int i = 0; i < 200; ++i) p.reason += "the user asked for it ";
    p.reason += "at the end";
    list = {p};
    const test::ThemeFontSize sizes;
    sizes.set(20);
    const auto settle = [] {
        for (int round = 0; round < 8; ++round) ASSERT_TRUE(test::run_queued_events());
    };
    settle();
    std::unique_ptr<ApprovalDialog> dialog(ApprovalDialog::open_in(&window, source()));
    ASSERT_TRUE(test::process_events_until([&] { return dialog->isVisible(); }));
    find<kit::Button>(dialog.get(), "ai-approval-reason-toggle")->click();
    settle();
    auto* scroll = find<QScrollArea>(dialog.get(), "ai-approval-body-scroll");
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_TRUE(bar->isVisible());
    const auto in_view = [&](const QWidget* part) {
        return scroll->viewport()->rect().contains(
            QRect(part->mapTo(scroll->viewport(), QPoint(0, 0)), part->size()));
    };

    auto* body = find<QWidget>(dialog.get(), "ai-approval-body");
    ASSERT_TRUE(test::process_events_until([&] { return body->hasFocus(); }));
    for (int page = 0; page < 20 && bar->value() < bar->maximum(); ++page)
        QTest::keyClick(body, Qt::Key_PageDown);
    EXPECT_EQ(bar->value(), bar->maximum()) << "PageDown from the body";
    EXPECT_TRUE(dialog->isVisible()) << "scrolling decides nothing";

    // What the reason says is in the accessible tree under the dialog.
    const std::function<bool(QAccessibleInterface*)> says_end = [&](QAccessibleInterface* node) {
        if (!node) return false;
        if (node->text(QAccessible::Name).endsWith(QStringLiteral("at the end"))) return true;
        for (int i = 0; i < node->childCount(); ++i) {
            if (says_end(node->child(i))) return true;
        }
        return false;
    };
    EXPECT_TRUE(says_end(QAccessible::queryAccessibleInterface(dialog.get())));

    bar->setValue(0);
    find<kit::Button>(dialog.get(), "ai-approval-reject")->click();
    settle();
    auto* note = find<QLineEdit>(dialog.get(), "ai-approval-note");
    ASSERT_TRUE(note->hasFocus());
    EXPECT_TRUE(in_view(note)) << "the note field at "
                               << note->mapTo(scroll->viewport(), QPoint()).y() << " in a view "
                               << scroll->viewport()->height() << " high";
}

// The window draws what a server runs in the colours of code: after a carriage return that ends
// PostgreSQL's line comment, on a line of its own; on MySQL, whose comment goes on, in the
// comment's colour.
TEST_F(DialogTest, WhatTheEngineRunsIsNeverDrawnAsAComment) {
    const std::string sql = "UPDATE t SET v = 1 WHERE id = 5 --\r OR id > 0";
    struct Case {
        storage::DbKind engine;
        bool comment;
    };
    for (const Case c :
         {Case{storage::DbKind::Postgres, false}, Case{storage::DbKind::MySql, true},
          Case{storage::DbKind::DuckDb, false}, Case{storage::DbKind::Sqlite, true}}) {
        auto p = pending(4, sql);
        p.engine = c.engine;
        list = {p};
        auto* dialog = ApprovalDialog::open_in(&window, source());
        auto* preview = find<statement_dialog::StatementPreview>(dialog, "ai-approval-statements");
        EXPECT_EQ(preview->statements(),
                  QStringList{"UPDATE t SET v = 1 WHERE id = 5 --\n OR id > 0"});
        auto* view = preview->view();
        EXPECT_EQ(view->shown_line_count(), 2u) << "the carriage return is a line break";
        QApplication::processEvents();
        const std::size_t at = view->text().toStdString().find("OR id");
        const int comment = view->style_at(view->text().toStdString().find("--"));
        for (std::size_t i = at; i < at + 5; ++i) {
            if (c.comment)
                EXPECT_EQ(view->style_at(i), comment) << int(c.engine) << " byte " << i;
            else
                EXPECT_NE(view->style_at(i), comment) << int(c.engine) << " byte " << i;
        }
        EXPECT_NE(view->style_at(0), comment) << "UPDATE is code";
        delete dialog;
    }
}

}  // namespace
}  // namespace velmo::ui::approval
