// The Add Role menu over many accounts: a screen of entries at most, a search field that narrows
// them, and the count of those left out. (The binary's application comes with its other tests.)

#include "ui/content/users_tab/role_menu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <optional>
#include <string>

namespace velmo::ui::content::users_tab {
namespace {

std::vector<QAction*> listed(QMenu* menu) {
    std::vector<QAction*> out;
    for (QAction* action : menu->actions())
        if (action->isVisible() && action->isEnabled() && !action->text().isEmpty())
            out.push_back(action);
    return out;
}

TEST(RoleMenu, ManyAccountsListAScreenAndASearchNarrowsThem) {
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("Add Role"), &window);
    window.show();
    std::vector<AccountKey> candidates;
    candidates.reserve(2000);
    for (int i = 0; i < 2000; ++i)
        candidates.push_back({"user" + std::to_string(i), std::string("%")});
    std::optional<AccountKey> chosen;
    open_role_menu(button, candidates, [&](const AccountKey& key) { chosen = key; });
    auto* menu = button->findChild<QMenu*>(QStringLiteral("member-add-menu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(listed(menu).size(), static_cast<std::size_t>(kRoleMenuRows));
    auto* more = menu->findChild<QAction*>(QStringLiteral("member-add-more"));
    ASSERT_NE(more, nullptr);
    EXPECT_TRUE(more->isVisible());
    EXPECT_EQ(more->text(), QStringLiteral("1970 more — type to narrow"));
    EXPECT_LT(menu->sizeHint().height(), 60 * menu->fontMetrics().height())
        << "the menu fits a screen";

    auto* search = menu->findChild<QLineEdit*>(QStringLiteral("member-add-search"));
    ASSERT_NE(search, nullptr);
    QTest::keyClicks(search, "USER199");  // any letter case
    const auto left = listed(menu);
    ASSERT_EQ(left.size(), 11u);  // user199 and user1990 to user1999
    EXPECT_EQ(left.front()->text(), QStringLiteral("user199@%"));
    EXPECT_FALSE(more->isVisible());
    left.back()->trigger();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen, (AccountKey{"user1999", "%"}));
    menu->close();
}

TEST(RoleMenu, AFewCandidatesAreAPlainMenu) {
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("Add Role"), &window);
    window.show();
    open_role_menu(button, {{"readers", std::nullopt}, {"writers", std::nullopt}},
                   [](const AccountKey&) {});
    auto* menu = button->findChild<QMenu*>(QStringLiteral("member-add-menu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->findChild<QLineEdit*>(), nullptr);
    EXPECT_EQ(listed(menu).size(), 2u);
    EXPECT_FALSE(menu->findChild<QAction*>(QStringLiteral("member-add-more"))->isVisible());
    menu->close();
}

// Role names may hold "&", which a menu would read as a mnemonic: the entries show the names as
// written, and a search for them finds them.
TEST(RoleMenu, AmpersandsInNamesShowAsWritten) {
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("Add Role"), &window);
    window.show();
    std::vector<AccountKey> candidates;
    candidates.reserve(kRoleMenuRows + 3);
    for (int i = 0; i < kRoleMenuRows; ++i) candidates.push_back({"user" + std::to_string(i), {}});
    candidates.push_back({"R&D", std::nullopt});
    candidates.push_back({"a&&b", std::string("%")});
    candidates.push_back({"ops&", std::string("h&st")});
    std::optional<AccountKey> chosen;
    open_role_menu(button, candidates, [&](const AccountKey& key) { chosen = key; });
    auto* menu = button->findChild<QMenu*>(QStringLiteral("member-add-menu"));
    ASSERT_NE(menu, nullptr);
    auto* search = menu->findChild<QLineEdit*>(QStringLiteral("member-add-search"));
    ASSERT_NE(search, nullptr);
    struct Case {
        const char* typed;
        std::string shown;
        AccountKey role;
    };
    const Case cases[] = {
        {"r&d", "R&D", {"R&D", std::nullopt}},
        {"a&&b", "a&&b@%", {"a&&b", "%"}},
        {"h&st", "ops&@h&st", {"ops&", "h&st"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        search->setText(QString::fromUtf8(c.typed));
        const auto left = listed(menu);
        ASSERT_EQ(left.size(), 1u);
        // The text the menu draws (mnemonic markers taken out) and no mnemonic key.
        EXPECT_EQ(left.front()->iconText().toStdString(), c.shown);
        EXPECT_TRUE(QKeySequence::mnemonic(left.front()->text()).isEmpty());
        left.front()->trigger();
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen, c.role);
    }
    menu->close();
}

}  // namespace
}  // namespace velmo::ui::content::users_tab
