// The parameters form: remembered values and NULLs, Enter and Ctrl+Enter, the values it hands on
// and the list that scrolls only past eight rows.

#include "ui/content/query_tab/param_form.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "lib/i18n.h"
#include "support/qt_application.h"
#include "ui/kit/dialog.h"

namespace velmo::ui::content::query_tab {
namespace {

using db::sql_params::ParamPrompt;
using db::sql_params::ParamValues;

// Opens the parameters form over a shown window, drives it with simulated keys and clicks, and
// checks what it hands back. The callback given to each form appends to runs_, so the size of
// runs_ counts the runs and its entries hold the values. Tests reach a form's widgets by object
// name and row index, so those names are part of what the tests rely on.
class ParamFormTest : public ::testing::Test {
  protected:
    void SetUp() override {
        lib::i18n::set_locale("en");
        window_.resize(800, 600);
        window_.show();
    }
    kit::Dialog* open(std::vector<ParamPrompt> prompts, const ParamValues& last) {
        return open_param_form(&window_, std::move(prompts), last,
                               [this](ParamValues values) { runs_.push_back(std::move(values)); });
    }
    static std::vector<ParamPrompt> prompts(std::size_t count) {
        std::vector<ParamPrompt> list;
        // Names count up from zero and carry no type: prompts(2) gives p0 and p1.
        for (std::size_t i = 0; i < count; ++i)
            list.push_back({"p" + std::to_string(i), "p" + std::to_string(i), std::nullopt});
        return list;
    }
    template <typename W>
    static W* part(kit::Dialog* dialog, const char* name, std::size_t row) {
        // Row 1 of "param-value" is looked up as "param-value-1"; findChild gives null when no
        // child has both that name and type W.
        return dialog->findChild<W*>(QStringLiteral("%1-%2").arg(name).arg(row));
    }

    QWidget window_;
    std::vector<ParamValues> runs_;
};

TEST_F(ParamFormTest, OpensWithTheLastValuesAndRunsWhatStandsThere) {
    std::vector<ParamPrompt> three = {{"id", "id", std::nullopt},
                                      {"name", "name", std::nullopt},
                                      {"limit", "limit", std::string("UInt32")}};
    // "limit" is left out on purpose: a name with no remembered value opens as an empty row, while
    // a remembered nullopt opens with NULL pressed.
    auto* dialog = open(three, {{"id", "abc"}, {"name", std::nullopt}});
    EXPECT_EQ(dialog->title(), "Enter query parameters");
    EXPECT_EQ(dialog->description(), "3 parameters · Values sent as bound parameters");
    EXPECT_EQ(dialog->confirm_button()->text(), "Run");
    EXPECT_EQ(part<QLineEdit>(dialog, "param-value", 0)->text(), "abc");
    auto* name = part<QLineEdit>(dialog, "param-value", 1);
    auto* name_null = part<QPushButton>(dialog, "param-null", 1);
    EXPECT_TRUE(name_null->isChecked());
    EXPECT_FALSE(name->isEnabled());
    EXPECT_EQ(part<QWidget>(dialog, "param-hint", 2)->property("text").toString(), "UInt32");
    // NULL off gives the input back with what was typed before.
    name->setText("kept");
    QTest::mouseClick(name_null, Qt::LeftButton);
    EXPECT_TRUE(name->isEnabled());
    // The second click turns NULL on again, so the typed "kept" must not reach the result below.
    QTest::mouseClick(name_null, Qt::LeftButton);
    // Enter in the first row moves on, in the last it runs; the empty row is the empty text.
    auto* first = part<QLineEdit>(dialog, "param-value", 0);
    auto* last = part<QLineEdit>(dialog, "param-value", 2);
    first->setFocus();
    QTest::keyClick(first, Qt::Key_Return);
    EXPECT_TRUE(runs_.empty());
    QTest::keyClick(last, Qt::Key_Return);
    // Stops the test here on a wrong count, since runs_[0] is read next.
    ASSERT_EQ(runs_.size(), 1u);
    const ParamValues expected = {{"id", "abc"}, {"name", std::nullopt}, {"limit", ""}};
    EXPECT_EQ(runs_[0], expected);
}

TEST_F(ParamFormTest, CtrlEnterRunsFromAnyRowAndCancelRunsNothing) {
    auto* dialog = open(prompts(3), {});
    // Row 0 of three, where plain Enter would only move on.
    QTest::keyClick(part<QLineEdit>(dialog, "param-value", 0), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(runs_.size(), 1u);
    EXPECT_EQ(runs_[0].size(), 3u);
    auto* second = open(prompts(1), {});
    QTest::mouseClick(second->cancel_button(), Qt::LeftButton);
    // Still the one run from the first form; the cancelled one added nothing.
    EXPECT_EQ(runs_.size(), 1u);
}

TEST_F(ParamFormTest, OnlyMoreThanEightRowsScroll) {
    for (const std::size_t count : {8u, 9u}) {
        auto* dialog = open(prompts(count), {});
        auto* list = dialog->findChild<QScrollArea*>("query-param-list");
        ASSERT_TRUE(list);
        // Checks the policy, not a visible bar: 8 rows must give ScrollBarAlwaysOff, 9 any other
        // policy.
        EXPECT_EQ(list->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff, count > 8) << count;
        dialog->cancel();
    }
}

}  // namespace
}  // namespace velmo::ui::content::query_tab
