// The Membership and Privileges pages drawn narrow and after an untick: no text is drawn over
// another, and "(existing)" marks only a privilege the account holds another way than the grant
// just unticked.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "lib/i18n.h"
#include "ui/content/users_tab/account_model.h"
#include "ui/content/users_tab/membership_page.h"
#include "ui/content/users_tab/privileges_page.h"
#include "ui/kit/card.h"
#include "ui/kit/sizes.h"

namespace velmo::ui::content::users_tab {
namespace {

TEST(MembershipPageNarrow, TheRoleNameAndItsOptionsAreNeverDrawnOverEachOther) {
    lib::i18n::set_locale("en");
    UserState account;
    account.name = "app";
    account.memberships = {{"reporting_readers", std::nullopt, false, true, true, false}};
    for (const int width : {900, 480, 320}) {
        SCOPED_TRACE(width);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* page = new MembershipPage(&window);
        column->addWidget(page);
        page->render(UserDialect{UserDialect::Postgres{true, false}}, account, account, true, true);
        window.resize(width, 400);
        window.show();
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        auto* name = page->rows()->findChild<kit::ElidedLabel*>();
        auto* admin = page->rows()->findChild<QCheckBox*>("member-admin-0");
        ASSERT_TRUE(name && admin);
        const QRect name_at(name->mapTo(&window, QPoint(0, 0)), name->size());
        const QRect admin_at(admin->mapTo(&window, QPoint(0, 0)), admin->size());
        EXPECT_FALSE(name_at.intersects(admin_at)) << name_at.x() << "+" << name_at.width() << " / "
                                                   << admin_at.x() << "+" << admin_at.width();
        EXPECT_GE(admin->width(), admin->sizeHint().width());
    }
}

// The account "app" as loaded, granted SELECT on `table`.
std::optional<UserState> holding_select(const PrivilegeScope& table) {
    UserState account;
    account.name = "app";
    account.privileges = {{"SELECT", table, false}};
    return account;
}

// PostgreSQL: the account's own SELECT on t unticked, UPDATE held through a role. The server's
// answer of what the account holds names both; only UPDATE is marked "(existing)", and the rows
// hold their texts side by side.
TEST(PrivilegesPageExisting, OnlyWhatAnotherWayGrantsIsMarkedAndNothingOverlaps) {
    lib::i18n::set_locale("en");
    const UserDialect dialect{UserDialect::Postgres{true, false}};
    const PrivilegeScope table{PrivilegeScope::Table{"public", "t"}};
    std::optional<UserState> loaded = holding_select(table);
    UserState edited = *loaded;
    edited.privileges.clear();
    GrantChanges grants;
    grants.reset(&loaded->privileges, edited.privileges);
    const std::vector<PrivilegeScope> added;
    const PrivilegesView view{
        dialect,
        loaded,
        edited,
        grants,
        added,
        [](const PrivilegeScope&) {
            return std::optional(std::vector<std::string>{"SELECT", "UPDATE"});
        },
        true};
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* page = new PrivilegesPage(&window);
    column->addWidget(page);
    std::optional<PrivilegeScope> selected = table;
    page->render(view, selected);
    window.resize(1000, 700);
    window.show();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    const auto names = grid_privileges(dialect, table);
    const auto at = [&](const std::string& name) {
        return static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
    };
    const auto existing = [&](const std::string& name) {
        auto* mark =
            page->grid()->findChild<QLabel*>(QStringLiteral("user-priv-existing-%1").arg(at(name)));
        return mark && mark->isVisibleTo(page);
    };
    ASSERT_LT(at("UPDATE"), static_cast<int>(names.size()));
    EXPECT_FALSE(existing("SELECT"));
    EXPECT_TRUE(existing("UPDATE"));
    const int update = at("UPDATE");
    auto* box = page->grid()->findChild<QCheckBox*>(QStringLiteral("user-priv-%1").arg(update));
    auto* grantable =
        page->grid()->findChild<QCheckBox*>(QStringLiteral("user-priv-grantable-%1").arg(update));
    auto* mark =
        page->grid()->findChild<QLabel*>(QStringLiteral("user-priv-existing-%1").arg(update));
    ASSERT_TRUE(box && grantable && mark);
    EXPECT_EQ(box->parentWidget()->layout()->spacing(), kit::rem_px(0.375));
    EXPECT_GE(box->width(), box->sizeHint().width());
    EXPECT_LE(box->geometry().right(), grantable->geometry().left());
    EXPECT_LE(grantable->geometry().right(), mark->geometry().left());
    EXPECT_GE(mark->width(), mark->sizeHint().width());
}

// The page of `view` with `scope` selected, `width` wide. The tab area fits its pages into what
// the window leaves it, below their minimum if need be: the page is placed by hand here.
PrivilegesPage* placed_page(QWidget& window, const PrivilegesView& view,
                            const PrivilegeScope& scope, int width) {
    auto* page = new PrivilegesPage(&window);
    std::optional<PrivilegeScope> selected = scope;
    page->render(view, selected);
    window.resize(width, 600);
    page->setGeometry(0, 0, width, 600);
    window.show();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    return page;
}

// A long table name in a page not much wider than the scope list: the heading is cut, and the
// grid column never lies over the list.
TEST(PrivilegesPageNarrow, TheGridColumnStaysRightOfTheScopeList) {
    lib::i18n::set_locale("en");
    const UserDialect dialect{UserDialect::Postgres{true, false}};
    const PrivilegeScope table{PrivilegeScope::Table{"utm_schema_3902", "utm_orders_3902"}};
    std::optional<UserState> loaded = holding_select(table);
    GrantChanges grants;
    grants.reset(&loaded->privileges, loaded->privileges);
    const std::vector<PrivilegeScope> added;
    const PrivilegesView view{dialect, loaded, *loaded,
                              grants,  added,  [](const PrivilegeScope&) { return std::nullopt; },
                              true};
    for (const int width : {1000, 640, 480}) {
        SCOPED_TRACE(width);
        QWidget window;
        PrivilegesPage* page = placed_page(window, view, table, width);
        auto* list = page->findChild<QListWidget*>("user-scope-list");
        auto* heading = page->findChild<kit::ElidedLabel*>("user-priv-header");
        auto* clear = page->findChild<QWidget*>("user-priv-none");
        ASSERT_TRUE(list && heading && clear);
        const int list_right = list->mapTo(&window, QPoint(list->width(), 0)).x();
        EXPECT_LE(list_right, heading->mapTo(&window, QPoint(0, 0)).x());
        EXPECT_LE(clear->mapTo(&window, QPoint(clear->width(), 0)).x(), window.width());
        if (width == 480) {
            EXPECT_TRUE(heading->shown_text().endsWith(QStringLiteral("…")));
        }
    }
}

// The pane the window leaves the page at its default size, with the sidebar and the details
// panel shown, is narrower than the scope list and one cell side by side: the list gives way
// first, then the page scrolls sideways. Nothing lies over the list, a short heading is drawn
// whole and each cell keeps its Grantable box.
TEST(PrivilegesPageNarrow, ANarrowPaneScrollsThePageRatherThanLayItsHalvesOverEachOther) {
    lib::i18n::set_locale("en");
    const UserDialect dialect{UserDialect::Postgres{true, false}};
    const PrivilegeScope database{PrivilegeScope::Database{"postgres"}};
    std::optional<UserState> loaded;
    loaded.emplace();
    loaded->name = "velmo";
    for (const char* name : {"CREATE", "CONNECT", "TEMPORARY"})
        loaded->privileges.push_back({name, database, false});
    loaded->privileges.push_back(
        {"SELECT", PrivilegeScope{PrivilegeScope::Table{"public", "t"}}, false});
    GrantChanges grants;
    grants.reset(&loaded->privileges, loaded->privileges);
    const std::vector<PrivilegeScope> added;
    const PrivilegesView view{dialect, loaded, *loaded,
                              grants,  added,  [](const PrivilegeScope&) { return std::nullopt; },
                              true};
    for (const int width : {420, 270, 200}) {
        SCOPED_TRACE(width);
        QWidget window;
        PrivilegesPage* page = placed_page(window, view, database, width);
        auto* list = page->findChild<QListWidget*>("user-scope-list");
        auto* heading = page->findChild<kit::ElidedLabel*>("user-priv-header");
        ASSERT_TRUE(list && heading);
        const auto left_of = [&](QWidget* w) { return w->mapTo(page, QPoint(0, 0)).x(); };
        EXPECT_LE(left_of(list) + list->width(), left_of(heading));
        // Drawn whole, beside its buttons.
        auto* select_all = page->findChild<QWidget*>("user-priv-all");
        ASSERT_NE(select_all, nullptr);
        EXPECT_EQ(heading->shown_text().toStdString(), "Database postgres");
        EXPECT_LE(left_of(heading) + heading->width(), left_of(select_all));
        auto* cells = page->grid()->parentWidget();  // the grid's viewport
        const auto names = grid_privileges(dialect, database);
        ASSERT_FALSE(names.empty());
        for (std::size_t i = 0; i < names.size(); ++i) {
            auto* grantable = page->grid()->findChild<QCheckBox*>(
                QStringLiteral("user-priv-grantable-%1").arg(i));
            ASSERT_NE(grantable, nullptr) << names[i];
            EXPECT_LE(grantable->mapTo(cells, QPoint(grantable->width(), 0)).x(), cells->width())
                << names[i];
        }
        // Whatever the pane cannot show is reached by scrolling.
        auto* scroll = page->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_NE(scroll, nullptr);
        QWidget* body = scroll->widget();
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(),
                  std::max(0, body->width() - scroll->viewport()->width()));
        EXPECT_GE(body->width(), body->minimumSizeHint().width());
        if (width == 420) {
            EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
            EXPECT_LT(list->width(), 260);
        }
    }
}

}  // namespace
}  // namespace velmo::ui::content::users_tab
