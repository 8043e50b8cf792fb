// The users tab's account model: the edits of its pages on the edited copy, the change count, the
// editability rule, the lock-out warning, the list search and badges, and the texts it copies.

#include "ui/content/users_tab/account_model.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <QLocale>
#include <algorithm>

namespace velmo::ui::content::users_tab {
namespace {

using db::driver::ClickHouseAccountAttributes;
using db::driver::MySqlAccountAttributes;
using db::driver::PostgresAccountAttributes;

// Wraps the names in the Table alternative of the scope, so that tests can compare it with other
// kinds of scope that carry the same names.
PrivilegeScope table(std::string schema, std::string name) {
    return {PrivilegeScope::Table{std::move(schema), std::move(name)}};
}

// Builds a role with login and inherit switched on explicitly. Tests that switch login off rely on
// this: the change count and the lock-out warning need a real difference from the loaded state.
UserState pg_role(std::string name) {
    UserState state;
    state.name = std::move(name);
    PostgresAccountAttributes attributes;
    attributes.login = true;
    attributes.inherit = true;
    state.attributes = attributes;
    return state;
}

const UserDialect kPostgres{UserDialect::Postgres{}};
// The number selects the flavour. The tests below expect MariaDB behaviour from 2, such as
// offering roles alone as memberships, and MySQL 8 behaviour from 1.
const UserDialect kMariaDb{UserDialect::MySql{2}};

TEST(AccountModel, RemovingAMembershipTakesEveryDuplicateOfThatRoleAndHostOnly) {
    UserState state;
    // Admin without a host is listed twice with different flags, so the removal has to compare
    // role and host and leave the flags out.
    state.memberships = {{"admin", std::nullopt, false, false, false, false},
                         {"admin", std::string(), false, false, false, false},
                         {"reader", std::nullopt, false, false, false, false},
                         {"admin", std::nullopt, true, true, false, false}};
    remove_membership(state, "admin", std::nullopt);
    // An absent host is not an empty one; other flags go too.
    ASSERT_EQ(state.memberships.size(), 2u);
    // Had the removal treated an absent host as an empty one, this entry would have gone too and
    // reader would be first.
    EXPECT_EQ(state.memberships[0].host, std::optional<std::string>(""));
    EXPECT_EQ(state.memberships[1].role, "reader");
    remove_membership(state, "admin", std::string());
    // An assertion and not an expectation, because the next line indexes the first element and
    // must not run on an empty list.
    ASSERT_EQ(state.memberships.size(), 1u);
    EXPECT_EQ(state.memberships[0].role, "reader");
}

// The function hands back a pointer into the caller's membership, so writing through it edits the
// membership in place.
TEST(AccountModel, EachMembershipOptionSetsItsOwnFieldAndAnUnknownOneNone) {
    // Pairs each option with a pointer to the member it must reach, so a mix-up of two options
    // fails on the row concerned.
    const struct {
        MembershipFlag flag;
        bool RoleMembership::*field;
    } cases[] = {
        {MembershipFlag::Admin, &RoleMembership::admin},
        {MembershipFlag::Inherit, &RoleMembership::inherit},
        {MembershipFlag::Set, &RoleMembership::set},
        {MembershipFlag::Default, &RoleMembership::is_default},
    };
    for (const auto& c : cases) {
        // A new membership for each row keeps a flag set by one row from hiding a wrong write in
        // the next.
        RoleMembership membership{"admin", std::nullopt, false, false, false, false};
        bool* field = membership_flag(membership, c.flag);
        // Comparing addresses proves that the pointer refers to this object and not to a copy. It
        // also rules out null before the write that follows.
        ASSERT_EQ(field, &(membership.*c.field)) << static_cast<int>(c.flag);
        *field = true;
        RoleMembership expected{"admin", std::nullopt, false, false, false, false};
        expected.*c.field = true;
        // The whole membership is compared, so a write that also touched another flag would fail
        // here.
        EXPECT_TRUE(membership == expected) << static_cast<int>(c.flag);
    }
    // A value past the options (an index the page never sends) reaches no field.
    RoleMembership membership{"admin", std::nullopt, false, false, false, false};
    // Null is the answer for an unknown option, so a caller has to test the pointer before writing
    // through it.
    EXPECT_EQ(membership_flag(membership, static_cast<MembershipFlag>(4)), nullptr);
}

TEST(AccountModel, ClearingAScopesPrivilegesKeepsTheOthersInOrder) {
    const PrivilegeScope server{PrivilegeScope::Global{}};
    const PrivilegeScope orders = table("public", "orders");
    // Same names, another kind: a sequence is not the table.
    const PrivilegeScope orders_seq{PrivilegeScope::Sequence{"public", "orders"}};
    UserState state;
    // The two global grants differ in their grant option, and both must go: clearing works on the
    // scope alone.
    state.privileges = {{"SELECT", orders, false},
                        {"USAGE", server, true},
                        {"USAGE", orders_seq, false},
                        {"CONNECT", server, false},
                        {"UPDATE", orders, true}};
    clear_scope_privileges(state, server);
    EXPECT_EQ(state.privileges, (std::vector<PrivilegeGrant>{{"SELECT", orders, false},
                                                             {"USAGE", orders_seq, false},
                                                             {"UPDATE", orders, true}}));
    // The table's SELECT and UPDATE go while the sequence's USAGE stays, because scopes compare by
    // kind as well as by schema and name.
    clear_scope_privileges(state, orders);
    EXPECT_EQ(state.privileges, (std::vector<PrivilegeGrant>{{"USAGE", orders_seq, false}}));
}

// A group is owner, schema and object type together. The boxes are checked through the state they
// lead to, not through the position of a rule.
TEST(AccountModel, DefaultPrivilegeBoxesSetTheStateOfTheirGroupOnly) {
    const DefaultPrivilegeKey key{"owner", std::string("public"), DefaultObjectType::Sequence};
    std::vector<DefaultPrivilegeRule> rules = {
        {"owner", "SELECT", std::string("public"), true, DefaultObjectType::Sequence},
        {"owner", "USAGE", std::string("public"), false, DefaultObjectType::Sequence},
        // Same privilege, no schema: another group.
        {"owner", "SELECT", std::nullopt, false, DefaultObjectType::Sequence}};
    // SELECT was held with the grant option, and unticking the granted box takes both away in one
    // step.
    set_default_privilege(rules, key, "SELECT", granted_box_state(false));
    EXPECT_EQ(default_privilege_state(rules, key, "SELECT"), GrantState::NotGranted);
    // The group without a schema still holds its own SELECT, so an absent schema must not act as a
    // wildcard for "public".
    EXPECT_EQ(default_privilege_state(rules, {"owner", std::nullopt, DefaultObjectType::Sequence},
                                      "SELECT"),
              GrantState::Granted);
    set_default_privilege(rules, key, "USAGE", grantable_box_state(true));
    EXPECT_EQ(default_privilege_state(rules, key, "USAGE"), GrantState::Grantable);
    // Dropping the grant option leaves USAGE granted. Only the granted box removes a privilege
    // altogether.
    set_default_privilege(rules, key, "USAGE", grantable_box_state(false));
    EXPECT_EQ(default_privilege_state(rules, key, "USAGE"), GrantState::Granted);
    // Three rules less the removed SELECT make two. A third one here would mean that setting USAGE
    // appended a rule without taking the old one out.
    EXPECT_EQ(rules.size(), 2u);
}

// Unticking and reticking moves entries to the end of the list; nothing of that is a change.
TEST(AccountModel, UntickThenRetickIsNoChangeAnywhere) {
    UserState loaded = pg_role("reader");
    const PrivilegeScope orders = table("public", "orders");
    loaded.privileges = {
        {"SELECT", orders, false}, {"INSERT", orders, true}, {"UPDATE", orders, false}};
    const DefaultPrivilegeKey key{"app", std::nullopt, DefaultObjectType::Table};
    loaded.default_privileges = {{"app", "SELECT", std::nullopt, false, DefaultObjectType::Table},
                                 {"app", "INSERT", std::nullopt, true, DefaultObjectType::Table}};
    // A copy by value, so the edits below leave the loaded state as it was for the comparisons.
    UserState edited = loaded;

    set_grant_state(edited.privileges, orders, "SELECT", GrantState::NotGranted);
    EXPECT_TRUE(scope_changed(loaded.privileges, edited.privileges, orders));
    EXPECT_EQ(pending_change_count(loaded, edited, ""), 1u);
    // SELECT is restored first, so the single change counted next comes from INSERT alone, which
    // goes from grantable to plainly granted.
    set_grant_state(edited.privileges, orders, "SELECT", GrantState::Granted);
    // The grant option moves the other way and back as well.
    set_grant_state(edited.privileges, orders, "INSERT", GrantState::Granted);
    EXPECT_EQ(pending_change_count(loaded, edited, ""), 1u);
    set_grant_state(edited.privileges, orders, "INSERT", GrantState::Grantable);
    // Guards the point of the test: the two lists must really differ as vectors, or the checks
    // after it would pass even with a comparison that depends on order.
    ASSERT_NE(edited.privileges, loaded.privileges);  // another order
    EXPECT_FALSE(scope_changed(loaded.privileges, edited.privileges, orders));

    set_default_privilege(edited.default_privileges, key, "SELECT", GrantState::NotGranted);
    EXPECT_TRUE(default_group_changed(loaded.default_privileges, edited.default_privileges, key));
    set_default_privilege(edited.default_privileges, key, "SELECT", GrantState::Granted);
    EXPECT_FALSE(default_group_changed(loaded.default_privileges, edited.default_privileges, key));
    // Privileges and default privileges have both been moved about by now, and neither may add to
    // the count.
    EXPECT_EQ(pending_change_count(loaded, edited, ""), 0u);
}

// Counts compare the edited copy with the loaded state, and a typed password adds one of its own
// because it is passed in separately.
TEST(AccountModel, ChangeCountPerKindOfEdit) {
    const UserState loaded = pg_role("reader");
    struct Case {
        const char* what;
        // A std::function lets rows that capture the orders scope stand beside rows that capture
        // nothing.
        std::function<void(UserState&)> edit;
        std::string password;
        std::size_t count;
    };
    const PrivilegeScope orders = table("public", "orders");
    const std::vector<Case> cases = {
        {"nothing", [](UserState&) {}, "", 0},
        {"a typed password", [](UserState&) {}, "secret", 1},
        {"a password of blanks is a password", [](UserState&) {}, "  ", 1},
        {"rename", [](UserState& s) { s.name = "writer"; }, "", 1},
        {"LOGIN off and a connection limit",
         [](UserState& s) {
             // Two attributes differ from the loaded role, and each counts by itself: login off
             // and limit 5 make 2.
             auto& a = std::get<PostgresAccountAttributes>(s.attributes);
             a.login = false;
             a.connection_limit = 5;
         },
         "", 2},
        {"a grant and a membership",
         [&](UserState& s) {
             // One new entry in each list, 1 + 1 = 2.
             s.privileges.push_back({"SELECT", orders, false});
             s.memberships.push_back({"app", std::nullopt, false, true, true, false});
         },
         "", 2},
        {"predefined is not an edit",
         [](UserState& s) { std::get<PostgresAccountAttributes>(s.attributes).predefined = true; },
         "", 0},
    };
    for (const Case& c : cases) {
        // Every row starts from the loaded role again, so counts do not add up from row to row.
        UserState edited = loaded;
        c.edit(edited);
        EXPECT_EQ(pending_change_count(loaded, edited, c.password), c.count) << c.what;
    }
    // A draft counts itself and each list entry; its password and name do not count.
    UserState draft = new_account(kMariaDb);
    // Without a loaded state the account is a draft. It counts 1 even when empty, and the password
    // "pw" does not raise that to 2.
    EXPECT_EQ(pending_change_count(std::nullopt, draft, "pw"), 1u);
    draft.privileges = {{"SELECT", PrivilegeScope{PrivilegeScope::Global{}}, false},
                        {"INSERT", PrivilegeScope{PrivilegeScope::Global{}}, false}};
    draft.memberships = {{"r", std::string("%"), false, false, false, true}};
    // 1 for the draft itself, 2 privileges and 1 membership make 4.
    EXPECT_EQ(pending_change_count(std::nullopt, draft, ""), 4u);
    // A MySQL rename of name and host together is one change.
    UserState account = new_account(kMariaDb);
    account.name = "app";
    UserState renamed = account;
    renamed.name = "app2";
    renamed.host = "localhost";
    // Name and host form one identity, so changing both is a single rename and not two edits.
    EXPECT_EQ(pending_change_count(account, renamed, ""), 1u);
}

// Editing is allowed only if none of the three leading flags is set and the account itself is not
// of a kind that must stay read-only.
TEST(AccountModel, EditabilityRule) {
    const UserState role = pg_role("reader");
    UserState predefined = role;
    std::get<PostgresAccountAttributes>(predefined.attributes).predefined = true;
    UserState ch;
    ch.name = "default";
    // The third value is the storage. An account held in users.xml cannot be edited, while the
    // copies below differ from it in that value alone.
    ch.attributes = ClickHouseAccountAttributes{"sha256_password", "", "users.xml", false};
    UserState ch_local = ch;
    std::get<ClickHouseAccountAttributes>(ch_local.attributes).storage = "local_directory";
    UserState ch_empty = ch;
    // An empty storage counts as editable, so the rule blocks particular storages and does not
    // demand a known writable one.
    std::get<ClickHouseAccountAttributes>(ch_empty.attributes).storage.clear();

    EXPECT_TRUE(account_editable({}, role, role));
    EXPECT_TRUE(account_editable({}, std::nullopt, role));  // a draft
    // Each of the three flags is set alone here and in the next two checks, which shows that any
    // one of them is enough to block editing.
    EXPECT_FALSE(account_editable({true, false, false}, role, role));
    EXPECT_FALSE(account_editable({false, true, false}, role, role));
    EXPECT_FALSE(account_editable({false, false, true}, role, role));
    EXPECT_FALSE(account_editable({}, predefined, predefined));
    EXPECT_FALSE(account_editable({}, ch, ch));
    EXPECT_TRUE(account_editable({}, ch_local, ch_local));
    EXPECT_TRUE(account_editable({}, ch_empty, ch_empty));
}

// The warning is a text key, or nothing. It needs an entry marked as the session's own account
// whose name and host equal those of the loaded state.
TEST(AccountModel, LockOutWarningOnlyForTheOwnAccountAndOnlyOne) {
    // The last value marks the account as the session's own, the same mark that yields the Current
    // badge in the search test.
    UserEntry own{"app", std::string("%"), MySqlAccountAttributes{}, true};
    UserEntry other{"other", std::string("%"), MySqlAccountAttributes{}, false};
    UserState loaded;
    loaded.name = "app";
    loaded.host = "%";
    loaded.attributes = MySqlAccountAttributes{};
    UserState locked = loaded;
    std::get<MySqlAccountAttributes>(locked.attributes).account_locked = true;
    locked.host = "localhost";  // renamed too: the lock warning alone
    // Both a lock and a rename are pending, and the lock wins. The own entry comes second in the
    // list, so its position does not matter.
    EXPECT_EQ(lockout_warning({other, own}, loaded, locked), "admin.users_tab.lockout_locked");
    UserState moved = loaded;
    moved.host = "10.0.0.%";
    // Changing only the host counts as a rename, because the host is part of the account's
    // identity.
    EXPECT_EQ(lockout_warning({own}, loaded, moved), "admin.users_tab.lockout_rename");
    // The same locking edit gives no warning when the list has no own account.
    EXPECT_EQ(lockout_warning({other}, loaded, locked), std::nullopt);
    // Same name, another host: not the own account.
    own.host = "localhost";
    EXPECT_EQ(lockout_warning({own}, loaded, locked), std::nullopt);

    const UserState reader = pg_role("reader");
    UserState no_login = reader;
    std::get<PostgresAccountAttributes>(no_login.attributes).login = false;
    const UserEntry me{"reader", std::nullopt, reader.attributes, true};
    // PostgreSQL roles have no host, so absent must match absent for the own role to be
    // recognised.
    EXPECT_EQ(lockout_warning({me}, reader, no_login), "admin.users_tab.lockout_revoke_login");
}

// A Turkish session lower-cases "I" to a dotless "ı"; the search folds the same in every locale.
TEST(AccountModel, SearchFindsAdminByItsLowerCaseNameInATurkishSession) {
    // ICU and Qt each keep a default locale of their own for the whole process, so both are saved
    // here and both are put back at the end.
    const icu::Locale icu_saved = icu::Locale::getDefault();
    // A default-constructed QLocale takes the current default, so it has to be created before the
    // default is changed.
    const QLocale qt_saved;
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    const UserEntry admin{"ADMIN", std::string("%"), MySqlAccountAttributes{}, false};
    const UserEntry lower{"admin", std::string("%"), MySqlAccountAttributes{}, false};
    // Folding by Turkish rules would turn "ADMIN" into "admın", and the query "admin" would miss
    // it.
    EXPECT_TRUE(account_matches(search_query("admin"), admin));
    EXPECT_TRUE(account_matches(search_query("ADMIN"), lower));
    EXPECT_TRUE(account_matches(search_query("dmI"), admin));
    // A typed dotless "ı" remains a letter of its own. Folding it to "i" would make this query
    // match wrongly.
    EXPECT_FALSE(account_matches(search_query("admın"), admin));
    // The checks above are expectations, which carry on after a failure, so this restore is still
    // reached. An ASSERT there would return early and leave later tests in Turkish.
    QLocale::setDefault(qt_saved);
    icu::Locale::setDefault(icu_saved, status);
}

// A query passes through search_query first, which trims and folds it. The match then looks in the
// name, the host and the words of the badges.
TEST(AccountModel, SearchMatchesNameHostAndBadgeWordsInAnyCase) {
    MySqlAccountAttributes locked;
    locked.account_locked = true;
    locked.password_expired = true;
    const UserEntry app{"App", std::string("%"), locked, false};
    const UserEntry local{"web", std::string("localhost"), MySqlAccountAttributes{}, true};
    // An account can carry several badges, and their order is fixed: Locked comes before Expired.
    EXPECT_EQ(status_badges(app), (std::vector<StatusBadge>{{"Locked", 4}, {"Expired", 1}}));
    EXPECT_EQ(status_badges(local), (std::vector<StatusBadge>{{"Current", 0}}));
    EXPECT_TRUE(account_matches(search_query("  aPP "), app));
    // The percent sign is plain text that is found in the host "%". It is no wildcard, since the
    // same query misses "localhost" on the next line.
    EXPECT_TRUE(account_matches(search_query("%"), app));
    EXPECT_FALSE(account_matches(search_query("%"), local));
    EXPECT_TRUE(account_matches(search_query("LOCKED"), app));
    EXPECT_FALSE(account_matches(search_query("locked"), local));
    // An empty query matches, so clearing the search brings the full list back.
    EXPECT_TRUE(account_matches(search_query(""), local));
    PostgresAccountAttributes group;
    // Neither the name nor the host contains "login", so the match must come from a badge that
    // this role carries for its default attributes.
    EXPECT_TRUE(
        account_matches(search_query("login"), UserEntry{"grp", std::nullopt, group, false}));
    const UserEntry config{"default", std::nullopt,
                           ClickHouseAccountAttributes{"", "", "users.xml", false}, false};
    const UserEntry stored{"u", std::nullopt,
                           ClickHouseAccountAttributes{"", "", "local_directory", false}, false};
    // Storage decides the badge here: users.xml gives one, local_directory none. These are the
    // same two storages that the editability rule tells apart.
    EXPECT_EQ(status_badges(config).size(), 1u);
    EXPECT_TRUE(status_badges(stored).empty());
}

TEST(AccountModel, DefaultPrivilegeKeysSortByOwnerThenAbsentSchemaThenType) {
    using T = DefaultObjectType;
    // Deliberately shuffled, with pairs that differ in just one part of the key, so each level of
    // the ordering is exercised.
    std::vector<DefaultPrivilegeKey> keys = {
        {"abc", std::nullopt, T::Table},       {"ab", std::string("z"), T::Schema},
        {"ab", std::string("a"), T::Function}, {"ab", std::string("a"), T::Table},
        {"ab", std::nullopt, T::Type},         {"B", std::string("x"), T::Table},
        {"ab", std::string("a"), T::Sequence},
    };
    std::stable_sort(keys.begin(), keys.end());
    // Owners compare by bytes, so "B" comes before "ab", and "ab" before the longer "abc". The key
    // with no schema leads its owner even though its type is Type, which shows that schema is
    // compared before type. Within schema "a" the order is table, sequence, function.
    const std::vector<DefaultPrivilegeKey> expected = {
        {"B", std::string("x"), T::Table},     {"ab", std::nullopt, T::Type},
        {"ab", std::string("a"), T::Table},    {"ab", std::string("a"), T::Sequence},
        {"ab", std::string("a"), T::Function}, {"ab", std::string("z"), T::Schema},
        {"abc", std::nullopt, T::Table},
    };
    EXPECT_EQ(keys, expected);
    // The page's group list uses the same order and no repeats.
    const auto groups = default_privilege_groups(std::nullopt, {}, keys);
    EXPECT_EQ(groups, expected);
}

TEST(AccountModel, ScopeListSortsByKindThenBytesWithGlobalOnMySql) {
    const PrivilegeScope f{PrivilegeScope::Function{"s", "f", ""}};
    const PrivilegeScope lower = table("s", "orders");
    const PrivilegeScope upper = table("s", "Orders");
    const PrivilegeScope db{PrivilegeScope::Database{"shop"}};
    const std::vector<PrivilegeGrant> grants = {
        {"EXECUTE", f, false}, {"SELECT", lower, false}, {"SELECT", upper, false}};
    // The orders table is both in the grants and among the extra scopes but is listed once. The
    // database has no grant and is listed because it was passed as an extra. Upper-case "Orders"
    // comes before "orders" by byte value.
    EXPECT_EQ(privilege_scopes(kPostgres, std::nullopt, grants, {db, lower}),
              (std::vector<PrivilegeScope>{db, upper, lower, f}));
    // With no grants and no extras the MySQL list still holds the global scope, so there is a
    // place to give the first privilege.
    const auto mysql = privilege_scopes(kMariaDb, std::nullopt, {}, {});
    ASSERT_EQ(mysql.size(), 1u);
    EXPECT_EQ(scope_label(mysql[0]), "Global (*.*)");
    EXPECT_EQ(scope_label(f), "s.f()");
    // The grid heading names the kind once.
    EXPECT_EQ(scope_heading(mysql[0], kMariaDb), "Global Global (*.*)");
    // The heading is the word for the kind followed by the scope's label.
    EXPECT_EQ(scope_heading(db, kMariaDb), "Database shop");
    // The MySQL grids end in GRANT OPTION; schema scopes offer nothing there.
    EXPECT_EQ(grid_privileges(kMariaDb, mysql[0]).back(), "GRANT OPTION");
    EXPECT_TRUE(grid_privileges(kMariaDb, PrivilegeScope{PrivilegeScope::Schema{"s"}}).empty());
    EXPECT_EQ(grid_privileges(kPostgres, lower).size(), 7u);
    // The second Postgres switch takes two privileges off the table grid, 7 down to 5.
    EXPECT_EQ(grid_privileges(UserDialect{UserDialect::Postgres{false, true}}, lower).size(), 5u);
}

// A privilege counts as inherited when a wider scope grants it: the global one, or for a table
// also a database grant that covers the table's database.
TEST(AccountModel, MySqlInheritsFromGlobalAndTheTablesDatabase) {
    const PrivilegeScope global{PrivilegeScope::Global{}};
    const PrivilegeScope shop{PrivilegeScope::Database{"shop"}};
    const PrivilegeScope orders = table("shop", "orders");
    // One grant for each case, each with a different privilege, so the name in the result tells
    // which grant was found to cover the table.
    const std::vector<PrivilegeGrant> edited = {
        {"SELECT", global, false},
        {"INSERT", shop, false},
        {"DELETE", PrivilegeScope{PrivilegeScope::Database{"other"}}, false},
        // Database grants name patterns: one covers the table's database, the escaped one not.
        {"UPDATE", PrivilegeScope{PrivilegeScope::Database{"s%p"}}, false},
        {"ALTER", PrivilegeScope{PrivilegeScope::Database{"sho\\_"}}, false}};
    const auto names = grid_privileges(kMariaDb, orders);
    // SELECT comes from the global grant, INSERT from "shop" and UPDATE from "s%p", where the
    // percent sign stands for "ho". DELETE belongs to another database. In ALTER's pattern the
    // backslash makes the underscore literal, so it covers "sho_" only; unescaped it would match
    // "shop".
    EXPECT_EQ(inherited_privileges(kMariaDb, edited, orders, names),
              (std::vector<std::string>{"INSERT", "SELECT", "UPDATE"}));
    // For the database itself only the global grant is wider. Its own INSERT is held directly and
    // not inherited, and the pattern grant is on the same level, so it adds nothing.
    EXPECT_EQ(inherited_privileges(kMariaDb, edited, shop, grid_privileges(kMariaDb, shop)),
              (std::vector<std::string>{"SELECT"}));
    // MySQL 8 reads the names literally while partial_revokes is on, a mode not read here: a
    // grant covers the database it names, and a pick goes unescaped.
    const UserDialect mysql8{UserDialect::MySql{1}};
    // UPDATE drops out because "s%p" is now read as the literal name of a database, which is not
    // "shop".
    EXPECT_EQ(inherited_privileges(mysql8, edited, orders, grid_privileges(mysql8, orders)),
              (std::vector<std::string>{"INSERT", "SELECT"}));
    EXPECT_TRUE(database_grants_are_patterns(kMariaDb));
    EXPECT_FALSE(database_grants_are_patterns(mysql8));
    EXPECT_FALSE(database_grants_are_patterns(kPostgres));
}

TEST(AccountModel, RawGrantTextFollowsEachLineWithASemicolon) {
    // Each line as read, then ";": the copy names every line, none is mended or dropped.
    EXPECT_EQ(raw_grants_text({"GRANT SELECT ON *.* TO `u`@`%`", "GRANT `r` TO `u`@`%`;"}),
              "GRANT SELECT ON *.* TO `u`@`%`;\nGRANT `r` TO `u`@`%`;;");
    EXPECT_EQ(raw_grants_text({}), "");
}

TEST(AccountModel, DraftDefaultsPerEngineAndPages) {
    const UserState mysql = new_account(kMariaDb);
    EXPECT_EQ(mysql.host, std::optional<std::string>("%"));
    // std::get throws if the variant holds another engine's attributes, so this also checks that
    // the draft carries the right kind.
    const auto pg = std::get<PostgresAccountAttributes>(new_account(kPostgres).attributes);
    EXPECT_TRUE(pg.login && pg.inherit && !pg.superuser);
    const auto ss = std::get<db::driver::SqlServerAccountAttributes>(
        new_account(UserDialect{UserDialect::SqlServer{}}).attributes);
    // The principal type is text that has to be filled in from the start, and the draft comes with
    // a login and the password policy switched on.
    EXPECT_EQ(ss.principal_type, "SQL_LOGIN");
    EXPECT_TRUE(ss.has_login && ss.check_policy);
    using enum UserPage;
    // The raw flag only adds the last page. Default privileges appear for Postgres alone in these
    // rows, and MySQL flavour 0 has no Membership page while 1 to 3 are tested elsewhere or here
    // with one.
    const struct {
        UserDialect dialect;
        bool raw;
        std::vector<UserPage> pages;
    } cases[] = {
        {kPostgres, true, {General, Privileges, Membership, Defaults, RawGrants}},
        {kPostgres, false, {General, Privileges, Membership, Defaults}},
        {UserDialect{UserDialect::MySql{0}}, true, {General, Privileges, RawGrants}},
        {UserDialect{UserDialect::MySql{3}}, false, {General, Privileges, Membership}},
        {kMariaDb, true, {General, Privileges, Membership, RawGrants}},
        {UserDialect{UserDialect::ClickHouse{}}, false, {General, Privileges, Membership}},
        {UserDialect{UserDialect::SqlServer{}}, false, {General, Privileges, Membership}},
    };
    for (const auto& c : cases) EXPECT_EQ(pages_for(c.dialect, c.raw), c.pages);
}

// Add Role offers every other account not yet joined; MariaDB refuses a user granted to a user,
// so there it offers roles alone.
TEST(AccountModel, RoleCandidatesPerFlavour) {
    // Marks the two entries below as roles. MariaDB filters on this attribute, while the MySQL 8
    // flavour does not.
    MySqlAccountAttributes role;
    role.is_role = true;
    const std::vector<UserEntry> accounts = {
        {"app", std::string("%"), MySqlAccountAttributes{}, false},
        {"readers", std::string(""), role, false},
        {"writers", std::string(""), role, false},
        {"ops", std::string("10.%"), MySqlAccountAttributes{}, true}};
    UserState app = new_account(kMariaDb);
    app.name = "app";
    // One membership is already held, so writers must be missing from each offer made to this
    // account.
    app.memberships = {{"writers", std::string(""), false, true, true, false}};
    // Turns keys into labels so that failures print readable names. An empty or absent host leaves
    // the label without an "@" part.
    const auto names = [](const std::vector<AccountKey>& keys) {
        std::vector<std::string> out;
        for (const AccountKey& key : keys) out.push_back(account_label(key.name, key.host));
        return out;
    };
    // The account's key and its memberships come from the same state, so changing the host below
    // changes who counts as oneself.
    const auto offered = [&](const UserDialect& dialect, const UserState& self) {
        return names(role_candidates(dialect, accounts, key_of(self), self.memberships));
    };
    // Of four accounts, app is the account itself, writers is held and ops is a user, which leaves
    // readers.
    EXPECT_EQ(offered(kMariaDb, app), (std::vector<std::string>{"readers"}));
    EXPECT_EQ(offered(UserDialect{UserDialect::MySql{1}}, app),
              (std::vector<std::string>{"readers", "ops@10.%"}))
        << "MySQL 8 grants any account as a role";
    // Another host of the same name is another account.
    app.host = "10.%";
    // The listed app@% no longer equals the account's own key and so becomes a candidate, while
    // writers stays out as held.
    EXPECT_EQ(offered(UserDialect{UserDialect::MySql{1}}, app),
              (std::vector<std::string>{"app@%", "readers", "ops@10.%"}));
    const std::vector<UserEntry> roles = {{"a", std::nullopt, PostgresAccountAttributes{}, false},
                                          {"b", std::nullopt, PostgresAccountAttributes{}, false}};
    EXPECT_EQ(names(role_candidates(kPostgres, roles, {"a", std::nullopt}, {})),
              (std::vector<std::string>{"b"}));
    // The account shown is left out under the name it was loaded with, not one being typed.
    EXPECT_EQ(names(role_candidates(kPostgres, roles, {"a", std::nullopt},
                                    {{"b", std::nullopt, false, true, true, false}})),
              (std::vector<std::string>{}));

    // SQL Server offers its fixed roles, the server's marked "SERVER", less those held.
    const UserDialect sqlserver{UserDialect::SqlServer{}};
    // The account list is passed but adds nothing to the result. Of the fixed roles the two held
    // ones are left out, which leaves 7 for the server and 8 for the database. The held sysadmin
    // has to carry the "SERVER" mark to match.
    const auto fixed =
        names(role_candidates(sqlserver, accounts, {"ann", std::nullopt},
                              {{"sysadmin", std::string("SERVER"), false, true, true, false},
                               {"db_datareader", std::nullopt, false, true, true, false}}));
    EXPECT_EQ(fixed,
              (std::vector<std::string>{
                  "serveradmin@SERVER", "securityadmin@SERVER", "processadmin@SERVER",
                  "setupadmin@SERVER", "bulkadmin@SERVER", "diskadmin@SERVER", "dbcreator@SERVER",
                  "db_owner", "db_accessadmin", "db_securityadmin", "db_ddladmin",
                  "db_backupoperator", "db_datawriter", "db_denydatareader", "db_denydatawriter"}));
}

// Titles name the account by its label, so an empty host drops the "@" part along with the host.
TEST(AccountModel, ConfirmationTitles) {
    UserState draft = new_account(kMariaDb);
    draft.name = "app";
    EXPECT_EQ(confirm_save_title(std::nullopt, draft), "Create app@%?");
    draft.host = "";
    EXPECT_EQ(confirm_save_title(std::nullopt, draft), "Create app?");
    const UserState reader = pg_role("reader");
    UserState writer = reader;
    writer.name = "writer";
    // The title uses the loaded name and not the typed one, since "reader" is the account that
    // exists until the save goes through.
    EXPECT_EQ(confirm_save_title(reader, writer), "Save changes to reader?");
    // The noun follows the dialect: role for Postgres, user for MariaDB.
    EXPECT_EQ(confirm_delete_title(kPostgres,
                                   UserEntry{"reader", std::nullopt, reader.attributes, false}),
              "Delete role reader?");
    EXPECT_EQ(confirm_delete_title(
                  kMariaDb, UserEntry{"app", std::string("%"), MySqlAccountAttributes{}, false}),
              "Delete user app@%?");
}

// A draft gets a title for its kind, and a loaded account is titled with its own label.
TEST(AccountModel, PaneTitles) {
    const UserDialect clickhouse{UserDialect::ClickHouse{}};
    UserState ch_draft = new_account(clickhouse);
    UserState ch_role = ch_draft;
    // Both ClickHouse drafts share one dialect, so the title can tell them apart only by this
    // attribute of the edited state.
    std::get<db::driver::ClickHouseAccountAttributes>(ch_role.attributes).is_role = true;
    const UserState reader = pg_role("reader");
    // The edited name differs from the loaded one, and the expected title stays "reader", so the
    // heading does not change while a name is being typed.
    UserState renaming = reader;
    renaming.name = "writer";
    UserState no_host = new_account(kMariaDb);
    no_host.name = "app";
    no_host.host = "";
    // Loaded is empty in the draft rows and set in the others, in step with the draft flag.
    const struct {
        bool draft;
        std::optional<UserDialect> dialect;
        std::optional<UserState> loaded;
        UserState edited;
        std::string title;
    } cases[] = {
        {true, kPostgres, std::nullopt, new_account(kPostgres), "New Role"},
        {true, kMariaDb, std::nullopt, new_account(kMariaDb), "New User"},
        {true, UserDialect{UserDialect::SqlServer{}}, std::nullopt,
         new_account(UserDialect{UserDialect::SqlServer{}}), "New User"},
        {true, clickhouse, std::nullopt, ch_draft, "New User"},
        {true, clickhouse, std::nullopt, ch_role, "New Role"},
        {false, kPostgres, reader, renaming, "reader"},
        {false, kMariaDb, no_host, no_host, "app"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pane_title(c.draft, c.dialect, c.loaded, c.edited), c.title) << c.title;
}

}  // namespace
}  // namespace velmo::ui::content::users_tab
