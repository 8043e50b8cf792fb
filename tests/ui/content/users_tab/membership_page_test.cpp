// The Membership page's rows per engine: which option boxes a membership shows, the small Remove
// button named for its role, and Add Role disabled when there is nothing to offer.

#include "ui/content/users_tab/membership_page.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <set>

#include "lib/i18n.h"
#include "support/qt_application.h"
#include "ui/kit/button.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::users_tab {
namespace {

TEST(MembershipPage, OptionBoxesPerEngineAndAddRoleWithNothingToOffer) {
    lib::i18n::set_locale("en");
    UserState account;
    account.name = "app";
    account.memberships = {{"readers", std::nullopt, false, true, true, false}};
    const struct {
        const char* what;
        UserDialect dialect;
        std::set<std::string> boxes;
    } cases[] = {
        {"PostgreSQL 16",
         UserDialect{UserDialect::Postgres{true, false}},
         {"member-admin-0", "member-inherit-0", "member-set-0"}},
        {"PostgreSQL 15", UserDialect{UserDialect::Postgres{false, false}}, {"member-admin-0"}},
        {"CockroachDB", UserDialect{UserDialect::Postgres{true, true}}, {"member-admin-0"}},
        {"MariaDB", UserDialect{UserDialect::MySql{2}}, {"member-admin-0", "member-default-0"}},
        {"TiDB", UserDialect{UserDialect::MySql{3}}, {"member-default-0"}},
        {"ClickHouse", UserDialect{UserDialect::ClickHouse{}}, {"member-admin-0"}},
        {"SQL Server", UserDialect{UserDialect::SqlServer{}}, {"member-admin-0"}},
    };
    for (const auto& c : cases) {
        MembershipPage page;
        page.render(c.dialect, account, account, true, true);
        std::set<std::string> boxes;
        for (auto* box : page.rows()->findChildren<QCheckBox*>())
            boxes.insert(box->objectName().toStdString());
        EXPECT_EQ(boxes, c.boxes) << c.what;
        // Each row ends in the small Remove button.
        auto* remove = page.rows()->findChild<kit::Button*>("member-remove-0");
        ASSERT_NE(remove, nullptr) << c.what;
        EXPECT_EQ(remove->size_kind(), kit::ButtonSize::Small) << c.what;
        // Named for the role it removes, not the bare label every row shares.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(remove)->text(QAccessible::Name),
                  "Remove role readers")
            << c.what;
        EXPECT_TRUE(page.add_button()->isEnabled()) << c.what;
        page.render(c.dialect, account, account, true, false);
        EXPECT_FALSE(page.add_button()->isEnabled()) << c.what;
    }
}

}  // namespace
}  // namespace velmo::ui::content::users_tab
