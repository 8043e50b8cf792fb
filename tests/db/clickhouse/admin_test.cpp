#include "db/clickhouse/admin.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>

#include "db/sql/clickhouse/users.h"

namespace velmo::db::clickhouse {
namespace {

// A kill from an older list must never reach another statement: numbers stay with their query
// id and are never handed out again.
TEST(ClickHouseProcessNumbers, ANumberNeverPassesToAnotherStatement) {
    ProcessNumbers numbers;
    EXPECT_FALSE(numbers.query_id(1));
    EXPECT_EQ(numbers.number({"a", "b", "c"}), (std::vector<std::uint64_t>{1, 2, 3}));
    // b ended, d started: a and c keep theirs, d gets a fresh one, 2 is gone for good.
    EXPECT_EQ(numbers.number({"d", "c", "a"}), (std::vector<std::uint64_t>{4, 3, 1}));
    EXPECT_FALSE(numbers.query_id(2));
    EXPECT_EQ(numbers.query_id(4), "d");
    EXPECT_EQ(numbers.number({"b"}), std::vector<std::uint64_t>{5});
    EXPECT_EQ(numbers.query_id(5), "b");
    EXPECT_FALSE(numbers.query_id(1));
}

TEST(ClickHousePasswords, TheHashIsSha256OfPasswordAndSaltWithAFreshSalt) {
    const auto [hash, salt] = sha256_password("s3cret");
    ASSERT_EQ(hash.size(), 64u);
    ASSERT_EQ(salt.size(), 32u);
    EXPECT_TRUE(std::ranges::all_of(
        hash + salt, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }));
    const std::string material = "s3cret" + salt;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(material.data()), material.size(), digest);
    std::string expected;
    for (unsigned char b : digest) expected += fmt::format("{:02x}", b);
    EXPECT_EQ(hash, expected);
    EXPECT_NE(sha256_password("s3cret").second, salt);
}

}  // namespace
}  // namespace velmo::db::clickhouse

namespace velmo::db::sql::users::clickhouse {
namespace {

using driver::ClickHouseAccountAttributes;
using driver::PrivilegeGrant;
using driver::PrivilegeScope;
using driver::RoleMembership;
using driver::UserChange;
using driver::UserState;

UserState account(std::string name, bool role = false, std::string storage = "local_directory") {
    UserState state;
    state.name = std::move(name);
    state.attributes = ClickHouseAccountAttributes{"sha256_password", "", std::move(storage), role};
    return state;
}

PrivilegeGrant on_table(std::string privilege, bool grantable = false) {
    return {std::move(privilege), {PrivilegeScope::Table{"sales", "orders"}}, grantable};
}

RoleMembership member(std::string role, bool admin = false, bool is_default = false) {
    return {std::move(role), std::nullopt, admin, true, true, is_default};
}

std::pair<std::string, std::string> fixed_hash(const std::string&) {
    return {"HASH", "SALT"};
}

std::vector<std::string> texts(const std::vector<driver::AccountStatement>& statements) {
    std::vector<std::string> out;
    for (const auto& s : statements) out.push_back(s.sql);
    return out;
}

TEST(ClickHouseUserStatements, ChangesBecomeStatementsInOrder) {
    UserState loaded = account("ann");
    loaded.privileges = {on_table("SELECT", true), on_table("INSERT")};
    loaded.memberships = {member("reader", true, true), member("old")};
    UserState edited = account("anna");
    edited.privileges = {on_table("SELECT"), {"SHOW", {PrivilegeScope::Global{}}, false}};
    edited.memberships = {member("reader", false, false), member("writer", true)};
    UserState new_role = account("auditors", true);
    new_role.privileges = {on_table("SELECT"), on_table("INSERT", true)};
    UserState cleared = account("bob");
    cleared.memberships = {member("reader", false, true)};
    UserState cleared_after = cleared;
    cleared_after.memberships[0].is_default = false;
    UserState fresh = account("carl");
    fresh.memberships = {member("reader")};

    struct Case {
        std::string name;
        UserChange change;
        std::vector<std::string> statements;
    };
    const Case cases[] = {
        {"rename, password, privileges, roles",
         {UserChange::Save{edited, loaded, "pw"}},
         {"ALTER USER `ann` RENAME TO `anna`",
          "ALTER USER `anna` IDENTIFIED WITH sha256_hash BY 'HASH' SALT 'SALT'",
          "GRANT SHOW ON *.* TO `anna`",  // objects in scope order: global first
          "REVOKE INSERT ON `sales`.`orders` FROM `anna`",
          "REVOKE GRANT OPTION FOR SELECT ON `sales`.`orders` FROM `anna`",
          "REVOKE `old` FROM `anna`", "REVOKE ADMIN OPTION FOR `reader` FROM `anna`",
          "GRANT `writer` TO `anna` WITH ADMIN OPTION", "SET DEFAULT ROLE NONE TO `anna`"}},
        {"new role",
         {UserChange::Save{new_role, std::nullopt, std::nullopt}},
         {"CREATE ROLE `auditors`", "GRANT SELECT ON `sales`.`orders` TO `auditors`",
          "GRANT INSERT ON `sales`.`orders` TO `auditors` WITH GRANT OPTION"}},
        {"clearing the default roles",
         {UserChange::Save{cleared_after, cleared, std::nullopt}},
         {"SET DEFAULT ROLE NONE TO `bob`"}},
        {"new user without default roles",
         {UserChange::Save{fresh, std::nullopt, "pw"}},
         {"CREATE USER `carl` IDENTIFIED WITH sha256_hash BY 'HASH' SALT 'SALT'",
          "GRANT `reader` TO `carl`"}},
        {"drop role",
         {UserChange::Drop{
             {"we`ird", std::nullopt, ClickHouseAccountAttributes{"", "", "", true}, false}}},
         {"DROP ROLE `we\\`ird`"}},
    };
    for (const Case& c : cases) {
        auto statements = user_change_statements(c.change, &fixed_hash);
        ASSERT_TRUE(statements) << c.name << ": " << statements.error().display();
        EXPECT_EQ(texts(*statements), c.statements) << c.name;
    }

    // The preview hides the hash and salt; the secrets name all three.
    auto with_password =
        user_change_statements({UserChange::Save{edited, loaded, "pw"}}, &fixed_hash);
    ASSERT_TRUE(with_password);
    const auto& password = (*with_password)[1];
    EXPECT_EQ(password.preview,
              "ALTER USER `anna` IDENTIFIED WITH sha256_hash BY '********' SALT '********'");
    EXPECT_EQ(password.secrets, (std::vector<std::string>{"pw", "HASH", "SALT"}));
    EXPECT_EQ((*with_password)[0].preview, (*with_password)[0].sql);
}

TEST(ClickHouseUserStatements, RefusalsComeBeforeAnyStatement) {
    UserState nameless = account("  ");
    UserState mysql_kind = account("x");
    mysql_kind.attributes = driver::MySqlAccountAttributes{};
    UserState role = account("r", true);
    UserState from_config = account("default", false, "users.xml");
    UserState as_role = account("u", true);
    UserState odd_scope = account("u");
    odd_scope.privileges = {{"SELECT", {PrivilegeScope::Schema{"s"}}, false}};
    struct Case {
        UserChange change;
        std::string display;
    };
    const Case cases[] = {
        {{UserChange::Save{nameless, std::nullopt, std::nullopt}},
         "Invalid data format: Name cannot be empty"},
        {{UserChange::Save{mysql_kind, std::nullopt, std::nullopt}},
         "Invalid data format: ClickHouse user attribute type mismatch"},
        {{UserChange::Save{role, std::nullopt, "pw"}},
         "Invalid data format: Roles have no password"},
        {{UserChange::Save{account("default"), from_config, std::nullopt}},
         "Invalid data format: default is defined in the config file (users.xml) and cannot be "
         "changed with SQL"},
        {{UserChange::Save{as_role, account("u"), std::nullopt}},
         "Invalid data format: Cannot change a user into a role or vice versa"},
        {{UserChange::Save{odd_scope, std::nullopt, std::nullopt}},
         "Invalid data format: ClickHouse only supports global, database and table scopes"},
    };
    for (const Case& c : cases) {
        auto statements = user_change_statements(c.change, &fixed_hash);
        ASSERT_FALSE(statements) << c.display;
        EXPECT_EQ(statements.error().display(), c.display);
    }
}

TEST(ClickHouseUserStatements, OnlyTheGridsPrivilegesComeFromGrantRows) {
    EXPECT_EQ(grant_row_privilege("SELECT", std::nullopt, std::nullopt, false, false, true),
              (PrivilegeGrant{"SELECT", {PrivilegeScope::Global{}}, true}));
    EXPECT_EQ(grant_row_privilege("CREATE", "db", std::nullopt, false, false, false),
              (PrivilegeGrant{"CREATE", {PrivilegeScope::Database{"db"}}, false}));
    EXPECT_FALSE(grant_row_privilege("CREATE", "db", "t", false, false, false));  // not on tables
    EXPECT_FALSE(grant_row_privilege("SELECT", "db", "t", true, false, false));   // a column grant
    EXPECT_FALSE(grant_row_privilege("SELECT", "db", "t", false, true, false));  // a partial revoke
    EXPECT_FALSE(grant_row_privilege("select", std::nullopt, std::nullopt, false, false, false));
}

}  // namespace
}  // namespace velmo::db::sql::users::clickhouse
