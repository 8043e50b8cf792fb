/*
 * Tests the prompt that asks for a single name, by typing and clicking in its dialog. Each test
 * opens the prompt on a fresh window, and the save callback collects the names it receives, so an
 * empty list means that nothing was saved. Whether the prompt is still open is read from the
 * window's list of open dialogs.
 */
#include "ui/library/name_prompt/name_prompt.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "support/qt_application.h"
#include "ui/kit/button.h"
#include "ui/kit/dialog.h"

namespace velmo::ui::library_panel {
namespace {

class NamePromptView : public ::testing::Test {
  protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        window->resize(600, 400);
        window->show();
    }
    kit::Dialog* open(const QString& initial = {}) {
        return open_name_prompt(
            "New Group", initial,
            [this](const std::string& name, QWidget*) { names.push_back(name); }, window.get());
    }
    QLineEdit* input(kit::Dialog* dialog) { return dialog->findChild<QLineEdit*>("name-input"); }
    bool open_now() const { return !kit::open_dialogs(window.get()).isEmpty(); }

    std::unique_ptr<QWidget> window;
    std::vector<std::string> names;
};

TEST_F(NamePromptView, HintStandsInTheFooterBesideTheButtons) {
    auto* dialog = open();
    auto* hint = dialog->findChild<QLabel*>("name-hint");
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->text(), "Press Enter to save");
    auto* cancel = dialog->findChild<kit::Button*>("name-cancel");
    auto* ok = dialog->findChild<kit::Button*>("name-ok");
    EXPECT_EQ(cancel->button_style(), kit::ButtonStyle::Ghost);
    EXPECT_EQ(ok->button_style(), kit::ButtonStyle::Primary);
    // All positions are mapped into the dialog's coordinates, since the hint and the buttons may
    // have different parents. The hint must span the height of the OK button's centre and end left
    // of Cancel.
    const int row = ok->mapTo(dialog, ok->rect().center()).y();
    const QRect at(hint->mapTo(dialog, QPoint()), hint->size());
    EXPECT_TRUE(at.top() <= row && row <= at.bottom()) << "the hint shares the buttons' row";
    EXPECT_LT(at.right(), cancel->mapTo(dialog, QPoint()).x());
}

// Enter on blanks alone neither calls back nor closes, and the typed blanks are left as they were.
TEST_F(NamePromptView, BlankTextSavesNothingAndStaysOpen) {
    auto* dialog = open();
    EXPECT_EQ(input(dialog)->placeholderText(), "Name");
    QTest::keyClicks(input(dialog), "   ");
    QTest::keyClick(input(dialog), Qt::Key_Return);
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(open_now());
    EXPECT_EQ(input(dialog)->text(), "   ");
}

// Short names and names too long for a string's inline buffer alike.
TEST_F(NamePromptView, NameIsTrimmedInsideBlanksKept) {
    struct Case {
        const char* typed;
        const char* saved;
    };
    for (const auto& c : {Case{" \tmy group  ", "my group"},
                          Case{"  the quarterly reports of the northern region ",
                               "the quarterly reports of the northern region"}}) {
        // Both cases share one fixture, so the name saved by the first must not count towards the
        // second.
        names.clear();
        auto* dialog = open();
        QTest::keyClicks(input(dialog), c.typed);
        // Enter saves with Ctrl held down as well.
        QTest::keyClick(input(dialog), Qt::Key_Return, Qt::ControlModifier);
        EXPECT_EQ(names, std::vector<std::string>{c.saved});
        // Closing may need the event loop to run. Waiting here also keeps the first prompt from
        // still being open when the next case starts.
        EXPECT_TRUE(test::process_events_until([&] { return !open_now(); }));
    }
}

TEST_F(NamePromptView, CancelCallsNothing) {
    auto* dialog = open();
    QTest::keyClicks(input(dialog), "typed");
    QTest::mouseClick(dialog->findChild<kit::Button*>("name-cancel"), Qt::LeftButton);
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(test::process_events_until([&] { return !open_now(); }));
}

TEST_F(NamePromptView, RenameStartsWithTheCurrentNameAndSavesItUnchanged) {
    auto* dialog = open("Team");
    EXPECT_EQ(input(dialog)->text(), "Team");
    QTest::mouseClick(dialog->findChild<kit::Button*>("name-ok"), Qt::LeftButton);
    // An unchanged name is still passed to the callback, so the caller has to cope with a rename
    // to the same name.
    EXPECT_EQ(names, std::vector<std::string>{"Team"});
}

}  // namespace
}  // namespace velmo::ui::library_panel
