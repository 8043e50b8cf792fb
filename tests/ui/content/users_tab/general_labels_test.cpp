// The General page's field labels under the program's font: a label longer than the label
// column shows whole, on a second line, never cut ("Concurrent connectio").

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>

#include "lib/i18n.h"
#include "support/application_font.h"
#include "ui/content/users_tab/general_page.h"
#include "ui/kit/sizes.h"

namespace velmo::ui::content::users_tab {
namespace {

TEST(GeneralPageLabels, ALabelWiderThanItsColumnShowsWhole) {
    lib::i18n::set_locale("en");
    {
        const velmo::test::ApplicationFont program(
            velmo::test::ApplicationFont::in_pixels(kit::rem_px(1)));
        GeneralPage page;
        page.resize(900, 1200);
        page.show();
        UserState account;
        account.name = "app";
        account.host = "%";
        account.attributes = db::driver::MySqlAccountAttributes{};
        page.fill(account);
        page.render(UserDialect{UserDialect::MySql{2}}, account, account, true, {});
        QApplication::processEvents();
        int checked = 0;
        for (auto* label : page.findChildren<QLabel*>()) {
            if (!label->isVisibleTo(&page) || label->text().isEmpty()) continue;
            if (label->maximumWidth() != kit::rem_px(11)) continue;  // the label column only
            ++checked;
            const QRect needed = QFontMetrics(label->font())
                                     .boundingRect(QRect(0, 0, label->width(), 10000),
                                                   Qt::TextWordWrap, label->text());
            EXPECT_LE(needed.height(), label->height()) << label->text().toStdString();
            EXPECT_LE(needed.width(), label->width()) << label->text().toStdString();
        }
        EXPECT_GT(checked, 4);
    }
}

}  // namespace
}  // namespace velmo::ui::content::users_tab
