/*
 * Covers the reading side of MySQL-family accounts: the server's version text picks a flavour, the
 * flavour and the scope decide which privilege names exist, and both steer how one SHOW GRANTS
 * line is parsed. Further tests fix the quoting of account names, string literals and database
 * patterns. The last ones run user_details against a recorded server whose answers are keyed by
 * query text, so version, grants and default roles pass through the whole path. A changed spelling
 * of the SHOW GRANTS query has to be repeated in those keys.
 */
#include "db/sql/mysql_grants.h"

#include <gtest/gtest.h>

#include "privilege_scopes.h"
#include "recorded_mysql_answers.h"

namespace velmo::db::sql::users::mysql {
namespace {

using driver::PrivilegeGrant;
using driver::PrivilegeScope;
using driver::RoleMembership;
using sql::MySqlEscapes;

using sql::testing::database;
using sql::testing::global;
using sql::testing::table;

// Gives an empty list both for a line of another kind and for a Privileges answer without grants,
// so a caller that must tell them apart checks the variant itself.
std::vector<std::string> names_of(const GrantLine& line) {
    std::vector<std::string> out;
    if (const auto* p = std::get_if<GrantLine::Privileges>(&line.value))
        for (const auto& grant : p->grants) out.push_back(grant.privilege);
    return out;
}

TEST(MySqlFlavor, FromVersionText) {
    struct Case {
        const char* version;
        MySqlFlavor flavor;
    };
    // The product marker counts before the number, in either letter case: "5.5.5-10.11.6-mariadb"
    // would read as 5.7 by its digits, and the TiDB text as MySQL 8. MySql8 also stands for later
    // majors such as 9.1. Text without a usable number falls back to MySql57.
    const Case cases[] = {
        {"10.11.6-MariaDB-0+deb12u1", MySqlFlavor::MariaDb},
        {"5.5.5-10.11.6-mariadb", MySqlFlavor::MariaDb},
        {"8.0.11-TiDB-v7.5.1", MySqlFlavor::TiDb},
        {"8.0.36", MySqlFlavor::MySql8},
        {"9.1.0-commercial", MySqlFlavor::MySql8},
        {"5.7.44-log", MySqlFlavor::MySql57},
        {"", MySqlFlavor::MySql57},
        {"99999999999.0", MySqlFlavor::MySql57},  // overflow
    };
    for (const Case& c : cases)
        EXPECT_EQ(mysql_flavor_from_version(c.version), c.flavor) << c.version;
}

TEST(MySqlPrivilegeNames, ListSizesPerScopeAndFlavour) {
    struct Case {
        PrivilegeScope scope;
        MySqlFlavor flavor;
        std::size_t size;
    };
    // A scope kind that the family does not have, such as Schema, yields an empty list rather than
    // an error.
    const Case cases[] = {
        {global(), MySqlFlavor::MySql57, 28},
        {global(), MySqlFlavor::MySql8, 30},
        {global(), MySqlFlavor::TiDb, 30},
        {global(), MySqlFlavor::MariaDb, 39},
        {database("d"), MySqlFlavor::MySql8, 18},
        {database("d"), MySqlFlavor::MariaDb, 20},
        {table("d", "t"), MySqlFlavor::MySql57, 12},
        {table("d", "t"), MySqlFlavor::MariaDb, 13},
        {{PrivilegeScope::Schema{"s"}}, MySqlFlavor::MySql8, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(privilege_names(c.scope, c.flavor).size(), c.size)
            << static_cast<int>(c.flavor) << " scope " << c.scope.value.index();
    const auto maria_global = privilege_names(global(), MySqlFlavor::MariaDb);
    EXPECT_EQ(std::count(maria_global.begin(), maria_global.end(), "REPLICATION CLIENT"), 0);
    // GRANT OPTION is accepted as a known privilege although privilege_names leaves it out, which
    // is why the parser tests add it to the list by hand. SUPER is refused here because it is tied
    // to the global scope.
    EXPECT_TRUE(is_known_privilege(MySqlFlavor::MySql8, {"GRANT OPTION", table("d", "t"), false}));
    EXPECT_FALSE(is_known_privilege(MySqlFlavor::MySql8, {"SUPER", database("d"), false}));
}

TEST(MySqlGrantLine, PrivilegeLines) {
    struct Case {
        const char* line;
        MySqlFlavor flavor;
        PrivilegeScope scope;
        std::vector<std::string> names;  // empty: a Privileges answer without grants
    };
    // ALL PRIVILEGES is expanded into the names of the scope, with GRANT OPTION appended last: 18
    // database names plus one make 19 entries for MySQL 8.
    std::vector<std::string> shop_all_mysql8;
    for (auto name : privilege_names(database("shop"), MySqlFlavor::MySql8))
        shop_all_mysql8.emplace_back(name);
    shop_all_mysql8.push_back("GRANT OPTION");
    // What the model cannot hold is dropped piece by piece, not line by line: SELECT limited to
    // columns goes while UPDATE beside it stays, and the comma inside the parentheses must not
    // split the list. Routine grants, a wildcard database with a named table, and names unknown at
    // the scope leave an empty Privileges answer. Keywords match in any case, and names come out
    // in upper case.
    const std::vector<Case> cases = {
        {"GRANT USAGE ON *.* TO `app`@`%`", MySqlFlavor::MySql8, global(), {}},
        {"GRANT ALL PRIVILEGES ON `shop`.* TO `app`@`%` WITH GRANT OPTION", MySqlFlavor::MySql8,
         database("shop"), shop_all_mysql8},
        {"grant select, insert on `shop`.`orders` to 'app'@'%'",
         MySqlFlavor::MySql8,
         table("shop", "orders"),
         {"SELECT", "INSERT"}},
        {"GRANT SELECT (`a`, `b`), UPDATE ON `shop`.`orders` TO `app`@`%`",
         MySqlFlavor::MySql8,
         table("shop", "orders"),
         {"UPDATE"}},
        {"GRANT EXECUTE ON PROCEDURE `shop`.`p` TO `app`@`%`", MySqlFlavor::MySql8, global(), {}},
        {"GRANT SELECT ON *.`t` TO `app`@`%`", MySqlFlavor::MySql8, global(), {}},
        {"GRANT SUPER ON `shop`.* TO `app`@`%`", MySqlFlavor::MySql8, database("shop"), {}},
        {"GRANT BACKUP_ADMIN ON *.* TO `app`@`%` WITH GRANT OPTION",
         MySqlFlavor::MySql8,
         global(),
         {"GRANT OPTION"}},
        {"GRANT RELOAD, PROCESS ON *.* TO `app`@`%` IDENTIFIED BY PASSWORD '*ABC'",
         MySqlFlavor::MariaDb,
         global(),
         {"RELOAD", "PROCESS"}},
        {"GRANT SELECT ON TABLE `shop`.`orders` TO `app`@`%`",
         MySqlFlavor::MariaDb,
         table("shop", "orders"),
         {"SELECT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const GrantLine parsed = parse_grant_line(c.line, c.flavor);
        const auto* privileges = std::get_if<GrantLine::Privileges>(&parsed.value);
        // Must stop the case here: the loop below dereferences the pointer, and names_of would
        // return the same empty list for an ignored line.
        ASSERT_NE(privileges, nullptr);
        EXPECT_EQ(names_of(parsed), c.names);
        // With no grants the loop does not run, so the scope given in those cases is not compared.
        for (const PrivilegeGrant& grant : privileges->grants) {
            EXPECT_EQ(grant.scope, c.scope);
            // WITH GRANT OPTION becomes an entry of its own in the list and does not set the flag
            // on the other grants.
            EXPECT_FALSE(grant.grantable);
        }
    }
    // MariaDB has 20 database privileges, and GRANT OPTION makes 21.
    EXPECT_EQ(
        names_of(parse_grant_line("GRANT ALL PRIVILEGES ON `shop`.* TO `app`@`%` WITH GRANT OPTION",
                                  MySqlFlavor::MariaDb))
            .size(),
        21u);
}

TEST(MySqlGrantLine, RolesDefaultRolesAndIgnoredLines) {
    using Roles = GrantLine::Roles;
    struct Case {
        const char* line;
        GrantLine want;
    };
    // A role written without a host keeps nullopt, which is distinct from '%'. GRANT lines leave
    // the default mark false, since the default role arrives on a separate SET DEFAULT ROLE line.
    // Damaged text, such as an unclosed column list or an @ without a host, gives Ignored as a
    // whole, so no half-read grant gets through.
    const std::vector<Case> cases = {
        {"GRANT `r1`@`%`,`r2`@`%` TO `app`@`%` WITH ADMIN OPTION",
         {Roles{{{"r1", "%", true, true, true, false}, {"r2", "%", true, true, true, false}}}}},
        {"GRANT `r1` TO `app`@`%`", {Roles{{{"r1", std::nullopt, false, true, true, false}}}}},
        {"SET DEFAULT ROLE `r1` FOR `app`@`%`", {GrantLine::DefaultRole{"r1"}}},
        {"SET DEFAULT ROLE NONE FOR `app`@`%`", {GrantLine::Ignored{}}},
        {"REVOKE SELECT ON `shop`.* FROM `app`@`%`", {GrantLine::Ignored{}}},
        {"", {GrantLine::Ignored{}}},
        {"'quoted first'", {GrantLine::Ignored{}}},
        {"GRANT SELECT TO `app`", {GrantLine::Ignored{}}},
        {"GRANT SELECT (a ON *.* TO x", {GrantLine::Ignored{}}},
        {"GRANT `r1`@ TO `app`", {GrantLine::Ignored{}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_grant_line(c.line, MySqlFlavor::MariaDb), c.want) << c.line;
}

TEST(MySqlAccountText, NamesAndQueries) {
    constexpr auto kBackslash = MySqlEscapes::Backslash;
    constexpr auto kMaria = MySqlFlavor::MariaDb, kMySql = MySqlFlavor::MySql8;
    EXPECT_EQ(account_name("app", std::string("%"), kBackslash, kMySql), "'app'@'%'");
    // A missing host (nullopt) is left out on MySQL too; the flavour matters for the empty string.
    EXPECT_EQ(account_name("app", std::nullopt, kBackslash, kMySql), "'app'");
    // MySQL reads a bare name as host '%': the empty host is written out. MariaDB reads '' as
    // '%' and names its roles (host '') alone.
    for (const auto flavor : {kMySql, MySqlFlavor::MySql57, MySqlFlavor::TiDb})
        EXPECT_EQ(account_name("o'neil", std::string(""), kBackslash, flavor), "'o''neil'@''");
    EXPECT_EQ(account_name("o'neil", std::string(""), kBackslash, kMaria), "'o''neil'");
    // Without backslash escapes the backslash stays single, because doubling it would change the
    // name. The quote is still doubled, so h' becomes 'h'''.
    EXPECT_EQ(account_name("a\\b", std::string("h'"), MySqlEscapes::NoBackslash, kMaria),
              "'a\\b'@'h'''");
    EXPECT_EQ(show_grants_query("app", "10.0.0.%", kBackslash, kMaria),
              "SHOW GRANTS FOR 'app'@'10.0.0.%'");
    EXPECT_EQ(show_grants_query("app", "", kBackslash, kMySql), "SHOW GRANTS FOR 'app'@''");
    EXPECT_EQ(show_grants_query("app", "", kBackslash, kMaria), "SHOW GRANTS FOR 'app'");
    // Only the quote, and in the default mode the backslash and NUL, need escaping; other
    // control characters stand as they are in both modes.
    const std::string text("a\0b\b\t\n\r\x1a\"'\\", 11);
    EXPECT_EQ(mysql_string_literal(text, kBackslash), "'a\\0b\b\t\n\r\x1a\"''\\\\'");
    // The length is given because the text holds a NUL, which would end a plain literal early: 11
    // input bytes, one more for the doubled quote and two enclosing quotes make 14.
    EXPECT_EQ(mysql_string_literal(text, MySqlEscapes::NoBackslash),
              std::string("'a\0b\b\t\n\r\x1a\"''\\'", 14));
}

TEST(MySqlAccountText, DatabaseGrantPatterns) {
    // The pattern of one database names it alone, and covers it.
    for (const std::string_view name : {"shop", "a_b", "100%", "a\\_b", "é_ü%", ""}) {
        const std::string pattern = database_grant_pattern(name);
        EXPECT_TRUE(database_pattern_covers(pattern, name)) << name;
        // The longer name shows that wildcards were escaped: an unescaped "100%" would also cover
        // "100%x".
        EXPECT_FALSE(database_pattern_covers(pattern, std::string(name) + "x")) << name;
    }
    EXPECT_EQ(database_grant_pattern("a_b%c\\d"), "a\\_b\\%c\\\\d");
    struct Case {
        std::string_view pattern;
        std::string_view database;
        bool covered;
    };
    // An underscore stands for exactly one byte, not one character: é takes two bytes in UTF-8, so
    // "a_b" misses "aéb" and "a__b" covers it. A percent sign may match nothing, and it has to
    // give bytes back when the rest needs them: in "%_p" against "shop" it takes "sh", leaving "o"
    // for the underscore.
    const Case cases[] = {
        {"a_b", "a_b", true},     {"a_b", "aXb", true},   {"a\\_b", "aXb", false},
        {"a\\_b", "a_b", true},   {"a_b", "aéb", false},  {"a_b", "ab", false},
        {"s%", "s", true},        {"s%", "shop", true},   {"%p", "shop", true},
        {"%o%", "shop", true},    {"s%x", "shop", false}, {"s\\%", "s%", true},
        {"s\\%", "shop", false},  {"%_p", "shop", true},  {"%", "", true},
        {"a\\\\b", "a\\b", true}, {"s%%p", "sp", true},   {"a__b", "aéb", true},
        {"%é", "xé", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(database_pattern_covers(c.pattern, c.database), c.covered)
            << c.pattern << " / " << c.database;
}

// MySQL 8 and refusals cannot be had from the MariaDB test server: recorded answers.
TEST(MySqlUserDetails, RecordedMySql8Answers) {
    testing::RecordedServer server;
    server.answers["SELECT VERSION()"] = {{"VERSION()"}, {{"8.0.36"}}};
    server.answers["SHOW GRANTS FOR 'app'@'%'"] = {
        {"Grants for app@%"},
        {{"GRANT USAGE ON *.* TO `app`@`%`"},
         {"GRANT SELECT, INSERT ON `shop`.* TO `app`@`%`"},
         {"GRANT INSERT ON `shop`.* TO `app`@`%`"},
         {"GRANT `r1`@`%`,`r2`@`%` TO `app`@`%`"},
         {"GRANT PROXY ON ''@'' TO 'app'@'%' IDENTIFIED BY PASSWORD 'secret-hash'"}}};
    // Building the key with the same function keeps the query text out of the test.
    server.answers[default_roles_query("app", "%", MySqlEscapes::Backslash)] = {
        {"DEFAULT_ROLE_USER", "DEFAULT_ROLE_HOST"}, {{"r2", "%"}}};
    auto details = user_details(server.connection(), "app", "%", MySqlEscapes::Backslash);
    ASSERT_TRUE(details) << details.error().display();
    EXPECT_EQ(details->raw_grants.size(), 5u);
    // Raw lines are kept for display, even those that yield no privilege, but the password hash is
    // masked first.
    EXPECT_EQ(details->raw_grants[4],
              "GRANT PROXY ON ''@'' TO 'app'@'%' IDENTIFIED BY PASSWORD '********'");
    // INSERT comes from two lines and is listed once, and the result is sorted, since the server
    // named SELECT first. USAGE adds nothing.
    EXPECT_EQ(details->privileges,
              (std::vector<PrivilegeGrant>{{"INSERT", database("shop"), false},
                                           {"SELECT", database("shop"), false}}));
    ASSERT_EQ(details->memberships.size(), 2u);
    // The default mark comes from matching the memberships against the second query, which
    // returned r2 alone.
    EXPECT_FALSE(details->memberships[0].is_default);
    EXPECT_TRUE(details->memberships[1].is_default);
    EXPECT_TRUE(details->default_privileges.empty());
}

TEST(MySqlUserDetails, RefusedShowGrantsFallsBackOnlyForTheSignedInAccount) {
    struct Case {
        const char* name;
        const char* current_user;
        bool succeeds;
    };
    // Both cases record the same answers, so the signed-in account alone decides the outcome.
    const Case cases[] = {
        {"own account", "app@%", true},
        {"another account", "other@%", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::RecordedServer server;
        server.answers["SELECT VERSION()"] = {{"VERSION()"}, {{"8.0.36"}}};
        // The third member makes the query fail with that server error code.
        server.answers["SHOW GRANTS FOR 'app'@'%'"] = {{}, {}, 1142};
        server.answers["SELECT CURRENT_USER()"] = {{"CURRENT_USER()"}, {{c.current_user}}};
        // Plain SHOW GRANTS describes whoever is signed in. Using it for another account would
        // show the wrong person's rights under that name.
        server.answers["SHOW GRANTS"] = {{"Grants"}, {{"GRANT `r1`@`%` TO `app`@`%`"}}};
        // The membership asks for default roles; a refusal there keeps them unmarked.
        server.answers[default_roles_query("app", "%", MySqlEscapes::Backslash)] = {{}, {}, 1142};
        auto details = user_details(server.connection(), "app", "%", MySqlEscapes::Backslash);
        if (c.succeeds) {
            ASSERT_TRUE(details) << details.error().display();
            ASSERT_EQ(details->memberships.size(), 1u);
            EXPECT_FALSE(details->memberships[0].is_default);
        } else {
            ASSERT_FALSE(details);
            // The caller gets the error of the first, refused query.
            EXPECT_EQ(mysql_server_error_code(details.error()), 1142);
        }
    }
}

TEST(MySqlUserDetails, EmptyVersionReadsAsMySql57WithoutDefaultRoles) {
    testing::RecordedServer server;
    // A null version cell is treated like empty text, which selects MySql57.
    server.answers["SELECT VERSION()"] = {{"VERSION()"}, {{nullptr}}};
    server.answers["SHOW GRANTS FOR 'app'@'%'"] = {
        {"Grants"}, {{"GRANT ALL PRIVILEGES ON *.* TO 'app'@'%'"}, {"GRANT `r1` TO `app`@`%`"}}};
    auto details = user_details(server.connection(), "app", "%", MySqlEscapes::Backslash);
    ASSERT_TRUE(details) << details.error().display();
    // ALL PRIVILEGES expands to the 28 global names of MySql57.
    EXPECT_EQ(details->privileges.size(), 28u);
    EXPECT_EQ(server.asked.size(), 2u) << "no default-roles query before MySQL 8";
}

}  // namespace
}  // namespace velmo::db::sql::users::mysql
