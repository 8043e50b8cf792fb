/*
 * Checks that the handler built by delete_user_menu_click queues its callback on the event loop,
 * with the row as it was at build time, and that destroying the window before the job's turn drops
 * the job.
 */
#include "ui/content/users_tab/delete_user_menu.h"

#include <QTest>
#include <string>
#include <vector>

#include "support/qt_application.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::users_tab {
namespace {

struct Account {
    std::string name;
};

TEST(DeleteUserMenu, HandsOverTheRowAsBuiltAfterTheClick) {
    std::vector<std::pair<std::string, QWidget*>> calls;
    auto on_delete = std::make_shared<const DeleteAccount<Account>>(
        [&](const Account& row, QWidget* window) { calls.emplace_back(row.name, window); });
    Account row{"alice"};
    const auto click = delete_user_menu_click(row, on_delete);
    // The handler already exists, so the callback must still see alice.
    row.name = "changed later";

    QWidget window;
    click(&window);
    EXPECT_TRUE(calls.empty());  // never inside the click itself
    // One handler serves repeated clicks: two clicks queue two calls, and the wait below needs
    // both.
    click(&window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.size() == 2u; }, 15000));
    EXPECT_EQ(calls[0], (std::pair<std::string, QWidget*>{"alice", &window}));
}

TEST(DeleteUserMenu, AClosedWindowDropsTheJob) {
    int calls = 0;
    auto on_delete =
        std::make_shared<const DeleteAccount<Account>>([&](const Account&, QWidget*) { ++calls; });
    const auto click = delete_user_menu_click(Account{"bob"}, on_delete);
    auto* window = new QWidget;
    click(window);
    delete window;
    // A marker queued after the click's job runs after it: once it has run, the job had its turn.
    bool marked = false;
    // Queued calls to objects of one thread run in posting order.
    QMetaObject::invokeMethod(
        qApp, [&] { marked = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(QTest::qWaitFor([&] { return marked; }, 15000));
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace velmo::ui::content::users_tab
