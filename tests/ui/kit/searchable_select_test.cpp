/*
 * Drives a searchable drop-down with simulated keys and clicks, and checks what it lists, which
 * entry it ends up holding and how often it confirms one. Shown puts the select in a visible
 * window and spies on QComboBox::activated, while its accessors reach the search field and the
 * list of the open popup. The tests usually type on the closed select first and send later keys to
 * the search field, because typing is what opens the popup. Confirmed indexes count positions in
 * the full kTables list, not rows of the narrowed one.
 */
#include "ui/kit/searchable_select.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

namespace velmo::ui::kit {
namespace {

// A shown, focused select over a few tables, with a spy on its confirmations.
struct Shown {
    QWidget window;
    // The window is the parent and deletes the select. The spy below must stay declared after this
    // pointer, because its initializer reads it.
    SearchableSelect* select = new SearchableSelect(&window);
    QSignalSpy confirmed{select, &QComboBox::activated};

    explicit Shown(const QStringList& choices) {
        select->set_choices(choices);
        select->set_search_placeholder("Search\u2026");
        window.resize(400, 300);
        window.show();
        window.activateWindow();
        select->setFocus();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QLineEdit* search() const { return select->search_input(); }
    QListView* list() const { return select->entry_view(); }
    // A null search field is what counts as closed. Tests assert open() before they use search()
    // or list(), since the keys sent next would otherwise go to a null widget.
    bool open() const { return search() != nullptr; }
};

// The order and the overlaps matter to the expected results: "ord" is in entries 2 and 3, "ers" in
// 1 and 2, and "item" in 3 alone.
const QStringList kTables{"(this table)", "customers", "orders", "order_items", "Ünits"};

TEST(SearchableSelect, StartsWithoutAChoiceAndTypingNarrowsTheListInAnyLetterCase) {
    Shown s(kTables);
    EXPECT_EQ(s.select->currentIndex(), -1);
    EXPECT_TRUE(s.select->choice().isEmpty());
    EXPECT_FALSE(s.open());
    // Typing on the closed select opens the list and searches, rather than jumping to an entry.
    QTest::keyClicks(s.select, "ORD");
    ASSERT_TRUE(s.open());
    EXPECT_EQ(s.search()->text(), "ORD");
    EXPECT_EQ(s.search()->placeholderText(), "Search\u2026");
    EXPECT_EQ(s.select->matching_choices(), (QStringList{"orders", "order_items"}));
    EXPECT_EQ(s.list()->model()->rowCount(), 2);
    // Letters inside the name count too, and non-ASCII letters fold.
    s.search()->setText(QString::fromUtf8("ünit"));  // the test keyboard types ASCII only
    EXPECT_EQ(s.select->matching_choices(), (QStringList{"Ünits"}));
    EXPECT_EQ(s.confirmed.count(), 0);  // typing alone confirms nothing
    EXPECT_EQ(s.select->currentIndex(), -1);
}

TEST(SearchableSelect, PickingFromTheNarrowedListConfirmsThatChoiceOnce) {
    {
        SCOPED_TRACE("keys: Down moves into a list of several, Return takes the highlighted entry");
        Shown s(kTables);
        QTest::keyClicks(s.select, "order");
        ASSERT_TRUE(s.open());
        // "order" leaves two rows with neither taken yet. The first Down reaches "orders" and the
        // second "order_items", which is row 1 here but index 3 in the full list, the number the
        // signal must carry.
        QTest::keyClick(s.search(), Qt::Key_Down);
        QTest::keyClick(s.search(), Qt::Key_Down);
        QTest::keyClick(s.search(), Qt::Key_Return);
        EXPECT_FALSE(s.open());
        ASSERT_EQ(s.confirmed.count(), 1);
        EXPECT_EQ(s.confirmed.at(0).at(0).toInt(), 3);
        EXPECT_EQ(s.select->choice(), "order_items");
        EXPECT_EQ(s.select->currentText(), "order_items");
    }
    {
        SCOPED_TRACE("a click on a listed entry");
        Shown s(kTables);
        QTest::keyClicks(s.select, "ers");
        ASSERT_TRUE(s.open());
        // "ers" leaves customers and orders, so row 1 is "orders". The signal must report 2, its
        // place in kTables.
        const QModelIndex orders = s.list()->model()->index(1, 0);
        ASSERT_EQ(orders.data().toString(), "orders");
        QTest::mouseClick(s.list()->viewport(), Qt::LeftButton, {},
                          s.list()->visualRect(orders).center());
        EXPECT_FALSE(s.open());
        ASSERT_EQ(s.confirmed.count(), 1);
        EXPECT_EQ(s.confirmed.at(0).at(0).toInt(), 2);
        EXPECT_EQ(s.select->choice(), "orders");
    }
}

TEST(SearchableSelect, EnterConfirmsAnExactNameOrTheOnlyMatchAndNothingElse) {
    struct Case {
        const char* typed;
        int chosen;  // -1: nothing confirmed
    };
    // "CUSTOMERS" shows that letter case does not hinder a confirmation, and "item" is no full
    // name but occurs in order_items alone. "order" occurs in two names and equals neither, so
    // Return has nothing definite to take.
    for (const Case c : {Case{"orders", 2}, Case{"CUSTOMERS", 1}, Case{"item", 3},
                         Case{"order", -1}, Case{"nope", -1}}) {
        SCOPED_TRACE(c.typed);
        Shown s(kTables);
        QTest::keyClicks(s.select, c.typed);
        ASSERT_TRUE(s.open());
        QTest::keyClick(s.search(), Qt::Key_Return);
        if (c.chosen < 0) {
            EXPECT_EQ(s.confirmed.count(), 0);
            EXPECT_EQ(s.select->currentIndex(), -1);
            EXPECT_TRUE(s.open());  // the list stays for more typing
            QTest::keyClick(s.search(), Qt::Key_Escape);
            EXPECT_FALSE(s.open());
            EXPECT_EQ(s.select->currentIndex(), -1);
            EXPECT_TRUE(s.select->currentText().isEmpty());  // the half-typed text is not a choice
        } else {
            ASSERT_EQ(s.confirmed.count(), 1);
            EXPECT_EQ(s.select->currentIndex(), c.chosen);
            EXPECT_EQ(s.select->currentText(), kTables[c.chosen]);
        }
    }
}

TEST(SearchableSelect, TheListIsAsWideAsItsLongestEntryAndOpensOnTheChoice) {
    Shown s(kTables);
    ASSERT_TRUE(s.select->set_choice("order_items"));
    // The select is made much narrower than its entries, so a list that merely copied the select's
    // width would fail the check below.
    s.select->setFixedWidth(40);
    s.select->showPopup();
    ASSERT_TRUE(s.open());
    int widest = 0;
    for (const auto& table : kTables)
        widest = std::max(widest, s.list()->fontMetrics().horizontalAdvance(table));
    EXPECT_GE(s.list()->viewport()->width(), widest);
    // The list opens with an empty search on the confirmed choice: Return keeps it.
    EXPECT_TRUE(s.search()->text().isEmpty());
    EXPECT_EQ(s.select->matching_choices(), kTables);
    EXPECT_EQ(s.list()->currentIndex().data().toString(), "order_items");
    // With an empty search all five entries match, so Return can only be taking the row that was
    // highlighted on opening.
    QTest::keyClick(s.search(), Qt::Key_Return);
    EXPECT_EQ(s.select->choice(), "order_items");
}

TEST(SearchableSelect, LeavingOrEscapeKeepsTheConfirmedChoice) {
    Shown s(kTables);
    ASSERT_TRUE(s.select->set_choice("orders"));
    QTest::keyClicks(s.select, "cust");
    ASSERT_TRUE(s.open());
    QTest::keyClick(s.search(), Qt::Key_Escape);
    EXPECT_FALSE(s.open());
    EXPECT_EQ(s.select->currentText(), "orders");
    // Leaving the open list another way (a click outside closes the popup) takes nothing either.
    QTest::keyClicks(s.select, "cust");
    ASSERT_TRUE(s.open());
    // Closing the popup's own window sends no Escape key, so this checks a separate way out.
    s.search()->window()->close();
    EXPECT_FALSE(s.open());
    EXPECT_EQ(s.select->choice(), "orders");
    EXPECT_EQ(s.confirmed.count(), 0);
    // Reopened, the old search is gone.
    s.select->showPopup();
    ASSERT_TRUE(s.open());
    EXPECT_TRUE(s.search()->text().isEmpty());
}

TEST(SearchableSelect, NewChoicesKeepTheCurrentOneOnlyWhileItIsOffered) {
    SearchableSelect select;
    select.set_choices(kTables);
    ASSERT_TRUE(select.set_choice("orders"));
    select.set_choices({"(this table)", "archive", "orders"});
    EXPECT_EQ(select.choice(), "orders");
    // Dropping the held entry must leave no choice at all, not whichever entry now stands at its
    // old index.
    select.set_choices({"(this table)", "archive"});
    EXPECT_EQ(select.currentIndex(), -1);
    EXPECT_TRUE(select.currentText().isEmpty());
    EXPECT_FALSE(select.set_choice("missing"));
}

}  // namespace
}  // namespace velmo::ui::kit
