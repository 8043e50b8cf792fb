#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "ui/kit/searchable_select.h"

namespace velmo::ui::kit {
namespace {

// A shown, focused select over a few tables, with a spy on its confirmations.
struct Shown {
    QWidget window;
    SearchableSelect* select = new SearchableSelect(&window);
    QSignalSpy confirmed{select, &QComboBox::activated};

    explicit Shown(const QStringList& choices) {
        select->set_choices(choices);
        window.show();
        window.activateWindow();
        select->setFocus();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QLineEdit* field() const { return select->lineEdit(); }
    QAbstractItemView* popup() const { return select->search()->popup(); }
};

const QStringList kTables{"(this table)", "customers", "orders", "order_items", "Ünits"};

TEST(SearchableSelect, StartsWithoutAChoiceAndTypingNarrowsTheListInAnyLetterCase) {
    Shown s(kTables);
    EXPECT_EQ(s.select->currentIndex(), -1);
    EXPECT_TRUE(s.select->choice().isEmpty());
    QTest::keyClicks(s.select, "ORD");
    EXPECT_EQ(s.select->matching_choices(), (QStringList{"orders", "order_items"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.popup()->isVisible(); }));
    EXPECT_EQ(s.popup()->model()->rowCount(), 2);
    // Letters inside the name count too, and non-ASCII letters fold.
    s.field()->setText(QString::fromUtf8("ünit"));  // the test keyboard types ASCII only
    EXPECT_EQ(s.select->matching_choices(), (QStringList{"Ünits"}));
    EXPECT_EQ(s.confirmed.count(), 0);  // typing alone confirms nothing
}

TEST(SearchableSelect, PickingFromTheNarrowedListConfirmsThatChoiceOnce) {
    Shown s(kTables);
    QTest::keyClicks(s.select, "items");
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.popup()->isVisible(); }));
    QTest::keyClick(s.popup(), Qt::Key_Down);
    QTest::keyClick(s.popup(), Qt::Key_Return);
    ASSERT_EQ(s.confirmed.count(), 1);
    EXPECT_EQ(s.confirmed.at(0).at(0).toInt(), 3);
    EXPECT_EQ(s.select->choice(), "order_items");
    EXPECT_EQ(s.field()->text(), "order_items");
}

TEST(SearchableSelect, EnterConfirmsAnExactNameOrTheOnlyMatchAndNothingElse) {
    struct Case {
        const char* typed;
        int chosen;  // -1: nothing confirmed
    };
    for (const Case c : {Case{"orders", 2}, Case{"CUSTOMERS", 1}, Case{"item", 3}, Case{"order", -1},
                         Case{"nope", -1}}) {
        SCOPED_TRACE(c.typed);
        Shown s(kTables);
        QTest::keyClicks(s.select, c.typed);
        if (s.popup()->isVisible()) s.popup()->hide();
        QTest::keyClick(s.select, Qt::Key_Return);
        if (c.chosen < 0) {
            EXPECT_EQ(s.confirmed.count(), 0);
            EXPECT_EQ(s.select->currentIndex(), -1);
            EXPECT_TRUE(s.field()->text().isEmpty());  // the half-typed text is not a choice
        } else {
            ASSERT_EQ(s.confirmed.count(), 1);
            EXPECT_EQ(s.select->currentIndex(), c.chosen);
            EXPECT_EQ(s.field()->text(), kTables[c.chosen]);
        }
    }
}

TEST(SearchableSelect, EnterWhileTheListShowsTheOnlyMatchConfirmsIt) {
    Shown s(kTables);
    QTest::keyClicks(s.select, "cust");
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.popup()->isVisible(); }));
    QTest::keyClick(s.popup(), Qt::Key_Return);  // no entry highlighted
    ASSERT_EQ(s.confirmed.count(), 1);
    EXPECT_EQ(s.select->choice(), "customers");
    EXPECT_FALSE(s.popup()->isVisible());
    // The list is as wide as the longest name, whatever the field's width.
    s.select->setFixedWidth(40);
    EXPECT_GE(s.popup()->minimumWidth(), s.select->fontMetrics().horizontalAdvance("order_items"));
}

TEST(SearchableSelect, LeavingOrEscapePutsTheConfirmedChoiceBack) {
    Shown s(kTables);
    ASSERT_TRUE(s.select->set_choice("orders"));
    s.field()->setText("cust");
    QTest::keyClick(s.select, Qt::Key_Escape);
    EXPECT_EQ(s.field()->text(), "orders");
    s.field()->setText("zzz");
    auto* other = new QLineEdit(&s.window);
    other->show();
    other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.select->hasFocus(); }));
    EXPECT_EQ(s.field()->text(), "orders");
    EXPECT_EQ(s.select->choice(), "orders");
    EXPECT_EQ(s.confirmed.count(), 0);
}

TEST(SearchableSelect, NewChoicesKeepTheCurrentOneOnlyWhileItIsOffered) {
    SearchableSelect select;
    select.set_choices(kTables);
    ASSERT_TRUE(select.set_choice("orders"));
    select.set_choices({"(this table)", "archive", "orders"});
    EXPECT_EQ(select.choice(), "orders");
    select.set_choices({"(this table)", "archive"});
    EXPECT_EQ(select.currentIndex(), -1);
    EXPECT_TRUE(select.lineEdit()->text().isEmpty());
    EXPECT_FALSE(select.set_choice("missing"));
}

}  // namespace
}  // namespace velmo::ui::kit
