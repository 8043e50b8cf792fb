// The users tab against the PostgreSQL and MariaDB test servers, driven as a user would: a role or
// account created with a password, grants, default privileges and memberships, the preview with
// the password masked, signing in as it, editing, discarding, a failed change that keeps its edits
// and never shows the password, deleting; a restricted account; late answers of an earlier
// selection; the scope picker's lists.

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/clickhouse/clickhouse_driver.h"
#include "db/mysql/driver.h"
#include "servers/test_servers.h"
#include "support/qt_application.h"
#include "support/server_drivers.h"
#include "support/tab_walk.h"
#include "ui/content/editing/pending_bar.h"
#include "ui/content/users_tab/general_page.h"
#include "ui/content/users_tab/scope_picker.h"
#include "ui/content/users_tab/scope_row_delegate.h"
#include "ui/content/users_tab/user_list.h"
#include "ui/content/users_tab/users_tab.h"
#include "ui/kit/after_paint.h"
#include "ui/kit/card.h"
#include "ui/kit/dialog.h"
#include "ui/kit/searchable_select.h"
#include "ui/kit/segmented.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"
#include "ui/statement_dialog/statement_preview.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::users_tab {
namespace {

using test::process_events_until;

std::string tag(std::string_view stem) {
    static int counter = 0;
    return std::string(stem) + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
}

void run(db::driver::Driver& driver, const std::string& sql) {
    auto done = driver.execute(std::nullopt, sql, 0);
    ASSERT_TRUE(done) << sql << ": " << done.error().display();
}

// Whether the account signs in with that password (a plain libpq client).
bool pg_signs_in(const test_servers::PostgresServer& pg, const std::string& user,
                 const std::string& password) {
    const std::string port = std::to_string(pg.port);
    const char* keys[] = {"host", "port", "user", "password", "dbname", "sslmode", nullptr};
    const char* values[] = {pg.host.c_str(),     port.c_str(), user.c_str(), password.c_str(),
                            pg.database.c_str(), "require",    nullptr};
    PGconn* connection = PQconnectdbParams(keys, values, 0);
    const bool ok = PQstatus(connection) == CONNECTION_OK;
    PQfinish(connection);
    return ok;
}

// Whether the changed dot at the start of a grid or membership row is lit.
bool dot_lit(QWidget* row) {
    auto* dot = row->findChild<QLabel*>("user-field-marker", Qt::FindDirectChildrenOnly);
    return dot && dot->property("modified").toBool();
}

// Calls `on_paint` at each paint of the widget.
class PaintSpy : public QObject {
  public:
    PaintSpy(QWidget* widget, std::function<void()> on_paint) : on_paint_(std::move(on_paint)) {
        widget->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) on_paint_();
        return false;
    }

  private:
    std::function<void()> on_paint_;
};

class UsersTabServer : public ::testing::Test {
  protected:
    void open(std::shared_ptr<db::driver::Driver> driver) {
        driver_ = driver;
        window_ = std::make_unique<QWidget>();
        window_->resize(1200, 800);
        tab_ = new UsersTab({"conn", "", driver, [this] { return protection_; }}, window_.get());
        window_->show();
        wait_list();
    }
    void wait_list() {
        ASSERT_TRUE(process_events_until([&] { return !tab_->list_loading(); }, 15000));
        ASSERT_FALSE(tab_->list_error()) << *tab_->list_error();
        wait_details();
    }
    void wait_details() {
        ASSERT_TRUE(process_events_until(
            [&] { return !tab_->details_loading() && !tab_->page_waiting(); }, 15000));
    }
    kit::Dialog* wait_dialog() {
        process_events_until([&] { return !kit::open_dialogs(window_.get()).isEmpty(); });
        const auto dialogs = kit::open_dialogs(window_.get());
        return dialogs.isEmpty() ? nullptr : dialogs.front();
    }
    QStringList preview_of(kit::Dialog* dialog) {
        auto* preview =
            dialog->findChild<statement_dialog::StatementPreview*>("user-change-preview");
        return preview ? preview->statements() : QStringList{};
    }
    // Runs the staged change through the bar's Run… and the dialog's confirm; the dialog's texts.
    QStringList execute_confirmed() {
        const auto before = tab_->last_notice();
        QTest::mouseClick(tab_->pending_bar()->primary_button(), Qt::LeftButton);
        kit::Dialog* dialog = wait_dialog();
        if (!dialog) {
            ADD_FAILURE() << "no confirmation; notice: " << tab_->last_notice().value_or("");
            return {};
        }
        const QStringList statements = preview_of(dialog);
        dialog->confirm();
        EXPECT_TRUE(process_events_until(
            [&] { return !tab_->executing() && tab_->last_notice() != before; }, 15000));
        wait_list();
        return statements;
    }
    // Run at teardown, last registered first, however the test ends.
    void on_teardown(std::shared_ptr<db::driver::Driver> driver, std::string sql) {
        cleanup_.emplace_back(std::move(driver), std::move(sql));
    }
    void TearDown() override {
        for (auto it = cleanup_.rbegin(); it != cleanup_.rend(); ++it)
            (void)it->first->execute(std::nullopt, it->second, 0);
        if (text_px_) set_text_px(*text_px_);
    }
    // Opens the tab with its first account shown.
    void open_first_account(std::shared_ptr<db::driver::Driver> driver) {
        open(std::move(driver));
        ASSERT_TRUE(process_events_until([&] { return tab_->list()->model()->rowCount() > 0; }));
        tab_->list()->selectRow(0);
        wait_details();
    }
    // The interface text `px` high; the theme's own size comes back at teardown.
    void set_text_px(double px) {
        kit::Theme& theme = kit::Theme::global();
        if (!text_px_) text_px_ = theme.font_size();
        theme.set_fonts(theme.mono_font_family(), px, theme.mono_font_size());
    }
    std::optional<double> text_px_;
    bool select(const std::string& name, std::optional<std::string> host = std::nullopt) {
        tab_->switch_account(AccountKey{name, std::move(host)});
        wait_details();
        return tab_->loaded() && tab_->loaded()->name == name;
    }

    std::optional<storage::WriteProtection> protection_ = storage::WriteProtection::Off;
    std::shared_ptr<db::driver::Driver> driver_;
    std::unique_ptr<QWidget> window_;
    UsersTab* tab_ = nullptr;
    std::vector<std::pair<std::shared_ptr<db::driver::Driver>, std::string>> cleanup_;
};

TEST_F(UsersTabServer,
       PostgresRoleCreatedWithGrantsDefaultsAndMembershipSignsInThenEditedAndDeleted) {
    auto pg = test_servers::postgres();
    ASSERT_TRUE(pg) << pg.error();
    auto driver = test::postgres_driver(*pg);
    ASSERT_TRUE(driver);
    const std::string role = tag("ut_role");
    const std::string group = tag("ut_group");
    const std::string table_name = tag("ut_orders");
    // A schema of its own: the default privileges must not reach other tests' new tables.
    const std::string schema = tag("ut_schema");
    run(*driver, "CREATE ROLE " + group + " NOLOGIN");
    run(*driver, "CREATE SCHEMA " + schema);
    run(*driver, "CREATE TABLE " + schema + "." + table_name + " (id int)");
    open(driver);

    // The connection's own role is selected first; the tab speaks of roles.
    ASSERT_EQ(tab_->selection(), SelectionKind::Account);
    EXPECT_EQ(tab_->selected_key()->name, pg->user);
    EXPECT_EQ(tab_->new_button()->text(), "New Role");
    EXPECT_TRUE(tab_->count_label()->text().endsWith("roles"));
    EXPECT_FALSE(tab_->delete_button()->isEnabled());  // the signed-in role
    EXPECT_EQ(tab_->delete_button()->toolTip(), "Cannot delete currently logged-in account");
    // Nothing is staged: the pending bar is not made yet.
    EXPECT_EQ(tab_->findChild<editing::PendingBarWidget*>(), nullptr);
    // The pane is titled by the role as loaded, marked as the current login; a rename being typed
    // changes neither.
    EXPECT_EQ(tab_->header()->full_text().toStdString(), pg->user);
    // The title in 1.25 times the tab's text, semi-bold.
    const QFont title = kit::scaled_font(tab_->font(), 1.25);
    EXPECT_EQ(tab_->header()->font().pixelSize(), title.pixelSize());
    EXPECT_EQ(tab_->header()->font().pointSizeF(), title.pointSizeF());
    EXPECT_EQ(tab_->header()->font().weight(), QFont::DemiBold);
    EXPECT_TRUE(tab_->current_login_mark()->isVisibleTo(tab_));
    EXPECT_EQ(tab_->current_login_mark()->text(), "(Current login)");
    EXPECT_FALSE(tab_->loading_mark()->isVisibleTo(tab_));
    QTest::keyClicks(tab_->name_input(), "_renamed");
    EXPECT_EQ(tab_->header()->full_text().toStdString(), pg->user);
    EXPECT_TRUE(tab_->current_login_mark()->isVisibleTo(tab_));
    tab_->discard_edits();
    // While another role's details load, the pages stay with the mark "Loading…".
    tab_->switch_account(AccountKey{group, std::nullopt});
    EXPECT_TRUE(tab_->loading_mark()->isVisibleTo(tab_));
    EXPECT_EQ(tab_->loading_mark()->text(), "Loading…");
    wait_details();
    EXPECT_FALSE(tab_->loading_mark()->isVisibleTo(tab_));
    EXPECT_EQ(tab_->header()->full_text().toStdString(), group);
    EXPECT_FALSE(tab_->current_login_mark()->isVisibleTo(tab_));

    // A new login role, typed as a user would.
    QTest::mouseClick(tab_->new_button(), Qt::LeftButton);
    ASSERT_EQ(tab_->selection(), SelectionKind::NewAccount);
    EXPECT_EQ(tab_->pending_bar()->summary_label()->text(), "New role, not yet executed");
    // Made when first staged, shown as the last row of the pane's column.
    ASSERT_EQ(tab_->findChildren<editing::PendingBarWidget*>().size(), 1);
    EXPECT_TRUE(tab_->pending_bar()->isVisibleTo(tab_));
    QLayout* column = tab_->pending_bar()->parentWidget()->layout();
    EXPECT_EQ(column->indexOf(tab_->pending_bar()), column->count() - 1);
    // Tab reads the bar, at the foot of the pane, after the pages above it: also a page built
    // after the bar was made.
    const auto chain_at = [&](QWidget* w) {
        std::vector<QWidget*> chain;
        QWidget* top = tab_->window();
        for (QWidget* c = top->nextInFocusChain(); c != top; c = c->nextInFocusChain())
            chain.push_back(c);
        return std::distance(chain.begin(), std::find(chain.begin(), chain.end(), w));
    };
    const auto after_the_bar = [&](const char* page_name) {
        auto* page = tab_->findChild<QWidget*>(page_name);
        if (!page) return std::string("no ") + page_name;
        QStringList after;
        for (auto* w : page->findChildren<QWidget*>())
            if (w->focusPolicy() != Qt::NoFocus &&
                chain_at(w) > chain_at(tab_->pending_bar()->discard_button()))
                after << ::velmo::test::stop_name(w);
        return after.join(", ").toStdString();
    };
    EXPECT_LT(chain_at(tab_->new_button()), chain_at(tab_->list()));
    EXPECT_LT(chain_at(tab_->list()), chain_at(tab_->page_bar()->segment(0)));
    EXPECT_LT(chain_at(tab_->page_bar()->segment(0)), chain_at(tab_->name_input()));
    EXPECT_EQ(after_the_bar("user-general"), "");
    EXPECT_LT(chain_at(tab_->pending_bar()->discard_button()),
              chain_at(tab_->pending_bar()->primary_button()));
    EXPECT_EQ(tab_->header()->full_text(), "New Role");
    EXPECT_FALSE(tab_->current_login_mark()->isVisibleTo(tab_));
    const std::string password = "pw'\\" + tag("x");
    QTest::keyClicks(tab_->name_input(), QString::fromStdString(role));
    QTest::keyClicks(tab_->password_input(), QString::fromStdString(password));
    ASSERT_EQ(tab_->edited()->name, role);
    // The pages that fit the account are a segmented strip; its second option is Privileges.
    auto* privileges = tab_->page_bar()->segment(1);
    ASSERT_EQ(privileges->objectName(), "user-pages-1");
    EXPECT_EQ(privileges->spec().label, "Privileges");
    ASSERT_TRUE(test::process_events_until([&] { return !privileges->rect().isEmpty(); }));
    QTest::mouseClick(privileges, Qt::LeftButton, {}, privileges->rect().center());
    EXPECT_EQ(tab_->page(), UserPage::Privileges);
    tab_->add_scope(PrivilegeScope{PrivilegeScope::Table{schema, table_name}});
    EXPECT_EQ(after_the_bar("user-page-privileges"), "");
    tab_->set_privilege("SELECT", GrantState::Granted);
    tab_->set_page(UserPage::Defaults);
    tab_->add_default_group({pg->user, std::string(schema), DefaultObjectType::Table});
    tab_->set_default_privilege_state("SELECT", GrantState::Granted);
    tab_->set_page(UserPage::Membership);
    tab_->add_membership(group, std::nullopt);
    EXPECT_EQ(tab_->pending_count(), 4u);

    const QStringList statements = execute_confirmed();
    const QString all = statements.join('\n');
    EXPECT_TRUE(all.contains("'********'")) << all.toStdString();
    EXPECT_FALSE(all.contains(QString::fromStdString(password))) << all.toStdString();
    EXPECT_EQ(tab_->last_notice(), "Created " + role);
    EXPECT_TRUE(tab_->password_input()->text().isEmpty());
    EXPECT_TRUE(pg_signs_in(*pg, role, password));

    // The new role is selected under its name with what was granted.
    ASSERT_EQ(tab_->selected_key()->name, role);
    ASSERT_TRUE(tab_->loaded());
    const PrivilegeScope orders{PrivilegeScope::Table{schema, table_name}};
    EXPECT_EQ(grant_state(tab_->loaded()->privileges, orders, "SELECT"), GrantState::Granted);
    ASSERT_EQ(tab_->loaded()->memberships.size(), 1u);
    EXPECT_EQ(tab_->loaded()->memberships[0].role, group);
    EXPECT_EQ(default_privilege_state(tab_->loaded()->default_privileges,
                                      {pg->user, std::string(schema), DefaultObjectType::Table},
                                      "SELECT"),
              GrantState::Granted);
    EXPECT_FALSE(tab_->raw_grants().empty());

    // Untick and retick: nothing to run, no marks.
    tab_->set_page(UserPage::Privileges);
    tab_->select_scope(orders);
    tab_->set_privilege("SELECT", GrantState::NotGranted);
    EXPECT_EQ(tab_->pending_count(), 1u);
    tab_->set_privilege("INSERT", GrantState::Grantable);
    tab_->set_privilege("INSERT", GrantState::NotGranted);
    tab_->set_privilege("SELECT", GrantState::Granted);
    EXPECT_EQ(tab_->pending_count(), 0u);
    EXPECT_FALSE(tab_->pending_bar()->isVisible());

    // Edit, then discard: the server's values come back and the password input empties.
    tab_->set_page(UserPage::General);
    QTest::keyClicks(tab_->connection_limit_input(), "7");
    QTest::keyClicks(tab_->password_input(), "other");
    EXPECT_EQ(tab_->pending_count(), 2u);
    QTest::mouseClick(tab_->pending_bar()->discard_button(), Qt::LeftButton);
    EXPECT_EQ(tab_->pending_count(), 0u);
    EXPECT_TRUE(tab_->connection_limit_input()->text().isEmpty());
    EXPECT_TRUE(tab_->password_input()->text().isEmpty());

    // A failed change shows the server's error without the password and keeps the edits.
    const std::string secret = "s3cret-" + tag("p");
    QTest::keyClicks(tab_->valid_until_input(), "not a date");
    QTest::keyClicks(tab_->password_input(), QString::fromStdString(secret));
    QTest::keyClicks(tab_->connection_limit_input(), "3");
    const auto count = tab_->pending_count();
    QTest::mouseClick(tab_->pending_bar()->primary_button(), Qt::LeftButton);
    kit::Dialog* dialog = wait_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title().toStdString(), "Save changes to " + role + "?");
    dialog->confirm();
    ASSERT_TRUE(process_events_until([&] { return !tab_->executing(); }, 15000));
    ASSERT_TRUE(tab_->last_notice());
    EXPECT_TRUE(tab_->last_notice()->starts_with("Execution failed: ")) << *tab_->last_notice();
    EXPECT_EQ(tab_->last_notice()->find(secret), std::string::npos) << *tab_->last_notice();
    EXPECT_EQ(tab_->pending_count(), count);
    EXPECT_EQ(tab_->password_input()->text().toStdString(), secret);
    EXPECT_TRUE(pg_signs_in(*pg, role, password));  // rolled back
    tab_->discard_edits();

    // Delete: the role's grants keep it alive, with the hint; once they are gone it goes.
    const UserEntry entry = *std::find_if(tab_->accounts().begin(), tab_->accounts().end(),
                                          [&](const UserEntry& e) { return e.name == role; });
    EXPECT_TRUE(tab_->delete_button()->isEnabled());
    tab_->request_delete(entry);
    dialog = wait_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title().toStdString(), "Delete role " + role + "?");
    EXPECT_EQ(dialog->confirm_button()->text(), "Delete");
    dialog->confirm();
    ASSERT_TRUE(process_events_until([&] { return !tab_->executing(); }, 15000));
    ASSERT_TRUE(tab_->last_notice());
    if (tab_->last_notice() != "Deleted") {
        EXPECT_NE(tab_->last_notice()->find("Role cannot be deleted while it still has grants"),
                  std::string::npos)
            << *tab_->last_notice();
        run(*driver, "REVOKE ALL ON ALL TABLES IN SCHEMA " + schema + " FROM " + role);
        run(*driver,
            "ALTER DEFAULT PRIVILEGES IN SCHEMA " + schema + " REVOKE ALL ON TABLES FROM " + role);
        tab_->request_delete(entry);
        dialog = wait_dialog();
        ASSERT_NE(dialog, nullptr);
        dialog->confirm();
        ASSERT_TRUE(process_events_until([&] { return tab_->last_notice() == "Deleted"; }, 15000))
            << tab_->last_notice().value_or("");
    }
    wait_list();
    EXPECT_TRUE(std::none_of(tab_->accounts().begin(), tab_->accounts().end(),
                             [&](const UserEntry& e) { return e.name == role; }));
    EXPECT_EQ(tab_->selected_key()->name, pg->user);
    run(*driver, "DROP SCHEMA " + schema + " CASCADE");
    run(*driver, "DROP ROLE " + group);
}

// An effective-privileges answer belongs to the account and selection it was asked for.
// The list shows with the pane's loading message before the first account's General page is
// built; the page is built, filled with the account, when its details arrive.
TEST_F(UsersTabServer, TheGeneralPageIsBuiltWhenTheFirstAccountShows) {
    auto pg = test_servers::postgres();
    ASSERT_TRUE(pg) << pg.error();
    auto driver = test::postgres_driver(*pg);
    ASSERT_TRUE(driver);
    driver_ = driver;
    window_ = std::make_unique<QWidget>();
    window_->resize(1200, 800);
    tab_ = new UsersTab({"conn", "", driver, [this] { return protection_; }}, window_.get());
    bool built_with_the_list = true;
    QObject::connect(tab_, &UsersTab::list_applied, tab_,
                     [&] { built_with_the_list = tab_->findChild<GeneralPage*>() != nullptr; });
    window_->show();
    ASSERT_TRUE(process_events_until([&] { return !tab_->list_loading(); }, 15000));
    ASSERT_FALSE(tab_->list_error()) << *tab_->list_error();
    EXPECT_FALSE(built_with_the_list);
    wait_details();
    ASSERT_TRUE(tab_->loaded());
    EXPECT_TRUE(
        process_events_until([&] { return tab_->findChild<GeneralPage*>() != nullptr; }, 15000));
    EXPECT_TRUE(tab_->name_input()->isVisible());
    EXPECT_EQ(tab_->name_input()->text().toStdString(), tab_->loaded()->name);
}

// Both answers in before the window paints again: the list's new rows are painted before the
// account's page is built; asked for sooner, or in a tab not on screen, the page is built and
// filled at once; a tab closed meanwhile is not touched by the build it had queued.
TEST_F(UsersTabServer, MariaDbListRowsPaintBeforeTheAccountsPageIsBuilt) {
    auto server = test_servers::mariadb();
    ASSERT_TRUE(server) << server.error();
    auto driver = test::mariadb_driver(*server);
    ASSERT_TRUE(driver);
    auto listing = driver->list_users();
    ASSERT_TRUE(listing) << listing.error().display();
    enum class Then { LeftToTheEventLoop, AskedSooner, NotOnScreen, ClosedBeforeThePaint };
    for (const Then then : {Then::LeftToTheEventLoop, Then::AskedSooner, Then::NotOnScreen,
                            Then::ClosedBeforeThePaint}) {
        SCOPED_TRACE(static_cast<int>(then));
        driver_ = driver;
        window_ = std::make_unique<QWidget>();
        window_->resize(1200, 800);
        if (then != Then::NotOnScreen) {
            window_->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        }
        // Made and answered in one go, so that its own first load cannot come in before: that
        // load's answers only follow, and show the same account.
        tab_ = new UsersTab({"conn", "", driver, [this] { return protection_; }}, window_.get());
        tab_->resize(window_->size());
        tab_->show();
        tab_->apply_user_list(1, *listing);
        ASSERT_TRUE(tab_->selected_key());
        const UserEntry account = *tab_->model().selected_entry();
        auto details = driver->user_details(account.name, account.host);
        ASSERT_TRUE(details) << details.error().display();
        tab_->apply_account_details(tab_->details_generation(), account, *details);
        switch (then) {
            case Then::AskedSooner:
            case Then::NotOnScreen:
                EXPECT_EQ(tab_->page_waiting(), then == Then::AskedSooner);
                EXPECT_EQ(tab_->name_input()->text().toStdString(), account.name);
                EXPECT_NE(tab_->findChild<GeneralPage*>(), nullptr);
                continue;
            case Then::ClosedBeforeThePaint: {
                EXPECT_TRUE(tab_->page_waiting());
                delete tab_;
                tab_ = nullptr;
                bool after = false;
                kit::post_after_paint(window_.get(), [&] { after = true; });
                EXPECT_TRUE(process_events_until([&] { return after; }, 15000));
                continue;
            }
            case Then::LeftToTheEventLoop:
                break;
        }
        EXPECT_EQ(tab_->findChild<GeneralPage*>(), nullptr);
        bool page_at_rows_paint = true;
        bool rows_painted = false;
        auto* viewport = tab_->list()->viewport();
        PaintSpy spy(viewport, [&] {
            if (rows_painted) return;
            rows_painted = true;
            page_at_rows_paint = tab_->findChild<GeneralPage*>() != nullptr;
        });
        ASSERT_TRUE(process_events_until([&] { return tab_->findChild<GeneralPage*>() != nullptr; },
                                         15000));
        EXPECT_TRUE(rows_painted);
        EXPECT_FALSE(page_at_rows_paint);
        EXPECT_EQ(tab_->name_input()->text().toStdString(), account.name);
        EXPECT_TRUE(tab_->name_input()->isVisible());
    }
}

TEST_F(UsersTabServer, PostgresLateEffectivePrivilegesOfAnotherRoleAreDropped) {
    auto pg = test_servers::postgres();
    ASSERT_TRUE(pg) << pg.error();
    auto driver = test::postgres_driver(*pg);
    ASSERT_TRUE(driver);
    const std::string a = tag("ut_a");
    const std::string b = tag("ut_b");
    const std::string t = tag("ut_t");
    run(*driver, "CREATE ROLE " + a + " LOGIN");
    run(*driver, "CREATE ROLE " + b + " LOGIN");
    run(*driver, "CREATE TABLE public." + t + " (id int)");
    run(*driver, "GRANT SELECT ON public." + t + " TO " + a);
    run(*driver, "GRANT INSERT ON public." + t + " TO " + b);
    open(driver);
    const PrivilegeScope scope{PrivilegeScope::Table{"public", t}};

    ASSERT_TRUE(select(a));
    ASSERT_EQ(tab_->selected_scope(), scope);
    const auto a_generation = tab_->details_generation();
    ASSERT_TRUE(select(b));
    ASSERT_EQ(tab_->selected_scope(), scope);
    // A's answer arrives late, with A's marks: B keeps its own.
    tab_->apply_effective_privileges(
        a_generation, AccountKey{a, std::nullopt}, scope,
        std::vector<db::driver::PrivilegeRow>{{"SELECT", true}, {"UPDATE", true}});
    ASSERT_TRUE(
        process_events_until([&] { return tab_->effective_privileges(scope).has_value(); }, 15000));
    EXPECT_EQ(*tab_->effective_privileges(scope), (std::vector<std::string>{"INSERT"}));
    // Even with B's generation, an answer named for A is not B's.
    tab_->apply_effective_privileges(tab_->details_generation(), AccountKey{a, std::nullopt}, scope,
                                     std::vector<db::driver::PrivilegeRow>{{"DELETE", true}});
    EXPECT_EQ(*tab_->effective_privileges(scope), (std::vector<std::string>{"INSERT"}));

    run(*driver, "DROP TABLE public." + t);
    run(*driver, "DROP ROLE " + a);
    run(*driver, "DROP ROLE " + b);
}

// The privilege grid keeps its rows across ticks and scopes: clicked boxes stage and mark their
// row and the scope's list entry, a click back clears both, and another scope shows its own states.
// The privilege grid is built when its page first shows; the tab asks no more width for it.
TEST_F(UsersTabServer, OpeningThePrivilegesPageAsksNoMoreWidth) {
    auto pg = test_servers::postgres();
    ASSERT_TRUE(pg) << pg.error();
    auto driver = test::postgres_driver(*pg);
    ASSERT_TRUE(driver);
    const std::string role = tag("ut_wide");
    run(*driver, "CREATE ROLE " + role);
    open(driver);
    ASSERT_TRUE(select(role));
    const int before = test::settled_minimum_width(tab_);
    for (const auto page : {UserPage::Privileges, UserPage::Membership, UserPage::RawGrants}) {
        tab_->set_page(page);
        EXPECT_LE(test::settled_minimum_width(tab_), before) << static_cast<int>(page);
    }
    run(*driver, "DROP ROLE " + role);
}

// A MariaDB and a PostgreSQL driver (null where the server cannot be reached), by engine name.
std::vector<std::pair<std::string, std::shared_ptr<db::driver::Driver>>> mariadb_and_postgres() {
    auto maria = test_servers::mariadb();
    auto pg = test_servers::postgres();
    EXPECT_TRUE(maria) << (maria ? "" : maria.error());
    EXPECT_TRUE(pg) << (pg ? "" : pg.error());
    return {{"MariaDB", maria ? test::mariadb_driver(*maria) : nullptr},
            {"PostgreSQL", pg ? test::postgres_driver(*pg) : nullptr}};
}

// What of the account's pane lies outside the tab or is drawn narrower than it asks: the controls
// of the page shown and of its page bar.
std::vector<std::string> cut_controls(QWidget* tab) {
    std::vector<std::string> cut;
    QWidget* list = tab->findChild<QWidget*>(QStringLiteral("users-list-pane"));
    QWidget* toolbar = tab->findChild<QWidget*>(QStringLiteral("users-toolbar"));
    for (QWidget* w : tab->findChildren<QWidget*>()) {
        if (!w->isVisible() || list->isAncestorOf(w) || toolbar->isAncestorOf(w)) continue;
        if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QLineEdit*>(w)) continue;
        const int left = w->mapTo(tab, QPoint(0, 0)).x();
        if (left < 0 || left + w->width() > tab->width() ||
            w->width() < w->minimumSizeHint().width())
            cut.push_back(w->objectName().toStdString() + " '" +
                          w->property("text").toString().toStdString() + "' " +
                          std::to_string(left) + "+" + std::to_string(w->width()) + "/" +
                          std::to_string(w->minimumSizeHint().width()) + " in " +
                          std::to_string(tab->width()));
    }
    return cut;
}

// At a 20 px text the account list gives way, or stands above the pane, so the pane is whole in
// the width a 1,280 px window leaves the tab beside the sidebar and the Details panel; at the
// default size the list keeps its 14 rem least width beside the pane.
TEST_F(UsersTabServer, AtALargeTextTheListGivesWayToTheWholePane) {
    const double own_px = kit::Theme::global().font_size();
    const auto drivers = mariadb_and_postgres();
    for (const auto& [engine, driver] : drivers) {
        ASSERT_TRUE(driver) << engine;
        open_first_account(driver);
        QWidget* list = tab_->findChild<QWidget*>(QStringLiteral("users-list-pane"));
        for (const int width : {600, 720}) {
            tab_->resize(width, 700);
            set_text_px(20);
            test::settled_minimum_width(tab_);
            for (const auto page : tab_->pages()) {
                tab_->set_page(page);
                test::settled_minimum_width(tab_);
                const auto cut = cut_controls(tab_);
                EXPECT_TRUE(cut.empty())
                    << engine << " " << width << " page " << static_cast<int>(page) << ": "
                    << (cut.empty() ? "" : cut.front()) << " list " << list->width() << " of "
                    << cut.size();
            }
            set_text_px(own_px);
            test::settled_minimum_width(tab_);
            EXPECT_GE(list->width(), kit::rem_px(14)) << width;
            // Beside the pane again, not above it.
            EXPECT_LT(list->width(), tab_->width()) << width;
        }
        tab_ = nullptr;
        window_.reset();
    }
}

// The pane's controls a user cannot reach: one lies outside a widget it sits in, up to the tab,
// or is drawn narrower than it asks. Within a scroll area's contents it is reached by scrolling,
// so there it need only lie within the contents, and the area within the tab.
std::vector<std::string> unreachable_controls(QWidget* tab) {
    std::vector<std::string> cut;
    QWidget* list = tab->findChild<QWidget*>(QStringLiteral("users-list-pane"));
    QWidget* toolbar = tab->findChild<QWidget*>(QStringLiteral("users-toolbar"));
    for (QWidget* w : tab->findChildren<QWidget*>()) {
        if (!w->isVisible() || list->isAncestorOf(w) || toolbar->isAncestorOf(w)) continue;
        if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QLineEdit*>(w) &&
            !qobject_cast<QComboBox*>(w))
            continue;
        const auto name = [&](QWidget* at) {
            return w->objectName().toStdString() + " '" +
                   w->property("text").toString().toStdString() + "' in " +
                   at->metaObject()->className() + " " + at->objectName().toStdString();
        };
        // A button's text is never shortened: it needs its whole size.
        const int least = qobject_cast<QAbstractButton*>(w) ? w->sizeHint().width()
                                                            : w->minimumSizeHint().width();
        if (w->width() < least) {
            cut.push_back(name(w) + ": " + std::to_string(w->width()) + " of " +
                          std::to_string(least));
            continue;
        }
        QRect at_rect = w->rect();
        for (QWidget* at = w; at != tab;) {
            QWidget* parent = at->parentWidget();
            at_rect.translate(at->pos());
            auto* area = parent->parentWidget()
                             ? qobject_cast<QAbstractScrollArea*>(parent->parentWidget())
                             : nullptr;
            if (area && parent == area->viewport()) {
                const bool sideways = at->width() <= parent->width() ||
                                      area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
                const bool down = at->height() <= parent->height() ||
                                  area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
                if (!sideways || !down) {
                    cut.push_back(name(area) + ": the contents do not scroll");
                    break;
                }
                at = area;
                at_rect = area->rect();
                continue;
            }
            if (!parent->rect().contains(at_rect)) {
                cut.push_back(name(parent) + ": " + std::to_string(at_rect.x()) + "+" +
                              std::to_string(at_rect.width()) + " in " +
                              std::to_string(parent->width()));
                break;
            }
            at = parent;
        }
    }
    for (auto* bar : tab->findChildren<kit::SegmentedStrip*>()) {
        if (bar->isVisible() && !toolbar->isAncestorOf(bar) && bar->width() < bar->whole_width())
            cut.push_back("the page bar: " + std::to_string(bar->width()) + " of " +
                          std::to_string(bar->whole_width()));
    }
    return cut;
}

// A 900 px window with both side panels open leaves the tab 378 px; 260 px is narrower still, and
// at 560 px the list beside the pane would cut its page bar. At every text size from 12 to 20 px
// each page's controls stay reachable there: the list stands above the pane and the pane scrolls
// sideways.
TEST_F(UsersTabServer, InANarrowTabEveryPageOfThePaneIsReachable) {
    const auto drivers = mariadb_and_postgres();
    for (const auto& [engine, driver] : drivers) {
        ASSERT_TRUE(driver) << engine;
        open_first_account(driver);
        for (const int width : {260, 560}) {
            tab_->resize(width, 700);
            for (const double size : {12.0, 14.0, 16.0, 20.0}) {
                set_text_px(size);
                test::settled_minimum_width(tab_);
                for (const auto page : tab_->pages()) {
                    tab_->set_page(page);
                    test::settled_minimum_width(tab_);
                    const auto cut = unreachable_controls(tab_);
                    EXPECT_TRUE(cut.empty())
                        << engine << " " << width << " px, text " << size << ", page "
                        << static_cast<int>(page) << ": " << (cut.empty() ? "" : cut.front())
                        << " (" << cut.size() << ")";
                }
            }
        }
        tab_ = nullptr;
        window_.reset();
    }
}

// In a tab too narrow for the pane, scrolled to its right edge, another account or another page
// shows the pane from its left edge again, its header uncut.
TEST_F(UsersTabServer, MariaDbInANarrowTabAnotherAccountOrPageShowsThePaneFromItsLeftEdge) {
    auto server = test_servers::mariadb();
    ASSERT_TRUE(server) << server.error();
    auto driver = test::mariadb_driver(*server);
    ASSERT_TRUE(driver);
    const std::string first = tag("ux_left");
    const std::string second = tag("ux_left");
    for (const std::string& user : {first, second}) {
        on_teardown(driver, "DROP USER IF EXISTS '" + user + "'@'%'");
        run(*driver, "CREATE USER '" + user + "'@'%'");
    }
    open(driver);
    ASSERT_TRUE(select(first, "%"));
    tab_->resize(260, 700);
    test::settled_minimum_width(tab_);
    auto* area = tab_->findChild<QScrollArea*>(QStringLiteral("user-pane-scroll"));
    ASSERT_TRUE(area);
    QScrollBar* sideways = area->horizontalScrollBar();
    const auto scroll_right = [&] {
        ASSERT_GT(sideways->maximum(), 0) << "the pane fits the tab";
        sideways->setValue(sideways->maximum());
        ASSERT_EQ(sideways->value(), sideways->maximum());
    };
    scroll_right();
    ASSERT_TRUE(select(second, "%"));
    test::settled_minimum_width(tab_);
    EXPECT_EQ(sideways->value(), 0) << "after picking another account";
    scroll_right();
    ASSERT_GT(tab_->pages().size(), 1u);
    tab_->set_page(tab_->pages().back());
    wait_details();
    test::settled_minimum_width(tab_);
    EXPECT_EQ(sideways->value(), 0) << "after switching pages";
}

// A 900 px window with both side panels leaves the tab 378 px: there the toolbar's buttons
// keep their whole labels and the search room to type, the counts taking a line below; in a wide
// tab it stays one line of its usual height.
TEST_F(UsersTabServer, InANarrowTabTheToolbarPutsItsCountsBelowRatherThanCutItsButtons) {
    const struct {
        int width;
        double text_px;
        bool below;
    } cases[] = {{1200, 14, false}, {1200, 20, false}, {378, 14, true}, {378, 13, true}};
    for (const auto& [engine, driver] : mariadb_and_postgres()) {
        ASSERT_TRUE(driver) << engine;
        open_first_account(driver);
        auto* toolbar = tab_->findChild<QWidget*>(QStringLiteral("users-toolbar"));
        auto* search = tab_->findChild<QLineEdit*>(QStringLiteral("users-search"));
        auto* count = tab_->findChild<QLabel*>(QStringLiteral("users-count"));
        auto* list = tab_->findChild<QWidget*>(QStringLiteral("users-list-pane"));
        ASSERT_TRUE(toolbar && search && count && list) << engine;
        for (const auto& c : cases) {
            const std::string when = engine + " " + std::to_string(c.width) + " px, text " +
                                     std::to_string(static_cast<int>(c.text_px));
            tab_->resize(c.width, 700);
            set_text_px(c.text_px);
            test::settled_minimum_width(tab_);
            for (QWidget* part : toolbar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (!part->isVisible()) continue;
                const std::string name = part->objectName().toStdString() + " " + when;
                EXPECT_TRUE(toolbar->rect().contains(part->geometry())) << name;
                EXPECT_GE(part->width(), qobject_cast<QLineEdit*>(part) ? kit::rem_px(6)
                                                                        : part->sizeHint().width())
                    << name;
            }
            EXPECT_LE(toolbar->width(), tab_->width()) << when;
            EXPECT_EQ(count->geometry().top() > search->geometry().bottom(), c.below) << when;
            if (!c.below) {
                EXPECT_EQ(toolbar->height(), kit::rem_px(2.5)) << when;
            }
            EXPECT_GT(list->mapTo(tab_, QPoint(0, 0)).y(), toolbar->geometry().bottom()) << when;
        }
        tab_ = nullptr;
        window_.reset();
    }
}

// A new large text while the list stands above the pane sizes the list's height again.
TEST_F(UsersTabServer, StackedListFollowsANewTextSize) {
    auto pg = test_servers::postgres();
    ASSERT_TRUE(pg) << pg.error();
    auto driver = test::postgres_driver(*pg);
    ASSERT_TRUE(driver);
    open_first_account(driver);
    QWidget* list = tab_->findChild<QWidget*>(QStringLiteral("users-list-pane"));
    tab_->resize(420, 700);
    for (const double size : {20.0, 17.0}) {
        set_text_px(size);
        test::settled_minimum_width(tab_);
        EXPECT_EQ(list->width(), tab_->width()) << size;
        EXPECT_EQ(list->height(), kit::rem_px(12)) << size;
    }
}

// The Membership page's boxes reach the edited copy through the tab: a tick sets that option of
// that membership and marks its row, Remove takes the membership.
TEST_F(UsersTabServer, PostgresMembershipBoxesStageTheirOwnOption) {
    auto pg = test_servers::postgres();
    ASSERT_TRUE(pg) << pg.error();
    auto driver = test::postgres_driver(*pg);
    ASSERT_TRUE(driver);
    const std::string group = tag("ut_group");
    const std::string member = tag("ut_member");
    run(*driver, "CREATE ROLE " + group);
    run(*driver, "CREATE ROLE " + member);
    open(driver);
    ASSERT_TRUE(select(member));
    tab_->add_membership(group, std::nullopt);
    tab_->set_page(UserPage::Membership);
    auto* admin = tab_->membership_rows()->findChild<QCheckBox*>("member-admin-0");
    ASSERT_NE(admin, nullptr);
    EXPECT_FALSE(admin->isChecked());
    QTest::mouseClick(admin, Qt::LeftButton);
    ASSERT_TRUE(process_events_until([&] {
        return !tab_->edited()->memberships.empty() && tab_->edited()->memberships[0].admin;
    }));
    const RoleMembership& staged = tab_->edited()->memberships[0];
    EXPECT_EQ(staged.role, group);
    EXPECT_TRUE(staged.inherit);  // the other options keep what Add Role gave them
    EXPECT_TRUE(staged.set);
    EXPECT_FALSE(staged.is_default);
    auto* row = tab_->membership_rows()->findChild<QWidget*>("member-row-0");
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->property("changed").toBool());
    EXPECT_TRUE(dot_lit(row));
    auto* remove = tab_->membership_rows()->findChild<QPushButton*>("member-remove-0");
    ASSERT_NE(remove, nullptr);
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_TRUE(process_events_until([&] { return tab_->edited()->memberships.empty(); }));
    EXPECT_EQ(tab_->pending_count(), 0u);
    tab_->discard_edits();
    run(*driver, "DROP ROLE " + member);
    run(*driver, "DROP ROLE " + group);
}

TEST_F(UsersTabServer, PostgresPrivilegeGridFollowsClicksAndScopes) {
    auto pg = test_servers::postgres();
    ASSERT_TRUE(pg) << pg.error();
    auto driver = test::postgres_driver(*pg);
    ASSERT_TRUE(driver);
    const std::string role = tag("ut_grid");
    const std::string first = tag("ut_ga");
    const std::string second = tag("ut_gb");
    run(*driver, "CREATE ROLE " + role + " LOGIN");
    run(*driver, "CREATE TABLE public." + first + " (id int)");
    run(*driver, "CREATE TABLE public." + second + " (id int)");
    run(*driver, "GRANT SELECT ON public." + first + " TO " + role);
    run(*driver, "GRANT INSERT, UPDATE ON public." + second + " TO " + role);
    open(driver);
    ASSERT_TRUE(select(role));
    tab_->set_page(UserPage::Privileges);
    const PrivilegeScope a{PrivilegeScope::Table{"public", first}};
    const PrivilegeScope b{PrivilegeScope::Table{"public", second}};
    const auto scopes = tab_->scope_list();
    const int a_row = static_cast<int>(std::find(scopes.begin(), scopes.end(), a) - scopes.begin());
    const int b_row = static_cast<int>(std::find(scopes.begin(), scopes.end(), b) - scopes.begin());
    ASSERT_LT(std::max(a_row, b_row), static_cast<int>(scopes.size()));
    tab_->select_scope(a);
    auto box = [&](const char* privilege) -> QCheckBox* {
        QApplication::processEvents();  // rows put in the grid show, dropped ones go
        for (auto* each : tab_->privilege_grid()->findChildren<QCheckBox*>())
            if (each->text() == privilege && each->isVisibleTo(tab_->privilege_grid())) return each;
        return nullptr;
    };
    auto row_of = [](QCheckBox* each) { return each->parentWidget(); };
    ASSERT_NE(box("SELECT"), nullptr);
    ASSERT_NE(box("INSERT"), nullptr);
    EXPECT_TRUE(box("SELECT")->isChecked());
    EXPECT_FALSE(box("INSERT")->isChecked());

    QCheckBox* insert = box("INSERT");
    QTest::mouseClick(insert, Qt::LeftButton, {}, QPoint(8, insert->height() / 2));
    ASSERT_TRUE(process_events_until([&] { return tab_->pending_count() == 1; }));
    EXPECT_TRUE(box("INSERT")->isChecked());
    EXPECT_TRUE(row_of(box("INSERT"))->property("changed").toBool());
    EXPECT_FALSE(row_of(box("SELECT"))->property("changed").toBool());
    EXPECT_TRUE(dot_lit(row_of(box("INSERT"))));
    EXPECT_FALSE(dot_lit(row_of(box("SELECT"))));
    EXPECT_TRUE(tab_->scope_list_widget()->item(a_row)->data(Qt::UserRole).toBool());
    EXPECT_EQ(tab_->scope_list_widget()->item(a_row)->data(kScopeCountRole).toInt(), 2);
    EXPECT_FALSE(tab_->scope_list_widget()->item(b_row)->data(Qt::UserRole).toBool());

    insert = box("INSERT");
    QTest::mouseClick(insert, Qt::LeftButton, {}, QPoint(8, insert->height() / 2));
    ASSERT_TRUE(process_events_until([&] { return tab_->pending_count() == 0; }));
    EXPECT_FALSE(box("INSERT")->isChecked());
    EXPECT_FALSE(row_of(box("INSERT"))->property("changed").toBool());
    EXPECT_FALSE(tab_->scope_list_widget()->item(a_row)->data(Qt::UserRole).toBool());

    // The other table: its own boxes, then a click there marks that scope only.
    tab_->scope_list_widget()->setCurrentRow(b_row);
    ASSERT_EQ(tab_->selected_scope(), b);
    EXPECT_FALSE(box("SELECT")->isChecked());
    EXPECT_TRUE(box("INSERT")->isChecked());
    EXPECT_TRUE(box("UPDATE")->isChecked());
    QCheckBox* update = box("UPDATE");
    QTest::mouseClick(update, Qt::LeftButton, {}, QPoint(8, update->height() / 2));
    ASSERT_TRUE(process_events_until([&] { return tab_->pending_count() == 1; }));
    EXPECT_TRUE(row_of(box("UPDATE"))->property("changed").toBool());
    EXPECT_TRUE(tab_->scope_list_widget()->item(b_row)->data(Qt::UserRole).toBool());
    EXPECT_FALSE(tab_->scope_list_widget()->item(a_row)->data(Qt::UserRole).toBool());
    tab_->discard_edits();
    tab_->select_scope(b);
    EXPECT_TRUE(box("UPDATE")->isChecked());
    EXPECT_FALSE(row_of(box("UPDATE"))->property("changed").toBool());
    EXPECT_FALSE(tab_->scope_list_widget()->item(b_row)->data(Qt::UserRole).toBool());
    EXPECT_EQ(tab_->pending_count(), 0u);

    // Select All and Clear are counted on their scope as counting the whole lists does.
    tab_->select_all_privileges();
    EXPECT_GT(tab_->pending_count(), 0u);
    EXPECT_EQ(tab_->pending_count(), pending_change_count(tab_->loaded(), tab_->edited(), ""));
    tab_->clear_privileges();
    EXPECT_EQ(tab_->pending_count(), 2u) << "INSERT and UPDATE revoked";
    EXPECT_EQ(tab_->pending_count(), pending_change_count(tab_->loaded(), tab_->edited(), ""));
    EXPECT_TRUE(tab_->scope_list_widget()->item(b_row)->data(Qt::UserRole).toBool());
    tab_->discard_edits();

    run(*driver, "DROP TABLE public." + first);
    run(*driver, "DROP TABLE public." + second);
    run(*driver, "DROP ROLE " + role);
}

// Every change of an upper choice empties the lists below it at once; Add waits for the current
// choice's loads and stays off when they fail.
TEST_F(UsersTabServer, PostgresScopePickerNeverOffersAnOldListsEntry) {
    auto pg = test_servers::postgres();
    ASSERT_TRUE(pg) << pg.error();
    auto driver = test::postgres_driver(*pg);
    ASSERT_TRUE(driver);
    const std::string schema = tag("ut_s");
    run(*driver, "CREATE SCHEMA " + schema);
    run(*driver, "CREATE TABLE " + schema + ".b_table (id int)");
    run(*driver, "CREATE VIEW " + schema + ".a_view AS SELECT 1 AS x");
    QWidget window;
    window.show();
    std::optional<ScopePicker::Picked> picked;
    auto* picker =
        ScopePicker::open(&window, driver, UserDialect{UserDialect::Postgres{}}, std::nullopt,
                          [&](const ScopePicker::Picked& p) { picked = p; });
    auto settled = [&] { return process_events_until([&] { return !picker->loading(); }, 10000); };
    ASSERT_TRUE(settled());
    QStringList offered;
    for (int i = 0; i < picker->category_select()->count(); ++i)
        offered << picker->category_select()->itemText(i);
    EXPECT_EQ(offered.join(", ").toStdString(),
              "Table / View, Schema, Sequence, Function, Database");
    ASSERT_EQ(picker->category_select()->currentText(), "Table / View");
    // The fields' labels are small text.
    for (const char* text : {"Type", "Schema", "Object"}) {
        bool found = false;
        for (QLabel* label : picker->findChildren<QLabel*>())
            if (label->text() == text) {
                found = true;
                EXPECT_EQ(label->font().pixelSize(), kit::rem_px(0.875)) << text;
            }
        EXPECT_TRUE(found) << text;
    }
    const int tall = picker->height();
    const int at = picker->container_select()->findText(QString::fromStdString(schema));
    ASSERT_GE(at, 0);
    picker->container_select()->setCurrentIndex(at);
    emit picker->container_select()->activated(at);
    EXPECT_FALSE(picker->confirm_button()->isEnabled());  // its objects are loading
    EXPECT_EQ(picker->object_select()->count(), 0);
    ASSERT_TRUE(settled());
    ASSERT_EQ(picker->object_select()->count(), 2);
    EXPECT_EQ(picker->object_select()->itemText(0), "a_view");
    EXPECT_TRUE(picker->confirm_button()->isEnabled());

    // Another category: the schema's objects are gone before the new list arrives.
    const int database = picker->category_select()->findText("Database");
    picker->category_select()->setCurrentIndex(database);
    emit picker->category_select()->activated(database);
    EXPECT_EQ(picker->object_select()->count(), 0);
    EXPECT_EQ(picker->container_select()->count(), 0);
    EXPECT_FALSE(picker->confirm_button()->isEnabled());
    EXPECT_FALSE(picker->current());
    ASSERT_TRUE(settled());
    ASSERT_TRUE(picker->current());
    EXPECT_TRUE(std::holds_alternative<PrivilegeScope::Database>(
        std::get<PrivilegeScope>(*picker->current()).value));
    EXPECT_LT(picker->height(), tall) << "no empty band where the object row was";

    // Back to tables: an answer of an earlier load is dropped; a failed load of the current choice
    // empties its list and keeps Add off, with the error shown.
    const int tables = picker->category_select()->findText("Table / View");
    picker->category_select()->setCurrentIndex(tables);
    emit picker->category_select()->activated(tables);
    picker->apply_containers(picker->generation() - 1, std::vector<std::string>{"stale"});
    EXPECT_EQ(picker->container_select()->count(), 0);
    ASSERT_TRUE(settled());
    const int again = picker->container_select()->findText(QString::fromStdString(schema));
    picker->container_select()->setCurrentIndex(again);
    emit picker->container_select()->activated(again);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(picker->confirm_button()->isEnabled());
    picker->apply_objects(picker->generation(),
                          std::unexpected(db::driver::DbError::query("objects unreadable")));
    EXPECT_TRUE(picker->error_label()->isVisibleTo(picker));
    EXPECT_TRUE(picker->error_label()->text().contains("objects unreadable"))
        << picker->error_label()->text().toStdString();
    EXPECT_EQ(picker->object_select()->count(), 0);
    EXPECT_FALSE(picker->current());
    EXPECT_FALSE(picker->confirm_button()->isEnabled());

    // Choosing again loads again, here through the selects' search fields typed as a user would;
    // Add gives the chosen table of the chosen schema.
    auto* schemas = qobject_cast<kit::SearchableSelect*>(picker->container_select());
    ASSERT_NE(schemas, nullptr);
    picker->container_select()->setCurrentIndex(0);
    QTest::mouseClick(schemas, Qt::LeftButton);
    ASSERT_TRUE(process_events_until(
        [&] { return schemas->search_input() && schemas->search_input()->hasFocus(); }));
    EXPECT_EQ(schemas->search_input()->placeholderText(), "Search\u2026");
    QTest::keyClicks(schemas->search_input(), QString::fromStdString(schema).toUpper());
    EXPECT_EQ(schemas->entry_view()->model()->rowCount(), 1);
    QTest::keyClick(schemas->search_input(), Qt::Key_Return);
    EXPECT_FALSE(schemas->search_input());
    EXPECT_EQ(picker->container_select()->currentText().toStdString(), schema);
    EXPECT_EQ(picker->object_select()->count(), 0) << "the old objects go as the choice is made";
    ASSERT_TRUE(settled());
    auto* objects = qobject_cast<kit::SearchableSelect*>(picker->object_select());
    ASSERT_NE(objects, nullptr);
    QTest::mouseClick(objects, Qt::LeftButton);
    ASSERT_TRUE(process_events_until([&] { return objects->search_input() != nullptr; }));
    QTest::keyClicks(objects->search_input(), "TAB");
    QTest::keyClick(objects->search_input(), Qt::Key_Down);  // stays on the one match
    QTest::keyClick(objects->search_input(), Qt::Key_Return);
    EXPECT_EQ(picker->object_select()->currentText(), "b_table");
    // Escape closes the list without a choice.
    QTest::mouseClick(objects, Qt::LeftButton);
    ASSERT_TRUE(process_events_until([&] { return objects->search_input() != nullptr; }));
    QTest::keyClicks(objects->search_input(), "view");
    QTest::keyClick(objects->search_input(), Qt::Key_Escape);
    EXPECT_FALSE(objects->search_input());
    EXPECT_EQ(picker->object_select()->currentText(), "b_table");
    QTest::mouseClick(picker->confirm_button(), Qt::LeftButton);
    ASSERT_TRUE(picked);
    EXPECT_EQ(std::get<PrivilegeScope>(*picked),
              (PrivilegeScope{PrivilegeScope::Table{schema, "b_table"}}));
    run(*driver, "DROP SCHEMA " + schema + " CASCADE");
}

// Default-privilege mode: the owners stay offered while the schemas load and reload; "All schemas"
// gives a key without a schema.
TEST_F(UsersTabServer, PostgresScopePickerDefaultModeKeepsItsOwners) {
    auto pg = test_servers::postgres();
    ASSERT_TRUE(pg) << pg.error();
    auto driver = test::postgres_driver(*pg);
    ASSERT_TRUE(driver);
    QWidget window;
    window.show();
    std::optional<ScopePicker::Picked> picked;
    auto* picker = ScopePicker::open(&window, driver, UserDialect{UserDialect::Postgres{}},
                                     std::vector<std::string>{"app", "owner"},
                                     [&](const ScopePicker::Picked& p) { picked = p; });
    ASSERT_TRUE(process_events_until([&] { return !picker->loading(); }, 10000));
    EXPECT_EQ(picker->object_select()->count(), 2);
    EXPECT_EQ(picker->container_select()->currentText(), "All schemas");
    ASSERT_TRUE(picker->confirm_button()->isEnabled());
    picker->object_select()->setCurrentIndex(1);
    const int sequences = picker->category_select()->findText("Sequence");
    picker->category_select()->setCurrentIndex(sequences);
    emit picker->category_select()->activated(sequences);
    EXPECT_FALSE(picker->confirm_button()->isEnabled());
    EXPECT_EQ(picker->object_select()->currentText(), "owner");
    ASSERT_TRUE(process_events_until([&] { return !picker->loading(); }, 10000));
    QTest::mouseClick(picker->confirm_button(), Qt::LeftButton);
    ASSERT_TRUE(picked);
    EXPECT_EQ(std::get<DefaultPrivilegeKey>(*picked),
              (DefaultPrivilegeKey{"owner", std::nullopt, DefaultObjectType::Sequence}));
}

TEST_F(UsersTabServer, MariaDbAccountWithLimitsLockGrantsAndDefaultRoleThenMovedAndOwnLockWarned) {
    auto server = test_servers::mariadb();
    ASSERT_TRUE(server) << server.error();
    auto driver = test::mariadb_driver(*server);
    ASSERT_TRUE(driver);
    const std::string user = tag("u");
    const std::string role = tag("r");
    run(*driver, "CREATE ROLE `" + role + "`");
    open(driver);
    EXPECT_EQ(tab_->new_button()->text(), "New User");
    ASSERT_EQ(tab_->selected_key()->name, server->native_password.user);

    QTest::mouseClick(tab_->new_button(), Qt::LeftButton);
    EXPECT_EQ(tab_->host_input()->text(), "%");
    QTest::keyClicks(tab_->name_input(), QString::fromStdString(user));
    const std::string password = "it's\\" + tag("pw");
    QTest::keyClicks(tab_->password_input(), QString::fromStdString(password));
    tab_->limit_input(0)->clear();
    QTest::keyClicks(tab_->limit_input(0), "x1");
    EXPECT_EQ(tab_->field_errors().count("max_queries_per_hour"), 1u);
    EXPECT_EQ(tab_->pending_bar()->primary_button()->isEnabled(), false);
    tab_->limit_input(0)->clear();
    QTest::keyClicks(tab_->limit_input(0), "100");
    tab_->limit_input(3)->clear();
    QTest::keyClicks(tab_->limit_input(3), "4");
    EXPECT_TRUE(tab_->field_errors().empty());
    tab_->attribute_box("user-locked")->click();
    tab_->attribute_box("user-expired")->click();
    tab_->set_page(UserPage::Privileges);
    tab_->select_scope(PrivilegeScope{PrivilegeScope::Global{}});
    tab_->set_privilege("SELECT", GrantState::Granted);
    tab_->add_scope(PrivilegeScope{PrivilegeScope::Database{server->database}});
    tab_->set_privilege("INSERT", GrantState::Granted);
    tab_->add_membership(role, std::nullopt);
    tab_->set_membership_flag(role, std::nullopt, MembershipFlag::Default, true);

    const QString all = execute_confirmed().join('\n');
    EXPECT_TRUE(all.contains("'********'")) << all.toStdString();
    EXPECT_FALSE(all.contains(QString::fromStdString(password)));
    EXPECT_EQ(tab_->last_notice(), "Created " + user + "@%");
    ASSERT_TRUE(tab_->loaded());
    ASSERT_EQ(tab_->loaded()->name, user);
    const auto& attributes =
        std::get<db::driver::MySqlAccountAttributes>(tab_->loaded()->attributes);
    EXPECT_EQ(attributes.max_queries_per_hour, 100u);
    EXPECT_EQ(attributes.max_user_connections, 4u);
    EXPECT_TRUE(attributes.account_locked);
    EXPECT_TRUE(attributes.password_expired);
    EXPECT_EQ(
        grant_state(tab_->loaded()->privileges, PrivilegeScope{PrivilegeScope::Global{}}, "SELECT"),
        GrantState::Granted);
    EXPECT_EQ(grant_state(tab_->loaded()->privileges,
                          PrivilegeScope{PrivilegeScope::Database{server->database}}, "INSERT"),
              GrantState::Granted);
    ASSERT_EQ(tab_->loaded()->memberships.size(), 1u);
    EXPECT_TRUE(tab_->loaded()->memberships[0].is_default);
    // SELECT on Global shows as inherited on the database.
    tab_->select_scope(PrivilegeScope{PrivilegeScope::Database{server->database}});
    EXPECT_NE(tab_->privilege_grid()->findChild<QWidget*>("user-priv-existing-0"), nullptr);

    // The host changes: the account moves and is selected under its new key.
    tab_->set_page(UserPage::General);
    tab_->host_input()->clear();
    QTest::keyClicks(tab_->host_input(), "localhost");
    EXPECT_EQ(tab_->pending_count(), 1u);
    execute_confirmed();
    EXPECT_EQ(tab_->last_notice(), "Saved " + user + "@%");
    ASSERT_TRUE(tab_->selected_key());
    EXPECT_EQ(tab_->selected_key()->host, std::optional<std::string>("localhost"));
    ASSERT_TRUE(tab_->loaded());
    EXPECT_EQ(tab_->loaded()->host, std::optional<std::string>("localhost"));

    // Locking the own account warns and asks "Execute Anyway"; cancelled, nothing runs.
    ASSERT_TRUE(select(server->native_password.user, std::string("%")));
    tab_->attribute_box("user-locked")->click();
    QTest::mouseClick(tab_->pending_bar()->primary_button(), Qt::LeftButton);
    kit::Dialog* dialog = wait_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->confirm_button()->text(), "Execute Anyway");
    EXPECT_EQ(dialog->confirm_button()->button_style(), kit::ButtonStyle::Danger);
    dialog->cancel();
    EXPECT_TRUE(process_events_until([&] { return !tab_->has_prepared_statements(); }));
    EXPECT_EQ(tab_->pending_count(), 1u);
    tab_->discard_edits();

    // Deleting, through the row's menu.
    tab_->search_input()->setText(QString::fromStdString(user));
    ASSERT_EQ(tab_->rows().size(), 1u);
    auto* list = tab_->list();
    emit list->customContextMenuRequested(list->visualRect(list->model()->index(0, 0)).center());
    auto* menu = list->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    QAction* entry = menu->actions()[0];
    EXPECT_EQ(entry->text(), "Delete…");
    ASSERT_TRUE(entry->isEnabled());
    entry->trigger();
    menu->close();
    dialog = wait_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title().toStdString(), "Delete user " + user + "@localhost?");
    dialog->confirm();
    ASSERT_TRUE(process_events_until([&] { return tab_->last_notice() == "Deleted"; }, 15000));
    wait_list();
    EXPECT_TRUE(tab_->rows().empty());
    run(*driver, "DROP ROLE `" + role + "`");
}

// A MariaDB change that fails after its first statement took effect: the notice says so, the
// staged edits go, and the created account is selected as the server now has it.
TEST_F(UsersTabServer, MariaDbPartialFailureReloadsAndSelectsWhatWasCreated) {
    auto server = test_servers::mariadb();
    ASSERT_TRUE(server) << server.error();
    auto driver = test::mariadb_driver(*server);
    ASSERT_TRUE(driver);
    const std::string user = tag("pf");
    open(driver);
    QTest::mouseClick(tab_->new_button(), Qt::LeftButton);
    QTest::keyClicks(tab_->name_input(), QString::fromStdString(user));
    tab_->add_membership(tag("no_such_role"), std::nullopt);  // its GRANT fails on the server
    const auto statements = execute_confirmed();
    ASSERT_GE(statements.size(), 2);
    ASSERT_TRUE(tab_->last_notice());
    EXPECT_TRUE(tab_->last_notice()->starts_with("Execution failed: Change 2 failed: "))
        << *tab_->last_notice();
    EXPECT_NE(tab_->last_notice()->find(
                  "Preceding statements have taken effect and data has been reloaded."),
              std::string::npos);
    ASSERT_TRUE(tab_->selected_key());
    EXPECT_EQ(tab_->selected_key()->name, user);
    ASSERT_TRUE(tab_->loaded());
    EXPECT_EQ(tab_->loaded()->name, user);
    EXPECT_EQ(tab_->pending_count(), 0u);
    run(*driver, "DROP USER '" + user + "'@'%'");
}

// A database picked for a grant is granted alone: the family reads "_" and "%" of a
// database-level grant as wildcards, and the databases these would also match stay out of reach.
TEST_F(UsersTabServer, MariaDbDatabaseGrantReachesThePickedDatabaseOnly) {
    auto server = test_servers::mariadb();
    ASSERT_TRUE(server) << server.error();
    auto driver = test::mariadb_driver(*server);
    ASSERT_TRUE(driver);
    const std::string base = tag("wdb");
    struct Case {
        std::string picked;
        std::string lookalike;  // what the unescaped pattern would also reach
    };
    const Case cases[] = {{base + "_1", base + "Q1"}, {base + "%", base + "%2"}};
    const std::string user = tag("wu");
    on_teardown(driver, "DROP USER IF EXISTS '" + user + "'@'%'");
    for (const Case& c : cases)
        for (const std::string& name : {c.picked, c.lookalike}) {
            on_teardown(driver, "DROP DATABASE IF EXISTS `" + name + "`");
            run(*driver, "CREATE DATABASE `" + name + "`");
        }
    open(driver);
    QTest::mouseClick(tab_->new_button(), Qt::LeftButton);
    QTest::keyClicks(tab_->name_input(), QString::fromStdString(user));
    QTest::keyClicks(tab_->password_input(), "wpw");
    tab_->set_page(UserPage::Privileges);
    std::vector<PrivilegeScope> picked;
    QWidget picker_window;
    picker_window.show();
    for (const Case& c : cases) {
        auto* picker = ScopePicker::open(&picker_window, driver, UserDialect{UserDialect::MySql{2}},
                                         std::nullopt, [](const ScopePicker::Picked&) {});
        ASSERT_TRUE(process_events_until([&] { return !picker->loading(); }, 10000));
        ASSERT_EQ(picker->category_select()->currentData().toInt(), 0);  // the databases
        const int at = picker->container_select()->findText(QString::fromStdString(c.picked));
        ASSERT_GE(at, 0) << c.picked;
        picker->container_select()->setCurrentIndex(at);
        ASSERT_TRUE(picker->current());
        picked.push_back(std::get<PrivilegeScope>(*picker->current()));
        picker->reject();
        tab_->add_scope(picked.back());
        tab_->set_privilege("SELECT", GrantState::Granted);
    }
    execute_confirmed();
    ASSERT_EQ(tab_->last_notice(), "Created " + user + "@%");
    // Read back, the grants are the ones staged: nothing is left to change.
    ASSERT_TRUE(tab_->loaded());
    for (const PrivilegeScope& scope : picked)
        EXPECT_EQ(grant_state(tab_->loaded()->privileges, scope, "SELECT"), GrantState::Granted);
    EXPECT_EQ(tab_->pending_count(), 0u);

    test_servers::MariaDbServer as_user = *server;
    as_user.native_password = {user, "wpw"};
    as_user.database = cases[0].picked;
    auto signed_in = test::mariadb_driver(as_user);
    ASSERT_TRUE(signed_in);
    auto seen = signed_in->list_schemas();
    ASSERT_TRUE(seen) << seen.error().display();
    for (const Case& c : cases) {
        EXPECT_NE(std::ranges::find(*seen, c.picked), seen->end()) << c.picked;
        EXPECT_EQ(std::ranges::find(*seen, c.lookalike), seen->end()) << c.lookalike;
    }
}

// The list shows the filtered rows as they are after every search and reload, with the
// selected account's row selected, and a row clicked selects the account it shows.
TEST_F(UsersTabServer, MariaDbListShowsTheRowsOfEverySearchAndReload) {
    auto server = test_servers::mariadb();
    ASSERT_TRUE(server) << server.error();
    auto driver = test::mariadb_driver(*server);
    ASSERT_TRUE(driver);
    const std::string stem = tag("ls");
    const std::vector<std::string> users{stem + "_a", stem + "_b", stem + "_c"};
    for (const std::string& user : users) run(*driver, "CREATE USER '" + user + "'@'10.%'");
    open(driver);
    const auto shown_matches_rows = [&](const std::string& where) {
        SCOPED_TRACE(where);
        const QAbstractItemModel* shown = tab_->list()->model();
        const auto& rows = tab_->rows();
        ASSERT_EQ(shown->rowCount(), static_cast<int>(rows.size()));
        for (int r = 0; r < shown->rowCount(); ++r) {
            const auto& row = rows[static_cast<std::size_t>(r)];
            EXPECT_EQ(shown->index(r, 0).data().toString().toStdString(), row.name);
            EXPECT_EQ(shown->index(r, 1).data().toString().toStdString(), row.host.value_or(""));
        }
        const auto selected = tab_->list()->selectionModel()->selectedRows();
        const auto key = tab_->selected_key();
        const auto at = std::find_if(rows.begin(), rows.end(),
                                     [&](const UserEntry& e) { return key && key_of(e) == *key; });
        if (at == rows.end()) {
            EXPECT_TRUE(selected.isEmpty());
        } else {
            ASSERT_EQ(selected.size(), 1);
            EXPECT_EQ(selected.front().row(), static_cast<int>(at - rows.begin()));
        }
    };
    shown_matches_rows("opened");
    // The list reads the model's rows in place: they must still be the old ones when its reset
    // begins, or the view would see rows it has not been told of.
    QAbstractItemModel* shown = tab_->list()->model();
    const auto names_shown = [&] {
        std::vector<std::string> names;
        for (int r = 0; r < shown->rowCount(); ++r)
            names.push_back(shown->index(r, 0).data().toString().toStdString());
        return names;
    };
    std::vector<std::string> names_before = names_shown();
    int resets = 0;
    int changed_early = 0;
    QObject::connect(shown, &QAbstractItemModel::modelAboutToBeReset, shown, [&] {
        ++resets;
        if (names_shown() != names_before) ++changed_early;
    });
    QObject::connect(shown, &QAbstractItemModel::modelReset, shown,
                     [&] { names_before = names_shown(); });
    const struct {
        std::string search;
        std::vector<std::string> names;
    } searches[] = {
        {stem, users}, {stem + "_b", {users[1]}}, {stem + "_nothing", {}}, {stem + "_", users}};
    for (const auto& search : searches) {
        tab_->search_input()->setText(QString::fromStdString(search.search));
        EXPECT_EQ(names_shown(), search.names) << search.search;
        shown_matches_rows("search " + search.search);
    }
    // A row clicked selects the account that row shows.
    const QRect second = tab_->list()->visualRect(shown->index(1, 0));
    QTest::mouseClick(tab_->list()->viewport(), Qt::LeftButton, {}, second.center());
    wait_details();
    ASSERT_TRUE(tab_->selected_key());
    EXPECT_EQ(tab_->selected_key()->name, users[1]);
    shown_matches_rows("clicked");
    // A reload that drops a shown account shows the list without it.
    run(*driver, "DROP USER '" + users[0] + "'@'10.%'");
    QTest::mouseClick(tab_->refresh_button(), Qt::LeftButton);
    wait_list();
    EXPECT_EQ(names_shown(), (std::vector<std::string>{users[1], users[2]}));
    shown_matches_rows("reloaded");
    EXPECT_GT(resets, 0);
    EXPECT_EQ(changed_early, 0) << "rows changed before the list's reset began";
    for (std::size_t i = 1; i < users.size(); ++i)
        run(*driver, "DROP USER '" + users[i] + "'@'10.%'");
}

// An existing account's limits and switches typed on the General page: a switch away asks first
// and, cancelled, keeps what was typed; confirmed, the other account shows its own values and
// the first one its server's again; saved, the server holds exactly what was typed.
TEST_F(UsersTabServer, MariaDbTypedLimitsSurviveACancelledSwitchAndAreSavedAsTyped) {
    auto server = test_servers::mariadb();
    ASSERT_TRUE(server) << server.error();
    auto driver = test::mariadb_driver(*server);
    ASSERT_TRUE(driver);
    const std::string a = tag("lim_a");
    const std::string b = tag("lim_b");
    run(*driver, "CREATE USER '" + a +
                     "'@'%' WITH MAX_QUERIES_PER_HOUR 1 MAX_UPDATES_PER_HOUR 2 "
                     "MAX_CONNECTIONS_PER_HOUR 3 MAX_USER_CONNECTIONS 4");
    on_teardown(driver, "DROP USER IF EXISTS '" + a + "'@'%'");
    run(*driver, "CREATE USER '" + b + "'@'%'");
    on_teardown(driver, "DROP USER IF EXISTS '" + b + "'@'%'");
    open(driver);
    ASSERT_TRUE(select(b, std::string("%")));
    ASSERT_TRUE(select(a, std::string("%")));
    const auto limits = [&] {
        std::vector<std::string> texts;
        for (int i = 0; i < 4; ++i) texts.push_back(tab_->limit_input(i)->text().toStdString());
        return texts;
    };
    EXPECT_EQ(limits(), (std::vector<std::string>{"1", "2", "3", "4"}));
    tab_->limit_input(0)->selectAll();
    QTest::keyClicks(tab_->limit_input(0), "120");
    tab_->limit_input(3)->selectAll();
    QTest::keyClicks(tab_->limit_input(3), "0");
    tab_->attribute_box("user-locked")->click();
    EXPECT_EQ(tab_->pending_count(), 3u);

    tab_->switch_account(AccountKey{b, std::string("%")});
    kit::Dialog* question = wait_dialog();
    ASSERT_NE(question, nullptr);
    question->cancel();
    process_events_until([&] { return kit::open_dialogs(window_.get()).isEmpty(); });
    EXPECT_EQ(tab_->selected_key()->name, a);
    EXPECT_EQ(limits(), (std::vector<std::string>{"120", "2", "3", "0"}));
    EXPECT_EQ(tab_->pending_count(), 3u);

    tab_->switch_account(AccountKey{b, std::string("%")});
    question = wait_dialog();
    ASSERT_NE(question, nullptr);
    question->confirm();
    wait_details();
    ASSERT_EQ(tab_->selected_key()->name, b);
    EXPECT_EQ(limits(), (std::vector<std::string>{"0", "0", "0", "0"}));
    EXPECT_FALSE(tab_->attribute_box("user-locked")->isChecked());
    EXPECT_EQ(tab_->pending_count(), 0u);
    ASSERT_TRUE(select(a, std::string("%")));
    EXPECT_EQ(limits(), (std::vector<std::string>{"1", "2", "3", "4"}));

    tab_->limit_input(1)->selectAll();
    QTest::keyClicks(tab_->limit_input(1), "77");
    tab_->attribute_box("user-expired")->click();
    const QString sql = execute_confirmed().join('\n');
    EXPECT_TRUE(sql.contains("MAX_UPDATES_PER_HOUR 77")) << sql.toStdString();
    ASSERT_TRUE(tab_->loaded());
    ASSERT_EQ(tab_->loaded()->name, a);
    const auto& saved = std::get<db::driver::MySqlAccountAttributes>(tab_->loaded()->attributes);
    EXPECT_EQ(saved.max_queries_per_hour, 1u);
    EXPECT_EQ(saved.max_updates_per_hour, 77u);
    EXPECT_EQ(saved.max_connections_per_hour, 3u);
    EXPECT_EQ(saved.max_user_connections, 4u);
    EXPECT_FALSE(saved.account_locked);
    EXPECT_TRUE(saved.password_expired);
    EXPECT_EQ(limits(), (std::vector<std::string>{"1", "77", "3", "4"}));
}

// A role's connection limit and expiry typed on the General page reach the server as typed.
TEST_F(UsersTabServer, PostgresTypedLimitsAreSavedAsTypedAndShownAfterTheReload) {
    auto pg = test_servers::postgres();
    ASSERT_TRUE(pg) << pg.error();
    auto driver = test::postgres_driver(*pg);
    ASSERT_TRUE(driver);
    const std::string role = tag("ut_lim");
    run(*driver, "CREATE ROLE " + role + " LOGIN CONNECTION LIMIT 2");
    on_teardown(driver, "DROP ROLE IF EXISTS " + role);
    open(driver);
    ASSERT_TRUE(select(role));
    EXPECT_EQ(tab_->connection_limit_input()->text(), "2");
    tab_->connection_limit_input()->selectAll();
    QTest::keyClicks(tab_->connection_limit_input(), "9");
    QTest::keyClicks(tab_->valid_until_input(), "2031-02-03 04:05:06+00");
    tab_->attribute_box("role-createdb")->click();
    const QString sql = execute_confirmed().join('\n');
    EXPECT_TRUE(sql.contains("CONNECTION LIMIT 9")) << sql.toStdString();
    ASSERT_TRUE(tab_->loaded());
    const auto& saved = std::get<db::driver::PostgresAccountAttributes>(tab_->loaded()->attributes);
    EXPECT_EQ(saved.connection_limit, std::optional<std::int32_t>(9));
    ASSERT_TRUE(saved.valid_until);
    EXPECT_TRUE(saved.valid_until->starts_with("2031-02-03 04:05:06")) << *saved.valid_until;
    EXPECT_TRUE(saved.createdb);
    EXPECT_EQ(tab_->connection_limit_input()->text(), "9");
}

// An account that may not read mysql.user sees itself alone, marked, and may change nothing.
TEST_F(UsersTabServer, MariaDbRestrictedAccountListsItselfOnly) {
    auto server = test_servers::mariadb();
    ASSERT_TRUE(server) << server.error();
    auto admin = test::mariadb_driver(*server);
    ASSERT_TRUE(admin);
    const std::string user = tag("lim");
    run(*admin, "CREATE USER '" + user + "'@'%' IDENTIFIED BY 'limpw'");
    run(*admin, "GRANT SELECT ON `" + server->database + "`.* TO '" + user + "'@'%'");
    test_servers::MariaDbServer limited = *server;
    limited.native_password = {user, "limpw"};
    auto driver = test::mariadb_driver(limited);
    ASSERT_TRUE(driver);
    open(driver);
    EXPECT_TRUE(tab_->restricted());
    ASSERT_EQ(tab_->accounts().size(), 1u);
    EXPECT_EQ(tab_->accounts()[0].name, user);
    EXPECT_FALSE(tab_->new_button()->isEnabled());
    EXPECT_EQ(tab_->new_button()->toolTip(), "Your account cannot manage users");
    // The hint in small text; the toolbar's bottom and the list's right edge drawn as borders;
    // the pane's placeholder muted.
    auto* hint = tab_->findChild<QLabel*>(QStringLiteral("users-restricted-hint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->font().pixelSize(), kit::rem_px(0.875));
    const QColor border = kit::Theme::global().color("border");
    auto* toolbar = tab_->findChild<QWidget*>(QStringLiteral("users-toolbar"));
    const QImage bar = toolbar->grab().toImage();
    EXPECT_EQ(bar.pixelColor(bar.width() / 2, bar.height() - 1).rgb(), border.rgb());
    // The pixel just right of the account list, at mid height, in a tab wide enough for the
    // list to stand beside the pane.
    tab_->resize(window_->size());
    test::settled_minimum_width(tab_);
    auto* pane = tab_->findChild<QWidget*>(QStringLiteral("users-list-pane"));
    const QImage body = pane->parentWidget()->grab().toImage();
    const QPoint edge = pane->geometry().topRight() + QPoint(1, pane->height() / 2);
    EXPECT_EQ(body.pixelColor(edge).rgb(), border.rgb());
    auto* message = tab_->findChild<QLabel*>(QStringLiteral("user-pane-message"));
    ASSERT_NE(message, nullptr);
    message->ensurePolished();
    EXPECT_EQ(message->palette().color(QPalette::WindowText).rgb(),
              kit::Theme::global().color("muted.foreground").rgb());
    EXPECT_FALSE(tab_->editable());
    tab_->switch_account(std::nullopt);  // New, called directly
    EXPECT_EQ(tab_->selection(), SelectionKind::Account);
    run(*admin, "DROP USER '" + user + "'@'%'");
}

// ClickHouse before 20.1 has no SQL user management: the tab says so instead of blaming the
// account, shows the signed-in user's General page from the users file, and fails no load.
TEST_F(UsersTabServer, ClickHouseWithoutUserManagementSaysSo) {
    auto ch = test_servers::clickhouse();
    ASSERT_TRUE(ch) << ch.error();
    db::clickhouse::HttpClientSettings settings;
    settings.host = ch->host;
    settings.port = static_cast<std::uint16_t>(ch->port);
    settings.user = ch->user;
    settings.password = ch->password;
    auto driver = db::clickhouse::ClickHouseDriver::connect(settings, ch->database);
    ASSERT_TRUE(driver) << driver.error().display();
    open(*driver);
    EXPECT_TRUE(tab_->restricted());
    ASSERT_EQ(tab_->accounts().size(), 1u);
    EXPECT_EQ(tab_->accounts()[0].name, ch->user);
    auto* hint = tab_->findChild<QLabel*>(QStringLiteral("users-restricted-hint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisibleTo(tab_));
    EXPECT_EQ(
        hint->text().toStdString(),
        "This server (ClickHouse before 20.1) has no SQL user management: its users are set in its "
        "configuration files, so only the signed-in user is shown.");
    EXPECT_FALSE(tab_->new_button()->isEnabled());
    EXPECT_EQ(tab_->new_button()->toolTip(), "This server has no SQL user management");
    EXPECT_EQ(tab_->delete_button()->toolTip(), "This server has no SQL user management");
    EXPECT_FALSE(tab_->details_error()) << *tab_->details_error();
    ASSERT_TRUE(tab_->edited());
    EXPECT_FALSE(tab_->editable());
    EXPECT_EQ(tab_->pages(), std::vector<UserPage>{UserPage::General});
    EXPECT_EQ(tab_->page_bar()->count(), 1);
    bool config_notice = false;
    for (auto* label : tab_->findChildren<QLabel*>())
        config_notice =
            config_notice ||
            (label->isVisibleTo(tab_) &&
             label->text() ==
                 "This account is defined in server configuration files (users.xml) and cannot "
                 "be modified with SQL.");
    EXPECT_TRUE(config_notice);
    EXPECT_FALSE(tab_->pending_bar()->isVisible());
}

// On a read-only connection nothing can be changed and no bar shows.
TEST_F(UsersTabServer, ReadOnlyConnectionInspectsOnly) {
    auto pg = test_servers::postgres();
    ASSERT_TRUE(pg) << pg.error();
    protection_ = storage::WriteProtection::ReadOnly;
    open(test::postgres_driver(*pg));
    ASSERT_TRUE(tab_->edited());
    EXPECT_FALSE(tab_->editable());
    EXPECT_FALSE(tab_->new_button()->isEnabled());
    QTest::keyClicks(tab_->password_input(), "x");
    EXPECT_FALSE(tab_->pending_bar()->isVisible());
    tab_->set_privilege("SELECT", GrantState::Granted);
    EXPECT_EQ(tab_->edited(), tab_->loaded());
}

// SQL Server on our TDS server: logins and database users in one list of two columns with their
// chips, a login's pages, the search by status word, a new login whose password only the server
// sees, and a refused one that keeps its edits and never shows the password.
TEST_F(UsersTabServer, SqlServerLoginsAndUsersListedCreatedAndRefused) {
    VELMO_REQUIRE_SERVER(tds, test_servers::tds());
    auto connected =
        test::sqlserver_driver_for(tds, tds.database + "_users_tab_" + std::to_string(::getpid()));
    ASSERT_TRUE(connected) << connected.error().display();
    std::shared_ptr<db::driver::Driver> driver = *connected;
    open(driver);

    auto* list = tab_->list();
    ASSERT_EQ(list->model()->columnCount(), 2);
    EXPECT_EQ(list->model()->headerData(0, Qt::Horizontal).toString(), "Role");
    EXPECT_EQ(list->model()->headerData(1, Qt::Horizontal).toString(), "Status");
    std::map<std::string, std::string> status;
    for (int r = 0; r < list->model()->rowCount(); ++r)
        status[list->model()->index(r, 0).data().toString().toStdString()] =
            list->model()->index(r, 1).data().toString().toStdString();
    const std::map<std::string, std::string> expected = {
        {"CORP\\ops", ""}, {"app_reader", "No login"}, {"sa", "Locked"}, {"velmo", "Current"}};
    EXPECT_EQ(status, expected);
    // Each badge is drawn as its own chip, in its tone.
    const QVariantList sa_badges = list->model()->index(2, 1).data(kBadgesRole).toList();
    ASSERT_EQ(sa_badges.size(), 1);
    EXPECT_EQ(sa_badges[0].toList().value(1).toInt(), 4);

    // The signed-in login comes first, with its membership and raw grants.
    ASSERT_EQ(tab_->selected_key()->name, "velmo");
    ASSERT_TRUE(tab_->loaded());
    EXPECT_EQ(tab_->pages(), (std::vector<UserPage>{UserPage::General, UserPage::Privileges,
                                                    UserPage::Membership, UserPage::RawGrants}));
    ASSERT_EQ(tab_->loaded()->memberships.size(), 1u);
    EXPECT_EQ(tab_->loaded()->memberships[0].role, "db_datareader");
    // Add Role offers the fixed roles but the one held, the server's marked "SERVER".
    const auto candidates = tab_->membership_candidates();
    ASSERT_EQ(candidates.size(), 16u);
    EXPECT_EQ(candidates.front(), (AccountKey{"sysadmin", std::string("SERVER")}));
    EXPECT_EQ(candidates.back(), (AccountKey{"db_denydatawriter", std::nullopt}));
    EXPECT_TRUE(std::none_of(candidates.begin(), candidates.end(),
                             [](const AccountKey& key) { return key.name == "db_datareader"; }));
    tab_->set_page(UserPage::RawGrants);
    // The box shows the lines as read, one per line, each ended by ";" as in the copy.
    const QStringList shown = tab_->raw_text()->toPlainText().split('\n');
    EXPECT_EQ(static_cast<std::size_t>(shown.size()), tab_->raw_grants().size());
    EXPECT_TRUE(
        shown.contains("GRANT SELECT ON OBJECT::[dbo].[orders] TO [velmo] WITH GRANT OPTION;"))
        << tab_->raw_text()->toPlainText().toStdString();
    // Copy puts every line on the clipboard, each followed by ";", without a final line break.
    auto* copy = tab_->findChild<QPushButton*>("raw-copy");
    ASSERT_NE(copy, nullptr);
    QTest::mouseClick(copy, Qt::LeftButton);
    const QString copied = QApplication::clipboard()->text();
    EXPECT_EQ(copied.count(';'), static_cast<qsizetype>(tab_->raw_grants().size()));
    EXPECT_TRUE(copied.endsWith(';') && !copied.endsWith('\n')) << copied.toStdString();
    EXPECT_EQ(copied, shown.join("\n"));

    // A database user without a login and a Windows login have no password to set; a database
    // user says why.
    tab_->set_page(UserPage::General);
    ASSERT_TRUE(select("app_reader"));
    auto* general = tab_->general_page();
    EXPECT_FALSE(general->findChild<QWidget*>("user-card-password")->isVisibleTo(general));
    EXPECT_FALSE(tab_->attribute_box("sqlserver-disabled")->isVisibleTo(general));
    const auto labels = general->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](QLabel* label) {
        return label->isVisibleTo(general) &&
               label->text() ==
                   "Database user without a server login: it has no password or login options.";
    }));
    ASSERT_TRUE(select("CORP\\ops"));
    EXPECT_FALSE(general->findChild<QWidget*>("user-card-password")->isVisibleTo(general));
    EXPECT_TRUE(tab_->attribute_box("sqlserver-disabled")->isVisibleTo(general));
    EXPECT_FALSE(tab_->attribute_box("sqlserver-check-policy")->isVisibleTo(general));
    ASSERT_TRUE(select("velmo"));

    // Status words find their accounts.
    QTest::keyClicks(tab_->search_input(), " LOCKED ");
    ASSERT_EQ(tab_->rows().size(), 1u);
    EXPECT_EQ(tab_->rows()[0].name, "sa");
    tab_->search_input()->clear();
    QTest::keyClicks(tab_->search_input(), "no login");
    ASSERT_EQ(tab_->rows().size(), 1u);
    EXPECT_EQ(tab_->rows()[0].name, "app_reader");
    tab_->search_input()->clear();
    ASSERT_EQ(tab_->rows().size(), 4u);

    // A new login, typed: the preview masks the password; the server receives it.
    const std::string login = tag("ann");
    const std::string password = "pw'" + tag("s");
    QTest::mouseClick(tab_->new_button(), Qt::LeftButton);
    ASSERT_EQ(tab_->selection(), SelectionKind::NewAccount);
    EXPECT_EQ(tab_->header()->full_text(), "New User");
    QTest::keyClicks(tab_->name_input(), QString::fromStdString(login));
    QTest::keyClicks(tab_->password_input(), QString::fromStdString(password));
    const QString all = execute_confirmed().join('\n');
    EXPECT_TRUE(all.contains("CREATE LOGIN [" + QString::fromStdString(login) +
                             "] WITH PASSWORD = '********'"))
        << all.toStdString();
    EXPECT_FALSE(all.contains(QString::fromStdString(password))) << all.toStdString();
    EXPECT_TRUE(tab_->password_input()->text().isEmpty());
    auto log = driver->execute(std::nullopt, "velmo log", db::driver::RunOptions::kNoRowLimit);
    ASSERT_TRUE(log && log->first_rows());
    std::string sent;
    for (std::size_t i = 0; i < log->first_rows()->row_count(); ++i)
        sent += std::string(log->first_rows()->cell(i, 1).payload()) + "\n";
    EXPECT_NE(
        sent.find("CREATE LOGIN [" + login + "] WITH PASSWORD = N'pw''" + password.substr(3) + "'"),
        std::string::npos)
        << sent;

    // A login the server refuses: its error, no password, the draft kept.
    const std::string secret = "s3cret-" + tag("p");
    QTest::mouseClick(tab_->new_button(), Qt::LeftButton);
    ASSERT_EQ(tab_->selection(), SelectionKind::NewAccount);
    QTest::keyClicks(tab_->name_input(), "sa");
    QTest::keyClicks(tab_->password_input(), QString::fromStdString(secret));
    QTest::mouseClick(tab_->pending_bar()->primary_button(), Qt::LeftButton);
    kit::Dialog* dialog = wait_dialog();
    ASSERT_NE(dialog, nullptr);
    dialog->confirm();
    ASSERT_TRUE(process_events_until([&] { return !tab_->executing(); }, 15000));
    ASSERT_TRUE(tab_->last_notice());
    EXPECT_NE(tab_->last_notice()->find("already exists"), std::string::npos)
        << *tab_->last_notice();
    EXPECT_EQ(tab_->last_notice()->find(secret), std::string::npos) << *tab_->last_notice();
    EXPECT_EQ(tab_->selection(), SelectionKind::NewAccount);
    EXPECT_EQ(tab_->edited()->name, "sa");
    EXPECT_EQ(tab_->password_input()->text().toStdString(), secret);
}

}  // namespace
}  // namespace velmo::ui::content::users_tab
