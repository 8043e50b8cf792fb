// The side lists of the Privileges and Defaults pages: every painted row carries its element id,
// and its background is rounded, the list highlight when selected and that colour at 60 % under
// the pointer, also on the selected row.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QVBoxLayout>

#include "lib/i18n.h"
#include "ui/content/users_tab/account_model.h"
#include "ui/content/users_tab/defaults_page.h"
#include "ui/content/users_tab/grant_changes.h"
#include "ui/content/users_tab/privileges_page.h"
#include "ui/kit/element_id_role.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::users_tab {
namespace {

// Checks two pages the same way: each test builds an account with two entries, renders its page,
// compares the ids of the list's rows in order, then passes the list to one shared check. That
// check has the list's own delegate paint the first row into an off-screen image, once per state,
// and samples single pixels. Neither page is shown, so no real pointer or focus is involved.
const UserDialect kPostgres{UserDialect::Postgres{true, false}};

// A row without an id adds an empty string instead of being skipped, so the comparison in the
// tests fails on it.
QStringList row_ids(const QListWidget* list) {
    QStringList ids;
    for (int i = 0; i < list->count(); ++i)
        ids << list->item(i)->data(kit::kElementIdRole).toString();
    return ids;
}

// The row at `row` of `list` painted alone on white, in the given state.
QImage painted_row(const QListWidget* list, int row, QStyle::State state) {
    QStyleOptionViewItem option;
    // Must come before the lines below: it also fills in the widget's own rect and state, which
    // they replace with the row's.
    option.initFrom(list);
    option.rect = QRect(0, 0, 200, 40);
    option.state = QStyle::State_Enabled | state;
    // initFrom leaves the item's font unset, so it is copied from the list here.
    option.font = list->font();
    option.fontMetrics = list->fontMetrics();
    QImage image(option.rect.size(), QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, and the translucent hover colour needs a known base
    // to blend with.
    image.fill(Qt::white);
    QPainter painter(&image);
    list->itemDelegate()->paint(&painter, option, list->model()->index(row, 0));
    return image;
}

// Each case: the row's state and the colour its left padding shows.
void expect_row_backgrounds(const QListWidget* list) {
    const QColor highlight = kit::Theme::global().color("list.active.background");
    const auto over_white = [](QColor c, double opacity) {
        // A channel of 100 at 0.6 gives 60 + 102 = 162. The cast drops fractions, one reason the
        // comparisons below allow a difference of 2.
        const auto mix = [&](int v) { return static_cast<int>(v * opacity + 255 * (1 - opacity)); };
        return QColor(mix(c.red()), mix(c.green()), mix(c.blue()));
    };
    // The last two cases expect the same colour: hovering replaces the solid selection fill rather
    // than being laid over it, which would leave the full highlight.
    const struct {
        const char* name;
        QStyle::State state;
        QColor shown;
    } cases[] = {
        {"plain", QStyle::State_None, Qt::white},
        {"selected", QStyle::State_Selected, highlight},
        {"hovered", QStyle::State_MouseOver, over_white(highlight, 0.6)},
        {"selected and hovered", QStyle::State_Selected | QStyle::State_MouseOver,
         over_white(highlight, 0.6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = painted_row(list, 0, c.state);
        // Column 1 at half height (y = 20 of 40) is clear of the rounded corners and still left of
        // the row's text.
        const QColor edge = image.pixelColor(1, image.height() / 2);
        EXPECT_NEAR(edge.red(), c.shown.red(), 2);
        EXPECT_NEAR(edge.green(), c.shown.green(), 2);
        EXPECT_NEAR(edge.blue(), c.shown.blue(), 2);
        // The corners are rounded: the very corner keeps the list's own background.
        EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white));
    }
}

TEST(SideRows, ScopeRowsCarryTheirIdsAndRoundedHighlights) {
    lib::i18n::set_locale("en");
    const PrivilegeScope first{PrivilegeScope::Table{"public", "a"}};
    const PrivilegeScope second{PrivilegeScope::Table{"public", "b"}};
    UserState account;
    account.name = "app";
    account.privileges = {{"SELECT", first, false}, {"SELECT", second, false}};
    // An equal copy of the account, so the page has no pending edits to show.
    const std::optional<UserState> loaded = account;
    GrantChanges grants;
    // Takes a pointer into `loaded`, which is declared earlier and so outlives `grants`.
    grants.reset(&loaded->privileges, account.privileges);
    const std::vector<PrivilegeScope> added;
    const PrivilegesView view{kPostgres, loaded, account,
                              grants,    added,  [](const PrivilegeScope&) { return std::nullopt; },
                              true};
    PrivilegesPage page;
    std::optional<PrivilegeScope> selected = first;
    page.render(view, selected);
    auto* list = page.findChild<QListWidget*>("user-scope-list");
    // Stops the test here, since the checks below dereference the list.
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(row_ids(list), (QStringList{"user-scope-0", "user-scope-1"}));
    expect_row_backgrounds(list);
}

TEST(SideRows, DefaultGroupRowsCarryTheirIdsAndRoundedHighlights) {
    lib::i18n::set_locale("en");
    UserState account;
    account.name = "app";
    // The entries differ in owner, schema and object type, so they form two groups; nullopt stands
    // for no particular schema.
    account.default_privileges = {
        {"owner_a", "SELECT", std::string("public"), false, DefaultObjectType::Table},
        {"owner_b", "USAGE", std::nullopt, false, DefaultObjectType::Sequence},
    };
    const std::optional<UserState> loaded = account;
    const std::vector<DefaultPrivilegeKey> added;
    DefaultsPage page;
    std::optional<DefaultPrivilegeKey> selected;
    page.render(DefaultsView{kPostgres, loaded, account, added, true}, selected);
    EXPECT_EQ(row_ids(page.group_list()), (QStringList{"default-key-0", "default-key-1"}));
    expect_row_backgrounds(page.group_list());
}

}  // namespace
}  // namespace velmo::ui::content::users_tab
