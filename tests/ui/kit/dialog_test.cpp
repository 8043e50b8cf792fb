#include "ui/kit/dialog.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <string>

#include "support/qt_application.h"
#include "support/theme_fonts.h"
#include "ui/danger_dialog/dialog_fixture.h"
#include "ui/kit/button.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"

namespace velmo::ui::kit {
namespace {

class DialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window.resize(800, 600);
        window.show();
    }
    // A shown dialog whose handlers count their runs; the confirm handler answers `answer`.
    QPointer<Dialog> open_counting(bool with_cancel_handler) {
        auto* dialog = new Dialog(&window);
        dialog->set_title(QStringLiteral("Delete?"));
        dialog->set_confirm_text(QStringLiteral("Delete"));
        dialog->set_confirm_handler([this] {
            ++confirms;
            return answer;
        });
        if (with_cancel_handler)
            dialog->set_cancel_handler([this] {
                ++cancels;
                return true;
            });
        dialog->open();
        return dialog;
    }
    static bool gone(const QPointer<Dialog>& dialog) {
        return danger_dialog::testing::gone(dialog);
    }

    QWidget window;
    int confirms = 0;
    int cancels = 0;
    bool answer = true;
};

TEST_F(DialogTest, ConfirmRunsTheHandlerOnceAndClosesWhenItAgrees) {
    auto dialog = open_counting(false);
    QSignalSpy closed(dialog.data(), &Dialog::closed);
    QTest::mouseClick(dialog->confirm_button(), Qt::LeftButton);
    dialog->confirm();  // a second press before the dialog is gone
    EXPECT_EQ(confirms, 1);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(open_dialogs(&window).isEmpty());
    EXPECT_TRUE(gone(dialog));
}

TEST_F(DialogTest, AHandlerThatRefusesKeepsTheDialogOpenForTheNextConfirm) {
    answer = false;
    auto dialog = open_counting(false);
    dialog->confirm();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(open_dialogs(&window).size(), 1);
    answer = true;
    dialog->confirm();
    EXPECT_EQ(confirms, 2);
    EXPECT_TRUE(gone(dialog));
}

TEST_F(DialogTest, EveryWayOutButConfirmLeavesWithoutTheConfirmHandler) {
    using Leave = void (*)(Dialog&);
    const std::vector<std::pair<const char*, Leave>> ways{
        {"cancel button", [](Dialog& d) { QTest::mouseClick(d.cancel_button(), Qt::LeftButton); }},
        {"close control", [](Dialog& d) { QTest::mouseClick(d.close_button(), Qt::LeftButton); }},
        {"Escape", [](Dialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
    };
    for (const auto& [name, leave] : ways) {
        SCOPED_TRACE(name);
        cancels = 0;
        auto dialog = open_counting(true);
        leave(*dialog);
        EXPECT_EQ(cancels, 1);
        EXPECT_TRUE(gone(dialog));
    }
    EXPECT_EQ(confirms, 0);
}

TEST_F(DialogTest, EnterConfirms) {
    auto dialog = open_counting(false);
    QTest::keyClick(dialog.data(), Qt::Key_Return);
    EXPECT_EQ(confirms, 1);
    EXPECT_TRUE(gone(dialog));
}

// A dialog whose footer stands in for the kit's buttons (export, backup, transfers) hides its
// confirm: Enter there must not close it as if confirmed, past the dialog's own cancel path.
// One that still answers the kit's confirmation (the AI approval's refusal) keeps doing so.
TEST_F(DialogTest, EnterLeavesADialogWithoutItsConfirmButtonOpen) {
    auto* plain = new Dialog(&window);
    plain->set_cancel_handler([this] {
        ++cancels;
        return true;
    });
    plain->confirm_button()->hide();
    plain->open();
    QPointer<Dialog> dialog(plain);
    QCoreApplication::processEvents();
    QTest::keyClick(dialog.data(), Qt::Key_Return);
    QTest::keyClick(dialog.data(), Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->is_closing());
    EXPECT_TRUE(dialog->isVisible());
    QTest::keyClick(dialog.data(), Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(gone(dialog));

    answer = false;
    auto handled = open_counting(false);
    handled->confirm_button()->hide();
    QTest::keyClick(handled.data(), Qt::Key_Return);
    EXPECT_EQ(confirms, 1);
    handled->cancel();
}

// Enter from an input that keeps it, or anywhere in a dialog whose default is Cancel, never
// reaches the confirm handler; other inputs still confirm on Enter.
TEST_F(DialogTest, EnterConfirmsOnlyOutsideTheKeptPartsAndNeverWhenCancelIsTheDefault) {
    struct Case {
        const char* name;
        bool keep_input;
        bool keep_holder;
        bool cancel_default;
        int confirms;
        int cancels;
    };
    for (const Case& c :
         {Case{"plain", false, false, false, 1, 0}, Case{"kept input", true, false, false, 0, 0},
          Case{"kept holder", false, true, false, 0, 0},
          Case{"cancel default", false, false, true, 0, 1}}) {
        SCOPED_TRACE(c.name);
        confirms = 0;
        cancels = 0;
        auto dialog = open_counting(true);
        auto* holder = new QWidget;
        auto* input = new QLineEdit(holder);
        dialog->add_body(holder);
        auto* other = new QLineEdit;
        dialog->add_body(other);
        if (c.keep_input) dialog->keep_enter(input);
        if (c.keep_holder) dialog->keep_enter(holder);
        dialog->set_cancel_default(c.cancel_default);
        // Bodies added to a shown dialog show once the queued show has run.
        QCoreApplication::processEvents();
        input->setFocus();
        QTest::keyClick(input, Qt::Key_Return);
        QTest::keyClick(input, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(confirms, c.confirms);
        EXPECT_EQ(cancels, c.cancels);
        if (c.confirms == 0 && c.cancels == 0) {
            ASSERT_FALSE(dialog->is_closing());
            other->setFocus();
            QTest::keyClick(other, Qt::Key_Return);
            EXPECT_EQ(confirms, 1);
        }
        EXPECT_TRUE(gone(dialog));
    }
}

TEST_F(DialogTest, EmptyTextsHideTheirLinesAndTheFooterTakesItsTexts) {
    auto* dialog = new Dialog(&window);
    dialog->set_title(QStringLiteral("Title"));
    dialog->set_description(QString());
    dialog->set_confirm_text(QStringLiteral("Drop"));
    dialog->set_confirm_style(ButtonStyle::Danger);
    dialog->set_cancel_text(QStringLiteral("Back"));
    dialog->open();
    auto* description = dialog->findChild<QLabel*>(QStringLiteral("kit-dialog-description"));
    ASSERT_NE(description, nullptr);
    EXPECT_FALSE(description->isVisible());
    dialog->set_description(QStringLiteral("Cannot be undone."));
    EXPECT_TRUE(description->isVisible());
    EXPECT_EQ(dialog->confirm_button()->text(), QStringLiteral("Drop"));
    EXPECT_EQ(dialog->confirm_button()->button_style(), ButtonStyle::Danger);
    EXPECT_EQ(dialog->cancel_button()->text(), QStringLiteral("Back"));
    dialog->set_show_cancel(false);
    EXPECT_FALSE(dialog->cancel_button()->isVisible());
    dialog->cancel();
}

TEST_F(DialogTest, ButtonTextsWithAnAmpersandShowItAsWritten) {
    auto* dialog = new Dialog(&window);
    dialog->set_confirm_text(QStringLiteral("Save & Close"));
    dialog->set_cancel_text(QStringLiteral("Back & Forth"));
    Button plain_button(QStringLiteral("Users & Privileges"), &window);
    const std::pair<QPushButton*, QString> cases[] = {
        {dialog->confirm_button(), QStringLiteral("Save & Close")},
        {dialog->cancel_button(), QStringLiteral("Back & Forth")},
        {&plain_button, QStringLiteral("Users & Privileges")},
    };
    for (const auto& [button, shown] : cases) {
        EXPECT_TRUE(QKeySequence::mnemonic(button->text()).isEmpty()) << shown.toStdString();
        EXPECT_EQ(QString(button->text()).replace(QStringLiteral("&&"), QStringLiteral("&")),
                  shown);
    }
    dialog->cancel();
}

TEST_F(DialogTest, ClosingTheWindowTakesItsDialogs) {
    auto owner = std::make_unique<QWidget>();
    owner->show();
    QPointer<Dialog> dialog = new Dialog(owner.get());
    dialog->open();
    owner.reset();
    EXPECT_TRUE(dialog.isNull());
}

// A body part added to the shown dialog counts at once when the dialog fits its contents, before
// the event loop has shown it; a part hidden on purpose stays hidden and takes no room, and so
// does a child in no layout, which only its owner shows.
TEST_F(DialogTest, FittingCountsWhatWasJustAddedButNotWhatIsHidden) {
    QPointer<Dialog> dialog = open_counting(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    const int before = dialog->height();
    auto* added = new QWidget;
    added->setFixedHeight(120);
    auto* hidden = new QWidget;
    hidden->setFixedHeight(200);
    hidden->hide();
    dialog->add_body(added);
    dialog->add_body(hidden);
    auto* loose = new QWidget(dialog);
    dialog->fit_contents();
    EXPECT_GE(dialog->height(), before + 120);
    EXPECT_LT(dialog->height(), before + 200);
    EXPECT_TRUE(hidden->isHidden());
    EXPECT_TRUE(loose->isHidden());
    dialog->cancel();
}

// An open dialog whose texts grow with the interface text size grows to hold them, and a long
// title and description keep their last lines.
TEST_F(DialogTest, AnOpenDialogGrowsToHoldItsTextsAtALargerTextSize) {
    const test::ThemeFontSize sizes;
    sizes.set(13);
    QPointer<Dialog> dialog = open_counting(false);
    dialog->set_title(QStringLiteral("Delete the connection named production-replica-eu-west?"));
    dialog->set_description(
        QStringLiteral("This removes the saved connection and its password from this computer. "
                       "Open tabs of it close. The database itself is not touched."));
    ASSERT_TRUE(test::process_events_until([&] { return dialog->isVisible(); }));
    for (int round = 0; round < 8; ++round) ASSERT_TRUE(test::run_queued_events());
    const int at_13 = dialog->height();
    // Colours alone move nothing.
    const QRect opened = dialog->geometry();
    for (int flip = 0; flip < 2; ++flip) {
        Theme::global().set_dark(!Theme::global().is_dark());
        for (int round = 0; round < 8; ++round) ASSERT_TRUE(test::run_queued_events());
        EXPECT_EQ(dialog->geometry(), opened);
    }
    for (const double size : {20.0, 13.0}) {
        sizes.set(size);
        for (int round = 0; round < 8; ++round) ASSERT_TRUE(test::run_queued_events());
        for (const char* id : {"kit-dialog-title", "kit-dialog-description"}) {
            auto* label = dialog->findChild<QLabel*>(QString::fromLatin1(id));
            EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                << id << " at " << size << " px";
        }
        EXPECT_LE(dialog->height(), dialog->screen()->availableGeometry().height());
    }
    EXPECT_GT(dialog->height(), at_13);
    delete dialog.data();
}

// The widest a dialog may be, or the width it is fixed to, grows with a larger text size, opened at
// it or changed to it, and comes back with it; widths a dialog fixed by hand it keeps.
TEST_F(DialogTest, ItsWidthRangeGrowsWithTheTextSizeUnlessFixedByHand) {
    const test::ThemeFontSize sizes;
    const struct {
        const char* name;
        std::function<void(Dialog&)> set;
        QSize at_13;  // minimum and maximum width
        QSize at_20;  // as far as the screen has room
    } cases[] = {
        {"the kit's range", [](Dialog&) {}, {420, 560}, {420, 862}},
        {"a fixed width", [](Dialog& d) { d.set_width_range(520, 520); }, {520, 520}, {800, 800}},
        {"a width by hand", [](Dialog& d) { d.setFixedWidth(500); }, {500, 500}, {500, 500}},
    };
    for (const auto& c : cases) {
        sizes.set(13);
        Dialog opened_at_13(&window);
        c.set(opened_at_13);
        const auto range = [](const Dialog& d) {
            return QSize(d.minimumWidth(), d.maximumWidth());
        };
        EXPECT_EQ(range(opened_at_13), c.at_13) << c.name;
        const int room = window.screen()->availableGeometry().width();
        const auto fitted = [&](int at_13, int at_20) {
            return std::max(at_13, std::min(at_20, room));
        };
        const QSize at_20(fitted(c.at_13.width(), c.at_20.width()),
                          fitted(c.at_13.height(), c.at_20.height()));
        sizes.set(20);
        EXPECT_EQ(range(opened_at_13), at_20) << c.name << " changed to 20 px";
        Dialog opened_at_20(&window);
        c.set(opened_at_20);
        if (std::string(c.name) != "a width by hand") {
            EXPECT_EQ(range(opened_at_20), at_20) << c.name << " opened at 20 px";
        }
        sizes.set(13);
        EXPECT_EQ(range(opened_at_13), c.at_13) << c.name << " back to 13 px";
    }
}

// A shown dialog that widens with a text size chosen while it is open moves left as far as it
// must to stay on its screen, as it moves up when it grows past the screen's foot.
TEST_F(DialogTest, AnOpenDialogThatWidensStaysOnItsScreen) {
    const test::ThemeFontSize sizes;
    sizes.set(13);
    QPointer<Dialog> dialog = open_counting(false);
    dialog->set_width_range(520, 520);
    ASSERT_TRUE(test::process_events_until([&] { return dialog->isVisible(); }));
    for (int round = 0; round < 8; ++round) ASSERT_TRUE(test::run_queued_events());
    const QRect room = dialog->screen()->availableGeometry();
    ASSERT_GT(dialog->x(), room.left());
    for (const double size : {20.0, 13.0}) {
        sizes.set(size);
        for (int round = 0; round < 8; ++round) ASSERT_TRUE(test::run_queued_events());
        EXPECT_EQ(dialog->width(), std::min(scaled_px(520), room.width())) << size << " px";
        EXPECT_GE(dialog->x(), room.left()) << size << " px";
        EXPECT_LE(dialog->geometry().right(), room.right()) << size << " px";
    }
    delete dialog.data();
}

// Each dialog, the second as the first, sits centred over its window at a position set by the
// dialog itself, so the window manager keeps it and the dialog's drop-downs open beside it.
TEST_F(DialogTest, EveryDialogIsPlacedOverItsWindowByItself) {
    window.move(150, 120);
    for (int i = 0; i < 2; ++i) {
        QPointer<Dialog> dialog = open_counting(false);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        EXPECT_TRUE(dialog->testAttribute(Qt::WA_Moved)) << i;
        const QPoint off = dialog->geometry().center() - window.frameGeometry().center();
        EXPECT_LE(off.manhattanLength(), 2) << i;
        EXPECT_EQ(dialog->mapToGlobal(QPoint(0, 0)), dialog->geometry().topLeft()) << i;
        dialog->cancel();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(ButtonStyleSheet, EachStyleHasItsOwnLookAndSmallIsSmaller) {
    const auto primary = button_style_sheet(ButtonStyle::Primary, ButtonSize::Normal, false);
    const auto danger = button_style_sheet(ButtonStyle::Danger, ButtonSize::Normal, false);
    const auto ghost = button_style_sheet(ButtonStyle::Ghost, ButtonSize::Normal, false);
    EXPECT_NE(primary, danger);
    EXPECT_NE(primary, ghost);
    EXPECT_TRUE(ghost.contains(QStringLiteral("background: #00000000")));
    EXPECT_NE(button_style_sheet(ButtonStyle::Primary, ButtonSize::Small, false), primary);
    EXPECT_NE(button_style_sheet(ButtonStyle::Primary, ButtonSize::Normal, true), primary);
}

}  // namespace
}  // namespace velmo::ui::kit
