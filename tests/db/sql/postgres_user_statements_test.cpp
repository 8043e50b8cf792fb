#include "db/sql/postgres_user_statements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmo::db::sql::users::postgres {
namespace {

template <typename T>
using Result = std::expected<T, driver::DbError>;

using driver::DefaultObjectType;
using driver::DefaultPrivilegeRule;
using driver::PostgresAccountAttributes;
using driver::PrivilegeGrant;
using driver::PrivilegeScope;
using driver::RoleMembership;
using driver::UserState;

PostgresAccountAttributes defaults() {
    PostgresAccountAttributes a;
    a.inherit = true;
    return a;
}

UserState state(const std::string& name, PostgresAccountAttributes a = defaults()) {
    return {name, std::nullopt, a, {}, {}, {}};
}

PasswordHasher fixed_hasher(std::string verifier) {
    return [verifier](const std::string&) -> Result<std::string> { return verifier; };
}

std::vector<std::string> sql_of(const Result<std::vector<AccountStatement>>& out) {
    std::vector<std::string> texts;
    if (!out) return {"error: " + out.error().display()};
    for (const auto& s : *out) texts.push_back(s.sql);
    return texts;
}

PrivilegeScope table(std::string schema, std::string name) {
    return {PrivilegeScope::Table{std::move(schema), std::move(name)}};
}

TEST(RoleAttributeClauses, TurnOneStateIntoTheOther) {
    struct Case {
        const char* name;
        PostgresAccountAttributes before;
        PostgresAccountAttributes after;
        bool cockroach;
        std::vector<std::string> want;
    };
    auto with = [](auto change) {
        PostgresAccountAttributes a = defaults();
        change(a);
        return a;
    };
    auto noinherit = with([](auto& a) { a.inherit = false; });
    auto limit5 = with([](auto& a) { a.connection_limit = 5; });
    auto expiring = with([](auto& a) { a.valid_until = "2030-01-01 o'clock"; });
    auto all_on = with([](auto& a) {
        a.superuser = a.createdb = a.createrole = a.login = a.replication = a.bypassrls = true;
    });
    std::vector<Case> cases{
        {"no change", defaults(), defaults(), false, {}},
        {"noinherit", defaults(), noinherit, false, {"NOINHERIT"}},
        {"noinherit on cockroach", defaults(), noinherit, true, {}},
        {"set limit", defaults(), limit5, false, {"CONNECTION LIMIT 5"}},
        {"clear limit", limit5, defaults(), false, {"CONNECTION LIMIT -1"}},
        {"limit on cockroach", defaults(), limit5, true, {}},
        {"expiry quoted", defaults(), expiring, false, {"VALID UNTIL '2030-01-01 o''clock'"}},
        {"clear expiry", expiring, defaults(), false, {"VALID UNTIL 'infinity'"}},
        {"clear expiry on cockroach", expiring, defaults(), true, {"VALID UNTIL NULL"}},
        {"flag order",
         defaults(),
         all_on,
         false,
         {"SUPERUSER", "CREATEDB", "CREATEROLE", "LOGIN", "REPLICATION", "BYPASSRLS"}},
        {"cockroach skips superuser and bypassrls",
         defaults(),
         all_on,
         true,
         {"CREATEDB", "CREATEROLE", "LOGIN", "REPLICATION"}},
        {"flags off",
         all_on,
         defaults(),
         false,
         {"NOSUPERUSER", "NOCREATEDB", "NOCREATEROLE", "NOLOGIN", "NOREPLICATION", "NOBYPASSRLS"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(role_attribute_clauses(c.before, c.after, c.cockroach), c.want) << c.name;
}

TEST(PostgresUserChangeStatements, CreateAndAlter) {
    auto login = defaults();
    login.login = true;
    auto loaded = state("r");
    loaded.privileges = {{"TRUNCATE", table("s", "t"), false}};
    auto granted = state("r");
    granted.privileges = {{"SELECT", table("s", "t"), false}, {"INSERT", table("s", "t"), false}};
    auto renamed = state("r2", login);
    struct Case {
        const char* name;
        UserState edited;
        std::optional<UserState> loaded;
        bool cockroach;
        std::vector<std::string> want;
    };
    std::vector<Case> cases{
        {"create with login",
         state("r", login),
         std::nullopt,
         false,
         {"CREATE ROLE \"r\" WITH LOGIN"}},
        {"create at defaults", state("r"), std::nullopt, false, {"CREATE ROLE \"r\""}},
        {"nothing changed", state("r"), state("r"), false, {}},
        {"revoke before grant",
         granted,
         loaded,
         false,
         {"REVOKE TRUNCATE ON TABLE \"s\".\"t\" FROM \"r\"",
          "GRANT SELECT, INSERT ON TABLE \"s\".\"t\" TO \"r\""}},
        {"unmanaged privilege on cockroach", state("r"), loaded, true, {}},
        {"rename first, new name after",
         renamed,
         state("r"),
         false,
         {"ALTER ROLE \"r\" RENAME TO \"r2\"", "ALTER ROLE \"r2\" WITH LOGIN"}},
        {"quote inside name", state("a\"b"), std::nullopt, false, {"CREATE ROLE \"a\"\"b\""}},
        {"empty name",
         state(""),
         std::nullopt,
         false,
         {"error: Invalid data format: Role name cannot be empty"}},
        {"rename on cockroach",
         renamed,
         state("r"),
         true,
         {"error: Invalid data format: CockroachDB cannot rename roles"}},
    };
    for (const Case& c : cases) {
        auto out = postgres_user_change_statements(c.edited, c.loaded, std::nullopt, false,
                                                   c.cockroach, fixed_hasher("unused"));
        EXPECT_EQ(sql_of(out), c.want) << c.name;
    }
}

TEST(PostgresUserChangeStatements, RefusesForeignAttributesAndPredefinedRoles) {
    UserState mysql{"r", std::nullopt, driver::MySqlAccountAttributes{}, {}, {}, {}};
    auto predefined_attributes = defaults();
    predefined_attributes.predefined = true;
    auto predefined = state("pg_monitor", predefined_attributes);
    auto hasher = fixed_hasher("v");
    EXPECT_EQ(
        sql_of(postgres_user_change_statements(mysql, std::nullopt, {}, false, false, hasher)),
        std::vector<std::string>{
            "error: Invalid data format: PostgreSQL role attribute type mismatch"});
    EXPECT_EQ(sql_of(postgres_user_change_statements(state("r"), mysql, {}, false, false, hasher)),
              std::vector<std::string>{
                  "error: Invalid data format: PostgreSQL role attribute type mismatch"});
    EXPECT_EQ(
        sql_of(postgres_user_change_statements(predefined, predefined, {}, false, false, hasher)),
        std::vector<std::string>{
            "error: Invalid data format: Predefined role pg_monitor cannot be modified"});
}

TEST(PostgresUserChangeStatements, PasswordTravelsAsVerifierAndIsMaskedInPreview) {
    auto out = postgres_user_change_statements(state("r"), state("r"), std::string("hunter2"),
                                               false, false, fixed_hasher("SCRAM-SHA-256$4096:x"));
    ASSERT_TRUE(out) << out.error().display();
    ASSERT_EQ(out->size(), 1u);
    const AccountStatement& s = out->front();
    EXPECT_EQ(s.sql, "ALTER ROLE \"r\" WITH PASSWORD 'SCRAM-SHA-256$4096:x'");
    EXPECT_EQ(s.preview, "ALTER ROLE \"r\" WITH PASSWORD '********'");
    EXPECT_EQ(s.secrets, (std::vector<std::string>{"hunter2", "SCRAM-SHA-256$4096:x"}));
    EXPECT_EQ(s.sql.find("hunter2"), std::string::npos);
}

TEST(PostgresUserChangeStatements, HasherFailureReturnsNoStatements) {
    PasswordHasher failing = [](const std::string&) -> Result<std::string> {
        return std::unexpected(driver::DbError::other("no verifier"));
    };
    auto out = postgres_user_change_statements(state("r"), std::nullopt, std::string("pw"), false,
                                               false, failing);
    EXPECT_EQ(sql_of(out), std::vector<std::string>{"error: no verifier"});
}

TEST(PostgresUserChangeStatements, ScopesComeInOrderWithGrantOptions) {
    auto loaded = state("r");
    loaded.privileges = {{"EXECUTE", {PrivilegeScope::Function{"s", "f", "integer"}}, true},
                         {"USAGE", {PrivilegeScope::Schema{"s"}}, false}};
    auto edited = state("r");
    edited.privileges = {{"EXECUTE", {PrivilegeScope::Function{"s", "f", "integer"}}, false},
                         {"USAGE", {PrivilegeScope::Schema{"s"}}, true},
                         {"CONNECT", {PrivilegeScope::Database{"d"}}, false},
                         {"ALL", {PrivilegeScope::Global{}}, false}};
    auto out = postgres_user_change_statements(edited, loaded, {}, false, false, fixed_hasher(""));
    EXPECT_EQ(sql_of(out),
              (std::vector<std::string>{
                  "GRANT CONNECT ON DATABASE \"d\" TO \"r\"",
                  "GRANT USAGE ON SCHEMA \"s\" TO \"r\" WITH GRANT OPTION",
                  "REVOKE GRANT OPTION FOR EXECUTE ON ROUTINE \"s\".\"f\"(integer) FROM \"r\""}));
}

TEST(PostgresUserChangeStatements, Memberships) {
    auto member = [](std::string role, bool admin, bool inherit, bool set) {
        return RoleMembership{std::move(role), std::nullopt, admin, inherit, set, false};
    };
    struct Case {
        const char* name;
        std::vector<RoleMembership> loaded;
        std::vector<RoleMembership> edited;
        bool options;
        std::vector<std::string> want;
    };
    std::vector<Case> cases{
        {"new with defaults on 16",
         {},
         {member("g", false, true, true)},
         true,
         {"GRANT \"g\" TO \"r\" WITH INHERIT TRUE"}},
        {"new with defaults before 16",
         {},
         {member("g", false, true, true)},
         false,
         {"GRANT \"g\" TO \"r\""}},
        {"new admin no set on 16",
         {},
         {member("g", true, false, false)},
         true,
         {"GRANT \"g\" TO \"r\" WITH ADMIN TRUE, INHERIT FALSE, SET FALSE"}},
        {"new admin before 16",
         {},
         {member("g", true, false, false)},
         false,
         {"GRANT \"g\" TO \"r\" WITH ADMIN OPTION"}},
        {"admin off set on",
         {member("g", true, true, false)},
         {member("g", false, true, true)},
         true,
         {"REVOKE ADMIN OPTION FOR \"g\" FROM \"r\"", "GRANT \"g\" TO \"r\" WITH SET TRUE"}},
        {"admin on before 16",
         {member("g", false, true, true)},
         {member("g", true, false, true)},
         false,
         {"GRANT \"g\" TO \"r\" WITH ADMIN OPTION"}},
        {"removed", {member("g", false, true, true)}, {}, true, {"REVOKE \"g\" FROM \"r\""}},
    };
    for (const Case& c : cases) {
        auto loaded = state("r");
        loaded.memberships = c.loaded;
        auto edited = state("r");
        edited.memberships = c.edited;
        auto out =
            postgres_user_change_statements(edited, loaded, {}, c.options, false, fixed_hasher(""));
        EXPECT_EQ(sql_of(out), c.want) << c.name;
    }
}

TEST(PostgresUserChangeStatements, DefaultPrivilegesInGroupOrder) {
    auto edited = state("r");
    edited.default_privileges = {
        {"o", "USAGE", std::string("s"), false, DefaultObjectType::Sequence},
        {"o", "SELECT", std::string("s"), false, DefaultObjectType::Table},
        {"o", "EXECUTE", std::nullopt, true, DefaultObjectType::Function},
        {"o", "SELECT", std::nullopt, false, DefaultObjectType::Table},
    };
    auto out =
        postgres_user_change_statements(edited, state("r"), {}, false, false, fixed_hasher(""));
    EXPECT_EQ(sql_of(out),
              (std::vector<std::string>{
                  "ALTER DEFAULT PRIVILEGES FOR ROLE \"o\" GRANT SELECT ON TABLES TO \"r\"",
                  "ALTER DEFAULT PRIVILEGES FOR ROLE \"o\" GRANT EXECUTE ON ROUTINES TO \"r\" "
                  "WITH GRANT OPTION",
                  "ALTER DEFAULT PRIVILEGES FOR ROLE \"o\" IN SCHEMA \"s\" GRANT SELECT ON TABLES "
                  "TO \"r\"",
                  "ALTER DEFAULT PRIVILEGES FOR ROLE \"o\" IN SCHEMA \"s\" GRANT USAGE ON "
                  "SEQUENCES TO \"r\""}));
}

TEST(RawGrantLines, MembershipObjectAndDefaultLines) {
    RoleMembership admin{"g", std::nullopt, true, true, true, false};
    RoleMembership plain{"g", std::nullopt, false, false, false, false};
    EXPECT_EQ(membership_grant_line(admin, "r", true), "GRANT \"g\" TO \"r\" WITH ADMIN OPTION");
    EXPECT_EQ(membership_grant_line(plain, "r", false), "GRANT \"g\" TO \"r\"");
    EXPECT_EQ(membership_grant_line(plain, "r", true),
              "GRANT \"g\" TO \"r\" WITH INHERIT FALSE, SET FALSE");
    EXPECT_EQ(
        object_grant_lines(table("s", "t"), {{"SELECT", false}, {"INSERT", true}}, "r", false),
        (std::vector<std::string>{"GRANT SELECT ON TABLE \"s\".\"t\" TO \"r\"",
                                  "GRANT INSERT ON TABLE \"s\".\"t\" TO \"r\" WITH GRANT "
                                  "OPTION"}));
    EXPECT_EQ(default_privilege_lines("o", std::nullopt, DefaultObjectType::Function,
                                      {{"EXECUTE", false}}, "r", true),
              std::vector<std::string>{
                  "ALTER DEFAULT PRIVILEGES FOR ROLE \"o\" GRANT EXECUTE ON FUNCTIONS TO \"r\""});
}

TEST(SplitRoutineSignature, NameAndArguments) {
    using Split = std::pair<std::string, std::string>;
    EXPECT_EQ(split_routine_signature("f(integer, text)"), (Split{"f", "integer, text"}));
    EXPECT_EQ(split_routine_signature("g()"), (Split{"g", ""}));
    EXPECT_EQ(split_routine_signature("h"), (Split{"h", ""}));
}

}  // namespace
}  // namespace velmo::db::sql::users::postgres
