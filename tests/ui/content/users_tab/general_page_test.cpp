// The General page drawn from the records the account readers give, per engine and flavour:
// which cards and rows show, which boxes may be ticked, and where the change dots are lit.
// CockroachDB, TiDB and current ClickHouse have no test server here, so their records are written
// out as those readers return them.

#include "ui/content/users_tab/general_page.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QTest>
#include <set>

#include "lib/i18n.h"
#include "support/qt_application.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::users_tab {
namespace {

using db::driver::ClickHouseAccountAttributes;
using db::driver::MySqlAccountAttributes;
using db::driver::PostgresAccountAttributes;
using db::driver::SqlServerAccountAttributes;

// PostgreSQL and CockroachDB share one dialect alternative and differ in its flags; MariaDB and
// TiDB share another and differ in its number. Records of one attribute type are therefore drawn
// under two dialects, and differences between such pairs must come from the dialect.
const UserDialect kPostgres{UserDialect::Postgres{true, false}};
const UserDialect kCockroach{UserDialect::Postgres{false, true}};
const UserDialect kMariaDb{UserDialect::MySql{2}};
const UserDialect kTidb{UserDialect::MySql{3}};
const UserDialect kClickHouse{UserDialect::ClickHouse{}};
const UserDialect kSqlServer{UserDialect::SqlServer{}};

// Leaving out the host gives a record with no host at all, which is not the same as an empty one.
// In these tests only the MySQL-family records pass a host.
UserState account(std::string name, db::driver::AccountAttributes attributes,
                  std::optional<std::string> host = std::nullopt) {
    UserState state;
    state.name = std::move(name);
    state.host = std::move(host);
    state.attributes = std::move(attributes);
    return state;
}

// The password policy is on whatever the type. A case that expects no policy box thus proves that
// the type or the missing login hides the row, not a policy that happens to be off.
SqlServerAccountAttributes sql_login(std::string type, bool has_login = true) {
    SqlServerAccountAttributes a;
    a.principal_type = std::move(type);
    a.has_login = has_login;
    a.check_policy = true;
    return a;
}

// Gives each test its own page. Within a test the draws share that page, so rows made for one
// engine and text typed into a field are still there when the next account is drawn.
class GeneralPageTest : public ::testing::Test {
  protected:
    // The locale is set before the page is built, because the tests compare English texts and some
    // of them may be set while the page is constructed.
    void SetUp() override {
        lib::i18n::set_locale("en");
        page_ = std::make_unique<GeneralPage>();
        page_->resize(900, 1200);
        page_->show();
    }
    // Puts a record on the page the way the tests need it: the edited values go into the inputs
    // first, then render sets rows, dots, messages and enabled state. The loaded record is the
    // baseline for the dots, and nullopt stands for an account that does not exist yet.
    void draw(const UserDialect& dialect, const std::optional<UserState>& loaded,
              const UserState& edited, bool editable = true,
              const std::map<std::string, std::string>& errors = {}) {
        page_->fill(edited);
        page_->render(dialect, loaded, edited, editable, errors);
    }
    // Several widgets may carry one name, so one shown match is enough. No match gives false,
    // which means a row that was never made counts as hidden. Visibility is asked relative to the
    // page, so the answer does not depend on the state of the page's own window.
    bool shown(const QString& name) const {
        for (auto* w : page_->findChildren<QWidget*>(name))
            if (w->isVisibleTo(page_.get())) return true;
        return false;
    }
    // The ids of the shown cards and check boxes, the labels of the shown value rows.
    std::set<std::string> shown_parts() const {
        std::set<std::string> out;
        for (auto* w : page_->findChildren<QWidget*>()) {
            const QString id = w->objectName();
            // Cards and value rows are known by the start of their id, check boxes by their class,
            // whatever they are called. Line edits are not collected, which is why the tests ask
            // for them by name with shown().
            const bool part = id.startsWith("user-card-") || id.startsWith("field-") ||
                              qobject_cast<QCheckBox*>(w);
            // Titles and values are labels inside a card or row whose ids begin with the same
            // prefix. Without this filter user-card-account would bring user-card-account-title
            // into the set as well.
            if (part && !id.endsWith("-title") && !id.endsWith("-value") &&
                w->isVisibleTo(page_.get()))
                out.insert(id.toStdString());
        }
        return out;
    }
    // Whether the dot in front of the widget is lit.
    static bool marked(QWidget* control) {
        // The dot is looked for among the direct children of the control's parent, so a control
        // and its dot must stay siblings in one row widget. The first dot found decides, and dots
        // nested deeper are ignored.
        for (auto* dot : control->parentWidget()->findChildren<QLabel*>("user-field-marker",
                                                                        Qt::FindDirectChildrenOnly))
            return dot->property("modified").toBool();
        // A row without a dot reads as unlit, so EXPECT_FALSE(marked(...)) holds both for a dark
        // dot and for no dot.
        return false;
    }
    // The whole text must match, so any change to the English wording of a notice has to be made
    // in these tests too.
    bool notice_shown(const QString& text) const {
        for (auto* label : page_->findChildren<QLabel*>())
            if (label->text() == text && label->isVisibleTo(page_.get())) return true;
        return false;
    }

    // Held by pointer so that a test can replace the page, as the small text test does after
    // changing the theme.
    std::unique_ptr<GeneralPage> page_;
};

// Draws every case on the same page, one after the other. This also proves that render hides what
// the previous engine showed: the ClickHouse cases come after the CockroachDB role, whose
// attributes card must be gone by then.
TEST_F(GeneralPageTest, CardsAndRowsPerEngine) {
    MySqlAccountAttributes plugin;
    plugin.auth_plugin = "mysql_native_password";
    PostgresAccountAttributes role;
    role.login = true;
    // A value row shows only when its value is not empty. This record fills method, hosts and
    // storage and gets three rows; the role further down has only local_directory and gets the
    // storage row alone; a new user has none of them.
    ClickHouseAccountAttributes configured{"sha256_password", "::/0", "users.xml", false};
    // The parts are the full expected set, so a card or box too many fails the case just as a
    // missing one does. A new row with a matching id must be added to each case that shows it.
    const struct {
        const char* what;
        UserDialect dialect;
        bool existing;
        UserState edited;
        std::set<std::string> parts;
    } cases[] = {
        {"new MariaDB account",
         kMariaDb,
         false,
         account("", MySqlAccountAttributes{}, "%"),
         {"user-card-account", "user-locked", "user-expired", "user-card-password",
          "user-card-limits"}},
        {"MariaDB account with a plugin",
         kMariaDb,
         true,
         account("app", plugin, "%"),
         {"user-card-account", "field-auth-plugin", "user-locked", "user-expired",
          "user-card-password", "user-card-limits"}},
        {"TiDB has no limits card",
         kTidb,
         true,
         account("app", MySqlAccountAttributes{}, "%"),
         {"user-card-account", "user-locked", "user-expired", "user-card-password"}},
        {"PostgreSQL role",
         kPostgres,
         true,
         account("app", role),
         {"user-card-account", "user-card-password", "user-card-attributes", "role-login",
          "role-inherit", "role-createdb", "role-createrole", "role-superuser", "role-replication",
          "role-bypassrls", "user-card-limits"}},
        {"CockroachDB role keeps four options",
         kCockroach,
         true,
         account("app", role),
         {"user-card-account", "user-card-password", "user-card-attributes", "role-login",
          "role-createdb", "role-createrole", "role-replication", "user-card-limits"}},
        {"new ClickHouse user",
         kClickHouse,
         false,
         account("", ClickHouseAccountAttributes{}),
         {"user-card-account", "ch-is-role", "user-card-password"}},
        {"ClickHouse user from a configuration file",
         kClickHouse,
         true,
         account("default", configured),
         {"user-card-account", "field-auth-method", "field-allowed-hosts", "field-storage-location",
          "user-card-password"}},
        {"ClickHouse role has no password",
         kClickHouse,
         true,
         account("readers", ClickHouseAccountAttributes{"", "", "local_directory", true}),
         {"user-card-account", "field-storage-location"}},
        {"SQL Server login",
         kSqlServer,
         true,
         account("ann", sql_login("SQL_LOGIN")),
         {"user-card-account", "field-principal-type", "sqlserver-disabled",
          "sqlserver-check-policy", "user-card-password"}},
        {"SQL Server Windows login: no policy, no password",
         kSqlServer,
         true,
         account("CORP\\ops", sql_login("WINDOWS_LOGIN")),
         {"user-card-account", "field-principal-type", "sqlserver-disabled"}},
        {"the type is compared exactly",
         kSqlServer,
         true,
         account("ann", sql_login("sql_login")),
         {"user-card-account", "field-principal-type", "sqlserver-disabled"}},
        {"SQL Server database user without a login",
         kSqlServer,
         true,
         account("app_reader", sql_login("", false)),
         {"user-card-account"}},
        {"new SQL Server login",
         kSqlServer,
         false,
         account("", sql_login("SQL_LOGIN")),
         {"user-card-account", "field-principal-type", "sqlserver-disabled",
          "sqlserver-check-policy", "user-card-password"}},
    };
    for (const auto& c : cases) {
        // An existing account is its own baseline, so nothing on the page counts as changed; a new
        // one has no baseline.
        const std::optional<UserState> loaded = c.existing ? std::optional(c.edited) : std::nullopt;
        draw(c.dialect, loaded, c.edited);
        EXPECT_EQ(shown_parts(), c.parts) << c.what;
        // The default database belongs to the server login. Ann has one and gets the field, while
        // app_reader, with has_login false, does not.
        EXPECT_EQ(shown("user-default-database"),
                  std::holds_alternative<SqlServerAccountAttributes>(c.edited.attributes) &&
                      std::get<SqlServerAccountAttributes>(c.edited.attributes).has_login)
            << c.what;
        // CockroachDB shows a limits card too, but without the connection limit, so the card's id
        // in the set above cannot tell the two apart.
        EXPECT_EQ(shown("user-connection-limit"),
                  std::holds_alternative<PostgresAccountAttributes>(c.edited.attributes) &&
                      c.dialect != kCockroach)
            << c.what;
        EXPECT_EQ(shown("user-host"),
                  std::holds_alternative<MySqlAccountAttributes>(c.edited.attributes))
            << c.what;
    }
}

// An engine's rows are made when its first account shows, yet go where they always stand: after
// those of the engines before it in the page's order, whichever engine came first, and Tab
// reaches them in that order.
TEST_F(GeneralPageTest, EachEnginesRowsTakeTheirPlaceWhicheverEngineShowsFirst) {
    EXPECT_EQ(page_->host_input(), nullptr) << "no engine's rows before one is shown";
    // The engines are shown in an order unlike the page's own: SQL Server comes first here, though
    // its rows stand last in the account card. Appending rows as they are made would fail the
    // comparison below.
    draw(kSqlServer, std::nullopt, account("", sql_login("SQL_LOGIN")));
    draw(kPostgres, std::nullopt, account("", PostgresAccountAttributes{}));
    MySqlAccountAttributes plugin;
    plugin.auth_plugin = "mysql_native_password";
    draw(kMariaDb, account("app", plugin, "%"), account("app", plugin, "%"));
    draw(kClickHouse, std::nullopt, account("", ClickHouseAccountAttributes{}));

    // The card's layout holds row widgets, not the inputs in them. For a line edit the row is its
    // parent, while a field- id already names the row itself.
    const auto row_of = [&](const char* name) {
        auto* w = page_->findChild<QWidget*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w && qobject_cast<QLineEdit*>(w) ? w->parentWidget() : w;
    };
    const auto row_of_box = [&](const char* id) {
        auto* box = page_->attribute_box(id);
        EXPECT_NE(box, nullptr) << id;
        return box ? box->parentWidget() : nullptr;
    };
    // Hidden rows keep their index in the layout, so the rows of all four engines can be compared
    // although only ClickHouse is showing now.
    QLayout* rows = page_->findChild<QFrame*>("user-card-account")->layout();
    const std::vector<std::pair<const char*, QWidget*>> account_order = {
        {"name", row_of("user-name")},
        {"host", row_of("user-host")},
        {"auth plugin", row_of("field-auth-plugin")},
        {"locked", row_of_box("user-locked")},
        {"expired", row_of_box("user-expired")},
        {"ClickHouse role", row_of_box("ch-is-role")},
        {"auth method", row_of("field-auth-method")},
        {"storage", row_of("field-storage-location")},
        {"principal type", row_of("field-principal-type")},
        {"default database", row_of("user-default-database")},
        {"disabled", row_of_box("sqlserver-disabled")},
        {"check policy", row_of_box("sqlserver-check-policy")},
    };
    // Comparing neighbours is enough to prove the whole order. A widget outside the layout has
    // index -1, which fails when it is the later one of a pair.
    for (std::size_t i = 1; i < account_order.size(); ++i)
        EXPECT_LT(rows->indexOf(account_order[i - 1].second),
                  rows->indexOf(account_order[i].second))
            << account_order[i - 1].first << " before " << account_order[i].first;
    // Climbs from an input to the nearest frame around it, which is its card, or to null when
    // there is none.
    const auto card_of = [](QWidget* w) {
        while (w && !qobject_cast<QFrame*>(w)) w = w->parentWidget();
        return w;
    };
    QLayout* column = page_->findChild<QWidget*>("user-general")->layout();
    // The MySQL and PostgreSQL limits are two separate cards with the same id, user-card-limits. A
    // search by that id could return either one, so each is reached from an input inside it.
    const std::vector<std::pair<const char*, QWidget*>> card_order = {
        {"account", page_->findChild<QFrame*>("user-card-account")},
        {"password", page_->findChild<QFrame*>("user-card-password")},
        {"MySQL limits", card_of(page_->limit_input(0))},
        {"attributes", page_->findChild<QFrame*>("user-card-attributes")},
        {"PostgreSQL limits", card_of(page_->connection_limit_input())},
    };
    for (std::size_t i = 1; i < card_order.size(); ++i)
        EXPECT_LT(column->indexOf(card_order[i - 1].second), column->indexOf(card_order[i].second))
            << card_order[i - 1].first << " before " << card_order[i].first;

    // MariaDB is drawn again because ClickHouse was the last one shown. The rows of the other
    // engines remain in the focus chain, hidden, and must not disturb the order of the visible
    // ones.
    draw(kMariaDb, account("app", plugin, "%"), account("app", plugin, "%"));
    std::vector<QWidget*> tabbed;
    for (QWidget* w = page_->name_input(); tabbed.size() < 9; w = w->nextInFocusChain()) {
        // The focus policy is a set of bits, so it is masked: a widget that takes focus by both
        // click and Tab counts as well.
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(page_.get())) tabbed.push_back(w);
        // The focus chain is a ring. Without this stop, a page with fewer than nine matching
        // widgets would keep the loop going round and collect the same ones again.
        if (w->nextInFocusChain() == page_->name_input()) break;
    }
    const std::vector<QWidget*> expected = {page_->name_input(),
                                            page_->host_input(),
                                            page_->attribute_box("user-locked"),
                                            page_->attribute_box("user-expired"),
                                            page_->password_input(),
                                            page_->limit_input(0),
                                            page_->limit_input(1),
                                            page_->limit_input(2),
                                            page_->limit_input(3)};
    EXPECT_EQ(tabbed, expected);
}

TEST_F(GeneralPageTest, NoticesValuesAndLabels) {
    // The baseline carries only default attributes, so the notice and the storage value must come
    // from the edited record.
    draw(kClickHouse, account("default", {}),
         account("default", ClickHouseAccountAttributes{"plaintext", "::/0", "users.xml", false}));
    EXPECT_TRUE(
        notice_shown("This account is defined in server configuration files (users.xml) "
                     "and cannot be modified with SQL."));
    auto* location = page_->findChild<QLabel*>("field-storage-location-value");
    EXPECT_EQ(location->text(), "users.xml");
    // A style sheet font reaches a widget when it is polished, so the size is read only after
    // that.
    location->ensurePolished();
    EXPECT_EQ(location->font().pixelSize(), kit::rem_px(0.875)) << "muted texts are a step smaller";

    draw(kSqlServer, std::nullopt, account("app_reader", sql_login("", false)));
    EXPECT_TRUE(
        notice_shown("Database user without a server login: it has no password or login options."));
    EXPECT_FALSE(page_->password_card_shown());

    PostgresAccountAttributes predefined;
    predefined.predefined = true;
    const auto monitor = account("pg_monitor", predefined);
    // The baseline and the edited record are the same and editing is off, so the disabled name
    // field has nothing to do with a change.
    draw(kPostgres, monitor, monitor, false);
    EXPECT_TRUE(
        notice_shown("Predefined roles are built into the database. They can't be "
                     "changed, only granted to other roles."));
    EXPECT_FALSE(page_->name_input()->isEnabled());
    EXPECT_EQ(page_->findChild<QLabel*>("user-card-account-title")->text(), "Account");
    EXPECT_EQ(page_->attribute_box("role-bypassrls")->text(),
              "Bypass row-level security policies (BYPASSRLS)");
}

// Read-only values and notices in small (0.875 rem) text of the theme's base size.
TEST_F(GeneralPageTest, ValuesAndNoticesInSmallText) {
    // The theme is shared by everything in the process. Its sizes are kept here and put back by
    // the last line, or later tests would draw with a base size of 20. The checks in between use
    // EXPECT, which lets a failing test still reach that line.
    kit::Theme& theme = kit::Theme::global();
    const QString mono = theme.mono_font_family();
    const double text = theme.font_size();
    const double code = theme.mono_font_size();
    theme.set_fonts(mono, 20, code);
    // The page from SetUp was built under the old size, so a new one is made after the change.
    page_ = std::make_unique<GeneralPage>();
    page_->show();
    draw(kClickHouse, account("default", {}),
         account("default", ClickHouseAccountAttributes{"plaintext", "::/0", "users.xml", false}));
    int checked = 0;
    for (auto* label : page_->findChildren<QLabel*>())
        if (label->objectName() == "field-storage-location-value" ||
            label->text().startsWith("This account is defined in server configuration files")) {
            label->ensurePolished();
            // Small text is 0.875 of the base: 20 * 0.875 = 17.5, which comes out as 18 whole
            // pixels.
            EXPECT_EQ(QFontInfo(label->font()).pixelSize(), 18) << label->text().toStdString();
            ++checked;
        }
    // One value label and one notice. Without the count, the loop would pass if neither text were
    // found.
    EXPECT_EQ(checked, 2);
    theme.set_fonts(mono, text, code);
}

TEST_F(GeneralPageTest, DotsFollowTheBaseline) {
    // A new role is compared with what the server gives a new role: LOGIN is a change, INHERIT not.
    UserState draft = account("", PostgresAccountAttributes{});
    std::get<PostgresAccountAttributes>(draft.attributes).login = true;
    std::get<PostgresAccountAttributes>(draft.attributes).inherit = true;
    draw(kPostgres, std::nullopt, draft);
    EXPECT_TRUE(marked(page_->attribute_box("role-login")));
    EXPECT_FALSE(marked(page_->attribute_box("role-inherit")));
    // The reverse of the case above: a new role has INHERIT on by default, so switching it off is
    // the change.
    std::get<PostgresAccountAttributes>(draft.attributes).inherit = false;
    draw(kPostgres, std::nullopt, draft);
    EXPECT_TRUE(marked(page_->attribute_box("role-inherit")));
    std::get<PostgresAccountAttributes>(draft.attributes).valid_until = "2030-12-31";
    draw(kPostgres, std::nullopt, draft);
    EXPECT_TRUE(marked(page_->valid_until_input()));
    // Setting the expiry date must light only its own dot, not that of a field left alone.
    EXPECT_FALSE(marked(page_->connection_limit_input()));

    // An existing CockroachDB role keeps its name: no dot, no editing, whatever is typed.
    const UserState crdb = account("app", PostgresAccountAttributes{});
    UserState renamed = crdb;
    renamed.name = "app2";
    // This draw and the next PostgreSQL one use the same two records, app and app2. Only the
    // dialect differs, so it alone decides whether the name can be edited and marked.
    draw(kCockroach, crdb, renamed);
    EXPECT_FALSE(page_->name_input()->isEnabled());
    EXPECT_FALSE(marked(page_->name_input()));
    draw(kPostgres, crdb, renamed);
    EXPECT_TRUE(page_->name_input()->isEnabled());
    EXPECT_TRUE(marked(page_->name_input()));

    // A MySQL-family lock lights its dot while it differs, and a value row never does.
    const UserState app = account("app", MySqlAccountAttributes{}, "%");
    UserState locked = app;
    std::get<MySqlAccountAttributes>(locked.attributes).account_locked = true;
    draw(kMariaDb, app, locked);
    EXPECT_TRUE(marked(page_->attribute_box("user-locked")));
    EXPECT_FALSE(marked(page_->attribute_box("user-expired")));
    draw(kMariaDb, app, app);
    EXPECT_FALSE(marked(page_->attribute_box("user-locked")));
    // A new account shows none.
    draw(kMariaDb, std::nullopt, locked);
    // The record is locked, yet without a baseline the dot stays dark. A new PostgreSQL role
    // behaves differently, being compared with the server's defaults.
    EXPECT_FALSE(marked(page_->attribute_box("user-locked")));

    // The password dot follows the typed text, blanks included; the ClickHouse role box has none.
    QTest::keyClicks(page_->password_input(), " ");
    // Drawing calls fill again, and the typed blank must survive that. The account itself is
    // unchanged, so the dot can only come from the password.
    draw(kMariaDb, app, app);
    EXPECT_TRUE(marked(page_->password_input()));
    EXPECT_EQ(page_->password(), " ");
    UserState ch_role = account("", ClickHouseAccountAttributes{});
    std::get<ClickHouseAccountAttributes>(ch_role.attributes).is_role = true;
    draw(kClickHouse, std::nullopt, ch_role);
    EXPECT_FALSE(marked(page_->attribute_box("ch-is-role")));
    // The blank typed for the MariaDB account was never removed by the test, but password() must
    // not hand it over once a role is shown.
    EXPECT_TRUE(page_->password().empty()) << "a role sends no password";
}

TEST_F(GeneralPageTest, LimitMessageUnderItsRowAndDisabledWhenNotEditable) {
    const UserState app = account("app", MySqlAccountAttributes{}, "%");
    // The key of an error is also the end of the message label's id, so the name used by whoever
    // reports the error and the one the page gives its row must stay equal.
    draw(kMariaDb, app, app, true, {{"max_queries_per_hour", "Enter a non-negative integer"}});
    auto* message = page_->findChild<QLabel*>("user-field-error-max_queries_per_hour");
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->isVisibleTo(page_.get()));
    EXPECT_EQ(message->text(), "Enter a non-negative integer");
    draw(kMariaDb, app, app, false);
    // The label found before the second draw is used again here, so render has to hide a message
    // that no longer applies and keep the widget alive.
    EXPECT_FALSE(message->isVisibleTo(page_.get()));
    for (auto* input : page_->findChildren<QLineEdit*>()) {
        // Rows that are not shown are left out, since their enabled state says nothing about this
        // account.
        if (input->isVisibleTo(page_.get())) {
            EXPECT_FALSE(input->isEnabled()) << input->objectName().toStdString();
        }
    }
    for (auto* box : page_->findChildren<QCheckBox*>()) {
        if (box->isVisibleTo(page_.get())) {
            EXPECT_FALSE(box->isEnabled()) << box->objectName().toStdString();
        }
    }
}

// Calls fill and read_into without render, so the inputs must exist after fill alone. Blank limits
// read as 0, spaces around a number are dropped, and one leading plus is accepted.
// 18446744073709551615 is the largest 64-bit value and passes; one more overflows and is refused.
TEST_F(GeneralPageTest, NumbersReadWithAnOptionalSignAndDigitsOnly) {
    const struct {
        const char* typed;
        std::optional<std::uint64_t> limit;  // none: refused, the old value kept
    } limits[] = {
        {"", 0},
        {"   ", 0},
        {"+5", 5},
        {" 5 ", 5},
        {"0", 0},
        {"18446744073709551615", 18446744073709551615u},
        {"18446744073709551616", {}},
        {"-5", {}},
        {"1 000", {}},
        {"1.5", {}},
        {"+", {}},
        {"+-5", {}},
    };
    for (const auto& c : limits) {
        UserState app = account("app", MySqlAccountAttributes{}, "%");
        // No case types 42, so finding it afterwards proves that refused text left the old value
        // alone.
        std::get<MySqlAccountAttributes>(app.attributes).max_queries_per_hour = 42;
        page_->fill(app);
        page_->limit_input(0)->setText(c.typed);
        std::map<std::string, std::string> errors;
        page_->read_into(app, errors);
        EXPECT_EQ(std::get<MySqlAccountAttributes>(app.attributes).max_queries_per_hour,
                  c.limit.value_or(42))
            << c.typed;
        EXPECT_EQ(errors.count("max_queries_per_hour"), c.limit ? 0u : 1u) << c.typed;
        // The other limits were filled with valid numbers, so a message for any of them would be
        // wrong.
        EXPECT_EQ(errors.size(), c.limit ? 0u : 1u) << "only its own field: " << c.typed;
    }
    const struct {
        const char* typed;
        std::optional<std::int32_t> limit;
        // Needed as a separate flag because an empty result is valid here: no text and any
        // negative number, such as -7, mean no limit, while 0 is a real limit. 2147483648 is one
        // above the 32-bit maximum and is refused.
        bool refused;
    } connection_limits[] = {
        {"", {}, false},    {"-1", {}, false},        {"-7", {}, false}, {"0", 0, false},
        {"+10", 10, false}, {"2147483648", {}, true}, {"-", {}, true},   {"+-1", {}, true},
    };
    for (const auto& c : connection_limits) {
        UserState role = account("app", PostgresAccountAttributes{});
        page_->fill(role);
        page_->connection_limit_input()->setText(c.typed);
        std::map<std::string, std::string> errors;
        page_->read_into(role, errors);
        EXPECT_EQ(std::get<PostgresAccountAttributes>(role.attributes).connection_limit, c.limit)
            << c.typed;
        // Tells the two empty results apart: -1 must leave no message, while a lone minus sign
        // must leave one.
        EXPECT_EQ(errors.count("connection_limit"), c.refused ? 1u : 0u) << c.typed;
    }
}

}  // namespace
}  // namespace velmo::ui::content::users_tab
