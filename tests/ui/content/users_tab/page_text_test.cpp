// What the account pages print: raw grant lines end with ";" on screen as in the copy, and the
// membership label is 0.875 rem, cut in its 14 rem box.

#include <gtest/gtest.h>

#include <QPlainTextEdit>

#include "lib/i18n.h"
#include "support/qt_application.h"
#include "ui/content/users_tab/membership_page.h"
#include "ui/content/users_tab/raw_grants_page.h"
#include "ui/kit/card.h"
#include "ui/kit/sizes.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::users_tab {
namespace {

TEST(RawGrantsPage, EveryLineEndsWithASemicolonAsInTheCopy) {
    RawGrantsPage page;
    page.show_grants({"GRANT USAGE ON *.* TO `app`@`%`", "GRANT SELECT ON `shop`.* TO `app`@`%`;"});
    // A line that already ends with ";" gets a second one, as the copy does.
    EXPECT_EQ(page.text()->toPlainText().toStdString(),
              "GRANT USAGE ON *.* TO `app`@`%`;\nGRANT SELECT ON `shop`.* TO `app`@`%`;;");
}

TEST(MembershipPage, TheRoleLabelIsSmallTextInItsBox) {
    lib::i18n::set_locale("en");
    UserState account;
    account.name = "app";
    account.memberships = {{std::string(80, 'r'), std::nullopt, false, true, true, false}};
    MembershipPage page;
    page.resize(900, 300);
    page.render(UserDialect{UserDialect::ClickHouse{}}, account, account, true, true);
    page.show();
    auto* label = page.rows()->findChild<kit::ElidedLabel*>("member-label-0");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->font().pixelSize(), kit::rem_px(0.875));
    EXPECT_EQ(label->width(), kit::rem_px(14));
    EXPECT_TRUE(label->shown_text().endsWith(QChar(0x2026)));
}

}  // namespace
}  // namespace velmo::ui::content::users_tab
